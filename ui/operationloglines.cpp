#include "operationloglines.h"

namespace operationlog {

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

QByteArray rtf(const QStringList &lines, const QString &fontFamily, double points) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ";
    appendRtfText(out, fontFamily);
    // Font size in half points.
    out += ";}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs" + QByteArray::number(qRound(points * 2)) + ' ';
    for (const QString &line : lines) {
        appendRtfText(out, line);
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

} // namespace operationlog
