// The main window: where the pages meet. It owns the command road and
// forwards its calls (send, sendHex, waitForReply, pause, receivedHex, ...)
// for the tests and tools that drive the window; the pages take the road, not
// the window.
#pragma once

#include "filedialog.h"
#include "language.h"
#include "readerlibrary.h"
#include "road.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStatusBar;
class QTimer;
class GroupWindow;
class OperationLog;
class PageControl;
class ReaderMenu;
class AboutWindow;

class CommGroup;
class RawFramePanel;
class OutputFormatPage;
class SystemCommandsPage;
class MifarePage;
class UltralightPage;
class TypeBPage;
class Iso15693Page;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- The road of a command ---------------------------------------------------
    Road &road() { return *m_road; }
    void send(const QString &commandText) { m_road->send(commandText); }
    void sendHex(const QString &hexText) { m_road->sendHex(hexText); }
    void waitForReply(int ms) { m_road->waitForReply(ms); }
    void pause(int ms) { m_road->pause(ms); }
    QString receivedHex() const { return m_road->receivedHex(); }
    void clearReceivedHex() { m_road->clearReceivedHex(); }
    void appendReceivedHex(const QString &digits) { m_road->appendReceivedHex(digits); }
    QString statusMessage(const QString &code) const;
    static QString evenHexDigits(const QString &text);
    static QString reversedBytePairs(const QString &text);
    // The time stamp "hh:mm:ss AM/PM".
    static QString t();
    // The wait time of the repeat boxes in ms, and its change handler.
    int waitTime() const { return m_road->waitTime(); }
    void onWaitTimeChanged();

    // --- Operation log -----------------------------------------------------
    // One entry at the end of the log; throws SystemError when the log is full.
    void addEntry(const QString &entry);
    // Entries in order; stops at the first that does not fit.
    void addEntries(const QStringList &entries) { m_road->addEntries(entries); }
    OperationLog *log() const { return operationLog; }

    // --- Reader states -----------------------------------------------------
    bool debugState() const;
    bool autoDetectState() const;

    // --- Window ------------------------------------------------------------
    // The client area below the menu bar; the outer size of 858 x 651 is this
    // plus the menu bar and the frame of the window manager.
    static constexpr int kClientWidth = 850;
    static constexpr int kClientHeight = 597;
    static constexpr int kMenuHeight = 22;

    void FormCreate();
    // The operator closed the window: the serial connection is closed, errors
    // ignored, and the program ends at once.
    void FormClose();
    // The status bar clock, every second.
    void onClockTick();
    // The operator changed the page: the repeat boxes the pages handed over
    // are unticked, which ends their loops after the current wait.
    void onPageChanged();

    // Main menu: "退出", "帮助"; each of the six skin items selects its skin.
    void onExit();
    void onAbout();
    // Skin i (0 to 5) of the store; an index beyond it changes nothing.
    void selectSkin(int index);
    // "语言 Language": the language the window starts in from the next start
    // on, remembered in the window's settings; RFID_LANG still goes first.
    void chooseLanguage(language::Language chosen);

    // The log's popup menu: "清空", "保存", "撤消", "全选", "剪切", "复制", "粘贴...".
    void onClearLog();
    void onSaveLog();
    void onUndo();
    void onSelectAll();
    void onCut();
    void onCopy();
    void onPaste();

    // Opens a group that page 0 never shows in a window of its own.
    void openGroupWindow(QGroupBox *group);
    GroupWindow *groupWindow(QGroupBox *group) const;

    // The about window as it stands: built at start, destroyed after each
    // showing from the menu, built anew by the next.
    AboutWindow *aboutWindow() const;
    // Text of status panel 0 to 3.
    QString statusPanelText(int panel) const;
    // Page-selection operations.
    void onShowOutputFormatPage();
    void onShowSystemCommandsPage();
    void onShowMifarePage();
    void onShowUltralightPage();
    void onShowTypeBPage();
    void onShowIso15693Page();
    // Reader states.
    void onReadWriteState();
    void onUsbDebugState();
    void onAutoDetectState();

    rfid::ReaderLibrary &readerLibrary() { return m_library; }

    // Ends every wait and repeat loop at once: the window is going away.
    void stopAll() { m_road->stopAll(); }
    bool stopping() const { return m_road->stopping(); }

    // Controls tests and tools reach directly; their form names are listed
    // at the top of mainwindow.cpp.
    PageControl *pageControl = nullptr;
    QWidget *outputFormatSheet = nullptr;   // page 0: output format
    QWidget *systemCommandsSheet = nullptr; // page 1: system commands
    QWidget *mifareSheet = nullptr;         // page 2: S50/S70
    QWidget *ultralightSheet = nullptr;     // page 3: Ultralight
    QWidget *typeBSheet = nullptr;          // page 4: ISO14443B
    QWidget *iso15693Sheet = nullptr;       // page 5: ISO15693
    QGroupBox *logGroup = nullptr;
    OperationLog *operationLog = nullptr;
    QLineEdit *waitTimeEdit = nullptr;       // on the system command page
    QComboBox *addressCombo = nullptr;       // in the serial group
    QRadioButton *readWriteRadio = nullptr;  // read-write state
    QRadioButton *usbDebugRadio = nullptr;   // USB data debug state
    QRadioButton *autoDetectRadio = nullptr; // auto-detect state
    QStatusBar *statusArea = nullptr;        // the status bar with its four panels
    QLabel *statusPanels[4] = {};
    QTimer *clockTimer = nullptr;
    QMenu *logMenu = nullptr;
    // One open and one save dialog serve the whole window; both offer text
    // files from the start.
    FileDialog openDialog{FileDialog::Kind::Open, tr("文本文件(.txt)|*.txt")};
    FileDialog saveDialog{FileDialog::Kind::Save, tr("文本文件(.txt)|*.txt")};

    CommGroup *comm() const { return m_comm.get(); }
    RawFramePanel *rawFrame() const { return m_rawFrame.get(); }
    OutputFormatPage *outputFormat() const { return m_outputFormat.get(); }
    SystemCommandsPage *systemCommands() const { return m_systemCommands.get(); }
    MifarePage *mifare() const { return m_mifare.get(); }
    UltralightPage *ultralight() const { return m_ultralight.get(); }
    TypeBPage *typeB() const { return m_typeB.get(); }
    Iso15693Page *iso15693() const { return m_iso15693.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildPages();
    void buildMenus();
    void buildLogMenu();
    QAction *menuItem(QMenu *menu, const char *name, const QString &caption,
                      std::function<void()> handler);
    QAction *menuItem(QMenu *menu, const char *name, const QString &caption,
                      void (MainWindow::*handler)());
    // Ends the program's message loop, when one runs.
    void endProgram();

    rfid::ReaderLibrary m_library;
    rfid::ReaderDevice m_reader{m_library};
    std::unique_ptr<Road> m_road;

    std::unique_ptr<CommGroup> m_comm;
    std::unique_ptr<RawFramePanel> m_rawFrame;
    std::unique_ptr<OutputFormatPage> m_outputFormat;
    std::unique_ptr<SystemCommandsPage> m_systemCommands;
    std::unique_ptr<MifarePage> m_mifare;
    std::unique_ptr<UltralightPage> m_ultralight;
    std::unique_ptr<TypeBPage> m_typeB;
    std::unique_ptr<Iso15693Page> m_iso15693;
    // The repeat boxes a page change unticks, as the pages hand them over.
    QList<QCheckBox *> m_pageChangeBoxes;

    ReaderMenu *m_readerMenu = nullptr;
    QLabel *m_readerPanel = nullptr; // the reader in use, beside the four panels
    QPointer<AboutWindow> m_about;
    std::vector<GroupWindow *> m_groupWindows;
};
