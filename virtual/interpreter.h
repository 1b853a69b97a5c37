// The reader's command frames turned into operations on the cards of a
// field: a request and select, an authentication, a block or page read or
// written, a halt, the tag commands, the reader's own settings. The field
// carries them out (the virtual reader's card models, or the card in a PC/SC
// reader) and the interpreter answers in the reader's reply layout, with the
// status codes the reader gives.
#pragma once

#include "model.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rfid::virt {

using Key = std::array<std::uint8_t, 6>;

// How one operation on the field went.
enum class Result {
    Ok,
    NoCard,       // no card (of the kind asked for) answers, or it left the field
    AuthFailed,   // the key was refused
    NoSuchBlock,  // past the card's memory
    Locked,       // the card refused the write
    Failed,       // the card answered with an error otherwise
    NotSupported, // the reader cannot do it; Field::limit() says what in words
};

// The card a request found.
enum class CardType { Mifare1k, Mifare4k, Ultralight, TypeB, Iso15693, Other };

// The cards a command asks for: a field with more than one card picks one of
// them; a field of one card gives it and the interpreter checks its type.
enum class Want { AnyA, Mifare, Ultralight, TypeB, Iso15693 };

class Field {
public:
    virtual ~Field() = default;
    // The card in the field: its type and UID (4 bytes, 7 for an Ultralight).
    // all: halted cards answer too. confirm: the card itself is asked even
    // when the field knows it already (the command does nothing else with
    // the card that would show it gone).
    virtual Result select(Want want, bool all, bool confirm, CardType &type, Bytes &uid) = 0;
    // Another card of those asked for answered the last select too.
    virtual bool another() const { return false; }
    // Halts the selected card.
    virtual Result halt() = 0;
    // Opens the sector of a Mifare block with key A or key B.
    virtual Result authenticate(int block, bool keyB, const Key &key) = 0;
    // 16 bytes: a Mifare block (its sector authenticated), or four pages of
    // an Ultralight from the page given; 4 bytes: an ISO 15693 tag's block.
    virtual Result read(int block, Bytes &data) = 0;
    // 16 bytes into a Mifare block, 4 bytes into an Ultralight page or an
    // ISO 15693 tag's block.
    virtual Result write(int block, const Bytes &data) = 0;
    // ISO 14443 B: the ATQB of the Type B card in the field (0x50, PUPI,
    // application data, protocol info), the card asked again.
    virtual Result requestB(Bytes &atqb) = 0;
    // Bytes for the Type B card as they are, and what it answers.
    virtual Result sendToCard(const Bytes &command, Bytes &answer) = 0;
    // The resident ID card's ID, or its file ID: eight bytes.
    virtual Result idCardNumber(bool fileId, Bytes &number) = 0;
    // ISO 15693. Picks the tag a command acts on: the one whose UID (most
    // significant byte first) is given; with selectedOnly the tag selected
    // before; else the selected tag or, with none selected, one in the
    // field. Block reads and writes then go to it.
    virtual Result findTag(const Bytes *uid, bool selectedOnly) = 0;
    // Each tag of the field as the inventory answers it: its DSFID, then its
    // UID least significant byte first.
    virtual Result inventory(std::vector<Bytes> &tags) {
        (void)tags;
        return Result::NotSupported;
    }
    // Selects the tag with this UID (most significant byte first).
    virtual Result selectTag(const Bytes &uid) {
        (void)uid;
        return Result::NotSupported;
    }
    // Of the tag found: a block's lock, the AFI and the DSFID written or
    // locked, its system information (the information flags and what they
    // announce), one security status byte per block of a run.
    virtual Result lockBlock(int block) {
        (void)block;
        return Result::NotSupported;
    }
    virtual Result writeAfi(std::uint8_t afi) {
        (void)afi;
        return Result::NotSupported;
    }
    virtual Result lockAfi() { return Result::NotSupported; }
    virtual Result writeDsfid(std::uint8_t dsfid) {
        (void)dsfid;
        return Result::NotSupported;
    }
    virtual Result lockDsfid() { return Result::NotSupported; }
    virtual Result systemInformation(Bytes &information) {
        (void)information;
        return Result::NotSupported;
    }
    virtual Result blockSecurity(int first, int count, Bytes &status) {
        (void)first;
        (void)count;
        (void)status;
        return Result::NotSupported;
    }

