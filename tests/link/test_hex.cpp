/*
 * Checks the text side of the link in both directions: typed command text becomes a frame, and a
 * reply's hex text is taken apart into fields, tested for being a whole frame and turned into the
 * lines shown for a card. A frame is AA, address, length L, L bytes, BCC and BB, so it has L + 5
 * bytes. The tests share no state and need no reader; each gives literal text to a function and
 * compares the result.
 */
#include "cardreport.h"
#include "hex.h"
#include "reply.h"

#include <gtest/gtest.h>

using namespace rfid;

// One command as typed, the address as two hex digits, and the whole frame expected from them.
struct FrameCase {
    const char *command;
    const char *address;
    const char *frameText;
};

// The case's texts name the test, not the addresses of its strings.
void PrintTo(const FrameCase &c, std::ostream *out) {
    *out << '"';
    // Line ends are escaped so that a command containing them still prints on one line.
    for (const char *p = c.command; *p; ++p)
        *out << (*p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p));
    *out << "\" at " << c.address;
}

class FrameText : public ::testing::TestWithParam<FrameCase> {};

// The BCC is the XOR of address, length and command bytes: for 83 at address 00 it is 00 ^ 01 ^ 83
// = 82.
TEST_P(FrameText, BuildsTheFrame) {
    const FrameCase &c = GetParam();
    EXPECT_EQ(frameText(c.command, c.address), c.frameText);
}

// Characters that aren't hex digits are dropped before pairing, and so is an odd last digit: 0f0
// sends only 0f. With no digits left, the length is 00 and the BCC equals the address.
INSTANTIATE_TEST_SUITE_P(
    send, FrameText,
    ::testing::Values(FrameCase{"83", "00", "AA00018382BB"},
                      // The command digits keep their case; length, BCC and ends are upper case.
                      FrameCase{"0f01", "00", "AA00020f010CBB"},
                      FrameCase{"0f01", "0a", "AA0a020f0106BB"},
                      FrameCase{"85 01 78", "00", "AA0003850178FFBB"},
                      FrameCase{"$85,01\r\n78", "00", "AA0003850178FFBB"},
                      FrameCase{"0f0", "00", "AA00010f0EBB"}, FrameCase{"", "00", "AA000000BB"},
                      FrameCase{"xyz", "10", "AA100010BB"}, FrameCase{"06", "10", "AA10010617BB"}));

TEST(FrameText, LongestCommandFillsTheWriteBuffer) {
    // 500 digits are 250 bytes, hence length FA; the five bytes around them make 255.
    const std::string command(500, 'A');
    const std::string text = frameText(command, "00");
    EXPECT_EQ(text.size(), 255u * 2);
    EXPECT_EQ(text.substr(0, 6), "AA00FA");
}

TEST(HexText, FilterCheckdataAndCdate) {
    // hexFilter keeps the odd last digit and the case of the letters; evenHexDigits drops that
    // digit.
    EXPECT_EQ(hexFilter("A1 b2\r\n$c,中"), "A1b2c");
    EXPECT_EQ(evenHexDigits("A1 b2 c"), "A1b2");
    EXPECT_EQ(evenHexDigits("ghij"), "");
    EXPECT_EQ(reversedBytePairs("A1B2C3D4"), "D4 C3 B2 A1 ");
    // Pairs are taken from the right, so with five digits the leading 5 is left over and dropped.
    EXPECT_EQ(reversedBytePairs("5A1B2"), "B2 A1 ");
    EXPECT_EQ(reversedBytePairs("5"), "");
    EXPECT_EQ(reversedBytePairs(""), "");
}

TEST(HexText, BytesRoundTrip) {
    const std::vector<std::uint8_t> bytes{0xAA, 0x00, 0x0F, 0xFF};
    EXPECT_EQ(bytesToHex(bytes), "AA000FFF");
    EXPECT_EQ(hexToBytes("aa000fFF"), bytes);
    // The count 3 leaves out the last byte, FF. Here the blank stands before each pair, while
    // reversedBytePairs puts it after.
    EXPECT_EQ(bytesToSpacedHex(bytes.data(), 3), " AA 00 0F");
    EXPECT_EQ(buildFrame(0x00, 0x83, {}),
              (std::vector<std::uint8_t>{0xAA, 0, 1, 0x83, 0x82, 0xBB}));
}

