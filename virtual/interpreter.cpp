#include "interpreter.h"

#include "frame.h"
#include "hex.h"
#include "mifarelayout.h"

namespace rfid::virt {
namespace {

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
constexpr std::uint8_t kReadId = 0x26;
constexpr std::uint8_t kReadFileId = 0x27;
constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;

constexpr std::uint8_t kOverflow = 0x10;
constexpr std::uint8_t kNotAValue = 0x8A;
constexpr std::uint8_t kWriteFailed = 0x96;
constexpr std::uint8_t kReceiveError = 0x84;

constexpr std::size_t kKeyBytes = mifare::kKeyBytes;
constexpr std::size_t kBlockBytes = mifare::kBlockBytes;
constexpr std::size_t kValueBytes = 4;
constexpr std::size_t kPageBytes = 4;
constexpr int kUltralightPages = 16;
// A halt goes on while cards answer; a field holds no more than this many.
constexpr int kMaxCardsInField = 16;

bool isTypeA(CardType type) {
    return type == CardType::Mifare1k || type == CardType::Mifare4k || type == CardType::Ultralight;
}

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

Key keyAt(const Bytes &data, std::size_t at) {
    Key key{};
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
              data.begin() + static_cast<std::ptrdiff_t>(at + kKeyBytes), key.begin());
    return key;
}

// The value layout: value, inverted value, value, then address, inverted
// address, address, inverted address; the value signed, least significant
// byte first.
Bytes valueBlock(int block, std::int32_t value) {
    Bytes b(kBlockBytes);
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
    return b;
}

std::optional<std::int32_t> valueOf(const Bytes &b) {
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

} // namespace

Bytes Interpreter::exchange(const Bytes &frame) {
    if (frame.empty() || frame[0] != kFrameStart)
        return {};
    m_limit.clear();
    const std::uint8_t address = frame.size() > 1 ? frame[1] : 0x00;
    const std::optional<Frame> parsed = parseFrame(frame.data(), frame.size());
    if (!parsed || parsed->size != frame.size())
        return buildFrame(address, 0x01, {code::kBadParameter});
    Answer reply = answer(parsed->code, Bytes(parsed->data, parsed->data + parsed->dataBytes));
    if (reply.data.size() > kMaxReplyDataBytes)
        reply.data.resize(kMaxReplyDataBytes);
    return buildFrame(address, reply.status, reply.data);
}

Answer Interpreter::answer(std::uint8_t command, const Bytes &data) {
    switch (command) {
    case kHalt:
        return halt(data);
    case kReadBlocks:
        return readBlocks(data);
    case kWriteBlocks:
        return writeBlocks(data);
    case kInitValue:
    case kDecrement:
    case kIncrement:
        return valueCommand(command, data);
    case kCardNumber:
        return cardNumber(data);
    case kPageCardNumber:
        return pageCardNumber(data);
    case kPageRead:
        return pageRead(data);
    case kPageWrite:
        return pageWrite(data);
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x0F:
        return readerSetting(command, data);
    case 0x09:
        return requestB(data);
    case 0x0B:
        return attrib(data);
    case 0x0D:
        return sendData(data);
    case kReadId:
    case kReadFileId:
        return idCardNumber(command, data);
    default:
        if (command >= 0x10 && command <= 0x1C)
            return iso15693(command, data);
        return Answer::fail(code::kUnknownCommand);
    }
}

Answer Interpreter::lacks(const std::string &limit) {
    m_limit = limit;
    return Answer::fail(code::kUnknownCommand);
}

Answer Interpreter::fromResult(Result result) {
    switch (result) {
    case Result::Ok:
        return Answer::ok();
    case Result::NoCard:
        return Answer::fail(code::kNoCard);
    case Result::AuthFailed:
        return Answer::fail(code::kAuthFailed);
    case Result::NoSuchBlock:
        return Answer::fail(code::kNoSuchBlock);
    case Result::Locked:
        return Answer::fail(code::kLocked);
    case Result::NotSupported:
        return lacks(m_field.limit());
    case Result::Failed:
        break;
    }
    return Answer::fail(kReceiveError);
}

std::optional<Answer> Interpreter::mifare(bool all, bool &fourK, Bytes &uid) {
    CardType type = CardType::Other;
    const Result result = m_field.select(Want::Mifare, all, false, type, uid);
    if (result != Result::Ok)
        return fromResult(result);
    if (type != CardType::Mifare1k && type != CardType::Mifare4k)
        return Answer::fail(code::kNoCard);
    fourK = type == CardType::Mifare4k;
    uid.resize(4);
    return std::nullopt;
}

std::optional<Answer> Interpreter::ultralight(bool all, Bytes &uid, bool confirm) {
    CardType type = CardType::Other;
    const Result result = m_field.select(Want::Ultralight, all, confirm, type, uid);
    if (result != Result::Ok)
        return fromResult(result);
    if (type != CardType::Ultralight)
        return Answer::fail(code::kNoCard);
    return std::nullopt;
}

// Access mode, block count, start block, key: each sector of the blocks is
// authenticated in turn, then its blocks read.
Answer Interpreter::readBlocks(const Bytes &data) {
    if (data.size() != 3 + kKeyBytes)
        return Answer::fail(code::kBadParameter);
    const std::optional<Access> access = accessMode(data[0]);
    const int count = data[1], start = data[2];
    if (!access || count < 1 || count > mifare::kMaxBlocksPerCommand)
        return Answer::fail(code::kBadParameter);
    bool fourK = false;
    Bytes reply;
    if (auto refused = mifare(access->all, fourK, reply))
        return *refused;
    if (start + count > mifare::blockCount(fourK))
        return Answer::fail(code::kNoSuchBlock);
    const Key key = keyAt(data, 3);
    int open = -1;
    for (int block = start; block < start + count; ++block) {
        if (mifare::sectorOf(block) != open) {
            if (const Result r = m_field.authenticate(block, access->keyB, key); r != Result::Ok)
                return fromResult(r);
            open = mifare::sectorOf(block);
        }
        Bytes b;
        if (const Result r = m_field.read(block, b); r != Result::Ok)
            return fromResult(r);
        if (b.size() != kBlockBytes)
            return Answer::fail(kReceiveError);
        reply.insert(reply.end(), b.begin(), b.end());
    }
    return Answer::ok(reply);
}

Answer Interpreter::writeBlocks(const Bytes &data) {
    if (data.size() < 3 + kKeyBytes)
        return Answer::fail(code::kBadParameter);
    const std::optional<Access> access = accessMode(data[0]);
    const int count = data[1], start = data[2];
    if (!access || count < 1 || count > mifare::kMaxBlocksPerCommand ||
        data.size() != 3 + kKeyBytes + static_cast<std::size_t>(count) * kBlockBytes)
        return Answer::fail(code::kBadParameter);
    bool fourK = false;
    Bytes uid;
    if (auto refused = mifare(access->all, fourK, uid))
        return *refused;
    if (start + count > mifare::blockCount(fourK))
        return Answer::fail(code::kNoSuchBlock);
    const Key key = keyAt(data, 3);
    // Blocks of more than one sector: every sector's key tried first, so
    // that a key refused for a later sector leaves the earlier ones as they
    // were.
    if (mifare::sectorOf(start) != mifare::sectorOf(start + count - 1))
        for (int block = start; block < start + count; ++block)
            if (block == start || mifare::sectorOf(block) != mifare::sectorOf(block - 1))
                if (const Result r = m_field.authenticate(block, access->keyB, key);
                    r != Result::Ok)
                    return fromResult(r);
    int open = -1;
    for (int i = 0; i < count; ++i) {
        const int block = start + i;
        if (mifare::sectorOf(block) != open) {
            if (const Result r = m_field.authenticate(block, access->keyB, key); r != Result::Ok)
                return fromResult(r);
            open = mifare::sectorOf(block);
        }
        const auto from =
            data.begin() + static_cast<std::ptrdiff_t>(3 + kKeyBytes + i * kBlockBytes);
        if (const Result r = m_field.write(block, Bytes(from, from + kBlockBytes)); r != Result::Ok)
            return fromResult(r);
    }
    return Answer::ok(uid);
}

// Access mode, sector, key, four value bytes: the value block (the sector's
// second block) read, checked and written whole with its inverted copies and
// address bytes. Two steps on the card, not one: a card taken away between
// the read and the write keeps its old value or, torn mid-write, a block
// that no longer holds the value layout (the next increment then refuses it).
Answer Interpreter::valueCommand(std::uint8_t command, const Bytes &data) {
    if (data.size() != 2 + kKeyBytes + kValueBytes)
        return Answer::fail(code::kBadParameter);
    const std::optional<Access> access = accessMode(data[0]);
    if (!access)
        return Answer::fail(code::kBadParameter);
    bool fourK = false;
    Bytes reply;
    if (auto refused = mifare(access->all, fourK, reply))
        return *refused;
    const int sector = data[1];
    if (sector >= mifare::sectorCount(fourK))
        return Answer::fail(code::kNoSuchBlock);
    const int block = mifare::firstBlock(sector) + 1;
    if (const Result r = m_field.authenticate(block, access->keyB, keyAt(data, 2)); r != Result::Ok)
        return fromResult(r);
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < kValueBytes; ++i)
        raw |= std::uint32_t(data[2 + kKeyBytes + i]) << (8 * i);
    const auto amount = static_cast<std::int32_t>(raw);
    std::int32_t next = amount;
    if (command != kInitValue) {
        Bytes current;
        if (const Result r = m_field.read(block, current); r != Result::Ok)
            return fromResult(r);
        const std::optional<std::int32_t> value =
            current.size() == kBlockBytes ? valueOf(current) : std::nullopt;
        if (!value)
            return Answer::fail(kNotAValue);
        const std::int64_t wide =
            command == kIncrement ? std::int64_t(*value) + amount : std::int64_t(*value) - amount;
        if (wide < INT32_MIN || wide > INT32_MAX)
            return Answer::fail(kOverflow);
        next = static_cast<std::int32_t>(wide);
    }
    const Bytes written = valueBlock(block, next);
    if (const Result r = m_field.write(block, written); r != Result::Ok)
        return r == Result::Locked ? Answer::fail(kWriteFailed) : fromResult(r);
    if (command != kInitValue)
        reply.insert(reply.end(), written.begin(), written.begin() + kValueBytes);
    return Answer::ok(reply);
}

