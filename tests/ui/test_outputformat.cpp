// The output format page: the serial record "设置" packs from the page's
// controls, the entries "读取" makes of the record, and the two through the
// virtual reader.
#include "uitest.h"

#include "outputformat.h"
#include "outputformatlines.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

// Checks the frame that Button24 builds from the controls, the log entries that Button25 makes of
// a record, and the round trip of both through the virtual reader. The reader keeps the record
// between the two presses: format code, four option flags, buzzer, a 01 and the custom byte.
// readLines() tests the decoding without form or reader, so odd and short replies can be covered
// too. One fixture serves all tests, and each starts from the defaults that opensWithItsDefaults()
// pins down, because the expected frames include the controls a row does not touch.
class OutputFormatTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    // Ticks, unticks and picks by real clicks; a non-null text goes into Edit23 first.
    void choose(const QStringList &clicks, const QString &edit23 = QString()) {
        // Null and empty differ here: null leaves Edit23 at its default 2B, while an empty string
        // is not null and clears the box. The tables use both, so one must not be replaced by the
        // other.
        if (!edit23.isNull())
            ui.child<QLineEdit>("Edit23")->setText(edit23);
        for (const QString &name : clicks)
            ui.click(name.toLatin1().constData());
    }

private slots:
    // The reset has to restore the record in the reader as well as the controls. Earlier tests
    // store other formats, and recordOfWrongLengthIsRefusedAndKept() expects to find 0F again.
    void init() { ui.reset(); }

    void opensWithItsDefaults() {
        auto *formats = ui.child<QGroupBox>("GroupBox27");
        QCOMPARE(formats->title(), QStringLiteral(" 输出格式设置 "));
        QCOMPARE(formats->geometry(), QRect(8, 5, 489, 409));
        QCOMPARE(ui.child<QGroupBox>("GroupBox28")->geometry(), QRect(8, 417, 489, 49));
        QCOMPARE(ui.child<QWidget>("Button25")->geometry(), QRect(104, 488, 75, 25));
        QCOMPARE(ui.child<QWidget>("Button24")->geometry(), QRect(296, 488, 75, 25));
        // One radio for each code from 00 to 0F except 04, as listed in setFrames_data().
        QCOMPARE(formats->findChildren<QRadioButton *>().size(), 15);
        QVERIFY(ui.child<QRadioButton>("RadioButton16")->isChecked());
        QVERIFY(ui.child<QRadioButton>("RadioButton18")->isChecked());
        for (const char *box :
             {"CheckBox15", "CheckBox16", "CheckBox17", "CheckBox18", "CheckBox19"})
            QVERIFY2(!ui.child<QCheckBox>(box)->isChecked(), box);
        // The box is filled although CheckBox19 is unticked. The tick alone decides whether this
        // 2B goes into the record.
        QCOMPARE(ui.child<QLineEdit>("Edit23")->text(), QStringLiteral("2B"));

        // One format at a time, above or below the thin line; the buzzer
        // radios keep their own choice.
        ui.click("RadioButton11");
        ui.click("RadioButton20");
        // RadioButton20 lies outside GroupBox27, so clicking it last must not clear RadioButton11.
        // findChildren() also searches nested widgets, which brings the radios on both sides of
        // the line into the count.
        int checked = 0;
        for (QRadioButton *radio : formats->findChildren<QRadioButton *>())
            checked += radio->isChecked();
        QCOMPARE(checked, 1);
        QVERIFY(ui.child<QRadioButton>("RadioButton11")->isChecked());
        QVERIFY(ui.child<QRadioButton>("RadioButton20")->isChecked());
    }

    void setFrames_data() {
        // Command 82 is followed by format code, semicolon, question mark, comma, carriage return,
        // buzzer, 01 and custom byte. The checksum is the XOR of address, length, command and
        // record; as the page opens that is 09 ^ 82 ^ 0F ^ 01 ^ 01 = 84.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("edit23");
        QTest::addColumn<QString>("frame");
        // A null string, which makes choose() leave Edit23 alone.
        const QString none;
        QTest::newRow("as the page opens")
            << QStringList{} << none << "AA 00 09 82 0F 00 00 00 00 01 01 00 84 BB";
        // Codes do not follow the radio numbers: RadioButton16 sends 0F and RadioButton17 sends
        // 00. Just the format byte and the checksum differ between these rows.
        const std::pair<const char *, const char *> formats[] = {
            {"RadioButton17", "AA 00 09 82 00 00 00 00 00 01 01 00 8B BB"},
            {"RadioButton21", "AA 00 09 82 01 00 00 00 00 01 01 00 8A BB"},
            {"RadioButton22", "AA 00 09 82 02 00 00 00 00 01 01 00 89 BB"},
            {"RadioButton8", "AA 00 09 82 03 00 00 00 00 01 01 00 88 BB"},
            {"RadioButton15", "AA 00 09 82 05 00 00 00 00 01 01 00 8E BB"},
            {"RadioButton10", "AA 00 09 82 06 00 00 00 00 01 01 00 8D BB"},
            {"RadioButton5", "AA 00 09 82 07 00 00 00 00 01 01 00 8C BB"},
            {"RadioButton12", "AA 00 09 82 08 00 00 00 00 01 01 00 83 BB"},
            {"RadioButton13", "AA 00 09 82 09 00 00 00 00 01 01 00 82 BB"},
            {"RadioButton14", "AA 00 09 82 0A 00 00 00 00 01 01 00 81 BB"},
            {"RadioButton9", "AA 00 09 82 0B 00 00 00 00 01 01 00 80 BB"},
            {"RadioButton6", "AA 00 09 82 0C 00 00 00 00 01 01 00 87 BB"},
            {"RadioButton7", "AA 00 09 82 0D 00 00 00 00 01 01 00 86 BB"},
            {"RadioButton11", "AA 00 09 82 0E 00 00 00 00 01 01 00 85 BB"},
            {"RadioButton16", "AA 00 09 82 0F 00 00 00 00 01 01 00 84 BB"},
        };
        for (const auto &[radio, frame] : formats)
            QTest::newRow(radio) << QStringList{radio} << none << frame;
        QTest::newRow("semicolon")
            << QStringList{"CheckBox16"} << none << "AA 00 09 82 0F 01 00 00 00 01 01 00 85 BB";
        // The question mark comes before the comma in the record, while the log entries name the
        // comma first.
        QTest::newRow("question mark")
            << QStringList{"CheckBox17"} << none << "AA 00 09 82 0F 00 01 00 00 01 01 00 85 BB";
        QTest::newRow("comma") << QStringList{"CheckBox18"} << none
                               << "AA 00 09 82 0F 00 00 01 00 01 01 00 85 BB";
        QTest::newRow("carriage return")
            << QStringList{"CheckBox15"} << none << "AA 00 09 82 0F 00 00 00 01 01 01 00 85 BB";
        // RadioButton20 turns the buzzer byte from 01 to 00, which moves the checksum from 84 to
        // 85.
        QTest::newRow("small buzzer")
            << QStringList{"RadioButton20"} << none << "AA 00 09 82 0F 00 00 00 00 00 01 00 85 BB";
        // Ticking the box is enough to send the default text: 84 ^ 2B = AF.
        QTest::newRow("custom byte")
            << QStringList{"CheckBox19"} << none << "AA 00 09 82 0F 00 00 00 00 01 01 2B AF BB";
        // Text typed while CheckBox19 is unticked is ignored, and the custom byte stays 00.
        QTest::newRow("custom byte unticked") << QStringList{} << "77"
                                              << "AA 00 09 82 0F 00 00 00 00 01 01 00 84 BB";
        QTest::newRow("custom byte ticked and unticked")
            << QStringList{"CheckBox19", "CheckBox19"} << none
            << "AA 00 09 82 0F 00 00 00 00 01 01 00 84 BB";
        // An empty box adds no byte at all, not a 00. The record shrinks to seven bytes and the
        // length to 08; recordOfWrongLengthIsRefusedAndKept() shows how the reader takes that.
        QTest::newRow("custom byte empty") << QStringList{"CheckBox19"} << ""
                                           << "AA 00 08 82 0F 00 00 00 00 01 01 85 BB";
        // Characters that are not hex digits drop out, so g1A? is sent as 1A: 84 ^ 1A = 9E.
        QTest::newRow("custom text as typed") << QStringList{"CheckBox19"} << "g1A?"
                                              << "AA 00 09 82 0F 00 00 00 00 01 01 1A 9E BB";
        QTest::newRow("everything") << QStringList{"CheckBox16", "CheckBox17",    "CheckBox18",
                                                   "CheckBox15", "RadioButton20", "CheckBox19"}
                                    << "AB"
                                    << "AA 00 09 82 0F 01 01 01 01 00 01 AB 2E BB";
    }
    void setFrames() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, edit23);
        QFETCH(QString, frame);
        choose(clicks, edit23);
        // What the reader answers does not matter here, so a record it refuses can stand in the
        // same table as the others.
        ui.click("Button24");
        QCOMPARE(ui.trace('>'), QStringList{frame});
    }

    void setReports_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");
        // With the fault set to none the virtual reader answers by itself, and it accepts the
        // record of the untouched page.
        QTest::newRow("success") << "none" << QStringList{"输出格式设置成功   t", ""};
        // Status 01 marks the failure and code 85 picks the message; the checksum fits, 02 ^ 01 ^
        // 85 = 86.
        QTest::newRow("failure") << "raw:AA0002018586BB"
                                 << QStringList{"输出格式设置失败   t",
                                                "输入参数或者输入命令格式错误....", ""};
        QTest::newRow("no reply") << "silent" << QStringList{"通讯错误，没有接收到数据..   t", ""};
        QTest::newRow("lost packet")
            << "raw:AA0002020000BB" << QStringList{"数据丢包，流水校验出错   t", ""};
    }
    void setReports() {
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        ui.click("Button24");
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
    }

    void readFrameAndReports_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");
        // Nothing has been written since the reset, so this is the record the virtual reader
        // starts with: format 0F and every option off.
        QTest::newRow("as shipped")
            << "none"
            << QStringList{
                   "读取输出格式成功   t",        "输出格式为：  10位10进制（id后4字节转换）",
                   "输出格式：  前面不加分号 ",   "输出格式：  中间不加逗号 ",
                   "输出格式：  后面不加问号 ",   "输出格式：  最后面不加回车 ",
                   "没有增加自定义字节输出。   ", ""};
        QTest::newRow("failure") << "raw:AA0002018380BB"
                                 << QStringList{"读取输出格式失败   t", "卡不存在....", ""};
        // Code 42 has no message text, and a blank entry takes its place.
        QTest::newRow("failure, unknown code")
            << "raw:AA0002014241BB" << QStringList{"读取输出格式失败   t", "", ""};
        QTest::newRow("no reply") << "silent" << QStringList{"通讯错误，没有接收到数据..   t", ""};
        // Length and checksum of this reply are right. The status 02 alone makes it a lost packet,
        // and nothing of the record behind it reaches the log.
        QTest::newRow("lost packet") << "raw:AA000A02000F0000000001010007BB"
                                     << QStringList{"数据丢包，流水校验出错   t", ""};
    }
    void readFrameAndReports() {
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        ui.click("Button25");
        // Reading sends command 83 without data, 01 ^ 83 = 82, and sends it once even when the
        // reply fails or stays away.
        QCOMPARE(ui.trace('>'), QStringList{"AA 00 01 83 82 BB"});
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
    }

    // The decoding alone, on reply texts as the exchange stores them.
    void readLines_data() {
        // Counted from 0, byte 3 of a reply is the status, byte 5 the format code, bytes 6 to 9
        // the four options and byte 12 the custom byte. Bytes 10 and 11 get no entry.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("lines");
        const QString first = QStringLiteral("读取输出格式成功   t");
        // The last entry carries its own line end. In the log this shows up as the blank entry
        // that closes the lists of the tests going through the form.
        QTest::newRow("example") << "AA000A00000F0100000101012B2EBB"
                                 << QStringList{first,
                                                "输出格式为：  10位10进制（id后4字节转换）",
                                                "输出格式：  前面加分号",
                                                "输出格式：  中间不加逗号 ",
                                                "输出格式：  后面不加问号 ",
                                                "输出格式：  最后面加回车",
                                                "自定义字节输出数据为：  2B\r\n"};
        // An option counts as set when its byte is not 00, so 22 to 55 do as well as 01. Format 11
        // has no text and leaves its label bare. Byte 4 is 05 here and changes nothing.
        QTest::newRow("11 22 ... 88") << "AA000A0005112233445566778887BB"
                                      << QStringList{first,
                                                     "输出格式为：  ",
                                                     "输出格式：  前面加分号",
                                                     "输出格式：  中间加逗号",
                                                     "输出格式：  后面加问号",
                                                     "输出格式：  最后面加回车",
                                                     "自定义字节输出数据为：  88\r\n"};
        // The five entries of a record with all options off, shared by the rows that look at the
        // format text. The spaces at the ends are compared too.
        const QStringList cleared{"输出格式：  前面不加分号 ", "输出格式：  中间不加逗号 ",
                                  "输出格式：  后面不加问号 ", "输出格式：  最后面不加回车 ",
                                  "没有增加自定义字节输出。   \r\n"};
        // No radio sends 04, but a stored record can still hold it. The decoder then logs the
        // label without a format text and goes on with the options.
        QTest::newRow("unused code 04")
            << "AA000A000004000000000101000EBB" << QStringList{first, "输出格式为：  "} + cleared;
        QTest::newRow("code above 0F")
            << "AA000A000010000000000101001ABB" << QStringList{first, "输出格式为：  "} + cleared;
        QTest::newRow("code 05 reads shorter")
            << "AA000A000005000000000101000FBB"
            << QStringList{first, "输出格式为：  13位10进制（id5字节转换）"} + cleared;
        QTest::newRow("code 07 reads shorter")
            << "AA000A000007000000000101000DBB"
            << QStringList{first, "输出格式为：  10位16进制"} + cleared;
        // The format is taken from byte 5, which is 00 here; the 0D stands in byte 4. The text is
        // therefore the one RadioButton17 gives, while a record with format 0D reads back as in
        // the first row of setThenReadShowsTheChoices_data().
        QTest::newRow("code 0D") << "AA000A000D000000000001010007BB"
                                 << QStringList{first, "输出格式为：  2H4D + 2H4D "} + cleared;
        // Too short to reach byte 12: byte 5 is the end marker, the rest is
        // missing and counts as set; the custom byte line has nothing after its label.
        QTest::newRow("too short") << "AA00010001BB"
                                   << QStringList{first,
                                                  "输出格式为：  ",
                                                  "输出格式：  前面加分号",
                                                  "输出格式：  中间加逗号",
                                                  "输出格式：  后面加问号",
                                                  "输出格式：  最后面加回车",
                                                  "自定义字节输出数据为：  \r\n"};
    }
    void readLines() {
        QFETCH(QString, reply);
        QFETCH(QStringList, lines);
        // The t passed in takes the place of the time, so these lists need no withoutTimeStamps().
        QCOMPARE(outputformat::readLines(rfid::Reply(reply.toStdString()), QStringLiteral("t")),
                 lines);
    }

    void readChangesNoControl() {
        // Every value in this reply differs from the page's defaults. If reading copied the record
        // into the controls, the boxes would be ticked and Edit23 would show 88.
        QCOMPARE(ui.control("fault", "raw:AA000A0005112233445566778887BB"), 0);
        ui.click("Button25");
        QVERIFY(ui.child<QRadioButton>("RadioButton16")->isChecked());
        QVERIFY(!ui.child<QCheckBox>("CheckBox16")->isChecked());
        QVERIFY(!ui.child<QCheckBox>("CheckBox19")->isChecked());
        QCOMPARE(ui.child<QLineEdit>("Edit23")->text(), QStringLiteral("2B"));
    }

    void setThenReadShowsTheChoices_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("edit23");
        QTest::addColumn<QStringList>("lines");
        // RadioButton20 is picked as well, yet no entry mentions the buzzer. That choice can be
        // seen only in the frame.
        QTest::newRow("format 0D, semicolon, carriage return, custom 5A")
            << QStringList{"RadioButton7", "CheckBox16", "CheckBox15", "RadioButton20",
                           "CheckBox19"}
            << "5A"
            << QStringList{
                   "读取输出格式成功   t",       "输出格式为：  00+8位10进制（id后3字节转换）",
                   "输出格式：  前面加分号",     "输出格式：  中间不加逗号 ",
                   "输出格式：  后面不加问号 ",  "输出格式：  最后面加回车",
                   "自定义字节输出数据为：  5A", ""};
        QTest::newRow("format 07, comma, question mark")
            << QStringList{"RadioButton5", "CheckBox18", "CheckBox17"} << QString()
            << QStringList{"读取输出格式成功   t",        "输出格式为：  10位16进制",
                           "输出格式：  前面不加分号 ",   "输出格式：  中间加逗号",
                           "输出格式：  后面加问号",      "输出格式：  最后面不加回车 ",
                           "没有增加自定义字节输出。   ", ""};
        // A custom byte of 00 cannot be told from none: with the box ticked, the record equals the
        // one sent with it unticked, and it reads back as no custom byte.
        QTest::newRow("custom byte 00 written ticked")
            << QStringList{"RadioButton17", "CheckBox19"} << "00"
            << QStringList{"读取输出格式成功   t",        "输出格式为：  2H4D + 2H4D ",
                           "输出格式：  前面不加分号 ",   "输出格式：  中间不加逗号 ",
                           "输出格式：  后面不加问号 ",   "输出格式：  最后面不加回车 ",
                           "没有增加自定义字节输出。   ", ""};
    }
    void setThenReadShowsTheChoices() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, edit23);
        QFETCH(QStringList, lines);
        choose(clicks, edit23);
        ui.click("Button24");
        QCOMPARE(withoutTimeStamps(ui.logLines()), (QStringList{"输出格式设置成功   t", ""}));
        // Marking the log after the set entries are checked leaves just the entries of the read
        // for newLines().
        ui.markLog();
        ui.click("Button25");
        QCOMPARE(withoutTimeStamps(ui.newLines()), lines);
    }

    void recordOfWrongLengthIsRefusedAndKept() {
        // The empty text makes a record of seven bytes. RadioButton6 stands for 0C, different from
        // the 0F in the reader, so the read below can show whether the refused record was stored.
        choose({"RadioButton6", "CheckBox19"}, "");
        ui.click("Button24");
        QCOMPARE(withoutTimeStamps(ui.logLines()),
                 (QStringList{"输出格式设置失败   t", "输入参数或者输入命令格式错误....", ""}));
        ui.markLog();
        ui.click("Button25");
        // Just the format entry is compared. It still has the text of 0F, so the refusal left the
        // old record in place.
        QCOMPARE(withoutTimeStamps(ui.newLines()).mid(1, 1),
                 QStringList{"输出格式为：  10位10进制（id后4字节转换）"});
    }

    void recordWrittenOnTheSystemPageReadsBackHere() {
        ui.form().onShowSystemCommandsPage();
        // Eight bytes that the controls here could not produce together, such as format 11 and
        // options other than 00 or 01. Reading them back shows that both pages work on the same
        // record in the reader.
        ui.child<QLineEdit>("Edit9")->setText(QStringLiteral("11 22 33 44 55 66 77 88"));
        ui.click("Button13");
        ui.form().onShowOutputFormatPage();
        // Keeps the entries made by Button13 out of the comparison.
        ui.markLog();
        ui.click("Button25");
        QCOMPARE(withoutTimeStamps(ui.newLines()),
                 (QStringList{"读取输出格式成功   t", "输出格式为：  ", "输出格式：  前面加分号",
                              "输出格式：  中间加逗号", "输出格式：  后面加问号",
                              "输出格式：  最后面加回车", "自定义字节输出数据为：  88", ""}));
    }

    void debugEchoKeepsTheLowerCaseCode() {
        // Has to be switched on before the press, since the echo entries are written during the
        // exchange.
        ui.form().onUsbDebugState();
        ui.click("RadioButton7");
        ui.click("Button24");
        // The echo shows the format code as 0d, while the trace in setFrames() gives the same
        // frame with 0D. A change of case would therefore go unnoticed by the frame tests and is
        // caught here alone.
        QCOMPARE(withoutTimeStamps(ui.logLines()),
                 (QStringList{"发送...AA0009820d0000000001010086BB", "接收...AA00010001BB",
                              "输出格式设置成功   t", ""}));
    }
};

// Supplies main() with a QApplication and runs the private slots of the class, so this test is
// built as a program of its own.
QTEST_MAIN(OutputFormatTest)
#include "test_outputformat.moc"
