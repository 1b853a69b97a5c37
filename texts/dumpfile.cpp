#include "dumpfile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace dumps {

namespace {

// A block that was not read, in .eml: "--" for each of its bytes.
const QString kUnreadByte = QStringLiteral("--");

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Exactly 2 * bytes hex digits, nothing else.
std::optional<QByteArray> strictHex(const QString &text, int bytes) {
    if (text.size() != 2 * bytes)
        return std::nullopt;
    for (const QChar c : text)
        if (!isHexDigit(c))
            return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

QString blockName(int block) {
    return QStringLiteral("%1").arg(block, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<Dump> fail(QString *error, const QString &why) {
    if (error)
        *error = why;
    return std::nullopt;
}

// "64 or 256" for the layouts, in blocks or in bytes.
QString sizes(const QList<Layout> &layouts, bool inBytes) {
    QStringList all;
    for (const Layout &l : layouts)
        all << QString::number(l.blockCount * (inBytes ? l.blockBytes : 1));
    return all.join(QStringLiteral(" or "));
}

std::optional<Dump> parseBin(const QByteArray &bytes, const QList<Layout> &layouts,
                             QString *error) {
    for (const Layout &layout : layouts) {
        if (bytes.size() != qsizetype(layout.blockCount) * layout.blockBytes)
            continue;
        Dump dump = Dump::empty(layout);
        for (int b = 0; b < layout.blockCount; ++b)
            dump.blocks[b] = bytes.mid(qsizetype(b) * layout.blockBytes, layout.blockBytes);
        return dump;
    }
    return fail(error, QStringLiteral("%1 bytes; a dump of this card holds %2")
                           .arg(bytes.size())
                           .arg(sizes(layouts, true)));
}

std::optional<Dump> parseEml(const QByteArray &bytes, const QList<Layout> &layouts,
                             QString *error) {
    QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const Layout &layout : layouts) {
        if (lines.size() != layout.blockCount)
            continue;
        Dump dump = Dump::empty(layout);
        const QString unread = kUnreadByte.repeated(layout.blockBytes);
        for (int b = 0; b < layout.blockCount; ++b) {
            if (lines[b] == unread)
                continue;
            const std::optional<QByteArray> block = strictHex(lines[b], layout.blockBytes);
            if (!block)
                return fail(error, QStringLiteral("line %1: not %2 bytes in hex, nor %3")
                                       .arg(b + 1)
                                       .arg(layout.blockBytes)
                                       .arg(unread));
            dump.blocks[b] = *block;
        }
        return dump;
    }
    return fail(error, QStringLiteral("%1 lines; a dump of this card has %2")
                           .arg(lines.size())
                           .arg(sizes(layouts, false)));
}

std::optional<Dump> parseJson(const QByteArray &bytes, const QList<Layout> &layouts,
                              QString *error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("not JSON: %1 at byte %2")
                               .arg(parseError.errorString())
                               .arg(parseError.offset));
    if (!document.isObject())
        return fail(error, QStringLiteral("not a JSON object"));
    const QJsonObject o = document.object();
    const QString type = o.value(QStringLiteral("type")).toString();
    const Layout *layout = nullptr;
    QStringList types;
    for (const Layout &l : layouts) {
        types << l.type;
        if (l.type == type)
            layout = &l;
    }
    if (!layout)
        return fail(error, QStringLiteral("\"type\" is '%1', not %2")
                               .arg(type, types.join(QStringLiteral(" or "))));
    if (o.value(QStringLiteral("block_count")).toInt(-1) != layout->blockCount ||
        o.value(QStringLiteral("block_size")).toInt(-1) != layout->blockBytes)
        return fail(error, QStringLiteral("\"block_count\" and \"block_size\" must be %1 and %2")
                               .arg(layout->blockCount)
                               .arg(layout->blockBytes));
    const QJsonValue uid = o.value(QStringLiteral("uid"));
    const QString uidText = uid.toString();
    if (!uid.isString() || !strictHex(uidText, int(uidText.size() / 2)))
        return fail(error, QStringLiteral("\"uid\" is not hex bytes"));
    const QJsonValue blocks = o.value(QStringLiteral("blocks"));
    if (!blocks.isObject())
        return fail(error, QStringLiteral("\"blocks\" is not an object"));
    Dump dump = Dump::empty(*layout, uidText.toUpper());
    const QJsonObject all = blocks.toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const std::optional<QByteArray> number = strictHex(it.key(), 1);
        const int block = number ? static_cast<unsigned char>(number->at(0)) : -1;
        if (block < 0 || block >= layout->blockCount)
            return fail(error, QStringLiteral("block \"%1\": not a block number from 00 to %2")
                                   .arg(it.key(), blockName(layout->blockCount - 1)));
        if (!dump.blocks[block].isEmpty())
            return fail(error, QStringLiteral("block %1 given twice").arg(blockName(block)));
        const std::optional<QByteArray> data = strictHex(it.value().toString(), layout->blockBytes);
        if (!data)
            return fail(error, QStringLiteral("block %1: not %2 bytes in hex")
                                   .arg(blockName(block))
                                   .arg(layout->blockBytes));
        dump.blocks[block] = *data;
    }
    return dump;
}

} // namespace