// Request code, halt flag: the card's number (the first four bytes of its
// UID) behind the count flag, which is 0: the reader sees one card at a time.
Answer Interpreter::cardNumber(const Bytes &data) {
    if (data.size() != 2 || (data[0] != kReqa && data[0] != kWupa) || data[1] > 0x01)
        return Answer::fail(code::kBadParameter);
    CardType type = CardType::Other;
    Bytes uid;
    if (const Result r = m_field.select(Want::AnyA, data[0] == kWupa, true, type, uid);
        r != Result::Ok)
        return fromResult(r);
    // An ISO 14443 A request: a Type B card does not hear it.
    if (!isTypeA(type))
        return Answer::fail(code::kNoCard);
    const bool more = m_field.another();
    if (data[1] == 0x01)
        if (const Result r = m_field.halt(); r != Result::Ok)
            return fromResult(r);
    uid.resize(4);
    Bytes reply{static_cast<std::uint8_t>(more ? 0x01 : 0x00)};
    reply.insert(reply.end(), uid.begin(), uid.end());
    return Answer::ok(reply);
}

Answer Interpreter::halt(const Bytes &data) {
    if (!data.empty())
        return Answer::fail(code::kBadParameter);
    // Every card that answers an idle request is halted in turn, until none
    // answers; a halted card no longer does.
    CardType type = CardType::Other;
    Bytes uid;
    if (const Result r = m_field.select(Want::AnyA, false, true, type, uid); r != Result::Ok)
        return fromResult(r);
    if (!isTypeA(type))
        return Answer::fail(code::kNoCard);
    for (int halted = 0; halted < kMaxCardsInField; ++halted) {
        if (const Result r = m_field.halt(); r != Result::Ok)
            return fromResult(r);
        if (m_field.select(Want::AnyA, false, false, type, uid) != Result::Ok || !isTypeA(type))
            break;
    }
    return Answer::ok();
}

