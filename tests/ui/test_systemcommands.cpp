// The system command page: each command's frame after a real click, its
// entries for success, failure and no reply, the reading-mode buttons that
// neither wait nor report, and the reader keeping what was set.
#include "uitest.h"

#include "systemcommands.h"
#include "systemcommandslines.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

// Drives the system command page through the fixture and checks both ends of each exchange: the
// frame that goes out, read from the trace, and the lines the log shows afterwards. Table rows
// name a button plus either edit contents or a reader fault; the test slot applies them, clicks
// once and compares. A frame is AA, address, length, command with its parameters, check byte, BB.
// The length counts command and parameters, and the check byte is the XOR of everything between AA
// and itself. The last slots chain several clicks, because they ask what the reader remembers from
// one command to the next.
class SystemCommandsTest : public QObject {
    Q_OBJECT
    UiFixture ui;

private slots:
    // Runs before each data row as well as before each plain slot, so a row's edits, fault or log
    // lines don't reach the next one. The page is opened after the reset, since the reset replaces
    // what was on screen.
    void init() {
        ui.reset();
        ui.form().onShowSystemCommandsPage();
    }

    // The frames in frames_data() with empty settings are built from these defaults, so a changed
    // default here also changes the bytes expected there.
    void opensWithItsDefaults() {
        QCOMPARE(ui.child<QGroupBox>("GroupBox3")->geometry(), QRect(1, 1, 489, 418));
        QCOMPARE(ui.child<QGroupBox>("GroupBox11")->geometry(), QRect(1, 424, 489, 107));
        auto *baud = ui.child<QComboBox>("ComboBox5");
        // Editable means the operator can type a rate that is not in the list; the rows with odd
        // baud texts in frames_data() depend on that.
        QVERIFY(baud->isEditable());
        QCOMPARE(baud->currentText(), QStringLiteral("9600"));
        QCOMPARE(baud->count(), 5);
        QCOMPARE(baud->itemText(4), QStringLiteral("115200"));
        // Going by the frames, Edit30 and Edit31 feed the LED command, Edit11 and Edit12 the LED-R
        // command, Edit33 and Edit34 the buzzer. All three pairs start as 16 and 03.
        const std::pair<const char *, const char *> edits[] = {
            {"Edit4", "00"},  {"Edit9", "FF FF FF FF FF FF FF FF"},
            {"Edit30", "16"}, {"Edit31", "03"},
            {"Edit11", "16"}, {"Edit12", "03"},
            {"Edit33", "16"}, {"Edit34", "03"},
            {"Edit22", "100"}};
        for (const auto &[name, text] : edits)
            QCOMPARE(ui.child<QLineEdit>(name)->text(), QString::fromLatin1(text));
        // The wait time moved into the reading-mode group and still falls back to 100.
        QLineEdit *wait = ui.form().waitTimeEdit;
        QCOMPARE(wait->parentWidget(), ui.child<QGroupBox>("GroupBox11"));
        QVERIFY(wait->isVisible());
        // The text is read straight after clear() with no event processing in between, so the
        // fallback has to be applied within the call itself.
        wait->clear();
        QCOMPARE(wait->text(), QStringLiteral("100"));
    }

