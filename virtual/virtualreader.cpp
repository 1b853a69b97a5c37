#include "virtualreader.h"

#include "hex.h"
#include "interpreter.h"

#include <sstream>

namespace rfid::virt {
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
    Result findTag(const Bytes *uid, bool selectedOnly) override {
        return first([&](Field &f) { return f.findTag(uid, selectedOnly); });
    }
    Result inventory(std::vector<Bytes> &tags) override {
        return setting([&](Field &f) { return f.inventory(tags); });
    }
    Result selectTag(const Bytes &uid) override {
        return setting([&](Field &f) { return f.selectTag(uid); });
    }
    Result lockBlock(int block) override {
        return tag([&](Field &f) { return f.lockBlock(block); });
    }
    Result writeAfi(std::uint8_t afi) override {
        return tag([&](Field &f) { return f.writeAfi(afi); });
    }
    Result lockAfi() override {
        return tag([&](Field &f) { return f.lockAfi(); });
    }
    Result writeDsfid(std::uint8_t dsfid) override {
        return tag([&](Field &f) { return f.writeDsfid(dsfid); });
    }
    Result lockDsfid() override {
        return tag([&](Field &f) { return f.lockDsfid(); });
    }
    Result systemInformation(Bytes &information) override {
        return tag([&](Field &f) { return f.systemInformation(information); });
    }
    Result blockSecurity(int first, int count, Bytes &status) override {
        return tag([&](Field &f) { return f.blockSecurity(first, count, status); });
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

    // An operation on the tag found before.
    template <typename Operation> Result tag(Operation operation) {
        return m_selected ? operation(*m_selected) : Result::NoCard;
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
    return m_interpreter->exchange(frame);
}

bool VirtualReader::configure(const std::string &key, const std::string &value) {
    bool known = false;
    // The call stands left of ||, so each model sees the key even after another took it.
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
    // An empty result passes the line on; a contained false ends the search as a refusal.
    for (auto &model : m_models)
        if (std::optional<bool> taken = model->loadState(words))
            return *taken;
    return false;
}

} // namespace rfid::virt
