#include "operationlog.h"

#include "errorbox.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

OperationLog::OperationLog(QWidget *parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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

    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (int i = 0; i < lines.size(); ++i) {
        if (!(empty && i == 0))
            cursor.insertBlock();
        cursor.insertText(lines[i]);
    }
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

QStringList OperationLog::lines() const {
    QStringList out;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        out << block.text();
    return out;
}
