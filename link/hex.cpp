/*
 * Converts between hex text and bytes and builds the reader's command frames in two ways.
 * frameText assembles a frame as text and turns its body into bytes just to compute the BCC, while
 * buildFrame assembles the bytes directly. In both, the BCC covers what lies between the start
 * marker and the BCC itself. hexValue decides what counts as a hex digit, and the filters and
 * hexToBytes rely on it. Nothing is kept between calls; traceLine also reads the clock.
 */
#include "hex.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace rfid {

bool isHexDigit(char c) {
    return hexValue(c) >= 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string hexFilter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (isHexDigit(c))
            out.push_back(c);
    return out;
}

std::string evenHexDigits(std::string_view text) {
    std::string out = hexFilter(text);
    // The pairs are counted from the front, so "1A2" gives "1A" and not "A2".
    if (out.size() % 2)
        out.pop_back();
    return out;
}

std::string reversedBytePairs(std::string_view text) {
    const std::size_t length = text.size();
    std::string out;
    out.reserve(length / 2 * 3);
    // Pair i starts at length - 2 * i: "123456" is cut at 4, 2 and 0 and gives "56 34 12 ", last
    // blank included. With length 5 the cuts are at 3 and 1.
    for (std::size_t i = 1; i <= length / 2; ++i) {
        out.append(text.substr(length - 2 * i, 2));
        out.push_back(' ');
    }
    return out;
}

std::string hexByte(std::uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0x0F]};
}

std::vector<std::uint8_t> hexToBytes(std::string_view digits) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    // Comparing i + 1 avoids size() - 1, which would wrap on an empty text, and leaves a lone last
    // digit out.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = hexValue(digits[i]);
        const int low = hexValue(digits[i + 1]);
        // A character that is not a hex digit counts as 0 but keeps its place, so "G5" becomes 05.
        bytes.push_back(
            static_cast<std::uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low)));
    }
    return bytes;
}

std::string bytesToHex(const std::uint8_t *data, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        out += hexByte(data[i]);
    return out;
}

std::string bytesToHex(const std::vector<std::uint8_t> &bytes) {
    return bytesToHex(bytes.data(), bytes.size());
}

std::string bytesToSpacedHex(const std::uint8_t *data, std::size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(' ');
        out += hexByte(data[i]);
    }
    return out;
}

std::string traceLine(char direction, const std::uint8_t *data, std::size_t count) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d %c", local.tm_hour, local.tm_min,
                  local.tm_sec, millis, direction);
    // The blank before each byte separates the bytes from the direction, so none is added here.
    return stamp + bytesToSpacedHex(data, count) + '\n';
}

std::uint8_t bcc(const std::uint8_t *data, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i)
        x ^= data[i];
    return x;
}

std::string frameText(std::string_view commandText, std::string_view addressText) {
    const std::string command = evenHexDigits(commandText);
    const std::size_t n = command.size() / 2;
    // The length byte is one byte on the wire; a longer command is refused by
    // the exchange before anything is written, so the wrap never reaches a reader.
    std::string body;
    body.reserve(addressText.size() + 2 + command.size());
    body.append(addressText);
    body += hexByte(static_cast<std::uint8_t>(n & 0xFF));
    body += command;

    // The address text may hold blanks, which would shift the pairs, so the BCC is taken over the
    // filtered digits. Address "00" and command "83" give the body "000183", the BCC 82 and the
    // frame "AA00018382BB".
    const std::vector<std::uint8_t> bytes = hexToBytes(hexFilter(body));
    return "AA" + body + hexByte(bcc(bytes.data(), bytes.size())) + "BB";
}

std::vector<std::uint8_t> buildFrame(std::uint8_t address, std::uint8_t code,
                                     const std::vector<std::uint8_t> &data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 6);
    frame.push_back(kFrameStart);
    frame.push_back(address);
    // The length counts the code byte too: 16 data bytes give 0x11.
    frame.push_back(static_cast<std::uint8_t>((data.size() + 1) & 0xFF));
    frame.push_back(code);
    frame.insert(frame.end(), data.begin(), data.end());
    // This must come before the end marker is added, because the count runs to the frame's present
    // end.
    frame.push_back(bcc(frame.data() + 1, frame.size() - 1));
    frame.push_back(kFrameEnd);
    return frame;
}

} // namespace rfid
