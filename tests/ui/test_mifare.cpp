// The S50/S70 page clicked as the operator clicks it, against the virtual
// reader: frames on the wire, log entries, the cards' answers, repeat boxes.
#include "uitest.h"

#include "mifare.h"

#include "hex.h"
#include "operationlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Key of the start values, used in the expected frames; its six bytes XOR to 4A, which helps when
// a check byte below is worked out by hand.
const char *const kKey = "5C 3E 91 07 D4 6A";

} // namespace

// Clicks the page's buttons in a real window and compares what reaches a virtual reader, what the
// log shows and what the cards hold. frames() looks at the bytes sent for given radios and texts,
// lines() at the log entries for replies forced on the reader, and the tests after them run whole
// exchanges with the simulated cards. The last tests run the repeat boxes, whose loops run inside
// the click that ticks them, so whatever should interrupt a loop is put on a timer beforehand.
// init() rebuilds the window, so typed values and ticks do not carry over.
class MifareTest : public QObject {
    Q_OBJECT
    UiFixture ui;

private slots:
    void init() {
        ui.reset();
        ui.form().onShowMifarePage();
    }

    // A frame is AA, address, length, command code, data, check byte, BB. The length counts the
    // code and the data, and the check byte is the XOR of address, length, code and data. For halt
    // that is 00 ^ 01 ^ 06 = 07.
    void frames_data() {
        QTest::addColumn<QStringList>("clicks"); // radios chosen first
        QTest::addColumn<QStringList>("texts");  // "control=text" typed first
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("frame");
        const QString key = QString::fromLatin1(kKey);
        const QString ff16 = QStringLiteral("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");

        QTest::newRow("halt") << QStringList() << QStringList() << "Button16"
                              << "AA 00 01 06 07 BB";
        QTest::newRow("card number, Idle, no halt") << QStringList() << QStringList() << "Button29"
                                                    << "AA 00 03 25 26 00 00 BB";
        // Idle sends 26 and All sends 52; the halt radio sets the byte after it to 01. Check byte:
        // 00 ^ 03 ^ 25 ^ 52 ^ 01 = 75.
        QTest::newRow("card number, All, halt")
            << QStringList{"reqa5", "yeshalt"} << QStringList() << "Button29"
            << "AA 00 03 25 52 01 75 BB";
        QTest::newRow("read, start values") << QStringList() << QStringList() << "Button8"
                                            << "AA 00 0A 20 00 04 10 " + key + " 74 BB";
        // The two radios together turn the byte after the code from 00 to 03, and the check byte
        // moves with it: 74 ^ 03 = 77.
        QTest::newRow("read, All and Key B")
            << QStringList{"reqa", "keyb"} << QStringList() << "Button8"
            << "AA 00 0A 20 03 04 10 " + key + " 77 BB";
        // The count goes out before the block: 01 from ComboBox6, then 3F from ComboBox3, which
        // was typed in lower case.
        QTest::newRow("read, typed block and another key")
            << QStringList()
            << QStringList{"ComboBox3=3f", "ComboBox6=01", "ComboBox4=2B 7F 40 C6 19 E8"}
            << "Button8"
            << "AA 00 0A 20 00 01 3F 2B 7F 40 C6 19 E8 37 BB";
        QTest::newRow("write, start values")
            << QStringList() << QStringList() << "Button9"
            << "AA 00 1A 21 00 01 10 " + key + " " + ff16 + " 60 BB";
        // reqa and keyb belong to the read row, so the write frame is the same as with the start
        // values.
        QTest::newRow("write keeps its radios when the read row changes")
            << QStringList{"reqa", "keyb"} << QStringList() << "Button9"
            << "AA 00 1A 21 00 01 10 " + key + " " + ff16 + " 60 BB";
        QTest::newRow("write, All and Key B")
            << QStringList{"reqaa", "keybb"} << QStringList() << "Button9"
            << "AA 00 1A 21 03 01 10 " + key + " " + ff16 + " 63 BB";
        // The count says two blocks but two bytes are typed, and the frame carries just those
        // bytes. Code, mode byte, count, block, six key bytes and two data bytes make 12, hence
        // the length 0C.
        QTest::newRow("write, data not matched to the count")
            << QStringList() << QStringList{"ComboBox7=05", "ComboBox8=02", "Edit3=00 11"}
            << "Button9"
            << "AA 00 0C 21 00 02 05 " + key + " 00 11 71 BB";
        QTest::newRow("initialise, start values")
            << QStringList() << QStringList() << "Button26"
            << "AA 00 0D 22 00 01 " + key + " 00 88 00 00 EC BB";
        // All by itself gives 01 here, where All with Key B gives 03 in the rows above.
        QTest::newRow("initialise, All") << QStringList{"reqaaa"} << QStringList() << "Button26"
                                         << "AA 00 0D 22 01 01 " + key + " 00 88 00 00 ED BB";
        QTest::newRow("add, start values") << QStringList() << QStringList() << "Button10"
                                           << "AA 00 0D 24 00 01 " + key + " 00 20 00 00 42 BB";
        QTest::newRow("add keeps its radios when the subtract row changes")
            << QStringList{"reqaaaaa", "keybbbbb"} << QStringList() << "Button10"
            << "AA 00 0D 24 00 01 " + key + " 00 20 00 00 42 BB";
        // One typed byte shortens the frame from 0D to 0A instead of being filled up to four
        // bytes.
        QTest::newRow("add, one value byte is not padded")
            << QStringList() << QStringList{"Edit2=20"} << "Button10"
            << "AA 00 0A 24 00 01 " + key + " 20 45 BB";
        QTest::newRow("subtract, All and Key B")
            << QStringList{"reqaaaaa", "keybbbbb"} << QStringList() << "Button15"
            << "AA 00 0D 23 03 01 " + key + " 00 20 00 00 46 BB";
        QTest::newRow("subtract, start values")
            << QStringList() << QStringList() << "Button15"
            << "AA 00 0D 23 00 01 " + key + " 00 20 00 00 45 BB";
    }
    void frames() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, texts);
        QFETCH(QString, button);
        QFETCH(QString, frame);
        ui.clickAll(clicks);
        ui.fill(texts);
        // Cleared after the setup, so the trace holds just what the button sends; the comparison
        // then also fails on a second frame.
        ui.clearTrace();
        ui.click(button.toLatin1().constData());
        QCOMPARE(ui.trace('>'), QStringList{frame});
    }

    // Outcomes of each button, with replies the reader is made to give.
    void lines_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QStringList>("lines");
        const QStringList noCard{"读卡失败   t", "卡不存在....", ""};

        // The first reply byte is the status: 00 for success, 01 for failure with an error code
        // behind it. With nothing after 00, the labels for card number and data are still logged,
        // with nothing behind them.
        QTest::newRow("read, short reply")
            << "Button8" << rawReply("00")
            << QStringList{"操作成功   t", "卡号为:", "卡的数据为:", ""};
        QTest::newRow("read fails") << "Button8" << rawReply("01 83") << noCard;
        QTest::newRow("write") << "Button9" << rawReply("00 11223344")
                               << QStringList{"操作成功   t", "卡号为:11223344"};
        // A failed write logs the same first line as a failed read; the second line depends on the
        // code, here 8C.
        QTest::newRow("write fails like a read")
            << "Button9" << rawReply("01 8C")
            << QStringList{"读卡失败   t", "密码认证没通过....", ""};
        QTest::newRow("halt") << "Button16" << rawReply("00")
                              << QStringList{"HALT操作成功   t", ""};
        QTest::newRow("halt fails") << "Button16" << rawReply("01 83")
                                    << QStringList{"HALT操作失败   t", "卡不存在....", ""};
        QTest::newRow("card number, one card")
            << "Button29" << rawReply("00 00 11223344")
            << QStringList{"操作成功   t", "", "返回卡号为:11223344", "检测到的卡的数量为一张卡..",
                           ""};
        QTest::newRow("card number, several cards")
            << "Button29" << rawReply("00 01 11223344")
            << QStringList{"操作成功   t", "", "返回卡号为:11223344", "检测到的卡的数量为多张卡..",
                           ""};
        // Flags 00 and 01 give a line about the number of cards. With 07 that line is left out,
        // and the closing empty line with it.
        QTest::newRow("card number, other count flag")
            << "Button29" << rawReply("00 07 11223344")
            << QStringList{"操作成功   t", "", "返回卡号为:11223344"};
        QTest::newRow("card number fails") << "Button29" << rawReply("01 83")
                                           << QStringList{"读卡号操作失败   t", "卡不存在....", ""};
        QTest::newRow("initialise") << "Button26" << rawReply("00 11223344")
                                    << QStringList{"操作成功   t", "返回卡ID号为:11223344", ""};
        QTest::newRow("initialise fails")
            << "Button26" << rawReply("01 8A")
            << QStringList{"读卡失败   t", "在块初始化中出现错误...", ""};
        QTest::newRow("add") << "Button10" << rawReply("00 11223344 00A80000")
                             << QStringList{"操作成功   t", "返回卡ID号为:11223344",
                                            "剩余值为为: 00A80000", ""};
        QTest::newRow("add fails") << "Button10" << rawReply("01 83") << noCard;
        // The value is missing from this reply, so its label is logged with nothing after it,
        // while the card number is shown as usual.
        QTest::newRow("subtract, short reply")
            << "Button15" << rawReply("00 11223344")
            << QStringList{"操作成功   t", "返回卡ID号为:11223344", "剩余值为为: ", ""};
        // 86 has no message text, so an empty line stands in its place, before the closing empty
        // one.
        QTest::newRow("subtract fails without a message")
            << "Button15" << rawReply("01 86") << QStringList{"读卡失败   t", "", ""};
        // Here the fault keeps the reader silent instead of choosing its reply.
        QTest::newRow("no reply") << "Button8" << QByteArray("silent")
                                  << QStringList{"通讯错误，没有接收到数据..   t", ""};
        // This frame is well formed (00 ^ 02 ^ 02 ^ 00 = 00); what sets it apart is its status 02,
        // neither 00 nor 01.
        QTest::newRow("lost packet") << "Button10" << QByteArray("raw:AA 00 02 02 00 00 BB")
                                     << QStringList{"数据丢包，流水校验出错   t", ""};
    }
    void lines() {
        QFETCH(QString, button);
        QFETCH(QByteArray, fault);
        QFETCH(QStringList, lines);
        // The fault has to be set before the click, because linesOf() clicks the button and
        // returns the lines that click added. A control() result other than 0 ends the test here.
        QCOMPARE(ui.control("fault", fault.constData()), 0);
        QCOMPARE(ui.linesOf(button.toLatin1().constData()), lines);
    }

    void fourBlocksReadShow128Digits() {
        const QStringList lines = ui.linesOf("Button8");
        QCOMPARE(lines.value(0), QStringLiteral("操作成功   t"));
        QCOMPARE(lines.value(1), QStringLiteral("卡号为:3A7C91E5"));
        // Blocks 10 to 12 are empty, 13 is the sector trailer with key A hidden.
        const QString data = lines.value(2).mid(QStringLiteral("卡的数据为:").size());
        // 4 blocks of 16 bytes make 64 bytes, or 128 digits.
        QCOMPARE(data.size(), 128);
        // Three empty blocks are 3 * 32 = 96 zeros. The trailer follows: 12 zeros in place of key
        // A, then FF078069, then key B, which equals kKey.
        QCOMPARE(data, QString(96, QLatin1Char('0')) + "000000000000FF0780695C3E9107D46A");
        // 45 hex is 69 bytes: 1 status, 4 card number and 64 data.
        QCOMPARE(ui.trace('<').value(0).left(8), QStringLiteral("AA 00 45"));
    }

    void blockWrittenIsReadBack() {
        // Blocks 21 and 22 (hex) are data blocks of one sector. Block 23 is its trailer with the
        // keys, so a third block written from here would change them.
        ui.fill({QStringLiteral("ComboBox7=21"), QStringLiteral("ComboBox8=02"),
                 QStringLiteral("Edit3=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "
                                "0F 1E 2D 3C 4B 5A 69 78 87 96 A5 B4 C3 D2 E1 F0")});
        ui.click("keybb"); // written with key B, read with key A
        QCOMPARE(ui.linesOf("Button9"), (QStringList{"操作成功   t", "卡号为:3A7C91E5"}));
        ui.fill({QStringLiteral("ComboBox3=21")});
        ui.fill({QStringLiteral("ComboBox6=02")});
        // Getting the 32 bytes back in order shows that write and read number the two blocks
        // alike.
        QCOMPARE(ui.linesOf("Button8").value(2),
                 QStringLiteral("卡的数据为:00112233445566778899AABBCCDDEEFF"
                                "0F1E2D3C4B5A69788796A5B4C3D2E1F0"));
    }

    void wrongKeyIsRefused() {
        // The read is otherwise the one that succeeds with the start values, so the changed key
        // alone causes the refusal.
        ui.fill({QStringLiteral("ComboBox4=2B 7F 40 C6 19 E8")});
        QCOMPARE(ui.linesOf("Button8"), (QStringList{"读卡失败   t", "密码认证没通过....", ""}));
    }

    void valueInitialisedAddedAndSubtracted() {
        // Initialise, add and subtract have a sector field each, so the three must be set to 03
        // for one value to pass through them.
        ui.fill({QStringLiteral("Edit57=03")});
        ui.fill({QStringLiteral("Edit1=03")});
        ui.fill({QStringLiteral("Edit10=03")});
        QCOMPARE(ui.linesOf("Button26"),
                 (QStringList{"操作成功   t", "返回卡ID号为:3A7C91E5", ""}));
        // Initialised with 00 88 00 00 and raised by 00 20 00 00: 88 + 20 = A8 in the second byte.
        QCOMPARE(ui.linesOf("Button10").value(2), QStringLiteral("剩余值为为: 00A80000"));
        ui.fill({QStringLiteral("Edit8=00 08 00 00")});
        // Each subtraction works on what the card now holds: A8 - 08 = A0, then A0 - 08 = 98.
        QCOMPARE(ui.linesOf("Button15").value(2), QStringLiteral("剩余值为为: 00A00000"));
        QCOMPARE(ui.linesOf("Button15").value(2), QStringLiteral("剩余值为为: 00980000"));
        // Another sector holds no value yet.
        ui.fill({QStringLiteral("Edit1=04")});
        QCOMPARE(ui.linesOf("Button10"),
                 (QStringList{"读卡失败   t", "在块初始化中出现错误...", ""}));
    }

    void haltedCardAnswersOnlyAll() {
        QCOMPARE(ui.linesOf("Button16"), (QStringList{"HALT操作成功   t", ""}));
        // The read and card number buttons have Idle/All radios of their own; both stand at Idle
        // here, so neither finds the halted card.
        QCOMPARE(ui.linesOf("Button8"), (QStringList{"读卡失败   t", "卡不存在....", ""}));
        QCOMPARE(ui.linesOf("Button29"), (QStringList{"读卡号操作失败   t", "卡不存在....", ""}));
        ui.click("reqa");
        QCOMPARE(ui.linesOf("Button8").value(0), QStringLiteral("操作成功   t"));
        // The read with All has woken the card, so a return to Idle finds it again; a card still
        // halted would fail as above.
        ui.click("reqi");
        QCOMPARE(ui.linesOf("Button8").value(0), QStringLiteral("操作成功   t"));
    }

    void cardCountOfTheField() {
        // The Mifare and the Ultralight card both answer.
        QCOMPARE(ui.linesOf("Button29"), (QStringList{"操作成功   t", "", "返回卡号为:3A7C91E5",
                                                      "检测到的卡的数量为多张卡..", ""}));
        QCOMPARE(ui.control("ultralight", "out"), 0);
        // The number returned stays 3A7C91E5 because the Mifare card is still there; just the
        // count line changes.
        QCOMPARE(ui.linesOf("Button29"), (QStringList{"操作成功   t", "", "返回卡号为:3A7C91E5",
                                                      "检测到的卡的数量为一张卡..", ""}));
        QCOMPARE(ui.control("mifare", "out"), 0);
        QCOMPARE(ui.linesOf("Button29"), (QStringList{"读卡号操作失败   t", "卡不存在....", ""}));
    }

    void fourKCardHasBlocksBeyond3F() {
        QCOMPARE(ui.control("mifare", "4k"), 0);
        // FF is the last of 256 blocks on the 4K card and the trailer of its 16-block sector,
        // hence the key digits in the data. A 1K card ends at 3F.
        ui.fill({QStringLiteral("ComboBox3=ff")});
        ui.fill({QStringLiteral("ComboBox6=01")});
        QCOMPARE(ui.linesOf("Button8"),
                 (QStringList{"操作成功   t", "卡号为:6D20B458",
                              "卡的数据为:000000000000FF0780695C3E9107D46A", ""}));
        QCOMPARE(ui.control("mifare", "1k"), 0);
        // The typed block is still FF, so the same click now asks for a block the smaller card
        // lacks.
        QCOMPARE(ui.linesOf("Button8"),
                 (QStringList{"读卡失败   t", "要操作的BLOCK不存在....", ""}));
    }

    // "10" and "11" set the reader address of every later command, on every page.
    void addressShortcut() {
        // Sets the address without sending anything: the trace compared below begins with the halt
        // command.
        ui.click("RadioButton2");
        QCOMPARE(ui.form().addressCombo->currentText(), QStringLiteral("10"));
        ui.click("Button16");
        ui.form().onShowUltralightPage();
        ui.click("Button17");
        ui.click("Button55");
        // A page of another developer's commands, same address.
        ui.form().onShowSystemCommandsPage();
        ui.form().send(QStringLiteral("83"));
        // The address counts in the check byte: 10 ^ 01 ^ 06 = 17, where address 00 gives 07.
        QCOMPARE(ui.trace('>'), (QStringList{"AA 10 01 06 17 BB", "AA 10 01 06 17 BB",
                                             "AA 10 02 E3 00 F1 BB", "AA 10 01 83 92 BB"}));
        ui.form().onShowMifarePage();
        ui.clearTrace();
        ui.click("RadioButton1");
        QCOMPARE(ui.form().addressCombo->currentText(), QStringLiteral("11"));
        ui.click("Button16");
        QCOMPARE(ui.trace('>'), QStringList{"AA 11 01 06 16 BB"});
    }

    // One pass is the list of command codes a loop sends before it starts over; CheckBox12 writes
    // (21) and then reads (20).
    void repeatBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("pass"); // commands of one pass
        QTest::addColumn<bool>("fullWait");    // pause; else waitForReply
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("commandWait"); // the handler's own wait
        QTest::newRow("CheckBox2") << "CheckBox2" << QStringList{"20"} << true << 0 << 500;
        QTest::newRow("CheckBox1") << "CheckBox1" << QStringList{"21"} << true << 10 << 500;
        QTest::newRow("CheckBox4") << "CheckBox4" << QStringList{"25"} << false << 10 << 300;
        QTest::newRow("CheckBox12") << "CheckBox12" << QStringList{"21", "20"} << true << 10 << 500;
    }
    void repeatBoxes() {
        QFETCH(QString, box);
        QFETCH(QStringList, pass);
        QFETCH(bool, fullWait);
        QFETCH(int, added);
        QFETCH(int, commandWait);
        const QByteArray name = box.toLatin1();
        if (fullWait) {
            // Each click is followed by the full wait time + added.
            ui.form().waitTimeEdit->setText(QStringLiteral("100"));
            const UiFixture::BoxRun run = ui.runBox(name.constData(), 350);
            // Fewer than two passes would not show that the loop repeats.
            QVERIFY2(run.codes.size() >= 2 * pass.size(), qPrintable(run.codes.join(' ')));
            // With added at 10, four commands need 4 * 110 = 440 ms; the 2 ms taken off allow for
            // rounding.
            QVERIFY(run.ms >= run.codes.size() * (100 + added) - 2);
            for (int i = 0; i < run.codes.size(); ++i)
                QCOMPARE(run.codes[i], pass[i % pass.size()]);
            // A pass is finished even when the box is unticked in the middle of it, so CheckBox12
            // does not end on a write without its read.
            QCOMPARE(run.codes.size() % pass.size(), 0);
        } else {
            // With replies arriving the wait ends at once: several passes
            // where one full wait would not have ended yet.
            ui.form().waitTimeEdit->setText(QStringLiteral("1000"));
            // At the reader's own pace: an instant reader would fill the log
            // within the run and end the loop on the full-log error.
            QCOMPARE(ui.control("delay_us", "1000"), 0);
            UiFixture::BoxRun run = ui.runBox(name.constData(), 350);
            QVERIFY2(run.codes.size() >= 2, qPrintable(run.codes.join(' ')));
            // Two or more commands in less than one wait of 1000 ms: the replies ended the waits.
            QVERIFY(run.ms < 1000);
            QCOMPARE(run.codes.filter(pass[0]).size(), run.codes.size());
            // Without a reply the command's own wait and the loop's wait both run out.
            QCOMPARE(ui.control("fault", "silent"), 0);
            ui.form().waitTimeEdit->setText(QStringLiteral("0"));
            run = ui.runBox(name.constData(), 50);
            // The 50 ms run out while the first command still waits for its reply, so exactly one
            // pass goes out.
            QCOMPARE(run.codes, pass);
            // For CheckBox4 that is 300 + 10 - 2 = 308 ms, although the wait time typed is 0.
            QVERIFY(run.ms >= commandWait + added - 2);
        }
        QVERIFY(!ui.child<QCheckBox>(name.constData())->isChecked());
        QVERIFY(ui.errors.isEmpty());
    }

    void pageChangeUnticksTheBoxesButNotCheckBox12() {
        for (const char *name : {"CheckBox1", "CheckBox2", "CheckBox4"}) {
            QCheckBox *box = ui.child<QCheckBox>(name);
            // Holds back the box's signals until the end of this round of the for loop, so
            // setChecked() just sets the tick.
            const QSignalBlocker quiet(box); // ticked without starting its loop
            box->setChecked(true);
        }
        QCheckBox *box12 = ui.child<QCheckBox>("CheckBox12");
        QStringList tickedAfterChange;
        // Both timers are set before the click, as the click below returns only when CheckBox12's
        // loop ends. At 150 ms the page change arrives inside the running loop; at 300 ms the box
        // is unticked directly, since the page change leaves it ticked.
        QTimer::singleShot(150, box12, [&] {
            ui.form().onPageChanged();
            for (const char *name : {"CheckBox1", "CheckBox2", "CheckBox4", "CheckBox12"})
                if (ui.child<QCheckBox>(name)->isChecked())
                    tickedAfterChange << QLatin1String(name);
        });
        QTimer::singleShot(300, box12, [box12] { box12->setChecked(false); });
        ui.form().waitTimeEdit->setText(QStringLiteral("20"));
        ui.click("CheckBox12");
        QCOMPARE(tickedAfterChange, QStringList{"CheckBox12"});
    }

    void pageChangeEndsARunningLoop() {
        ui.form().waitTimeEdit->setText(QStringLiteral("20"));
        QTimer::singleShot(150, ui.child<QCheckBox>("CheckBox4"),
                           [this] { ui.form().onPageChanged(); });
        ui.click("CheckBox4"); // returns once the page change has unticked it
        const int sent = ui.trace('>').size();
        QVERIFY(sent >= 2);
        // Time for several more rounds at 20 ms, so a loop still alive would add frames.
        QTest::qWait(100);
        QCOMPARE(ui.trace('>').size(), sent);
    }

    void fullLogEndsALoop() {
        ui.fillLog(5); // not room for the first success line
        ui.form().waitTimeEdit->setText(QStringLiteral("0"));
        ui.click("CheckBox1");
        QCOMPARE(ui.errors, QStringList{"RichEdit line insertion error"});
        // The one command went out before its log entry failed, and the error left the loop
        // without clearing the tick.
        QCOMPARE(ui.trace('>').size(), 1);
        QVERIFY(ui.child<QCheckBox>("CheckBox1")->isChecked());
    }
};

QTEST_MAIN(MifareTest)
#include "test_mifare.moc"