Answer Interpreter::pageCardNumber(const Bytes &data) {
    if (data.size() != 1 || data[0] > 0x01)
        return Answer::fail(code::kBadParameter);
    Bytes uid;
    if (auto refused = ultralight(data[0] == 0x01, uid, true))
        return *refused;
    return Answer::ok(uid);
}

// Request mode, page: four pages from it, then the 7-byte UID.
Answer Interpreter::pageRead(const Bytes &data) {
    if (data.size() != 2 || data[0] > 0x01)
        return Answer::fail(code::kBadParameter);
    Bytes uid;
    if (auto refused = ultralight(data[0] == 0x01, uid))
        return *refused;
    if (data[1] >= kUltralightPages)
        return Answer::fail(code::kNoSuchBlock);
    Bytes pages;
    if (const Result r = m_field.read(data[1], pages); r != Result::Ok)
        return fromResult(r);
    if (pages.size() != 4 * kPageBytes)
        return Answer::fail(kReceiveError);
    pages.insert(pages.end(), uid.begin(), uid.end());
    return Answer::ok(pages);
}

// Request mode, page count (one), page, four data bytes.
Answer Interpreter::pageWrite(const Bytes &data) {
    if (data.size() != 3 + kPageBytes || data[0] > 0x01 || data[1] != 0x01)
        return Answer::fail(code::kBadParameter);
    Bytes uid;
    if (auto refused = ultralight(data[0] == 0x01, uid))
        return *refused;
    if (data[2] >= kUltralightPages)
        return Answer::fail(code::kNoSuchBlock);
    if (const Result r = m_field.write(data[2], Bytes(data.begin() + 3, data.end()));
        r != Result::Ok)
        return fromResult(r);
    return Answer::ok(uid);
}

