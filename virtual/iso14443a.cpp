// ISO 14443-A cards in the virtual reader's field: one Mifare Classic card
// (1K, or 4K by the setting "mifare" = "4k") and one Ultralight card. The
// interpreter turns their frames into operations on them; the model keeps
// the cards, their settings and their saved state.
#include "hex.h"
#include "interpreter.h"
#include "mifarelayout.h"
#include "model.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rfid::virt {
namespace {

constexpr std::size_t kKeyBytes = rfid::mifare::kKeyBytes;
constexpr std::size_t kBlockBytes = rfid::mifare::kBlockBytes;
// SAK bit 0x10 marks a 4K card (08 1K, 18 4K).
constexpr std::uint8_t kSak4kBit = 0x10;
constexpr std::size_t kPageBytes = 4;

using Block = std::array<std::uint8_t, kBlockBytes>;

// The key both pages offer; every sector starts with it as key A and key B.
constexpr Key kShippedKey{0x5C, 0x3E, 0x91, 0x07, 0xD4, 0x6A};
// Access bits as shipped: every key may read and write every data block.
constexpr std::array<std::uint8_t, 4> kShippedAccess{0xFF, 0x07, 0x80, 0x69};

// Where a card stands towards requests. Idle requests reach cards that are
// not halted; All requests reach halted cards too and wake them.
struct Presence {
    bool inField = true;
    bool halted = false;

    bool request(bool all) {
        if (!inField || (halted && !all))
            return false;
        halted = false;
        return true;
    }
};

class MifareClassic {
public:
    MifareClassic(bool fourK, int reader) : m_fourK(fourK), m_blocks(mifare::blockCount(fourK)) {
        m_uid = fourK ? std::array<std::uint8_t, 4>{0x6D, 0x20, 0xB4, 0x58}
                      : std::array<std::uint8_t, 4>{0x3A, 0x7C, 0x91, 0xE5};
        m_uid[3] = static_cast<std::uint8_t>(m_uid[3] + reader);
        // Manufacturer block: UID, its check byte, SAK, ATQA, manufacturer data.
        Block &first = m_blocks[0];
        std::copy(m_uid.begin(), m_uid.end(), first.begin());
        first[4] = bcc(m_uid.data(), m_uid.size());
        first[5] = fourK ? 0x18 : 0x08;
        first[6] = fourK ? 0x02 : 0x04;
        first[7] = 0x00;
        for (std::size_t i = 8; i < kBlockBytes; ++i)
            first[i] = static_cast<std::uint8_t>(0x61 + i);
        for (int sector = 0; sector < sectorCount(); ++sector) {
            Block &trailer = m_blocks[trailerOf(sector)];
            std::copy(kShippedKey.begin(), kShippedKey.end(), trailer.begin());
            std::copy(kShippedAccess.begin(), kShippedAccess.end(), trailer.begin() + 6);
            std::copy(kShippedKey.begin(), kShippedKey.end(), trailer.begin() + 10);
        }
    }

    bool fourK() const { return m_fourK; }
    int blockCount() const { return static_cast<int>(m_blocks.size()); }
    int sectorCount() const { return mifare::sectorCount(m_fourK); }

    static int sectorOf(int block) { return mifare::sectorOf(block); }
    static int firstBlock(int sector) { return mifare::firstBlock(sector); }
    static int trailerOf(int sector) { return mifare::trailerOf(sector); }
    static bool isTrailer(int block) { return mifare::isTrailer(block); }

    bool authenticate(int sector, bool keyB, const std::uint8_t *key) const {
        const Block &trailer = m_blocks[trailerOf(sector)];
        return std::equal(key, key + kKeyBytes, trailer.begin() + (keyB ? 10 : 0));
    }

