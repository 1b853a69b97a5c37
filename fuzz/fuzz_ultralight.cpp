// The Ultralight page's reply decoding on any reply, and its page numbers on
// any list text.
#include "decoders.h"
#include "ultralightlines.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const Replies r = replies(in);
    const QString item = QString::fromStdString(r.any); // any list text
    using Decoder = QStringList (*)(const rfid::Reply &, const QString &);
    for (Decoder decoder :
         {ultralight::cardNumberLines, ultralight::readLines, ultralight::writeLines}) {
        const auto decode = [decoder](const rfid::Reply &reply) { return decoder(reply, kStamp); };
        checkEntries(decode(rfid::Reply(r.framed)), true);
        checkFields(r, true, decode);
    }

    // A decimal page number 0 to 255 becomes two upper-case hex digits.
    const std::optional<QString> page = ultralight::pageDigits(item);
    bool ok = false;
    const int value = item.toInt(&ok, 10);
    FUZZ_CHECK(page.has_value() == (ok && value >= 0 && value <= 0xFF));
    if (page)
        FUZZ_CHECK(*page ==
                   QString::fromStdString(rfid::hexByte(static_cast<std::uint8_t>(value))));
    return 0;
}
