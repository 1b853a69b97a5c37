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

// The cards a file may hold: Mifare Classic and Ultralight by their sizes,
// an ISO 15693 tag only as its own .json names it (a .bin or .eml does not
// say which tag, nor its block size).
QList<dumps::Layout> layoutsOf(const QByteArray &bytes) {
    QList<dumps::Layout> layouts{dumps::mifare1k(), dumps::mifare4k(), dumps::ultralightCard()};
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const int blocks = o.value(QStringLiteral("block_count")).toInt(-1);
    const int size = o.value(QStringLiteral("block_size")).toInt(-1);
    if (o.value(QStringLiteral("type")).toString() == dumps::iso15693Tag(0, 0).type &&
        blocks >= 1 && blocks <= kMostTagBlocks && size >= 1 && size <= kMostTagBlockBytes)
        layouts << dumps::iso15693Tag(blocks, size);
    return layouts;
}

int dumpConvert(Context &c, const Args &a) {
    DumpIn in = readDump(a, layoutsOf, QStringLiteral("in-format"));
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
            .arg(in.name, dumps::formatName(in.format), dump.layout.type, uid)
            .arg(dump.layout.blockCount - dump.unread())
            .arg(dump.layout.blockCount)
            .arg(out.toStandardOutput() ? QStringLiteral("standard output") : out.name(),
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
                 forceOption(QStringLiteral("write it even where the format cannot hold all "
                                            "of the dump (said on standard error)"))},
                dumpConvert};
}

} // namespace rfidctl
