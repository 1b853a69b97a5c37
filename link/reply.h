// Reply text: the reader's answer as upper-case hex digits, byte k at
// characters 2k and 2k+1 (0-based). Every field is named by its byte index and
// every cut is clamped to the text, so a short reply gives short fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rfid {

class Reply {
public:
    explicit Reply(std::string_view text) : m_text(text) {}

    // Number of whole bytes in the text (n; the last data byte is n - 3).
    std::size_t byteCount() const { return m_text.size() / 2; }

    // Two digits of byte k, or fewer (or none) where the text ends.
    std::string byte(std::size_t k) const { return run(k, k); }

    // Bytes first..last as digits, clamped to the text; empty when last < first.
    std::string run(std::size_t first, std::size_t last) const;

    // Bytes first..last cut off before the BCC (byte n - 2): a reply shorter
    // than a layout gives a short or empty field, never the frame's trailer.
    std::string runBeforeBcc(std::size_t first, std::size_t last) const;

    // Bytes first .. n - 3 (everything up to, not including, the BCC).
    std::string dataFrom(std::size_t first) const;

    // Characters from byte k on, at most count characters.
    std::string chars(std::size_t k, std::size_t count) const;

    // Reply byte 3, the status, as text ("00" success, "01" failure).
    std::string status() const { return byte(3); }
    // Reply byte 4, the status code on failure.
    std::string code() const { return byte(4); }

    const std::string &text() const { return m_text; }

private:
    std::string m_text;
};

// A reply that begins with a well-formed frame: 0xAA, length L, the end
// marker at byte L + 4 and a BCC (byte L + 3) equal to the XOR of bytes 1 to L + 2.
bool isWellFormedReply(std::string_view replyText);

} // namespace rfid