std::optional<Format> formatOf(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("bin"))
        return Format::Bin;
    if (suffix == QLatin1String("eml"))
        return Format::Eml;
    if (suffix == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

QString formatList() {
    return QStringLiteral(".bin, .eml, .json");
}

Layout mifare1k() {
    return {QStringLiteral("mifare-1k"), 64, 16};
}
Layout mifare4k() {
    return {QStringLiteral("mifare-4k"), 256, 16};
}
Layout ultralightCard() {
    return {QStringLiteral("ultralight"), 16, 4};
}
Layout iso15693Tag(int blockCount, int blockBytes) {
    return {QStringLiteral("iso15693"), blockCount, blockBytes};
}

Dump Dump::empty(const Layout &layout, const QString &uid) {
    Dump dump;
    dump.layout = layout;
    dump.uid = uid;
    for (int b = 0; b < layout.blockCount; ++b)
        dump.blocks << QByteArray();
    return dump;
}

int Dump::unread() const {
    int count = 0;
    for (const QByteArray &block : blocks)
        count += block.isEmpty() ? 1 : 0;
    return count;
}

QByteArray serialize(const Dump &dump, Format format) {
    const int size = dump.layout.blockBytes;
    QByteArray out;
    switch (format) {
    case Format::Bin:
        for (const QByteArray &block : dump.blocks)
            out += block.isEmpty() ? QByteArray(size, '\0') : block;
        break;
    case Format::Eml:
        for (const QByteArray &block : dump.blocks)
            out += (block.isEmpty() ? kUnreadByte.repeated(size) : hexOf(block)).toLatin1() + '\n';
        break;
    case Format::Json: {
        QJsonObject blocks;
        for (int b = 0; b < dump.blocks.size(); ++b)
            if (!dump.blocks[b].isEmpty())
                blocks.insert(blockName(b), hexOf(dump.blocks[b]));
        const QJsonObject o{{QStringLiteral("type"), dump.layout.type},
                            {QStringLiteral("uid"), dump.uid},
                            {QStringLiteral("block_size"), size},
                            {QStringLiteral("block_count"), dump.layout.blockCount},
                            {QStringLiteral("blocks"), blocks}};
        out = QJsonDocument(o).toJson(QJsonDocument::Indented);
        break;
    }
    }
    return out;
}

std::optional<Dump> parse(const QByteArray &bytes, Format format, const QList<Layout> &layouts,
                          QString *error) {
    switch (format) {
    case Format::Bin:
        return parseBin(bytes, layouts, error);
    case Format::Eml:
        return parseEml(bytes, layouts, error);
    case Format::Json:
        return parseJson(bytes, layouts, error);
    }
    return fail(error, QStringLiteral("unknown format"));
}

} // namespace dumps
