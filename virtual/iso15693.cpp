// ISO 15693 tags in the virtual reader's field.
//
// Two tags lie in the field, each with 28 blocks of 4 bytes, an AFI, a DSFID,
// an IC reference and a lock state per block, for the AFI and for the DSFID.
// The interpreter turns the page's frames into operations on the tags.
// Every command but the inventory starts with the ISO/IEC 15693 request-flag
// byte. Which tag a command acts on:
//   - address flag 0x20: the tag whose UID follows, most significant byte first
//     (as the inventory's card lines show it and the operator types it); no
//     such tag: 01/83;
//   - select flag 0x10: the tag selected by 0x15; none selected: 01/83;
//   - otherwise the selected tag, or the first tag when none is selected.
// On the air a tag sends its UID least significant byte first; the inventory
// and the system information pass it on in that order.
#include "interpreter.h"
#include "model.h"

#include <algorithm>
#include <array>

namespace rfid::virt {
namespace {

constexpr std::size_t kBlocks = 28;
constexpr std::size_t kBlockBytes = 4;
constexpr std::size_t kUidBytes = 8;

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

class Iso15693Model : public Model, public ModelField {
public:
    explicit Iso15693Model(int reader) : m_tags(shippedTags(reader)) {}

    Field *field() override { return this; }

    // The tag a command names: by its UID, the selected one, or the first
    // in the field when none is selected and the command does not ask for
    // the selected one.
    Result findTag(const Bytes *uid, bool selectedOnly) override {
        m_current = nullptr;
        if (uid)
            m_current = find(uid->begin());
        else if (m_selected)
            m_current = &m_tags[*m_selected];
        else if (!selectedOnly && m_inField > 0)
            m_current = &m_tags[0];
        return m_current ? Result::Ok : Result::NoCard;
    }

    Result inventory(std::vector<Bytes> &tags) override {
        tags.clear();
        for (std::size_t i = 0; i < m_inField; ++i) {
            Bytes tag{m_tags[i].dsfid};
            const Bytes uid = m_tags[i].wireUid();
            tag.insert(tag.end(), uid.begin(), uid.end());
            tags.push_back(std::move(tag));
        }
        return Result::Ok;
    }

    // A select naming no tag in the field leaves none selected, as a selected
    // tag that hears another UID goes back to the ready state.
    Result selectTag(const Bytes &uid) override {
        m_selected.reset();
        m_current = nullptr;
        Tag *tag = uid.size() == kUidBytes ? find(uid.begin()) : nullptr;
        if (!tag)
            return Result::NoCard;
        m_selected = static_cast<std::size_t>(tag - m_tags.data());
        return Result::Ok;
    }

    Result read(int block, Bytes &data) override {
        if (!m_current)
            return Result::NoCard;
        if (block < 0 || static_cast<std::size_t>(block) >= kBlocks)
            return Result::NoSuchBlock;
        const auto &b = m_current->blocks[static_cast<std::size_t>(block)];
        data.assign(b.begin(), b.end());
        return Result::Ok;
    }
    Result write(int block, const Bytes &data) override {
        if (!m_current)
            return Result::NoCard;
        if (block < 0 || static_cast<std::size_t>(block) >= kBlocks)
            return Result::NoSuchBlock;
        if (data.size() != kBlockBytes)
            return Result::Failed;
        const auto at = static_cast<std::size_t>(block);
        if (m_current->locked[at])
            return Result::Locked;
        std::copy(data.begin(), data.end(), m_current->blocks[at].begin());
        return Result::Ok;
    }
    Result lockBlock(int block) override {
        if (!m_current)
            return Result::NoCard;
        if (block < 0 || static_cast<std::size_t>(block) >= kBlocks)
            return Result::NoSuchBlock;
        return lockByte(m_current->locked[static_cast<std::size_t>(block)]);
    }
    Result writeAfi(std::uint8_t afi) override {
        return m_current ? writeByte(m_current->afi, m_current->afiLocked, afi) : Result::NoCard;
    }
    Result lockAfi() override {
        return m_current ? lockByte(m_current->afiLocked) : Result::NoCard;
    }
    Result writeDsfid(std::uint8_t dsfid) override {
        return m_current ? writeByte(m_current->dsfid, m_current->dsfidLocked, dsfid)
                         : Result::NoCard;
    }
    Result lockDsfid() override {
        return m_current ? lockByte(m_current->dsfidLocked) : Result::NoCard;
    }

    // Information flags, UID least significant byte first, DSFID, AFI,
    // memory size (blocks - 1, bytes per block - 1), IC reference.
    Result systemInformation(Bytes &information) override {
        if (!m_current)
            return Result::NoCard;
        const Tag &tag = *m_current;
        information = {kInfoFlags};
        const Bytes uid = tag.wireUid();
        information.insert(information.end(), uid.begin(), uid.end());
        information.insert(information.end(),
                           {tag.dsfid, tag.afi, static_cast<std::uint8_t>(kBlocks - 1),
                            static_cast<std::uint8_t>(kBlockBytes - 1), tag.icReference});
        return Result::Ok;
    }

    Result blockSecurity(int first, int count, Bytes &status) override {
        if (!m_current)
            return Result::NoCard;
        if (first < 0 || count < 1 || static_cast<std::size_t>(first + count) > kBlocks)
            return Result::NoSuchBlock;
        status.clear();
        for (int b = first; b < first + count; ++b)
            status.push_back(m_current->locked[static_cast<std::size_t>(b)] ? kBlockLocked : 0x00);
        return Result::Ok;
    }

    // "iso15693_tags" = "0", "1" or "2": how many of the tags lie in the field.
    bool configure(const std::string &key, const std::string &value) override {
        if (key != "iso15693_tags" || (value != "0" && value != "1" && value != "2"))
            return false;
        m_inField = static_cast<std::size_t>(value[0] - '0');
        if (m_selected && *m_selected >= m_inField)
            m_selected.reset();
        m_current = nullptr;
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
    Tag *find(Bytes::const_iterator typed) {
        for (std::size_t i = 0; i < m_inField; ++i)
            if (std::equal(m_tags[i].uid.begin(), m_tags[i].uid.end(), typed))
                return &m_tags[i];
        return nullptr;
    }

    // Locking what is locked already is refused like a write to it.
    static Result lockByte(bool &locked) {
        if (locked)
            return Result::Locked;
        locked = true;
        return Result::Ok;
    }

    static Result writeByte(std::uint8_t &field, bool locked, std::uint8_t value) {
        if (locked)
            return Result::Locked;
        field = value;
        return Result::Ok;
    }

    std::array<Tag, 2> m_tags;
    std::size_t m_inField = m_tags.size();
    std::optional<std::size_t> m_selected;
    Tag *m_current = nullptr; // the tag of the command under way
};

} // namespace

std::unique_ptr<Model> makeIso15693Model(int reader) {
    return std::make_unique<Iso15693Model>(reader);
}

} // namespace rfid::virt
