#include "rawframe.h"

#include "errorbox.h"
#include "filedialog.h"
#include "plaintextedit.h"
#include "rawframelines.h"
#include "road.h"
#include "widgets.h"

#include <QPlainTextEdit>

namespace {

// The panel's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char panelGroup[] = "GroupBox5";
constexpr char framesMemo[] = "Memo1";
constexpr char periodEdit[] = "Edit6";
constexpr char autoSendBox[] = "CheckBox3";
constexpr char sendButton[] = "Button3";
constexpr char loadButton[] = "Button6";
constexpr char saveAsButton[] = "Button5";
constexpr char clearButton[] = "Button7";
} // namespace name

} // namespace

RawFramePanel::RawFramePanel(Road &road, QWidget *sheet, FileDialog &open, FileDialog &save,
                             QWidget *dialogParent)
    : m_road(road), m_open(open), m_save(save), m_dialogParent(dialogParent) {
    build(sheet);
    connectHandlers();
}

void RawFramePanel::build(QWidget *sheet) {
    panelGroup = form::group(sheet, name::panelGroup, tr("发送信息"), 16, 496, 441, 153);
    framesMemo = form::place(new PlainTextEdit(panelGroup), name::framesMemo, 8, 16, 425, 57);
    framesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    framesMemo->setPlainText(QStringLiteral("AA 00 03 85 01 78 ff BB"));
    form::label(panelGroup, tr("周期："), 21, 92);
    periodEdit = form::edit(panelGroup, name::periodEdit, QStringLiteral("1000"), 69, 84, 51, 21);
    form::label(panelGroup, tr("毫秒      "), 125, 92);
    autoSendBox = form::checkBox(panelGroup, name::autoSendBox, tr("自动发送"), 213, 88);
    sendButton = form::button(panelGroup, name::sendButton, tr("发送数据"), 24, 120);
    loadButton = form::button(panelGroup, name::loadButton, tr("载入数据"), 116, 120);
    saveAsButton = form::button(panelGroup, name::saveAsButton, tr("另存为"), 214, 120);
    clearButton = form::button(panelGroup, name::clearButton, tr("清空发送框"), 313, 120, 89);
    panelGroup->setVisible(false);
}

void RawFramePanel::connectHandlers() {
    m_road.onClick(sendButton, [this] { onSend(); });
    m_road.onClick(loadButton, [this] { onLoad(); });
    m_road.onClick(saveAsButton, [this] { onSaveAs(); });
    m_road.onClick(clearButton, [this] { onClear(); });
    m_road.onToggle(autoSendBox, [this] { onAutoSend(); });
}

void RawFramePanel::onSend() {
    // The frame goes out before the period is read: a period that is not a
    // number stops here, after the send.
    m_road.sendHex(framesMemo->toPlainText());
    m_road.pause(strToInt(periodEdit->text()));
}

void RawFramePanel::onAutoSend() {
    m_road.repeatLoop(autoSendBox, {[this] { onSend(); }}, Road::Wait::ForReply,
                      [this] { return strToInt(periodEdit->text()); });
}

void RawFramePanel::onSaveAs() {
    m_save.title = tr("保存接收数据！");
    m_save.filter = tr("文本文件(.txt)|*.txt");
    if (!m_save.execute(m_dialogParent))
        return;
    writeFile(m_save.fileName(), rawframe::fileBytes(memoLines()));
}

void RawFramePanel::onLoad() {
    // The filter stays as the dialog has it: both dialogs offer text files.
    m_open.title = tr("载入数据！");
    if (!m_open.execute(m_dialogParent))
        return;
    // Read and decoded in full before the memo changes: a failure keeps it.
    setMemoLines(rawframe::fileLines(readFile(m_open.fileName())));
}

void RawFramePanel::onClear() {
    framesMemo->clear();
}

QStringList RawFramePanel::memoLines() const {
    return rawframe::splitLines(framesMemo->toPlainText());
}

void RawFramePanel::setMemoLines(const QStringList &lines) {
    // Each line with its break, so that a single empty line stays a line.
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    framesMemo->setPlainText(text);
}
