#include "rawframe.h"

#include "errorbox.h"
#include "filedialog.h"
#include "plaintextedit.h"
#include "rawframelines.h"
#include "road.h"
#include "widgets.h"

#include <QPlainTextEdit>

RawFramePanel::RawFramePanel(Road &road, QWidget *sheet, FileDialog &open, FileDialog &save,
                             QWidget *dialogParent)
    : m_road(road), m_open(open), m_save(save), m_dialogParent(dialogParent) {
    build(sheet);
    connectHandlers();
}

void RawFramePanel::build(QWidget *sheet) {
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
}

void RawFramePanel::connectHandlers() {
    m_road.onClick(Button3, [this] { Button3Click(); });
    m_road.onClick(Button6, [this] { Button6Click(); });
    m_road.onClick(Button5, [this] { Button5Click(); });
    m_road.onClick(Button7, [this] { Button7Click(); });
    m_road.onToggle(CheckBox3, [this] { CheckBox3Click(); });
}

void RawFramePanel::Button3Click() {
    // The frame goes out before the period is read: a period that is not a
    // number stops here, after the send.
    m_road.SendHex(Memo1->toPlainText());
    m_road.Delayy(strToInt(Edit6->text()));
}

void RawFramePanel::CheckBox3Click() {
    m_road.repeatLoop(CheckBox3, {[this] { Button3Click(); }}, Road::Wait::Delay,
                      [this] { return strToInt(Edit6->text()); });
}

void RawFramePanel::Button5Click() {
    m_save.title = QStringLiteral("保存接收数据！");
    m_save.filter = QStringLiteral("文本文件(.txt)|*.txt");
    if (!m_save.execute(m_dialogParent))
        return;
    writeFile(m_save.fileName(), rawframe::fileBytes(memoLines()));
}

void RawFramePanel::Button6Click() {
    // The filter stays as the dialog has it: both dialogs offer text files.
    m_open.title = QStringLiteral("载入数据！");
    if (!m_open.execute(m_dialogParent))
        return;
    // Read and decoded in full before the memo changes: a failure keeps it.
    setMemoLines(rawframe::fileLines(readFile(m_open.fileName())));
}

void RawFramePanel::Button7Click() {
    Memo1->clear();
}

QStringList RawFramePanel::memoLines() const {
    return rawframe::splitLines(Memo1->toPlainText());
}

void RawFramePanel::setMemoLines(const QStringList &lines) {
    // Each line with its break, so that a single empty line stays a line.
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    Memo1->setPlainText(text);
}
