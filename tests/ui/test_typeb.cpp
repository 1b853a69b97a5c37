// The ISO14443B page clicked as the operator clicks it, against the Type B
// card and the resident ID card of the virtual reader.
#include "uitest.h"

#include "operationlog.h"
#include "typeb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

// Clicks through the Type B and ID card commands and compares the frames sent and the log lines,
// first with the virtual reader's own answers, then with cards taken out of the field and with
// prepared replies. The second half covers the repeat boxes. Ticking one runs its loop inside
// setChecked(true), which returns only after the box is unticked, so those tests arm their timers
// first and the timers fire from within the loop. The wait time edit sets the pace of these loops,
// and counting frames in the trace shows how often they ran.
class TypeBTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    QLineEdit *edit(const char *name) { return ui.child<QLineEdit>(name); }
    QCheckBox *box(const char *name) { return ui.child<QCheckBox>(name); }
    // Counts only frames equal to the whole text, spaces included, so a frame for another reader
    // address is not counted.
    int sent(const QString &frame) const { return ui.trace('>').count(frame); }

private slots:
    void init() {
        ui.reset();
        ui.form().onShowTypeBPage();
    }

    // An empty editName leaves both edits at their defaults. The frames follow AA, address,
    // length, command and data, check byte, BB, with the check byte the XOR of address to last
    // data byte.
    void commands_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("editName");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<int>("addressIndex");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("lines");
        // The reply holds 12 bytes, shown as 0C. Its bytes two to five, 41 30 0A 10, are the card
        // ID that the next row's ATTRIB sends by default.
        QTest::newRow("card request")
            << "Button31"
            << ""
            << "" << 0 << "AA 00 01 09 08 BB"
            << QStringList{"操作成功   t", "", "卡片复位数据的长度为:0C",
                           "返回操作后的数据为:5041300A10003C5E02008171", ""};
        QTest::newRow("ATTRIB with the default card ID")
            << "Button33"
            << ""
            << "" << 0 << "AA 00 05 0B 41 30 0A 10 65 BB"
            << QStringList{"操作成功、复位成功   t", ""};
        // One changed ID byte is enough for the card not to answer, and the entry is then the same
        // as for an empty field.
        QTest::newRow("ATTRIB with another card ID")
            << "Button33"
            << "Edit76"
            << "41 30 0A 11" << 0 << "AA 00 05 0B 41 30 0A 11 64 BB"
            << QStringList{"操作失败   t", "卡不存在....", ""};
        // Send data puts its own byte count ahead of the data: 03 for 05 00 00. The frame length
        // 05 covers the command, that count and the three bytes.
        QTest::newRow("send data: REQB")
            << "Button36"
            << ""
            << "" << 0 << "AA 00 05 0D 03 05 00 00 0E BB"
            << QStringList{"操作成功   t", "操作后的数据串为：5041300A10003C5E02008171", ""};
        // An empty edit is still sent, as a count of 00 with nothing after it.
        QTest::newRow("send data: empty edit")
            << "Button36"
            << "Edit77"
            << "" << 0 << "AA 00 02 0D 00 0F BB"
            << QStringList{"操作成功   t", "操作后的数据串为：6D00", ""};
        // Digits are taken in pairs, so the single 0 at the end is left out of both the data and
        // the count, which is 02.
        QTest::newRow("send data: odd last digit dropped")
            << "Button36"
            << "Edit77"
            << "05 00 0" << 0 << "AA 00 04 0D 02 05 00 0E BB"
            << QStringList{"操作成功   t", "操作后的数据串为：6D00", ""};
        QTest::newRow("send data: SELECT by name")
            << "Button36"
            << "Edit77"
            << "00 A4 04 00 07 F0 52 46 49 44 30 31" << 0
            << "AA 00 0E 0D 0C 00 A4 04 00 07 F0 52 46 49 44 30 31 40 BB"
            << QStringList{"操作成功   t", "操作后的数据串为：9000", ""};
        // The index is decimal and the address byte is hex: entry 16 gives address 10. The check
        // byte changes with it, from 0E to 1E.
        QTest::newRow("send data at reader address 10")
            << "Button36"
            << ""
            << "" << 16 << "AA 10 05 0D 03 05 00 00 1E BB"
            << QStringList{"操作成功   t", "操作后的数据串为：5041300A10003C5E02008171", ""};
        QTest::newRow("ID") << "Button19"
                            << ""
                            << "" << 0 << "AA 00 01 26 27 BB"
                            << QStringList{"操作成功   t", "返回卡号为:12604C1D000B3158", ""};
        QTest::newRow("file ID") << "Button22"
                                 << ""
                                 << "" << 0 << "AA 00 01 27 26 BB"
                                 << QStringList{"操作成功   t", "返回卡号为:01020013247A900E", ""};
    }
    // The edit and the reader address are set before the click, because the frame is built from
    // them at that moment.
    void commands() {
        QFETCH(QString, button);
        QFETCH(QString, editName);
        QFETCH(QString, editText);
        QFETCH(int, addressIndex);
        QFETCH(QString, frame);
        QFETCH(QStringList, lines);
        if (!editName.isEmpty())
            edit(editName.toLatin1().constData())->setText(editText);
        ui.form().addressCombo->setCurrentIndex(addressIndex);
        ui.click(button.toLatin1().constData());
        QCOMPARE(ui.trace('>'), QStringList{frame});
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
    }

    // The two cards are removed separately by name. The ID card commands use a failure line of
    // their own, while the line below it is the same for all five buttons.
    void cardsOutOfTheField_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");
        const QStringList noCard{"操作失败   t", "卡不存在....", ""};
        QTest::newRow("card request") << "typeb"
                                      << "Button31" << noCard;
        QTest::newRow("ATTRIB") << "typeb"
                                << "Button33" << noCard;
        QTest::newRow("send data") << "typeb"
                                   << "Button36" << noCard;
        QTest::newRow("ID") << "idcard"
                            << "Button19" << QStringList{"读卡号操作失败   t", "卡不存在....", ""};
        QTest::newRow("file ID") << "idcard"
                                 << "Button22"
                                 << QStringList{"读卡号操作失败   t", "卡不存在....", ""};
    }
    void cardsOutOfTheField() {
        QFETCH(QString, card);
        QFETCH(QString, button);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control(card.toLatin1().constData(), "out"), 0);
        ui.click(button.toLatin1().constData());
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
    }

    // The same reply can lead to different entries, as send data judges replies by other rules
    // than the card request and the ID commands. The rows come in contrasting pairs for that
    // reason.
    void replies_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");
        // send data reads code 8F in its own table; the other commands read
        // the status-code messages.
        QTest::newRow("send data, 8F")
            << "raw:AA 00 02 01 8F 8C BB"
            << "Button36" << QStringList{"操作失败   t", "Reader received unknown command....", ""};
        QTest::newRow("card request, 8F")
            << "raw:AA 00 02 01 8F 8C BB"
            << "Button31" << QStringList{"操作失败   t", "读写设备接收到了未定义的命令.....", ""};
        QTest::newRow("ID, 8F") << "raw:AA 00 02 01 8F 8C BB"
                                << "Button19"
                                << QStringList{"读卡号操作失败   t",
                                               "读写设备接收到了未定义的命令.....", ""};
        QTest::newRow("send data, 80")
            << "raw:AA 00 02 01 80 83 BB"
            << "Button36" << QStringList{"操作失败   t", "参数设置成功.....", ""};
        // For code 86 send data writes neither a message nor the blank line after it.
        QTest::newRow("send data, 86: the failure line alone")
            << "raw:AA 00 02 01 86 85 BB"
            << "Button36" << QStringList{"操作失败   t"};
        QTest::newRow("send data, success without data")
            << "raw:AA 00 01 00 01 BB"
            << "Button36" << QStringList{"操作成功   t", "操作后的数据串为：", ""};
        QTest::newRow("send data, no reply")
            << "silent"
            << "Button36" << QStringList{"操作失败   t", "无数据接收..", ""};
        // When the write fails, its own notice comes first, and then the entries for a missing
        // reply follow as in the row before.
        QTest::newRow("send data, write fails") << "short"
                                                << "Button36"
                                                << QStringList{"无有效数据，请检查设备是否联接....",
                                                               "操作失败   t", "无数据接收..", ""};
        // The right check byte would be 02 XOR 01 XOR 83 = 80, not 81. Send data still takes the
        // code from such a failure and shows its message.
        QTest::newRow("send data, damaged failure")
            << "raw:AA 00 02 01 83 81 BB"
            << "Button36" << QStringList{"操作失败   t", "卡不存在....", ""};
        // Here the right check byte would be 25. A success with a wrong one counts as a failure,
        // and its data 12 34 is not shown.
        QTest::newRow("send data, damaged success") << "raw:AA 00 03 00 12 34 FF BB"
                                                    << "Button36" << QStringList{"操作失败   t"};
        // The check byte is right and only the status is unusual. Send data treats 02 like any
        // failure and reads code 83; the card request in the next row reports a lost packet
        // instead.
        QTest::newRow("send data, status 02")
            << "raw:AA 00 02 02 83 83 BB"
            << "Button36" << QStringList{"操作失败   t", "卡不存在....", ""};
        QTest::newRow("card request, status 02")
            << "raw:AA 00 02 02 83 83 BB"
            << "Button31" << QStringList{"数据丢包，流水校验出错   t", ""};
        QTest::newRow("card request, no reply")
            << "silent"
            << "Button31" << QStringList{"通讯错误，没有接收到数据..   t", ""};
        QTest::newRow("file ID, no reply")
            << "silent"
            << "Button22" << QStringList{"通讯错误，没有接收到数据..   t", ""};
        // The reply carries 08 and 12 after the status, but the log shows only 12: the card number
        // starts at the second data byte, and a short one is shown as far as it goes.
        QTest::newRow("ID, short reply")
            << "raw:AA 00 03 00 08 12 19 BB"
            << "Button19" << QStringList{"操作成功   t", "返回卡号为:12", ""};
    }
    void replies() {
        QFETCH(QString, fault);
        QFETCH(QString, button);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        ui.click(button.toLatin1().constData());
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
    }

    // AA, address, length, command, count, check byte and BB make seven bytes around the data, so
    // 248 data bytes fill a frame of 255 and 249 would need 256. Both sides of the limit are
    // tried.
    void sendDataOfMoreThan248BytesIsRefused() {
        edit("Edit77")->setText(QString(249 * 2, QLatin1Char('7')));
        ui.click("Button36");
        QCOMPARE(ui.logLines(), QStringList{"命令帧超过255字节，未发送...."});
        QVERIFY(ui.trace('>').isEmpty());

        // logLines() returns the whole log, so the refusal has to be cleared before the second
        // comparison. The trace needs no clearing, as the refused click sent nothing.
        ui.form().log()->clear();
        edit("Edit77")->setText(QString(248 * 2, QLatin1Char('7')));
        ui.click("Button36");
        const QStringList frames = ui.trace('>');
        QCOMPARE(frames.size(), 1);
        QVERIFY(frames[0].startsWith(QStringLiteral("AA 00 FA 0D F8 77")));
        // Each of the 255 bytes is two digits, with a space between neighbours: 255 * 3 - 1 = 764
        // characters.
        QCOMPARE(frames[0].size(), 255 * 3 - 1);
        QCOMPARE(withoutTimeStamps(ui.logLines()),
                 (QStringList{"操作成功   t", "操作后的数据串为：6D00", ""}));
    }

    void theForm() {
        QCOMPARE(ui.child<QGroupBox>("GroupBox21")->title(),
                 QStringLiteral("ISO14443 Type-B Commands"));
        QCOMPARE(ui.child<QGroupBox>("GroupBox21")->geometry(), QRect(6, 6, 503, 251));
        QCOMPARE(ui.child<QGroupBox>("GroupBox22")->title(), QStringLiteral("第二代居民身份证"));
        QCOMPARE(ui.child<QGroupBox>("GroupBox22")->geometry(), QRect(6, 263, 504, 265));
        QCOMPARE(ui.child<QPushButton>("Button36")->geometry(), QRect(380, 217, 87, 25));
        QCOMPARE(edit("Edit76")->toolTip(), QStringLiteral("insert card number"));
        QCOMPARE(edit("Edit77")->toolTip(), QStringLiteral("data"));
        for (const char *name : {"CheckBox11", "CheckBox13", "CheckBox14"})
            QVERIFY(!box(name)->isChecked());
    }

    void disabledButtonsDoNothing() {
        for (const char *name : {"Button32", "Button34"}) {
            QVERIFY(!ui.child<QPushButton>(name)->isEnabled());
            ui.click(name);
        }
        QVERIFY(ui.trace('>').isEmpty());
        QVERIFY(ui.logLines().join(QString()).isEmpty());
    }

    // pause: the full wait time after each read, though the reply came at once.
    void idRepeatPausesTheFullWaitTime() {
        // With 150 ms, reads start at about 0, 150, 300 and 450 ms, and the box is unticked at
        // 500. Four reads then need at least 600 ms, so a loop that broke off its last pause at
        // 500 would fail the check below.
        ui.form().waitTimeEdit->setText(QStringLiteral("150"));
        QTimer::singleShot(500, [this] { box("CheckBox13")->setChecked(false); });
        QElapsedTimer clock;
        clock.start();
        box("CheckBox13")->setChecked(true); // the loop runs inside this call
        const qint64 elapsed = clock.elapsed();
        const int reads = sent(QStringLiteral("AA 00 01 26 27 BB"));
        QVERIFY2(reads >= 2, qPrintable(QString::number(reads)));
        QVERIFY2(elapsed >= reads * 150,
                 qPrintable(QStringLiteral("%1 reads in %2 ms")
                                .arg(QString::number(reads), QString::number(elapsed))));
        QCOMPARE(ui.logLines().count(QStringLiteral("返回卡号为:12604C1D000B3158")), reads);
    }

    // waitForReply: the next card request goes out as soon as the reply is in.
    void cardRequestRepeatGoesOnAtOnce() {
        // The reply takes 2 ms and the wait time is a full second. Unticking after 100 ms leaves
        // room for a second request only if the loop doesn't sit out the wait time.
        QCOMPARE(ui.control("delay_us", "2000"), 0);
        ui.form().waitTimeEdit->setText(QStringLiteral("1000"));
        QTimer::singleShot(100, [this] { box("CheckBox11")->setChecked(false); });
        box("CheckBox11")->setChecked(true);
        const int requests = sent(QStringLiteral("AA 00 01 09 08 BB"));
        QVERIFY2(requests >= 2, qPrintable(QString::number(requests)));
    }

    void pageChangeUnticksOnlyCheckBox11_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tickedAfterChange");
        QTest::newRow("CheckBox11") << "CheckBox11" << false;
        QTest::newRow("CheckBox13") << "CheckBox13" << true;
        QTest::newRow("CheckBox14") << "CheckBox14" << true;
    }
    void pageChangeUnticksOnlyCheckBox11() {
        QFETCH(QString, name);
        QFETCH(bool, tickedAfterChange);
        QCheckBox *repeat = box(name.toLatin1().constData());
        QCOMPARE(ui.control("delay_us", "2000"), 0);
        ui.form().waitTimeEdit->setText(QStringLiteral("50"));
        // Starts as the opposite of the expected value, so the test fails if the timer never runs
        // inside the loop.
        bool ticked = !tickedAfterChange;
        QTimer::singleShot(60, [&] {
            ui.form().onPageChanged();
            ticked = repeat->isChecked();
            // Ends the loops that outlive the page change; without it setChecked(true) below would
            // not return for CheckBox13 and CheckBox14.
            repeat->setChecked(false);
        });
        repeat->setChecked(true);
        QCOMPARE(ticked, tickedAfterChange);
        QVERIFY(!repeat->isChecked());
    }

    // Each ID card box runs while it is ticked itself: the file ID loop,
    // started inside the ID loop's pause, goes on after the ID box is
    // unticked, and the ID loop sends no more.
    void eachBoxTestsItsOwnState() {
        // The ID loop sends once at 0 ms and pauses. At 50 ms the second loop starts inside that
        // pause and holds the first one up until 700 ms. By then CheckBox13 has been unticked for
        // 400 ms, so exactly one ID frame is expected.
        ui.form().waitTimeEdit->setText(QStringLiteral("100"));
        const QString id = QStringLiteral("AA 00 01 26 27 BB");
        const QString fileId = QStringLiteral("AA 00 01 27 26 BB");
        int fileIdsWhenUnticked = 0;
        QTimer::singleShot(50, [this] { box("CheckBox14")->setChecked(true); });
        QTimer::singleShot(300, [&] {
            box("CheckBox13")->setChecked(false);
            fileIdsWhenUnticked = sent(fileId);
        });
        QTimer::singleShot(700, [this] { box("CheckBox14")->setChecked(false); });
        box("CheckBox13")->setChecked(true);
        QCOMPARE(sent(id), 1);
        QVERIFY(fileIdsWhenUnticked >= 1);
        // File ID frames sent after 300 ms prove that unticking CheckBox13 did not stop the other
        // loop.
        QVERIFY2(sent(fileId) > fileIdsWhenUnticked,
                 qPrintable(QStringLiteral("%1 then %2")
                                .arg(QString::number(fileIdsWhenUnticked),
                                     QString::number(sent(fileId)))));
        QVERIFY(ui.errors.isEmpty());
    }
};

QTEST_MAIN(TypeBTest)
#include "test_typeb.moc"
