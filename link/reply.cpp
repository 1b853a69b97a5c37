/*
 * Cuts fields out of a reply's hex text and checks its frame; the cuts pass through chars, which
 * clamps them to the text.
 */
#include "reply.h"

#include "hex.h"

#include <algorithm>
#include <limits>

namespace rfid {

std::string Reply::run(std::size_t first, std::size_t last) const {
    if (last < first)
        return {};
    return chars(first, (last - first + 1) * 2);
}

std::string Reply::runBeforeBcc(std::size_t first, std::size_t last) const {
    const std::size_t n = byteCount();
    // n is unsigned, so n - 3 would wrap to a huge index for a shorter text.
    if (n < 3)
        return {};
    return run(first, std::min(last, n - 3));
}

std::string Reply::dataFrom(std::size_t first) const {
    return runBeforeBcc(first, std::numeric_limits<std::size_t>::max());
}

std::string Reply::chars(std::size_t k, std::size_t count) const {
    const std::size_t start = k * 2;
    if (start >= m_text.size())
        return {};
    return m_text.substr(start, count);
}

bool isWellFormedReply(std::string_view replyText) {
    const std::string digits(replyText);
    // Five bytes are the least a frame can have: with L = 0 the end marker is byte 4. Equal sizes
    // mean that the filter dropped nothing and the digit count is even.
    if (digits.size() < 10 || evenHexDigits(digits).size() != digits.size())
        return false;
    const auto bytes = hexToBytes(digits);
    return parseFrame(bytes.data(), bytes.size()).has_value();
}

} // namespace rfid
