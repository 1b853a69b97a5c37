/*
 * Builds the main window of the card reader program and joins its parts: six pages, the operation
 * log, the status bar and the menus. The pages share one command road, which writes its entries
 * through addEntry into the log and asks the window for the debug state and the device address at
 * the moment it needs them. Most menu handlers run inside the road's guarded(). The order of
 * construction matters, because the menus and FormCreate use controls that buildWindow and
 * buildPages have set. Skin, page and reader state can change from several places, so the menu
 * ticks follow signals of those objects, not the clicks alone.
 */
#include "tform1.h"

#include "commgroup.h"
#include "errorbox.h"
#include "groupwindow.h"
#include "hex.h"
#include "iso15693.h"
#include "journal.h"
#include "mifare.h"
#include "operationlog.h"
#include "outcome.h"
#include "outputformat.h"
#include "pagecontrol.h"
#include "rawframe.h"
#include "readermenu.h"
#include "skins.h"
#include "systemcommands.h"
#include "texts.h"
#include "tform2.h"
#include "typeb.h"
#include "ultralight.h"
#include "widgets.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

using texts::qs;

// m_reader is declared before m_road, so it exists when the road takes it. The entry callback
// reaches RichEdit1, which stays null until buildWindow has run, so nothing may log through the
// road before that.
TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent),
      m_road(std::make_unique<Road>(m_reader, [this](const QString &entry) { addEntry(entry); })) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("RFID"));
    // System menu and minimize only: the window cannot be maximized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(skins::font(11));
    // Both callbacks are evaluated when the road calls them, so they give the state of that moment
    // and not the one at start.
    m_road->setDebug([this] { return debugState(); });
    m_road->setExplainNoDevice([this] { return openFailureExplanation(m_library); });
    m_library.setOnLoad([this] {
        ReaderMenu::applyRemembered(m_library);
        // Settings of the environment that the library did not take, once
        // each in the log (it may be loaded on the library's own thread).
        const QString wrong = ReaderMenu::query(m_library, "settings_errors");
        // An empty answer gives no lines and so no entries. Each line is posted to the window's
        // thread, because RichEdit1 may only be touched there; with this as the context object, a
        // call still pending when the window is destroyed is dropped.
        for (const QString &line : wrong.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QMetaObject::invokeMethod(
                this,
                [this, line] {
                    m_road->guarded(
                        [&] { addEntry(QStringLiteral("读卡器库未采用的设置：") + line); });
                },
                Qt::QueuedConnection);
    });
    // buildWindow comes first: buildMenus reads the pages, the radio buttons and the group boxes
    // and gives RichEdit1 its journal, and buildLogMenu attaches to RichEdit1.
    buildWindow();
    buildMenus();
    buildLogMenu();
    // The menu bar's height is added to the client area: 22 + 597 gives a window 850 wide and 619
    // high.
    setFixedSize(kClientWidth, kMenuHeight + kClientHeight);
    if (const QScreen *s = screen()) {
        // move() places the frame's top left corner, not the client area's, so the centring is
        // worked out on the frame rectangle.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    // Runs after buildMenus so that the signal of the start skin finds the menu already connected
    // and its tick is set.
    FormCreate();
    m_form2 = new TForm2(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // The first timeout comes a second after the start; until then the clock panel keeps its empty
    // text.
    connect(Timer1, &QTimer::timeout, this, [this] { m_road->guarded([this] { Timer1Timer(); }); });
    Timer1->start();
}

TForm1::~TForm1() {
    // The destructor body runs before the members are destroyed, so m_road still exists here.
    stopAll();
}

void TForm1::buildWindow() {
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->setFixedSize(kClientWidth, kClientHeight);

    PageControl1 = form::place(new PageControl(client), "PageControl1", 5, 4, 529, 561);
    // The order of the addPage calls fixes the page index: TabSheet1 is 0, TabSheet4 is 1,
    // TabSheet2 is 2 and so on. The page handlers COM1Click to ISO156931Click and the table
    // pageItems in buildMenus depend on this order.
    TabSheet1 = PageControl1->addPage(QStringLiteral("TabSheet1"),
                                      QStringLiteral("USB 读卡器智能设置"), true);
    TabSheet4 =
        PageControl1->addPage(QStringLiteral("TabSheet4"), QStringLiteral("系统命令"), false);
    TabSheet2 =
        PageControl1->addPage(QStringLiteral("TabSheet2"), QStringLiteral("S50/S70"), false);
    TabSheet3 =
        PageControl1->addPage(QStringLiteral("TabSheet3"), QStringLiteral("Ultralight"), false);
    TabSheet5 =
        PageControl1->addPage(QStringLiteral("TabSheet5"), QStringLiteral("ISO14443B"), false);
    TabSheet6 =
        PageControl1->addPage(QStringLiteral("TabSheet6"), QStringLiteral("ISO15693"), false);
    connect(PageControl1, &PageControl::changed, this,
            [this] { m_road->guarded([this] { PageControl1Change(); }); });

    GroupBox2 = form::group(client, "GroupBox2", QString(), 539, 2, 307, 564);
    RichEdit1 = form::place(new OperationLog(GroupBox2), "RichEdit1", 4, 9, 297, 548);

    StatusBar1 = form::place(new QStatusBar(client), "StatusBar1", 0, 570, 850, 27);
    StatusBar1->setSizeGripEnabled(false);
    const int panelWidths[] = {150, 30, 400, 200};
    const QString panelTexts[] = {QStringLiteral("  RFID"), QString(),
                                  QStringLiteral("  演示系统  V 6.0"), QString()};
    // Panels side by side from the left, a 2-pixel gap between them.
    int x = 0;
    // With the 2-pixel gap the panels start at x = 0, 152, 184 and 586; the last ends at 786 of
    // the bar's 850 pixels.
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(panelTexts[i], StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setGeometry(x, 3, panelWidths[i], 22);
        x += panelWidths[i] + 2;
    }

    buildPages();
}

void TForm1::buildPages() {
    Road &road = *m_road;
    // CommGroup is made first because its controls are needed further down: setadd by the address
    // callback and by MifarePage, the radio buttons by debugState, autoDetectState and the state
    // menu. The window's pointers are only second names for controls the group made.
    m_comm = std::make_unique<CommGroup>(road, TabSheet1);
    setadd = m_comm->setadd;
    RadioButton3 = m_comm->RadioButton3;
    RadioButton4 = m_comm->RadioButton4;
    RadioButton19 = m_comm->RadioButton19;
    // The address is read from the combo box at each call, so a new choice counts from the next
    // request on.
    road.setAddress([this] { return setadd->currentText(); });
    m_rawFrame = std::make_unique<RawFramePanel>(road, TabSheet1, OpenDialog1, SaveDialog1, this);

    m_outputFormat = std::make_unique<OutputFormatPage>(road, TabSheet1);
    m_systemCommands = std::make_unique<SystemCommandsPage>(road, TabSheet4);
    Edit22 = m_systemCommands->Edit22;
    m_mifare = std::make_unique<MifarePage>(road, TabSheet2, setadd);
    m_ultralight = std::make_unique<UltralightPage>(road, TabSheet3);
    m_typeB = std::make_unique<TypeBPage>(road, TabSheet5);
    m_iso15693 = std::make_unique<Iso15693Page>(road, TabSheet6);

    m_pageChangeBoxes << m_rawFrame->pageChangeBox() << m_mifare->pageChangeBoxes()
                      << m_ultralight->pageChangeBoxes() << m_typeB->pageChangeBoxes()
                      << m_iso15693->pageChangeBoxes();
    // Unticked in the order of their numbers, CheckBox1 to CheckBox11.
    const auto number = [](const QCheckBox *box) {
        // Takes the digits after the prefix as a number: "CheckBox10" gives 10 and sorts after
        // "CheckBox2", where a comparison of the names as text would put it before. Each box
        // handed over must therefore be named with this prefix and a number.
        return box->objectName().mid(int(qstrlen("CheckBox"))).toInt();
    };
    std::stable_sort(m_pageChangeBoxes.begin(), m_pageChangeBoxes.end(),
                     [&](const QCheckBox *a, const QCheckBox *b) { return number(a) < number(b); });
}

// --- The road by the system's names ----------------------------------------------

QString TForm1::falsereason(const QString &code) const {
    return qs(rfid::falsereason(code.toStdString()));
}
QString TForm1::checkdata(const QString &text) {
    return qs(rfid::checkdata(text.toStdString()));
}
QString TForm1::cdate(const QString &text) {
    return qs(rfid::cdate(text.toStdString()));
}
QString TForm1::t() {
    return texts::t();
}

void TForm1::Edit22Change() {
    m_systemCommands->Edit22Change();
}

void TForm1::addEntry(const QString &entry) {
    RichEdit1->addEntry(entry);
}

bool TForm1::debugState() const {
    // The road gets this callback before the radio buttons exist; while the pointer is null the
    // answer is false.
    return RadioButton4 && RadioButton4->isChecked();
}
bool TForm1::autoDetectState() const {
    return RadioButton19 && RadioButton19->isChecked();
}

// --- Window --------------------------------------------------------------------

// Each page sets its own start items; the window keeps the order.
void TForm1::FormCreate() {
    // Integer division: a page control 529 wide gives 529 / 4 - 1 = 131 pixels for a tab.
    PageControl1->setTabWidth(PageControl1->width() / 4 - 1);
    setadd->setCurrentIndex(0);
    m_comm->formCreate();
    m_iso15693->formCreate();
    PageControl1->setActivePageIndex(0);
    m_ultralight->formCreate();
    // Index 4 is the fifth item of the skin menu, N51.
    selectSkin(4);
}

void TForm1::FormClose() {
    // Waits and repeat loops are ended before the port is closed under them.
    stopAll();
    try {
        comm()->closePortQuietly();
    } catch (...) {
        // Closing may fail; the window goes away all the same.
    }
    endProgram();
}

void TForm1::closeEvent(QCloseEvent *event) {
    FormClose();
    event->accept();
}

void TForm1::endProgram() {
    // With no message loop running there is nothing to end: the program
    // goes on where it called into the window.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TForm1::Timer1Timer() {
    StatusPanels[3]->setText(qs(rfid::clockText(rfid::localNow())));
}

QString TForm1::statusPanelText(int panel) const {
    // A panel number outside 0 to 3 gives an empty string.
    return panel >= 0 && panel < 4 ? StatusPanels[panel]->text() : QString();
}

// "退出" ends the message loop; the window is not closed, so FormClose does
// not run. Waits and repeat loops end first, or they would hold the loop.
void TForm1::N4Click() {
    stopAll();
    endProgram();
}

void TForm1::N11Click() {
    selectSkin(0);
}
void TForm1::N12Click() {
    selectSkin(1);
}
void TForm1::N13Click() {
    selectSkin(2);
}
void TForm1::N14Click() {
    selectSkin(3);
}
void TForm1::N51Click() {
    selectSkin(4);
}
void TForm1::N61Click() {
    selectSkin(5);
}
void TForm1::selectSkin(int index) {
    // The result is dropped: for an index the store does not hold, the skin in use and its tick
    // stay as they are.
    skins::select(index);
}

void TForm1::N5Click() {
    // The first showing uses the window built by the constructor. Deleting it below resets m_form2
    // to null, since it is a QPointer, and this makes the next call build a new one.
    if (!m_form2)
        m_form2 = new TForm2(this);
    // exec() runs an event loop of its own, in which the about window may be destroyed together
    // with its parent. The local QPointer is then null, and deleting null does nothing; the member
    // could no longer be read once this window is gone.
    const QPointer<TForm2> about = m_form2;
    about->exec();
    delete about.data();
}

TForm2 *TForm1::aboutWindow() const {
    return m_form2;
}

void TForm1::MenuItem1Click() {
    RichEdit1->clear();
}

void TForm1::MenuItem2Click() {
    // The raw frame panel holds the same dialog object, so title and filter are set anew before
    // each use here.
    SaveDialog1.title = QStringLiteral("保存接收数据！");
    SaveDialog1.filter = QStringLiteral("文本文件(.txt)|*.txt");
    // A cancelled dialog leaves without writing anything.
    if (!SaveDialog1.execute(this))
        return;
    RichEdit1->saveRtf(SaveDialog1.fileName());
}

void TForm1::N15Click() {
    // All five edit commands of the popup menu call flush() first, so that the edit works on the
    // text as flush() leaves it. Keep this order in a new command.
    RichEdit1->flush();
    RichEdit1->undo();
}
void TForm1::N20Click() {
    RichEdit1->flush();
    RichEdit1->selectAll();
}
void TForm1::N17Click() {
    RichEdit1->flush();
    RichEdit1->cut();
}
void TForm1::N18Click() {
    RichEdit1->flush();
    RichEdit1->copy();
}
void TForm1::N19Click() {
    RichEdit1->flush();
    RichEdit1->paste();
}

QAction *TForm1::menuItem(QMenu *menu, const char *name, const QString &caption,
                          void (TForm1::*handler)()) {
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    // The handler is a member function pointer, called on this inside guarded(), as the clock and
    // the page change are. The action is returned so that the caller can make it checkable or put
    // it in a group.
    connect(item, &QAction::triggered, this,
            [this, handler] { m_road->guarded([=] { (this->*handler)(); }); });
    return item;
}

void TForm1::buildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setFixedHeight(kMenuHeight);
    auto addMenu = [&](const char *name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->setFont(font());
        return menu;
    };

    // The journal: every entry also goes to a file of the operator's choice,
    // ticked while it does. The program opens the file chosen last at start.
    QMenu *system = addMenu("menuSystem", QStringLiteral("系统"));
    auto *journal = new Journal(this);
    journal->setObjectName(QStringLiteral("Journal"));
    RichEdit1->setJournal([journal](const QString &entry) { journal->write(entry); });
    QAction *journalOn = system->addAction(QStringLiteral("日志文件..."));
    journalOn->setObjectName(QStringLiteral("JournalItem"));
    journalOn->setCheckable(true);
    QAction *journalOff = system->addAction(QStringLiteral("关闭日志文件"));
    journalOff->setObjectName(QStringLiteral("JournalOffItem"));
    // Takes both items from the journal's real state. The lambda holds copies of the pointers, so
    // it stays valid after buildMenus returns.
    auto showJournal = [journal, journalOn, journalOff] {
        journalOn->setChecked(journal->isOn());
        journalOff->setEnabled(journal->isOn());
    };
    connect(journal, &Journal::changed, this, showJournal);
    // A write fails in the middle of a handler: the box comes after it.
    connect(journal, &Journal::failed, this, &showErrorBox, Qt::QueuedConnection);
    connect(journal, &Journal::reopened, this, &showErrorBox, Qt::QueuedConnection);
    // Qt flips the tick of a checkable item before triggered is sent. showJournal therefore runs
    // after the choice and puts the tick right when the journal's state did not change, for
    // instance after a second choice while it is already on.
    connect(journalOn, &QAction::triggered, this, [this, journal, showJournal] {
        m_road->guarded([&] { journal->choose(this); });
        showJournal();
    });
    connect(journalOff, &QAction::triggered, journal, &Journal::close);
    showJournal();
    system->addSeparator();
    menuItem(system, "N4", QStringLiteral("退出"), &TForm1::N4Click);

    // The skin in use is ticked, however it was chosen; none while the
    // built-in one is on.
    QMenu *look = addMenu("menuSkins", QStringLiteral("风格选择"));
    auto *skinGroup = new QActionGroup(look);
    const std::pair<const char *, void (TForm1::*)()> skinItems[] = {
        {"N11", &TForm1::N11Click}, {"N12", &TForm1::N12Click}, {"N13", &TForm1::N13Click},
        {"N14", &TForm1::N14Click}, {"N51", &TForm1::N51Click}, {"N61", &TForm1::N61Click}};
    for (int i = 0; i < int(std::size(skinItems)); ++i) {
        QAction *item = menuItem(look, skinItems[i].first, QStringLiteral("风格%1").arg(i + 1),
                                 skinItems[i].second);
        item->setCheckable(true);
        // While the built-in skin is on, current() is -1 and no item matches.
        item->setChecked(i == skins::current());
        skinGroup->addAction(item);
    }
    // For -1, value() returns null and the second branch clears the tick that is left. skinGroup
    // is the context object, so the connection ends with the menu even if the notifier lives on.
    connect(skins::notifier(), &skins::Notifier::selected, skinGroup, [skinGroup](int index) {
        if (QAction *item = skinGroup->actions().value(index))
            item->setChecked(true);
        else if (QAction *ticked = skinGroup->checkedAction())
            ticked->setChecked(false);
    });

    // The pages whose tabs are hidden are reached here, by their captions.
    // Choosing another page is the operator changing the page, as a click on
    // a tab is; the page on screen is ticked, however it came there.
    QMenu *pages = addMenu("menuPages", QStringLiteral("页面"));
    auto *pageGroup = new QActionGroup(pages);
    const std::pair<const char *, void (TForm1::*)()> pageItems[] = {
        {"COM1", &TForm1::COM1Click},
        {"N10", &TForm1::N10Click},
        {"S50S701", &TForm1::S50S701Click},
        {"Ultralight1", &TForm1::Ultralight1Click},
        {"ISO14443B1", &TForm1::ISO14443B1Click},
        {"ISO156931", &TForm1::ISO156931Click}};
    // Item i opens page i, so pageItems must keep the order of the addPage calls and needs an
    // entry for each page; a seventh page without one would read past the table.
    for (int i = 0; i < PageControl1->count(); ++i) {
        QAction *item = pages->addAction(PageControl1->page(i)->property("caption").toString());
        item->setObjectName(QLatin1String(pageItems[i].first));
        item->setCheckable(true);
        item->setChecked(i == PageControl1->activePageIndex());
        pageGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, select = pageItems[i].second] {
            m_road->guarded([&] {
                // The index is compared before and after, so choosing the page already on screen
                // leaves the repeat boxes ticked.
                const int before = PageControl1->activePageIndex();
                (this->*select)();
                if (PageControl1->activePageIndex() != before)
                    PageControl1Change();
            });
        });
    }
    connect(PageControl1, &PageControl::activePageChanged, pageGroup, [pageGroup](int index) {
        if (QAction *item = pageGroup->actions().value(index))
            item->setChecked(true);
    });

    QMenu *states = addMenu("menuStates", QStringLiteral("读卡状态"));
    auto *stateGroup = new QActionGroup(states);
    const std::tuple<const char *, QRadioButton *, void (TForm1::*)()> stateItems[] = {
        {"N6", RadioButton3, &TForm1::N6Click},
        {"N7", RadioButton4, &TForm1::N7Click},
        {"N8", RadioButton19, &TForm1::N8Click}};
    // A click checks the radio button through the handler, and its toggled signal then sets the
    // tick. setChecked does not send triggered, so this does not run in a circle.
    for (const auto &[name, radio, handler] : stateItems) {
        QAction *item = menuItem(states, name, radio->text().trimmed(), handler);
        item->setCheckable(true);
        item->setChecked(radio->isChecked());
        stateGroup->addAction(item);
        // The tick follows the state, however it was chosen.
        connect(radio, &QRadioButton::toggled, item, &QAction::setChecked);
    }

    // The attached readers and the virtual reader.
    auto *devices = addMenu("menuDevices", QStringLiteral("设备"));
    m_readerMenu = new ReaderMenu(devices, m_library, this);

    // The groups page 0 never shows, each in a window of its own.
    QMenu *tools = addMenu("menuTools", QStringLiteral("工具"));
    const std::pair<const char *, QGroupBox *> groupItems[] = {
        {"GroupBox1Item", m_comm->GroupBox1},
        {"GroupBox4Item", m_comm->GroupBox4},
        {"GroupBox5Item", m_rawFrame->GroupBox5}};
    for (const auto &[name, group] : groupItems) {
        QAction *item = tools->addAction(group->title());
        item->setObjectName(QLatin1String(name));
        // The group is copied into g because a structured binding cannot be captured directly
        // before C++20.
        connect(item, &QAction::triggered, this, [this, g = group] { openGroupWindow(g); });
    }

    QMenu *about = addMenu("menuAbout", QStringLiteral("关于"));
    menuItem(about, "N5", QStringLiteral("帮助"), &TForm1::N5Click);
}

