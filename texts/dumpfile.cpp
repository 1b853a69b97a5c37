/*
 * Turns card dumps into file bytes and back, for raw binary, lines of hex, a JSON layout of its
 * own and the pm3 JSON layout. parse() hands the bytes to one parser per layout, which picks the
 * card from the candidate layouts and fills a Dump made by Dump::empty(); serialize() goes the
 * other way. Throughout, an empty byte array is a block that was not read, and a mask beside each
 * block holds 1 for a byte that is not known. The remaining functions tell what a dump lacks, what
 * a format would lose, and which UID the blocks themselves hold.
 */
#include "dumpfile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>

namespace dumps {

namespace {

// A block that was not read, in .eml: "--" for each of its bytes.
const QString kUnreadByte = QStringLiteral("--");

// ASCII digits only: QChar::isDigit() would also accept the digits of other scripts.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Exactly 2 * bytes hex digits, nothing else.
std::optional<QByteArray> strictHex(const QString &text, int bytes) {
    // Both checks must come before fromHex(), which skips characters that are not hex instead of
    // failing: "1G" would pass as the byte 01. An empty text with bytes 0 succeeds with an empty
    // array, which the UID checks use to accept an empty UID.
    if (text.size() != 2 * bytes)
        return std::nullopt;
    for (const QChar c : text)
        if (!isHexDigit(c))
            return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

// A block as .eml and .json write it: hex, "--" for a byte not known.
QString blockText(const Dump &dump, int block) {
    const QByteArray &bytes = dump.blocks[block];
    const QByteArray hidden = dump.unknown.value(block);
    QString text;
    // Bytes 01 02 00 04 with the mask 0 0 1 0 give "0102--04". Each byte takes two characters
    // whether known or not, so callers can cut the text at twice the byte offset. A block not read
    // gives an empty text.
    for (int i = 0; i < bytes.size(); ++i)
        text += hidden.isEmpty() || !hidden[i]
                    ? QString::fromLatin1(bytes.mid(i, 1).toHex()).toUpper()
                    : kUnreadByte;
    return text;
}

// A block with no byte known is one not read, as .eml writes it.
bool anyKnown(const Dump &dump, int block) {
    // A zero in the mask is a known byte, so one zero is enough. A block whose bytes are all
    // masked counts as not read here although its array is not empty.
    return !dump.blocks[block].isEmpty() &&
           (!dump.partlyUnknown(block) || dump.unknown[block].contains('\0'));
}

// A block's text into the dump: hex pairs and "--" pairs; a block of "--"
// only is a block not read. False for anything else.
bool takeBlock(const QString &text, int block, Dump &dump) {
    const int size = dump.layout.blockBytes;
    if (text.size() != 2 * size)
        return false;
    // The block stays empty and the result is still true, so a caller that wants real content has
    // to test the block for emptiness afterwards.
    if (text == kUnreadByte.repeated(size))
        return true;
    QByteArray bytes(size, '\0');
    QByteArray hidden(size, '\0');
    for (int i = 0; i < size; ++i) {
        const QString pair = text.mid(2 * i, 2);
        if (pair == kUnreadByte) {
            hidden[i] = 1;
            continue;
        }
        // A half-known pair such as "-A" is no hex byte and is refused here. The dump has not been
        // touched yet at this point, so a bad text leaves the block as it was.
        const std::optional<QByteArray> byte = strictHex(pair, 1);
        if (!byte)
            return false;
        bytes[i] = byte->at(0);
    }
    dump.blocks[block] = bytes;
    // The mask is kept only if at least one byte is hidden; a fully known block keeps its empty
    // mask. With 4 bytes, "0102--04" stores the bytes 01 02 00 04 and the mask 0 0 1 0.
    if (hidden.count('\0') != size)
        dump.unknown[block] = hidden;
    return true;
}

QString blockName(int block) {
    // Block 10 becomes "0A" and block 255 "FF". These are the keys of the "blocks" object in the
    // program's own JSON, where parseJson() takes exactly two hex digits.
    return QStringLiteral("%1").arg(block, 2, 16, QLatin1Char('0')).toUpper();
}

// Lets a parser set the message and return in one statement. error may be null when the caller
// does not want the reason.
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

// The exact file size picks the layout: 1024 bytes fit 64 blocks of 16, 4096 bytes fit 256. Binary
// has no mark for missing data, so every block comes back as read and fully known, including the
// zeros that serialize() puts in for blocks not read.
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
                           .arg(QString::number(bytes.size()), sizes(layouts, true)));
}

std::optional<Dump> parseEml(const QByteArray &bytes, const QList<Layout> &layouts,
                             QString *error) {
    // Latin-1 maps each byte to one character, so stray bytes survive to be refused by takeBlock()
    // instead of being merged or dropped.
    QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // Only blank lines at the end are dropped. One in the middle still counts as a line, because
    // removing it would shift all later blocks by one.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const Layout &layout : layouts) {
        if (lines.size() != layout.blockCount)
            continue;
        Dump dump = Dump::empty(layout);
        // The line count alone has chosen the layout. A line that does not fit ends the parse with
        // its number, counted from 1, and no further layout is tried.
        for (int b = 0; b < layout.blockCount; ++b)
            if (!takeBlock(lines[b], b, dump))
                return fail(error,
                            QStringLiteral("line %1: not %2 bytes in hex (\"--\" for "
                                           "one not known)")
                                .arg(QString::number(b + 1), QString::number(layout.blockBytes)));
        return dump;
    }
    return fail(error, QStringLiteral("%1 lines; a dump of this card has %2")
                           .arg(QString::number(lines.size()), sizes(layouts, false)));
}

