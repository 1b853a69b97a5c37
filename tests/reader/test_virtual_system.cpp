// The virtual reader's own commands: what it refuses, and that a refused
// command leaves the address and the serial record as they were.
#include "hex.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

using namespace rfid;
using rfid::virt::VirtualReader;

namespace {

std::string ask(VirtualReader &reader, const std::string &command) {
    return bytesToHex(reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00")))));
}

constexpr const char *kOk = "AA00010001BB";
constexpr const char *kRefused = "AA0002018586BB"; // status 01, code 85

} // namespace

// Rows run in order on one reader: each may depend on what the rows before it set.
TEST(VirtualSystem, RefusesBadParametersAndKeepsItsState) {
    VirtualReader reader;
    const std::pair<const char *, const char *> steps[] = {
        {"80FF", kOk},
        {"821122334455667788", kOk},
        {"83", "AA000A00FF11223344556677887DBB"},
        // Address: exactly one byte.
        {"80", kRefused},
        {"800102", kRefused},
        // Serial record: exactly eight bytes.
        {"8211223344556677", kRefused},
        {"82112233445566778899", kRefused},
        {"82", kRefused},
        {"83", "AA000A00FF11223344556677887DBB"},
        // Baud rate: one code, 00 (9600) to 04 (115200).
        {"81", kRefused},
        {"8104", kOk},
        {"8105", kRefused},
        {"81FF", kRefused},
        {"810400", kRefused},
        // LED-R, LED and buzzer: a period byte and a count byte.
        {"87", kRefused},
        {"87160303", kRefused},
        {"8816", kRefused},
        {"88160303", kRefused},
        {"89", kRefused},
        {"8916", kRefused},
        {"870000", kOk},
        {"88FFFF", kOk},
        // Reading mode: 01 active, 02 passive.
        {"0f", kRefused},
        {"0f00", kRefused},
        {"0f03", kRefused},
        {"0f0101", kRefused},
        {"0f02", kOk},
        {"0f01", kOk},
        // None of this touched the address or the record.
        {"83", "AA000A00FF11223344556677887DBB"},
    };
    for (const auto &[command, reply] : steps)
        EXPECT_EQ(ask(reader, command), reply) << command;
}
