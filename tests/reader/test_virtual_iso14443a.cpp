// The Mifare Classic and Ultralight cards of the virtual reader, asked
// through whole frames as the program sends them.
#include "hex.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

using namespace rfid;
using rfid::virt::VirtualReader;

namespace {

// Status and data of the reply (bytes 3 to n - 3) for a command text.
std::string ask(VirtualReader &reader, const std::string &command) {
    const auto reply = reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00"))));
    if (reply.size() < 6)
        return "short reply";
    return bytesToHex(std::vector<std::uint8_t>(reply.begin() + 3, reply.end() - 2));
}

// An answer starts with the status: 00 is followed by the data, 01 by one error byte.
struct Step {
    const char *command;
    const char *answer;
};

void run(VirtualReader &reader, std::initializer_list<Step> steps) {
    for (const Step &s : steps)
        EXPECT_EQ(ask(reader, s.command), evenHexDigits(s.answer)) << s.command;
}

#define KEY "5C3E9107D46A"
#define UID1K "3A7C91E5"
#define UID4K "6D20B458"
#define ULUID "5E31A7C2094B86"
#define ZEROS16 "00000000000000000000000000000000"
#define SHIPPED_TRAILER "000000000000 FF078069 " KEY

} // namespace

// Commands 20 and 21 take a mode, a block count, the first block and the key, and 21 then the
// data. In the mode, 1 also wakes halted cards and 2 uses the sector's second key, so 04 is
// refused.
TEST(VirtualMifare, BlocksReadWriteAndRefusals) {
    VirtualReader reader;
    // The error byte tells the cases apart: 8C for a wrong key, 94 for the manufacturer block, 93
    // for blocks past the card's end, 85 for a malformed command. Block 3F with count 2 is past
    // the end although its first block exists. The last read comes after the refusals to show that
    // block 10 is unchanged.
    run(reader,
        {
            // Manufacturer block: UID, check byte, SAK 08, ATQA 04 00.
            {"20 00 01 00 " KEY, "00 " UID1K " " UID1K " 32 08 0400 696A6B6C6D6E6F70"},
            {"20 00 04 10 " KEY, "00 " UID1K " " ZEROS16 ZEROS16 ZEROS16 " " SHIPPED_TRAILER},
            {"21 00 01 10 " KEY " 00112233445566778899AABBCCDDEEFF", "00 " UID1K},
            {"20 00 01 10 " KEY, "00 " UID1K " 00112233445566778899AABBCCDDEEFF"},
            {"20 02 01 10 " KEY, "00 " UID1K " 00112233445566778899AABBCCDDEEFF"},
            {"21 03 02 11 " KEY " " ZEROS16 " FFEEDDCCBBAA99887766554433221100", "00 " UID1K},
            {"20 00 02 11 " KEY, "00 " UID1K " " ZEROS16 " FFEEDDCCBBAA99887766554433221100"},
            // A read across two sectors opens both with the key.
            {"20 00 02 13 " KEY, "00 " UID1K " " SHIPPED_TRAILER " " ZEROS16},
            {"20 00 01 10 112233445566", "01 8C"},
            {"20 02 01 10 112233445566", "01 8C"},
            {"21 00 01 00 " KEY " " ZEROS16, "01 94"}, // manufacturer block
            {"20 00 01 00 " KEY, "00 " UID1K " " UID1K " 32 08 0400 696A6B6C6D6E6F70"},
            {"20 00 01 40 " KEY, "01 93"}, // a 1K card ends at block 3F
            {"20 00 02 3F " KEY, "01 93"},
            {"20 00 01 3E " KEY " 00", "01 85"},
            {"20 00 05 10 " KEY, "01 85"},
            {"20 00 00 10 " KEY, "01 85"},
            {"20 04 01 10 " KEY, "01 85"},
            {"20 00 01 10 5C3E9107D4", "01 85"},
            {"21 00 02 10 " KEY " " ZEROS16, "01 85"},
            {"21 00 01 10 " KEY " " ZEROS16 " 00", "01 85"},
            // Nothing of a refused write reached the card.
            {"20 00 01 10 " KEY, "00 " UID1K " 00112233445566778899AABBCCDDEEFF"},
        });
}

