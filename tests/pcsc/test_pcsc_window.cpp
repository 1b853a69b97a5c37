// The window's card pages on a PC/SC reader, clicked as the operator clicks
// them: the same log lines as on the virtual reader, whose cards the test
// card holds. The reader is chosen in the "设备" menu.
#include "pcscrig.h"
#include "uitest.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// One step on the page: controls filled, then a button clicked.
struct Step {
    // Control settings written as name=value, handed to ui.fill before the click. An empty list
    // leaves the controls as the page or the earlier steps set them.
    QStringList fills;
    const char *button;
};

// A card page, the test card's card for it and the virtual reader's field
// set to hold that card alone, as the test card's field does.
struct Page {
    // Called on ui.form() once the reader is chosen, so the page opens with that reader already in
    // use.
    void (MainWindow::*show)();
    // Sent to the rig after the word card, as in "card mifare1k".
    QByteArray card;
    // Key and value pairs for ui.control, applied in order after each reset. A nonzero answer to
    // one of them ends the run with a single explanatory line instead of a log.
    std::vector<std::pair<const char *, const char *>> field;
};

const Page kMifarePage{&MainWindow::onShowMifarePage, "mifare1k", {{"ultralight", "out"}}};
const Page kUltralightPage{&MainWindow::onShowUltralightPage, "ultralight", {{"mifare", "out"}}};
const Page kTypeBPage{&MainWindow::onShowTypeBPage,
                      "typeb",
                      {{"mifare", "out"}, {"ultralight", "out"}, {"idcard", "out"}}};
const Page kIso15693Page{&MainWindow::onShowIso15693Page,
                         "iso15693",
                         {{"mifare", "out"}, {"ultralight", "out"}, {"iso15693_tags", "1"}}};

} // namespace

// Each comparison runs the same clicks twice in one window, on the menu item deviceItem_pcsc:0 and
// on virtualReaderItem, and compares the log lines. A helper that cannot get as far as the clicks
// returns one line of explanation in place of the log, so the tests also check how many lines came
// back.
class PcscWindowTest : public QObject {
    Q_OBJECT
    PcscRig rig;
    // Declared after rig, so the window is destroyed first, while the rig it reads through still
    // exists.
    UiFixture ui;

    QMenu *menu() { return ui.form().menuBar()->findChild<QMenu *>(QStringLiteral("menuDevices")); }

    // The lines of each step, on the reader chosen in the menu.
    QStringList linesOf(const QString &item, const Page &page, const std::vector<Step> &steps) {
        // The reset comes first because the field settings below must apply to this run alone and
        // start from the same state for both readers.
        ui.reset();
        for (const auto &[key, value] : page.field)
            if (ui.control(key, value) != 0)
                return {QStringLiteral("virtual reader refuses ") + QLatin1String(key)};
        // The menu is not opened on screen, so its signal is sent by hand. That must happen before
        // the lookup, which should see the items as they stand after the window has handled the
        // signal.
        emit menu()->aboutToShow();
        QAction *choice = menu()->findChild<QAction *>(item);
        if (!choice)
            return {QStringLiteral("no menu item ") + item};
        choice->trigger();
        (ui.form().*page.show)();
        QStringList all;
        // There is no reset between steps. A later step names just the controls it changes and
        // works on what the earlier ones wrote to the card.
        for (const Step &step : steps) {
            ui.fill(step.fills);
            all << ui.linesOf(step.button);
        }
        return all;
    }

private slots:
    void initTestCase() {
        // An empty string means success. QFAIL in initTestCase keeps the other tests from running,
        // so none of them meets a missing daemon or card.
        if (const QString why = rig.startPcscd(); !why.isEmpty())
            QFAIL(qPrintable(why));
        if (const QString why = rig.startCard(); !why.isEmpty())
            QFAIL(qPrintable(why));
    }

    void menuListsThePcscReaders() {
        ui.reset();
        emit menu()->aboutToShow();
        QAction *item = menu()->findChild<QAction *>(QStringLiteral("deviceItem_pcsc:0"));
        QVERIFY(item);
        // The text is checked as well as the index, since pcsc:0 says only that the reader is
        // first in the list, not that it is the rig's.
        QVERIFY2(item->text().contains(QStringLiteral("Virtual PCD 00 00")),
                 qPrintable(item->text()));
        item->trigger();
        // The id read back is the item's object name without its deviceItem_ prefix. If the
        // library gives no value, value_or turns that into an empty string and the comparison
        // fails with both sides shown.
        QCOMPARE(ui.form().readerLibrary().query("device").value_or(""), std::string("pcsc:0"));
    }

