// The log's rich-text writer on any log lines and any font family: the
// document is 7-bit text whose every group is closed, and reading it back
// gives the lines and the family exactly.
#include "fuzzing.h"
#include "lines.h"
#include "operationloglines.h"

namespace {

// Reads text written by the log's writer up to one of the stop texts:
// \\ \{ \} as themselves, \tab as a tab, \uN\'3f as the UTF-16 unit N, other
// printable ASCII as itself. Anything else is not the writer's.
QString readText(const QByteArray &rtf, qsizetype &at, const QByteArray &stop) {
    QString out;
    while (at < rtf.size() && !rtf.mid(at).startsWith(stop)) {
        const char c = rtf[at];
        if (c != '\\') {
            FUZZ_CHECK(c >= 0x20 && c < 0x7F && c != '{' && c != '}');
            out += QLatin1Char(c);
            ++at;
            continue;
        }
        const QByteArray rest = rtf.mid(at + 1, 8);
        if (rest.startsWith('\\') || rest.startsWith('{') || rest.startsWith('}')) {
            out += QLatin1Char(rest[0]);
            at += 2;
        } else if (rest.startsWith("tab ")) {
            out += QLatin1Char('\t');
            at += 5;
        } else {
            FUZZ_CHECK(rest.startsWith('u'));
            qsizetype end = at + 2;
            if (end < rtf.size() && rtf[end] == '-')
                ++end;
            while (end < rtf.size() && rtf[end] >= '0' && rtf[end] <= '9')
                ++end;
            bool ok = false;
            const int value = rtf.mid(at + 2, end - at - 2).toInt(&ok);
            FUZZ_CHECK(ok && value >= -32768 && value <= 32767);
            FUZZ_CHECK(rtf.mid(end, 4) == "\\'3f");
            out += QChar(static_cast<char16_t>(static_cast<std::int16_t>(value)));
            at = end + 4;
        }
    }
    FUZZ_CHECK(at < rtf.size());
    at += stop.size();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const int pixels = 1 + data[0] % 64;
    QStringList lines = fuzz::utf8Lines(data + 1, size - 1);
    const QString family = lines.takeFirst();
    const QByteArray rtf = operationlog::rtf(lines, family, pixels * 72.0 / 96.0);

    for (const char c : rtf)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 ";
    FUZZ_CHECK(rtf.startsWith(head));
    qsizetype at = head.size();
    FUZZ_CHECK(readText(rtf, at, ";}}\r\n") == family);
    const QByteArray paragraph = "\\viewkind4\\uc1\\pard\\f0\\fs";
    FUZZ_CHECK(rtf.mid(at).startsWith(paragraph));
    at += paragraph.size();
    while (at < rtf.size() && rtf[at] >= '0' && rtf[at] <= '9')
        ++at;
    FUZZ_CHECK(at < rtf.size() && rtf[at] == ' ');
    ++at;
    QStringList read;
    while (at < rtf.size() && rtf.mid(at) != "}\r\n")
        read << readText(rtf, at, "\\par\r\n");
    FUZZ_CHECK(rtf.mid(at) == "}\r\n");
    FUZZ_CHECK(read == lines);
    return 0;
}