// Block 07 is the trailer of sector 1, blocks 04 to 07. Only the first key is replaced, so the old
// key fails in mode 00 but still opens the sector in mode 02, where the second key is used. The
// new key reads back as zeros, and the value commands check it too.
TEST(VirtualMifare, WritingATrailerChangesTheKeys) {
    VirtualReader reader;
    run(reader, {
                    {"21 00 01 07 " KEY " 112233445566 FF078069 " KEY, "00 " UID1K},
                    {"20 00 01 04 " KEY, "01 8C"},
                    {"20 00 01 04 112233445566", "00 " UID1K " " ZEROS16},
                    {"20 02 01 04 " KEY, "00 " UID1K " " ZEROS16},
                    {"20 00 01 07 112233445566", "00 " UID1K " " SHIPPED_TRAILER},
                    // Other sectors keep theirs.
                    {"20 00 01 08 " KEY, "00 " UID1K " " ZEROS16},
                    {"22 00 01 " KEY " 01000000", "01 8C"},
                });
}

// A write across two sectors tries every sector's key before it writes:
// a key refused for the second leaves the first as it was, its trailer too.
TEST(VirtualMifare, WriteAcrossSectorsRefusedWritesNothing) {
    VirtualReader reader;
    run(reader,
        {
            {"21 00 01 0F " KEY " 112233445566 FF078069 " KEY, "00 " UID1K},
            {"21 00 02 0B " KEY " AABBCCDDEEFF FF078069 " KEY " 00112233445566778899AABBCCDDEEFF",
             "01 8C"},
            {"20 00 01 08 " KEY, "00 " UID1K " " ZEROS16},
            {"20 00 01 0C 112233445566", "00 " UID1K " " ZEROS16},
            // With the key right for both, both sectors are written.
            {"21 00 02 07 " KEY " " KEY " FF078069 " KEY " 00112233445566778899AABBCCDDEEFF",
             "00 " UID1K},
            {"20 00 02 07 " KEY,
             "00 " UID1K " " SHIPPED_TRAILER " 00112233445566778899AABBCCDDEEFF"},
        });
}

TEST(VirtualMifare, FourKCard) {
    VirtualReader reader;
    EXPECT_TRUE(reader.configure("mifare", "4k"));
    // The refused size leaves the 4K card in place, as its UID in the next answers shows.
    EXPECT_FALSE(reader.configure("mifare", "2k"));
    // Sectors 0 to 31 take 4 blocks each, 00 to 7F, so sector 32 starts at 80. Sector 39 (hex 27)
    // starts at 80 + 7 * 10 = F0 in hex, and its value block is the second one, F1. Sector hex 28
    // would be the 41st and is refused.
    run(reader,
        {
            {"20 00 01 00 " KEY, "00 " UID4K " " UID4K " A1 18 0200 696A6B6C6D6E6F70"},
            // Sectors 32 to 39 have 16 blocks: 8F ends sector 32, FF sector 39.
            {"20 00 01 8F " KEY, "00 " UID4K " " SHIPPED_TRAILER},
            {"20 00 01 FF " KEY, "00 " UID4K " " SHIPPED_TRAILER},
            {"21 00 01 FE " KEY " 00112233445566778899AABBCCDDEEFF", "00 " UID4K},
            {"20 00 02 FE " KEY, "00 " UID4K " 00112233445566778899AABBCCDDEEFF " SHIPPED_TRAILER},
            {"22 00 27 " KEY " 05000000", "00 " UID4K},
            {"20 00 01 F1 " KEY, "00 " UID4K " 05000000 FAFFFFFF 05000000 F10EF10E"},
            {"22 00 28 " KEY " 05000000", "01 93"},
        });
    // The smaller card has 16 sectors, so 27 is now out of range and 0F is the last that works.
    EXPECT_TRUE(reader.configure("mifare", "1k"));
    run(reader,
        {{"22 00 27 " KEY " 05000000", "01 93"}, {"22 00 0F " KEY " 05000000", "00 " UID1K}});
}