    void pageAsOnTheVirtualReader_data() {
        // The number is an index into the rows vector of the test function, so both lists must
        // keep the same order.
        QTest::addColumn<int>("row");
        QTest::newRow("S50/S70: read, write, read back") << 0;
        QTest::newRow("S50/S70: value initialised, added, subtracted") << 1;
        QTest::newRow("S50/S70: wrong key") << 2;
        QTest::newRow("Ultralight: read, write, read back") << 3;
        QTest::newRow("Type B: request, ATTRIB, send data") << 4;
        QTest::newRow("ISO 15693: read, write, read back") << 5;
    }
    void pageAsOnTheVirtualReader() {
        QFETCH(int, row);
        const QString uid = QStringLiteral("E0 04 01 00 12 34 56 78");
        // Read backs overlap the writes. In the ISO 15693 row, one block of 4 bytes goes to 02 and
        // two blocks of 8 bytes go to 04, and the last read, from 02 for 04 blocks, covers 02 to
        // 05 and so both writes. In the first row, 32 bytes fill the two 16-byte blocks 21 and 22,
        // and the read takes 20 to 23.
        const std::vector<std::pair<const Page *, std::vector<Step>>> rows{
            {&kMifarePage,
             {{{}, "Button8"},
              {{QStringLiteral("ComboBox7=21"), QStringLiteral("ComboBox8=02"),
                QStringLiteral("Edit3=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "
                               "0F 1E 2D 3C 4B 5A 69 78 87 96 A5 B4 C3 D2 E1 F0")},
               "Button9"},
              {{QStringLiteral("ComboBox3=20"), QStringLiteral("ComboBox6=04")}, "Button8"}}},
            {&kMifarePage,
             {{{QStringLiteral("Edit57=03")}, "Button26"},
              {{QStringLiteral("Edit1=03")}, "Button10"},
              {{QStringLiteral("Edit10=03"), QStringLiteral("Edit8=00 08 00 00")}, "Button15"},
              {{QStringLiteral("ComboBox3=0D"), QStringLiteral("ComboBox6=01")}, "Button8"}}},
            {&kMifarePage,
             {{{QStringLiteral("ComboBox4=2B 7F 40 C6 19 E8")}, "Button8"},
              {{QStringLiteral("Edit58=2B 7F 40 C6 19 E8")}, "Button26"}}},
            {&kUltralightPage,
             {{{}, "Button55"},
              {{QStringLiteral("ListBox1=00")}, "Button18"},
              {{QStringLiteral("ListBox2=05"), QStringLiteral("Edit56=11 22 33 44")}, "Button54"},
              {{QStringLiteral("ListBox1=04")}, "Button18"}}},
            {&kTypeBPage,
             {{{}, "Button31"},
              {{}, "Button33"},
              {{QStringLiteral("Edit77=00 A4 04 00 07 F0 52 46 49 44 30 31")}, "Button36"},
              {{QStringLiteral("Edit76=41 30 0A 11")}, "Button33"}}},
            {&kIso15693Page,
             {{{QStringLiteral("Edit14=00"), QStringLiteral("Edit13=04")}, "Button38"},
              {{QStringLiteral("ComboBox11=uid"), QStringLiteral("Edit50=") + uid,
                QStringLiteral("Edit48=02"), QStringLiteral("Edit49=01"),
                QStringLiteral("Edit16=CA FE BA BE")},
               "Button39"},
              {{QStringLiteral("ComboBox10=uid"), QStringLiteral("Edit55=") + uid,
                QStringLiteral("Edit14=01"), QStringLiteral("Edit13=02")},
               "Button38"},
              {{QStringLiteral("ComboBox11=Philips"), QStringLiteral("Edit48=04"),
                QStringLiteral("Edit49=02"), QStringLiteral("Edit16=A1 A2 A3 A4 B1 B2 B3 B4")},
               "Button39"},
              {{QStringLiteral("ComboBox10=Philips"), QStringLiteral("Edit14=02"),
                QStringLiteral("Edit13=04")},
               "Button38"}}},
        };
        const auto &[page, steps] = rows[static_cast<std::size_t>(row)];
        // A fresh card in the reader.
        QVERIFY(rig.tell("out", "out"));
        // Without this wait, the card of the previous row could still be seen as present and
        // satisfy the wait for the new one.
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(rig.tell("card " + page->card, "in"));
        QVERIFY(PcscRig::awaitCard(true));
        const QStringList pcsc = linesOf(QStringLiteral("deviceItem_pcsc:0"), *page, steps);
        const QStringList virt = linesOf(QStringLiteral("virtualReaderItem"), *page, steps);
        QCOMPARE(pcsc, virt);
        // If the virtual reader refuses a field setting, both runs return the same single line and
        // compare equal. This check catches that: the shortest row has two steps and needs at
        // least four lines.
        QVERIFY(pcsc.size() >= static_cast<int>(steps.size()) * 2);
    }

