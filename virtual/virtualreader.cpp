#include "virtualreader.h"

#include "hex.h"
#include "interpreter.h"

#include <sstream>

namespace rfid::virt {
namespace {

// The commands the interpreter carries out on the field: the Mifare,
// Ultralight and ISO14443B pages' and the reader's own settings.
bool onField(std::uint8_t command) {
    switch (command) {
    case 0x06: // halt
    case 0x20: // read blocks
    case 0x21: // write blocks
    case 0x22: // value commands
    case 0x23:
    case 0x24:
    case 0x25: // card number
    case 0xE0: // Ultralight pages
    case 0xE1:
    case 0xE3:
    case 0x09: // Type B card request
    case 0x0B: // ATTRIB
    case 0x0D: // data for the card
    case 0x26: // the ID card's numbers
    case 0x27:
    case 0x80: // the reader's own settings
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x0F:
        return true;
    default:
        return false;
    }
}

} // namespace

// The field of the reader: the families' fields, each asked in turn for the
// cards of a request; what follows goes to the family whose card answered.
class VirtualReader::Cards : public Field {
public:
    std::vector<Field *> families;

    Result select(Want want, bool all, bool confirm, CardType &type, Bytes &uid) override {
        m_selected = nullptr;
        for (Field *family : families) {
            const Result r = family->select(want, all, confirm, type, uid);
            if (r == Result::NoCard)
                continue;
            if (r == Result::Ok)
                m_selected = family;
            return r;
        }
        return Result::NoCard;
    }
    bool another() const override { return m_selected && m_selected->another(); }
    Result halt() override { return m_selected ? m_selected->halt() : Result::NoCard; }
    Result authenticate(int block, bool keyB, const Key &key) override {
        return m_selected ? m_selected->authenticate(block, keyB, key) : Result::NoCard;
    }
    Result read(int block, Bytes &data) override {
        return m_selected ? m_selected->read(block, data) : Result::NoCard;
    }
    Result write(int block, const Bytes &data) override {
        return m_selected ? m_selected->write(block, data) : Result::NoCard;
    }
    // The Type B cards and the ID card answer without a select: each
    // operation finds its own card.
    Result requestB(Bytes &atqb) override {
        return first([&](Field &f) { return f.requestB(atqb); });
    }
    Result sendToCard(const Bytes &command, Bytes &answer) override {
        return first([&](Field &f) { return f.sendToCard(command, answer); });
    }
    Result idCardNumber(bool fileId, Bytes &number) override {
        return first([&](Field &f) { return f.idCardNumber(fileId, number); });
    }
    // The reader's own settings: the family that keeps them.
    Result setAddress(std::uint8_t address) override {
        return setting([&](Field &f) { return f.setAddress(address); });
    }
    Result setBaudRate(std::uint8_t code) override {
        return setting([&](Field &f) { return f.setBaudRate(code); });
    }
    Result writeRecord(const Bytes &record) override {
        return setting([&](Field &f) { return f.writeRecord(record); });
    }
    Result readRecord(std::uint8_t &address, Bytes &record) override {
        return setting([&](Field &f) { return f.readRecord(address, record); });
    }
    Result signal(std::uint8_t which, std::uint8_t period, std::uint8_t count) override {
        return setting([&](Field &f) { return f.signal(which, period, count); });
    }
    Result setReading(bool active) override {
        return setting([&](Field &f) { return f.setReading(active); });
    }
    // The virtual reader does everything its cards do.
    std::string limit() const override { return {}; }

private:
    // The outcome of the first family with a card for the operation.
    template <typename Operation> Result first(Operation operation) {
        m_selected = nullptr;
        for (Field *family : families)
            if (const Result r = operation(*family); r != Result::NoCard) {
                m_selected = family;
                return r;
            }
        return Result::NoCard;
    }

    template <typename Operation> Result setting(Operation operation) {
        for (Field *family : families)
            if (const Result r = operation(*family); r != Result::NotSupported)
                return r;
        return Result::NotSupported;
    }

    Field *m_selected = nullptr;
};

VirtualReader::VirtualReader(int number) : m_number(number), m_cards(std::make_unique<Cards>()) {
    m_models.push_back(makeSystemModel());
    m_models.push_back(makeIso14443aModel(number));
    m_models.push_back(makeTypeBModel(number));
    m_models.push_back(makeIso15693Model(number));
    for (auto &model : m_models)
        if (Field *field = model->field())
            m_cards->families.push_back(field);
    m_interpreter = std::make_unique<Interpreter>(*m_cards);
}

VirtualReader::~VirtualReader() = default;

Bytes VirtualReader::exchange(const Bytes &frame) {
    if (frame.empty() || frame[0] != kFrameStart)
        return {};
    const std::uint8_t address = frame.size() > 1 ? frame[1] : 0x00;
    // Exactly one well-formed frame, nothing behind it.
    const std::optional<Frame> parsed = parseFrame(frame.data(), frame.size());
    if (!parsed || parsed->size != frame.size())
        return buildFrame(address, 0x01, {code::kBadParameter});
    if (onField(parsed->code))
        return m_interpreter->exchange(frame);

    const Bytes data(parsed->data, parsed->data + parsed->dataBytes);
    for (auto &model : m_models) {
        if (std::optional<Answer> answer = model->handle(parsed->code, data)) {
            // What the program reads whole: L is one byte and it asks for
            // kReadRequestBytes.
            if (answer->data.size() > kMaxReplyDataBytes)
                answer->data.resize(kMaxReplyDataBytes);
            return buildFrame(address, answer->status, answer->data);
        }
    }
    return buildFrame(address, 0x01, {code::kUnknownCommand});
}

bool VirtualReader::configure(const std::string &key, const std::string &value) {
    bool known = false;
    for (auto &model : m_models)
        known = model->configure(key, value) || known;
    return known;
}

std::vector<Setting> VirtualReader::settings() const {
    std::vector<Setting> all;
    for (const auto &model : m_models)
        for (Setting &setting : model->settings())
            all.push_back(std::move(setting));
    return all;
}

std::vector<std::string> VirtualReader::saveState() const {
    std::vector<std::string> lines;
    for (const auto &model : m_models)
        model->saveState(lines);
    return lines;
}

bool VirtualReader::loadState(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return false;
    for (auto &model : m_models)
        if (std::optional<bool> taken = model->loadState(words))
            return *taken;
    return false;
}

} // namespace rfid::virt