    // A trailer reads with key A hidden, as on a real card, and key B too
    // where its access bits do not let it be read.
    Block read(int block) const {
        Block b = m_blocks[block];
        if (isTrailer(block)) {
            std::fill(b.begin(), b.begin() + kKeyBytes, 0x00);
            if (!mifare::keyBReadable(b[6], b[7], b[8]))
                std::fill(b.begin() + 10, b.end(), 0x00);
        }
        return b;
    }
    void write(int block, const std::uint8_t *data) {
        std::copy(data, data + kBlockBytes, m_blocks[block].begin());
    }
    // A manufacturer block of another card, as a card bought with it holds
    // it: its UID, check byte and SAK must fit, since the reader and rfidctl
    // take the card's number and size from them.
    bool setFirstBlock(const Block &first) {
        if (bcc(first.data(), m_uid.size()) != first[m_uid.size()] ||
            ((first[5] & kSak4kBit) != 0) != m_fourK)
            return false;
        m_blocks[0] = first;
        std::copy(first.begin(), first.begin() + m_uid.size(), m_uid.begin());
        return true;
    }
    // The block as the card holds it, keys included.
    const Block &stored(int block) const { return m_blocks[block]; }

    const std::array<std::uint8_t, 4> &uid() const { return m_uid; }

    Presence presence;

private:
    bool m_fourK;
    std::array<std::uint8_t, 4> m_uid{};
    std::vector<Block> m_blocks;
};

class Ultralight {
public:
    static constexpr int kPages = 16;

    static constexpr int kFirstFreePage = 3; // pages 0 to 2 are fixed

    explicit Ultralight(int reader) {
        // Pages 0 to 2: UID bytes 0-2 and check byte 0 (over the cascade tag
        // 0x88 and UID 0-2), UID bytes 3-6, check byte 1 (over UID 3-6),
        // an internal byte and the two lock bytes.
        std::array<std::uint8_t, 7> uid{0x5E, 0x31, 0xA7, 0xC2, 0x09, 0x4B, 0x86};
        uid[6] = static_cast<std::uint8_t>(uid[6] + reader);
        m_pages[0] = {uid[0], uid[1], uid[2],
                      static_cast<std::uint8_t>(0x88 ^ uid[0] ^ uid[1] ^ uid[2])};
        m_pages[1] = {uid[3], uid[4], uid[5], uid[6]};
        m_pages[2] = {bcc(uid.data() + 3, 4), 0x48, 0x00, 0x00};
    }

    Bytes uid() const {
        return {m_pages[0][0], m_pages[0][1], m_pages[0][2], m_pages[1][0],
                m_pages[1][1], m_pages[1][2], m_pages[1][3]};
    }
    // Four pages from the given one, wrapping past the last page to page 0.
    Bytes read(int page) const {
        Bytes out;
        for (int i = 0; i < 4; ++i) {
            const auto &p = m_pages[(page + i) % kPages];
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    }
    // Pages 0 to 2 (UID, check and lock bytes) are fixed; page 3 is one-time
    // programmable: a write sets bits and never clears them.
    bool write(int page, const std::uint8_t *data) {
        if (page <= 2)
            return false;
        for (std::size_t i = 0; i < kPageBytes; ++i)
            m_pages[page][i] = page == 3 ? (m_pages[page][i] | data[i]) : data[i];
        return true;
    }

    using Page = std::array<std::uint8_t, kPageBytes>;
    const Page &page(int page) const { return m_pages[page]; }
    // A page as saved, written as it stands (the one-time bits included).
    void restore(int page, const Page &data) { m_pages[page] = data; }

    Presence presence;

private:
    std::array<Page, kPages> m_pages{};
};

// Saved presence: "in" or "out", then "awake" or "halted".
void savePresence(std::vector<std::string> &lines, std::string line, const Presence &p) {
    line += p.inField ? " in" : " out";
    line += p.halted ? " halted" : " awake";
    lines.push_back(std::move(line));
}

bool loadPresence(const std::string &field, const std::string &state, Presence &p) {
    const std::optional<bool> in = saved::choice(field, "in", "out");
    const std::optional<bool> halted = saved::choice(state, "halted", "awake");
    if (!in || !halted)
        return false;
    p.inField = *in;
    p.halted = *halted;
    return true;
}

class Iso14443aModel : public Model, public ModelField {
public:
    explicit Iso14443aModel(int reader)
        : m_reader(reader), m_mifare(false, reader), m_ultralight(reader) {}

