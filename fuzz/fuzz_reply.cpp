// The reply judgement on any reply text and any reply bytes: judge,
// isWellFormedReply, the Reply fields and the status-code messages.
#include "fuzzing.h"
#include "hex.h"
#include "outcome.h"
#include "reply.h"

using namespace rfid;

namespace {

void checkFields(const std::string &text, std::size_t k, std::size_t first, std::size_t last) {
    const Reply r(text);
    FUZZ_CHECK(r.byteCount() == text.size() / 2);
    FUZZ_CHECK(r.byte(k).size() <= 2);
    FUZZ_CHECK(r.byte(k) == (2 * k < text.size() ? text.substr(2 * k, 2) : std::string()));
    const std::string run = r.run(first, last);
    if (last < first || 2 * first >= text.size())
        FUZZ_CHECK(run.empty());
    else
        FUZZ_CHECK(run == text.substr(2 * first, (last - first + 1) * 2));
    const std::size_t n = r.byteCount();
    const std::string data = r.dataFrom(first);
    if (n >= 3 && first <= n - 3)
        FUZZ_CHECK(data == r.run(first, n - 3));
    else
        FUZZ_CHECK(data.empty());
    FUZZ_CHECK(r.chars(k, last).size() <= last);
    FUZZ_CHECK(r.status() == r.byte(3) && r.code() == r.byte(4));
}

void checkJudgement(const std::string &text) {
    const Outcome outcome = judge(text);
    const Reply r(text);
    if (text.empty())
        FUZZ_CHECK(outcome == Outcome::NoReply);
    else if (!isWellFormedReply(text))
        FUZZ_CHECK(outcome == Outcome::LostPacket);
    else if (r.status() == "00")
        FUZZ_CHECK(outcome == Outcome::Success);
    else if (r.status() == "01")
        FUZZ_CHECK(outcome == Outcome::Failure);
    else
        FUZZ_CHECK(outcome == Outcome::LostPacket);

    if (isWellFormedReply(text)) {
        // A well-formed reply holds its L + 5 bytes at least, so its fields are whole.
        const std::vector<std::uint8_t> bytes = hexToBytes(text);
        FUZZ_CHECK(bytes[0] == kFrameStart && bytes[2] >= 1);
        FUZZ_CHECK(bytes.size() >= bytes[2] + 5u);
        FUZZ_CHECK(r.status().size() == 2);
    }
    // Messages only for the codes of the table: two upper-case digits.
    const std::string message = statusMessage(r.code());
    if (!message.empty())
        FUZZ_CHECK(r.code().size() == 2 && fuzz::isUpperHex(r.code()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t k = in.byte();
    const std::size_t first = in.byte();
    const std::size_t last = in.byte();
    const std::uint8_t mode = in.byte();
    const std::vector<std::uint8_t> rest = in.rest();

    // Any text, as only the serial line can make it, and the reply text of any bytes.
    const std::string asText = fuzz::text(rest);
    const std::string asHex = bytesToHex(rest);
    for (const std::string &text : {asText, asHex}) {
        checkFields(text, k, first, last);
        checkJudgement(text);
    }

    // A frame built around any status and data is well formed, and judged by its status.
    if (rest.size() <= kMaxCommandBytes + 4) {
        const std::uint8_t status = mode % 3;
        const std::string framed = bytesToHex(buildFrame(in.byte(), status, rest));
        FUZZ_CHECK(isWellFormedReply(framed));
        const Outcome expected = status == 0   ? Outcome::Success
                                 : status == 1 ? Outcome::Failure
                                               : Outcome::LostPacket;
        FUZZ_CHECK(judge(framed) == expected);
        // A damaged BCC or end marker, or a cut frame, is a lost packet.
        std::string damaged = framed;
        damaged[damaged.size() - 3 - mode % 2 * 2] ^= 1 + (mode >> 4 & 3);
        FUZZ_CHECK(!isWellFormedReply(damaged));
        FUZZ_CHECK(!isWellFormedReply(framed.substr(0, framed.size() - 2)));
    }
    return 0;
}
