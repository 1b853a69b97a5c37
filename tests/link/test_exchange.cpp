#include "exchange.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace rfid;

namespace {
// A reader library stand-in that records what was written and answers a set buffer.
struct FakePort : ReaderPort {
    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> answer;
    int writeResult = -2; // -2: all bytes
    bool missing = false;
    int reads = 0;
    int readResult = -2; // -2: the answer's size
    std::string lacks;   // the limit the library names after a read

    std::optional<int> write(const std::uint8_t *data, int count) override {
        if (missing)
            return std::nullopt;
        written.assign(data, data + count);
        return writeResult == -2 ? count : writeResult;
    }
    int read(std::uint8_t *buffer, int count) override {
        ++reads;
        const int n = std::min<int>(count, static_cast<int>(answer.size()));
        if (n > 0) // an empty answer has no data pointer to copy from
            std::memcpy(buffer, answer.data(), static_cast<std::size_t>(n));
        return readResult == -2 ? n : readResult;
    }
    std::string limit() override { return lacks; }
};

struct ExchangeTest : ::testing::Test {
    FakePort port;
    std::vector<std::string> entries;
    bool debug = false;
    // Keep this below port and entries: members are built in order of declaration, and the
    // exchange is given a reference to the port and a callback that fills entries.
    Exchange exchange{port, [this](const std::string &e) { entries.push_back(e); }};
    void SetUp() override {
        // The switch is passed as a function, so a test can set debug after SetUp and still be
        // heard.
        exchange.setDebug([this] { return debug; });
    }
};
} // namespace

// The third byte, L, is 2, so 2 + 5 = 7 bytes are kept and the last three of the ten are dropped.
// In the frame sent, the BCC is 00 ^ 01 ^ 83 = 82.
TEST_F(ExchangeTest, StoresTheReplyOfLPlusFiveBytes) {
    port.answer = {0xAA, 0x00, 0x02, 0x00, 0x05, 0x07, 0xBB, 0x11, 0x22, 0x33};
    exchange.send("83", "00");
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0xAA, 0x00, 0x01, 0x83, 0x82, 0xBB}));
    EXPECT_EQ(exchange.receivedHex(), "AA0002000507BB");
    EXPECT_TRUE(entries.empty());
}

TEST_F(ExchangeTest, DebugEchoesBothFrames) {
    debug = true;
    port.answer = {0xAA, 0x00, 0x01, 0x00, 0x01, 0xBB};
    exchange.send("0f01", "00");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "发送...AA00020f010CBB");
    EXPECT_EQ(entries[1], "接收...AA00010001BB");
}

TEST_F(ExchangeTest, RawTextGoesOutAsBareBytesAndOddDigitIsNotSent) {
    debug = true;
    port.answer = {0xAA, 0x00, 0x01, 0x00, 0x01, 0xBB};
    exchange.sendHex("AA 00 01\r\n83 82 BB 1");
    EXPECT_EQ(entries[0], "发送...AA00018382BB1"); // the echo shows every digit, without blanks
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0xAA, 0x00, 0x01, 0x83, 0x82, 0xBB}));
}

TEST_F(ExchangeTest, ShortOrFailedWriteLogsOneEntryAndDoesNotRead) {
    for (int mode = 0; mode < 2; ++mode) {
        entries.clear();
        port.reads = 0;
        // The first round reports 3 of the 6 frame bytes as written, the second finds no library
        // at all; both must end in the same entry.
        port.writeResult = mode == 0 ? 3 : -2;
        port.missing = mode == 1;
        exchange.setReceived("");
        exchange.send("83", "00");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], "无有效数据，请检查设备是否联接....");
        EXPECT_EQ(port.reads, 0);
        EXPECT_EQ(exchange.receivedHex(), "");
    }
}

TEST_F(ExchangeTest, NoAnswerLeavesTheReplyTextAsItWas) {
    port.answer = {};
    exchange.setReceived("");
    exchange.send("83", "00");
    EXPECT_EQ(exchange.receivedHex(), ""); // not "0000000000"
    // An older reply survives a send without an answer, so an empty text shows a missing answer
    // just when it was cleared beforehand, as above.
    exchange.setReceived("AA01");
    exchange.send("83", "00");
    EXPECT_EQ(exchange.receivedHex(), "AA01");
}

TEST_F(ExchangeTest, LengthAboveWhatWasReadNeverReadsPastIt) {
    // L = FF declares 260 bytes, but five were read, and those five are all that may appear.
    port.answer = {0xAA, 0x00, 0xFF, 0x00, 0x01};
    exchange.send("83", "00");
    EXPECT_EQ(exchange.receivedHex(), "AA00FF0001");
    port.readResult = 245;
    port.answer.assign(245, 0x11);
    port.answer[0] = 0xAA;
    port.answer[2] = 0xFF; // L + 5 = 260, more than the 245 asked for
    exchange.send("83", "00");
    EXPECT_EQ(exchange.receivedHex().size(), 245u * 2);
}

TEST_F(ExchangeTest, TooLongIsRefusedWithOneEntryAndNothingWritten) {
    debug = true;
    // 251 command bytes and the 5 around them make 256, one above the limit. Debug is on, yet the
    // refusal is the sole entry: the frame is not echoed.
    exchange.send(std::string(251 * 2, '1'), "00");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], kTooLongText);
    EXPECT_TRUE(port.written.empty());
    // 250 command bytes still go out (a 255-byte frame).
    entries.clear();
    exchange.send(std::string(250 * 2, '1'), "00");
    EXPECT_EQ(port.written.size(), 255u);
}

// The reader's limit belongs to the reply it came with: kept while that reply
// is the reply text, gone with the next reply or when the text is cleared.
TEST_F(ExchangeTest, LimitGoesWithItsReply) {
    port.answer = {0xAA, 0x00, 0x02, 0x01, 0x8F, 0x8C, 0xBB};
    port.lacks = "this reader does not halt cards";
    exchange.send("06", "00");
    EXPECT_EQ(exchange.receivedHex(), "AA0002018F8CBB");
    EXPECT_EQ(exchange.limit(), "this reader does not halt cards");
    // A reader that says nothing leaves the reply text and its limit.
    port.answer.clear();
    port.lacks.clear();
    exchange.send("06", "00");
    EXPECT_EQ(exchange.limit(), "this reader does not halt cards");
    port.answer = {0xAA, 0x00, 0x01, 0x00, 0x01, 0xBB};
    exchange.send("0f01", "00");
    EXPECT_EQ(exchange.limit(), "");
    port.answer = {0xAA, 0x00, 0x02, 0x01, 0x8F, 0x8C, 0xBB};
    port.lacks = "not supported by this reader";
    exchange.send("8901", "00");
    exchange.clearReceived();
    EXPECT_EQ(exchange.limit(), "");
}
