#include "mainwindow.h"

#include "aboutwindow.h"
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
#include "translation.h"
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

namespace {

// The window's controls and menu items by member or handler, each with its
// form name, which stays its object name: the tests, the tour and readers of
// the form find them by it. The pages list their own.
namespace name {
constexpr char window[] = "Form1";
constexpr char clockTimer[] = "Timer1";
constexpr char pageControl[] = "PageControl1";
constexpr char outputFormatSheet[] = "TabSheet1";
constexpr char systemCommandsSheet[] = "TabSheet4";
constexpr char mifareSheet[] = "TabSheet2";
constexpr char ultralightSheet[] = "TabSheet3";
constexpr char typeBSheet[] = "TabSheet5";
constexpr char iso15693Sheet[] = "TabSheet6";
constexpr char logGroup[] = "GroupBox2";
constexpr char operationLog[] = "RichEdit1";
constexpr char statusArea[] = "StatusBar1";
// The main menu.
constexpr char mainMenu[] = "MainMenu1";
constexpr char exitItem[] = "N4";
constexpr char skinItems[][4] = {"N11", "N12", "N13", "N14", "N51", "N61"};
constexpr char outputFormatPageItem[] = "COM1";
constexpr char systemCommandsPageItem[] = "N10";
constexpr char mifarePageItem[] = "S50S701";
constexpr char ultralightPageItem[] = "Ultralight1";
constexpr char typeBPageItem[] = "ISO14443B1";
constexpr char iso15693PageItem[] = "ISO156931";
constexpr char readWriteStateItem[] = "N6";
constexpr char usbDebugStateItem[] = "N7";
constexpr char autoDetectStateItem[] = "N8";
constexpr char aboutItem[] = "N5";
// The language menu, labelled in both languages.
constexpr char languageMenu[] = "menuLanguage";
constexpr char chineseItem[] = "ChineseItem";
constexpr char englishItem[] = "EnglishItem";
constexpr char languageNoteItem[] = "LanguageNoteItem";
// The log's popup menu.
constexpr char logMenu[] = "PopupMenu1";
constexpr char clearLogItem[] = "MenuItem1";
constexpr char saveLogItem[] = "MenuItem2";
constexpr char undoItem[] = "N15";
constexpr char selectAllItem[] = "N20";
constexpr char cutItem[] = "N17";
constexpr char copyItem[] = "N18";
constexpr char pasteItem[] = "N19";
} // namespace name

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      m_road(std::make_unique<Road>(m_reader, [this](const QString &entry) { addEntry(entry); })) {
    setObjectName(QLatin1String(name::window));
    setWindowTitle(QStringLiteral("RFID"));
    // System menu and minimize only: the window cannot be maximized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(skins::font(11));
    m_road->setDebug([this] { return debugState(); });
    m_road->setExplainNoDevice([this] { return openFailureExplanation(m_library); });
    m_library.setOnLoad([this] {
        ReaderMenu::applyRemembered(m_library);
        // Settings of the environment that the library did not take, once
        // each in the log (it may be loaded on the library's own thread).
        const QString wrong = ReaderMenu::query(m_library, "settings_errors");
        for (const QString &line : wrong.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QMetaObject::invokeMethod(
                this,
                [this, line] {
                    m_road->guarded([&] { addEntry(tr("读卡器库未采用的设置：%1").arg(line)); });
                },
                Qt::QueuedConnection);
    });
    buildWindow();
    buildMenus();
    buildLogMenu();
    setFixedSize(kClientWidth, kMenuHeight + kClientHeight);
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
    m_about = new AboutWindow(this);

    clockTimer = new QTimer(this);
    clockTimer->setObjectName(QLatin1String(name::clockTimer));
    clockTimer->setInterval(1000);
    connect(clockTimer, &QTimer::timeout, this,
            [this] { m_road->guarded([this] { onClockTick(); }); });
    clockTimer->start();
}

MainWindow::~MainWindow() {
    stopAll();
}

void MainWindow::buildWindow() {
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->setFixedSize(kClientWidth, kClientHeight);

    pageControl = form::place(new PageControl(client), name::pageControl, 5, 4, 529, 561);
    outputFormatSheet = pageControl->addPage(QLatin1String(name::outputFormatSheet),
                                             tr("USB 读卡器智能设置"), true);
    systemCommandsSheet =
        pageControl->addPage(QLatin1String(name::systemCommandsSheet), tr("系统命令"), false);
    mifareSheet =
        pageControl->addPage(QLatin1String(name::mifareSheet), QStringLiteral("S50/S70"), false);
    ultralightSheet = pageControl->addPage(QLatin1String(name::ultralightSheet),
                                           QStringLiteral("Ultralight"), false);
    typeBSheet =
        pageControl->addPage(QLatin1String(name::typeBSheet), QStringLiteral("ISO14443B"), false);
    iso15693Sheet =
        pageControl->addPage(QLatin1String(name::iso15693Sheet), QStringLiteral("ISO15693"), false);
    connect(pageControl, &PageControl::changed, this,
            [this] { m_road->guarded([this] { onPageChanged(); }); });

    logGroup = form::group(client, name::logGroup, QString(), 539, 2, 307, 564);
    operationLog = form::place(new OperationLog(logGroup), name::operationLog, 4, 9, 297, 548);

    statusArea = form::place(new QStatusBar(client), name::statusArea, 0, 570, 850, 27);
    statusArea->setSizeGripEnabled(false);
    const int panelWidths[] = {150, 30, 400, 200};
    const QString panelTexts[] = {QStringLiteral("  RFID"), QString(), tr("  演示系统  V 6.0"),
                                  QString()};
    // Panels side by side from the left, a 2-pixel gap between them.
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        statusPanels[i] = new QLabel(panelTexts[i], statusArea);
        statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels[i]->setGeometry(x, 3, panelWidths[i], 22);
        x += panelWidths[i] + 2;
    }
    // Beside them, to the bar's end: the reader in use.
    m_readerPanel = new QLabel(statusArea);
    m_readerPanel->setObjectName(QStringLiteral("readerPanel"));
    m_readerPanel->setGeometry(x, 3, statusArea->width() - x, 22);

    buildPages();
}

void MainWindow::buildPages() {
    Road &road = *m_road;
    m_comm = std::make_unique<CommGroup>(road, outputFormatSheet);
    addressCombo = m_comm->addressCombo;
    readWriteRadio = m_comm->readWriteRadio;
    usbDebugRadio = m_comm->usbDebugRadio;
    autoDetectRadio = m_comm->autoDetectRadio;
    road.setAddress([this] { return addressCombo->currentText(); });
    m_rawFrame =
        std::make_unique<RawFramePanel>(road, outputFormatSheet, openDialog, saveDialog, this);

    m_outputFormat = std::make_unique<OutputFormatPage>(road, outputFormatSheet);
    m_systemCommands = std::make_unique<SystemCommandsPage>(road, systemCommandsSheet);
    waitTimeEdit = m_systemCommands->waitTimeEdit;
    m_mifare = std::make_unique<MifarePage>(road, mifareSheet, addressCombo);
    m_ultralight = std::make_unique<UltralightPage>(road, ultralightSheet);
    m_typeB = std::make_unique<TypeBPage>(road, typeBSheet);
    m_iso15693 = std::make_unique<Iso15693Page>(road, iso15693Sheet);

    m_pageChangeBoxes << m_rawFrame->pageChangeBox() << m_mifare->pageChangeBoxes()
                      << m_ultralight->pageChangeBoxes() << m_typeB->pageChangeBoxes()
                      << m_iso15693->pageChangeBoxes();
    // Unticked in the order of their numbers, CheckBox1 to CheckBox11.
    const auto number = [](const QCheckBox *box) {
        return box->objectName().mid(int(qstrlen("CheckBox"))).toInt();
    };
    std::stable_sort(m_pageChangeBoxes.begin(), m_pageChangeBoxes.end(),
                     [&](const QCheckBox *a, const QCheckBox *b) { return number(a) < number(b); });
}

// --- The road by the system's names ----------------------------------------------

QString MainWindow::statusMessage(const QString &code) const {
    return texts::translated("outcome", rfid::statusMessage(code.toStdString()));
}
QString MainWindow::evenHexDigits(const QString &text) {
    return qs(rfid::evenHexDigits(text.toStdString()));
}
QString MainWindow::reversedBytePairs(const QString &text) {
    return qs(rfid::reversedBytePairs(text.toStdString()));
}
QString MainWindow::t() {
    return texts::t();
}

void MainWindow::onWaitTimeChanged() {
    m_systemCommands->onWaitTimeChanged();
}

void MainWindow::addEntry(const QString &entry) {
    operationLog->addEntry(entry);
}

bool MainWindow::debugState() const {
    return usbDebugRadio && usbDebugRadio->isChecked();
}
bool MainWindow::autoDetectState() const {
    return autoDetectRadio && autoDetectRadio->isChecked();
}

// --- Window --------------------------------------------------------------------

// Each page sets its own start items; the window keeps the order.
void MainWindow::FormCreate() {
    pageControl->setTabWidth(pageControl->width() / 4 - 1);
    addressCombo->setCurrentIndex(0);
    m_comm->formCreate();
    m_iso15693->formCreate();
    pageControl->setActivePageIndex(0);
    m_ultralight->formCreate();
    selectSkin(skins::kStartSkin);
}

void MainWindow::FormClose() {
    stopAll();
    try {
        comm()->closePortQuietly();
    } catch (...) {
        // Closing may fail; the window goes away all the same.
    }
    endProgram();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    FormClose();
    event->accept();
}

void MainWindow::endProgram() {
    // With no message loop running there is nothing to end: the program
    // goes on where it called into the window.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void MainWindow::onClockTick() {
    statusPanels[3]->setText(qs(rfid::clockText(rfid::localNow())));
}

QString MainWindow::statusPanelText(int panel) const {
    return panel >= 0 && panel < 4 ? statusPanels[panel]->text() : QString();
}

// "退出" ends the message loop; the window is not closed, so FormClose does
// not run. Waits and repeat loops end first, or they would hold the loop.
void MainWindow::onExit() {
    stopAll();
    endProgram();
}

void MainWindow::selectSkin(int index) {
    skins::select(index);
}

void MainWindow::onAbout() {
    if (!m_about)
        m_about = new AboutWindow(this);
    const QPointer<AboutWindow> about = m_about;
    about->exec();
    delete about.data();
}

AboutWindow *MainWindow::aboutWindow() const {
    return m_about;
}

void MainWindow::onClearLog() {
    operationLog->clear();
}

void MainWindow::onSaveLog() {
    saveDialog.title = tr("保存接收数据！");
    saveDialog.filter = tr("文本文件(.txt)|*.txt");
    if (!saveDialog.execute(this))
        return;
    operationLog->saveRtf(saveDialog.fileName());
}

void MainWindow::onUndo() {
    operationLog->flush();
    operationLog->undo();
}
void MainWindow::onSelectAll() {
    operationLog->flush();
    operationLog->selectAll();
}
void MainWindow::onCut() {
    operationLog->flush();
    operationLog->cut();
}
void MainWindow::onCopy() {
    operationLog->flush();
    operationLog->copy();
}
void MainWindow::onPaste() {
    operationLog->flush();
    operationLog->paste();
}

QAction *MainWindow::menuItem(QMenu *menu, const char *name, const QString &caption,
                              std::function<void()> handler) {
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    connect(item, &QAction::triggered, this,
            [this, handler = std::move(handler)] { m_road->guarded(handler); });
    return item;
}

QAction *MainWindow::menuItem(QMenu *menu, const char *name, const QString &caption,
                              void (MainWindow::*handler)()) {
    return menuItem(menu, name, caption, [this, handler] { (this->*handler)(); });
}

void MainWindow::buildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QLatin1String(name::mainMenu));
    bar->setFixedHeight(kMenuHeight);
    auto addMenu = [&](const char *name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->setFont(font());
        return menu;
    };

    // The journal: every entry also goes to a file of the operator's choice,
    // ticked while it does. The program opens the file chosen last at start.
    QMenu *system = addMenu("menuSystem", tr("系统"));
    auto *journal = new Journal(this);
    journal->setObjectName(QStringLiteral("Journal"));
    operationLog->setJournal([journal](const QString &entry) { journal->write(entry); });
    QAction *journalOn = system->addAction(tr("日志文件..."));
    journalOn->setObjectName(QStringLiteral("JournalItem"));
    journalOn->setCheckable(true);
    QAction *journalOff = system->addAction(tr("关闭日志文件"));
    journalOff->setObjectName(QStringLiteral("JournalOffItem"));
    auto showJournal = [journal, journalOn, journalOff] {
        journalOn->setChecked(journal->isOn());
        journalOff->setEnabled(journal->isOn());
    };
    connect(journal, &Journal::changed, this, showJournal);
    // A write fails in the middle of a handler: the box comes after it.
    connect(journal, &Journal::failed, this, &showErrorBox, Qt::QueuedConnection);
    connect(journal, &Journal::reopened, this, &showErrorBox, Qt::QueuedConnection);
    connect(journalOn, &QAction::triggered, this, [this, journal, showJournal] {
        m_road->guarded([&] { journal->choose(this); });
        showJournal();
    });
    connect(journalOff, &QAction::triggered, journal, &Journal::close);
    showJournal();
    system->addSeparator();
    menuItem(system, name::exitItem, tr("退出"), &MainWindow::onExit);

    // The skin in use is ticked, however it was chosen; none while the
    // built-in one is on.
    QMenu *look = addMenu("menuSkins", tr("风格选择"));
    auto *skinGroup = new QActionGroup(look);
    for (int i = 0; i < int(std::size(name::skinItems)); ++i) {
        QAction *item = menuItem(look, name::skinItems[i], tr("风格%1").arg(i + 1),
                                 [this, i] { selectSkin(i); });
        item->setCheckable(true);
        item->setChecked(i == skins::current());
        skinGroup->addAction(item);
    }
    connect(skins::notifier(), &skins::Notifier::selected, skinGroup, [skinGroup](int index) {
        if (QAction *item = skinGroup->actions().value(index))
            item->setChecked(true);
        else if (QAction *ticked = skinGroup->checkedAction())
            ticked->setChecked(false);
    });

    // The pages whose tabs are hidden are reached here, by their captions.
    // Choosing another page is the operator changing the page, as a click on
    // a tab is; the page on screen is ticked, however it came there.
    QMenu *pages = addMenu("menuPages", tr("页面"));
    auto *pageGroup = new QActionGroup(pages);
    const std::pair<const char *, void (MainWindow::*)()> pageItems[] = {
        {name::outputFormatPageItem, &MainWindow::onShowOutputFormatPage},
        {name::systemCommandsPageItem, &MainWindow::onShowSystemCommandsPage},
        {name::mifarePageItem, &MainWindow::onShowMifarePage},
        {name::ultralightPageItem, &MainWindow::onShowUltralightPage},
        {name::typeBPageItem, &MainWindow::onShowTypeBPage},
        {name::iso15693PageItem, &MainWindow::onShowIso15693Page}};
    for (int i = 0; i < pageControl->count(); ++i) {
        QAction *item = pages->addAction(pageControl->page(i)->property("caption").toString());
        item->setObjectName(QLatin1String(pageItems[i].first));
        item->setCheckable(true);
        item->setChecked(i == pageControl->activePageIndex());
        pageGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, select = pageItems[i].second] {
            m_road->guarded([&] {
                const int before = pageControl->activePageIndex();
                (this->*select)();
                if (pageControl->activePageIndex() != before)
                    onPageChanged();
            });
        });
    }
    connect(pageControl, &PageControl::activePageChanged, pageGroup, [pageGroup](int index) {
        if (QAction *item = pageGroup->actions().value(index))
            item->setChecked(true);
    });

    QMenu *states = addMenu("menuStates", tr("读卡状态"));
    auto *stateGroup = new QActionGroup(states);
    const std::tuple<const char *, QRadioButton *, void (MainWindow::*)()> stateItems[] = {
        {name::readWriteStateItem, readWriteRadio, &MainWindow::onReadWriteState},
        {name::usbDebugStateItem, usbDebugRadio, &MainWindow::onUsbDebugState},
        {name::autoDetectStateItem, autoDetectRadio, &MainWindow::onAutoDetectState}};
    for (const auto &[name, radio, handler] : stateItems) {
        QAction *item = menuItem(states, name, radio->text().trimmed(), handler);
        item->setCheckable(true);
        item->setChecked(radio->isChecked());
        stateGroup->addAction(item);
        // The tick follows the state, however it was chosen.
        connect(radio, &QRadioButton::toggled, item, &QAction::setChecked);
    }

    // The attached readers and the virtual reader.
    auto *devices = addMenu("menuDevices", tr("设备"));
    m_readerMenu = new ReaderMenu(devices, m_library, this);
    m_readerMenu->setPanel(m_readerPanel);
    connect(m_road.get(), &Road::exchangeDone, m_readerMenu, &ReaderMenu::showInUse);

    // The groups page 0 never shows, each in a window of its own.
    QMenu *tools = addMenu("menuTools", tr("工具"));
    const std::pair<const char *, QGroupBox *> groupItems[] = {
        {"GroupBox1Item", m_comm->connectionGroup},
        {"GroupBox4Item", m_comm->statesGroup},
        {"GroupBox5Item", m_rawFrame->panelGroup}};
    for (const auto &[name, group] : groupItems) {
        QAction *item = tools->addAction(group->title());
        item->setObjectName(QLatin1String(name));
        connect(item, &QAction::triggered, this, [this, g = group] { openGroupWindow(g); });
    }

    QMenu *about = addMenu("menuAbout", tr("关于"));
    menuItem(about, name::aboutItem, tr("帮助"), &MainWindow::onAbout);

    // The language, found under its name in either language. The choice is
    // remembered and applies at the next start: the window takes its texts
    // as it is built, and the entries already in the log stay as written.
    // The ticked item is the remembered choice, else the language in use.
    QMenu *languages = addMenu(name::languageMenu, QStringLiteral("语言 Language"));
    auto *languageGroup = new QActionGroup(languages);
    const language::Language ticked = rememberedLanguage().value_or(language::installed());
    const std::tuple<const char *, QString, language::Language> languageItems[] = {
        {name::chineseItem, QStringLiteral("中文"), language::Language::Chinese},
        {name::englishItem, QStringLiteral("English"), language::Language::English}};
    for (const auto &[name, caption, which] : languageItems) {
        QAction *item =
            menuItem(languages, name, caption, [this, which = which] { chooseLanguage(which); });
        item->setCheckable(true);
        item->setChecked(which == ticked);
        languageGroup->addAction(item);
    }
    languages->addSeparator();
    QAction *note = languages->addAction(tr("下次启动时生效"));
    note->setObjectName(QLatin1String(name::languageNoteItem));
    note->setEnabled(false);
}

