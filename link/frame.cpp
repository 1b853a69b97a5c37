/*
 * Checks raw bytes against the frame layout in steps: size from the header, then whether that many
 * bytes are present, then markers and BCC.
 */
#include "frame.h"

#include "hex.h"

namespace rfid {

std::size_t declaredFrameBytes(const std::uint8_t *bytes, std::size_t count) {
    if (count < 3 || bytes[0] != kFrameStart)
        return 0;
    // Added as std::size_t, so L = 255 gives 260 instead of wrapping.
    return bytes[2] + kFrameOverheadBytes;
}

bool holdsDeclaredFrame(const std::uint8_t *bytes, std::size_t count) {
    const std::size_t size = declaredFrameBytes(bytes, count);
    return size > 0 && count >= size;
}

std::optional<Frame> parseFrame(const std::uint8_t *bytes, std::size_t count) {
    if (!holdsDeclaredFrame(bytes, count))
        return std::nullopt;
    const std::size_t length = bytes[2];
    // The size check above keeps these indexes in range; L = 0 would leave no code byte.
    if (length < 1 || bytes[length + 4] != kFrameEnd)
        return std::nullopt;
    if (bcc(bytes + 1, length + 2) != bytes[length + 3])
        return std::nullopt;
    Frame frame;
    frame.address = bytes[1];
    frame.code = bytes[3];
    // Points into the caller's bytes, which must outlive the Frame.
    frame.data = bytes + 4;
    frame.dataBytes = length - 1;
    frame.size = length + kFrameOverheadBytes;
    return frame;
}

} // namespace rfid