    Field *field() override { return this; }

    // The field of the family's two cards. A request reaches the Mifare card
    // and the Ultralight as asked; of both, the Mifare card is selected.
    Result select(Want want, bool all, bool confirm, CardType &type, Bytes &uid) override {
        (void)confirm; // the model always knows its cards
        m_selected = Selected::None;
        m_openSector = -1;
        m_another = false;
        const bool mifare = want != Want::Ultralight && m_mifare.presence.request(all);
        const bool ultralight = want != Want::Mifare && m_ultralight.presence.request(all);
        if (want == Want::TypeB || want == Want::Iso15693 || (!mifare && !ultralight))
            return Result::NoCard;
        m_another = mifare && ultralight;
        if (mifare) {
            m_selected = Selected::Mifare;
            type = m_mifare.fourK() ? CardType::Mifare4k : CardType::Mifare1k;
            uid = mifareUid();
        } else {
            m_selected = Selected::Ultralight;
            type = CardType::Ultralight;
            uid = m_ultralight.uid();
        }
        return Result::Ok;
    }
    bool another() const override { return m_another; }

    Result halt() override {
        Presence *p = selected();
        if (!p)
            return Result::NoCard;
        p->halted = true;
        m_selected = Selected::None;
        return Result::Ok;
    }

    Result authenticate(int block, bool keyB, const Key &key) override {
        if (m_selected != Selected::Mifare)
            return Result::NoCard;
        if (block < 0 || block >= m_mifare.blockCount())
            return Result::NoSuchBlock;
        const int sector = MifareClassic::sectorOf(block);
        if (!m_mifare.authenticate(sector, keyB, key.data())) {
            m_openSector = -1;
            return Result::AuthFailed;
        }
        m_openSector = sector;
        return Result::Ok;
    }

    Result read(int block, Bytes &data) override {
        if (m_selected == Selected::Ultralight) {
            if (block < 0 || block >= Ultralight::kPages)
                return Result::NoSuchBlock;
            data = m_ultralight.read(block);
            return Result::Ok;
        }
        if (auto refused = openBlock(block))
            return *refused;
        const Block b = m_mifare.read(block);
        data.assign(b.begin(), b.end());
        return Result::Ok;
    }

    Result write(int block, const Bytes &data) override {
        if (m_selected == Selected::Ultralight) {
            if (block < 0 || block >= Ultralight::kPages)
                return Result::NoSuchBlock;
            if (data.size() != kPageBytes)
                return Result::Failed;
            return m_ultralight.write(block, data.data()) ? Result::Ok : Result::Locked;
        }
        if (auto refused = openBlock(block))
            return *refused;
        if (data.size() != kBlockBytes)
            return Result::Failed;
        // The manufacturer block is read-only.
        if (block == 0)
            return Result::Locked;
        m_mifare.write(block, data.data());
        return Result::Ok;
    }

    // "mifare" = "1k" or "4k": a fresh card of that size in the field;
    // "mifare" or "ultralight" = "in" or "out": the card put into the field
    // or taken out, as it is.
    bool configure(const std::string &key, const std::string &value) override {
        Presence *presence = key == "mifare"       ? &m_mifare.presence
                             : key == "ultralight" ? &m_ultralight.presence
                                                   : nullptr;
        if (!presence)
            return false;
        if (key == "mifare" && (value == "1k" || value == "4k")) {
            m_mifare = MifareClassic(value == "4k", m_reader);
            return true;
        }
        if (value != "in" && value != "out")
            return false;
        presence->inField = value == "in";
        presence->halted = false;
        return true;
    }
    std::vector<Setting> settings() const override {
        return {{"mifare", "1k or 4k (a fresh card), in or out"}, {"ultralight", "in or out"}};
    }

