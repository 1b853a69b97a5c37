// Hex text and command frames: the part of the reader protocol that turns a
// command text into the bytes the reader understands.
#pragma once

#include "frame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rfid {

bool isHexDigit(char c);
int hexValue(char c); // -1 for a character that is not a hex digit

// Keeps the hex digits of a text in their order; drops everything else.
std::string hexFilter(std::string_view text);

// The hex filter, then an odd last digit dropped. Letter case is kept.
std::string evenHexDigits(std::string_view text);

// The bytes of a hex text in reverse order, each as its two characters and a
// blank. The text is taken unfiltered; with an odd length the first character
// belongs to no pair.
std::string reversedBytePairs(std::string_view text);

// Two upper-case digits for a byte.
std::string hexByte(std::uint8_t value);

// Digit pairs of an even-length hex text as bytes (the text must be filtered).
std::vector<std::uint8_t> hexToBytes(std::string_view digits);

// Bytes as upper-case digits, no blanks.
std::string bytesToHex(const std::uint8_t *data, std::size_t count);
std::string bytesToHex(const std::vector<std::uint8_t> &bytes);

// Bytes as " AA 00 01": each byte preceded by a blank.
std::string bytesToSpacedHex(const std::uint8_t *data, std::size_t count);

// A line of the wire trace, newline included: the local time of now to the
// millisecond, '>' for a frame written or '<' for one read, and its bytes:
// "14:03:27.120 > AA 00 01 83 82 BB".
std::string traceLine(char direction, const std::uint8_t *data, std::size_t count);

// XOR of all bytes.
std::uint8_t bcc(const std::uint8_t *data, std::size_t count);

// The frame text that send hands to the exchange: "AA", the address text as
// it stands, the length, the command digits in their own case, the BCC, "BB".
std::string frameText(std::string_view commandText, std::string_view addressText);

// A complete frame around a status or command byte and its data, as bytes.
std::vector<std::uint8_t> buildFrame(std::uint8_t address, std::uint8_t code,
                                     const std::vector<std::uint8_t> &data);

} // namespace rfid
