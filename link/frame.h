// The reader's frame, as the program sends it and the reader answers it:
//
//   byte 0      start, 0xAA
//   byte 1      reader address
//   byte 2      L, the number of command (or status) and data bytes
//   3 .. L + 2  the command or status byte, then the data
//   byte L + 3  BCC: XOR of bytes 1 to L + 2
//   byte L + 4  end, 0xBB
//
// L + 5 bytes in all. One parser for every side that reads frames: the
// exchange, the HID transport, the reply judgement and the virtual reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rfid {

constexpr std::uint8_t kFrameStart = 0xAA;
constexpr std::uint8_t kFrameEnd = 0xBB;
// Start, address, length, BCC and end around the L bytes.
constexpr std::size_t kFrameOverheadBytes = 5;

// The reader library's write buffer holds 255 bytes.
constexpr std::size_t kMaxFrameBytes = 255;
constexpr std::size_t kMaxCommandBytes = kMaxFrameBytes - kFrameOverheadBytes;

// The program asks the reader library for 245 bytes of reply, so a reply is
// read whole up to L = 240: its status byte and 239 data bytes.
constexpr int kReadRequestBytes = 245;
constexpr std::size_t kMaxReplyLength =
    static_cast<std::size_t>(kReadRequestBytes) - kFrameOverheadBytes;
constexpr std::size_t kMaxReplyDataBytes = kMaxReplyLength - 1;

// The size of the frame the bytes begin with, as its header says: L + 5. Zero
// when they do not begin a frame (no start byte, or fewer than three bytes).
// Nothing past the header is looked at.
std::size_t declaredFrameBytes(const std::uint8_t *bytes, std::size_t count);

// The bytes hold the whole frame their header declares (and maybe more).
bool holdsDeclaredFrame(const std::uint8_t *bytes, std::size_t count);

// A frame that the bytes begin with, checked: L at least 1, the end marker
// at byte L + 4 and the BCC at byte L + 3.
struct Frame {
    std::uint8_t address = 0;
    std::uint8_t code = 0; // the command byte, or the status byte of a reply
    const std::uint8_t *data = nullptr;
    std::size_t dataBytes = 0; // L - 1
    std::size_t size = 0;      // L + 5; the bytes may go on behind it
};

std::optional<Frame> parseFrame(const std::uint8_t *bytes, std::size_t count);

} // namespace rfid
