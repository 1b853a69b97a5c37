// iso15693: the ISO 15693 commands, and the tag's dump.
#include "dumps.h"

#include "guards.h"
#include "hex.h"
#include "iso15693lines.h"
#include "texts.h"

#include <algorithm>

namespace rfidctl {

namespace {

// One Option object serves every command with --flags. Its words must stay the same as those in
// flagItem, which does the actual check.
const Option kFlags =
    valueOption(QStringLiteral("flags"), QStringLiteral("ti|philips|uid|other"),
                QStringLiteral("the request flags, as the page's flag list (uid: addressed mode)"));
const Option kUid = valueOption(QStringLiteral("uid"), QStringLiteral("HEX"),
                                QStringLiteral("the tag's UID, 8 bytes, as the inventory shows it "
                                               "(most significant byte first)"));

// The flag list item for --flags, or the row's start item. A UID given
// without --flags asks for addressed mode; addressed mode needs a UID.
struct Addressing {
    // The entry of iso15693::flagItems() that the request's flag byte is made from.
    QString item;
    // Empty unless the item asks for addressed mode; writeCount relies on this to know whether the
    // UID takes room in the frame.
    QString uid;
};
// The flag list item --flags names, or the row's start item.
QString flagItem(const Args &a, const QString &startItem) {
    // The order is tied to iso15693::flagItems(): a word's position here is the index used there,
    // so "uid", at index 2, must match that list's third item. Reordering either list alone would
    // send the wrong flags without any error.
    static const QStringList words{QStringLiteral("ti"), QStringLiteral("philips"),
                                   QStringLiteral("uid"), QStringLiteral("other")};
    if (!a.has(QStringLiteral("flags")))
        return startItem;
    const QString word = oneOf(QStringLiteral("flags"), a.value(QStringLiteral("flags")), words);
    // The index is valid because word is one of words; at() must not be given the -1 that indexOf
    // returns for a word it does not find.
    return iso15693::flagItems().at(words.indexOf(word));
}

// Settles flags and UID together, before a command is built. --uid alone gives the addressed item
// with that UID; --flags ti with --uid is refused when that item is not addressed; --flags uid
// alone is refused for want of a UID; with neither option the row's start item is used.
Addressing addressing(const Args &a, const QString &startItem) {
    const QString item = !a.has(QStringLiteral("flags")) && a.has(QStringLiteral("uid"))
                             ? QStringLiteral("uid")
                             : flagItem(a, startItem);
    Addressing out{item, QString()};
    // Whether a UID belongs is decided from the item's flag byte, not from the word, so the start
    // item and "other" are judged by the same rule as "uid".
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

// A lock cannot be undone: the command is sent only with --force, and the
// refusal says what it would do.
void refuseLock(const Args &a, const QString &why) {
    // Callers must call this before they return the lock command: the exception leaves the
    // builder, so without --force there is no command to send.
    if (!a.flag(QStringLiteral("force")))
        throw UsageError(why + QStringLiteral("; locking needs --force"));
}
// The empty value makes this a plain flag; the help then prints the name with nothing after it.
const Option kLockForce{QStringLiteral("force"), QString(),
                        QStringLiteral("lock it: this cannot be undone")};

// Blocks are numbered 0 to 255; a command's count is one byte.
constexpr int kLastBlock = 255;
// What one reply holds after its status and response flags; what one
// command frame holds after its code, flags, first block and count.
constexpr int kReplyBlockBytes = int(rfid::kMaxReplyDataBytes) - 1;
constexpr int kCommandBlockBytes = int(rfid::kMaxCommandBytes) - 4;
constexpr int kUidBytes = 8;
// The block size of the tags these commands are sized for (the virtual
// tags' and most tags'): 4 bytes.
constexpr int kBlockBytes = 4;
// The option flag puts each block's security status byte before it.
constexpr int kOptionFlag = 0x40;

// Accepts 0 to 255, so the result fits the single byte that the callers write with hex2.
int blockOf(const Args &a) {
    return number(QStringLiteral("block"), a.required(QStringLiteral("block")), 0, kLastBlock);
}

// The count of blocks from the first, at most `most`, for what one reply
// or frame holds of blocks of `bytes` bytes; `what` names the limit.
int countOf(const Args &a, int most, const QString &what) {
    // Checks in three steps: the count's own range, then whether the blocks fit in one reply or
    // frame, then whether the run stays within the block numbers. The commands are built only from
    // a count that passed all three.
    const int first = blockOf(a);
    const QString text = a.required(QStringLiteral("count"));
    // 256 is let through here, as it is the number of blocks there can be; the limit in most is
    // what holds the count down to what one command can carry.
    const int count = number(QStringLiteral("count"), text, 1, kLastBlock + 1);
    if (count > most)
        throw UsageError(QStringLiteral("--count: %1 blocks do not fit in %2; at most %3")
                             .arg(QString::number(count), what, QString::number(most)));
    // The last block touched is first + count - 1. From block 250, 6 blocks end at 255 and pass,
    // while 10 would end at 259 and are refused.
    if (first + count - 1 > kLastBlock)
        throw UsageError(
            QStringLiteral("--count: %1 blocks from block %2 run past block %3")
                .arg(QString::number(count), QString::number(first), QString::number(kLastBlock)));
    return count;
}

// The flag byte is hex text, so it is parsed in base 16 before the bit is tested: "42" has the bit
// and "02" does not. Text that is no number parses as 0 and counts as no option flag.
bool optionFlag(const QString &item) {
    return iso15693::flagByte(item).toInt(nullptr, 16) & kOptionFlag;
}
// A read: 4 bytes a block, and the security status byte with the option flag.
int readCount(const Args &a, const QString &item) {
    // The division in the next line rounds down, so only whole blocks are counted. The read
    // command's help gives the results as 59 and 47, which holds while kReplyBlockBytes is 236 to
    // 239; a change of the frame limits needs that text changed too.
    const int perBlock = kBlockBytes + (optionFlag(item) ? 1 : 0);
    return countOf(a, kReplyBlockBytes / perBlock,
                   QStringLiteral("one reply (%1 bytes a block)").arg(perBlock));
}
// The reply holds one status byte a block whatever the flags, so unlike readCount this needs no
// flag item.
int securityCount(const Args &a) {
    return countOf(a, kReplyBlockBytes, QStringLiteral("one reply (1 byte a block)"));
}
// In addressed mode the UID travels in the same frame as the data. Its 8 bytes cost exactly two
// blocks of 4 bytes, so the limit is two lower than without a UID.
int writeCount(const Args &a, const Addressing &at) {
    const int room = kCommandBlockBytes - (at.uid.isEmpty() ? 0 : kUidBytes);
    return countOf(a, room / kBlockBytes, QStringLiteral("one frame (4 bytes a block)"));
}

// The block numbers as JSON, handed to pageCommand beside the command builder. The count appears
// only when it was given, which lets lock-block, with no --count, use the same function. Only the
// range is checked here; whether the blocks fit is left to countOf.
QJsonObject blockNumbers(const Args &a) {
    QJsonObject o{{QStringLiteral("block"), blockOf(a)}};
    if (a.has(QStringLiteral("count")))
        o.insert(
            QStringLiteral("count"),
            number(QStringLiteral("count"), a.value(QStringLiteral("count")), 1, kLastBlock + 1));
    return o;
}

// --- Dump ----------------------------------------------------------------------------

// System information's information flags: DSFID, AFI and memory size present,
// so the memory size stands first in the fields after the AFI.
constexpr int kInfoDsfidAfiMemory = 0x07;

// Reads a whole tag in three stages: ask for the system information, work out the number and size
// of the blocks from it or from --count, then read in runs as long as one reply allows. What was
// read goes to finishDump, which also gets a dump that was cut short.
int iso15693Dump(Context &c, const Args &a) {
    QString uid;
    if (a.has(QStringLiteral("uid")))
        uid = hexBytes(QStringLiteral("uid"), a.value(QStringLiteral("uid")), kUidBytes);
    // Addressed mode with a UID, else the selected tag or the first one.
    const QString item = uid.isEmpty() ? QStringLiteral("Philips") : QStringLiteral("uid");
    // Having no value means the size must come from the tag, so this decides below whether missing
    // system information ends the dump.
    std::optional<int> count;
    if (a.has(QStringLiteral("count")))
        count =
            number(QStringLiteral("count"), a.value(QStringLiteral("count")), 1, kLastBlock + 1);
    // The output options are looked at before the first exchange, so a format that cannot hold
    // this tag is refused before the reader is asked for anything.
    DumpOut out(a, c);
    if (out.format() == dumps::Format::Pm3)
        throw UsageError(QStringLiteral("--format: pm3 holds Mifare Classic and Ultralight "
                                        "dumps, not ISO 15693 tags"));

    Run run(c);
    // With --count the blocks to read are known: a reader that does not give
    // system information (a PC/SC reader) reads them all the same, blocks
    // of 4 bytes, the tag's UID that of --uid.
    const texts::Command askInfo = iso15693::systemInformation(item, uid);
    const Part infoPart = Part::named(QStringLiteral("system information"));
    // Stays as constructed when the tag gives no information. The lookups in its JSON further down
    // then find nothing and yield empty text and 0, which leads to hasSize being false.
    Outcome info;
    bool hasInfo = false;
    // With --count the information is only a help, so it is probed and may be missing; without it
    // the dump cannot go on, so a full exchange is made.
    if (count) {
        const std::optional<Outcome> probed = run.probe(askInfo, infoPart);
        hasInfo = probed.has_value();
        if (probed)
            info = *probed;
    } else {
        hasInfo = run.exchange(askInfo, infoPart, &info);
    }
    // Ends here if the run was stopped or if there is no count to fall back on. A stop that is
    // already recorded keeps its own reason; "nothing read" is set only when there is none.
    if (!hasInfo && (run.stopped() || !count)) {
        if (!run.stopped())
            run.stop(kExitFailure, QStringLiteral("failure"), QStringLiteral("nothing read"));
        return run.finish(QString(), {});
    }
    if (!hasInfo)
        warn(QStringLiteral("no system information: %1 blocks of %2 bytes read, as --count says")
                 .arg(QString::number(*count), QString::number(kBlockBytes)));
    // The tag's own report of its UID is preferred; the one from --uid, possibly empty, is used
    // only when there is no report.
    const QString tagUid = hasInfo ? info.json.value(QStringLiteral("uid")).toString() : uid;
    // A missing or unreadable field converts to 0, which has none of the three flags and so counts
    // as no memory size.
    const int infoFlags =
        info.json.value(QStringLiteral("info_flags")).toString().toInt(nullptr, 16);
    const QByteArray memory =
        QByteArray::fromHex(info.json.value(QStringLiteral("other")).toString().toLatin1());
    // Memory size: number of blocks - 1, then block size - 1 in its low five bits.
    const bool hasSize =
        (infoFlags & kInfoDsfidAfiMemory) == kInfoDsfidAfiMemory && memory.size() >= 2;
    // With the bytes 1B 03 the tag has 0x1B + 1 = 28 blocks of 3 + 1 = 4 bytes. The mask drops the
    // upper three bits, which are not part of the size. The cast matters because char may be
    // signed: FF must count as 255, giving 256 blocks, and not as -1, giving none.
    const int blockBytes =
        hasSize ? (static_cast<unsigned char>(memory.at(1)) & 0x1F) + 1 : kBlockBytes;
    // The information arrived but holds no size, and no count was given, so there is nothing to
    // bound the loop with.
    if (!hasSize && !count) {
        run.stop(kExitFailure, QStringLiteral("failure"),
                 QStringLiteral("the tag gives no memory size: give --count"));
        return run.finish(QString(), {});
    }
    // --count wins over the tag's own number, so 10 reads ten blocks of a tag with 28, though the
    // block size still comes from the tag when it is known. The final 0 is not reached: the case
    // with neither count nor size has returned above.
    const int blocks = count.value_or(hasSize ? static_cast<unsigned char>(memory.at(0)) + 1 : 0);

    // All blocks have their place from the start, so those that are not read stay as empty() made
    // them and the others keep their index.
    dumps::Dump dump = dumps::Dump::empty(dumps::iso15693Tag(blocks, blockBytes), tagUid);
    // Block sizes go up to 32 bytes, so fewer blocks fit in a reply than with 4. The lower bound
    // of 1 keeps the loop moving forward: a step of 0 would never end.
    const int perRead = std::max(1, kReplyBlockBytes / blockBytes);
    // With 59 blocks a read, a tag of 64 takes two: blocks 0 to 58, then the 5 from 59. As blocks
    // is at most 256, first stays within one byte.
    for (int first = 0; first < blocks && !run.stopped(); first += perRead) {
        const int n = std::min(perRead, blocks - first);
        // The expected length is n * blockBytes, with no room for security status bytes, so the
        // items this function picks must be ones without the option flag.
        const std::optional<QByteArray> data =
            run.read(iso15693::read(item, hex2(first), hex2(n), uid),
                     Part::blocks(QStringLiteral("block"), first, n), n * blockBytes);
        // Cuts the reply into blocks. A read without data skips the loop and leaves its blocks
        // unfilled; the outer loop goes on with the next run unless the run was stopped.
        for (int i = 0; data && i < n; ++i)
            dump.blocks[first + i] = data->mid(i * blockBytes, blockBytes);
    }
    return finishDump(run, out, dump, QStringLiteral("ISO 15693"));
}

// System information, its UID line most significant byte first as every
// other UID of rfidctl (the inventory, -q, --json, --uid): the page's report
// gives it as the tag sends it.
int systemInformation(Context &c, const Args &a) {
    // Runs and prints the command itself instead of going through pageCommand, because the report
    // has to be changed between the reply and the printing.
    const Addressing at = addressing(a, QStringLiteral("Philips"));
    const texts::Command command = iso15693::systemInformation(at.item, at.uid);
    Outcome o = c.session().run(command, c.address, c.deviceNumber());
    const QString uid = o.json.value(QStringLiteral("uid")).toString();
    // Only a full UID of 16 digits is handled, so a reply without one is printed unchanged. This
    // also keeps an empty text out of replace(), which would insert the UID between all
    // characters.
    if (uid.size() == 2 * kUidBytes) {
        // The UID is turned round by bytes, not by digits: E004010012345678 becomes
        // 78563412000104E0, the form to look for in the report.
        QByteArray sent = QByteArray::fromHex(uid.toLatin1());
        std::reverse(sent.begin(), sent.end());
        const QString asSent = hexOf(sent);
        // The search is case-sensitive, so it finds the UID only if hexOf writes its digits just
        // as the report does.
        for (QString &line : o.lines)
            line.replace(asSent, uid);
        // The JSON holds its own copy of the lines, so it is replaced as well; otherwise --json
        // would still show the UID in the tag's order.
        o.json.insert(QStringLiteral("lines"), QJsonArray::fromStringList(o.lines));
    }
    print(o, c.style);
    return o.exit;
}

} // namespace

// Adds the ISO 15693 commands to the end of the caller's list. Most give pageCommand a function
// that checks the options and builds one command; info and dump give a function that does the
// whole work, as they need more than one plain exchange.
void appendIso15693Commands(QList<Sub> &subs) {
    const Option block = valueOption(QStringLiteral("block"), QStringLiteral("N"),
                                     QStringLiteral("the first block, 0 to 255"));
    const Option count = valueOption(QStringLiteral("count"), QStringLiteral("N"),
                                     QStringLiteral("the number of blocks"));
    subs << Sub{QStringLiteral("iso15693 inventory"),
                QString(),
                QStringLiteral("list the tags in the field"),
                {},
                pageCommand([](const Args &) { return iso15693::inventory(); }),
                QStringLiteral("cards")};
    subs << Sub{QStringLiteral("iso15693 read"),
                QString(),
                QStringLiteral("read blocks (at most 59 of 4 bytes, 47 with --flags ti)"),
                {block, count, kFlags, kUid},
                pageCommand(
                    [](const Args &a) {
                        // The addressing comes first because its item decides whether a block
                        // takes 4 or 5 bytes of the reply, and with that how many blocks may be
                        // asked for.
                        const Addressing at = addressing(a, QStringLiteral("Philips"));
                        const int n = readCount(a, at.item);
                        return iso15693::read(at.item, hex2(blockOf(a)), hex2(n), at.uid);
                    },
                    blockNumbers),
                QStringLiteral("data")};
    subs << Sub{QStringLiteral("iso15693 write"),
                QString(),
                QStringLiteral("write blocks"),
                {block, count,
                 valueOption(QStringLiteral("data"), QStringLiteral("HEX"),
                             QStringLiteral("4 bytes a block")),
                 kFlags, kUid},
                pageCommand(
                    [](const Args &a) {
                        // Without --flags a write starts from the TI item, where the other
                        // commands built through addressing start from Philips.
                        const Addressing at = addressing(a, QStringLiteral("TI"));
                        // The count must be settled before the data, whose length follows from it:
                        // 3 blocks need exactly 12 bytes, or 24 hex digits.
                        const int n = writeCount(a, at);
                        return iso15693::write(at.item, hex2(blockOf(a)), hex2(n), at.uid,
                                               hexBytes(QStringLiteral("data"),
                                                        a.required(QStringLiteral("data")),
                                                        kBlockBytes * n));
                    },
                    blockNumbers,
                    [](const Args &a) {
                        // Puts the write into words. A count left out is taken as 1 here only so
                        // that the text can be made; building the command still requires --count.
                        return QStringLiteral("write ") +
                               Part::blocks(
                                   QStringLiteral("block"), blockOf(a),
                                   number(a, QStringLiteral("count"), 1, 1, kLastBlock + 1))
                                   .text();
                    })};
    subs << Sub{QStringLiteral("iso15693 lock-block"),
                QString(),
                QStringLiteral("lock a block (needs --force)"),
                {valueOption(QStringLiteral("block"), QStringLiteral("N"),
                             QStringLiteral("the block, 0 to 255")),
                 kFlags, kLockForce},
                pageCommand(
                    [](const Args &a) {
                        const int block = blockOf(a);
                        // Calls flagItem and not addressing, since this command has no --uid:
                        // addressing would refuse --flags uid for lacking one.
                        const QString item = flagItem(a, QStringLiteral("Philips"));
                        // The block is read first so that the refusal can name it.
                        refuseLock(a, iso15693::blockLockDanger(block));
                        // The row has no UID: addressed mode sends the block alone.
                        return iso15693::lockBlock(item, hex2(block));
                    },
                    blockNumbers,
                    [](const Args &a) { return QStringLiteral("lock block %1").arg(blockOf(a)); })};
    subs << Sub{QStringLiteral("iso15693 select"),
                QString(),
                QStringLiteral("select a tag"),
                {kUid, kFlags},
                pageCommand([](const Args &a) {
                    // Select always sends the UID, whatever the flags.
                    const QString uid = hexBytes(QStringLiteral("uid"),
                                                 a.required(QStringLiteral("uid")), kUidBytes);
                    // The start item is the addressed one, yet --flags may replace it. The rules
                    // in addressing are passed by on purpose here: the UID is required with any
                    // flags.
                    return iso15693::select(flagItem(a, QStringLiteral("uid")), uid);
                })};
    subs << Sub{
        QStringLiteral("iso15693 afi-write"),
        QString(),
        QStringLiteral("write the AFI"),
        {valueOption(QStringLiteral("afi"), QStringLiteral("HH"), QStringLiteral("the AFI in hex")),
         kFlags, kUid},
        pageCommand(
            [](const Args &a) {
                const Addressing at = addressing(a, QStringLiteral("Philips"));
                return iso15693::writeAfi(
                    at.item, hexByte(QStringLiteral("afi"), a.required(QStringLiteral("afi"))),
                    at.uid);
            },
            Numbers(), [](const Args &) { return QStringLiteral("write the AFI"); })};
    subs << Sub{QStringLiteral("iso15693 afi-lock"),
                QString(),
                QStringLiteral("lock the AFI (needs --force)"),
                {kFlags, kUid, kLockForce},
                pageCommand(
                    [](const Args &a) {
                        const Addressing at = addressing(a, QStringLiteral("Philips"));
                        // Comes after the addressing, so a wrong mix of --flags and --uid is
                        // reported before the missing --force.
                        refuseLock(a, iso15693::afiLockDanger());
                        return iso15693::lockAfi(at.item, at.uid);
                    },
                    Numbers(), [](const Args &) { return QStringLiteral("lock the AFI"); })};
    subs << Sub{QStringLiteral("iso15693 dsfid-write"),
                QString(),
                QStringLiteral("write the DSFID"),
                {valueOption(QStringLiteral("dsfid"), QStringLiteral("HH"),
                             QStringLiteral("the DSFID in hex")),
                 kFlags, kUid},
                pageCommand(
                    [](const Args &a) {
                        const Addressing at = addressing(a, QStringLiteral("Philips"));
                        return iso15693::writeDsfid(
                            at.item,
                            hexByte(QStringLiteral("dsfid"), a.required(QStringLiteral("dsfid"))),
                            at.uid);
                    },
                    Numbers(), [](const Args &) { return QStringLiteral("write the DSFID"); })};
    subs << Sub{QStringLiteral("iso15693 dsfid-lock"),
                QString(),
                QStringLiteral("lock the DSFID (needs --force)"),
                {kFlags, kUid, kLockForce},
                pageCommand(
                    [](const Args &a) {
                        const Addressing at = addressing(a, QStringLiteral("Philips"));
                        // As with the AFI lock, the refusal stands before the return, so the lock
                        // command is not even built without --force.
                        refuseLock(a, iso15693::dsfidLockDanger());
                        return iso15693::lockDsfid(at.item, at.uid);
                    },
                    Numbers(), [](const Args &) { return QStringLiteral("lock the DSFID"); })};
    subs << Sub{QStringLiteral("iso15693 info"),
                QString(),
                QStringLiteral("the tag's system information"),
                {kFlags, kUid},
                systemInformation,
                QStringLiteral("uid")};
    subs << Sub{QStringLiteral("iso15693 security"),
                QString(),
                QStringLiteral("the security status of a run of blocks"),
                {block, count, kFlags, kUid},
                pageCommand(
                    [](const Args &a) {
                        const Addressing at = addressing(a, QStringLiteral("Philips"));
                        // The limit counts status bytes and not block contents, so many more
                        // blocks fit in one reply than with a read.
                        const int n = securityCount(a);
                        return iso15693::blockSecurity(at.item, hex2(blockOf(a)), hex2(n), at.uid);
                    },
                    blockNumbers),
                QStringLiteral("data")};
    // There is no --flags here: iso15693Dump picks the item itself, addressed when --uid is given.
    // Nor is there a first block, as a dump starts at block 0, so --count is the total and may be
    // as high as 256.
    subs << Sub{QStringLiteral("iso15693 dump"),
                QString(),
                QStringLiteral("read every block of a tag into a file"),
                {dumpOutOption(),
                 dumpFormatOption(false),
                 {QStringLiteral("uid"), QStringLiteral("HEX"),
                  QStringLiteral("the tag's UID, 8 bytes, most significant first (addressed "
                                 "mode); else the selected or first tag")},
                 {QStringLiteral("count"), QStringLiteral("N"),
                  QStringLiteral("the number of blocks, 1 to 256 (default: from the system "
                                 "information)")}},
                iso15693Dump};
}

} // namespace rfidctl
