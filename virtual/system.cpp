// The reader's own commands: address, serial record, baud rate, LED, LED-R,
// buzzer and active or passive reading. Only the address and the serial
// record are read back; the other settings are checked and acknowledged.
#include "model.h"

#include <array>

namespace rfid::virt {
namespace {

class SystemModel : public Model {
public:
    std::optional<Answer> handle(std::uint8_t command, const Bytes &data) override {
        switch (command) {
        case 0x80: // set address: one byte
            if (data.size() != 1)
                return Answer::fail(code::kBadParameter);
            m_address = data[0];
            return Answer::ok();
        case 0x81: // set baud rate: code 0x00 (9600) to 0x04 (115200)
            if (data.size() != 1 || data[0] > 0x04)
                return Answer::fail(code::kBadParameter);
            return Answer::ok();
        case 0x82: // write the serial record: eight bytes
            if (data.size() != m_record.size())
                return Answer::fail(code::kBadParameter);
            std::copy(data.begin(), data.end(), m_record.begin());
            return Answer::ok();
        case 0x83: { // read the address and the serial record
            Bytes reply{m_address};
            reply.insert(reply.end(), m_record.begin(), m_record.end());
            return Answer::ok(reply);
        }
        case 0x87: // LED-R, LED and buzzer patterns: period byte and count byte
        case 0x88:
        case 0x89:
            if (data.size() != 2)
                return Answer::fail(code::kBadParameter);
            return Answer::ok();
        case 0x0F: // 0x01 active reading, 0x02 passive reading
            if (data.size() != 1 || (data[0] != 0x01 && data[0] != 0x02))
                return Answer::fail(code::kBadParameter);
            return Answer::ok();
        default:
            return std::nullopt;
        }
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