    // A command the reader lacks: the refusal's lines as the page gives them
    // for a reply of status 8F, the reader's limit in its words before the
    // empty line that ends the report; the virtual reader, which does them,
    // names no limit.
    void limitNamedAfterTheStatusLine_data() {
        // Cells must match their column's type exactly. Plain literals are stored as QString, so
        // the card name has to be wrapped in QByteArray.
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("fills");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("limit");
        QTest::newRow("inventory")
            << QByteArray("iso15693") << "iso15693" << QStringList() << "Button37"
            << "this reader does not give an ISO 15693 tag's DSFID, which the inventory "
               "answers with";
        QTest::newRow("AFI write")
            << QByteArray("iso15693") << "iso15693" << QStringList() << "Button44"
            << "this reader does not do ISO 15693 AFI writes";
        QTest::newRow("system information")
            << QByteArray("iso15693") << "iso15693" << QStringList() << "Button48"
            << "this reader does not read ISO 15693 system information";
        // The one row with a fill: the data starts with 05, the prefix byte of REQB and WUPB.
        QTest::newRow("send data: REQB")
            << QByteArray("typeb") << "typeb" << QStringList{"Edit77=05 00 00"} << "Button36"
            << "this reader does not pass REQB or WUPB on to the card";
        QTest::newRow("ID card's number")
            << QByteArray("typeb") << "typeb" << QStringList() << "Button19"
            << "this reader does not read the resident ID card's numbers";
        QTest::newRow("ID card's file number")
            << QByteArray("typeb") << "typeb" << QStringList() << "Button22"
            << "this reader does not read the resident ID card's numbers";
        // The card plays no part in the buzzer, but the test waits for one in every row. The page
        // name system matches neither name tested below and so reaches the last branch.
        QTest::newRow("buzzer") << QByteArray("mifare1k") << "system" << QStringList() << "Button21"
                                << "not supported by this reader";
    }
    void limitNamedAfterTheStatusLine() {
        QFETCH(QByteArray, card);
        QFETCH(QString, page);
        QFETCH(QStringList, fills);
        QFETCH(QString, button);
        QFETCH(QString, limit);
        QVERIFY(rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(rig.tell("card " + card, "in"));
        QVERIFY(PcscRig::awaitCard(true));
        // Captures the row's columns by reference and is called three times, changing only the
        // reader and the fault.
        const auto linesOn = [&](const QString &item, const char *fault = nullptr) {
            ui.reset();
            emit menu()->aboutToShow();
            QAction *choice = menu()->findChild<QAction *>(item);
            if (!choice)
                return QStringList{QStringLiteral("no menu item ") + item};
            choice->trigger();
            // Set after the reset and the choice of reader. The raw reply passed in the first call
            // carries its own check byte: 00, 02, 01 and 8F XORed give 8C.
            if (fault && ui.control("fault", fault) != 0)
                return QStringList{QStringLiteral("virtual reader refuses the fault")};
            if (page == QLatin1String("iso15693"))
                ui.form().onShowIso15693Page();
            else if (page == QLatin1String("typeb"))
                ui.form().onShowTypeBPage();
            else
                ui.form().onShowSystemCommandsPage();
            ui.fill(fills);
            // The temporary byte array lives until the full expression ends, so the pointer stays
            // valid throughout the click.
            return ui.linesOf(button.toLatin1().constData());
        };
        // The page's own lines for a reply of status 8F, from the virtual reader.
        QStringList refusal =
            linesOn(QStringLiteral("virtualReaderItem"), "raw:AA 00 02 01 8F 8C BB");
        // Exactly three lines with an empty last one are required because the insertion below
        // relies on index 2 being that empty line. A one-line explanation from the lambda fails
        // here too.
        QVERIFY2(refusal.size() == 3 && refusal.last().isEmpty(),
                 qPrintable(refusal.join(QLatin1Char('|'))));
        // The expected report now has four lines: the two of the refusal, the limit, then the
        // empty one.
        refusal.insert(2, limit);
        QCOMPARE(linesOn(QStringLiteral("deviceItem_pcsc:0")), refusal);
        const QStringList virt = linesOn(QStringLiteral("virtualReaderItem"));
        // The size is checked because a single line such as a missing menu item would also not
        // contain the limit.
        QVERIFY2(virt.size() >= 2 && !virt.contains(limit),
                 qPrintable(virt.join(QLatin1Char('|'))));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
QTEST_MAIN(PcscWindowTest)
#include "test_pcsc_window.moc"
