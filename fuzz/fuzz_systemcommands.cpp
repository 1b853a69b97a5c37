// The system command page's decoding of the address and serial record reads
// on any reply, and its baud rate table on any text.
#include "decoders.h"
#include "systemcommandslines.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const Replies r = replies(in);
    const auto address = [](const rfid::Reply &reply) {
        return QStringList{systemcommands::addressLine(reply, kStamp)};
    };
    const auto serial = [](const rfid::Reply &reply) {
        return systemcommands::serialLines(reply, kStamp);
    };
    checkEntries(address(rfid::Reply(r.framed)), false);
    FUZZ_CHECK(address(rfid::Reply(r.framed)).first().contains(kStamp));
    checkEntries(serial(rfid::Reply(r.framed)), true);
    checkFields(r, true, address);
    checkFields(r, true, serial);

    // Only the five rates of the list have a code, 00 to 04.
    const QString code = systemcommands::baudCode(QString::fromStdString(r.any));
    FUZZ_CHECK(code.isEmpty() || (code.size() == 2 && code[0] == QLatin1Char('0') &&
                                  code[1] >= QLatin1Char('0') && code[1] <= QLatin1Char('4')));
    return 0;
}