void MainWindow::chooseLanguage(language::Language chosen) {
    rememberLanguage(chosen);
}

void MainWindow::buildLogMenu() {
    logMenu = new QMenu(this);
    logMenu->setObjectName(QLatin1String(name::logMenu));
    logMenu->setFont(font());
    menuItem(logMenu, name::clearLogItem, tr("清空"), &MainWindow::onClearLog);
    menuItem(logMenu, name::saveLogItem, tr("保存"), &MainWindow::onSaveLog);
    logMenu->addSeparator();
    menuItem(logMenu, name::undoItem, tr("撤消"), &MainWindow::onUndo);
    menuItem(logMenu, name::selectAllItem, tr("全选"), &MainWindow::onSelectAll);
    logMenu->addSeparator();
    menuItem(logMenu, name::cutItem, tr("剪切"), &MainWindow::onCut);
    menuItem(logMenu, name::copyItem, tr("复制"), &MainWindow::onCopy);
    menuItem(logMenu, name::pasteItem, tr("粘贴..."), &MainWindow::onPaste);
    operationLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(operationLog, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        logMenu->popup(operationLog->viewport()->mapToGlobal(at));
    });
}

void MainWindow::openGroupWindow(QGroupBox *group) {
    GroupWindow *window = groupWindow(group);
    if (!window) {
        window = new GroupWindow(group, this);
        window->setFont(font());
        m_groupWindows.push_back(window);
    }
    window->open();
}

GroupWindow *MainWindow::groupWindow(QGroupBox *group) const {
    for (GroupWindow *window : m_groupWindows)
        if (window->group() == group)
            return window;
    return nullptr;
}

void MainWindow::onPageChanged() {
    for (QCheckBox *box : std::as_const(m_pageChangeBoxes))
        box->setChecked(false);
}

void MainWindow::onShowOutputFormatPage() {
    pageControl->setActivePageIndex(0);
}
void MainWindow::onShowSystemCommandsPage() {
    pageControl->setActivePageIndex(1);
}
void MainWindow::onShowMifarePage() {
    pageControl->setActivePageIndex(2);
}
void MainWindow::onShowUltralightPage() {
    pageControl->setActivePageIndex(3);
}
void MainWindow::onShowTypeBPage() {
    pageControl->setActivePageIndex(4);
}
void MainWindow::onShowIso15693Page() {
    pageControl->setActivePageIndex(5);
}
void MainWindow::onReadWriteState() {
    readWriteRadio->setChecked(true);
}
void MainWindow::onUsbDebugState() {
    usbDebugRadio->setChecked(true);
}
void MainWindow::onAutoDetectState() {
    autoDetectRadio->setChecked(true);
}
