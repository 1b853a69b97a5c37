#include "rawframe.h"

#include "errorbox.h"
#include "plaintextedit.h"
#include "tform1.h"
#include "widgets.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringDecoder>

RawFramePanel::RawFramePanel(TForm1 &form, QWidget *sheet) : f(form) {
    GroupBox5 = form::group(sheet, "GroupBox5", QStringLiteral("发送信息"), 16, 496, 441, 153);
    Memo1 = form::place(new PlainTextEdit(GroupBox5), "Memo1", 8, 16, 425, 57);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("AA 00 03 85 01 78 ff BB"));
    form::label(GroupBox5, QStringLiteral("周期："), 21, 92);
    Edit6 = form::edit(GroupBox5, "Edit6", QStringLiteral("1000"), 69, 84, 51, 21);
    form::label(GroupBox5, QStringLiteral("毫秒      "), 125, 92);
    CheckBox3 = form::checkBox(GroupBox5, "CheckBox3", QStringLiteral("自动发送"), 213, 88);
    Button3 = form::button(GroupBox5, "Button3", QStringLiteral("发送数据"), 24, 120);
    Button6 = form::button(GroupBox5, "Button6", QStringLiteral("载入数据"), 116, 120);
    Button5 = form::button(GroupBox5, "Button5", QStringLiteral("另存为"), 214, 120);
    Button7 = form::button(GroupBox5, "Button7", QStringLiteral("清空发送框"), 313, 120, 89);
    GroupBox5->setVisible(false);

    f.onClick(Button3, [this] { Button3Click(); });
    f.onClick(Button6, [this] { Button6Click(); });
    f.onClick(Button5, [this] { Button5Click(); });
    f.onClick(Button7, [this] { Button7Click(); });
    f.onToggle(CheckBox3, [this] { CheckBox3Click(); });
}

void RawFramePanel::Button3Click() {
    // The frame goes out before the period is read: a period that is not a
    // number stops here, after the send.
    f.SendHex(Memo1->toPlainText());
    f.Delayy(strToInt(Edit6->text()));
}

void RawFramePanel::CheckBox3Click() {
    f.repeatLoop(CheckBox3, {[this] { Button3Click(); }}, TForm1::Wait::Delay,
                 [this] { return strToInt(Edit6->text()); });
}

void RawFramePanel::Button5Click() {
    f.SaveDialog1.title = QStringLiteral("保存接收数据！");
    f.SaveDialog1.filter = QStringLiteral("文本文件(.txt)|*.txt");
    if (!f.SaveDialog1.execute(&f))
        return;
    writeFile(f.SaveDialog1.fileName(), fileBytes(memoLines()));
}

void RawFramePanel::Button6Click() {
    // The filter stays as the dialog has it: both dialogs offer text files.
    f.OpenDialog1.title = QStringLiteral("载入数据！");
    if (!f.OpenDialog1.execute(&f))
        return;
    // Read and decoded in full before the memo changes: a failure keeps it.
    setMemoLines(fileLines(readFile(f.OpenDialog1.fileName())));
}

void RawFramePanel::Button7Click() {
    Memo1->clear();
}

namespace {
// Lines of a text; a break at the very end opens no line of its own.
QStringList splitLines(const QString &text) {
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QStringList RawFramePanel::memoLines() const {
    return splitLines(Memo1->toPlainText());
}

void RawFramePanel::setMemoLines(const QStringList &lines) {
    // Each line with its break, so that a single empty line stays a line.
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    Memo1->setPlainText(text);
}

QByteArray RawFramePanel::fileBytes(const QStringList &lines) {
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

QStringList RawFramePanel::fileLines(const QByteArray &bytes) {
    // Stateless: a sequence cut off at the end counts as invalid too. The
    // decoder drops a leading byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        // Files written in the Chinese code page. Qt reaches GB18030 through
        // ICU; without it the bytes are kept as UTF-8 with replacements.
        QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
        if (gb18030.isValid())
            text = gb18030.decode(bytes);
    }
    return splitLines(text);
}
