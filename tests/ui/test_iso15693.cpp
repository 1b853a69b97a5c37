// The ISO15693 page: its rows as the window opens, each command's frame after
// a real click in plain and addressed mode, the entries of the replies, the
// inventory's guarded card lines, the repeat boxes, and the tags of the
// virtual reader's field.
#include "uitest.h"

#include "iso15693.h"
#include "iso15693lines.h"
#include "operationlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
// The UID in the order in which card lines show it and the UID edits take it, E0 first. Reply
// frames carry the same eight bytes the other way round, 78 first, so the raw replies below hold
// 78 56 34 12 00 01 04 E0.
const QString kUid1 = QStringLiteral("E0 04 01 00 12 34 56 78");
// The line shown for failure code 94. The tests compare it whole, so it has to match the window's
// text character for character.
const QString kLockedMessage = QStringLiteral("要操作的对象已经别锁定，不能进行修改....");
} // namespace

// The tests get replies in two ways. With a "fault" set, the reader answers with the given bytes,
// so a test fixes the reply exactly; without one, the two tags of the virtual field answer and
// keep what is written or locked within a test. Sent frames are read back with trace('>'), report
// lines with linesOf().
class Iso15693Test : public QObject {
    Q_OBJECT
    UiFixture ui;

    // The UID part of an inventory card line, as the operator copies it.
    static QString uidOf(const QString &cardLine) {
        // Splits at the full-width colon of the Chinese line, not the ASCII one, and takes
        // everything after it. "第1张卡卡号为：E0 04 ... 78 " gives "E0 04 ... 78 " with its trailing
        // space, so the tests also show that an edit filled with that copy works.
        return cardLine.section(QStringLiteral("："), 1);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so a row starts
    // from a reset window and must not count on settings, locks or written blocks of the row
    // before it.
    void init() {
        ui.reset();
        ui.form().onShowIso15693Page();
    }

    void opensWithItsRows() {
        // The starting choices matter to the frames tests: a row without settings sends the mode
        // byte of the item listed here. ComboBox11 starts at TI, so a plain write carries 42;
        // ComboBox13 starts at uid, so a plain select carries 22; the others start at Philips and
        // carry 02.
        const std::pair<const char *, const char *> lists[] = {
            {"ComboBox10", "Philips"}, {"ComboBox11", "TI"},      {"ComboBox12", "Philips"},
            {"ComboBox13", "uid"},     {"ComboBox14", "Philips"}, {"ComboBox15", "Philips"},
            {"ComboBox16", "Philips"}, {"ComboBox17", "Philips"}, {"ComboBox18", "Philips"},
            {"ComboBox19", "Philips"}};
        for (const auto &[name, item] : lists) {
            auto *list = ui.child<QComboBox>(name);
            QVERIFY(!list->isEditable());
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            // Compares the whole list, so a missing, additional or reordered item fails too.
            QCOMPARE(items, (QStringList{"TI", "Philips", "uid", "Other"}));
            QCOMPARE(list->currentText(), QString::fromLatin1(item));
        }
        // These defaults are the operands of the frames below that have no settings: Edit14 and
        // Edit13 give the 01 05 of the read, Edit48 and Edit49 the 05 01 of the write. A changed
        // default has to be changed in frames_data as well.
        const std::pair<const char *, const char *> edits[] = {{"Edit14", "01"},
                                                               {"Edit13", "05"},
                                                               {"Edit48", "05"},
                                                               {"Edit49", "01"},
                                                               {"Edit16", "11 22 33 44"},
                                                               {"Edit18", "05"},
                                                               {"Edit15", "06"},
                                                               {"Edit17", "08"},
                                                               {"Edit21", "00"},
                                                               {"Edit20", "05"},
                                                               // The UID edits.
                                                               {"Edit55", ""},
                                                               {"Edit50", ""},
                                                               {"Edit19", ""},
                                                               {"Edit28", ""},
                                                               {"Edit32", ""},
                                                               {"Edit36", ""},
                                                               {"Edit38", ""},
                                                               {"Edit41", ""},
                                                               {"Edit43", ""}};
        for (const auto &[name, text] : edits)
            QCOMPARE(ui.child<QLineEdit>(name)->text(), QString::fromLatin1(text));
        // The trailing spaces belong to the captions and are compared with them.
        const std::pair<const char *, const char *> boxes[] = {
            {"CheckBox5", "连续读   "}, {"CheckBox6", "连续读     "}, {"CheckBox7", "连续写   "}};
        for (const auto &[name, caption] : boxes) {
            auto *box = ui.child<QCheckBox>(name);
            // A click that ticks one of these boxes starts a loop that runs inside the click, so
            // they must start unticked for the repeat tests to start a loop rather than end one.
            QVERIFY(!box->isChecked());
            QCOMPARE(box->text(), QString::fromUtf8(caption));
        }
        const std::pair<const char *, const char *> buttons[] = {
            {"Button37", "防冲突"},   {"Button38", "卡片读"},  {"Button39", "卡片写"},
            {"Button40", "锁定块"},   {"Button42", "选择卡"},  {"Button44", "写AFI"},
            {"Button45", "锁定AFI"},  {"Button46", "写DSFID"}, {"Button47", "锁定DSFID"},
            {"Button48", "系统信息"}, {"Button49", "块安全位"}};
        // The captions are Chinese in a UTF-8 source, so they need fromUtf8; the fromLatin1 used
        // for the ASCII tables above would turn each byte into a character of its own.
        for (const auto &[name, caption] : buttons)
            QCOMPARE(ui.child<QPushButton>(name)->text(), QString::fromUtf8(caption));
        // The thin lines between the rows end at the page's edge.
        QWidget *page = ui.form().iso15693Sheet;
        int lines = 0;
        // QLabel and other widgets derive from QFrame, so this search finds them too. Comparing
        // the exact meta object keeps only plain frames, which are the lines.
        for (QFrame *line : page->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (line->metaObject() != &QFrame::staticMetaObject)
                continue;
            ++lines;
            QCOMPARE(line->x(), 0);
            QCOMPARE(line->width(), page->width());
        }
        // Without this the test would also pass if the search found no line at all.
        QVERIFY(lines > 0);
    }

    // A frame is AA, 00, a length, the command with its operands, a check byte and BB. The length
    // counts command and operands; the check byte is the XOR of everything between AA and itself.
    // For the inventory, 10 06 00 00 is four bytes, and 00^04^10^06^00^00 gives 12.
    void frames_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("frame");
        // Carries its own equals sign, so that "Edit55" + uid becomes the "Edit55=E0 04 ..." form
        // that fill() is given.
        const QString uid = QStringLiteral("=") + kUid1;
        QTest::newRow("inventory") << "Button37" << QStringList{} << "AA 00 04 10 06 00 00 12 BB";
        QTest::newRow("read") << "Button38" << QStringList{} << "AA 00 04 11 02 01 05 13 BB";
        // In addressed mode the mode byte turns from 02 to 22 and the eight UID bytes follow the
        // block range in the order typed. The length grows from 04 to 0C.
        QTest::newRow("read, uid") << "Button38" << QStringList{"ComboBox10=uid", "Edit55" + uid}
                                   << "AA 00 0C 11 22 01 05 E0 04 01 00 12 34 56 78 D6 BB";
        // An empty UID edit does not stop the command: the mode byte stays 22 and the frame goes
        // out with no UID bytes, so its length is 04 as in plain mode.
        QTest::newRow("read, uid, empty UID")
            << "Button38" << QStringList{"ComboBox10=uid"} << "AA 00 04 11 22 01 05 33 BB";
        // The list decides, not the edit: a UID left in Edit55 is not sent while Philips is
        // chosen.
        QTest::newRow("read, UID typed, Philips")
            << "Button38" << QStringList{"Edit55" + uid} << "AA 00 04 11 02 01 05 13 BB";
        QTest::newRow("read, Other")
            << "Button38" << QStringList{"ComboBox10=Other"} << "AA 00 04 11 52 01 05 43 BB";
        // 11, 02, 1 and 05 make seven digits; the last is dropped.
        QTest::newRow("read, one digit first block")
            << "Button38" << QStringList{"Edit14=1"} << "AA 00 03 11 02 10 00 BB";
        QTest::newRow("write") << "Button39" << QStringList{}
                               << "AA 00 08 12 42 05 01 11 22 33 44 18 BB";
        QTest::newRow("write, Philips") << "Button39" << QStringList{"ComboBox11=Philips"}
                                        << "AA 00 08 12 02 05 01 11 22 33 44 58 BB";
        // The UID stands between the block range and the data, not at the end. The length is
        // command, mode, two range bytes, eight of UID and four of data, sixteen in all, hence 10.
        QTest::newRow("write, uid")
            << "Button39" << QStringList{"ComboBox11=uid", "Edit50=01 02 03 04 05 06 07 08"}
            << "AA 00 10 12 22 05 01 01 02 03 04 05 06 07 08 11 22 33 44 68 BB";
        QTest::newRow("lock block") << "Button40" << QStringList{} << "AA 00 03 13 02 05 17 BB";
        QTest::newRow("lock block, uid: no UID")
            << "Button40" << QStringList{"ComboBox12=uid"} << "AA 00 03 13 22 05 37 BB";
        QTest::newRow("select, uid") << "Button42" << QStringList{"Edit19" + uid}
                                     << "AA 00 0A 15 22 E0 04 01 00 12 34 56 78 D0 BB";
        // Select differs from the other commands: it sends the UID in Philips mode too, and only
        // the mode byte changes from 22 to 02.
        QTest::newRow("select, Philips keeps the UID")
            << "Button42" << QStringList{"ComboBox13=Philips", "Edit19" + uid}
            << "AA 00 0A 15 02 E0 04 01 00 12 34 56 78 F0 BB";
        QTest::newRow("select, empty UID") << "Button42" << QStringList{} << "AA 00 02 15 22 35 BB";
        QTest::newRow("write AFI") << "Button44" << QStringList{} << "AA 00 03 17 02 06 10 BB";
        QTest::newRow("write AFI, uid")
            << "Button44" << QStringList{"ComboBox14=uid", "Edit28" + uid}
            << "AA 00 0B 17 22 06 E0 04 01 00 12 34 56 78 D5 BB";
        QTest::newRow("lock AFI") << "Button45" << QStringList{} << "AA 00 02 18 02 18 BB";
        QTest::newRow("lock AFI, uid")
            << "Button45" << QStringList{"ComboBox15=uid", "Edit32" + uid}
            << "AA 00 0A 18 22 E0 04 01 00 12 34 56 78 DD BB";
        QTest::newRow("write DSFID") << "Button46" << QStringList{} << "AA 00 03 19 02 08 10 BB";
        QTest::newRow("write DSFID, uid")
            << "Button46" << QStringList{"ComboBox16=uid", "Edit36" + uid}
            << "AA 00 0B 19 22 08 E0 04 01 00 12 34 56 78 D5 BB";
        QTest::newRow("lock DSFID") << "Button47" << QStringList{} << "AA 00 02 1A 02 1A BB";
        // TI sets the mode byte to 42 but, like Philips, leaves out the UID although Edit38 holds
        // one.
        QTest::newRow("lock DSFID, TI")
            << "Button47" << QStringList{"ComboBox17=TI", "Edit38" + uid} << "AA 00 02 1A 42 5A BB";
        QTest::newRow("lock DSFID, uid")
            << "Button47" << QStringList{"ComboBox17=uid", "Edit38" + uid}
            << "AA 00 0A 1A 22 E0 04 01 00 12 34 56 78 DF BB";
        QTest::newRow("system information")
            << "Button48" << QStringList{} << "AA 00 02 1B 02 1B BB";
        QTest::newRow("system information, uid")
            << "Button48" << QStringList{"ComboBox18=uid", "Edit41" + uid}
            << "AA 00 0A 1B 22 E0 04 01 00 12 34 56 78 DE BB";
        QTest::newRow("block security")
            << "Button49" << QStringList{} << "AA 00 04 1C 02 00 05 1F BB";
        // As with the read, the UID follows the range, here first block 00 and count 05.
        QTest::newRow("block security, uid")
            << "Button49" << QStringList{"ComboBox19=uid", "Edit43" + uid}
            << "AA 00 0C 1C 22 00 05 E0 04 01 00 12 34 56 78 DA BB";
    }
    void frames() {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, frame);
        // The settings have to be in the controls before the click, since the click builds and
        // sends the frame.
        ui.fill(settings);
        ui.click(button.toLatin1().constData());
        // Comparing with a list of one frame also proves that the click sends nothing else.
        QCOMPARE(ui.trace('>'), QStringList{frame});
    }

    // Each row pairs a button with a fixed answer and the full report it must produce. In a raw
    // reply the byte after the length is the status: 00 for success, 01 for a failure whose code
    // follows. The check byte is formed as in the sent frames.
    void replies_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");
        // Status 01 with code 83, the "no card" answer; the check byte is 02^01^83 = 80.
        const QString noCard = QStringLiteral("AA 00 02 01 83 80 BB");
        // A success with ten surplus bytes, 00 to 09, after the status. The rows using it expect a
        // single success line, which shows that those bytes stay out of the report.
        const QString longOk = QStringLiteral("AA 00 0B 00 00 01 02 03 04 05 06 07 08 09 0A BB");
        // After status 00 and count 01 come ten bytes for the card: two leading ones and the UID,
        // lowest byte first. The data line shows all ten as received, while the card line drops
        // the first two and reverses the rest.
        QTest::newRow("inventory") << "Button37"
                                   << "raw:AA 00 0C 00 01 00 00 78 56 34 12 00 01 04 E0 E0 BB"
                                   << QStringList{"操作成功   t", "域内的卡片数量为：01",
                                                  "域内的卡片数据为：000078563412000104E0",
                                                  "第1张卡卡号为：E0 04 01 00 12 34 56 78 ", ""};
        QTest::newRow("inventory, failure")
            << "Button37"
            << "raw:" + noCard << QStringList{"操作失败   t", "卡不存在....", ""};
        QTest::newRow("inventory, no reply")
            << "Button37"
            << "silent" << QStringList{"通讯错误，没有接收到数据..   t", ""};
        QTest::newRow("read") << "Button38"
                              << "raw:AA 00 0A 00 00 11 22 33 44 55 66 77 88 82 BB"
                              << QStringList{"操作成功   t", "标志位为：00",
                                             "读卡返回数据为：1122334455667788", ""};
        QTest::newRow("read, failure")
            << "Button38"
            << "raw:AA 00 02 01 93 90 BB"
            << QStringList{"读卡失败   t", "要操作的BLOCK不存在....", ""};
        // The check byte is right here, 02^02^00 = 00; it is the status 02, neither success nor
        // failure, that leads to the lost packet line.
        QTest::newRow("read, lost packet")
            << "Button38"
            << "raw:AA 00 02 02 00 00 BB" << QStringList{"数据丢包，流水校验出错   t", ""};
        // The sixteen bytes are status, flags, INFO flags, eight of UID, DSFID 08, AFI 06 and
        // three others. DSFID comes before AFI, and the UID is shown in reply order, not turned
        // round as in a card line.
        QTest::newRow("system information")
            << "Button48"
            << "raw:AA 00 10 00 00 0F 78 56 34 12 00 01 04 E0 08 06 1B 03 01 E5 BB"
            << QStringList{"操作成功   t",
                           "  Flags值为： 00",
                           "  INFO Flags值为： 0F",
                           "  卡UID值为： 78563412000104E0",
                           "  DSFID值为： 08",
                           "  AFI值为： 06",
                           "  Other fields值为： 1B0301",
                           ""};
        QTest::newRow("system information, failure")
            << "Button48"
            << "raw:" + noCard << QStringList{"操作失败   t", "卡不存在....", ""};
        // The first two 00 bytes are status and flags; the remaining five, 00 01 00 00 01, are one
        // per block and appear joined as 0001000001.
        QTest::newRow("block security, five status bytes")
            << "Button49"
            << "raw:AA 00 07 00 00 00 01 00 00 01 07 BB"
            << QStringList{"操作成功   t", "标志位为：00", "块安全位状态为：0001000001", ""};
        QTest::newRow("block security, failure")
            << "Button49"
            << "raw:" + noCard << QStringList{"读卡块安全位失败   t", "卡不存在....", ""};
        // Write and the tag-management rows show no reply byte: two lines.
        const std::tuple<const char *, const char *, const char *> rows[] = {
            {"Button39", "写卡操作成功   t", "写卡失败   t"},
            {"Button40", "锁操作成功   t", "锁操作失败   t"},
            {"Button42", "选择卡操作成功   t", "选择卡操作失败   t"},
            {"Button44", "写AFI操作成功   t", "写AFI操作失败   t"},
            {"Button45", "锁定AFI操作成功   t", "锁定AFI操作失败   t"},
            {"Button46", "写DSFID操作成功   t", "写DSFID操作失败   t"},
            {"Button47", "锁定DSFID操作成功   t", "锁定DSFID操作失败   t"}};
        for (const auto &[button, success, failure] : rows) {
            QTest::addRow("%s, success", button)
                << button << "raw:" + longOk << QStringList{QString::fromUtf8(success), ""};
            // The same code 94 for every button: the first line is the command's own failure text,
            // the second is shared.
            QTest::addRow("%s, locked", button)
                << button << "raw:AA 00 02 01 94 97 BB"
                << QStringList{QString::fromUtf8(failure), kLockedMessage, ""};
        }
    }
    void replies() {
        QFETCH(QString, button);
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        // The whole list is compared, with the empty closing line, so an additional or missing
        // line fails the row.
        QCOMPARE(ui.linesOf(button.toLatin1().constData()), lines);
    }

    // A card line that does not fit ends the listing: the notice in its place,
    // then the closing line; when even the notice does not fit, the error box.
    void inventoryCardLinesAreGuarded_data() {
        // How many characters are left in the log before the click. With 100, 64 + 34 + 2 fits
        // exactly. With 90, the card line would reach 98, but 64 + 21 + 2 = 87 fits. With 70, the
        // notice would reach 85.
        QTest::addColumn<int>("room");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QStringList>("errors");
        // The three head lines take 64 characters, the card line 34, the
        // notice 21 and the closing line 2.
        QTest::newRow("all fits") << 100
                                  << QStringList{"第1张卡卡号为：E0 04 01 00 12 34 56 78 ", ""}
                                  << QStringList{};
        QTest::newRow("card line does not fit")
            << 90 << QStringList{iso15693::inventoryCardLineFailed(), ""} << QStringList{};
        // The tail is empty although the closing line would still fit, 64 + 2 = 66: once the
        // notice fails, the listing ends with the error box and nothing more is written.
        QTest::newRow("notice does not fit")
            << 70 << QStringList{} << QStringList{"RichEdit line insertion error"};
    }
    void inventoryCardLinesAreGuarded() {
        QFETCH(int, room);
        QFETCH(QStringList, tail);
        QFETCH(QStringList, errors);
        // A fixed reply with one card keeps the head lines at the length the room is reckoned for;
        // the virtual field would answer with two tags and a longer data line.
        QCOMPARE(ui.control("fault", "raw:AA 00 0C 00 01 00 00 78 56 34 12 00 01 04 E0 E0 BB"), 0);
        ui.fillLog(room);
        const QStringList head{"操作成功   t", "域内的卡片数量为：01",
                               "域内的卡片数据为：000078563412000104E0"};
        QCOMPARE(ui.linesOf("Button37"), head + tail);
        QCOMPARE(ui.errors, errors);
    }

    void fullLogEndsARepeatLoop() {
        // Fewer characters than the head lines of one inventory need, so the very first pass
        // fails. No page change is scheduled here: if the failure did not end the loop, the click
        // would not return.
        ui.fillLog(30);
        ui.click("CheckBox5"); // the loop runs inside the click
        QCOMPARE(ui.errors, QStringList{"RichEdit line insertion error"});
        // One frame means that the loop stopped in its first pass.
        QCOMPARE(ui.trace('>'), QStringList{"AA 00 04 10 06 00 00 12 BB"});
    }

    void repeatBoxesRepeatUntilThePageChanges_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("linesPerPass");
        // Inventory: success, count, data, two card lines, closing line.
        QTest::newRow("inventory") << "CheckBox5"
                                   << "AA 00 04 10 06 00 00 12 BB" << 6;
        // Four lines a pass: success, flags, data and the closing line. The write below has only
        // success and the closing line.
        QTest::newRow("read") << "CheckBox6"
                              << "AA 00 04 11 02 01 05 13 BB" << 4;
        QTest::newRow("write") << "CheckBox7"
                               << "AA 00 08 12 42 05 01 11 22 33 44 18 BB" << 2;
    }
    void repeatBoxesRepeatUntilThePageChanges() {
        QFETCH(QString, box);
        QFETCH(QString, frame);
        QFETCH(int, linesPerPass);
        QCOMPARE(ui.control("delay_us", "1000"), 0);
        // Has to be set before the click, which returns only when the loop is over. That it fires
        // at all needs the loop to let Qt handle events between passes.
        QTimer::singleShot(100, [this] { ui.form().onPageChanged(); });
        ui.click(box.toLatin1().constData()); // the loop runs inside the click
        // The loop's end unticks the box by itself; the test clicks it only once.
        QVERIFY(!ui.child<QCheckBox>(box.toLatin1().constData())->isChecked());
        const QStringList sent = ui.trace('>');
        // A single frame would not show any repeating.
        QVERIFY2(sent.size() >= 2, qPrintable(QString::number(sent.size())));
        for (const QString &each : sent)
            QCOMPARE(each, frame);
        // The last pass is finished, not cut off, when the page changes: three inventories, for
        // instance, must leave exactly 18 lines.
        QCOMPARE(ui.logLines().size(), sent.size() * linesPerPass);
        // Leaves the event loop running a while longer, so that a pass still pending after the
        // page change would show as another frame.
        QTest::qWait(100);
        QCOMPARE(ui.trace('>').size(), sent.size());
    }

    // --- The tags of the virtual reader's field ------------------------------

    void inventoryListsBothTagsAndACopiedUidAddressesOne() {
        const QStringList lines = ui.linesOf("Button37");
        QCOMPARE(lines.mid(1, 4),
                 (QStringList{"域内的卡片数量为：02",
                              "域内的卡片数据为：000078563412000104E000004D3C2B1A000007E0",
                              "第1张卡卡号为：E0 04 01 00 12 34 56 78 ",
                              "第2张卡卡号为：E0 07 00 00 1A 2B 3C 4D "}));
        const QString second = uidOf(lines[4]);
        // The block is not set here: the write goes to its default, block 05, one block long,
        // which the read below then asks for.
        ui.fill({"ComboBox11=uid", "Edit50=" + second, "Edit16=CA FE BA BE"});
        QCOMPARE(ui.linesOf("Button39"), (QStringList{"写卡操作成功   t", ""}));
        ui.fill({"ComboBox10=uid", "Edit55=" + second, "Edit14=05", "Edit13=01"});
        QCOMPARE(ui.linesOf("Button38").at(2), QStringLiteral("读卡返回数据为：CAFEBABE"));
        // Plain mode reads the first tag, which was not written.
        ui.fill({"ComboBox10=Philips"});
        // Block 05 of the first tag is still zero, so the addressed write reached the second tag
        // alone.
        QCOMPARE(ui.linesOf("Button38").at(2), QStringLiteral("读卡返回数据为：00000000"));
        // A UID of no tag in the field.
        ui.fill({"ComboBox10=uid", "Edit55=E0 04 01 00 12 34 56 79"});
        // The UID differs from the first tag's in its last digit only, so a match on part of the
        // UID would be caught.
        QCOMPARE(ui.linesOf("Button38"), (QStringList{"读卡失败   t", "卡不存在....", ""}));
    }

    void blockWrittenThenReadBack() {
        // The write goes to the default block 05 and the read takes blocks 04 and 05. The data
        // therefore comes second, after four zero bytes of the untouched block 04.
        ui.fill({"Edit16=A1 A2 A3 A4", "Edit14=04", "Edit13=02"});
        QCOMPARE(ui.linesOf("Button39"), (QStringList{"写卡操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button38"), (QStringList{"操作成功   t", "标志位为：00",
                                                      "读卡返回数据为：00000000A1A2A3A4", ""}));
    }

    void lockedBlockRefusesAWrite() {
        QCOMPARE(ui.linesOf("Button40"), (QStringList{"锁操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button39"), (QStringList{"写卡失败   t", kLockedMessage, ""}));
        // Locking is not repeatable: a second lock of the same block is refused as a write is.
        QCOMPARE(ui.linesOf("Button40"), (QStringList{"锁操作失败   t", kLockedMessage, ""}));
        // The range starts at block 00, so the default count 05 would end at block 04 and miss the
        // locked one. Six blocks give six bytes, the last being 01 for block 05.
        ui.fill({"Edit20=06"});
        QCOMPARE(ui.linesOf("Button49").at(2), QStringLiteral("块安全位状态为：000000000001"));
        // A block the tag does not have is reported as missing, not as locked.
        ui.fill({"Edit18=1C"});
        QCOMPARE(ui.linesOf("Button40"),
                 (QStringList{"锁操作失败   t", "要操作的BLOCK不存在....", ""}));
    }

    void afiAndDsfidShowInTheSystemInformation() {
        QCOMPARE(ui.linesOf("Button44"), (QStringList{"写AFI操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button46"), (QStringList{"写DSFID操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button48"),
                 (QStringList{"操作成功   t", "  Flags值为： 00", "  INFO Flags值为： 0F",
                              "  卡UID值为： 78563412000104E0", "  DSFID值为： 08",
                              "  AFI值为： 06", "  Other fields值为： 1B0301", ""}));
        QCOMPARE(ui.linesOf("Button45"), (QStringList{"锁定AFI操作成功   t", ""}));
        // AFI and DSFID have separate locks. The AFI write tries a new value, 07; the DSFID write
        // below repeats the 08 already stored and is refused as well.
        ui.fill({"Edit15=07"});
        QCOMPARE(ui.linesOf("Button44"), (QStringList{"写AFI操作失败   t", kLockedMessage, ""}));
        QCOMPARE(ui.linesOf("Button47"), (QStringList{"锁定DSFID操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button46"), (QStringList{"写DSFID操作失败   t", kLockedMessage, ""}));
        // The second tag, addressed with the UID the inventory shows, keeps its own.
        ui.fill({"ComboBox18=uid", "Edit41=E0 07 00 00 1A 2B 3C 4D"});
        const QStringList second = ui.linesOf("Button48");
        // The slice skips success, flags and INFO flags. Zeros for DSFID and AFI show that the
        // plain writes and locks above touched only the first tag.
        QCOMPARE(second.mid(3, 3), (QStringList{"  卡UID值为： 4D3C2B1A000007E0",
                                                "  DSFID值为： 00", "  AFI值为： 00"}));
    }

    // Button48 stays in Philips mode and sends no UID, so its answer tells which tag is selected.
    // The second tag goes first because the first one answers plain commands anyway; selecting the
    // first afterwards shows that a new selection replaces the old.
    void selectedTagTakesThePlainCommands() {
        ui.fill({"Edit19=E0 07 00 00 1A 2B 3C 4D"});
        QCOMPARE(ui.linesOf("Button42"), (QStringList{"选择卡操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button48").at(3), QStringLiteral("  卡UID值为： 4D3C2B1A000007E0"));
        ui.fill({"Edit19=" + kUid1});
        QCOMPARE(ui.linesOf("Button42"), (QStringList{"选择卡操作成功   t", ""}));
        QCOMPARE(ui.linesOf("Button48").at(3), QStringLiteral("  卡UID值为： 78563412000104E0"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Iso15693Test)
#include "test_iso15693.moc"
