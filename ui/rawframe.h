// The raw frame panel ("发送信息"): complete frames in hex, typed or loaded,
// sent as they stand, once or repeatedly at the panel's period.
#pragma once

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
public:
    // The window's two file dialogs serve the panel too; dialogParent owns them on screen.
    RawFramePanel(Road &road, QWidget *sheet, FileDialog &open, FileDialog &save,
                  QWidget *dialogParent);

    // The repeat box a page change unticks: auto-send.
    QCheckBox *pageChangeBox() const { return CheckBox3; }

    // "发送数据": the memo's text through SendHex unframed, then Delayy for
    // the period in Edit6. No reply text is cleared and no report written.
    void Button3Click();
    // "载入数据": the memo's lines replaced by those of a chosen file.
    void Button6Click();
    // "另存为": the memo's lines to a chosen file, each ended by "\r\n".
    void Button5Click();
    // "清空发送框": the memo emptied.
    void Button7Click();
    // Auto-send: while CheckBox3 is ticked, "发送数据" then Delay for the
    // period read anew.
    void CheckBox3Click();

    // The memo's lines; an empty memo has none, and a line break at the
    // very end opens no line of its own.
    QStringList memoLines() const;
    void setMemoLines(const QStringList &lines);

    QGroupBox *GroupBox5 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QLineEdit *Edit6 = nullptr;     // the period in ms
    QCheckBox *CheckBox3 = nullptr; // "自动发送"
    QPushButton *Button3 = nullptr; // "发送数据"
    QPushButton *Button6 = nullptr; // "载入数据"
    QPushButton *Button5 = nullptr; // "另存为"
    QPushButton *Button7 = nullptr; // "清空发送框"

private:
    void build(QWidget *sheet);
    void connectHandlers();

    Road &m_road;
    FileDialog &m_open;
    FileDialog &m_save;
    QWidget *m_dialogParent;
};
