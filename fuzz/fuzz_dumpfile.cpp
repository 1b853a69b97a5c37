// rfidctl's card dump files: any file, read as .bin, .eml, .json or in the
// pm3 layout for every card, is either refused with a reason or gives a dump of the card's shape
// that writes and reads back the same; a dump of any bytes, some of them not
// known, comes back the same from .eml, .json and pm3.
#include "dumpfile.h"
#include "fuzzing.h"

namespace {

const QList<dumps::Layout> kLayouts{dumps::mifare1k(), dumps::mifare4k(), dumps::ultralightCard(),
                                    dumps::iso15693Tag(28, 4)};

// A dump holds one entry a block of the layout's size, and its unknown
// bytes are zeros.
void checkShape(const dumps::Dump &dump) {
    FUZZ_CHECK(dump.blocks.size() == dump.layout.blockCount);
    FUZZ_CHECK(dump.unknown.size() == dump.layout.blockCount);
    for (int b = 0; b < dump.layout.blockCount; ++b) {
        const QByteArray &block = dump.blocks[b];
        const QByteArray &hidden = dump.unknown[b];
        FUZZ_CHECK(block.isEmpty() || block.size() == dump.layout.blockBytes);
        FUZZ_CHECK(hidden.isEmpty() || (!block.isEmpty() && hidden.size() == block.size()));
        for (int i = 0; i < hidden.size(); ++i)
            FUZZ_CHECK(!hidden[i] || block[i] == '\0');
    }
}

bool same(const dumps::Dump &a, const dumps::Dump &b) {
    return a.layout.type == b.layout.type && a.blocks == b.blocks && a.unknown == b.unknown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    const auto format = static_cast<dumps::Format>(in.byte() % 4);
    const std::vector<std::uint8_t> rest = in.rest();
    const QByteArray file(reinterpret_cast<const char *>(rest.data()),
                          static_cast<qsizetype>(rest.size()));

    // Any file: refused with a reason, or a dump that goes round unchanged.
    QString why;
    const std::optional<dumps::Dump> dump = dumps::parse(file, format, kLayouts, &why);
    FUZZ_CHECK(dump.has_value() == why.isEmpty());
    if (dump) {
        checkShape(*dump);
        const QByteArray again = dumps::serialize(*dump, format);
        const std::optional<dumps::Dump> back = dumps::parse(again, format, kLayouts, &why);
        FUZZ_CHECK(back && same(*back, *dump) && back->uid == dump->uid);
        FUZZ_CHECK(dumps::serialize(*back, format) == again);
    }

    // The same bytes as the blocks of an Ultralight dump: the first byte of
    // each page says whether it was read and which of its bytes are known.
    dumps::Dump pages = dumps::Dump::empty(dumps::ultralightCard(), QStringLiteral("04AB"));
    for (int p = 0; p < pages.layout.blockCount && file.size() >= 5 * (p + 1); ++p) {
        const char flags = file[5 * p];
        pages.blocks[p] = file.mid(5 * p + 1, 4);
        for (int i = 0; i < 4; ++i)
            if (flags & (1 << i))
                pages.hide(p, i, 1);
        if ((flags & 0x30) == 0x30) {
            pages.blocks[p].clear();
            pages.unknown[p].clear();
        }
    }
    // A pm3 file whose UID is not the one pages 0 and 1 hold is damaged:
    // the dump carries the pages' own where they hold one.
    if (const QString held = dumps::uidInBlocks(pages); !held.isEmpty())
        pages.uid = held;
    for (const dumps::Format f : {dumps::Format::Eml, dumps::Format::Json, dumps::Format::Pm3}) {
        const std::optional<dumps::Dump> back =
            dumps::parse(dumps::serialize(pages, f), f, kLayouts, &why);
        FUZZ_CHECK(back && back->layout.type == pages.layout.type);
        // A page whose bytes are all not known reads back as a page not read.
        for (int p = 0; p < pages.layout.blockCount; ++p) {
            const bool none = pages.unknown[p].count('\0') == 0 && !pages.unknown[p].isEmpty();
            FUZZ_CHECK(none ? back->blocks[p].isEmpty()
                            : back->blocks[p] == pages.blocks[p] &&
                                  back->unknown[p] == pages.unknown[p]);
        }
    }
    const QByteArray bin = dumps::serialize(pages, dumps::Format::Bin);
    FUZZ_CHECK(bin.size() == 64);
    return 0;
}
