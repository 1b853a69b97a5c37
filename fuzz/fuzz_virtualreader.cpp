// The virtual reader's frame parser and card models on any bytes: a run of
// frames to one reader, raw as given or framed around any command and data so
// that the card models are reached too, with settings and lines of a state
// file in between. Whatever the reader went through, its saved state reads
// back into a fresh reader as the same state.
#include "fuzzing.h"
#include "hex.h"
#include "reply.h"
#include "virtualreader.h"

using namespace rfid;

namespace {

// Settings the card models take; the fuzz input picks among them between frames.
const std::pair<const char *, const char *> kSettings[] = {
    {"mifare", "1k"},       {"mifare", "4k"},     {"mifare", "out"},      {"mifare", "in"},
    {"ultralight", "out"},  {"ultralight", "in"}, {"typeb", "out"},       {"typeb", "in"},
    {"idcard", "out"},      {"idcard", "in"},     {"iso15693_tags", "0"}, {"iso15693_tags", "1"},
    {"iso15693_tags", "2"},
};

void checkAnswer(const virt::Bytes &frame, const virt::Bytes &reply) {
    if (frame.empty() || frame[0] != kFrameStart) {
        FUZZ_CHECK(reply.empty()); // not addressed to the reader: silence
        return;
    }
    // Always a whole reply frame, to the address asked, status 00 or 01, that
    // the program reads whole (at most 245 bytes).
    FUZZ_CHECK(!reply.empty());
    FUZZ_CHECK(isWellFormedReply(bytesToHex(reply)));
    FUZZ_CHECK(reply.size() == reply[2] + 5u);
    FUZZ_CHECK(reply.size() <= 245);
    FUZZ_CHECK(reply[1] == (frame.size() > 1 ? frame[1] : 0x00));
    FUZZ_CHECK(reply[3] == 0x00 || reply[3] == 0x01);
    if (reply[3] == 0x01)
        FUZZ_CHECK(reply[2] >= 2); // a failure carries its status code
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    virt::VirtualReader reader;
    while (!in.empty()) {
        const std::uint8_t mode = in.byte();
        virt::Bytes frame;
        switch (mode % 4) {
        case 0: // raw bytes, as a damaged or foreign frame would come
            frame = in.piece();
            break;
        case 1: { // a setting or a line of a state file between frames
            if (mode & 0x80) {
                reader.loadState(fuzz::text(in.piece()));
            } else {
                const auto &[key, value] = kSettings[(mode >> 2) % std::size(kSettings)];
                reader.configure(key, value);
            }
            continue;
        }
        default: { // a well-formed frame around a command and its data
            const std::uint8_t address = in.byte();
            const std::uint8_t command = in.byte();
            frame = buildFrame(address, command, in.piece());
            break;
        }
        }
        checkAnswer(frame, reader.exchange(frame));
    }
    const std::vector<std::string> lines = reader.saveState();
    virt::VirtualReader copy;
    for (const std::string &line : lines)
        FUZZ_CHECK(copy.loadState(line));
    FUZZ_CHECK(copy.saveState() == lines);
    return 0;
}