// 22 sets a value, 23 subtracts and 24 adds; the last two also return the new value. Numbers are
// little-endian: 00880000 is hex 8800, and adding hex 2000 gives A800, sent as 00A80000.
TEST(VirtualMifare, ValueBlocks) {
    VirtualReader reader;
    // A value block holds the value, its complement and the value again, then the block number and
    // its complement twice: 05 FA 05 FA. Changing only the third copy to 00890000 breaks the match
    // and gives 8A, as does a block of zeros. FFFFFF7F is 2147483647, so adding 1 leaves the
    // signed range and gives 10; so does taking 1 from 00000080, which is -2147483648.
    run(reader, {
                    // Sector 1 works on block 5, the sector's second block.
                    {"22 00 01 " KEY " 00880000", "00 " UID1K},
                    {"20 00 01 05 " KEY, "00 " UID1K " 00880000 FF77FFFF 00880000 05FA05FA"},
                    {"24 00 01 " KEY " 00200000", "00 " UID1K " 00A80000"},
                    {"23 02 01 " KEY " 00200000", "00 " UID1K " 00880000"},
                    {"23 00 01 " KEY " 00880000", "00 " UID1K " 00000000"},
                    // Signed: below zero is allowed, beyond the 32-bit range is not.
                    {"23 00 01 " KEY " 01000000", "00 " UID1K " FFFFFFFF"},
                    {"22 00 02 " KEY " FFFFFF7F", "00 " UID1K},
                    {"24 00 02 " KEY " 01000000", "01 10"},
                    {"22 00 02 " KEY " 00000080", "00 " UID1K},
                    {"23 00 02 " KEY " 01000000", "01 10"},
                    {"24 00 01 112233445566 01000000", "01 8C"},
                    // Sector 0 uses block 1, never the manufacturer block.
                    {"22 00 00 " KEY " 01000000", "00 " UID1K},
                    {"20 00 02 00 " KEY,
                     "00 " UID1K " " UID1K
                     " 32 08 0400 696A6B6C6D6E6F70 01000000 FEFFFFFF 01000000 01FE01FE"},
                    // A block without the value layout cannot be counted.
                    {"24 00 03 " KEY " 01000000", "01 8A"},
                    {"21 00 01 05 " KEY " 00880000 FF77FFFF 00890000 05FA05FA", "00 " UID1K},
                    {"23 00 01 " KEY " 01000000", "01 8A"},
                    {"22 00 01 " KEY " 20", "01 85"}, // a one-byte value is not padded
                    {"22 04 01 " KEY " 00880000", "01 85"},
                    {"22 00 10 " KEY " 00880000", "01 93"},
                });
}

// A halted card is passed over by commands in Idle mode until one in All mode wakes it. The two
// cards are halted together by 06 but woken one by one: after 20 01 has woken the Mifare card, E3
// 00 still finds no Ultralight until E3 01 is sent.
TEST(VirtualIso14443a, HaltAndRequestModes) {
    VirtualReader reader;
    run(reader, {
                    {"06", "00"},
                    {"06", "01 83"}, // every card is halted already
                    {"20 00 01 10 " KEY, "01 83"},
                    {"22 00 01 " KEY " 00880000", "01 83"},
                    {"25 26 00", "01 83"},
                    {"E3 00", "01 83"},
                    {"E0 00 04", "01 83"},
                    // All wakes the card, after which Idle finds it again.
                    {"20 01 01 10 " KEY, "00 " UID1K " " ZEROS16},
                    {"20 00 01 10 " KEY, "00 " UID1K " " ZEROS16},
                    {"E3 00", "01 83"},
                    {"E3 01", "00 " ULUID},
                    {"E3 00", "00 " ULUID},
                    {"06 00", "01 85"},
                    {"06", "00"},
                });
    // A halted card taken out of the field and put back is idle again.
    EXPECT_TRUE(reader.configure("ultralight", "out"));
    // Only the Ultralight leaves the field, so the Mifare card stays halted from the last 06, and
    // the next steps show the two states side by side.
    EXPECT_TRUE(reader.configure("ultralight", "in"));
    run(reader, {{"E3 00", "00 " ULUID}, {"20 00 01 10 " KEY, "01 83"}});
}

// 25 takes the request, 26 for Idle or 52 for All, and a byte that is 01 to halt the card once it
// is read. The first data byte of the answer is 01 while two cards respond and 00 for a single
// one.
TEST(VirtualIso14443a, CardNumberAndCount) {
    VirtualReader reader;
    // Both cards of the family answer a request.
    run(reader, {{"25 26 00", "00 01 " UID1K}, {"25 27 00", "01 85"}, {"25 26 02", "01 85"}});
    EXPECT_TRUE(reader.configure("ultralight", "out"));
    // 52 01 reads the card and halts it, so 26 finds nothing; 52 00 wakes it without a new halt,
    // and the next 26 finds it again.
    run(reader, {
                    {"25 26 00", "00 00 " UID1K},
                    {"25 52 01", "00 00 " UID1K}, // read, then halt
                    {"25 26 00", "01 83"},
                    {"25 52 00", "00 00 " UID1K},
                    {"25 26 00", "00 00 " UID1K},
                    {"E3 01", "01 83"},
                });
    EXPECT_TRUE(reader.configure("mifare", "out"));
    EXPECT_TRUE(reader.configure("ultralight", "in"));
    // The answer has room for four number bytes, so the seven-byte Ultralight UID is cut to its
    // first four.
    run(reader, {{"25 26 00", "00 00 5E31A7C2"}, {"20 01 01 10 " KEY, "01 83"}});
    EXPECT_TRUE(reader.configure("mifare", "in"));
    // With both cards present, the halt reaches only the Mifare card that was read. The Ultralight
    // then answers alone, and the count byte falls back to 00.
    run(reader, {{"25 26 01", "00 01 " UID1K}, {"25 26 00", "00 00 5E31A7C2"}});
}

