#include "rawframelines.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace rawframe {

QStringList splitLines(const QString &text) {
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray fileBytes(const QStringList &lines) {
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

QStringList fileLines(const QByteArray &bytes) {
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

} // namespace rawframe