    // The reader's own settings: its address, the baud rate (code 0 to 4),
    // the serial record (eight bytes, read back with the address), the
    // LED-R, LED and buzzer patterns (command 0x87, 0x88, 0x89: period and
    // count), active or passive reading. A reader without them keeps these.
    virtual Result setAddress(std::uint8_t address) {
        (void)address;
        return Result::NotSupported;
    }
    virtual Result setBaudRate(std::uint8_t code) {
        (void)code;
        return Result::NotSupported;
    }
    virtual Result writeRecord(const Bytes &record) {
        (void)record;
        return Result::NotSupported;
    }
    virtual Result readRecord(std::uint8_t &address, Bytes &record) {
        (void)address;
        (void)record;
        return Result::NotSupported;
    }
    virtual Result signal(std::uint8_t which, std::uint8_t period, std::uint8_t count) {
        (void)which;
        (void)period;
        (void)count;
        return Result::NotSupported;
    }
    virtual Result setReading(bool active) {
        (void)active;
        return Result::NotSupported;
    }
    // The reader's limit behind the last NotSupported, as a user reads it:
    // "this reader does not halt cards".
    virtual std::string limit() const = 0;
};

// A card model's field: it holds the cards of one family, so a command for
// another family finds no card. A model overrides what its cards carry out.
class ModelField : public Field {
public:
    Result select(Want, bool, bool, CardType &, Bytes &) override { return Result::NoCard; }
    Result halt() override { return Result::NoCard; }
    Result authenticate(int, bool, const Key &) override { return Result::NoCard; }
    Result read(int, Bytes &) override { return Result::NoCard; }
    Result write(int, const Bytes &) override { return Result::NoCard; }
    Result requestB(Bytes &) override { return Result::NoCard; }
    Result sendToCard(const Bytes &, Bytes &) override { return Result::NoCard; }
    Result idCardNumber(bool, Bytes &) override { return Result::NoCard; }
    Result findTag(const Bytes *, bool) override { return Result::NoCard; }
    // A model's own limits are the reader's; it adds none.
    std::string limit() const override { return {}; }
};

class Interpreter {
public:
    explicit Interpreter(Field &field) : m_field(field) {}

    // The reply frame for one command frame; empty when the frame does not
    // start with 0xAA (it is not addressed to a reader).
    Bytes exchange(const Bytes &frame);

    // The limit behind the last reply that refused a command the reader
    // lacks; empty when the last reply was no such refusal.
    const std::string &limit() const { return m_limit; }

private:
    Answer answer(std::uint8_t command, const Bytes &data);
    Answer fromResult(Result result);
    Answer lacks(const std::string &limit);
    Answer readBlocks(const Bytes &data);
    Answer writeBlocks(const Bytes &data);
    Answer valueCommand(std::uint8_t command, const Bytes &data);
    Answer cardNumber(const Bytes &data);
    Answer halt(const Bytes &data);
    Answer pageCardNumber(const Bytes &data);
    Answer pageRead(const Bytes &data);
    Answer pageWrite(const Bytes &data);
    Answer requestB(const Bytes &data);
    Answer attrib(const Bytes &data);
    Answer sendData(const Bytes &data);
    Answer idCardNumber(std::uint8_t command, const Bytes &data);
    Answer readerSetting(std::uint8_t command, const Bytes &data);
    Answer tagCommand(std::uint8_t command, const Bytes &data);
    Answer lacksOr(Result result, const char *limit);
    Answer iso15693(std::uint8_t command, const Bytes &data);
    // The Mifare card of the field, or the answer why there is none.
    std::optional<Answer> mifare(bool all, bool &fourK, Bytes &uid);
    std::optional<Answer> ultralight(bool all, Bytes &uid, bool confirm = false);

    Field &m_field;
    std::string m_limit;
};

} // namespace rfid::virt
