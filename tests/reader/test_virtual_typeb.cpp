// The Type B card and the resident ID card in the virtual reader's field.
#include "hex.h"
#include "reply.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace rfid;
using rfid::virt::VirtualReader;

namespace {

// The reply text for a command text at address 00.
std::string ask(VirtualReader &reader, const std::string &command) {
    return bytesToHex(reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00")))));
}

// The reply text for send data carrying these card bytes.
std::string toCard(VirtualReader &reader, const std::string &cardBytes) {
    const std::string digits = evenHexDigits(cardBytes);
    return ask(reader, "0D" + hexByte(static_cast<std::uint8_t>(digits.size() / 2)) + digits);
}

const std::string kAtqb = "5041300A10003C5E02008171";

} // namespace

TEST(VirtualTypeB, ReaderCommands) {
    VirtualReader reader;
    struct Case {
        const char *command;
        const char *status;
        std::string data;
    };
    const Case cases[] = {
        {"09", "00", "0C" + kAtqb}, // length of the reset data, then the ATQB
        {"0B41300A10", "00", ""},   // ATTRIB with the card's own ID
        {"0B41300A11", "01", "83"}, // another ID: no such card
        {"0B41300A", "01", "83"},   // an ID of the wrong length
        {"0D0305", "01", "85"},     // the count byte says more than follows
        {"0D", "01", "85"},         // no count byte at all
        {"0901", "01", "85"},       // the card request takes no parameter
        {"26", "00", "0812604C1D000B3158"},
        {"27", "00", "0801020013247A900E"},
    };
    for (const Case &c : cases) {
        const Reply reply(ask(reader, c.command));
        EXPECT_TRUE(isWellFormedReply(reply.text())) << c.command;
        EXPECT_EQ(reply.status(), c.status) << c.command;
        EXPECT_EQ(reply.dataFrom(4), evenHexDigits(c.data)) << c.command;
    }
}

TEST(VirtualTypeB, CardAnswersToSendData) {
    VirtualReader reader;
    const std::pair<const char *, std::string> cases[] = {
        {"05 00 00", kAtqb},                                // REQB
        {"05 00 08", kAtqb},                                // WUPB
        {"00 A4 04 00 07 F0 52 46 49 44 30 31", "9000"},    // SELECT a name it holds
        {"00 A4 04 00 07 F0 52 46 49 44 30 32 00", "9000"}, // ... with Le
        {"00 A4 04 00 07 F0 52 46 49 44 30 33", "6A82"},    // a name it does not hold
        {"00 A4 04 00 08 F0 52 46 49 44 30 31", "6700"},    // Lc beyond the data
        {"00 84 00 00 10", "6700"},                         // challenge of 16 bytes
        {"00 B0 00 00 10", "6D00"},                         // READ BINARY: not known
        {"", "6D00"},
    };
    for (const auto &[cardBytes, answer] : cases) {
        const Reply reply(toCard(reader, cardBytes));
        EXPECT_EQ(reply.status(), "00") << cardBytes;
        EXPECT_EQ(reply.dataFrom(4), answer) << cardBytes;
    }
}

TEST(VirtualTypeB, ChallengesAreEightFreshBytes) {
    VirtualReader reader;
    std::vector<std::string> challenges;
    for (int i = 0; i < 16; ++i) {
        const std::string answer = Reply(toCard(reader, "00 84 00 00 08")).dataFrom(4);
        ASSERT_EQ(answer.size(), 20u);
        EXPECT_EQ(answer.substr(16), "9000");
        challenges.push_back(answer.substr(0, 16));
    }
    EXPECT_EQ(std::set<std::string>(challenges.begin(), challenges.end()).size(), 16u);
    // A new reader starts the same sequence again.
    VirtualReader again;
    EXPECT_EQ(Reply(toCard(again, "00 84 00 00 08")).dataFrom(4).substr(0, 16), challenges[0]);
}

TEST(VirtualTypeB, CardsOutOfTheField) {
    VirtualReader reader;
    ASSERT_TRUE(reader.configure("typeb", "out"));
    for (const char *command : {"09", "0B41300A10", "0D03050000"})
        EXPECT_EQ(ask(reader, command), "AA0002018380BB") << command;
    EXPECT_EQ(Reply(ask(reader, "26")).status(), "00"); // the ID card is still there
    ASSERT_TRUE(reader.configure("idcard", "out"));
    EXPECT_EQ(ask(reader, "26"), "AA0002018380BB");
    EXPECT_EQ(ask(reader, "27"), "AA0002018380BB");
    ASSERT_TRUE(reader.configure("typeb", "in"));
    EXPECT_EQ(Reply(ask(reader, "09")).status(), "00");
    EXPECT_FALSE(reader.configure("typeb", "maybe"));
    EXPECT_FALSE(reader.configure("idcard", ""));
}