std::optional<Dump> parseJson(const QJsonObject &o, const QList<Layout> &layouts, QString *error) {
    const QString type = o.value(QStringLiteral("type")).toString();
    // Points into the caller's list, so it is valid only while that list lives unchanged.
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
    // A missing or non-numeric value becomes -1, which no real layout has, so it fails the same
    // comparison as a wrong number.
    if (o.value(QStringLiteral("block_count")).toInt(-1) != layout->blockCount ||
        o.value(QStringLiteral("block_size")).toInt(-1) != layout->blockBytes)
        return fail(error, QStringLiteral("\"block_count\" and \"block_size\" must be %1 and %2")
                               .arg(QString::number(layout->blockCount),
                                    QString::number(layout->blockBytes)));
    const QJsonValue uid = o.value(QStringLiteral("uid"));
    const QString uidText = uid.toString();
    // Half the text's length is passed as the byte count, so an odd length fails: "ABC" asks for 1
    // byte, or 2 digits, but has 3. An empty UID is accepted, a missing one is not.
    if (!uid.isString() || !strictHex(uidText, int(uidText.size() / 2)))
        return fail(error, QStringLiteral("\"uid\" is not hex bytes"));
    const QJsonValue blocks = o.value(QStringLiteral("blocks"));
    if (!blocks.isObject())
        return fail(error, QStringLiteral("\"blocks\" is not an object"));
    Dump dump = Dump::empty(*layout, uidText.toUpper());
    const QJsonObject all = blocks.toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const std::optional<QByteArray> number = strictHex(it.key(), 1);
        // The cast goes through unsigned char because char may be signed: "FF" would otherwise
        // become -1 instead of 255.
        const int block = number ? static_cast<unsigned char>(number->at(0)) : -1;
        if (block < 0 || block >= layout->blockCount)
            return fail(error, QStringLiteral("block \"%1\": not a block number from 00 to %2")
                                   .arg(it.key(), blockName(layout->blockCount - 1)));
        // "0a" and "0A" are different JSON keys for the same block, so a repeat is possible. The
        // test works because an accepted block is never left empty by the check below.
        if (!dump.blocks[block].isEmpty())
            return fail(error, QStringLiteral("block %1 given twice").arg(blockName(block)));
        // takeBlock() accepts a text of "--" only and leaves the block empty; here that is an
        // error, since this layout leaves unread blocks out. A value that is not a string becomes
        // an empty text and fails on its length.
        if (!takeBlock(it.value().toString(), block, dump) || dump.blocks[block].isEmpty())
            return fail(error, QStringLiteral("block %1: not %2 bytes in hex (\"--\" for one "
                                              "not known)")
                                   .arg(blockName(block), QString::number(layout->blockBytes)));
    }
    return dump;
}