void TForm1::buildLogMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setFont(font());
    menuItem(PopupMenu1, "MenuItem1", QStringLiteral("清空"), &TForm1::MenuItem1Click);
    menuItem(PopupMenu1, "MenuItem2", QStringLiteral("保存"), &TForm1::MenuItem2Click);
    PopupMenu1->addSeparator();
    menuItem(PopupMenu1, "N15", QStringLiteral("撤消"), &TForm1::N15Click);
    menuItem(PopupMenu1, "N20", QStringLiteral("全选"), &TForm1::N20Click);
    PopupMenu1->addSeparator();
    menuItem(PopupMenu1, "N17", QStringLiteral("剪切"), &TForm1::N17Click);
    menuItem(PopupMenu1, "N18", QStringLiteral("复制"), &TForm1::N18Click);
    menuItem(PopupMenu1, "N19", QStringLiteral("粘贴..."), &TForm1::N19Click);
    // With this policy the log sends a signal in place of opening its own context menu.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scroll area such as the log, the position of the request is in viewport
        // coordinates, so it is the viewport that maps it to the screen.
        PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(at));
    });
}

void TForm1::openGroupWindow(QGroupBox *group) {
    // Each group gets one window, made at the first opening and used again later. Entries are not
    // taken out of m_groupWindows, so a group window must live as long as this one; deleting it on
    // close would leave a dangling pointer for the next search.
    GroupWindow *window = groupWindow(group);
    if (!window) {
        window = new GroupWindow(group, this);
        window->setFont(font());
        m_groupWindows.push_back(window);
    }
    window->open();
}