// The ATQB behind its length.
Answer Interpreter::requestB(const Bytes &data) {
    if (!data.empty())
        return Answer::fail(code::kBadParameter);
    Bytes atqb;
    if (const Result r = m_field.requestB(atqb); r != Result::Ok)
        return fromResult(r);
    Bytes reply{static_cast<std::uint8_t>(atqb.size())};
    reply.insert(reply.end(), atqb.begin(), atqb.end());
    return Answer::ok(reply);
}

// The card's PUPI: a PC/SC reader has sent ATTRIB itself when it found the
// card; an ID that is not the card's finds no card.
Answer Interpreter::attrib(const Bytes &data) {
    Bytes atqb;
    if (const Result r = m_field.requestB(atqb); r != Result::Ok)
        return fromResult(r);
    if (atqb.size() < 5 ||
        !std::equal(data.begin(), data.end(), atqb.begin() + 1, atqb.begin() + 5))
        return Answer::fail(code::kNoCard);
    return Answer::ok();
}

// The count byte, then exactly that many bytes for the card.
Answer Interpreter::sendData(const Bytes &data) {
    if (data.empty() || data[0] != data.size() - 1)
        return Answer::fail(code::kBadParameter);
    Bytes answer;
    if (const Result r = m_field.sendToCard(Bytes(data.begin() + 1, data.end()), answer);
        r != Result::Ok)
        return fromResult(r);
    return Answer::ok(answer);
}

// The reader's own settings, each of its shape: the address one byte, the
// baud rate's code 00 (9600) to 04 (115200), the serial record eight bytes,
// a signal's period and count, the reading mode 01 (active) or 02 (passive).
Answer Interpreter::readerSetting(std::uint8_t command, const Bytes &data) {
    constexpr std::size_t kRecordBytes = 8;
    Result r = Result::NotSupported;
    Bytes reply;
    switch (command) {
    case 0x80:
        if (data.size() != 1)
            return Answer::fail(code::kBadParameter);
        r = m_field.setAddress(data[0]);
        break;
    case 0x81:
        if (data.size() != 1 || data[0] > 0x04)
            return Answer::fail(code::kBadParameter);
        r = m_field.setBaudRate(data[0]);
        break;
    case 0x82:
        if (data.size() != kRecordBytes)
            return Answer::fail(code::kBadParameter);
        r = m_field.writeRecord(data);
        break;
    case 0x83: {
        std::uint8_t address = 0;
        Bytes record;
        r = m_field.readRecord(address, record);
        reply.push_back(address);
        reply.insert(reply.end(), record.begin(), record.end());
        break;
    }
    case 0x87:
    case 0x88:
    case 0x89:
        if (data.size() != 2)
            return Answer::fail(code::kBadParameter);
        r = m_field.signal(command, data[0], data[1]);
        break;
    default: // 0x0F
        if (data.size() != 1 || (data[0] != 0x01 && data[0] != 0x02))
            return Answer::fail(code::kBadParameter);
        r = m_field.setReading(data[0] == 0x01);
        break;
    }
    if (r == Result::NotSupported)
        return lacks("not supported by this reader");
    if (r != Result::Ok)
        return fromResult(r);
    return Answer::ok(reply);
}

