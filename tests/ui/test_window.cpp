// The main window's frame: start-up state, menus, skins, clock, about window,
// the windows of the hidden groups, closing and "退出".
#include "uitest.h"

#include "aboutwindow.h"
#include "commgroup.h"
#include "groupwindow.h"
#include "operationlog.h"
#include "pagecontrol.h"
#include "rawframe.h"
#include "skins.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <set>

namespace {

// A message loop that some handler must end; 1 if none did within 5 s.
int runMessageLoop() {
    // The guard lives on the stack of this call: once exec returns it is destroyed and cannot end
    // a later message loop. A result of 0 therefore means that a handler called for the exit, not
    // the guard.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    return QApplication::exec();
}

// Runs f on the modal window as soon as one is shown (f closes it).
void onModal(std::function<void(QWidget *)> f) {
    // The timer is on the heap because it must outlive this call: the caller goes on to an action
    // that blocks until the modal window closes, and the poll fires inside that window's event
    // loop. Call this before the action, and only when a modal window will follow, since polling
    // goes on until one is seen. What f refers to must live as long.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, f] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before f runs, so that events processed while f closes the window cannot
            // call f a second time.
            poll->stop();
            poll->deleteLater();
            f(modal);
        }
    });
    poll->start(10);
}

// The colour most pixels of a widget have: its background.
QRgb dominant(QWidget *w) {
    // Counts the pixels by colour in an ordered map; on a tie the lowest colour value wins, so the
    // result is repeatable. The widget needs a size above zero, because without pixels there is no
    // entry to return. Text and borders do not matter as long as the background covers more pixels
    // than any other single colour.
    const QImage image = w->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

// "menu|name:caption" for every item of the main menu, in order.
QStringList menuTree(QMenuBar *bar) {
    // Each action of the bar must carry a menu, since its menu is used unchecked. A normal item
    // gives "系统|N4:退出" and a separator gives "系统|-".
    QStringList out;
    for (QAction *top : bar->actions())
        for (QAction *item : top->menu()->actions())
            out << top->text() + QLatin1Char('|') +
                       (item->isSeparator() ? QStringLiteral("-")
                                            : item->objectName() + QLatin1Char(':') + item->text());
    return out;
}

} // namespace

// The tests share one fixture and look controls up by object name, so a renamed item fails here
// even if its caption is the same. Skin and style sheet belong to the whole application rather
// than to one window. Repeat loops and modal windows run inside the call that starts them, so
// whatever is to end them is armed on a timer beforehand.
class WindowTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    QAction *item(const char *name) { return ui.child<QAction>(name); }

    // The names of the ticked items in the menu that holds one.
    static QStringList ticked(QAction *one) {
        // Returns the whole list instead of the first hit, so that a comparison also fails when
        // two items are ticked or none is. The action passed in must belong to an action group.
        QStringList out;
        for (QAction *a : one->actionGroup()->actions())
            if (a->isChecked())
                out << a->objectName();
        return out;
    }

    // A repeat box by name: the page's own, or a stand-in while its page has none.
    QCheckBox *box(int n) {
        const QString name = QStringLiteral("CheckBox%1").arg(n);
        if (auto *b = ui.form().findChild<QCheckBox *>(name))
            return b;
        // Parented to a sheet of the main window, so findChild returns the same box on the next
        // call and Qt deletes it with the sheet.
        auto *b = new QCheckBox(ui.form().iso15693Sheet);
        b->setObjectName(name);
        return b;
    }