// --- The client tool's JSON layout (pm3) ------------------------------------------

// Its FileType for a Mifare Classic dump and for an Ultralight's, as written;
// the tool's other versions write the Classic's blocks the same way under the
// other names read. Any other FileType is a dump of another card, or of a
// layout not known here.
const QString kPm3Classic = QStringLiteral("mfcard");
const QString kPm3Ultralight = QStringLiteral("mfu");
// Must stay below kPm3Classic: globals in one file are initialised from top to bottom, and this
// list copies that string.
const QStringList kPm3ClassicTypes{kPm3Classic, QStringLiteral("mfc v2"), QStringLiteral("mfc v3")};
// Mifare Classic: bytes 5 to 7 of block 0 are the SAK and the ATQA; the
// trailer holds key A, the access bits (4 bytes with the user byte), key B.
constexpr int kAtqaAt = 6;
// SAK bit 0x10 marks a 4K card.
const QString kSak1k = QStringLiteral("08");
// 18 has the bit 0x10 set and 08 has not, so parsePm3() gets the card size back from the SAK that
// serializePm3() writes.
const QString kSak4k = QStringLiteral("18");
constexpr int kSak4kBit = 0x10;
// Offsets in a 16-byte trailer: key A is bytes 0 to 5, the access bytes are 6 to 9 and key B is 10
// to 15.
constexpr int kKeyBytes = 6;
constexpr int kAccessAt = 6;
constexpr int kAccessBytes = 4;
constexpr int kKeyBAt = 10;
// An Ultralight answers the anticollision with ATQA 0044 and SAK 00; the
// tool writes the ATQA as the card sends it.
const QString kUltralightAtqa = QStringLiteral("4400");
const QString kUltralightSak = QStringLiteral("00");

// The prefix covers both mifare1k() and mifare4k(), so a new layout whose type starts this way is
// treated as a Classic everywhere here.
bool isClassic(const Layout &layout) {
    return layout.type.startsWith(QLatin1String("mifare-"));
}

// The sector trailers' numbers of a Mifare Classic layout: sectors of 4
// blocks, on a 4K card the last 8 of 16.
QList<QPair<int, int>> trailers(const Layout &layout) {
    QList<QPair<int, int>> all; // sector, trailer block
    for (int sector = 0, first = 0; first < layout.blockCount; ++sector) {
        // The first 128 blocks make 32 sectors of 4, the rest sectors of 16. Sector 0 has its
        // trailer at 3 and sector 15 at 63; on a 4K card sector 32 starts at 128 with its trailer
        // at 143, and sector 39 ends at 255.
        const int size = first < 128 ? 4 : 16;
        all.append({sector, first + size - 1});
        first += size;
    }
    return all;
}

