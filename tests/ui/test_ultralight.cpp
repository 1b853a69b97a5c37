// The Ultralight page clicked as the operator clicks it, against the
// virtual reader's Ultralight card.
#include "uitest.h"

#include "ultralight.h"

#include "hex.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// The number the tests expect from the virtual reader's card, seven bytes. A read of page 0
// returns it as 5E31A740 C2094B86, with the check byte 40 (88 ^ 5E ^ 31 ^ A7) in between, so the
// number taken from a read has to skip the fourth byte.
const QString kUid = QStringLiteral("5E31A7C2094B86");

} // namespace

// A test judges either the frames the window sent, through ui.trace('>'), or the lines it logged,
// through ui.linesOf. Several rows expect the lists, radios and data field as the page opens, so
// they depend on init having run first.
class UltralightTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    // A real click on a list item; with Ctrl it takes the selection away.
    void clickRow(const char *list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        auto *box = ui.child<QListWidget>(list);
        // An item view takes its mouse events on the viewport, and visualItemRect is in viewport
        // coordinates, so the two belong together. The row has to be in view: the centre of a row
        // scrolled away lies outside the viewport.
        QTest::mouseClick(box->viewport(), Qt::LeftButton, modifiers,
                          box->visualItemRect(box->item(row)).center());
    }