private slots:
    void init() { ui.reset(); }

    void startUpState() {
        MainWindow &f = ui.form();
        QCOMPARE(f.objectName(), QStringLiteral("Form1"));
        QCOMPARE(f.windowTitle(), QStringLiteral("RFID"));
        // Fixed size, no maximize, client area below the menu bar.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        // The height is the menu bar plus 597. The central widget starts right below the menu and
        // takes exactly those 597 pixels.
        QCOMPARE(f.size(), QSize(850, MainWindow::kMenuHeight + 597));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.menuBar()->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(f.centralWidget()->geometry(), QRect(0, MainWindow::kMenuHeight, 850, 597));
        QCOMPARE(f.font().family(), QLatin1String(skins::kFontFamily));
        QCOMPARE(f.font().pixelSize(), 11);
        const QPoint screenCentre = f.screen()->availableGeometry().center();
        // Centred to the pixel; QRect::center rounds each side down.
        QVERIFY((f.frameGeometry().center() - screenCentre).manhattanLength() <= 4);

        // Each rectangle is in the coordinates of the widget's own parent, which is why the log at
        // 4, 9 can lie inside the log group at 539, 2.
        const std::pair<QWidget *, QRect> places[] = {
            {f.pageControl, {5, 4, 529, 561}},
            {f.logGroup, {539, 2, 307, 564}},
            {f.operationLog, {4, 9, 297, 548}},
            {f.statusArea, {0, 570, 850, 27}},
        };
        for (const auto &[w, rect] : places)
            QCOMPARE(w->geometry(), rect);
        QVERIFY(f.logGroup->title().isEmpty());

        // Six pages in order, one tab, page 0 on screen, tabs 529 / 4 - 1 wide.
        const QStringList names{"TabSheet1", "TabSheet4", "TabSheet2",
                                "TabSheet3", "TabSheet5", "TabSheet6"};
        const QStringList captions{"USB 读卡器智能设置", "系统命令",  "S50/S70",
                                   "Ultralight",         "ISO14443B", "ISO15693"};
        QCOMPARE(f.pageControl->count(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(f.pageControl->page(i)->objectName(), names[i]);
            QCOMPARE(f.pageControl->page(i)->property("caption").toString(), captions[i]);
        }
        // The bar has a tab for page 0 alone; the other five pages are reached through the menu or
        // from code.
        QCOMPARE(f.pageControl->tabBar()->count(), 1);
        QCOMPARE(f.pageControl->tabBar()->tabText(0), captions[0]);
        // The division is an integer one: 529 / 4 = 132, less 1 gives 131.
        QCOMPARE(f.pageControl->tabWidth(), 131);
        QCOMPARE(f.pageControl->tabBar()->tabRect(0).width(), 131);
        QCOMPARE(f.pageControl->activePageIndex(), 0);
        QVERIFY(f.outputFormatSheet->isVisible());
        QVERIFY(!f.systemCommandsSheet->isVisible());

        // The status bar: banner, an empty panel, the version, the clock.
        const int widths[] = {150, 30, 400, 200};
        // The last panel is still empty because the clock writes to it on a timer tick, and the
        // first comes 1000 ms after the timer starts.
        const QString texts[] = {"  RFID", "", "  演示系统  V 6.0", ""};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(f.statusPanels[i]->width(), widths[i]);
            QCOMPARE(f.statusPanelText(i), texts[i]);
        }
        QCOMPARE(f.clockTimer->interval(), 1000);
        QVERIFY(f.clockTimer->isActive());
    }

    void clockTicksIntoPanel3() {
        static const QRegularExpression form(
            QStringLiteral("^   \\d{4}\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d [AP]M   $"));
        // Waits for the first tick; 2500 ms leave room for two at the 1000 ms interval.
        QTRY_VERIFY_WITH_TIMEOUT(!ui.form().statusPanelText(3).isEmpty(), 2500);
        QVERIFY2(form.match(ui.form().statusPanelText(3)).hasMatch(),
                 qPrintable(ui.form().statusPanelText(3)));
        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
        // Position 3 skips the three leading spaces, and yyyy.MM.dd is ten characters long.
        QCOMPARE(ui.form().statusPanelText(3).mid(3, 10), date);
    }

    void skin5IsOnBeforeTheWindowIsShown() {
        // Takes the skin off first. Otherwise the one left by the fixture's window would satisfy
        // the checks, whether or not the new window's constructor sets a skin.
        skins::useBuiltIn();
        MainWindow hidden;
        QVERIFY(!hidden.isVisible());
        // Skins count from 0, so index 4 is Skin5.
        QCOMPARE(skins::current(), 4);
        QCOMPARE(qApp->styleSheet(), skins::styleSheet(4));
    }

    void mainMenuItems() {
        // Order counts, and so do the object names: the other tests in this class find their items
        // by them.
        const QStringList expected{
            "系统|JournalItem:日志文件...",
            "系统|JournalOffItem:关闭日志文件",
            "系统|-",
            "系统|N4:退出",
            "风格选择|N11:风格1",
            "风格选择|N12:风格2",
            "风格选择|N13:风格3",
            "风格选择|N14:风格4",
            "风格选择|N51:风格5",
            "风格选择|N61:风格6",
            "页面|COM1:USB 读卡器智能设置",
            "页面|N10:系统命令",
            "页面|S50S701:S50/S70",
            "页面|Ultralight1:Ultralight",
            "页面|ISO14443B1:ISO14443B",
            "页面|ISO156931:ISO15693",
            "读卡状态|N6:读写状态",
            "读卡状态|N7:USB数据调试状态状态",
            "读卡状态|N8:自动检测卡状态",
            "设备|virtualReaderItem:虚拟读卡器",
            "工具|GroupBox1Item:通讯信息",
            "工具|GroupBox4Item:读卡状态切换",
            "工具|GroupBox5Item:发送信息",
            "关于|N5:帮助",
            "语言 Language|ChineseItem:中文",
            "语言 Language|EnglishItem:English",
            "语言 Language|-",
            "语言 Language|LanguageNoteItem:下次启动时生效",
        };
        QCOMPARE(menuTree(ui.form().menuBar()), expected);
    }

    void pageItems_data() {
        // Page 0 has no row because it is on screen when the test starts, so choosing it would
        // change nothing. The test goes back to it at its end.
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("page");
        QTest::newRow("系统命令") << "N10" << 1;
        QTest::newRow("S50/S70") << "S50S701" << 2;
        QTest::newRow("Ultralight") << "Ultralight1" << 3;
        QTest::newRow("ISO14443B") << "ISO14443B1" << 4;
        QTest::newRow("ISO15693") << "ISO156931" << 5;
    }
    void pageItems() {
        QFETCH(QString, item);
        QFETCH(int, page);
        MainWindow &f = ui.form();
        // One box from each side of the rule: a page change unticks 1 to 11 and leaves 12 to 14
        // alone.
        QCheckBox *repeat = box(1);
        QCheckBox *kept = box(12);
        for (QCheckBox *b : {repeat, kept}) {
            // Without the blocker, ticking a repeat box would start its loop inside setChecked.
            const QSignalBlocker quiet(b);
            b->setChecked(true);
        }
        // this-> is needed because the fetched column named item hides the member function.
        QCOMPARE(ticked(this->item("COM1")), QStringList{"COM1"});
        // The menu changes the page as the operator: the repeat boxes are unticked.
        ui.child<QAction>(item.toLatin1().constData())->trigger();
        QCOMPARE(f.pageControl->activePageIndex(), page);
        QVERIFY(f.pageControl->page(page)->isVisible());
        QVERIFY(!f.outputFormatSheet->isVisible());
        QCOMPARE(f.pageControl->tabBar()->count(), 1);
        QVERIFY(!repeat->isChecked());
        QVERIFY(kept->isChecked());
        QCOMPARE(ticked(this->item("COM1")), QStringList{item});

        // The page already on screen again: no page change.
        {
            const QSignalBlocker quiet(repeat);
            // Ticked again as a marker: if choosing the current page ran the page change once
            // more, the box would lose its tick.
            repeat->setChecked(true);
        }
        ui.child<QAction>(item.toLatin1().constData())->trigger();
        QVERIFY(repeat->isChecked());
        QCOMPARE(ticked(this->item("COM1")), QStringList{item});

        // Back to page 0 from code: the repeat boxes stay as they are, the
        // tick follows the page.
        f.onShowOutputFormatPage();
        QCOMPARE(f.pageControl->activePageIndex(), 0);
        QVERIFY(repeat->isChecked());
        QCOMPARE(ticked(this->item("COM1")), QStringList{"COM1"});
        // Both boxes are left unticked at the end, again with signals blocked so that no handler
        // runs.
        for (QCheckBox *b : {repeat, kept}) {
            const QSignalBlocker quiet(b);
            b->setChecked(false);
        }
    }

    // A repeat loop running on S50/S70 ends when the menu brings another page.
    void pageItemEndsARunningLoop() {
        MainWindow &f = ui.form();
        f.onShowMifarePage();
        // "连续读" of the blocks: a read every wait time (100 ms).
        auto *repeat = ui.child<QCheckBox>("CheckBox2");
        bool chosen = false;
        bool stoppedByGuard = false;
        // Armed before the click, which does not return while the loop runs. chosen becomes true
        // only if a frame had gone out by 300 ms, so a loop that never started cannot pass for one
        // that was ended.
        QTimer::singleShot(300, [&] {
            chosen = !ui.trace('>').isEmpty();
            item("ISO156931")->trigger();
        });
        // If the page change does not end the loop, this unticks the box after 5 s, and the test
        // fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&] {
            stoppedByGuard = true;
            repeat->setChecked(false);
        });
        guard.start(5000);
        ui.click("CheckBox2"); // the loop runs inside the click
        guard.stop();
        QVERIFY(chosen); // the loop was running when the menu was used
        QVERIFY(!stoppedByGuard);
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(!repeat->isChecked());
        QCOMPARE(f.pageControl->activePageIndex(), 5);
        const int sent = ui.trace('>').size();
        // Three wait times of 100 ms, enough for a loop still alive to show itself by another
        // frame.
        QTest::qWait(300);
        QCOMPARE(ui.trace('>').size(), sent);
    }

    // The tick follows the page however it changed: code, tab, menu.
    void pageTickFollowsThePage() {
        MainWindow &f = ui.form();
        // Indexed by page number, in the order the pages have in the page control.
        const char *const items[] = {"COM1",        "N10",        "S50S701",
                                     "Ultralight1", "ISO14443B1", "ISO156931"};
        // Each page comes once and each step is a real change. The list ends on page 4 so that the
        // tab click below has something to change as well.
        for (int page : {3, 5, 1, 0, 2, 4}) {
            f.pageControl->setActivePageIndex(page);
            QCOMPARE(ticked(item("COM1")), QStringList{items[page]});
        }
        QTabBar *tabs = f.pageControl->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCOMPARE(ticked(item("COM1")), QStringList{"COM1"});
        // Each item is checkable; the captions are the pages'.
        for (int page = 0; page < 6; ++page) {
            QVERIFY(item(items[page])->isCheckable());
            QCOMPARE(item(items[page])->text(),
                     f.pageControl->page(page)->property("caption").toString());
        }
    }

    // Covers the handler itself, without a page change around it. For n = 11 the expected state is
    // unticked, for n = 12 it is still ticked; 13 and 14 follow 12.
    void pageChangeUnticksItsElevenBoxes() {
        std::vector<QCheckBox *> boxes;
        for (int n = 1; n <= 14; ++n) {
            boxes.push_back(box(n));
            const QSignalBlocker quiet(boxes.back());
            boxes.back()->setChecked(true);
        }
        ui.form().onPageChanged();
        for (int n = 1; n <= 14; ++n)
            QVERIFY2(boxes[n - 1]->isChecked() == (n >= 12), qPrintable(QString::number(n)));
    }

    void operatorTabClickRunsPageChange() {
        MainWindow &f = ui.form();
        QCheckBox *repeat = box(7);
        {
            const QSignalBlocker quiet(repeat);
            repeat->setChecked(true);
        }
        // The tab of the page on screen changes nothing.
        QTabBar *tabs = f.pageControl->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(repeat->isChecked());
        // A page change from code leaves the repeat boxes as they are, so the box is still ticked
        // when the tab is clicked. The click on the tab counts as the operator's and must untick
        // it.
        f.onShowMifarePage();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QCOMPARE(f.pageControl->activePageIndex(), 0);
        QVERIFY(!repeat->isChecked());
    }

    void readerStateItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("radio");
        QTest::newRow("USB data debug") << "N7"
                                        << "RadioButton4";
        QTest::newRow("auto-detect") << "N8"
                                     << "RadioButton19";
        QTest::newRow("read-write") << "N6"
                                    << "RadioButton3";
    }
    void readerStateItems() {
        QFETCH(QString, item);
        QFETCH(QString, radio);
        // Start from another state than the row's.
        ui.form().autoDetectRadio->setChecked(true);
        if (radio == QLatin1String("RadioButton19"))
            ui.form().usbDebugRadio->setChecked(true);
        QAction *action = ui.child<QAction>(item.toLatin1().constData());
        QVERIFY(!action->isChecked());
        action->trigger();
        QVERIFY(ui.child<QRadioButton>(radio.toLatin1().constData())->isChecked());
        QVERIFY(action->isChecked());
        // The tick follows a state chosen on the radios too.
        ui.form().readWriteRadio->setChecked(radio != QLatin1String("RadioButton3"));
        if (radio != QLatin1String("RadioButton3"))
            QVERIFY(!action->isChecked());
    }

    void skinItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("风格1") << "N11" << 0 << "skin1";
        QTest::newRow("风格2") << "N12" << 1 << "skin2";
        QTest::newRow("风格3") << "N13" << 2 << "skin3";
        QTest::newRow("风格4") << "N14" << 3 << "skin4";
        QTest::newRow("风格5") << "N51" << 4 << "Skin5";
        QTest::newRow("风格6") << "N61" << 5 << "Skin6";
    }
    void skinItems() {
        QFETCH(QString, item);
        QFETCH(int, index);
        QFETCH(QString, name);
        // The spelling is compared as the store has it: small letters up to skin4, a capital from
        // Skin5 on.
        QCOMPARE(skins::names().value(index), name);
        ui.child<QAction>(item.toLatin1().constData())->trigger();
        QCOMPARE(skins::current(), index);
        QCOMPARE(qApp->styleSheet(), skins::styleSheet(index));
        QCOMPARE(ticked(ui.child<QAction>("N11")), QStringList{item});
        // The same skin again changes nothing visible.
        const QImage once = ui.form().grab().toImage();
        ui.child<QAction>(item.toLatin1().constData())->trigger();
        QCOMPARE(ui.form().grab().toImage(), once);
        // Fonts survive the change of skin.
        QCOMPARE(ui.form().operationLog->font().pixelSize(), 13);
        QCOMPARE(ui.form().aboutWindow()->titleLabel->font().pixelSize(), 24);
    }

    void eachSkinRepaintsEveryKindOfControl() {
        MainWindow &f = ui.form();
        RawFramePanel *raw = f.rawFrame();
        // The raw frame group is hidden on its page, so its window is opened to have its controls
        // laid out and shown before their colours are taken.
        f.openGroupWindow(raw->panelGroup);
        f.addEntry(QStringLiteral("一行"));
        // For the log and the memo the viewport is listed, because a scroll area paints its
        // contents there and not on the outer widget.
        const std::pair<const char *, QWidget *> controls[] = {
            {"window", f.centralWidget()},
            {"main menu", f.menuBar()},
            {"popup menu", f.logMenu},
            {"tabs", f.pageControl->tabBar()},
            {"page", f.outputFormatSheet},
            {"log", f.operationLog->viewport()},
            {"status bar", f.statusArea},
            {"group box", raw->panelGroup},
            {"button", raw->sendButton},
            {"edit", raw->periodEdit},
            {"memo", raw->framesMemo->viewport()},
            {"check box", raw->autoSendBox},
            {"combo box", f.addressCombo},
            {"about window", f.aboutWindow()},
        };
        // Row 0 is the built-in skin, rows 1 to 6 the store.
        std::vector<std::vector<QRgb>> looks;
        // Index -1 stands for the built-in skin, which selectSkin does not take. With the six
        // skins of the store this gives seven looks.
        for (int skin = -1; skin < skins::count(); ++skin) {
            if (skin < 0)
                skins::useBuiltIn();
            else
                f.selectSkin(skin);
            std::vector<QRgb> look;
            for (const auto &control : controls)
                look.push_back(dominant(control.second));
            looks.push_back(look);
        }
        for (std::size_t c = 0; c < std::size(controls); ++c) {
            // A set drops duplicates, so its size equals the number of looks only if the control
            // has a different background in each. Two skins with the same button colour would give
            // 6 instead of 7, and the message then lists the colours in hex.
            std::set<QRgb> seen;
            for (const auto &look : looks)
                seen.insert(look[c]);
            QStringList colours;
            for (const auto &look : looks)
                colours << QString::number(look[c], 16);
            QVERIFY2(seen.size() == looks.size(),
                     qPrintable(QLatin1String(controls[c].first) + QLatin1Char(' ') +
                                colours.join(QLatin1Char(' '))));
        }
    }

    // The tick follows the skin in use however it was put on.
    void skinTickFollowsTheSkin() {
        const char *const items[] = {"N11", "N12", "N13", "N14", "N51", "N61"};
        QCOMPARE(ticked(item("N11")), QStringList{"N51"}); // Skin5 from the start
        // Starts from index 4 and comes back to it last, so each call really changes the skin and
        // each item is ticked once.
        for (int index : {2, 0, 5, 3, 1, 4}) {
            ui.form().selectSkin(index);
            QCOMPARE(ticked(item("N11")), QStringList{items[index]});
        }
        // Index 9 is beyond the store and is ignored, so the tick stays on the skin in use.
        ui.form().selectSkin(9);
        QCOMPARE(ticked(item("N11")), QStringList{"N51"});
        // The built-in skin has no menu item, so the group must be left without a tick.
        skins::useBuiltIn();
        QCOMPARE(ticked(item("N11")), QStringList{});
        ui.form().selectSkin(4);
        QCOMPARE(ticked(item("N11")), QStringList{"N51"});
    }

    void skinIndexBeyondTheStoreChangesNothing() {
        ui.form().selectSkin(2);
        const QString sheet = qApp->styleSheet();
        // Covers both edges: 6 is the first index after the last skin, 5, and -1 the first below
        // 0. Starting from skin 2 shows that the old skin stays, rather than a fall back to skin 0
        // or 4.
        for (int index : {6, 7, 100, -1, -6}) {
            ui.form().selectSkin(index);
            QCOMPARE(skins::current(), 2);
            QCOMPARE(qApp->styleSheet(), sheet);
        }
        QVERIFY(skins::styleSheet(6).isEmpty());
        QCOMPARE(skins::count(), 6);
    }

    void aboutWindowAtStart() {
        AboutWindow *about = ui.form().aboutWindow();
        QVERIFY(about);
        QVERIFY(!about->isVisible());
        QCOMPARE(about->objectName(), QStringLiteral("Form2"));
        QCOMPARE(about->windowTitle(), QStringLiteral("RFID"));
        QCOMPARE(about->size(), QSize(AboutWindow::kClientWidth, AboutWindow::kClientHeight));
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(about->panel->geometry(), QRect(32, 18, 377, 170));
        QCOMPARE(about->titleLabel->pos(), QPoint(40, 56));
        // The trailing spaces are part of the caption and count in the label's width.
        QCOMPARE(about->titleLabel->text(), QStringLiteral("USB 读卡器智能设置              "));
        QCOMPARE(about->titleLabel->font().pixelSize(), 24);
        // The whole caption fits inside the panel.
        QVERIFY(about->titleLabel->geometry().right() < about->panel->width());
        QVERIFY(about->titleLabel->width() >= about->titleLabel->sizeHint().width());
    }

    void helpShowsTheAboutWindowAndBuildsItAnew() {
        // The QPointer turns null when the window is destroyed. The plain address beside it
        // survives that and is used for comparing, not for access.
        QPointer<AboutWindow> atStart = ui.form().aboutWindow();
        const void *const builtAtStart = atStart.data();
        const void *shown = nullptr;
        bool modal = false;
        QPoint centreOffset;
        // Runs while trigger() is still blocked in the modal window. Modality and position have to
        // be read here, because the window no longer exists when trigger() returns.
        auto closeIt = [&](QWidget *w) {
            shown = qobject_cast<AboutWindow *>(w);
            modal = w->isModal();
            centreOffset = w->frameGeometry().center() - ui.form().frameGeometry().center();
            w->close();
        };
        // The poll must be armed first: trigger() does not return until something closes the
        // window.
        onModal(closeIt);
        item("N5")->trigger();
        QVERIFY(shown == builtAtStart);
        QVERIFY(modal);
        QVERIFY(centreOffset.manhattanLength() <= 2);
        QVERIFY(atStart.isNull()); // destroyed after the showing
        QVERIFY(!ui.form().aboutWindow());

        // Reset so that the old address cannot pass for the second window's. The addresses are not
        // compared this time, as new memory may lie where the first window was.
        shown = nullptr;
        onModal(closeIt);
        item("N5")->trigger();
        QVERIFY(shown); // a newly built one
        QVERIFY(modal);
        QVERIFY(!ui.form().aboutWindow());
        // Looks among the main window's children, to show that a closed about window is not left
        // behind there.
        QVERIFY(ui.form().findChildren<AboutWindow *>().isEmpty());
    }

    void groupWindows_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("how");
        const std::tuple<const char *, const char *, const char *, QRect> groups[] = {
            {"通讯信息", "GroupBox1Item", "GroupBox1", QRect(16, 488, 441, 185)},
            {"读卡状态切换", "GroupBox4Item", "GroupBox4", QRect(8, 469, 441, 57)},
            {"发送信息", "GroupBox5Item", "GroupBox5", QRect(16, 496, 441, 153)}};
        // Its own button, Esc in a control of the group, the window manager's close box.
        for (const char *how : {"关闭", "Esc", "close box"})
            for (const auto &[caption, item, group, place] : groups)
                QTest::addRow("%s, %s", caption, how) << item << group << place << how;
    }
    void groupWindows() {
        QFETCH(QString, item);
        QFETCH(QString, group);
        QFETCH(QRect, place);
        QFETCH(QString, how);
        MainWindow &f = ui.form();
        auto *box = ui.child<QGroupBox>(group.toLatin1().constData());
        QCOMPARE(box->parentWidget(), f.outputFormatSheet);
        QCOMPARE(box->geometry(), place);
        QVERIFY(box->isHidden());
        // Remembers isHidden rather than isVisible: in a hidden group no control is visible, while
        // isHidden tells which ones are hidden on their own account. The window shows them all, so
        // these states must be put back on closing.
        std::map<QWidget *, bool> hiddenOnPage;
        const auto controls = box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *w : controls)
            hiddenOnPage[w] = w->isHidden();

        ui.child<QAction>(item.toLatin1().constData())->trigger();
        GroupWindow *window = f.groupWindow(box);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        QCOMPARE(window->windowTitle(), box->title());
        // The group box itself moves into the window, not a copy, so pointers to it and its
        // controls stay valid.
        QCOMPARE(box->window(), window);
        QVERIFY(box->isVisible());
        for (QWidget *w : controls)
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        // Still found by name from the main window while it is out.
        QCOMPARE(ui.child<QGroupBox>(group.toLatin1().constData()), box);
        // The main window goes on working beside it.
        QVERIFY(f.isEnabled());
        // A tool window of the main window: it stays above it.
        QCOMPARE(window->windowType(), Qt::Tool);
        QCOMPARE(window->parentWidget(), &f);
        QCOMPARE(window->windowHandle()->transientParent(), f.windowHandle());
        QPushButton *close = window->closeButton();
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        QVERIFY(close->isVisible());
        QVERIFY(!close->geometry().intersects(box->geometry()));
        QVERIFY(window->rect().contains(close->geometry()));
        QVERIFY(window->rect().contains(box->geometry()));

        if (how == QLatin1String("关闭")) {
            QTest::mouseClick(close, Qt::LeftButton);
        } else if (how == QLatin1String("Esc")) {
            // The key goes to a control inside the group, not to the window, to show that Esc is
            // not lost in a control that has the focus.
            QWidget *control = nullptr;
            for (QWidget *w : box->findChildren<QWidget *>())
                if (w->focusPolicy() != Qt::NoFocus && !control)
                    control = w;
            QVERIFY(control);
            QTest::keyClick(control, Qt::Key_Escape);
        } else {
            // What the window system sends when its close box is pressed.
            QCloseEvent closeBox;
            // Sent to the QWindow, so it takes the same way as a close from the window system.
            // Calling close() on the widget would leave out that step.
            QCoreApplication::sendEvent(window->windowHandle(), &closeBox);
        }
        QVERIFY(!window->isVisible());
        // Closing has to undo the opening completely: parent, place on the page, the group hidden,
        // and the hidden state of each control as remembered above.
        QCOMPARE(box->parentWidget(), f.outputFormatSheet);
        QCOMPARE(box->geometry(), place);
        QVERIFY(box->isHidden());
        for (QWidget *w : controls)
            QCOMPARE(w->isHidden(), hiddenOnPage[w]);

        // It opens again.
        ui.child<QAction>(item.toLatin1().constData())->trigger();
        // The window object is kept and used again, unlike the about window, which is built anew.
        QCOMPARE(box->window(), window);
        // Sends the group back to its page before the test ends.
        window->close();
    }

    // Where a tool window opens: beside the main window's frame, inside the
    // screen, below the tool windows open in the same column.
    void toolWindowPlace_data() {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QList<QRect>>("open");
        QTest::addColumn<QPoint>("place");
        const QRect wide(0, 0, 1920, 1080);
        const QRect centred(535, 215, 858, 651); // the main window in the middle
        const QSize tool(457, 232);
        // The gap is 4 pixels: the owner ends at 535 + 858 = 1393, so the tool window starts at
        // 1397, level with the owner's top.
        QTest::newRow("right of it")
            << centred << tool << wide << QList<QRect>{} << QPoint(1397, 215);
        // The same gap applies downwards: 215 + 232 + 4 = 451.
        QTest::newRow("below one open on the right")
            << centred << tool << wide << QList<QRect>{{1397, 215, 457, 232}} << QPoint(1397, 451);
        QTest::newRow("one open elsewhere does not count")
            << centred << tool << wide << QList<QRect>{{10, 10, 200, 700}} << QPoint(1397, 215);
        // Below the first window 719 is taken, and below the second 1019 + 4 + 232 = 1255 passes
        // the screen's 1080. The place goes back to the top of the column, 48 pixels under the
        // owner's top.
        QTest::newRow("the right column full: a caption lower")
            << centred << tool << wide << QList<QRect>{{1397, 215, 457, 500}, {1397, 719, 457, 300}}
            << QPoint(1397, 263);
        // On the right 1862 + 457 passes 1920. On the left 1000 - 4 - 457 = 539 fits.
        QTest::newRow("no room on the right: left of it")
            << QRect(1000, 100, 858, 651) << tool << wide << QList<QRect>{} << QPoint(539, 100);
        // The right side would end at 1530 and the left start at -250, so the window is put
        // against the screen's edge: 1280 - 457 = 823. It then covers part of the owner.
        QTest::newRow("no room on either side: at the screen's right edge")
            << QRect(211, 75, 858, 651) << tool << QRect(0, 0, 1280, 800) << QList<QRect>{}
            << QPoint(823, 75);
        // The same figures as the first row moved by 1920; limits taken from 0 instead of from the
        // screen's own origin would fail here.
        QTest::newRow("a screen that does not start at 0,0")
            << QRect(1920 + 535, 215, 858, 651) << tool << QRect(1920, 0, 1920, 1080)
            << QList<QRect>{} << QPoint(1920 + 1397, 215);
        // Neither side has room, so x is 800 - 457 = 343, and the top of -30 is raised to 0.
        QTest::newRow("owner above the screen's top: inside the screen")
            << QRect(-20, -30, 858, 651) << tool << QRect(0, 0, 800, 600) << QList<QRect>{}
            << QPoint(343, 0);
        // Level with the owner the window would end at 900 + 232 = 1132, so it moves up to 1080 -
        // 232 = 848.
        QTest::newRow("the bottom of the screen: moved up")
            << QRect(100, 900, 858, 651) << tool << wide << QList<QRect>{} << QPoint(962, 848);
    }
    void toolWindowPlace() {
        QFETCH(QRect, owner);
        QFETCH(QSize, outer);
        QFETCH(QRect, screen);
        QFETCH(QList<QRect>, open);
        QFETCH(QPoint, place);
        // The place depends on these rectangles alone, so screens of any size can be tried without
        // opening a window.
        const std::vector<QRect> others(open.begin(), open.end());
        QCOMPARE(GroupWindow::placeBeside(owner, outer, screen, others), place);
    }

    void rawPanelWorksInItsWindow() {
        ui.form().rawFrame()->periodEdit->setText(QStringLiteral("0"));
        item("GroupBox5Item")->trigger();
        ui.click("Button3");
        // 03 counts 85 01 78, and 03 ^ 85 ^ 01 ^ 78 = FF. The panel sends from its own window just
        // as it would on the page.
        QCOMPARE(ui.trace('>'), QStringList{"AA 00 03 85 01 78 FF BB"});
        ui.click("Button7");
        QVERIFY(ui.form().rawFrame()->framesMemo->toPlainText().isEmpty());
    }

    void readerStatesWorkInTheirWindow() {
        item("GroupBox4Item")->trigger();
        ui.click("RadioButton4");
        QVERIFY(ui.form().debugState());
        QVERIFY(item("N7")->isChecked());
        ui.form().send(QStringLiteral("0f01"));
        // The typed digits keep their small letters, while the added length 02 and check 0C (02 ^
        // 0F ^ 01) are in capitals.
        QCOMPARE(ui.logLines().value(0), QStringLiteral("发送...AA00020f010CBB"));
    }

    void exitEndsTheMessageLoopWithoutClosing() {
        // Triggered from a timer so that it happens inside the message loop. An exit before exec()
        // has no loop to end, and the guard would then return 1.
        QTimer::singleShot(0, [this] { item("N4")->trigger(); });
        QCOMPARE(runMessageLoop(), 0);
        // FormClose did not run: the window was not closed.
        QVERIFY(ui.form().isVisible());
    }

    void exitDuringAutoSendEndsTheLoop() {
        RawFramePanel *raw = ui.form().rawFrame();
        raw->periodEdit->setText(QStringLiteral("30"));
        // Ticked from inside the message loop as well, so the sending is under way when the exit
        // arrives 200 ms later.
        QTimer::singleShot(0, [raw] { raw->autoSendBox->setChecked(true); });
        QTimer::singleShot(200, [this] { item("N4")->trigger(); });
        QCOMPARE(runMessageLoop(), 0);
        const int sent = ui.trace('>').size();
        // At least two frames show that the sending was repeating when it was cut off. At a period
        // of 30 ms the 150 ms that follow would bring several more if it were still alive.
        QVERIFY(sent >= 2);
        QTest::qWait(150);
        QCOMPARE(ui.trace('>').size(), sent);
    }

    void closingEndsTheProgramWithoutFinishingTheLoop() {
        RawFramePanel *raw = ui.form().rawFrame();
        raw->periodEdit->setText(QStringLiteral("30"));
        QTimer::singleShot(0, [raw] { raw->autoSendBox->setChecked(true); });
        // Closes the window while frames are going out. The message loop must then end by itself
        // with 0, without the exit item.
        QTimer::singleShot(200, [this] { ui.form().close(); });
        QCOMPARE(runMessageLoop(), 0);
        QVERIFY(!ui.form().isVisible());
        // The loop did not run to its end: the box is still ticked.
        QVERIFY(raw->autoSendBox->isChecked());
        const int sent = ui.trace('>').size();
        QVERIFY(sent >= 2);
        QTest::qWait(150);
        QCOMPARE(ui.trace('>').size(), sent);
    }
};

// Brings its own main() with a QApplication. The moc output is included after it because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