TEST(VirtualIso14443a, EmptyFieldAnswersNoCard) {
    VirtualReader reader;
    EXPECT_TRUE(reader.configure("mifare", "out"));
    EXPECT_TRUE(reader.configure("ultralight", "out"));
    // A size is no setting for the Ultralight, and a refused word must not bring a card back into
    // the field.
    EXPECT_FALSE(reader.configure("ultralight", "4k"));
    EXPECT_FALSE(reader.configure("mifare", "gone"));
    // Where a command has a mode, All is used, so that 83 can only mean an absent card and not a
    // halted one.
    run(reader, {
                    {"06", "01 83"},
                    {"20 01 01 10 " KEY, "01 83"},
                    {"21 01 01 10 " KEY " " ZEROS16, "01 83"},
                    {"22 01 01 " KEY " 00880000", "01 83"},
                    {"23 01 01 " KEY " 00880000", "01 83"},
                    {"24 01 01 " KEY " 00880000", "01 83"},
                    {"25 52 00", "01 83"},
                    {"E3 01", "01 83"},
                    {"E0 01 04", "01 83"},
                    {"E1 01 01 04 11223344", "01 83"},
                });
    // A card put back is as it was taken out; a fresh card is as shipped.
    run(reader, {{"E1 01 01 04 11223344", "01 83"}});
    EXPECT_TRUE(reader.configure("ultralight", "in"));
    EXPECT_TRUE(reader.configure("mifare", "in"));
    // Both cards are written first, so that the steps after the changes below can tell kept
    // contents from fresh ones.
    run(reader, {{"E1 00 01 04 11223344", "00 " ULUID},
                 {"21 00 01 10 " KEY " 00112233445566778899AABBCCDDEEFF", "00 " UID1K}});
    EXPECT_TRUE(reader.configure("ultralight", "out"));
    EXPECT_TRUE(reader.configure("ultralight", "in"));
    // Naming a size puts in a fresh card even when the size is the same: block 10 reads as zeros
    // again, while the Ultralight that went out and in keeps its page 04.
    EXPECT_TRUE(reader.configure("mifare", "1k"));
    run(reader, {{"E0 00 04", "00 11223344 00000000 00000000 00000000 " ULUID},
                 {"20 00 01 10 " KEY, "00 " UID1K " " ZEROS16}});
}

// E0 reads four pages of four bytes from the page given, and E1 writes one page; both answers end
// with the UID. Reading from 0E gives 0E, 0F, 00 and 01, since the page number wraps after 0F.
TEST(VirtualUltralight, Pages) {
    VirtualReader reader;
    // Bits of page 03 can be set but not cleared: writing 0F000000 and then F0000001 leaves
    // FF000001. Pages 00 and 02 refuse a write with 94, page 10 is past the end and gives 93, and
    // a count other than 1 or data other than four bytes gives 85.
    run(reader, {
                    {"E3 00", "00 " ULUID},
                    // UID 0-2 and check byte 88^5E^31^A7, UID 3-6, check byte
                    // over UID 3-6, internal byte, lock bytes, OTP page.
                    {"E0 00 00", "00 5E31A740 C2094B86 06480000 00000000 " ULUID},
                    {"E1 00 01 04 11223344", "00 " ULUID},
                    {"E0 00 04", "00 11223344 00000000 00000000 00000000 " ULUID},
                    {"E1 01 01 0F AABBCCDD", "00 " ULUID},
                    {"E0 00 0E", "00 00000000 AABBCCDD 5E31A740 C2094B86 " ULUID}, // wraps
                    {"E1 00 01 03 0F000000", "00 " ULUID},
                    {"E1 00 01 03 F0000001", "00 " ULUID},
                    {"E0 00 03", "00 FF000001 11223344 00000000 00000000 " ULUID},
                    {"E1 00 01 00 00000000", "01 94"},
                    {"E1 00 01 02 00000000", "01 94"},
                    {"E1 00 01 10 00000000", "01 93"},
                    {"E0 00 10", "01 93"},
                    {"E1 00 01 04 1122", "01 85"},
                    {"E1 00 01 04 1122334455", "01 85"},
                    {"E1 00 02 04 11223344", "01 85"},
                    {"E0 02 00", "01 85"},
                    {"E0 00", "01 85"},
                    {"E3 02", "01 85"},
                    {"E3", "01 85"},
                    {"E0 00 00", "00 5E31A740 C2094B86 06480000 FF000001 " ULUID},
                });
}

