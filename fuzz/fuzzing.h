// Shared pieces of the fuzz targets: reading a fuzz input piece by piece, and
// a check that stops the run (libFuzzer counts it as a crash and keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// Takes a fuzz input apart: single bytes, length-prefixed pieces, the rest.
// Past the end every read gives zero or an empty piece.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }

    std::uint8_t byte() { return empty() ? 0 : m_data[m_at++]; }

    // A piece whose length is the next byte (0 to 255), cut to what is left.
    std::vector<std::uint8_t> piece() { return take(byte()); }

    std::vector<std::uint8_t> take(std::size_t count) {
        const std::size_t n = count < left() ? count : left();
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }

    std::vector<std::uint8_t> rest() { return take(left()); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

inline std::string text(const std::vector<std::uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline bool isUpperHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace fuzz
