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
class TForm1;

class RawFramePanel {
public:
    RawFramePanel(TForm1 &form, QWidget *sheet);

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

    // The bytes "另存为" writes: UTF-8, each line ended by "\r\n".
    static QByteArray fileBytes(const QStringList &lines);
    // The lines of a loaded file: UTF-8 (a byte-order mark dropped), or
    // GB18030 when the bytes are not valid UTF-8; lines end at "\r\n", "\n"
    // or "\r", and a break at the end opens no line.
    static QStringList fileLines(const QByteArray &bytes);

    QGroupBox *GroupBox5 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QLineEdit *Edit6 = nullptr;     // the period in ms
    QCheckBox *CheckBox3 = nullptr; // "自动发送"
    QPushButton *Button3 = nullptr; // "发送数据"
    QPushButton *Button6 = nullptr; // "载入数据"
    QPushButton *Button5 = nullptr; // "另存为"
    QPushButton *Button7 = nullptr; // "清空发送框"

private:
    TForm1 &f;
};
