// ISO 15693 tags in the virtual reader's field, command by command. Each case
// is a command text and the reply's status and data bytes; the cases of one
// test run in order on one reader, so later rows see what earlier rows did.
#include "hex.h"
#include "reply.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

using namespace rfid;
using rfid::virt::VirtualReader;

namespace {

// The two tags, most significant byte first (as typed) and as they send it.
constexpr const char *kUid1 = "E004010012345678";
constexpr const char *kWire1 = "78563412000104E0";
constexpr const char *kUid2 = "E00700001A2B3C4D";
constexpr const char *kWire2 = "4D3C2B1A000007E0";

const std::string kZeros(8, '0'); // one blank block

struct Case {
    std::string command;
    std::string answer; // status and data bytes
};

// Status and data of the reply to a command text framed at address 00.
std::string ask(VirtualReader &reader, const std::string &command) {
    const std::string reply =
        bytesToHex(reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00")))));
    EXPECT_TRUE(isWellFormedReply(reply)) << reply;
    return Reply(reply).run(3, Reply(reply).byteCount() - 3);
}

void run(VirtualReader &reader, const std::vector<Case> &cases) {
    for (const auto &[command, answer] : cases)
        EXPECT_EQ(ask(reader, command), answer) << command;
}

std::string s(const char *text) {
    return text;
}

} // namespace

TEST(VirtualIso15693, InventoryListsBothTags) {
    VirtualReader reader;
    // Count, then response flags, DSFID and the UID least significant byte first.
    run(reader, {{"10060000", s("0002") + "0000" + kWire1 + "0000" + kWire2}});
    // The DSFID written shows up in the tag's entry.
    run(reader, {{"190208", "0000"}, {"10060000", s("0002") + "0008" + kWire1 + "0000" + kWire2}});
}

TEST(VirtualIso15693, TagsInTheField) {
    VirtualReader reader;
    EXPECT_TRUE(reader.configure("iso15693_tags", "1"));
    run(reader, {{"10060000", s("0001") + "0000" + kWire1}, {s("1522") + kUid2, "0183"}});
    EXPECT_TRUE(reader.configure("iso15693_tags", "0"));
    run(reader, {{"10060000", "0000"}, {"11020105", "0183"}, {"1B02", "0183"}});
    // A value it does not know is refused and changes nothing.
    EXPECT_FALSE(reader.configure("iso15693_tags", "7"));
    run(reader, {{"10060000", "0000"}});
    EXPECT_TRUE(reader.configure("iso15693_tags", "2"));
    run(reader, {{"11020501", "0000" + kZeros}});
}

TEST(VirtualIso15693, BlocksWrittenReadAndLocked) {
    VirtualReader reader;
    run(reader, {
                    {"11020105", "0000" + kZeros + kZeros + kZeros + kZeros + kZeros},
                    {"1242050111223344", "0000"},
                    {"11020501", "000011223344"},
                    {"1202030255667788AABBCCDD", "0000"},
                    {"11020303", "000055667788AABBCCDD11223344"},
                    // With the option flag each block follows its security status.
                    {"11420402", "000000AABBCCDD0011223344"},
                    {"130205", "0000"},
                    {"130205", "0194"}, // locked already
                    {"1242050199999999", "0194"},
                    // A run that meets a locked block writes none of its blocks.
                    {"120204020000000000000000", "0194"},
                    {"11420402", "000000AABBCCDD0111223344"},
                    {"1C020006", "0000000000000001"},
                });
}

TEST(VirtualIso15693, BlocksPastTheLast) {
    VirtualReader reader;
    run(reader, {
                    {"11021B01", "0000" + kZeros},
                    {"11021A02", "0000" + kZeros + kZeros},
                    {"11021C01", "0193"},
                    {"11021B02", "0193"},
                    {"11020100", "0185"}, // no blocks
                    {"12021C0100000000", "0193"},
                    {"13021C", "0193"},
                    {"1C021B02", "0193"},
                    {"1C021B01", "000000"},
                });
}

TEST(VirtualIso15693, CommandsOfTheWrongShape) {
    VirtualReader reader;
    run(reader, {
                    {"11", "0185"},
                    {"1102", "0185"},
                    {"110210", "0185"}, // first block 0x10 and no count
                    {"12020501112233", "0185"},
                    {"120205011122334455", "0185"},
                    {"13", "0185"},
                    {"15", "0185"},
                    {"1502", "0185"},
                    {"1702", "0185"},
                    {"1B0200", "0185"},
                    // Address flag without the UID: nothing names the tag.
                    {"11220105", "0185"},
                    {"132205", "0185"},
                    {"1522", "0185"},
                    {"14020000", "018F"},
                    {"1602", "018F"},
                });
}

TEST(VirtualIso15693, AddressedModeAnswersOnlyThatTag) {
    VirtualReader reader;
    run(reader, {
                    {s("12220501") + kUid2 + "CAFEBABE", "0000"},
                    {s("11220501") + kUid2, "0000CAFEBABE"},
                    {s("11220501") + kUid1, "0000" + kZeros},
                    {"11020501", "0000" + kZeros}, // plain mode: the first tag
                    {"11220501E004010012345679", "0183"},
                    // The UID goes in as typed, most significant byte first.
                    {s("11220501") + kWire1, "0183"},
                    {s("1C220502") + kUid2, "00000000"},
                    {s("1722") + "07" + kUid2, "0000"},
                    {s("1B22") + kUid2, s("00000F") + kWire2 + "00071B0302"},
                    {s("1B22") + kUid1, s("00000F") + kWire1 + "00001B0301"},
                });
}

TEST(VirtualIso15693, SelectedTagTakesPlainAndSelectCommands) {
    VirtualReader reader;
    run(reader, {
                    {"11120501", "0183"}, // select flag, nothing selected
                    {s("12220501") + kUid2 + "01020304", "0000"},
                    {s("1522") + kUid2, "0000"},
                    {"11120501", "000001020304"},
                    {"11020501", "000001020304"},
                    // Select sends the UID whatever the flag byte.
                    {s("1502") + kUid1, "0000"},
                    {"11520501", "000000" + kZeros}, // select and option flags
                    // A UID of no tag leaves none selected.
                    {"1502E004010012345679", "0183"},
                    {"11120501", "0183"},
                    {"11020501", "0000" + kZeros},
                });
}

TEST(VirtualIso15693, AfiAndDsfidWrittenAndLocked) {
    VirtualReader reader;
    run(reader, {
                    {"1B02", s("00000F") + kWire1 + "00001B0301"},
                    {"170206", "0000"},
                    {"190208", "0000"},
                    {"1B02", s("00000F") + kWire1 + "08061B0301"},
                    {"1802", "0000"},
                    {"1802", "0194"},
                    {"170207", "0194"},
                    {"1A42", "0000"},
                    {"190209", "0194"},
                    {"1A02", "0194"},
                    {"1B02", s("00000F") + kWire1 + "08061B0301"},
                    // The other tag keeps its own.
                    {s("1B22") + kUid2, s("00000F") + kWire2 + "00001B0302"},
                });
}