    // Each setting is written as edit=text and handed to ui.fill() before the click; an empty list
    // leaves the defaults alone. An example of the sum: for 9600 the bytes 00, 02, 81 and 00 XOR
    // to 83.
    void frames_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("frame");
        QTest::newRow("baud 9600") << "Button12" << QStringList{} << "AA 00 02 81 00 83 BB";
        QTest::newRow("baud 19200")
            << "Button12" << QStringList{"ComboBox5=19200"} << "AA 00 02 81 01 82 BB";
        QTest::newRow("baud 38400")
            << "Button12" << QStringList{"ComboBox5=38400"} << "AA 00 02 81 02 81 BB";
        QTest::newRow("baud 57600")
            << "Button12" << QStringList{"ComboBox5=57600"} << "AA 00 02 81 03 80 BB";
        QTest::newRow("baud 115200")
            << "Button12" << QStringList{"ComboBox5=115200"} << "AA 00 02 81 04 87 BB";
        // The rate must match a table entry character for character: no trimming, no reading as a
        // number. Anything else sends the command without its parameter, so the length drops to 01
        // and the check byte is 01 XOR 81 = 80.
        for (const char *text : {"4800", " 9600", "9600 ", "", "09600", "115200.0"})
            QTest::newRow(qPrintable(QStringLiteral("baud '%1'").arg(QLatin1String(text))))
                << "Button12" << QStringList{QStringLiteral("ComboBox5=") + QLatin1String(text)}
                << "AA 00 01 81 80 BB";
        QTest::newRow("read address") << "Button4" << QStringList{} << "AA 00 01 83 82 BB";
        QTest::newRow("set address 00") << "Button11" << QStringList{} << "AA 00 02 80 00 82 BB";
        QTest::newRow("set address 1F")
            << "Button11" << QStringList{"Edit4=1F"} << "AA 00 02 80 1F 9D BB";
        // An empty address is not replaced by 00; the command goes out bare, with 01 XOR 80 = 81
        // as its check byte.
        QTest::newRow("set address empty")
            << "Button11" << QStringList{"Edit4="} << "AA 00 01 80 81 BB";
        // The same bytes as "read address". The two buttons differ only in what they take from the
        // reply, which reports() checks.
        QTest::newRow("read serial") << "Button14" << QStringList{} << "AA 00 01 83 82 BB";
        QTest::newRow("set serial")
            << "Button13" << QStringList{} << "AA 00 09 82 FF FF FF FF FF FF FF FF 8B BB";
        // The serial is sent at whatever length was typed. Three bytes and the command make length
        // 04, and as 11, 22 and 33 XOR to 00, the check byte is 04 XOR 82 = 86.
        QTest::newRow("set serial short")
            << "Button13" << QStringList{"Edit9=11 22 33"} << "AA 00 04 82 11 22 33 86 BB";
        QTest::newRow("LED") << "Button20" << QStringList{} << "AA 00 03 88 16 03 9E BB";
        QTest::newRow("LED-R") << "Button23" << QStringList{} << "AA 00 03 87 16 03 91 BB";
        QTest::newRow("buzzer") << "Button21" << QStringList{} << "AA 00 03 89 16 03 9F BB";
        // Period and count come from their own edits, period first.
        QTest::newRow("buzzer 05 0A")
            << "Button21" << QStringList{"Edit33=05", "Edit34=0A"} << "AA 00 03 89 05 0A 85 BB";
        QTest::newRow("LED-R 01 02")
            << "Button23" << QStringList{"Edit11=01", "Edit12=02"} << "AA 00 03 87 01 02 87 BB";
        QTest::newRow("LED 20 04")
            << "Button20" << QStringList{"Edit30=20", "Edit31=04"} << "AA 00 03 88 20 04 AF BB";
        QTest::newRow("active reading") << "Button52" << QStringList{} << "AA 00 02 0F 01 0C BB";
        QTest::newRow("passive reading") << "Button53" << QStringList{} << "AA 00 02 0F 02 0F BB";
    }
    void frames() {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, frame);
        ui.fill(settings);
        ui.click(button.toLatin1().constData());
        // Comparing whole lists also proves that one click sends exactly one frame.
        QCOMPARE(ui.trace('>'), QStringList{frame});
    }

    // Eight commands with five outcomes each, and two rows with a chosen record: 42 rows. A fault
    // of "none" leaves the answer to the virtual reader, while "raw:" supplies the reply bytes.
    // The empty string that ends most lists comes from the line break closing the last entry.
    void reports_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");
        struct Command {
            const char *button;
            QStringList success;
            QString failure;
        };
        const Command commands[] = {
            {"Button12", {"波特率设置成功   t", ""}, "波特率设置失败   t"},
            {"Button4", {"系统地址为 : 00   t", ""}, "操作失败        t"},
            {"Button11", {"读写器地址设置成功   t", ""}, "读写器地址设置失败   t"},
            {"Button14",
             {"读序列号成功   t", "地址为：00", "序列号为：0F00000000010100", ""},
             "读序列号失败   t"},
            {"Button13", {"机器序列号设置成功   t", ""}, "机器序列号设置失败   t"},
            {"Button20", {"设置LED操作成功   t", ""}, "设置LED操作失败   t"},
            {"Button23", {"设置LED-R操作成功   t", ""}, "设置LED-R操作失败   t"},
            {"Button21", {"设置BUZ操作成功   t", ""}, "设置BUZ操作失败   t"},
        };
        for (const Command &c : commands) {
            const QString name = QLatin1String(c.button);
            QTest::newRow(qPrintable(name + QStringLiteral(" success")))
                << name << "none" << c.success;
            // Status 01 marks a failure and 85 is the code that picks the message. The check byte
            // is right (02 XOR 01 XOR 85 = 86), so the row is about the status alone.
            QTest::newRow(qPrintable(name + QStringLiteral(" failure")))
                << name << "raw:AA0002018586BB"
                << QStringList{c.failure, "输入参数或者输入命令格式错误....", ""};
            // Code 42 has no message, yet its entry is still written: one empty line for the
            // missing text and one for the closing break.
            QTest::newRow(qPrintable(name + QStringLiteral(" failure without message")))
                << name << "raw:AA0002014241BB" << QStringList{c.failure, "", ""};
            QTest::newRow(qPrintable(name + QStringLiteral(" no reply")))
                << name << "silent" << QStringList{"通讯错误，没有接收到数据..   t", ""};
            // The check byte is valid here too, 02 XOR 02 XOR 00 = 00. It is status 02, neither
            // success nor failure, that leads to the lost packet entry.
            QTest::newRow(qPrintable(name + QStringLiteral(" lost packet")))
                << name << "raw:AA0002020000BB" << QStringList{"数据丢包，流水校验出错   t", ""};
        }
        // One reply, two readings: the address alone, or address and record.
        QTest::newRow("Button14 record 11..88")
            << "Button14"
            << "raw:AA000A0005112233445566778887BB"
            << QStringList{"读序列号成功   t", "地址为：05", "序列号为：1122334455667788", ""};
        QTest::newRow("Button4 record 11..88")
            << "Button4"
            << "raw:AA000A0005112233445566778887BB" << QStringList{"系统地址为 : 05   t", ""};
    }
    // The fault has to be in place before the click, as the reply belongs to that click's command.
    // The count of one frame at the end also rules out a second attempt after silence or a
    // failure.
    void reports() {
        QFETCH(QString, button);
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        ui.click(button.toLatin1().constData());
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
        QCOMPARE(ui.trace('>').size(), 1);
    }

    // In the record, length 0A covers the status 00, the address 05 and eight serial bytes. The
    // break sits inside the last string of each result, so callers add none.
    void readingLines_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("serial");
        QTest::newRow("record") << "AA000A0005112233445566778887BB"
                                << "系统地址为 : 05   t\r\n"
                                << QStringList{"读序列号成功   t", "地址为：05",
                                               "序列号为：1122334455667788\r\n"};
        // A short success reply shows what it holds up to the BCC.
        QTest::newRow("no data") << "AA00010001BB"
                                 << "系统地址为 :    t\r\n"
                                 << QStringList{"读序列号成功   t", "地址为：", "序列号为：\r\n"};
    }
    // Calls the two formatting functions directly, with no click and no reader. The time is an
    // argument, so passing "t" gives the text that withoutTimeStamps() produces elsewhere.
    void readingLines() {
        QFETCH(QString, reply);
        QFETCH(QString, address);
        QFETCH(QStringList, serial);
        const rfid::Reply r(reply.toStdString());
        QCOMPARE(systemcommands::addressLine(r, QStringLiteral("t")), address);
        QCOMPARE(systemcommands::serialLines(r, QStringLiteral("t")), serial);
    }

    // No fault is set for these rows: the page sends the bad parameters as they are, and the
    // refusal comes from the virtual reader. It reads the same as the code 85 rows of
    // reports_data().
    void refusedParametersAreReported_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("failure");
        QTest::newRow("baud outside the table")
            << "Button12" << QStringList{"ComboBox5=4800"} << "波特率设置失败   t";
        QTest::newRow("serial too short")
            << "Button13" << QStringList{"Edit9=11 22"} << "机器序列号设置失败   t";
        QTest::newRow("LED count missing")
            << "Button20" << QStringList{"Edit31="} << "设置LED操作失败   t";
        QTest::newRow("buzzer period too long")
            << "Button21" << QStringList{"Edit33=1616"} << "设置BUZ操作失败   t";
    }
    void refusedParametersAreReported() {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, failure);
        ui.fill(settings);
        ui.click(button.toLatin1().constData());
        QCOMPARE(withoutTimeStamps(ui.logLines()),
                 (QStringList{failure, "输入参数或者输入命令格式错误....", ""}));
    }

    // The reply column is what the window holds as received hex, not what it shows. Even a refusal
    // with code 85 must leave the log empty.
    void readingModeNeitherWaitsNorReports_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reply");
        QTest::newRow("active") << "Button52"
                                << "none"
                                << "AA00010001BB";
        QTest::newRow("passive") << "Button53"
                                 << "none"
                                 << "AA00010001BB";
        QTest::newRow("active, refused") << "Button52"
                                         << "raw:AA0002018586BB"
                                         << "AA0002018586BB";
        QTest::newRow("passive, no reply") << "Button53"
                                           << "silent"
                                           << "";
    }
    void readingModeNeitherWaitsNorReports() {
        QFETCH(QString, button);
        QFETCH(QString, fault);
        QFETCH(QString, reply);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        ui.click(button.toLatin1().constData());
        QVERIFY(ui.logLines().join(QString()).isEmpty());
        QCOMPARE(ui.form().receivedHex(), reply);
    }

    // With the debug state on, the same click does leave lines, one for each direction. The
    // comparison pins the letter case as well: the command byte appears as 0f, the check byte as
    // 0F.
    void readingModeEchoesInTheDebugState() {
        ui.form().onUsbDebugState();
        ui.click("Button53");
        QCOMPARE(ui.logLines(), (QStringList{"发送...AA00020f020FBB", "接收...AA00010001BB"}));
    }

    // Sets the address and then the serial, and reads both back through the two buttons that share
    // one frame. markLog() hides the entries of the two setting commands, so only the readings are
    // compared.
    void readerKeepsItsAddressAndRecord() {
        ui.child<QLineEdit>("Edit4")->setText(QStringLiteral("05"));
        ui.click("Button11");
        ui.child<QLineEdit>("Edit9")->setText(QStringLiteral("11 22 33 44 55 66 77 88"));
        ui.click("Button13");
        ui.markLog();
        ui.click("Button4");
        ui.click("Button14");
        QCOMPARE(withoutTimeStamps(ui.newLines()),
                 (QStringList{"系统地址为 : 05   t", "", "读序列号成功   t", "地址为：05",
                              "序列号为：1122334455667788", ""}));
        // Later frames still go to the address in setadd.
        for (const QString &frame : ui.trace('>'))
            QVERIFY2(frame.startsWith(QLatin1String("AA 00 ")), qPrintable(frame));
    }

    // Both pages work on one record in the reader. Against the default 0F00000000010100, the first
    // byte becomes 0C and the third 01, while the other six stay as they were.
    void recordSetOnTheOutputFormatPageReadsBackHere() {
        ui.form().onShowOutputFormatPage();
        ui.click("RadioButton6");
        ui.click("CheckBox17");
        ui.click("Button24");
        ui.form().onShowSystemCommandsPage();
        ui.markLog();
        ui.click("Button14");
        QCOMPARE(withoutTimeStamps(ui.newLines()),
                 (QStringList{"读序列号成功   t", "地址为：00", "序列号为：0C00010000010100", ""}));
    }
};

QTEST_MAIN(SystemCommandsTest)
#include "test_systemcommands.moc"
