// The raw frame panel ("发送信息"): complete frames in hex, typed or loaded,
// sent as they stand, once or repeatedly at the panel's period.
#pragma once

#include <QCoreApplication>
#include <QStringList>

class QByteArray;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class FileDialog;
class Road;

class RawFramePanel {
    Q_DECLARE_TR_FUNCTIONS(RawFramePanel)

public:
    // The window's two file dialogs serve the panel too; dialogParent owns them on screen.
    RawFramePanel(Road &road, QWidget *sheet, FileDialog &open, FileDialog &save,
                  QWidget *dialogParent);

    // The repeat box a page change unticks: auto-send.
    QCheckBox *pageChangeBox() const { return autoSendBox; }

    // "发送数据": the memo's text through sendHex unframed, then pause for
    // the period in its edit. No reply text is cleared and no report written.
    void onSend();
    // "载入数据": the memo's lines replaced by those of a chosen file.
    void onLoad();
    // "另存为": the memo's lines to a chosen file, each ended by "\r\n".
    void onSaveAs();
    // "清空发送框": the memo emptied.
    void onClear();
    // Auto-send: while its box is ticked, "发送数据" then waitForReply for the
    // period read anew.
    void onAutoSend();

    // The memo's lines; an empty memo has none, and a line break at the
    // very end opens no line of its own.
    QStringList memoLines() const;
    void setMemoLines(const QStringList &lines);

    QGroupBox *panelGroup = nullptr;
    QPlainTextEdit *framesMemo = nullptr;
    QLineEdit *periodEdit = nullptr;     // the period in ms
    QCheckBox *autoSendBox = nullptr;    // "自动发送"
    QPushButton *sendButton = nullptr;   // "发送数据"
    QPushButton *loadButton = nullptr;   // "载入数据"
    QPushButton *saveAsButton = nullptr; // "另存为"
    QPushButton *clearButton = nullptr;  // "清空发送框"

private:
    void build(QWidget *sheet);
    void connectHandlers();

    Road &m_road;
    FileDialog &m_open;
    FileDialog &m_save;
    QWidget *m_dialogParent;
};