QString jsonText(const QString &text) {
    // Only hex digits, "-" and the fixed names come here.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The text is joined by hand, which keeps the members in this order and the blocks in numeric
// order. A QJsonObject would sort its keys as text and put "10" before "2".
QByteArray serializePm3(const Dump &dump) {
    const bool classic = isClassic(dump.layout);
    // Cuts count bytes out of the block's text, two characters a byte. Bytes not known stay as
    // "--", so a hidden key A is written as twelve dashes, while a block without any known byte
    // gives an empty text.
    const auto known = [&](int block, int from, int count) {
        return anyKnown(dump, block) ? blockText(dump, block).mid(2 * from, 2 * count) : QString();
    };
    QStringList card{QStringLiteral("\"UID\": ") + jsonText(dump.uid)};
    if (classic) {
        // The SAK as the card's size says it, so that the file tells a 4K
        // card whose upper blocks were not read.
        if (anyKnown(dump, 0))
            card << QStringLiteral("\"ATQA\": ") + jsonText(known(0, kAtqaAt, 2));
        card << QStringLiteral("\"SAK\": ") +
                    jsonText(dump.layout.blockCount > 64 ? kSak4k : kSak1k);
    } else {
        card << QStringLiteral("\"ATQA\": ") + jsonText(kUltralightAtqa)
             << QStringLiteral("\"SAK\": ") + jsonText(kUltralightSak);
    }
    QStringList blocks;
    for (int b = 0; b < dump.blocks.size(); ++b)
        if (anyKnown(dump, b))
            blocks << QStringLiteral("    \"%1\": %2")
                          .arg(QString::number(b), jsonText(blockText(dump, b)));
    QString text = QStringLiteral("{\n  \"Created\": \"rfidctl\",\n  \"FileType\": ") +
                   jsonText(classic ? kPm3Classic : kPm3Ultralight) +
                   QStringLiteral(",\n  \"Card\": {\n    ") + card.join(QStringLiteral(",\n    ")) +
                   QStringLiteral("\n  },\n  \"blocks\": {\n") +
                   blocks.join(QStringLiteral(",\n")) + QStringLiteral("\n  }");
    if (classic) {
        QStringList keys;
        for (const auto &[sector, trailer] : trailers(dump.layout)) {
            // A sector gets keys only if something of its trailer is known, so SectorKeys may skip
            // sectors or be an empty object.
            if (!anyKnown(dump, trailer))
                continue;
            keys << QStringLiteral("    \"%1\": {\n      \"KeyA\": %2,\n      \"KeyB\": %3,\n"
                                   "      \"AccessConditions\": %4\n    }")
                        .arg(QString::number(sector), jsonText(known(trailer, 0, kKeyBytes)),
                             jsonText(known(trailer, kKeyBAt, kKeyBytes)),
                             jsonText(known(trailer, kAccessAt, kAccessBytes)));
        }
        text += QStringLiteral(",\n  \"SectorKeys\": {\n") + keys.join(QStringLiteral(",\n")) +
                QStringLiteral("\n  }");
    }
    text += QStringLiteral("\n}\n");
    return text.toLatin1();
}

std::optional<Dump> parsePm3(const QJsonObject &o, const QList<Layout> &layouts, QString *error) {
    const QJsonValue typeValue = o.value(QStringLiteral("FileType"));
    if (!typeValue.isString())
        return fail(error, QStringLiteral("\"FileType\" is not a text"));
    const QString fileType = typeValue.toString();
    // Decides between the two card families; the size of a Classic is settled further down, after
    // the block numbers have been seen.
    const bool classic = kPm3ClassicTypes.contains(fileType);
    if (!classic && fileType != kPm3Ultralight)
        return fail(
            error, QStringLiteral("\"FileType\" is '%1', a kind of dump not known here: "
                                  "the kinds read are Mifare Classic (%2) and Ultralight "
                                  "(%3)")
                       .arg(fileType, kPm3ClassicTypes.join(QStringLiteral(", ")), kPm3Ultralight));
    const QJsonValue blocksValue = o.value(QStringLiteral("blocks"));
    if (!blocksValue.isObject())
        return fail(error, QStringLiteral("\"blocks\" is not an object"));
    const QJsonObject all = blocksValue.toObject();
    // Block numbers in decimal, as the tool writes them.
    static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]{0,2})$"));
    // Stays -1 when "blocks" is empty; such a file passes the range check and gives a dump with no
    // block read.
    int highest = -1;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // Leading zeros are refused, so "07" cannot stand beside "7" for the same block. Three
        // digits at most also keep toInt() far from overflow.
        if (!decimal.match(it.key()).hasMatch())
            return fail(
                error, QStringLiteral("block \"%1\": not a block number in decimal").arg(it.key()));
        highest = std::max(highest, it.key().toInt());
    }
    // A 4K card has blocks past 63, or says so in its SAK; an Ultralight of
    // this kind has 16 pages.
    const QJsonObject card = o.value(QStringLiteral("Card")).toObject();
    // A missing or malformed SAK is no error. The size then rests on the block numbers alone, and
    // a 4K file with nothing past block 63 is taken as 1K.
    const std::optional<QByteArray> sak =
        strictHex(card.value(QStringLiteral("SAK")).toString(), 1);
    const bool fourK = highest >= 64 || (sak && (sak->at(0) & kSak4kBit));
    const QString type = !classic ? QStringLiteral("ultralight")
                         : fourK  ? QStringLiteral("mifare-4k")
                                  : QStringLiteral("mifare-1k");
    const Layout *layout = nullptr;
    // The caller's list holds the cards it accepts, so a well-formed file of another card ends in
    // the error below.
    for (const Layout &l : layouts)
        if (l.type == type)
            layout = &l;
    if (!layout)
        return fail(error, QStringLiteral("a dump of a %1 card (\"FileType\" '%2'), not of "
                                          "this card")
                               .arg(type, fileType));
    // For a 1K card this cannot fail, since a block past 63 has already made it a 4K card. It
    // catches blocks past 255 there and pages past 15 on an Ultralight.
    if (highest >= layout->blockCount)
        return fail(error, QStringLiteral("block %1: a %2 card has blocks 0 to %3")
                               .arg(QString::number(highest), type,
                                    QString::number(layout->blockCount - 1)));
    const QString uidText = card.value(QStringLiteral("UID")).toString();
    // Unlike in parseJson(), the UID may be missing here: that reads as an empty text and skips
    // the check.
    if (!uidText.isEmpty() && !strictHex(uidText, int(uidText.size() / 2)))
        return fail(error, QStringLiteral("\"Card\" \"UID\" is not hex bytes"));
    Dump dump = Dump::empty(*layout, uidText.toUpper());
    for (auto it = all.begin(); it != all.end(); ++it) {
        const int block = it.key().toInt();
        if (!takeBlock(it.value().toString(), block, dump) || dump.blocks[block].isEmpty())
            return fail(error,
                        QStringLiteral("block %1: not %2 bytes in hex")
                            .arg(QString::number(block), QString::number(layout->blockBytes)));
    }
    // The tool writes the UID the card answered beside block 0, which holds
    // it too: two that differ are a file changed by hand or cut up.
    const QString inBlocks = uidInBlocks(dump);
    // dump.uid has to be set before uidInBlocks() runs, as its length tells how many bytes of
    // block 0 to take. Both sides are upper case, so a plain comparison is enough; if either is
    // empty there is nothing to compare.
    if (!dump.uid.isEmpty() && !inBlocks.isEmpty() && inBlocks != dump.uid)
        return fail(error, QStringLiteral("damaged: \"Card\" \"UID\" is %1, but %2 %3")
                               .arg(dump.uid,
                                    classic ? QStringLiteral("block 0 holds")
                                            : QStringLiteral("pages 0 and 1 hold"),
                                    inBlocks));
    return dump;
}

