/*
 * Converts between values and the words of saved state; a malformed word comes back as false or
 * nullopt, so a model's loadState can refuse the line.
 */
#include "hex.h"
#include "model.h"

namespace rfid::virt::saved {

std::optional<std::uint8_t> byte(const std::string &word) {
    std::uint8_t value = 0;
    if (!bytes(word, &value, 1))
        return std::nullopt;
    return value;
}

// Both checks come before the copy, so a refused word leaves out untouched; SystemModel relies on
// this when it passes its live record.
bool bytes(const std::string &word, std::uint8_t *out, std::size_t count) {
    if (word.size() != 2 * count)
        return false;
    for (char c : word)
        if (!isHexDigit(c))
            return false;
    const std::vector<std::uint8_t> values = hexToBytes(word);
    std::copy(values.begin(), values.end(), out);
    return true;
}

std::string hex(const std::uint8_t *data, std::size_t count) {
    return bytesToHex(data, count);
}

std::string hex(std::uint8_t value) {
    return hexByte(value);
}

std::optional<bool> choice(const std::string &word, const char *yes, const char *no) {
    if (word == yes)
        return true;
    if (word == no)
        return false;
    // Kept apart from false: "Open" matches neither "locked" nor "open" and must not pass for
    // unlocked.
    return std::nullopt;
}

} // namespace rfid::virt::saved
