// ISO 15693 tags in the virtual reader's field.
//
// Two tags lie in the field, each with 28 blocks of 4 bytes, an AFI, a DSFID,
// an IC reference and a lock state per block, for the AFI and for the DSFID.
// Every command but the inventory starts with the ISO/IEC 15693 request-flag
// byte. Which tag a command acts on:
//   - address flag 0x20: the tag whose UID follows, most significant byte first
//     (as the inventory's card lines show it and the operator types it); no
//     such tag: 01/83;
//   - select flag 0x10: the tag selected by 0x15; none selected: 01/83;
//   - otherwise the selected tag, or the first tag when none is selected.
// On the air a tag sends its UID least significant byte first; the inventory
// and the system information pass it on in that order.
#include "model.h"

#include <algorithm>
#include <array>

namespace rfid::virt {
namespace {

constexpr std::size_t kBlocks = 28;
constexpr std::size_t kBlockBytes = 4;
constexpr std::size_t kUidBytes = 8;

// Request flags.
constexpr std::uint8_t kSelectFlag = 0x10;
constexpr std::uint8_t kAddressFlag = 0x20;
constexpr std::uint8_t kOptionFlag = 0x40;

// Response flags of a tag that did what it was asked.
constexpr std::uint8_t kResponseOk = 0x00;
// System information: DSFID, AFI, memory size and IC reference present.
constexpr std::uint8_t kInfoFlags = 0x0F;
// Block security status byte: 0x01 locked.
constexpr std::uint8_t kBlockLocked = 0x01;

using Uid = std::array<std::uint8_t, kUidBytes>; // most significant byte first

struct Tag {
    Uid uid;
    std::uint8_t icReference;
    std::uint8_t dsfid = 0x00;
    std::uint8_t afi = 0x00;
    bool dsfidLocked = false;
    bool afiLocked = false;
    std::array<std::array<std::uint8_t, kBlockBytes>, kBlocks> blocks{};
    std::array<bool, kBlocks> locked{};

    // The UID as the tag sends it: least significant byte first.
    Bytes wireUid() const { return Bytes(uid.rbegin(), uid.rend()); }
};

// As shipped: blank blocks, nothing locked, AFI and DSFID 00. Reader n adds
// n to the last UID byte of each tag.
std::array<Tag, 2> shippedTags(int reader) {
    std::array<Tag, 2> tags{Tag{{0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78}, 0x01},
                            Tag{{0xE0, 0x07, 0x00, 0x00, 0x1A, 0x2B, 0x3C, 0x4D}, 0x02}};
    for (Tag &tag : tags)
        tag.uid[kUidBytes - 1] = static_cast<std::uint8_t>(tag.uid[kUidBytes - 1] + reader);
    return tags;
}

const char *lockWord(bool locked) {
    return locked ? "locked" : "open";
}

std::optional<bool> lockOf(const std::string &word) {
    return saved::choice(word, "locked", "open");
}

class Iso15693Model : public Model {
public:
    explicit Iso15693Model(int reader) : m_tags(shippedTags(reader)) {}

    std::optional<Answer> handle(std::uint8_t command, const Bytes &data) override {
        switch (command) {
        case 0x10:
            return inventory();
        case 0x11: // flags, first block, number of blocks, [UID]
            return withTag(data, 3, 0, [&](Tag &tag) { return readBlocks(tag, data); });
        case 0x12: // flags, first block, number of blocks, [UID], 4 bytes a block
            if (data.size() < 3)
                return Answer::fail(code::kBadParameter);
            return withTag(data, 3, data[2] * kBlockBytes,
                           [&](Tag &tag) { return writeBlocks(tag, data); });
        case 0x13: // flags, block
            return withTag(data, 2, 0, [&](Tag &tag) { return lockBlock(tag, data[1]); });
        case 0x15: // flags, UID: names its tag whatever the flags
            return select(data);
        case 0x17: // flags, AFI, [UID]
            return withTag(data, 2, 0,
                           [&](Tag &tag) { return writeByte(tag.afi, tag.afiLocked, data[1]); });
        case 0x18: // flags, [UID]
            return withTag(data, 1, 0, [](Tag &tag) { return lockByte(tag.afiLocked); });
        case 0x19: // flags, DSFID, [UID]
            return withTag(data, 2, 0, [&](Tag &tag) {
                return writeByte(tag.dsfid, tag.dsfidLocked, data[1]);
            });
        case 0x1A: // flags, [UID]
            return withTag(data, 1, 0, [](Tag &tag) { return lockByte(tag.dsfidLocked); });
        case 0x1B: // flags, [UID]
            return withTag(data, 1, 0, [](Tag &tag) { return systemInformation(tag); });
        case 0x1C: // flags, first block, number of blocks, [UID]
            return withTag(data, 3, 0, [&](Tag &tag) { return blockSecurity(tag, data); });
        default:
            return std::nullopt;
        }
    }

