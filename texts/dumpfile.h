// Card dump files, without a reader or widgets (Qt Core only), so that the
// tests and a fuzz target use them as rfidctl does. Three formats, chosen by
// the file's extension:
//   .bin   the blocks' bytes one after the other, nothing else;
//   .eml   one block a line in upper-case hex, "--" for each byte that is
//          not known (every byte of a block that was not read);
//   .json  {"type", "uid", "block_size", "block_count", "blocks": {"00": hex}}
//          with the blocks that were read, by number in two hex digits, and
//          "--" for a byte that is not known;
//   pm3    the JSON dump layout of the field's most used client tool
//          ("Created", "FileType", "Card" with "UID", "ATQA", "SAK",
//          "blocks" by decimal number, "SectorKeys"), for Mifare Classic and
//          Ultralight; chosen by name, and read by content from a .json file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace dumps {

enum class Format { Bin, Eml, Json, Pm3 };

// The format a file name asks for by its extension (any case), or nothing.
std::optional<Format> formatOf(const QString &fileName);
// The extensions, for a message: ".bin, .eml, .json".
QString formatList();
// A format by its name ("bin", "eml", "json", "pm3"), and the name of one.
std::optional<Format> formatNamed(const QString &name);
QString formatName(Format format);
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
