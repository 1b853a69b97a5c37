/*
 * Checks whole reply frames of the virtual reader, from the leading AA to the closing BB, so
 * address, length and check byte are compared along with status and data. Good commands, damaged
 * frames and a foreign address each get a fresh reader.
 */
#include "hex.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

using namespace rfid;
using rfid::virt::VirtualReader;

namespace {
std::string ask(VirtualReader &reader, const std::string &command) {
    return bytesToHex(reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00")))));
}
} // namespace

TEST(VirtualReader, SystemCommands) {
    VirtualReader reader;
    // Rows depend on earlier ones: 8005 stores address 05, which the next 83 reports, while frames
    // sent to 00 are still answered from 00.
    const std::pair<const char *, const char *> cases[] = {
        {"83", "AA000A00000F0000000001010005BB"},
        {"8005", "AA00010001BB"},
        {"83", "AA000A00050F0000000001010000BB"},
        {"821122334455667788", "AA00010001BB"},
        {"83", "AA000A0005112233445566778887BB"},
        {"8100", "AA00010001BB"},
        {"8105", "AA0002018586BB"}, // baud code beyond 115200
        {"881603", "AA00010001BB"},
        {"8716", "AA0002018586BB"}, // pattern of the wrong length
        {"891603", "AA00010001BB"},
        {"0f01", "AA00010001BB"},
        {"0f02", "AA00010001BB"},
        {"77", "AA0002018F8CBB"}, // unknown code
    };
    for (const auto &[command, reply] : cases)
        EXPECT_EQ(ask(reader, command), reply) << command;
}

TEST(VirtualReader, FramesItCannotTrust) {
    VirtualReader reader;
    // Damaged BCC and wrong length: status 01, code 85, at the frame's address.
    EXPECT_EQ(bytesToHex(reader.exchange({0xAA, 0x10, 0x01, 0x83, 0x00, 0xBB})), "AA1002018596BB");
    // The length byte claims five bytes, but only 83 stands before the check byte.
    EXPECT_EQ(bytesToHex(reader.exchange({0xAA, 0x00, 0x05, 0x83, 0x82, 0xBB})), "AA0002018586BB");
    // With no address byte to echo, the reply carries 00.
    EXPECT_EQ(bytesToHex(reader.exchange({0xAA})), "AA0002018586BB");
    // Not a frame for the reader at all: silence.
    EXPECT_TRUE(reader.exchange({0x55, 0x00}).empty());
    EXPECT_TRUE(reader.exchange({}).empty());
}

TEST(VirtualReader, AnswersAtTheAddressOfTheFrame) {
    VirtualReader reader;
    // The check byte is the XOR of address, length and status: 11 ^ 01 ^ 00 = 10.
    EXPECT_EQ(bytesToHex(reader.exchange(hexToBytes(frameText("8100", "11")))), "AA11010010BB");
}