std::optional<QJsonObject> jsonObject(const QByteArray &bytes, QString *error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // fail() is called for the message only, because its return type is an optional Dump and
        // not an optional object.
        fail(error, QStringLiteral("not JSON: %1 at byte %2")
                        .arg(parseError.errorString(), QString::number(parseError.offset)));
        return std::nullopt;
    }
    if (!document.isObject()) {
        fail(error, QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

bool isPm3(const QJsonObject &o) {
    // The program's own JSON always carries "type", so a file with both members is read as its own
    // layout.
    return o.contains(QStringLiteral("FileType")) && !o.contains(QStringLiteral("type"));
}

} // namespace

// The last suffix decides, in any case: "card.JSON" is Json. Pm3 is never returned, as it shares
// .json with the program's own layout; formatOfContent() tells the two apart.
std::optional<Format> formatOf(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("bin"))
        return Format::Bin;
    if (suffix == QLatin1String("eml"))
        return Format::Eml;
    if (suffix == QLatin1String("json"))
        return Format::Json;
    if (suffix == QLatin1String("mfd"))
        return Format::Mfd;
    return std::nullopt;
}

QString formatList() {
    return QStringLiteral(".bin, .mfd, .eml, .json");
}

namespace {
// formatNamed() and formatNames() go through this table, so a format added to the enum but not
// here cannot be chosen by name or listed.
constexpr Format kFormats[] = {Format::Bin, Format::Eml, Format::Json, Format::Pm3, Format::Mfd};
} // namespace

