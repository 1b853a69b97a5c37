#include "operationlog.h"

#include "errorbox.h"
#include "operationloglines.h"
#include "skins.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

OperationLog::OperationLog(QWidget *parent) : PlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(skins::font(13));
    // The selection stays visible when the log loses the focus.
    QPalette p = palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &OperationLog::flush);
}

namespace {
// The characters that end a block of the document. An entry's lines are
// split at each of them (a CR LF pair ends one line), so that a line of the
// log is always one block.
bool endsBlock(QChar c) {
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
    case 0x2029: // paragraph separator
    case 0xFDD0: // frame start
    case 0xFDD1: // frame end
        return true;
    default:
        return false;
    }
}

QStringList entryLines(QString entry) {
    bool emptyLineAfter = false;
    if (entry.endsWith(QLatin1String("\r\n"))) {
        entry.chop(2);
        emptyLineAfter = true;
    } else if (entry.endsWith(QLatin1Char('\r'))) {
        entry.chop(1); // a carriage return alone ends the line it stands on
    }
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        if (!endsBlock(entry[i]))
            continue;
        lines << entry.mid(start, i - start);
        if (entry[i] == u'\r' && i + 1 < entry.size() && entry[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines << (start == 0 ? entry : entry.mid(start));
    if (emptyLineAfter)
        lines << QString();
    return lines;
}
} // namespace

bool OperationLog::documentEmpty() const {
    return document()->isEmpty() && document()->blockCount() == 1;
}

int OperationLog::used() const {
    const QTextDocument *doc = document();
    // characterCount counts one paragraph separator per block plus a final one.
    return doc->characterCount() - 1 + (doc->blockCount() - 1) + m_heldUsed;
}

void OperationLog::addEntry(const QString &entry) {
    // The journal keeps what the full log refuses too: the error box says
    // only that the log is full, the journal what the entry said.
    if (m_journal)
        m_journal(entry);
    const QStringList lines = entryLines(entry);
    const bool empty = documentEmpty() && m_held.isEmpty();
    int needed = 0;
    for (const QString &line : lines)
        needed += line.size() + 2;
    if (empty)
        needed -= 2;
    if (used() + needed > kCapacity)
        throw SystemError(QStringLiteral("RichEdit line insertion error"));
    m_held << lines;
    m_heldUsed += needed;
    // The first entry after a quiet spell is shown at the next turn of the
    // event loop; while entries keep coming, at most every kShowIntervalMs.
    if (!m_flushTimer.isActive()) {
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kShowIntervalMs;
        m_flushTimer.start(static_cast<int>(std::max<qint64>(0, kShowIntervalMs - since)));
    }
}

// Entries held since the last flush go into the document in one edit: the
// document then lays out its end for the scroll bars and repaints once.
void OperationLog::flush() {
    m_flushTimer.stop();
    if (m_held.isEmpty())
        return;
    m_sinceFlush.start();
    QString text = m_held.join(QChar::ParagraphSeparator);
    if (!documentEmpty())
        text.prepend(QChar::ParagraphSeparator);
    m_held.clear();
    m_heldUsed = 0;

    QScrollBar *bar = verticalScrollBar();
    const bool followEnd = bar->value() == bar->maximum();
    // What the system writes is not the operator's edit: undo never takes
    // an entry away, so entries start the undo history afresh.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    document()->setUndoRedoEnabled(true);
    if (followEnd)
        bar->setValue(bar->maximum());
}

void OperationLog::clear() {
    m_flushTimer.stop();
    m_held.clear();
    m_heldUsed = 0;
    PlainTextEdit::clear();
}

bool OperationLog::event(QEvent *e) {
    if (isInput(e))
        flush();
    return PlainTextEdit::event(e);
}

bool OperationLog::viewportEvent(QEvent *e) {
    if (isInput(e))
        flush();
    return PlainTextEdit::viewportEvent(e);
}

bool OperationLog::isInput(const QEvent *e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QStringList OperationLog::lines() const {
    QStringList out;
    if (!(documentEmpty() && !m_held.isEmpty()))
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            out << block.text();
    return out + m_held;
}

void OperationLog::saveRtf(const QString &path) const {
    // Font size in points: pixels at 96 per inch, or the point size.
    const QFont f = font();
    const double points = f.pixelSize() > 0 ? f.pixelSize() * 72.0 / 96.0 : f.pointSizeF();
    writeFile(path, operationlog::rtf(lines(), f.family(), points));
}
