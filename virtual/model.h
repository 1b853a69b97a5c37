// The virtual reader's card models: each family keeps its cards as a field
// that the frame interpreter drives, as it drives a PC/SC reader's card.
// Each model also writes its cards and settings as lines of saved state and
// takes them back (see docs/virtual-readers.md, "The state file").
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

// A setting that a model takes, with the values it allows as a user reads them.
struct Setting {
    std::string key;
    std::string values; // "in or out"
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

class Field;

class Model {
public:
    virtual ~Model() = default;
    // The family's cards (or the reader's settings) as a field for the
    // frame interpreter.
    virtual Field *field() = 0;
    // A setting of the virtual reader ("mifare" = "4k", ...); true if it was this model's.
    virtual bool configure(const std::string &key, const std::string &value) {
        (void)key;
        (void)value;
        return false;
    }
    // The settings configure takes.
    virtual std::vector<Setting> settings() const { return {}; }
    // Appends the model's state as lines "key word word ...".
    virtual void saveState(std::vector<std::string> &lines) const = 0;
    // One saved line split into words (words[0] is its key): nullopt when the
    // key is not this model's, false when the line does not fit it.
    virtual std::optional<bool> loadState(const std::vector<std::string> &words) = 0;
};

// Words of saved state.
namespace saved {
// Two hex digits.
std::optional<std::uint8_t> byte(const std::string &word);
// Exactly 2 * count hex digits into out.
bool bytes(const std::string &word, std::uint8_t *out, std::size_t count);
std::string hex(const std::uint8_t *data, std::size_t count);
std::string hex(std::uint8_t value);
// One of two words: true for yes, false for no, nullopt for anything else.
std::optional<bool> choice(const std::string &word, const char *yes, const char *no);
} // namespace saved

// One maker per family, each in its own file. The reader number sets the
// cards' identities apart: reader 0 holds the cards as documented, reader n
// the same cards with n added to one byte of each UID (check bytes kept right).
std::unique_ptr<Model> makeSystemModel();
std::unique_ptr<Model> makeIso14443aModel(int reader); // Mifare S50/S70 and Ultralight
std::unique_ptr<Model> makeTypeBModel(int reader);     // Type B card and resident ID card
std::unique_ptr<Model> makeIso15693Model(int reader);

} // namespace rfid::virt
