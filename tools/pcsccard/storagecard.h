// A contactless card as a PC/SC reader's firmware presents it: the ATR of a
// storage card and the reader's storage-card commands (FF CA GET DATA, FF 82
// LOAD KEYS, FF 86 GENERAL AUTHENTICATE, FF B0 READ BINARY, FF D6 UPDATE
// BINARY), carried out on the virtual reader's card models.
#pragma once

#include "virtualreader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rfid::pcsccard {

using Bytes = std::vector<std::uint8_t>;

enum class CardKind { Mifare1k, Mifare4k, Ultralight, TypeB, Iso15693 };

// "mifare1k", "mifare4k", "ultralight", "typeb", "iso15693"; nullopt for any
// other word.
std::optional<CardKind> cardKindOf(const std::string &word);

class StorageCard {
public:
    explicit StorageCard(CardKind kind);

    CardKind kind() const { return m_kind; }
    // The ATR a contactless reader makes up for the card: for a storage card
    // the standard and card name in its historical bytes, for the Type B
    // card its ATQB's application data and protocol info.
    Bytes atr();
    // The card is powered again: loaded keys stay, authentication is gone.
    void reset();
    // The response to one command APDU: data, then SW1 SW2.
    Bytes transmit(const Bytes &apdu);

private:
    // Status and data of the virtual reader's reply to one command.
    struct Reply {
        std::uint8_t status = 0x01;
        Bytes data;
    };
    Reply command(std::uint8_t code, const Bytes &data);
    Bytes getData(const Bytes &apdu);
    Bytes loadKeys(const Bytes &apdu);
    Bytes authenticate(const Bytes &apdu);
    Bytes readBinary(const Bytes &apdu);
    Bytes updateBinary(const Bytes &apdu);
    Bytes tagBlock(const Bytes &apdu);
    bool mifare() const { return m_kind == CardKind::Mifare1k || m_kind == CardKind::Mifare4k; }
    // The Type B card's ATQB, from the model.
    Bytes atqb();
    int units() const;

    CardKind m_kind;
    virt::VirtualReader m_reader;
    std::array<std::array<std::uint8_t, 6>, 2> m_keys{};
    std::array<bool, 2> m_loaded{};
    // The sector the last authentication opened, with its key.
    int m_sector = -1;
    bool m_keyB = false;
    std::array<std::uint8_t, 6> m_key{};
};

} // namespace rfid::pcsccard
