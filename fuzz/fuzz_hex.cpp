// The hex filter and send's framing on any text: hexFilter, evenHexDigits, reversedBytePairs,
// frameText, and the bytes the exchange writes for the frame text.
#include "exchange.h"
#include "fuzzing.h"
#include "hex.h"

#include <cstring>

using namespace rfid;

namespace {

struct RecordingPort : ReaderPort {
    std::vector<std::uint8_t> written;
    int writes = 0;
    std::optional<int> write(const std::uint8_t *data, int count) override {
        ++writes;
        written.assign(data, data + count);
        return count;
    }
    int read(std::uint8_t *, int) override { return 0; }
};

std::string hexDigitsOf(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            out.push_back(c);
    return out;
}

void checkTextTools(const std::string &text) {
    const std::string filtered = hexFilter(text);
    FUZZ_CHECK(filtered == hexDigitsOf(text));

    const std::string even = evenHexDigits(text);
    FUZZ_CHECK(even.size() % 2 == 0);
    FUZZ_CHECK(even.size() == filtered.size() / 2 * 2);
    FUZZ_CHECK(filtered.compare(0, even.size(), even) == 0);

    // reversedBytePairs: pairs from the end, each followed by a blank; an odd first character is
    // left out.
    const std::string reversed = reversedBytePairs(text);
    const std::size_t pairs = text.size() / 2;
    FUZZ_CHECK(reversed.size() == pairs * 3);
    for (std::size_t i = 0; i < pairs; ++i) {
        FUZZ_CHECK(reversed.compare(i * 3, 2, text, text.size() - 2 * (i + 1), 2) == 0);
        FUZZ_CHECK(reversed[i * 3 + 2] == ' ');
    }
}

void checkFrame(const std::string &command, const std::string &address) {
    const std::string frame = frameText(command, address);
    const std::string digits = evenHexDigits(command);
    const std::size_t n = digits.size() / 2;
    FUZZ_CHECK(frame.size() == 2 + address.size() + 2 + digits.size() + 2 + 2);
    FUZZ_CHECK(frame.compare(0, 2, "AA") == 0);
    FUZZ_CHECK(frame.compare(frame.size() - 2, 2, "BB") == 0);
    FUZZ_CHECK(frame.compare(2, address.size(), address) == 0);
    FUZZ_CHECK(frame.compare(2 + address.size(), 2, hexByte(static_cast<std::uint8_t>(n))) == 0);
    FUZZ_CHECK(frame.compare(4 + address.size(), digits.size(), digits) == 0);

    // What goes out: refused when longer than the write buffer, else the frame's bytes.
    RecordingPort port;
    std::vector<std::string> entries;
    Exchange exchange(port, [&](const std::string &e) { entries.push_back(e); });
    exchange.sendHex(frame);
    const std::vector<std::uint8_t> bytes = hexToBytes(evenHexDigits(frame));
    if (bytes.size() > kMaxFrameBytes) {
        FUZZ_CHECK(port.writes == 0);
        FUZZ_CHECK(entries.size() == 1 && entries[0] == kTooLongText);
        return;
    }
    FUZZ_CHECK(port.writes == 1);
    FUZZ_CHECK(port.written == bytes);

    // With an address of two hex digits the frame is whole: length n, BCC over
    // address, length, command and data, end marker.
    if (address.size() == 2 && hexDigitsOf(address) == address) {
        FUZZ_CHECK(bytes.size() == n + 5);
        FUZZ_CHECK(bytes[0] == kFrameStart && bytes.back() == kFrameEnd);
        FUZZ_CHECK(bytes[2] == n);
        FUZZ_CHECK(bcc(bytes.data() + 1, n + 2) == bytes[n + 3]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    // Odd modes take one of the 33 items of setadd, even ones any address text.
    std::string address;
    if (mode & 1) {
        static const char digits[] = "0123456789abcdef";
        const int value = (mode >> 1) % 33;
        address = {digits[value >> 4], digits[value & 0x0F]};
    } else {
        address = fuzz::text(in.take(mode >> 1));
    }
    const std::string command = fuzz::text(in.rest());
    checkTextTools(command);
    checkTextTools(address);
    checkFrame(command, address);
    return 0;
}
