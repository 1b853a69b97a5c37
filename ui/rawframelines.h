// The raw frame panel's files without widgets: "另存为" writes the memo's
// lines, "载入数据" reads them back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rawframe {

// Lines of a text; an empty text has none, and a line break at the very end
// opens no line of its own.
QStringList splitLines(const QString &text);

// The bytes "另存为" writes: UTF-8, each line ended by "\r\n".
QByteArray fileBytes(const QStringList &lines);
// The lines of a loaded file: UTF-8 (a byte-order mark dropped), or GB18030
// when the bytes are not valid UTF-8; lines end at "\r\n", "\n" or "\r", and
// a break at the end opens no line.
QStringList fileLines(const QByteArray &bytes);

} // namespace rawframe