GroupWindow *TForm1::groupWindow(QGroupBox *group) const {
    for (GroupWindow *window : m_groupWindows)
        if (window->group() == group)
            return window;
    // Null means that the group has not been opened yet.
    return nullptr;
}

void TForm1::PageControl1Change() {
    // as_const keeps the loop from detaching, that is copying, the shared Qt list.
    for (QCheckBox *box : std::as_const(m_pageChangeBoxes))
        box->setChecked(false);
}

void TForm1::COM1Click() {
    // This and the five handlers after it only set the page; the repeat boxes are unticked by the
    // menu item's own lambda in buildMenus.
    PageControl1->setActivePageIndex(0);
}
void TForm1::N10Click() {
    PageControl1->setActivePageIndex(1);
}
void TForm1::S50S701Click() {
    PageControl1->setActivePageIndex(2);
}
void TForm1::Ultralight1Click() {
    PageControl1->setActivePageIndex(3);
}
void TForm1::ISO14443B1Click() {
    PageControl1->setActivePageIndex(4);
}
void TForm1::ISO156931Click() {
    PageControl1->setActivePageIndex(5);
}
void TForm1::N6Click() {
    // Only the radio button is set here; the menu tick follows through its toggled signal, also
    // when the method is called directly.
    RadioButton3->setChecked(true);
}
void TForm1::N7Click() {
    RadioButton4->setChecked(true);
}
void TForm1::N8Click() {
    RadioButton19->setChecked(true);
}
