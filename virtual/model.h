// The virtual reader's card models: each family answers the command codes it
// knows; the reader asks them in turn and answers 01/8F when none knows a code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rfid::virt {

using Bytes = std::vector<std::uint8_t>;

// Status byte and data bytes of a reply; the reader frames them.
struct Answer {
    std::uint8_t status = 0x00;
    Bytes data;

    static Answer ok(Bytes data = {}) { return {0x00, std::move(data)}; }
    static Answer fail(std::uint8_t code) { return {0x01, {code}}; }
};

// Status codes the reader puts into byte 4 of a failure reply.
namespace code {
constexpr std::uint8_t kNoCard = 0x83;       // card not in the field
constexpr std::uint8_t kBadParameter = 0x85; // parameter or command format wrong
constexpr std::uint8_t kAuthFailed = 0x8C;   // key refused
constexpr std::uint8_t kUnknownCommand = 0x8F;
constexpr std::uint8_t kNoSuchBlock = 0x93;
constexpr std::uint8_t kLocked = 0x94;
} // namespace code

class Model {
public:
    virtual ~Model() = default;
    // An answer for a command this family knows; nullopt passes it on.
    virtual std::optional<Answer> handle(std::uint8_t command, const Bytes &data) = 0;
    // A setting of the virtual reader ("mifare" = "4k", ...); true if it was this model's.
    virtual bool configure(const std::string &key, const std::string &value) {
        (void)key;
        (void)value;
        return false;
    }
};

// One maker per family, each in its own file.
std::unique_ptr<Model> makeSystemModel();
std::unique_ptr<Model> makeIso14443aModel(); // Mifare S50/S70 and Ultralight
std::unique_ptr<Model> makeTypeBModel();     // Type B card and resident ID card
std::unique_ptr<Model> makeIso15693Model();

} // namespace rfid::virt
