// The exchange with any reply bytes: a reader library stand-in that takes the
// frame as told and answers the fuzz input, L anywhere from 0 to 255.
#include "exchange.h"
#include "fuzzing.h"
#include "hex.h"

#include <algorithm>
#include <cstring>

using namespace rfid;

namespace {

struct AnsweringPort : ReaderPort {
    std::uint8_t writeMode = 0;
    std::uint8_t readMode = 0;
    std::vector<std::uint8_t> answer;
    int reads = 0;

    std::optional<int> write(const std::uint8_t *, int count) override {
        switch (writeMode % 4) {
        case 0:
            return std::nullopt; // library or function missing
        case 1:
            return count - 1 - writeMode / 4 % 8; // short write
        default:
            return count;
        }
    }
    int read(std::uint8_t *buffer, int count) override {
        ++reads;
        const int n = std::min<int>(count, static_cast<int>(answer.size()));
        if (n > 0)
            std::memcpy(buffer, answer.data(), static_cast<std::size_t>(n));
        // What the library says it placed: the truth, nothing, an error, or a wrong number.
        switch (readMode % 4) {
        case 0:
            return n;
        case 1:
            return 0;
        case 2:
            return -1;
        default:
            return readMode / 4 * 4;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    AnsweringPort port;
    port.writeMode = in.byte();
    port.readMode = in.byte();
    const bool debug = in.byte() & 1;
    const std::string before = fuzz::text(in.piece());
    port.answer = in.piece();
    const std::string command = fuzz::text(in.rest());

    std::vector<std::string> entries;
    Exchange exchange(port, [&](const std::string &e) { entries.push_back(e); });
    exchange.setDebug([debug] { return debug; });
    exchange.setReceived(before);
    exchange.send(command, "00");

    const std::string frame = frameText(command, "00");
    const bool tooLong = evenHexDigits(frame).size() / 2 > kMaxFrameBytes;
    const bool written = !tooLong && port.writeMode % 4 >= 2;
    const std::string &reply = exchange.receivedHex();
    std::size_t echoes = 0;
    for (const std::string &e : entries)
        echoes += e.rfind(kSendEcho, 0) == 0 || e.rfind(kReceiveEcho, 0) == 0;

    if (!written) {
        // Refused or failed write: one line of its own, nothing read, reply text untouched.
        FUZZ_CHECK(port.reads == 0);
        FUZZ_CHECK(reply == before);
        FUZZ_CHECK(entries.size() - echoes == 1);
        FUZZ_CHECK(entries.back() == (tooLong ? kTooLongText : kNoDeviceText));
        return 0;
    }
    FUZZ_CHECK(port.reads == 1);
    FUZZ_CHECK(entries.size() == echoes);
    const std::vector<std::uint8_t> &a = port.answer;
    if (a.empty() || a[0] != kFrameStart) {
        // Nothing that starts a frame: no reply, the reply text stays as it was.
        FUZZ_CHECK(reply == before);
        return 0;
    }
    // L + 5 bytes, never more than was asked for, nor more than the library said it placed.
    std::size_t expected = std::min<std::size_t>((a.size() > 2 ? a[2] : 0) + 5u, kReadRequestBytes);
    const int said = port.readMode % 4 == 0   ? std::min<int>(kReadRequestBytes, a.size())
                     : port.readMode % 4 == 3 ? port.readMode / 4 * 4
                                              : 0;
    if (said > 0)
        expected = std::min<std::size_t>(expected, static_cast<std::size_t>(said));
    FUZZ_CHECK(reply.size() == expected * 2);
    FUZZ_CHECK(fuzz::isUpperHex(reply));
    // Bytes beyond the answer read as the zero-filled buffer.
    std::vector<std::uint8_t> bufferBytes(a.begin(), a.begin() + std::min(a.size(), expected));
    bufferBytes.resize(expected, 0);
    FUZZ_CHECK(reply == bytesToHex(bufferBytes));
    if (debug)
        FUZZ_CHECK(entries.size() == 2 && entries[1] == std::string(kReceiveEcho) + reply);
    return 0;
}
