// ISO 14443-A cards in the virtual reader's field: one Mifare Classic card
// (1K, or 4K by the setting "mifare" = "4k") and one Ultralight card.
#include "hex.h"
#include "mifarelayout.h"
#include "model.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rfid::virt {
namespace {

// Command codes of the S50/S70 and Ultralight pages.
constexpr std::uint8_t kHalt = 0x06;
constexpr std::uint8_t kReadBlocks = 0x20;
constexpr std::uint8_t kWriteBlocks = 0x21;
constexpr std::uint8_t kInitValue = 0x22;
constexpr std::uint8_t kDecrement = 0x23;
constexpr std::uint8_t kIncrement = 0x24;
constexpr std::uint8_t kCardNumber = 0x25;
constexpr std::uint8_t kPageRead = 0xE0;
constexpr std::uint8_t kPageWrite = 0xE1;
constexpr std::uint8_t kPageCardNumber = 0xE3;

// Request codes of the card-number command: REQA reaches idle cards only,
// WUPA wakes halted cards too.
constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;

// Status codes beyond the shared ones.
constexpr std::uint8_t kOverflow = 0x10;  // a value would leave the signed 32-bit range
constexpr std::uint8_t kNotAValue = 0x8A; // the block does not hold the value layout
constexpr std::size_t kKeyBytes = rfid::mifare::kKeyBytes;
constexpr std::size_t kBlockBytes = rfid::mifare::kBlockBytes;
constexpr std::size_t kValueBytes = 4;
// SAK bit 0x10 marks a 4K card (08 1K, 18 4K).
constexpr std::uint8_t kSak4kBit = 0x10;
constexpr std::size_t kPageBytes = 4;
constexpr int kMaxBlocksPerCommand = rfid::mifare::kMaxBlocksPerCommand;

using Key = std::array<std::uint8_t, kKeyBytes>;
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

// The access mode byte: bit 0 the request mode (1 = All), bit 1 the key type
// (1 = Key B); other bits set make the command malformed.
struct Access {
    bool all = false;
    bool keyB = false;
};

std::optional<Access> accessMode(std::uint8_t byte) {
    if (byte & ~0x03u)
        return std::nullopt;
    return Access{(byte & 0x01) != 0, (byte & 0x02) != 0};
}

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
    // The block that the value commands of a sector work on: its second block,
    // which is never the manufacturer block nor a trailer.
    static int valueBlockOf(int sector) { return firstBlock(sector) + 1; }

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

    // The value layout: value, inverted value, value, then address, inverted
    // address, address, inverted address. The value is signed, least
    // significant byte first.
    void setValue(int block, std::int32_t value) {
        Block &b = m_blocks[block];
        const auto v = static_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < kValueBytes; ++i) {
            const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
            b[i] = byte;
            b[4 + i] = static_cast<std::uint8_t>(~byte);
            b[8 + i] = byte;
        }
        const auto address = static_cast<std::uint8_t>(block);
        b[12] = address;
        b[13] = static_cast<std::uint8_t>(~address);
        b[14] = address;
        b[15] = static_cast<std::uint8_t>(~address);
    }
    std::optional<std::int32_t> value(int block) const {
        const Block &b = m_blocks[block];
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < kValueBytes; ++i) {
            if (b[4 + i] != static_cast<std::uint8_t>(~b[i]) || b[8 + i] != b[i])
                return std::nullopt;
            v |= std::uint32_t(b[i]) << (8 * i);
        }
        if (b[13] != static_cast<std::uint8_t>(~b[12]) || b[14] != b[12] || b[15] != b[13])
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }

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

class Iso14443aModel : public Model {
public:
    explicit Iso14443aModel(int reader)
        : m_reader(reader), m_mifare(false, reader), m_ultralight(reader) {}