// Checks the raw frame around a reply, which ask() strips off in the other tests.
TEST(VirtualMifare, FourBlockReplyFrame) {
    VirtualReader reader;
    const auto reply = reader.exchange(hexToBytes(frameText("20000410" KEY, "00")));
    // The length byte 0x45 is 69: one status byte, four UID bytes and 4 * 16 data bytes. Five
    // frame bytes around them make 74.
    ASSERT_EQ(reply.size(), 74u);
    EXPECT_EQ(reply[2], 0x45);
    EXPECT_EQ(reply[3], 0x00);
    EXPECT_EQ(reply.back(), 0xBB);
    // The check byte is next to last and covers everything from byte 1 up to itself, here 71
    // bytes; the first byte and the closing BB are left out.
    EXPECT_EQ(bcc(reply.data() + 1, reply.size() - 3), reply[reply.size() - 2]);
}

// Block 0 of another card through the saved state: the card answers with its
// UID from then on and keeps it across a save and a load; a block 0 whose
// check byte or SAK does not fit the card is refused and changes nothing.
TEST(VirtualMifare, ManufacturerBlockFromSavedState) {
#define FIRST                                                                                      \
    "11223344"                                                                                     \
    "44"                                                                                           \
    "08"                                                                                           \
    "0400"                                                                                         \
    "C1C2C3C4C5C6C7C8"
    VirtualReader reader;
    EXPECT_TRUE(reader.loadState("mifare.block 00 " FIRST));
    run(reader, {
                    {"20 00 01 00 " KEY, "00 11223344 " FIRST},
                    {"25 26 00", "00 01 11223344"},
                    {"21 00 01 04 " KEY " " ZEROS16, "00 11223344"},
                });
    VirtualReader copy;
    for (const std::string &line : reader.saveState())
        EXPECT_TRUE(copy.loadState(line)) << line;
    run(copy, {{"20 00 01 00 " KEY, "00 11223344 " FIRST}});
#undef FIRST

    const struct {
        const char *why;
        std::string block;
    } refused[] = {
        {"check byte", "11223344"
                       "45"
                       "08"
                       "0400"
                       "C1C2C3C4C5C6C7C8"},
        {"a 4K card's SAK on a 1K card", "11223344"
                                         "44"
                                         "18"
                                         "0200"
                                         "C1C2C3C4C5C6C7C8"},
        {"short", "1122334444080400"},
    };
    for (const auto &r : refused) {
        VirtualReader fresh;
        EXPECT_FALSE(fresh.loadState("mifare.block 00 " + r.block)) << r.why;
        run(fresh, {{"25 26 00", "00 01 " UID1K}});
    }
    // The card as made saves no block 0.
    for (const std::string &line : VirtualReader().saveState())
        EXPECT_EQ(line.rfind("mifare.block 00 ", 0), std::string::npos) << line;
}

// Key B reads as zeros where the trailer's access bits hide it from key A
// (7F 07 88: trailer condition 011), as it stands where they show it.
TEST(VirtualMifare, KeyBHiddenByAccessBits) {
    VirtualReader reader;
    run(reader, {
                    {"21 00 01 07 " KEY " " KEY " 7F078869 B1B2B3B4B5B6", "00 " UID1K},
                    {"20 00 01 07 " KEY, "00 " UID1K " 000000000000 7F078869 000000000000"},
                    {"20 02 01 07 B1B2B3B4B5B6", "00 " UID1K " 000000000000 7F078869 000000000000"},
                    {"21 00 01 07 " KEY " " KEY " FF078069 B1B2B3B4B5B6", "00 " UID1K},
                    {"20 00 01 07 " KEY, "00 " UID1K " 000000000000 FF078069 B1B2B3B4B5B6"},
                });
}
