#include "operationlog.h"

#include "errorbox.h"
#include "skins.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

OperationLog::OperationLog(QWidget *parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(skins::font(13));
    // The selection stays visible when the log loses the focus.
    QPalette p = palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    setPalette(p);
    m_paintTimer.setSingleShot(true);
    m_paintTimer.setInterval(kPaintIntervalMs);
    connect(&m_paintTimer, &QTimer::timeout, this, &OperationLog::flushPaint);
}

namespace {
QStringList entryLines(QString entry) {
    bool emptyLineAfter = false;
    if (entry.endsWith(QLatin1String("\r\n"))) {
        entry.chop(2);
        emptyLineAfter = true;
    } else if (entry.endsWith(QLatin1Char('\r'))) {
        entry.chop(1); // a carriage return alone ends the line it stands on
    }
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = entry.split(breaks);
    if (emptyLineAfter)
        lines << QString();
    return lines;
}
} // namespace

int OperationLog::used() const {
    const QTextDocument *doc = document();
    // characterCount counts one paragraph separator per block plus a final one.
    return doc->characterCount() - 1 + (doc->blockCount() - 1);
}

void OperationLog::addEntry(const QString &entry) {
    const QStringList lines = entryLines(entry);
    const bool empty = document()->isEmpty() && document()->blockCount() == 1;
    int needed = 0;
    for (const QString &line : lines)
        needed += line.size() + 2;
    if (empty)
        needed -= 2;
    if (used() + needed > kCapacity)
        throw SystemError(QStringLiteral("RichEdit line insertion error"));

    // What the system writes is not the operator's edit: undo never takes
    // an entry away, so an entry starts the undo history afresh.
    document()->setUndoRedoEnabled(false);
    const QScrollBar *bar = verticalScrollBar();
    schedulePaint(m_followEnd || bar->value() == bar->maximum());
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (int i = 0; i < lines.size(); ++i) {
        if (!(empty && i == 0))
            cursor.insertBlock();
        cursor.insertText(lines[i]);
    }
    cursor.endEditBlock();
    document()->setUndoRedoEnabled(true);
}

void OperationLog::schedulePaint(bool followEnd) {
    m_followEnd = followEnd;
    if (m_paintTimer.isActive())
        return;
    setUpdatesEnabled(false);
    m_paintTimer.start();
}

void OperationLog::flushPaint() {
    m_paintTimer.stop();
    if (m_followEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_followEnd = false;
    setUpdatesEnabled(true);
}

QStringList OperationLog::lines() const {
    QStringList out;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        out << block.text();
    return out;
}

namespace {
void appendRtfText(QByteArray &out, const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            // \uN takes a signed 16-bit number; the fallback is one "?",
            // written as a hex escape so that it cannot join the next word.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "\\'3f";
        }
    }
}
} // namespace

QByteArray OperationLog::rtf(const QStringList &lines, const QFont &font) {
    // Font size in half points: pixels at 96 per inch, or the point size.
    const double points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : font.pointSizeF();
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ";
    appendRtfText(out, font.family());
    out += ";}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs" + QByteArray::number(qRound(points * 2)) + ' ';
    for (const QString &line : lines) {
        appendRtfText(out, line);
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

void OperationLog::saveRtf(const QString &path) const {
    writeFile(path, rtf(lines(), font()));
}
