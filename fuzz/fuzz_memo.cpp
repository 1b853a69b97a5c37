// The raw frame panel's file writer and reader: any file loads into lines
// without line breaks, and the memo's lines saved and loaded come back the same.
#include "fuzzing.h"
#include "lines.h"
#include "rawframelines.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Any file, UTF-8 or not.
    const QByteArray file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &line : rawframe::fileLines(file))
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    // Memo lines hold no line breaks: "另存为" then "载入数据" gives them back.
    QStringList lines = fuzz::utf8Lines(data, size);
    for (QString &line : lines) {
        line.remove(QLatin1Char('\r'));
        line.remove(QLatin1Char('\n'));
    }
    // A byte-order mark at the very start is taken as the file's, not the line's.
    if (!lines.isEmpty() && lines[0].startsWith(QChar(0xFEFF)))
        return 0;
    const QByteArray saved = rawframe::fileBytes(lines);
    FUZZ_CHECK(rawframe::fileLines(saved) == lines);
    return 0;
}