    std::optional<Answer> handle(std::uint8_t command, const Bytes &data) override {
        switch (command) {
        case kHalt:
            return halt(data);
        case kReadBlocks:
            return readBlocks(data);
        case kWriteBlocks:
            return writeBlocks(data);
        case kInitValue:
        case kIncrement:
        case kDecrement:
            return valueCommand(command, data);
        case kCardNumber:
            return cardNumber(data);
        case kPageCardNumber:
            return pageCardNumber(data);
        case kPageRead:
            return pageRead(data);
        case kPageWrite:
            return pageWrite(data);
        default:
            return std::nullopt;
        }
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
    // Halts every card of the field that is not halted yet; with none, the
    // reader finds no card to halt.
    std::optional<Answer> halt(const Bytes &data) {
        if (!data.empty())
            return Answer::fail(code::kBadParameter);
        bool halted = false;
        for (Presence *p : {&m_mifare.presence, &m_ultralight.presence}) {
            if (p->inField && !p->halted) {
                p->halted = true;
                halted = true;
            }
        }
        return halted ? Answer::ok() : Answer::fail(code::kNoCard);
    }

    Bytes mifareUid() const { return Bytes(m_mifare.uid().begin(), m_mifare.uid().end()); }

    // Every sector from first to last block opens with the key, or the answer
    // is the failure to give.
    std::optional<Answer> authenticateBlocks(int first, int count, const Access &access,
                                             const std::uint8_t *key) const {
        for (int sector = MifareClassic::sectorOf(first);
             sector <= MifareClassic::sectorOf(first + count - 1); ++sector)
            if (!m_mifare.authenticate(sector, access.keyB, key))
                return Answer::fail(code::kAuthFailed);
        return std::nullopt;
    }

    // Access mode, block count, start block, key, then bytesPerBlock bytes for
    // each block: checked, the card asked for and the sectors authenticated.
    // Gives the refusal, or nothing with the blocks to work on.
    std::optional<Answer> openBlocks(const Bytes &data, std::size_t bytesPerBlock, int &start,
                                     int &count) {
        if (data.size() < 3 + kKeyBytes)
            return Answer::fail(code::kBadParameter);
        const std::optional<Access> access = accessMode(data[0]);
        count = data[1];
        start = data[2];
        if (!access || count < 1 || count > kMaxBlocksPerCommand ||
            data.size() != 3 + kKeyBytes + static_cast<std::size_t>(count) * bytesPerBlock)
            return Answer::fail(code::kBadParameter);
        if (!m_mifare.presence.request(access->all))
            return Answer::fail(code::kNoCard);
        if (start + count > m_mifare.blockCount())
            return Answer::fail(code::kNoSuchBlock);
        return authenticateBlocks(start, count, *access, &data[3]);
    }

    std::optional<Answer> readBlocks(const Bytes &data) {
        int start = 0, count = 0;
        if (auto refused = openBlocks(data, 0, start, count))
            return refused;
        Bytes reply = mifareUid();
        for (int block = start; block < start + count; ++block) {
            const Block b = m_mifare.read(block);
            reply.insert(reply.end(), b.begin(), b.end());
        }
        return Answer::ok(reply);
    }

    std::optional<Answer> writeBlocks(const Bytes &data) {
        int start = 0, count = 0;
        if (auto refused = openBlocks(data, kBlockBytes, start, count))
            return refused;
        // The manufacturer block is read-only; nothing is written then.
        if (start == 0)
            return Answer::fail(code::kLocked);
        for (int i = 0; i < count; ++i)
            m_mifare.write(start + i, &data[3 + kKeyBytes + i * kBlockBytes]);
        return Answer::ok(mifareUid());
    }

    // Access mode, sector, key, four value bytes (least significant first).
    std::optional<Answer> valueCommand(std::uint8_t command, const Bytes &data) {
        if (data.size() != 2 + kKeyBytes + kValueBytes)
            return Answer::fail(code::kBadParameter);
        const std::optional<Access> access = accessMode(data[0]);
        if (!access)
            return Answer::fail(code::kBadParameter);
        if (!m_mifare.presence.request(access->all))
            return Answer::fail(code::kNoCard);
        const int sector = data[1];
        if (sector >= m_mifare.sectorCount())
            return Answer::fail(code::kNoSuchBlock);
        if (!m_mifare.authenticate(sector, access->keyB, &data[2]))
            return Answer::fail(code::kAuthFailed);

        const std::uint8_t *operand = &data[2 + kKeyBytes];
        std::uint32_t raw = 0;
        for (std::size_t i = 0; i < kValueBytes; ++i)
            raw |= std::uint32_t(operand[i]) << (8 * i);
        const auto amount = static_cast<std::int32_t>(raw);
        const int block = MifareClassic::valueBlockOf(sector);
        if (command == kInitValue) {
            m_mifare.setValue(block, amount);
            return Answer::ok(mifareUid());
        }
        const std::optional<std::int32_t> current = m_mifare.value(block);
        if (!current)
            return Answer::fail(kNotAValue);
        const std::int64_t next = command == kIncrement ? std::int64_t(*current) + amount
                                                        : std::int64_t(*current) - amount;
        if (next < INT32_MIN || next > INT32_MAX)
            return Answer::fail(kOverflow);
        m_mifare.setValue(block, static_cast<std::int32_t>(next));
        Bytes reply = mifareUid();
        const Block b = m_mifare.read(block);
        reply.insert(reply.end(), b.begin(), b.begin() + kValueBytes);
        return Answer::ok(reply);
    }

    // Request code, halt flag. The reader selects the Mifare card when it
    // answers, else the Ultralight (whose first four UID bytes stand for its
    // number); the count flag says whether more than one card answered.
    std::optional<Answer> cardNumber(const Bytes &data) {
        if (data.size() != 2 || (data[0] != kReqa && data[0] != kWupa) || data[1] > 0x01)
            return Answer::fail(code::kBadParameter);
        const bool all = data[0] == kWupa;
        const bool mifare = m_mifare.presence.request(all);
        const bool ultralight = m_ultralight.presence.request(all);
        if (!mifare && !ultralight)
            return Answer::fail(code::kNoCard);
        Bytes number = mifare ? mifareUid() : m_ultralight.uid();
        number.resize(4);
        if (data[1] == 0x01)
            (mifare ? m_mifare.presence : m_ultralight.presence).halted = true;
        Bytes reply{static_cast<std::uint8_t>(mifare && ultralight ? 0x01 : 0x00)};
        reply.insert(reply.end(), number.begin(), number.end());
        return Answer::ok(reply);
    }

    // The Ultralight commands start with the request mode byte: 0x00 Idle, 0x01 All.
    std::optional<Answer> pageCardNumber(const Bytes &data) {
        if (data.size() != 1 || data[0] > 0x01)
            return Answer::fail(code::kBadParameter);
        if (!m_ultralight.presence.request(data[0] == 0x01))
            return Answer::fail(code::kNoCard);
        return Answer::ok(m_ultralight.uid());
    }

    // Request mode, page: four pages from it, then the 7-byte UID.
    std::optional<Answer> pageRead(const Bytes &data) {
        if (data.size() != 2 || data[0] > 0x01)
            return Answer::fail(code::kBadParameter);
        if (!m_ultralight.presence.request(data[0] == 0x01))
            return Answer::fail(code::kNoCard);
        if (data[1] >= Ultralight::kPages)
            return Answer::fail(code::kNoSuchBlock);
        Bytes reply = m_ultralight.read(data[1]);
        const Bytes uid = m_ultralight.uid();
        reply.insert(reply.end(), uid.begin(), uid.end());
        return Answer::ok(reply);
    }

    // Request mode, page count (one), page, four data bytes.
    std::optional<Answer> pageWrite(const Bytes &data) {
        if (data.size() != 3 + kPageBytes || data[0] > 0x01 || data[1] != 0x01)
            return Answer::fail(code::kBadParameter);
        if (!m_ultralight.presence.request(data[0] == 0x01))
            return Answer::fail(code::kNoCard);
        if (data[2] >= Ultralight::kPages)
            return Answer::fail(code::kNoSuchBlock);
        if (!m_ultralight.write(data[2], &data[3]))
            return Answer::fail(code::kLocked);
        return Answer::ok(m_ultralight.uid());
    }

    int m_reader;
    MifareClassic m_mifare;
    Ultralight m_ultralight;
};

} // namespace

std::unique_ptr<Model> makeIso14443aModel(int reader) {
    return std::make_unique<Iso14443aModel>(reader);
}

} // namespace rfid::virt