std::optional<Format> formatNamed(const QString &name) {
    for (const Format f : kFormats)
        if (formatName(f) == name)
            return f;
    return std::nullopt;
}

QStringList formatNames() {
    QStringList names;
    for (const Format f : kFormats)
        names << formatName(f);
    return names;
}

QString formatName(Format format) {
    // There is no default case, so that a compiler can warn when a new format has no name here.
    switch (format) {
    case Format::Bin:
        return QStringLiteral("bin");
    case Format::Eml:
        return QStringLiteral("eml");
    case Format::Json:
        return QStringLiteral("json");
    case Format::Pm3:
        return QStringLiteral("pm3");
    case Format::Mfd:
        return QStringLiteral("mfd");
    }
    return QString();
}

// Only Json is looked into. Bytes that do not parse stay Json, which leaves it to parse() to
// report the error with its position.
Format formatOfContent(const QByteArray &bytes, Format named) {
    if (named != Format::Json)
        return named;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() && isPm3(document.object()) ? Format::Pm3 : named;
}

Layout mifare1k() {
    // 64 blocks of 16 bytes. The type text is also what the JSON files store and what parsePm3()
    // looks for in the layouts, so changing it makes existing files unreadable.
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

// Fills both lists to blockCount entries. The parsers and hide() index them by block number, so
// the two must keep this same length.
Dump Dump::empty(const Layout &layout, const QString &uid) {
    Dump dump;
    dump.layout = layout;
    dump.uid = uid;
    for (int b = 0; b < layout.blockCount; ++b) {
        dump.blocks << QByteArray();
        dump.unknown << QByteArray();
    }
    return dump;
}

// Marks count bytes from offset from as not known; bytes hidden earlier stay hidden. The block
// must have been read and from + count must not pass blockBytes, as both arrays are written by
// index.
void Dump::hide(int block, int from, int count) {
    QByteArray &hidden = unknown[block];
    if (hidden.isEmpty())
        hidden = QByteArray(layout.blockBytes, '\0');
    for (int i = from; i < from + count; ++i) {
        hidden[i] = 1;
        // The content is zeroed as well as masked, because the binary formats write the bytes
        // without looking at the mask.
        blocks[block][i] = '\0';
    }
}

int Dump::unread() const {
    int count = 0;
    // Counts empty arrays only, so a block hidden byte by byte still counts as read.
    for (const QByteArray &block : blocks)
        count += block.isEmpty() ? 1 : 0;
    return count;
}

QList<int> unreadBlocks(const Dump &dump) {
    QList<int> out;
    for (int b = 0; b < dump.blocks.size(); ++b)
        if (dump.blocks[b].isEmpty())
            out << b;
    return out;
}

QList<int> partlyUnknownBlocks(const Dump &dump) {
    QList<int> out;
    for (int b = 0; b < dump.blocks.size(); ++b)
        if (!dump.blocks[b].isEmpty() && dump.partlyUnknown(b))
            out << b;
    return out;
}

// Joins neighbours into ranges: 1, 2, 3, 7 with the unit "block" gives "blocks 1 to 3, 7", and a
// single 5 gives "block 5". The numbers must be in rising order to be joined. An empty list would
// leave just the unit and a space, so leftOut() tests for that first.
QString blockRuns(const QList<int> &blocks, const QString &unit) {
    QStringList runs;
    for (qsizetype i = 0; i < blocks.size();) {
        qsizetype j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1)
            ++j;
        runs << (i == j ? QString::number(blocks[i])
                        : QStringLiteral("%1 to %2")
                              .arg(QString::number(blocks[i]), QString::number(blocks[j])));
        i = j + 1;
    }
    return (blocks.size() == 1 ? unit : unit + QLatin1Char('s')) + QLatin1Char(' ') +
           runs.join(QStringLiteral(", "));
}