TEST(Reply, FieldsAreClampedToTheText) {
    // Byte indexes start at 0, so status is byte 3 and code byte 4. run includes both ends and
    // stops at the end of the text; dataFrom and runBeforeBcc also leave out the last two bytes,
    // BCC and end marker, whatever the length byte says.
    const Reply r("AA000200050700BB"); // deliberately odd content, fields only
    EXPECT_EQ(r.byteCount(), 8u);
    EXPECT_EQ(r.status(), "00");
    EXPECT_EQ(r.code(), "05");
    EXPECT_EQ(r.run(4, 5), "0507");
    EXPECT_EQ(r.run(6, 12), "00BB");
    EXPECT_EQ(r.byte(20), "");
    EXPECT_EQ(r.dataFrom(4), "0507");
    EXPECT_EQ(r.dataFrom(6), "");
    EXPECT_EQ(r.runBeforeBcc(4, 10), "0507");
    EXPECT_EQ(r.runBeforeBcc(2, 3), "0200");
    EXPECT_EQ(Reply("AA00").runBeforeBcc(0, 1), "");
    EXPECT_EQ(Reply("AA00").status(), "");
}

// L decides where BCC and end marker are looked for. In the second frame L is 2 and the BCC is 00
// ^ 02 ^ 01 ^ 83 = 80.
TEST(Reply, WellFormedFrames) {
    EXPECT_TRUE(isWellFormedReply("AA00010001BB"));
    EXPECT_TRUE(isWellFormedReply("AA0002018380BB"));
    EXPECT_TRUE(isWellFormedReply("AA00010001BB1234")); // serial bytes behind a frame
    EXPECT_FALSE(isWellFormedReply("AA00010002BB"));    // BCC
    EXPECT_FALSE(isWellFormedReply("AA00010001BC"));    // end marker
    EXPECT_FALSE(isWellFormedReply("AB00010001BB"));    // start
    EXPECT_FALSE(isWellFormedReply("AAFF0100"));        // L above what is there
    EXPECT_FALSE(isWellFormedReply("AA0000"));
}

// The second byte selects the card type and the ID follows it. Type 02 takes seven bytes, so the
// FF behind them is left out; an ID shorter than expected is shown as far as it goes.
TEST(CardReport, TypesAndIdLengths) {
    struct Case {
        const char *reply;
        const char *first;
        const char *second;
    } cases[] = {
        {"AA0112345678", "检测到S50/S70卡", "卡的ID号码为： 12345678\r\n"},
        {"AA0211223344556677FF", "检测到Ultralight/desfire卡", "卡的ID号码为： 11223344556677\r\n"},
        {"AA03A1B2C3D4", "检测到ISO 14443 B卡", "卡的ID号码为： A1B2C3D4\r\n"},
        {"AA040102030405060708", "中华人民共和国第二代身份证..",
         "身份证卡的ID号码为： 0102030405060708\r\n"},
        {"AA05E004010012345678", "检测到ISO 15693卡", "卡的ID号码为： E004010012345678\r\n"},
        {"AA0112", "检测到S50/S70卡", "卡的ID号码为： 12\r\n"},
    };
    for (const Case &c : cases) {
        const auto report = checkcard(c.reply);
        // Stops the test before an empty report is dereferenced below.
        ASSERT_TRUE(report) << c.reply;
        EXPECT_EQ(report->firstLine, c.first);
        EXPECT_EQ(report->secondLine, c.second);
    }
    // An unknown type, half a type byte and an empty reply give no report.
    EXPECT_FALSE(checkcard("AA0612345678"));
    EXPECT_FALSE(checkcard("AA0"));
    EXPECT_FALSE(checkcard(""));
}