    // "mifare 1k in awake", then "mifare.block NN <16 bytes>" for blocks 1 on,
    // keys as the card holds them, and block 0 only when it is not the one
    // the card was made with; "ultralight in awake", then "ultralight.page NN
    // <4 bytes>" for pages 3 on.
    void saveState(std::vector<std::string> &lines) const override {
        savePresence(lines, m_mifare.fourK() ? "mifare 4k" : "mifare 1k", m_mifare.presence);
        const bool ownFirst =
            m_mifare.stored(0) == MifareClassic(m_mifare.fourK(), m_reader).stored(0);
        for (int block = ownFirst ? 1 : 0; block < m_mifare.blockCount(); ++block) {
            const Block &b = m_mifare.stored(block);
            lines.push_back("mifare.block " + saved::hex(static_cast<std::uint8_t>(block)) + ' ' +
                            saved::hex(b.data(), b.size()));
        }
        savePresence(lines, "ultralight", m_ultralight.presence);
        for (int page = Ultralight::kFirstFreePage; page < Ultralight::kPages; ++page) {
            const Ultralight::Page &p = m_ultralight.page(page);
            lines.push_back("ultralight.page " + saved::hex(static_cast<std::uint8_t>(page)) + ' ' +
                            saved::hex(p.data(), p.size()));
        }
    }

    // The size line comes before the blocks: it puts a fresh card in.
    std::optional<bool> loadState(const std::vector<std::string> &words) override {
        const std::string &key = words[0];
        if (key == "mifare") {
            if (words.size() != 4 || (words[1] != "1k" && words[1] != "4k"))
                return false;
            MifareClassic card(words[1] == "4k", m_reader);
            if (!loadPresence(words[2], words[3], card.presence))
                return false;
            m_mifare = std::move(card);
            return true;
        }
        if (key == "ultralight")
            return words.size() == 3 && loadPresence(words[1], words[2], m_ultralight.presence);
        if (key == "mifare.block") {
            const auto block = words.size() == 3 ? saved::byte(words[1]) : std::nullopt;
            Block b{};
            if (!block || *block >= m_mifare.blockCount() ||
                !saved::bytes(words[2], b.data(), b.size()))
                return false;
            if (*block == 0)
                return m_mifare.setFirstBlock(b);
            m_mifare.write(*block, b.data());
            return true;
        }
        if (key == "ultralight.page") {
            const auto page = words.size() == 3 ? saved::byte(words[1]) : std::nullopt;
            Ultralight::Page p{};
            if (!page || *page < Ultralight::kFirstFreePage || *page >= Ultralight::kPages ||
                !saved::bytes(words[2], p.data(), p.size()))
                return false;
            m_ultralight.restore(*page, p);
            return true;
        }
        return std::nullopt;
    }

private:
    enum class Selected { None, Mifare, Ultralight };

    Presence *selected() {
        switch (m_selected) {
        case Selected::Mifare:
            return &m_mifare.presence;
        case Selected::Ultralight:
            return &m_ultralight.presence;
        case Selected::None:
            break;
        }
        return nullptr;
    }

    Bytes mifareUid() const { return Bytes(m_mifare.uid().begin(), m_mifare.uid().end()); }

    // A block of the selected Mifare card in the sector last authenticated,
    // or why not.
    std::optional<Result> openBlock(int block) const {
        if (m_selected != Selected::Mifare)
            return Result::NoCard;
        if (block < 0 || block >= m_mifare.blockCount())
            return Result::NoSuchBlock;
        if (MifareClassic::sectorOf(block) != m_openSector)
            return Result::AuthFailed;
        return std::nullopt;
    }

    int m_reader;
    MifareClassic m_mifare;
    Ultralight m_ultralight;
    Selected m_selected = Selected::None;
    int m_openSector = -1;
    bool m_another = false;
};

} // namespace

std::unique_ptr<Model> makeIso14443aModel(int reader) {
    return std::make_unique<Iso14443aModel>(reader);
}

} // namespace rfid::virt