QString uidInBlocks(const Dump &dump) {
    const auto known = [&](int b) {
        // value() gives an empty array for a block past the end, so this also holds for a dump
        // with fewer blocks; partlyUnknown() is then not reached.
        return !dump.blocks.value(b).isEmpty() && !dump.partlyUnknown(b);
    };
    if (isClassic(dump.layout)) {
        // A 4-byte UID is followed by its check byte; a 7-byte one is not.
        const int bytes = dump.uid.size() == 14 ? 7 : 4;
        return known(0) ? QString::fromLatin1(dump.blocks[0].left(bytes).toHex()).toUpper()
                        : QString();
    }
    if (dump.layout.type == ultralightCard().type && known(0) && known(1))
        return QString::fromLatin1((dump.blocks[0].left(3) + dump.blocks[1]).toHex()).toUpper();
    return {};
}

// Finds the UID without help from dump.uid, by accepting the bytes only if their XOR check bytes
// agree. This suits dumps from formats that carry no UID of their own.
QString checkedUidInBlocks(const Dump &dump) {
    const auto known = [&](int b) {
        return !dump.blocks.value(b).isEmpty() && !dump.partlyUnknown(b);
    };
    const auto check = [](const QByteArray &bytes, char start) {
        char x = start;
        for (const char c : bytes)
            x ^= c;
        return x;
    };
    if (isClassic(dump.layout) && known(0)) {
        const QByteArray &first = dump.blocks[0];
        const QByteArray uid = first.left(4);
        // For DE AD BE EF the XOR is 22, which must be byte 4. Four zero bytes have the XOR 0, so
        // a block of zeros, as binary files hold for one not read, would match itself; hence the
        // separate test.
        if (uid != QByteArray(4, '\0') && check(uid, 0) == first.at(4))
            return QString::fromLatin1(uid.toHex()).toUpper();
    }
    // The first check byte starts from the cascade tag 88.
    if (dump.layout.type == ultralightCard().type && known(0) && known(1) && known(2)) {
        const QByteArray &p0 = dump.blocks[0], &p1 = dump.blocks[1], &p2 = dump.blocks[2];
        // 88 with 04 11 22 gives BF, so page 0 must read 04 11 22 BF. The second check byte covers
        // the four bytes of page 1 and stands first on page 2. Pages of zeros fail by themselves,
        // since 88 is not 0.
        if (check(p0.left(3), char(0x88)) == p0.at(3) && check(p1, 0) == p2.at(0))
            return QString::fromLatin1((p0.left(3) + p1).toHex()).toUpper();
    }
    return {};
}

// An empty result means the format can hold the dump. Only pm3 is limited to certain cards.
QString refusal(const Dump &dump, Format format) {
    if (format == Format::Pm3 && !isClassic(dump.layout) &&
        dump.layout.type != ultralightCard().type)
        return QStringLiteral("pm3 holds Mifare Classic and Ultralight dumps, not %1")
            .arg(dump.layout.type);
    return {};
}

