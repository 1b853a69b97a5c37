// The main window: where the pages meet. It keeps the names the system uses
// for the road of a command (Send, SendHex, Delay, Delayy, ReceivedHex, the
// log and the repeat loop) as thin glue over the protocol core.
#pragma once

#include "exchange.h"
#include "filedialog.h"
#include "readerlibrary.h"
#include "reply.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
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

    // --- Reader link -------------------------------------------------------
    // Frames a command text for the address in setadd and exchanges it.
    void Send(const QString &commandText);
    // One exchange of a hex text as it stands (already framed).
    void SendHex(const QString &hexText);
    // Waits until the reply text is filled or ms have passed; the window stays live.
    void Delay(int ms);
    // Waits the full ms; the window stays live.
    void Delayy(int ms);

    QString ReceivedHex() const;
    void clearReceivedHex();
    void appendReceivedHex(const QString &digits);

    QString falsereason(const QString &code) const;
    static QString checkdata(const QString &text);
    static QString cdate(const QString &text);
    // The time stamp "hh:mm:ss AM/PM".
    static QString t();

    // --- Operation log -----------------------------------------------------
    // One entry at the end of the log; throws SystemError when the log is full.
    void addEntry(const QString &entry);
    // Entries in order; stops at the first that does not fit.
    void addEntries(const QStringList &entries);
    OperationLog *log() const { return RichEdit1; }

    // --- The common road of a command handler ------------------------------
    using SuccessLines = std::function<void(const rfid::Reply &)>;
    // Clear the reply text, Send, Delay, then the outcome report.
    void road(const QString &commandText, int waitMs, const QString &failureText,
              const SuccessLines &success);
    // The same road whose success is the entries lines(reply, time stamp).
    using ReplyLines = QStringList (*)(const rfid::Reply &, const QString &);
    void road(const QString &commandText, int waitMs, const QString &failureText, ReplyLines lines);
    // The outcome report of the reply text as it stands: the no-reply line,
    // the success lines, the failure text + time stamp and the status-code
    // message, or the lost-packet line.
    void report(const QString &failureText, const SuccessLines &success);

    enum class Wait { Delay, Delayy };
    // The repeat loop of a repeat box: while the box is ticked, run each click
    // in turn, each followed by the wait time + added ms with the box's wait.
    void repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                    int added);
    // The same loop with the wait in ms read anew by waitMs after each click.
    void repeatLoop(QCheckBox *box, const std::vector<std::function<void()>> &clicks, Wait wait,
                    const std::function<int()> &waitMs);
    // The wait time of Edit22 in ms.
    int waitTime() const;
    void Edit22Change();

    // --- Wiring ------------------------------------------------------------
    // Runs f; an error the system does not handle reaches the error box.
    void guarded(const std::function<void()> &f);
    // Button clicks and check-box changes (ticked or unticked, by the operator
    // or from code), each through guarded.
    void onClick(QAbstractButton *button, std::function<void()> handler);
    void onToggle(QAbstractButton *box, std::function<void()> handler);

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
    void stopAll();
    bool stopping() const { return m_stopping; }

    // Controls other modules reach by name.
    PageControl *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // page 0: output format
    QWidget *TabSheet4 = nullptr; // page 1: system commands
    QWidget *TabSheet2 = nullptr; // page 2: S50/S70
    QWidget *TabSheet3 = nullptr; // page 3: Ultralight
    QWidget *TabSheet5 = nullptr; // page 4: ISO14443B
    QWidget *TabSheet6 = nullptr; // page 5: ISO15693
    QGroupBox *GroupBox2 = nullptr;
    OperationLog *RichEdit1 = nullptr;
    QLineEdit *Edit22 = nullptr;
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

signals:
    // The reply text was filled or changed; waits that watch it wake up.
    void replyChanged();
    void stopRequested();

private:
    void buildWindow();
    void buildMenus();
    void buildLogMenu();
    QAction *menuItem(QMenu *menu, const char *name, const QString &caption,
                      void (TForm1::*handler)());
    // Ends the program's message loop, when one runs.
    void endProgram();
    void waitForEvents(qint64 ms, bool untilReply);

    rfid::ReaderLibrary m_library;
    rfid::ReaderDevice m_reader{m_library};
    rfid::Exchange m_exchange;
    bool m_stopping = false;

    std::unique_ptr<CommGroup> m_comm;
    std::unique_ptr<RawFramePanel> m_rawFrame;
    std::unique_ptr<OutputFormatPage> m_outputFormat;
    std::unique_ptr<SystemCommandsPage> m_systemCommands;
    std::unique_ptr<MifarePage> m_mifare;
    std::unique_ptr<UltralightPage> m_ultralight;
    std::unique_ptr<TypeBPage> m_typeB;
    std::unique_ptr<Iso15693Page> m_iso15693;

    QPointer<TForm2> m_form2;
    std::vector<GroupWindow *> m_groupWindows;
};