    // "iso15693_tags" = "0", "1" or "2": how many of the tags lie in the field.
    bool configure(const std::string &key, const std::string &value) override {
        if (key != "iso15693_tags" || (value != "0" && value != "1" && value != "2"))
            return false;
        m_inField = static_cast<std::size_t>(value[0] - '0');
        if (m_selected && *m_selected >= m_inField)
            m_selected.reset();
        return true;
    }
    std::vector<Setting> settings() const override { return {{"iso15693_tags", "0, 1 or 2"}}; }

    // "iso15693 2 none": tags in the field and the selected one (its number
    // or "none"); per tag "iso15693.tag T DSFID AFI <DSFID lock> <AFI lock>"
    // and "iso15693.block T NN <4 bytes> <lock>", locks "locked" or "open".
    void saveState(std::vector<std::string> &lines) const override {
        lines.push_back("iso15693 " + std::to_string(m_inField) + ' ' +
                        (m_selected ? std::to_string(*m_selected) : std::string("none")));
        for (std::size_t t = 0; t < m_tags.size(); ++t) {
            const Tag &tag = m_tags[t];
            const std::string number = std::to_string(t);
            lines.push_back("iso15693.tag " + number + ' ' + saved::hex(tag.dsfid) + ' ' +
                            saved::hex(tag.afi) + ' ' + lockWord(tag.dsfidLocked) + ' ' +
                            lockWord(tag.afiLocked));
            for (std::size_t b = 0; b < kBlocks; ++b)
                lines.push_back("iso15693.block " + number + ' ' +
                                saved::hex(static_cast<std::uint8_t>(b)) + ' ' +
                                saved::hex(tag.blocks[b].data(), kBlockBytes) + ' ' +
                                lockWord(tag.locked[b]));
        }
    }

    std::optional<bool> loadState(const std::vector<std::string> &words) override {
        const std::string &key = words[0];
        if (key == "iso15693") {
            if (words.size() != 3 || (words[1] != "0" && words[1] != "1" && words[1] != "2"))
                return false;
            const std::size_t inField = static_cast<std::size_t>(words[1][0] - '0');
            std::optional<std::size_t> selected;
            if (words[2] == "0" || words[2] == "1")
                selected = static_cast<std::size_t>(words[2][0] - '0');
            else if (words[2] != "none")
                return false;
            if (selected && *selected >= inField)
                return false;
            m_inField = inField;
            m_selected = selected;
            return true;
        }
        if (key != "iso15693.tag" && key != "iso15693.block")
            return std::nullopt;
        if (words.size() < 2 || (words[1] != "0" && words[1] != "1"))
            return false;
        Tag &tag = m_tags[static_cast<std::size_t>(words[1][0] - '0')];
        if (key == "iso15693.tag") {
            if (words.size() != 6)
                return false;
            const auto dsfid = saved::byte(words[2]), afi = saved::byte(words[3]);
            const auto dsfidLocked = lockOf(words[4]), afiLocked = lockOf(words[5]);
            if (!dsfid || !afi || !dsfidLocked || !afiLocked)
                return false;
            tag.dsfid = *dsfid;
            tag.afi = *afi;
            tag.dsfidLocked = *dsfidLocked;
            tag.afiLocked = *afiLocked;
            return true;
        }
        const auto block = words.size() == 5 ? saved::byte(words[2]) : std::nullopt;
        const auto locked = words.size() == 5 ? lockOf(words[4]) : std::nullopt;
        std::array<std::uint8_t, kBlockBytes> data{};
        if (!block || *block >= kBlocks || !locked ||
            !saved::bytes(words[3], data.data(), data.size()))
            return false;
        tag.blocks[*block] = data;
        tag.locked[*block] = *locked;
        return true;
    }

private:
    // Count, then per tag: response flags, DSFID, UID least significant byte
    // first. Every tag in the field answers, whatever the parameters.
    Answer inventory() const {
        Bytes reply{static_cast<std::uint8_t>(m_inField)};
        for (std::size_t i = 0; i < m_inField; ++i) {
            const Tag &tag = m_tags[i];
            reply.push_back(kResponseOk);
            reply.push_back(tag.dsfid);
            const Bytes uid = tag.wireUid();
            reply.insert(reply.end(), uid.begin(), uid.end());
        }
        return Answer::ok(reply);
    }

    // Checks the layout of a command (flags, fixed bytes, the UID in addressed
    // mode, then trailing bytes), finds its tag and runs act on it.
    template <class Act>
    Answer withTag(const Bytes &data, std::size_t fixed, std::size_t trailing, Act act) {
        if (data.empty())
            return Answer::fail(code::kBadParameter);
        const bool addressed = data[0] & kAddressFlag;
        if (data.size() != fixed + (addressed ? kUidBytes : 0) + trailing)
            return Answer::fail(code::kBadParameter);
        Tag *tag = nullptr;
        if (addressed)
            tag = find(data.begin() + static_cast<std::ptrdiff_t>(fixed));
        else if (m_selected)
            tag = &m_tags[*m_selected];
        else if (!(data[0] & kSelectFlag) && m_inField > 0)
            tag = &m_tags[0];
        if (!tag)
            return Answer::fail(code::kNoCard);
        return act(*tag);
    }

