// The reader's own settings: address, serial record, baud rate, LED, LED-R,
// buzzer and active or passive reading, carried out for the interpreter.
// Only the address and the serial record are read back; the other settings
// are acknowledged.
#include "interpreter.h"
#include "model.h"

#include <algorithm>

#include <array>

namespace rfid::virt {
namespace {

class SystemModel : public Model, public ModelField {
public:
    Field *field() override { return this; }

    Result setAddress(std::uint8_t address) override {
        m_address = address;
        return Result::Ok;
    }
    // Checked and acknowledged; the link's speed stays.
    Result setBaudRate(std::uint8_t code) override {
        (void)code;
        return Result::Ok;
    }
    Result writeRecord(const Bytes &record) override {
        if (record.size() != m_record.size())
            return Result::Failed;
        std::copy(record.begin(), record.end(), m_record.begin());
        return Result::Ok;
    }
    Result readRecord(std::uint8_t &address, Bytes &record) override {
        address = m_address;
        record.assign(m_record.begin(), m_record.end());
        return Result::Ok;
    }
    Result signal(std::uint8_t which, std::uint8_t period, std::uint8_t count) override {
        (void)which;
        (void)period;
        (void)count;
        return Result::Ok;
    }
    Result setReading(bool active) override {
        (void)active;
        return Result::Ok;
    }

    // "address 00" and "record 0F00000000010100".
    void saveState(std::vector<std::string> &lines) const override {
        lines.push_back("address " + saved::hex(m_address));
        lines.push_back("record " + saved::hex(m_record.data(), m_record.size()));
    }

    std::optional<bool> loadState(const std::vector<std::string> &words) override {
        if (words[0] == "address") {
            const auto address = words.size() == 2 ? saved::byte(words[1]) : std::nullopt;
            if (address)
                m_address = *address;
            return address.has_value();
        }
        if (words[0] == "record")
            return words.size() == 2 && saved::bytes(words[1], m_record.data(), m_record.size());
        return std::nullopt;
    }

private:
    std::uint8_t m_address = 0x00;
    // As shipped: format 0x0F, no extra characters, big buzzer, no custom byte.
    std::array<std::uint8_t, 8> m_record{0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00};
};

} // namespace

std::unique_ptr<Model> makeSystemModel() {
    return std::make_unique<SystemModel>();
}

} // namespace rfid::virt
