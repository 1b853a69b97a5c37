// Card dump files, without a reader or widgets (Qt Core only), so that the
// tests and a fuzz target use them as rfidctl does. The formats, chosen by
// the file's extension:
//   .bin   the blocks' bytes one after the other, nothing else;
//   .mfd   the same bytes under the name libnfc's tools give them;
//   .eml   one block a line in upper-case hex, "--" for each byte that is
//          not known (every byte of a block that was not read);
//   .json  {"type", "uid", "block_size", "block_count", "blocks": {"00": hex}}
//          with the blocks that were read, by number in two hex digits, and
//          "--" for a byte that is not known;
//   pm3    the JSON dump layout of the field's most used client tool
//          ("Created", "FileType", "Card" with "UID", "ATQA", "SAK",
//          "blocks" by decimal number, "SectorKeys"), for Mifare Classic and
//          Ultralight; chosen by name, and read by content from a .json file.
//          Its FileTypes read: mfcard, mfc v2, mfc v3 (Classic), mfu.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace dumps {

enum class Format { Bin, Eml, Json, Pm3, Mfd };

// The format a file name asks for by its extension (any case), or nothing.
std::optional<Format> formatOf(const QString &fileName);
// The extensions, for a message: ".bin, .mfd, .eml, .json".
QString formatList();
// A format by its name ("bin", "eml", "json", "pm3", "mfd"), and the name of one.
std::optional<Format> formatNamed(const QString &name);
QString formatName(Format format);
// The names, for a message or a list of values: "bin, eml, json, pm3, mfd".
QStringList formatNames();
// The format of a file's bytes read as `named`: a .json file that holds the
// client tool's layout is pm3.
Format formatOfContent(const QByteArray &bytes, Format named);

// The shape of a card's memory.
struct Layout {
    QString type; // "mifare-1k", "mifare-4k", "ultralight", "iso15693"
    int blockCount = 0;
    int blockBytes = 0;
};
Layout mifare1k();
Layout mifare4k();
Layout ultralightCard(); // 16 pages of 4 bytes
Layout iso15693Tag(int blockCount, int blockBytes);

struct Dump {
    Layout layout;
    QString uid; // upper-case hex without blanks; empty when the file holds none (.bin)
    // One entry a block, blockBytes long; empty for a block that was not read.
    QList<QByteArray> blocks;
    // Bytes of a block that was read but does not show them all (the key A
    // a trailer hides): per block, empty when every byte is known, else a
    // flag byte for each byte, non-zero where it is not known. Such a byte
    // is zero in blocks.
    QList<QByteArray> unknown;

    // A dump of the layout with every block unread.
    static Dump empty(const Layout &layout, const QString &uid = QString());
    int unread() const;
    // Marks count bytes of a block that was read, from the byte given, as not known.
    void hide(int block, int from, int count);
    bool partlyUnknown(int block) const { return !unknown.value(block).isEmpty(); }
};

// The numbers of the blocks not read, and of those read with bytes not known.
QList<int> unreadBlocks(const Dump &dump);
QList<int> partlyUnknownBlocks(const Dump &dump);
// Block numbers as runs, for a message: "blocks 4 to 7, 12", "block 3".
QString blockRuns(const QList<int> &blocks, const QString &unit = QStringLiteral("block"));

// The UID the card's own blocks hold: block 0 of a Mifare Classic card (4 or
// 7 bytes, as long as dump.uid is, else 4), pages 0 and 1 of an Ultralight;
// empty when those blocks are not all known, or the card keeps its UID
// elsewhere (ISO 15693).
QString uidInBlocks(const Dump &dump);
// The UID of a dump that holds none of its own (.bin, .eml), from its blocks
// where their check bytes show one: a Mifare Classic's 4 bytes and their check
// byte in block 0, an Ultralight's 7 bytes with both check bytes. Else empty.
QString checkedUidInBlocks(const Dump &dump);

// Whether a format can hold a dump of this layout at all: empty, or why not
// ("pm3 holds Mifare Classic and Ultralight dumps, not iso15693").
QString refusal(const Dump &dump, Format format);
// What of the dump the format would leave out, a phrase each ("blocks 4 to
// 7, which were not read"); empty when it holds all of it. A .bin holds no
// gaps, no byte not known and no UID but the blocks' own; .eml no UID but the
// blocks'; pm3 no gaps (the client tool stops loading at the first block
// missing, so the card would be cut short without a word); .json everything.
QStringList leftOut(const Dump &dump, Format format);

// The file's bytes. A block not read is zeros in .bin, "--" pairs in .eml and
// left out of .json; a byte not known is zero in .bin, "--" in the others.
QByteArray serialize(const Dump &dump, Format format);

// Reads a file of the format for one of the layouts given; the first that
// fits .bin's size or .eml's lines, or the one .json names (type, block count
// and size all as the layout has them), or the one a pm3 file's "FileType"
// and blocks fit. Nothing, and why in *error, for a file that fits none or
// is not well formed. A .json file in the pm3 layout is read as pm3.
std::optional<Dump> parse(const QByteArray &bytes, Format format, const QList<Layout> &layouts,
                          QString *error);

} // namespace dumps