    Tag *find(Bytes::const_iterator typed) {
        for (std::size_t i = 0; i < m_inField; ++i)
            if (std::equal(m_tags[i].uid.begin(), m_tags[i].uid.end(), typed))
                return &m_tags[i];
        return nullptr;
    }

    // A run of blocks from data[1], data[2] of them; 0 blocks is a bad
    // parameter, a block past the last is 93.
    static std::optional<Answer> badRun(const Bytes &data) {
        if (data[2] == 0)
            return Answer::fail(code::kBadParameter);
        if (data[1] + std::size_t{data[2]} > kBlocks)
            return Answer::fail(code::kNoSuchBlock);
        return std::nullopt;
    }

    // Response flags, then the blocks; with the option flag each block comes
    // after its security status byte.
    static Answer readBlocks(const Tag &tag, const Bytes &data) {
        if (auto bad = badRun(data))
            return *bad;
        Bytes reply{kResponseOk};
        for (std::size_t b = data[1]; b < data[1] + std::size_t{data[2]}; ++b) {
            if (data[0] & kOptionFlag)
                reply.push_back(tag.locked[b] ? kBlockLocked : 0x00);
            reply.insert(reply.end(), tag.blocks[b].begin(), tag.blocks[b].end());
        }
        return Answer::ok(reply);
    }

    // Writes all blocks of the run or, when one of them is locked, none.
    static Answer writeBlocks(Tag &tag, const Bytes &data) {
        if (auto bad = badRun(data))
            return *bad;
        const std::size_t first = data[1], count = data[2];
        for (std::size_t b = first; b < first + count; ++b)
            if (tag.locked[b])
                return Answer::fail(code::kLocked);
        auto in = data.end() - static_cast<std::ptrdiff_t>(count * kBlockBytes);
        for (std::size_t b = first; b < first + count; ++b, in += kBlockBytes)
            std::copy(in, in + kBlockBytes, tag.blocks[b].begin());
        return Answer::ok({kResponseOk});
    }

    static Answer lockBlock(Tag &tag, std::uint8_t block) {
        if (block >= kBlocks)
            return Answer::fail(code::kNoSuchBlock);
        return lockByte(tag.locked[block]);
    }

    // Locking what is locked already is refused like a write to it.
    static Answer lockByte(bool &locked) {
        if (locked)
            return Answer::fail(code::kLocked);
        locked = true;
        return Answer::ok({kResponseOk});
    }

    static Answer writeByte(std::uint8_t &field, bool locked, std::uint8_t value) {
        if (locked)
            return Answer::fail(code::kLocked);
        field = value;
        return Answer::ok({kResponseOk});
    }

    // A select naming no tag in the field leaves none selected, as a selected
    // tag that hears another UID goes back to the ready state.
    Answer select(const Bytes &data) {
        if (data.size() != 1 + kUidBytes)
            return Answer::fail(code::kBadParameter);
        m_selected.reset();
        Tag *tag = find(data.begin() + 1);
        if (!tag)
            return Answer::fail(code::kNoCard);
        m_selected = static_cast<std::size_t>(tag - m_tags.data());
        return Answer::ok({kResponseOk});
    }

    // Response flags, information flags, UID least significant byte first,
    // DSFID, AFI, memory size (blocks - 1, bytes per block - 1), IC reference.
    static Answer systemInformation(const Tag &tag) {
        Bytes reply{kResponseOk, kInfoFlags};
        const Bytes uid = tag.wireUid();
        reply.insert(reply.end(), uid.begin(), uid.end());
        reply.insert(reply.end(), {tag.dsfid, tag.afi, static_cast<std::uint8_t>(kBlocks - 1),
                                   static_cast<std::uint8_t>(kBlockBytes - 1), tag.icReference});
        return Answer::ok(reply);
    }

    // Response flags, then one security status byte per block of the run.
    static Answer blockSecurity(const Tag &tag, const Bytes &data) {
        if (auto bad = badRun(data))
            return *bad;
        Bytes reply{kResponseOk};
        for (std::size_t b = data[1]; b < data[1] + std::size_t{data[2]}; ++b)
            reply.push_back(tag.locked[b] ? kBlockLocked : 0x00);
        return Answer::ok(reply);
    }

    std::array<Tag, 2> m_tags;
    std::size_t m_inField = m_tags.size();
    std::optional<std::size_t> m_selected;
};

} // namespace

std::unique_ptr<Model> makeIso15693Model(int reader) {
    return std::make_unique<Iso15693Model>(reader);
}

} // namespace rfid::virt