// The resident ID card's ID or file ID behind its length.
Answer Interpreter::idCardNumber(std::uint8_t command, const Bytes &data) {
    if (!data.empty())
        return Answer::fail(code::kBadParameter);
    Bytes number;
    if (const Result r = m_field.idCardNumber(command == kReadFileId, number); r != Result::Ok)
        return fromResult(r);
    Bytes reply{static_cast<std::uint8_t>(number.size())};
    reply.insert(reply.end(), number.begin(), number.end());
    return Answer::ok(reply);
}

// A refusal of a command the field lacks, named with limit; any other result
// as it is.
Answer Interpreter::lacksOr(Result result, const char *limit) {
    return result == Result::NotSupported ? lacks(limit) : fromResult(result);
}

// ISO 15693, in the command's layout: request flags, the command's fixed
// bytes, the UID most significant byte first when the address flag is set,
// the data. The select flag names the tag selected before.
Answer Interpreter::iso15693(std::uint8_t command, const Bytes &data) {
    constexpr std::size_t kUidBytes = 8;
    if (command == 0x10) {
        // Every tag answers, whatever the parameters.
        std::vector<Bytes> tags;
        if (const Result r = m_field.inventory(tags); r != Result::Ok)
            return lacksOr(r, "this reader does not give an ISO 15693 tag's DSFID, which the "
                              "inventory answers with");
        Bytes reply{static_cast<std::uint8_t>(tags.size())};
        for (const Bytes &tag : tags) {
            reply.push_back(0x00); // response flags
            reply.insert(reply.end(), tag.begin(), tag.end());
        }
        return Answer::ok(reply);
    }
    if (command == 0x15) {
        // Flags, UID: names its tag whatever the flags.
        if (data.size() != 1 + kUidBytes)
            return Answer::fail(code::kBadParameter);
        if (const Result r = m_field.selectTag(Bytes(data.begin() + 1, data.end()));
            r != Result::Ok)
            return lacksOr(r, "this reader does not select ISO 15693 tags");
        return Answer::ok({0x00});
    }
    return tagCommand(command, data);
}