QStringList leftOut(const Dump &dump, Format format) {
    QStringList out;
    const QList<int> unread = unreadBlocks(dump);
    const QList<int> unknown = partlyUnknownBlocks(dump);
    // iso15693Tag(0, 0) is built just for its type name; the sizes play no part.
    const QString unit = isClassic(dump.layout) || dump.layout.type == iso15693Tag(0, 0).type
                             ? QStringLiteral("block")
                             : QStringLiteral("page");
    const bool binary = format == Format::Bin || format == Format::Mfd;
    // Binary turns unread blocks into zeros and pm3 omits them. The .eml format is not listed
    // because it writes them as "--".
    if ((binary || format == Format::Pm3) && !unread.isEmpty())
        out << QStringLiteral("%1, which %2 not read")
                   .arg(blockRuns(unread, unit),
                        unread.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    if (binary && !unknown.isEmpty())
        out << QStringLiteral("the bytes not known of %1").arg(blockRuns(unknown, unit));
    // These formats have no UID field, so the UID survives only if the blocks hold the same one.
    // It is reported as lost for an ISO 15693 tag, or when block 0 was not read. An empty dump.uid
    // has nothing to lose.
    if ((binary || format == Format::Eml) && !dump.uid.isEmpty() && uidInBlocks(dump) != dump.uid)
        out << QStringLiteral("the UID %1 (%2 has no place for it)")
                   .arg(dump.uid, formatName(format));
    return out;
}

// Does not ask refusal() itself: for Pm3, any layout that is not a Classic would be labelled as an
// Ultralight, so the caller has to check first.
QByteArray serialize(const Dump &dump, Format format) {
    const int size = dump.layout.blockBytes;
    QByteArray out;
    switch (format) {
    case Format::Bin:
    case Format::Mfd:
        for (const QByteArray &block : dump.blocks)
            out += block.isEmpty() ? QByteArray(size, '\0') : block;
        break;
    case Format::Eml:
        for (int b = 0; b < dump.blocks.size(); ++b)
            out += (dump.blocks[b].isEmpty() ? kUnreadByte.repeated(size) : blockText(dump, b))
                       .toLatin1() +
                   '\n';
        break;
    case Format::Json: {
        QJsonObject blocks;
        for (int b = 0; b < dump.blocks.size(); ++b)
            if (anyKnown(dump, b))
                blocks.insert(blockName(b), blockText(dump, b));
        const QJsonObject o{{QStringLiteral("type"), dump.layout.type},
                            {QStringLiteral("uid"), dump.uid},
                            {QStringLiteral("block_size"), size},
                            {QStringLiteral("block_count"), dump.layout.blockCount},
                            {QStringLiteral("blocks"), blocks}};
        out = QJsonDocument(o).toJson(QJsonDocument::Indented);
        break;
    }
    case Format::Pm3:
        out = serializePm3(dump);
        break;
    }
    return out;
}

std::optional<Dump> parse(const QByteArray &bytes, Format format, const QList<Layout> &layouts,
                          QString *error) {
    switch (format) {
    case Format::Bin:
    case Format::Mfd:
        return parseBin(bytes, layouts, error);
    case Format::Eml:
        return parseEml(bytes, layouts, error);
    case Format::Json:
    case Format::Pm3: {
        const std::optional<QJsonObject> o = jsonObject(bytes, error);
        if (!o)
            return std::nullopt;
        // The content overrides a Json format, so a pm3 file opened by its .json name is read
        // correctly even if formatOfContent() was not asked. With Pm3 given, the pm3 parser is
        // used whatever the members are.
        if (format == Format::Pm3 || isPm3(*o))
            return parsePm3(*o, layouts, error);
        return parseJson(*o, layouts, error);
    }
    }
    return fail(error, QStringLiteral("unknown format"));
}

} // namespace dumps
