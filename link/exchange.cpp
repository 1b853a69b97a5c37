#include "exchange.h"

#include "hex.h"

#include <algorithm>
#include <array>

namespace rfid {

ReaderPort::Transfer ReaderPort::transfer(const std::uint8_t *frame, int count,
                                          std::uint8_t *buffer, int room) {
    Transfer result;
    result.written = write(frame, count);
    if (result.written && *result.written == count) {
        result.got = read(buffer, room);
        result.readDone = true;
        if (result.got > 0)
            result.limit = limit();
    }
    return result;
}

void Exchange::sendHex(std::string_view hexText) {
    const std::string filtered = hexFilter(hexText);
    const std::string digits = evenHexDigits(filtered);
    if (digits.size() / 2 > kMaxFrameBytes) {
        // The write buffer holds 255 bytes: a longer frame would be cut, so
        // nothing is written at all.
        m_entry(std::string(kTooLongText));
        return;
    }
    if (debugOn())
        m_entry(std::string(kSendEcho) + filtered);

    const std::vector<std::uint8_t> frame = hexToBytes(digits);
    const int count = static_cast<int>(frame.size());
    std::array<std::uint8_t, kReadBufferBytes> buffer{};
    const ReaderPort::Transfer done =
        m_port.transfer(frame.data(), count, buffer.data(), kReadRequestBytes);
    if (!done.readDone) {
        m_entry(std::string(kNoDeviceText));
        return;
    }
    const int got = done.got;
    // A reader that said nothing leaves the buffer zero-filled: that is no
    // reply, and the reply text stays as it was.
    std::size_t take = declaredFrameBytes(buffer.data(), buffer.size());
    if (take == 0)
        return;
    take = std::min<std::size_t>(take, kReadRequestBytes);
    if (got > 0)
        take = std::min<std::size_t>(take, static_cast<std::size_t>(got));
    m_received = bytesToHex(buffer.data(), take);
    m_limit = done.limit;

    if (debugOn())
        m_entry(std::string(kReceiveEcho) + m_received);
}

void Exchange::send(std::string_view commandText, std::string_view addressText) {
    sendHex(frameText(commandText, addressText));
}

} // namespace rfid