Answer Interpreter::tagCommand(std::uint8_t command, const Bytes &data) {
    constexpr std::uint8_t kSelectFlag = 0x10, kAddressFlag = 0x20, kOptionFlag = 0x40;
    constexpr std::size_t kUidBytes = 8, kTagBlockBytes = 4;
    // The bytes between the flags and the UID, counting the flags.
    std::size_t fixed = 0;
    switch (command) {
    case 0x11:
    case 0x12:
    case 0x1C:
        fixed = 3; // first block, number of blocks
        break;
    case 0x13:
    case 0x17:
    case 0x19:
        fixed = 2; // the block, the AFI or the DSFID
        break;
    case 0x18:
    case 0x1A:
    case 0x1B:
        fixed = 1;
        break;
    default:
        return Answer::fail(code::kUnknownCommand);
    }
    if (data.empty() || (command == 0x12 && data.size() < 3))
        return Answer::fail(code::kBadParameter);
    const bool addressed = data[0] & kAddressFlag;
    const std::size_t count = command == 0x12 ? data[2] : 0;
    if (data.size() != fixed + (addressed ? kUidBytes : 0) + count * kTagBlockBytes)
        return Answer::fail(code::kBadParameter);
    const Bytes uid = addressed
                          ? Bytes(data.begin() + static_cast<std::ptrdiff_t>(fixed),
                                  data.begin() + static_cast<std::ptrdiff_t>(fixed + kUidBytes))
                          : Bytes();
    if (const Result r = m_field.findTag(addressed ? &uid : nullptr, data[0] & kSelectFlag);
        r != Result::Ok)
        return lacksOr(r, "this reader does not select ISO 15693 tags");
    const Bytes done{0x00}; // response flags of a tag that did it
    switch (command) {
    case 0x13:
        if (const Result r = m_field.lockBlock(data[1]); r != Result::Ok)
            return lacksOr(r, "this reader does not lock ISO 15693 blocks");
        return Answer::ok(done);
    case 0x17:
        if (const Result r = m_field.writeAfi(data[1]); r != Result::Ok)
            return lacksOr(r, "this reader does not do ISO 15693 AFI writes");
        return Answer::ok(done);
    case 0x18:
        if (const Result r = m_field.lockAfi(); r != Result::Ok)
            return lacksOr(r, "this reader does not lock ISO 15693 AFIs");
        return Answer::ok(done);
    case 0x19:
        if (const Result r = m_field.writeDsfid(data[1]); r != Result::Ok)
            return lacksOr(r, "this reader does not do ISO 15693 DSFID writes");
        return Answer::ok(done);
    case 0x1A:
        if (const Result r = m_field.lockDsfid(); r != Result::Ok)
            return lacksOr(r, "this reader does not lock ISO 15693 DSFIDs");
        return Answer::ok(done);
    case 0x1B: {
        Bytes information;
        if (const Result r = m_field.systemInformation(information); r != Result::Ok)
            return lacksOr(r, "this reader does not read ISO 15693 system information");
        Bytes reply = done;
        reply.insert(reply.end(), information.begin(), information.end());
        return Answer::ok(reply);
    }
    default:
        break;
    }
    // A run of blocks: 0x11 read, 0x12 write, 0x1C security status.
    const int first = data[1], blocks = data[2];
    if (blocks == 0)
        return Answer::fail(code::kBadParameter);
    const int last = first + blocks - 1;
    // A read's option flag asks for each block's security status; a
    // write's only says how the tag answers, which is the reader's business.
    Bytes security;
    if (command == 0x1C || (command == 0x11 && (data[0] & kOptionFlag))) {
        if (const Result r = m_field.blockSecurity(first, blocks, security); r != Result::Ok)
            return lacksOr(r, "this reader does not read ISO 15693 block security");
        if (security.size() != static_cast<std::size_t>(blocks))
            return Answer::fail(kReceiveError);
    }
    Bytes reply = done;
    if (command == 0x1C) {
        reply.insert(reply.end(), security.begin(), security.end());
        return Answer::ok(reply);
    }
    if (command == 0x11) {
        for (int block = first; block <= last; ++block) {
            Bytes b;
            if (const Result r = m_field.read(block, b); r != Result::Ok)
                return fromResult(r);
            if (b.size() != kTagBlockBytes)
                return Answer::fail(kReceiveError);
            if (!security.empty())
                reply.push_back(security[static_cast<std::size_t>(block - first)]);
            reply.insert(reply.end(), b.begin(), b.end());
        }
        return Answer::ok(reply);
    }
    // A run past the tag's last block is refused before anything is
    // written, and so is a run with a locked block where the reader can see
    // the locks; where it cannot, a locked block stops the run there, the
    // blocks before it written.
    if (const Result r = m_field.blockSecurity(first, blocks, security); r == Result::Ok) {
        constexpr std::uint8_t kBlockLocked = 0x01;
        for (const std::uint8_t status : security)
            if (status & kBlockLocked)
                return Answer::fail(code::kLocked);
    } else if (r != Result::NotSupported) {
        return fromResult(r);
    }
    Bytes probe;
    if (const Result r = m_field.read(last, probe); r != Result::Ok)
        return fromResult(r);
    auto in = data.end() - static_cast<std::ptrdiff_t>(count * kTagBlockBytes);
    for (int block = first; block <= last; ++block, in += kTagBlockBytes)
        if (const Result r = m_field.write(block, Bytes(in, in + kTagBlockBytes)); r != Result::Ok)
            return fromResult(r);
    return Answer::ok(reply);
}

} // namespace rfid::virt
