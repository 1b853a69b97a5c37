// iso15693: the ISO 15693 commands, and the tag's dump.
#include "dumps.h"

#include "hex.h"
#include "iso15693lines.h"
#include "texts.h"

#include <algorithm>

namespace rfidctl {

namespace {

const Option kFlags =
    valueOption(QStringLiteral("flags"), QStringLiteral("ti|philips|uid|other"),
                QStringLiteral("the request flags, as the page's flag list (uid: addressed mode)"));
const Option kUid = valueOption(QStringLiteral("uid"), QStringLiteral("HEX"),
                                QStringLiteral("the tag's UID, 8 bytes, as the inventory shows it "
                                               "(most significant byte first)"));

// The flag list item for --flags, or the row's start item. A UID given
// without --flags asks for addressed mode; addressed mode needs a UID.
struct Addressing {
    QString item;
    QString uid;
};
// The flag list item --flags names, or the row's start item.
QString flagItem(const Args &a, const QString &startItem) {
    static const QStringList words{QStringLiteral("ti"), QStringLiteral("philips"),
                                   QStringLiteral("uid"), QStringLiteral("other")};
    if (!a.has(QStringLiteral("flags")))
        return startItem;
    const QString word = oneOf(QStringLiteral("flags"), a.value(QStringLiteral("flags")), words);
    return iso15693::flagItems().at(words.indexOf(word));
}

Addressing addressing(const Args &a, const QString &startItem) {
    const QString item = !a.has(QStringLiteral("flags")) && a.has(QStringLiteral("uid"))
                             ? QStringLiteral("uid")
                             : flagItem(a, startItem);
    Addressing out{item, QString()};
    const bool addressed = iso15693::isAddressed(iso15693::flagByte(item));
    if (a.has(QStringLiteral("uid"))) {
        if (!addressed)
            throw UsageError(QStringLiteral("--uid goes with --flags uid (addressed mode)"));
        out.uid = hexBytes(QStringLiteral("uid"), a.value(QStringLiteral("uid")), 8);
    } else if (addressed) {
        throw UsageError(QStringLiteral("--flags uid needs --uid"));
    }
    return out;
}

// A block number and a count of blocks (one or more), both one hex byte.
QString blockOf(const Args &a) {
    return hexByte(QStringLiteral("block"), a.required(QStringLiteral("block")));
}
int countOf(const Args &a, QString *digits) {
    *digits = hexByte(QStringLiteral("count"), a.required(QStringLiteral("count")));
    const int count = digits->toInt(nullptr, 16);
    if (count < 1)
        throw UsageError(QStringLiteral("--count: at least one block"));
    return count;
}

// --- ISO 15693 --------------------------------------------------------------------

// System information's information flags: DSFID, AFI and memory size present,
// so the memory size stands first in the fields after the AFI.
constexpr int kInfoDsfidAfiMemory = 0x07;
// The most blocks bytes of a read reply: its data after status and response flags.
constexpr int kIso15693ReadBytes = int(rfid::kMaxReplyDataBytes) - 1;

int iso15693Dump(Context &c, const Args &a) {
    QString uid;
    if (a.has(QStringLiteral("uid")))
        uid = hexBytes(QStringLiteral("uid"), a.value(QStringLiteral("uid")), 8);
    // Addressed mode with a UID, else the selected tag or the first one.
    const QString item = uid.isEmpty() ? QStringLiteral("Philips") : QStringLiteral("uid");
    std::optional<int> count;
    if (a.has(QStringLiteral("count"))) {
        count =
            hexByte(QStringLiteral("count"), a.value(QStringLiteral("count"))).toInt(nullptr, 16);
        if (*count < 1)
            throw UsageError(QStringLiteral("--count: at least one block"));
    }
    OutFile out(a);

    Run run(c);
    Outcome info;
    if (!run.exchange(iso15693::systemInformation(item, uid), QStringLiteral("system information"),
                      &info))
        return run.finish(QString(), {},
                          run.aborted() ? QString() : QStringLiteral("nothing read"));
    const QString received = info.json.value(QStringLiteral("uid")).toString();
    const QString tagUid = texts::qs(rfid::cdate(received.toStdString())).remove(QLatin1Char(' '));
    const int infoFlags =
        info.json.value(QStringLiteral("info_flags")).toString().toInt(nullptr, 16);
    const QByteArray memory =
        QByteArray::fromHex(info.json.value(QStringLiteral("other")).toString().toLatin1());
    // Memory size: number of blocks - 1, then block size - 1 in its low five bits.
    const bool hasSize =
        (infoFlags & kInfoDsfidAfiMemory) == kInfoDsfidAfiMemory && memory.size() >= 2;
    const int blockBytes = hasSize ? (static_cast<unsigned char>(memory.at(1)) & 0x1F) + 1 : 4;
    if (!hasSize && !count)
        return run.finish(QString(), {},
                          QStringLiteral("the tag gives no memory size: give --count"));
    const int blocks = count.value_or(hasSize ? static_cast<unsigned char>(memory.at(0)) + 1 : 0);

    dumps::Dump dump = dumps::Dump::empty(dumps::iso15693Tag(blocks, blockBytes), tagUid);
    const int perRead = std::max(1, kIso15693ReadBytes / blockBytes);
    for (int first = 0; first < blocks; first += perRead) {
        const int n = std::min(perRead, blocks - first);
        const QString where = blocksText(QStringLiteral("block"), first, n);
        const std::optional<QByteArray> data =
            run.read(iso15693::read(item, hex2(first), hex2(n), uid), where, n * blockBytes);
        if (run.aborted())
            return run.finish(QString(), {});
        for (int i = 0; data && i < n; ++i)
            dump.blocks[first + i] = data->mid(i * blockBytes, blockBytes);
    }
    return finishDump(run, out, dump, QStringLiteral("ISO 15693"));
}

} // namespace

void appendIso15693Commands(QList<Sub> &subs) {
    // ISO 15693.
    const Option block = valueOption(QStringLiteral("block"), QStringLiteral("HH"),
                                     QStringLiteral("the first block"));
    const Option count = valueOption(QStringLiteral("count"), QStringLiteral("HH"),
                                     QStringLiteral("the number of blocks, in hex"));
    subs << Sub{QStringLiteral("iso15693 inventory"),
                QString(),
                QStringLiteral("list the tags in the field"),
                {},
                pageCommand([](const Args &) { return iso15693::inventory(); })};
    subs << Sub{QStringLiteral("iso15693 read"),
                QString(),
                QStringLiteral("read blocks"),
                {block, count, kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    QString digits;
                    countOf(a, &digits);
                    return iso15693::read(at.item, blockOf(a), digits, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 write"),
                QString(),
                QStringLiteral("write blocks"),
                {block, count,
                 valueOption(QStringLiteral("data"), QStringLiteral("HEX"),
                             QStringLiteral("4 bytes a block")),
                 kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("TI"));
                    QString digits;
                    const int n = countOf(a, &digits);
                    const QString first = blockOf(a);
                    return iso15693::write(at.item, first, digits, at.uid,
                                           hexBytes(QStringLiteral("data"),
                                                    a.required(QStringLiteral("data")), 4 * n));
                })};
    subs << Sub{
        QStringLiteral("iso15693 lock-block"),
        QString(),
        QStringLiteral("lock a block"),
        {valueOption(QStringLiteral("block"), QStringLiteral("HH"), QStringLiteral("the block")),
         kFlags},
        pageCommand([](const Args &a) {
            // The row has no UID: addressed mode sends the block alone.
            return iso15693::lockBlock(flagItem(a, QStringLiteral("Philips")), blockOf(a));
        })};
    subs << Sub{QStringLiteral("iso15693 select"),
                QString(),
                QStringLiteral("select a tag"),
                {kUid, kFlags},
                pageCommand([](const Args &a) {
                    // Select always sends the UID, whatever the flags.
                    const QString uid =
                        hexBytes(QStringLiteral("uid"), a.required(QStringLiteral("uid")), 8);
                    return iso15693::select(flagItem(a, QStringLiteral("uid")), uid);
                })};
    subs << Sub{
        QStringLiteral("iso15693 afi-write"),
        QString(),
        QStringLiteral("write the AFI"),
        {valueOption(QStringLiteral("afi"), QStringLiteral("HH"), QStringLiteral("the AFI")),
         kFlags, kUid},
        pageCommand([](const Args &a) {
            const Addressing at = addressing(a, QStringLiteral("Philips"));
            return iso15693::writeAfi(
                at.item, hexByte(QStringLiteral("afi"), a.required(QStringLiteral("afi"))), at.uid);
        })};
    subs << Sub{QStringLiteral("iso15693 afi-lock"),
                QString(),
                QStringLiteral("lock the AFI"),
                {kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::lockAfi(at.item, at.uid);
                })};
    subs << Sub{
        QStringLiteral("iso15693 dsfid-write"),
        QString(),
        QStringLiteral("write the DSFID"),
        {valueOption(QStringLiteral("dsfid"), QStringLiteral("HH"), QStringLiteral("the DSFID")),
         kFlags, kUid},
        pageCommand([](const Args &a) {
            const Addressing at = addressing(a, QStringLiteral("Philips"));
            return iso15693::writeDsfid(
                at.item, hexByte(QStringLiteral("dsfid"), a.required(QStringLiteral("dsfid"))),
                at.uid);
        })};
    subs << Sub{QStringLiteral("iso15693 dsfid-lock"),
                QString(),
                QStringLiteral("lock the DSFID"),
                {kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::lockDsfid(at.item, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 info"),
                QString(),
                QStringLiteral("the tag's system information"),
                {kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::systemInformation(at.item, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 security"),
                QString(),
                QStringLiteral("the security status of a run of blocks"),
                {block, count, kFlags, kUid},
                pageCommand([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    QString digits;
                    countOf(a, &digits);
                    return iso15693::blockSecurity(at.item, blockOf(a), digits, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 dump"),
                QString(),
                QStringLiteral("read every block of a tag into a file"),
                {dumpOutOption(),
                 {QStringLiteral("uid"), QStringLiteral("HEX"),
                  QStringLiteral("the tag's UID, 8 bytes, most significant first (addressed "
                                 "mode); else the selected or first tag")},
                 {QStringLiteral("count"), QStringLiteral("HH"),
                  QStringLiteral("the number of blocks (default: from the system information)")}},
                iso15693Dump};
}

} // namespace rfidctl
