// The main window: where the pages meet. It owns the command road and keeps
// the names the system uses for it (Send, SendHex, Delay, Delayy,
// ReceivedHex, ...) as forwarders; the pages take the road, not the window.
#pragma once

#include "filedialog.h"
#include "readerlibrary.h"
#include "road.h"

#include <QMainWindow>
#include <QPointer>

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
class TForm2;

class CommGroup;
class RawFramePanel;
class OutputFormatPage;
class SystemCommandsPage;
class MifarePage;
class UltralightPage;
class TypeBPage;
class Iso15693Page;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // --- The road of a command, by the system's names ------------------------
    Road &road() { return *m_road; }
    void Send(const QString &commandText) { m_road->Send(commandText); }
    void SendHex(const QString &hexText) { m_road->SendHex(hexText); }
    void Delay(int ms) { m_road->Delay(ms); }
    void Delayy(int ms) { m_road->Delayy(ms); }
    QString ReceivedHex() const { return m_road->ReceivedHex(); }
    void clearReceivedHex() { m_road->clearReceivedHex(); }
    void appendReceivedHex(const QString &digits) { m_road->appendReceivedHex(digits); }
    QString falsereason(const QString &code) const;
    static QString checkdata(const QString &text);
    static QString cdate(const QString &text);
    // The time stamp "hh:mm:ss AM/PM".
    static QString t();
    // The wait time of Edit22 in ms, and its change handler.
    int waitTime() const { return m_road->waitTime(); }
    void Edit22Change();

    // --- Operation log -----------------------------------------------------
    // One entry at the end of the log; throws SystemError when the log is full.
    void addEntry(const QString &entry);
    // Entries in order; stops at the first that does not fit.
    void addEntries(const QStringList &entries) { m_road->addEntries(entries); }
    OperationLog *log() const { return RichEdit1; }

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
    void Timer1Timer();
    // The operator changed the page: the repeat boxes the pages handed over
    // are unticked, which ends their loops after the current wait.
    void PageControl1Change();

    // Main menu: "退出", the six skins, "帮助".
    void N4Click();
    void N11Click();
    void N12Click();
    void N13Click();
    void N14Click();
    void N51Click();
    void N61Click();
    void N5Click();
    // Skin i (0 to 5) of the store; an index beyond it changes nothing.
    void selectSkin(int index);

    // The log's popup menu: "清空", "保存", "撤消", "全选", "剪切", "复制", "粘贴...".
    void MenuItem1Click();
    void MenuItem2Click();
    void N15Click();
    void N20Click();
    void N17Click();
    void N18Click();
    void N19Click();

    // Opens a group that page 0 never shows in a window of its own.
    void openGroupWindow(QGroupBox *group);
    GroupWindow *groupWindow(QGroupBox *group) const;

    // The about window as it stands: built at start, destroyed after each
    // showing from the menu, built anew by the next.
    TForm2 *aboutWindow() const;
    // Text of status panel 0 to 3.
    QString statusPanelText(int panel) const;
    // Page-selection operations.
    void COM1Click();
    void N10Click();
    void S50S701Click();
    void Ultralight1Click();
    void ISO14443B1Click();
    void ISO156931Click();
    // Reader states.
    void N6Click();
    void N7Click();
    void N8Click();

    rfid::ReaderLibrary &readerLibrary() { return m_library; }

    // Ends every wait and repeat loop at once: the window is going away.
    void stopAll() { m_road->stopAll(); }
    bool stopping() const { return m_road->stopping(); }

    // Controls tests and tools reach directly.
    PageControl *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // page 0: output format
    QWidget *TabSheet4 = nullptr; // page 1: system commands
    QWidget *TabSheet2 = nullptr; // page 2: S50/S70
    QWidget *TabSheet3 = nullptr; // page 3: Ultralight
    QWidget *TabSheet5 = nullptr; // page 4: ISO14443B
    QWidget *TabSheet6 = nullptr; // page 5: ISO15693
    QGroupBox *GroupBox2 = nullptr;
    OperationLog *RichEdit1 = nullptr;
    QLineEdit *Edit22 = nullptr; // on the system command page
    QComboBox *setadd = nullptr;
    QRadioButton *RadioButton3 = nullptr;  // read-write state
    QRadioButton *RadioButton4 = nullptr;  // USB data debug state
    QRadioButton *RadioButton19 = nullptr; // auto-detect state
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanels[4] = {};
    QTimer *Timer1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    // One open and one save dialog serve the whole window; both offer text
    // files from the start.
    FileDialog OpenDialog1{FileDialog::Kind::Open, QStringLiteral("文本文件(.txt)|*.txt")};
    FileDialog SaveDialog1{FileDialog::Kind::Save, QStringLiteral("文本文件(.txt)|*.txt")};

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
                      void (TForm1::*handler)());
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
    QPointer<TForm2> m_form2;
    std::vector<GroupWindow *> m_groupWindows;
};
