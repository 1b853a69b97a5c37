#include "storagecard.h"

#include "frame.h"
#include "hex.h"
#include "mifarelayout.h"

#include <algorithm>

namespace rfid::pcsccard {
namespace {

// Status words of the storage-card commands.
constexpr std::uint8_t kOk[] = {0x90, 0x00};
constexpr std::uint8_t kFailed[] = {0x63, 0x00};
constexpr std::uint8_t kNotAllowed[] = {0x69, 0x82};  // not authenticated
constexpr std::uint8_t kNoSuchBlock[] = {0x6A, 0x82}; // address past the card
constexpr std::uint8_t kWrongLength[] = {0x67, 0x00};
constexpr std::uint8_t kWrongParameter[] = {0x6B, 0x00};
constexpr std::uint8_t kUnknownInstruction[] = {0x6D, 0x00};
constexpr std::uint8_t kUnknownClass[] = {0x6E, 0x00};
constexpr std::uint8_t kWriteFailed[] = {0x65, 0x81};

// Commands of the virtual reader the card answers with.
constexpr std::uint8_t kReadBlocks = 0x20;
constexpr std::uint8_t kWriteBlocks = 0x21;
constexpr std::uint8_t kCardNumber = 0x25;
constexpr std::uint8_t kPageRead = 0xE0;
constexpr std::uint8_t kPageWrite = 0xE1;
constexpr std::uint8_t kPageCardNumber = 0xE3;
constexpr std::uint8_t kCardRequestB = 0x09;
constexpr std::uint8_t kSendData = 0x0D;
constexpr std::uint8_t kInventory = 0x10;
constexpr std::uint8_t kTagRead = 0x11;
constexpr std::uint8_t kTagWrite = 0x12;
constexpr std::uint8_t kNoSuchBlockCode = 0x93;
constexpr std::uint8_t kWupa = 0x52;
constexpr std::uint8_t kAll = 0x01;

constexpr std::uint8_t kLocked = 0x94;
constexpr std::uint8_t kAuthFailed = 0x8C;

Bytes status(const std::uint8_t (&word)[2], Bytes data = {}) {
    data.push_back(word[0]);
    data.push_back(word[1]);
    return data;
}

} // namespace

std::optional<CardKind> cardKindOf(const std::string &word) {
    if (word == "mifare1k")
        return CardKind::Mifare1k;
    if (word == "mifare4k")
        return CardKind::Mifare4k;
    if (word == "ultralight")
        return CardKind::Ultralight;
    if (word == "typeb")
        return CardKind::TypeB;
    if (word == "iso15693")
        return CardKind::Iso15693;
    return std::nullopt;
}

StorageCard::StorageCard(CardKind kind) : m_kind(kind) {
    // Only this card in the field of the models.
    m_reader.configure("idcard", "out");
    // The first of the models' two ISO 15693 tags.
    m_reader.configure("iso15693_tags", kind == CardKind::Iso15693 ? "1" : "0");
    if (kind != CardKind::TypeB)
        m_reader.configure("typeb", "out");
    if (kind == CardKind::TypeB || kind == CardKind::Iso15693) {
        m_reader.configure("mifare", "out");
        m_reader.configure("ultralight", "out");
    } else if (mifare()) {
        m_reader.configure("mifare", kind == CardKind::Mifare4k ? "4k" : "1k");
        m_reader.configure("ultralight", "out");
    } else {
        m_reader.configure("mifare", "out");
    }
}

Bytes StorageCard::atqb() {
    const Reply reply = command(kCardRequestB, {});
    if (reply.status != 0x00 || reply.data.size() != 13)
        return {};
    return Bytes(reply.data.begin() + 1, reply.data.end());
}

Bytes StorageCard::atr() {
    if (m_kind == CardKind::TypeB) {
        // 3B 88 80 01, application data and protocol info, MBLI and CID 00.
        const Bytes a = atqb();
        Bytes atr{0x3B, 0x88, 0x80, 0x01};
        if (a.size() == 12)
            atr.insert(atr.end(), a.begin() + 5, a.end());
        atr.push_back(0x00);
        std::uint8_t tck = 0;
        for (std::size_t i = 1; i < atr.size(); ++i)
            tck ^= atr[i];
        atr.push_back(tck);
        return atr;
    }
    // 3B 8F 80 01, then the historical bytes: 80 4F 0C, the registered
    // application provider, the standard (03: ISO 14443 A part 3) and the
    // card name, four bytes for future use; TCK over T0 to the last of them.
    // An ISO 15693 tag: standard 0B (ISO 15693 part 3), no card name.
    const bool tag = m_kind == CardKind::Iso15693;
    const std::uint8_t name = m_kind == CardKind::Mifare1k   ? 0x01
                              : m_kind == CardKind::Mifare4k ? 0x02
                              : tag                          ? 0x00
                                                             : 0x03;
    Bytes atr{0x3B,
              0x8F,
              0x80,
              0x01,
              0x80,
              0x4F,
              0x0C,
              0xA0,
              0x00,
              0x00,
              0x03,
              0x06,
              std::uint8_t(tag ? 0x0B : 0x03),
              0x00,
              name,
              0x00,
              0x00,
              0x00,
              0x00};
    std::uint8_t tck = 0;
    for (std::size_t i = 1; i < atr.size(); ++i)
        tck ^= atr[i];
    atr.push_back(tck);
    return atr;
}

void StorageCard::reset() {
    m_sector = -1;
}

StorageCard::Reply StorageCard::command(std::uint8_t code, const Bytes &data) {
    const Bytes reply = m_reader.exchange(buildFrame(0x00, code, data));
    const std::optional<Frame> frame = parseFrame(reply.data(), reply.size());
    if (!frame)
        return {};
    return {frame->code, Bytes(frame->data, frame->data + frame->dataBytes)};
}

// FF B0 00 BLOCK 04 and FF D6 00 BLOCK 04 data: one block of the tag.
Bytes StorageCard::tagBlock(const Bytes &apdu) {
    const bool write = apdu[1] == 0xD6;
    if (apdu.size() != (write ? 9u : 5u) || apdu[4] != 0x04)
        return status(kWrongLength);
    if (apdu[2] != 0x00)
        return status(kNoSuchBlock);
    Bytes frame{0x00, apdu[3], 0x01};
    if (write)
        frame.insert(frame.end(), apdu.begin() + 5, apdu.end());
    const Reply reply = command(write ? kTagWrite : kTagRead, frame);
    if (reply.status != 0x00 || reply.data.empty()) {
        const std::uint8_t code = reply.data.empty() ? 0 : reply.data[0];
        return status(code == kNoSuchBlockCode ? kNoSuchBlock
                      : code == kLocked        ? kWriteFailed
                                               : kFailed);
    }
    return status(kOk, Bytes(reply.data.begin() + 1, reply.data.end()));
}

int StorageCard::units() const {
    return m_kind == CardKind::Ultralight ? 16 : mifare::blockCount(m_kind == CardKind::Mifare4k);
}

Bytes StorageCard::transmit(const Bytes &apdu) {
    if (apdu.size() < 4)
        return status(kWrongLength);
    if (m_kind == CardKind::TypeB && apdu[0] != 0xFF) {
        // A card command, passed to the card as it is.
        Bytes send{static_cast<std::uint8_t>(apdu.size())};
        send.insert(send.end(), apdu.begin(), apdu.end());
        const Reply reply = command(kSendData, send);
        return reply.status == 0x00 ? reply.data : status(kFailed);
    }
    if (apdu[0] != 0xFF)
        return status(kUnknownClass);
    if (m_kind == CardKind::TypeB && apdu[1] != 0xCA)
        return status(kUnknownInstruction); // no storage card
    if (m_kind == CardKind::Iso15693 && (apdu[1] == 0xB0 || apdu[1] == 0xD6))
        return tagBlock(apdu);
    if (m_kind == CardKind::Iso15693 && apdu[1] != 0xCA)
        return status(kUnknownInstruction);
    switch (apdu[1]) {
    case 0xCA:
        return getData(apdu);
    case 0x82:
        return loadKeys(apdu);
    case 0x86:
        return authenticate(apdu);
    case 0xB0:
        return readBinary(apdu);
    case 0xD6:
        return updateBinary(apdu);
    default:
        return status(kUnknownInstruction);
    }
}

// FF CA 00 00 Le: the UID; FF CA 01 00 Le: the historical bytes of the ATR.
Bytes StorageCard::getData(const Bytes &apdu) {
    if (apdu[3] != 0x00 || apdu[2] > 0x01 || apdu.size() > 5)
        return status(kWrongParameter);
    Bytes data;
    if (apdu[2] == 0x01) {
        const Bytes a = atr();
        data.assign(a.begin() + 4, a.end() - 1);
    } else if (m_kind == CardKind::Iso15693) {
        // The inventory's UID, least significant byte first as the tag sends it.
        const Reply reply = command(kInventory, {0x26, 0x00});
        if (reply.status != 0x00 || reply.data.size() != 11)
            return status(kFailed);
        data.assign(reply.data.begin() + 3, reply.data.end());
    } else if (m_kind == CardKind::TypeB) {
        const Bytes a = atqb();
        if (a.size() != 12)
            return status(kFailed);
        data.assign(a.begin() + 1, a.begin() + 5); // the PUPI
    } else if (mifare()) {
        const Reply reply = command(kCardNumber, {kWupa, 0x00});
        if (reply.status != 0x00 || reply.data.size() != 5)
            return status(kFailed);
        data.assign(reply.data.begin() + 1, reply.data.end());
    } else {
        const Reply reply = command(kPageCardNumber, {kAll});
        if (reply.status != 0x00)
            return status(kFailed);
        data = reply.data;
    }
    const std::size_t le = apdu.size() == 5 ? apdu[4] : 0;
    if (le != 0 && le < data.size())
        return status({0x6C, static_cast<std::uint8_t>(data.size())});
    return status(kOk, data);
}

// FF 82 00 NN 06 key: the key into the reader's volatile slot NN (0 or 1).
Bytes StorageCard::loadKeys(const Bytes &apdu) {
    if (apdu.size() != 5 + 6 || apdu[4] != 6)
        return status(kWrongLength);
    if (apdu[2] != 0x00 || apdu[3] > 0x01)
        return status(kWrongParameter);
    std::copy(apdu.begin() + 5, apdu.end(), m_keys[apdu[3]].begin());
    m_loaded[apdu[3]] = true;
    return status(kOk);
}

// FF 86 00 00 05 01 00 BLOCK TYPE SLOT: authenticates the block's sector with
// the key in SLOT as key A (60) or key B (61).
Bytes StorageCard::authenticate(const Bytes &apdu) {
    if (apdu.size() != 10 || apdu[4] != 5)
        return status(kWrongLength);
    const std::uint8_t block = apdu[7], type = apdu[8], slot = apdu[9];
    if (apdu[5] != 0x01 || apdu[6] != 0x00 || (type != 0x60 && type != 0x61) || slot > 0x01 ||
        !m_loaded[slot])
        return status(kWrongParameter);
    m_sector = -1;
    if (!mifare() || block >= units())
        return status(kFailed);
    // The models check a key by a read of the block with it.
    const Bytes &key = Bytes(m_keys[slot].begin(), m_keys[slot].end());
    Bytes read{static_cast<std::uint8_t>(kAll | (type == 0x61 ? 0x02 : 0x00)), 0x01, block};
    read.insert(read.end(), key.begin(), key.end());
    if (command(kReadBlocks, read).status != 0x00)
        return status(kFailed);
    m_sector = mifare::sectorOf(block);
    m_keyB = type == 0x61;
    m_key = m_keys[slot];
    return status(kOk);
}

// FF B0 00 BLOCK 10: one block of a Mifare card (its sector authenticated),
// or four pages of an Ultralight from page BLOCK.
Bytes StorageCard::readBinary(const Bytes &apdu) {
    if (apdu.size() != 5 || (apdu[4] != 0x10 && apdu[4] != 0x00))
        return status(kWrongLength);
    const int block = apdu[2] << 8 | apdu[3];
    if (block >= units())
        return status(kNoSuchBlock);
    if (!mifare()) {
        const Reply reply = command(kPageRead, {kAll, static_cast<std::uint8_t>(block)});
        if (reply.status != 0x00 || reply.data.size() < 16)
            return status(kFailed);
        return status(kOk, Bytes(reply.data.begin(), reply.data.begin() + 16));
    }
    if (m_sector != mifare::sectorOf(block))
        return status(kNotAllowed);
    Bytes read{static_cast<std::uint8_t>(kAll | (m_keyB ? 0x02 : 0x00)), 0x01,
               static_cast<std::uint8_t>(block)};
    read.insert(read.end(), m_key.begin(), m_key.end());
    const Reply reply = command(kReadBlocks, read);
    if (reply.status != 0x00 || reply.data.size() != 4 + 16)
        return status(kFailed);
    return status(kOk, Bytes(reply.data.begin() + 4, reply.data.end()));
}

// FF D6 00 BLOCK 10 data: one Mifare block; FF D6 00 PAGE 04 data: one
// Ultralight page.
Bytes StorageCard::updateBinary(const Bytes &apdu) {
    const std::size_t size = mifare() ? 16 : 4;
    if (apdu.size() != 5 + size || apdu[4] != size)
        return status(kWrongLength);
    const int block = apdu[2] << 8 | apdu[3];
    if (block >= units())
        return status(kNoSuchBlock);
    Reply reply;
    if (!mifare()) {
        Bytes write{kAll, 0x01, static_cast<std::uint8_t>(block)};
        write.insert(write.end(), apdu.begin() + 5, apdu.end());
        reply = command(kPageWrite, write);
    } else {
        if (m_sector != mifare::sectorOf(block))
            return status(kNotAllowed);
        Bytes write{static_cast<std::uint8_t>(kAll | (m_keyB ? 0x02 : 0x00)), 0x01,
                    static_cast<std::uint8_t>(block)};
        write.insert(write.end(), m_key.begin(), m_key.end());
        write.insert(write.end(), apdu.begin() + 5, apdu.end());
        reply = command(kWriteBlocks, write);
    }
    if (reply.status == 0x00)
        return status(kOk);
    const std::uint8_t code = reply.data.empty() ? 0 : reply.data[0];
    return status(code == kLocked ? kWriteFailed : code == kAuthFailed ? kNotAllowed : kFailed);
}

} // namespace rfid::pcsccard
