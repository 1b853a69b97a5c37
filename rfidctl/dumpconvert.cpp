// dump convert: a dump file into another format, without a reader. What the
// format cannot hold is refused by name, or left out with --force and said.
#include "dumps.h"

#include "output.h"

#include <QJsonDocument>

namespace rfidctl {

namespace {

// The largest ISO 15693 memory a command addresses: 256 blocks of at most 32
// bytes.
constexpr int kMostTagBlocks = 256;
constexpr int kMostTagBlockBytes = 32;

const QStringList kTypes{QStringLiteral("mifare-1k"), QStringLiteral("mifare-4k"),
                         QStringLiteral("ultralight"), QStringLiteral("iso15693")};

// ISO 15693 dumps from .bin and .eml have the block size these commands
// are sized for.
constexpr int kTagBlockBytes = 4;

// The cards a file may hold: Mifare Classic and Ultralight by their sizes,
// an ISO 15693 tag as its own .json names it, or as --type iso15693 says of
// a .bin or .eml (which do not say which card they are): 4-byte blocks, as
// many as the file holds. --type keeps to the one card.
QList<dumps::Layout> layoutsOf(const QByteArray &bytes, const QString &type) {
    QList<dumps::Layout> layouts;
    for (const dumps::Layout &l : {dumps::mifare1k(), dumps::mifare4k(), dumps::ultralightCard()})
        if (type.isEmpty() || l.type == type)
            layouts << l;
    const QString tag = dumps::iso15693Tag(0, 0).type;
    if (!type.isEmpty() && type != tag)
        return layouts;
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const int blocks = o.value(QStringLiteral("block_count")).toInt(-1);
    const int size = o.value(QStringLiteral("block_size")).toInt(-1);
    if (o.value(QStringLiteral("type")).toString() == tag && blocks >= 1 &&
        blocks <= kMostTagBlocks && size >= 1 && size <= kMostTagBlockBytes)
        return layouts << dumps::iso15693Tag(blocks, size);
    if (type == tag) {
        // A .bin by its size, an .eml by its lines.
        if (bytes.size() % kTagBlockBytes == 0 && bytes.size() / kTagBlockBytes >= 1 &&
            bytes.size() / kTagBlockBytes <= kMostTagBlocks)
            layouts << dumps::iso15693Tag(int(bytes.size() / kTagBlockBytes), kTagBlockBytes);
        QByteArray text = bytes;
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        const int lines = int(text.count('\n')) + 1;
        if (lines <= kMostTagBlocks)
            layouts << dumps::iso15693Tag(lines, kTagBlockBytes);
    }
    return layouts;
}

int dumpConvert(Context &c, const Args &a) {
    const QString type =
        a.has(QStringLiteral("type"))
            ? oneOf(QStringLiteral("type"), a.value(QStringLiteral("type")), kTypes)
            : QString();
    DumpIn in = readDump(
        a, [&](const QByteArray &bytes) { return layoutsOf(bytes, type); },
        QStringLiteral("in-format"));
    if (!type.isEmpty() && in.dump.layout.type != type)
        throw UsageError(QStringLiteral("--in: %1 is a dump of a %2 card, not %3")
                             .arg(in.name, in.dump.layout.type, type));
    DumpOut out(a, c);
    // A file without a UID of its own (.bin, .eml) has the card's in its blocks.
    if (in.dump.uid.isEmpty())
        in.dump.uid = dumps::checkedUidInBlocks(in.dump);
    const dumps::Dump &dump = in.dump;
    if (const QString why = dumps::refusal(dump, out.format()); !why.isEmpty())
        throw UsageError(QStringLiteral("--format: ") + why);
    if (const QString why = out.leftOutRefusal(dump); !why.isEmpty())
        throw UsageError(QStringLiteral("--out: ") + why);
    const QStringList leftOut = dumps::leftOut(dump, out.format());
    if (const QString why = out.commit(dump); !why.isEmpty())
        throw OutputError(QStringLiteral("--out: ") + why);

    Outcome o;
    const QString uid = dump.uid.isEmpty() ? QStringLiteral("of no known UID") : dump.uid;
    const QString line =
        QStringLiteral("%1 (%2, %3 %4, %5 of %6 blocks) converted to %7 (%8)%9")
            .arg(in.name, dumps::formatName(in.format), dump.layout.type, uid,
                 QString::number(dump.layout.blockCount - dump.unread()),
                 QString::number(dump.layout.blockCount),
                 out.toStandardOutput() ? QStringLiteral("standard output") : out.name(),
                 dumps::formatName(out.format()),
                 leftOut.isEmpty()
                     ? QString()
                     : QStringLiteral(" without ") + leftOut.join(QStringLiteral("; ")));
    // The summary goes where the dump does not.
    if (out.toStandardOutput())
        warn(line);
    else
        o.lines << line;
    o.json = resultJson(true, QJsonValue(), QJsonValue(),
                        {{QStringLiteral("in"), in.name},
                         {QStringLiteral("in_format"), dumps::formatName(in.format)},
                         {QStringLiteral("file"), out.name()},
                         {QStringLiteral("format"), dumps::formatName(out.format())},
                         {QStringLiteral("type"), dump.layout.type},
                         {QStringLiteral("uid"), dump.uid},
                         {QStringLiteral("blocks"), dump.layout.blockCount},
                         {QStringLiteral("unread"), dump.unread()},
                         {QStringLiteral("left_out"), QJsonArray::fromStringList(leftOut)}});
    print(o, c.style);
    return kExitOk;
}

} // namespace

void appendDumpCommands(QList<Sub> &subs) {
    const QString formats = dumps::formatNames().join(QLatin1Char('|'));
    subs << Sub{QStringLiteral("dump convert"),
                QString(),
                QStringLiteral("a dump file into another format, without a reader"),
                {dumpInOption(),
                 {QStringLiteral("in-format"), formats,
                  QStringLiteral("the dump's format, whatever its extension (needed with --in -)")},
                 dumpOutOption(),
                 {QStringLiteral("format"), formats,
                  QStringLiteral("the new file's format, whatever its extension (needed with "
                                 "--out -)")},
                 {QStringLiteral("type"), kTypes.join(QLatin1Char('|')),
                  QStringLiteral("the card the dump is of (needed for an ISO 15693 .bin or "
                                 ".eml: 4-byte blocks)")},
                 forceOption(QStringLiteral("write it even where the format cannot hold all "
                                            "of the dump (said on standard error)"))},
                dumpConvert};
}

} // namespace rfidctl