private slots:
    // Qt Test calls this before each test function and again before each data row. The page is
    // shown after the reset because the controls to be clicked are on it.
    void init() {
        ui.reset();
        ui.form().onShowUltralightPage();
    }

    // A frame is AA, 00, length, command, data, check, BB. The length counts command and data, and
    // the check is the XOR of the bytes between AA and itself. For the first row 02 counts E3 00,
    // and 00 ^ 02 ^ E3 ^ 00 = E1.
    void frames_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("readRow");  // -1: as the page opens
        QTest::addColumn<int>("writeRow"); // -1: as the page opens
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("frame");
        QTest::newRow("card number, Idle") << QStringList() << -1 << -1 << QString() << "Button55"
                                           << "AA 00 02 E3 00 E1 BB";
        QTest::newRow("card number, All")
            << QStringList{"Ula"} << -1 << -1 << QString() << "Button55"
            << "AA 00 02 E3 01 E0 BB";
        QTest::newRow("halt") << QStringList() << -1 << -1 << QString() << "Button17"
                              << "AA 00 01 06 07 BB";
        QTest::newRow("read, Idle, item 00") << QStringList() << -1 << -1 << QString() << "Button18"
                                             << "AA 00 03 E0 00 00 E3 BB";
        // Ulaa turns the read's mode byte from 00 to 01, and row 12 goes out as 0C: 03 ^ E0 ^ 01 ^
        // 0C = EE.
        QTest::newRow("read, All, item 12")
            << QStringList{"Ulaa"} << 12 << -1 << QString() << "Button18"
            << "AA 00 03 E0 01 0C EE BB";
        // The row goes out as a binary number. Taking the digits of "10" as hex would send page 10
        // instead of 0A, a mistake that item 09 could not show.
        QTest::newRow("read, item 10 is page 0A")
            << QStringList() << 10 << -1 << QString() << "Button18"
            << "AA 00 03 E0 00 0A E9 BB";
        QTest::newRow("read, item 09") << QStringList() << 9 << -1 << QString() << "Button18"
                                       << "AA 00 03 E0 00 09 EA BB";
        // Pins the opening state of the write: page 04 and four zero bytes. The length 08 counts
        // E1, 00, 01, 04 and the four data bytes.
        QTest::newRow("write as the page opens")
            << QStringList() << -1 << -1 << QString() << "Button54"
            << "AA 00 08 E1 00 01 04 00 00 00 00 EC BB";
        QTest::newRow("write, All, item 15, data")
            << QStringList{"Ulaaa"} << -1 << 15 << "11 22 33 44"
            << "Button54"
            << "AA 00 08 E1 01 01 0F 11 22 33 44 A2 BB";
        // Ula and Ulaa put the card number and the read on All. The write's mode byte must still
        // be 00, so the frame equals that of the page as it opens.
        QTest::newRow("write keeps its own radios")
            << QStringList{"Ula", "Ulaa"} << -1 << -1 << QString() << "Button54"
            << "AA 00 08 E1 00 01 04 00 00 00 00 EC BB";
        // Two bytes are sent as two, without padding to a page: the length drops to 06 and the
        // check is 06 ^ E1 ^ 00 ^ 01 ^ 07 ^ DE ^ AD = 92.
        QTest::newRow("write, short data as typed") << QStringList() << -1 << 7 << "DE AD"
                                                    << "Button54"
                                                    << "AA 00 06 E1 00 01 07 DE AD 92 BB";
    }
    void frames() {
        QFETCH(QStringList, clicks);
        QFETCH(int, readRow);
        QFETCH(int, writeRow);
        QFETCH(QString, data);
        QFETCH(QString, button);
        QFETCH(QString, frame);
        for (const QString &name : clicks)
            ui.click(name.toLatin1().constData());
        if (readRow >= 0)
            clickRow("ListBox1", readRow);
        if (writeRow >= 0)
            clickRow("ListBox2", writeRow);
        // A null string leaves the field as the page opened it. An empty string that is not null
        // would be typed in and clear the field.
        if (!data.isNull())
            ui.child<QLineEdit>("Edit56")->setText(data);
        // Cleared after the set-up clicks, so the comparison covers the button alone. A second
        // frame from the button would fail it too.
        ui.clearTrace();
        ui.click(button.toLatin1().constData());
        QCOMPARE(ui.trace('>'), QStringList{frame});
    }

    void noPageChosenSendsNothing_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        // These have to be the rows selected as the page opens, 0 for the read and 4 for the
        // write. Ctrl takes the selection away from a selected row, but on another row it would
        // select that one.
        QTest::newRow("read") << "ListBox1" << 0 << "Button18";
        QTest::newRow("write") << "ListBox2" << 4 << "Button54";
    }
    void noPageChosenSendsNothing() {
        QFETCH(QString, list);
        QFETCH(int, row);
        QFETCH(QString, button);
        const QByteArray name = list.toLatin1();
        clickRow(name.constData(), row, Qt::ControlModifier);
        QVERIFY(ui.child<QListWidget>(name.constData())->selectedItems().isEmpty());
        QCOMPARE(ui.linesOf(button.toLatin1().constData()),
                 (QStringList{"请先在列表中选择一个扇区，命令未发送....", ""}));
        QVERIFY(ui.trace('>').isEmpty());
    }

    void repeatWithoutAPageIsPaced() {
        ui.click("Button55"); // a reply text from an earlier command
        clickRow("ListBox1", 0, Qt::ControlModifier);
        ui.form().waitTimeEdit->setText(QStringLiteral("100"));
        // The mark comes after the card number click, whose own lines would otherwise be counted
        // below.
        ui.markLog();
        const UiFixture::BoxRun run = ui.runBox("CheckBox9", 400);
        const QStringList lines = ui.newLines();
        QVERIFY(run.codes.isEmpty());
        // An attempt without a page logs two lines, the reason and a blank one, so 2 to 12 lines
        // are one to six attempts. A loop that skipped the 100 ms wait would log far more.
        QVERIFY2(lines.size() >= 2 && lines.size() <= 12,
                 qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.filter(QStringLiteral("请先在列表中选择一个扇区")).size(), lines.size() / 2);
        QVERIFY(ui.errors.isEmpty());
    }

    // In the rawReply rows the first byte is the status: 00 is success, 01 is failure with the
    // error code after it, such as 83 for a missing card.
    void lines_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("card number") << "Button55" << QByteArray("none")
                                     << QStringList{"读卡号 操作成功   t", "卡号为:" + kUid, ""};
        QTest::newRow("card number fails")
            << "Button55" << rawReply("01 83")
            << QStringList{"读卡ID号操作失败   t", "卡不存在....", ""};
        QTest::newRow("halt") << "Button17" << QByteArray("none")
                              << QStringList{"HALT操作成功   t", ""};
        QTest::newRow("halt fails") << "Button17" << rawReply("01 83")
                                    << QStringList{"HALT操作失败   t", "卡不存在....", ""};
        QTest::newRow("read page 0")
            << "Button18" << QByteArray("none")
            << QStringList{"读卡 操作成功   t", "读卡返回数据为: 5E31A740C2094B860648000000000000",
                           "卡ID号为:" + kUid, ""};
        // Four bytes are too few for the seven-byte number: the data is logged as it came and the
        // number line stays empty.
        QTest::newRow("read, short reply")
            << "Button18" << rawReply("00 5E31A740")
            << QStringList{"读卡 操作成功   t", "读卡返回数据为: 5E31A740", "卡ID号为:", ""};
        QTest::newRow("read fails") << "Button18" << rawReply("01 93")
                                    << QStringList{"读卡失败   t", "要操作的BLOCK不存在....", ""};
        QTest::newRow("write") << "Button54" << QByteArray("none")
                               << QStringList{"写卡操作成功   t", "卡号为:" + kUid, ""};
        QTest::newRow("write fails")
            << "Button54" << rawReply("01 94")
            << QStringList{"写卡操作失败   t", "要操作的对象已经别锁定，不能进行修改....", ""};
        QTest::newRow("no reply") << "Button54" << QByteArray("silent")
                                  << QStringList{"通讯错误，没有接收到数据..   t", ""};
        // The check byte of this reply is right, 00 ^ 02 ^ 02 ^ 00 = 00, so the row does not stand
        // for a wrong checksum.
        QTest::newRow("lost packet") << "Button18" << QByteArray("raw:AA 00 02 02 00 00 BB")
                                     << QStringList{"数据丢包，流水校验出错   t", ""};
    }
    void lines() {
        QFETCH(QString, button);
        QFETCH(QByteArray, fault);
        QFETCH(QStringList, lines);
        // The fault must be in place before the click. If the control call failed, the row would
        // be compared with the lines of a healthy reader.
        QCOMPARE(ui.control("fault", fault.constData()), 0);
        QCOMPARE(ui.linesOf(button.toLatin1().constData()), lines);
    }

    void pageWrittenIsReadBack() {
        clickRow("ListBox2", 9);
        ui.child<QLineEdit>("Edit56")->setText(QStringLiteral("DE AD BE EF"));
        QCOMPARE(ui.linesOf("Button54"), (QStringList{"写卡操作成功   t", "卡号为:" + kUid, ""}));
        clickRow("ListBox1", 9);
        // A read returns 16 bytes, four pages from the chosen one: page 9 comes first, and pages
        // 10 to 12 are still zero.
        QCOMPARE(ui.linesOf("Button18").value(1),
                 QStringLiteral("读卡返回数据为: DEADBEEF000000000000000000000000"));
        // The UID pages cannot be written.
        clickRow("ListBox2", 1);
        // The data field still holds DE AD BE EF, so the page is the one thing that differs from
        // the write that succeeded.
        QCOMPARE(ui.linesOf("Button54").value(0), QStringLiteral("写卡操作失败   t"));
    }

    void haltedCardAnswersOnlyAll() {
        QCOMPARE(ui.linesOf("Button17"), (QStringList{"HALT操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button55"), (QStringList{"读卡ID号操作失败   t", "卡不存在....", ""}));
        QCOMPARE(ui.linesOf("Button18"), (QStringList{"读卡失败   t", "卡不存在....", ""}));
        // Puts the read on All, mode byte 01, which also reaches a halted card. That read wakes
        // the card, so the card number then succeeds without a click on a radio of its own.
        ui.click("Ulaa");
        QCOMPARE(ui.linesOf("Button18").value(0), QStringLiteral("读卡 操作成功   t"));
        QCOMPARE(ui.linesOf("Button55").value(0), QStringLiteral("读卡号 操作成功   t"));
    }

    void noCardInTheField() {
        QCOMPARE(ui.control("ultralight", "out"), 0);
        QCOMPARE(ui.linesOf("Button54"), (QStringList{"写卡操作失败   t", "卡不存在....", ""}));
    }

    // Times are in milliseconds. With fullWait the loop pauses for the whole wait time plus added;
    // otherwise a reply ends the wait early, and commandWait is the time given to a reader that
    // stays silent.
    void repeatBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("fullWait"); // pause; else waitForReply
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("commandWait");
        QTest::newRow("CheckBox8") << "CheckBox8"
                                   << "E3" << false << 10 << 300;
        QTest::newRow("CheckBox9") << "CheckBox9"
                                   << "E0" << false << 50 << 800;
        QTest::newRow("CheckBox10") << "CheckBox10"
                                    << "E1" << true << 100 << 500;
    }
    void repeatBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, command);
        QFETCH(bool, fullWait);
        QFETCH(int, added);
        QFETCH(int, commandWait);
        const QByteArray name = box.toLatin1();
        if (fullWait) {
            ui.form().waitTimeEdit->setText(QStringLiteral("100"));
            const UiFixture::BoxRun run = ui.runBox(name.constData(), 450);
            QVERIFY2(run.codes.size() >= 2, qPrintable(run.codes.join(' ')));
            QCOMPARE(run.codes.filter(command).size(), run.codes.size());
            // Each command costs the wait time of 100 plus added. For CheckBox10 that is 200, so
            // two commands need at least 398 ms with the 2 ms of tolerance.
            QVERIFY(run.ms >= run.codes.size() * (100 + added) - 2);
        } else {
            ui.form().waitTimeEdit->setText(QStringLiteral("1000"));
            // At the reader's own pace: an instant reader would fill the log
            // within the run and end the loop on the full-log error.
            QCOMPARE(ui.control("delay_us", "1000"), 0);
            UiFixture::BoxRun run = ui.runBox(name.constData(), 350);
            QVERIFY2(run.codes.size() >= 2, qPrintable(run.codes.join(' ')));
            QCOMPARE(run.codes.filter(command).size(), run.codes.size());
            // At least two commands in less than one wait time of 1000 ms: the loop went on when
            // the reply came.
            QVERIFY(run.ms < 1000);
            QCOMPARE(ui.control("fault", "silent"), 0);
            ui.form().waitTimeEdit->setText(QStringLiteral("0"));
            run = ui.runBox(name.constData(), 50);
            QCOMPARE(run.codes, QStringList{command});
            // A silent reader and a wait time of 0 leave the command's own wait: 300 + 10 - 2 =
            // 308 ms for CheckBox8, 800 + 50 - 2 = 848 ms for CheckBox9.
            QVERIFY(run.ms >= commandWait + added - 2);
        }
        QVERIFY(!ui.child<QCheckBox>(name.constData())->isChecked());
        QVERIFY(ui.errors.isEmpty());
    }

    void pageChangeUnticksTheBoxes() {
        for (const char *name : {"CheckBox8", "CheckBox9"}) {
            QCheckBox *box = ui.child<QCheckBox>(name);
            // With signals blocked the tick does not start the box's own repeat loop.
            const QSignalBlocker quiet(box);
            box->setChecked(true);
        }
        ui.form().waitTimeEdit->setText(QStringLiteral("0"));
        // Must be armed before the click below, which returns when the loop has ended. The timer
        // fires from the events processed inside that loop.
        QTimer::singleShot(150, ui.child<QCheckBox>("CheckBox10"),
                           [this] { ui.form().onPageChanged(); });
        ui.click("CheckBox10"); // its loop ends with the page change
        for (const char *name : {"CheckBox8", "CheckBox9", "CheckBox10"})
            QVERIFY2(!ui.child<QCheckBox>(name)->isChecked(), name);
        const int sent = ui.trace('>').size();
        QVERIFY(sent >= 1);
        // CheckBox10 pauses 100 ms on top of the wait time of 0, so a loop still alive would send
        // again within 250 ms.
        QTest::qWait(250);
        QCOMPARE(ui.trace('>').size(), sent);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class, for the test to link.
QTEST_MAIN(UltralightTest)
#include "test_ultralight.moc"
