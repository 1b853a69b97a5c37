// The S50/S70 page's reply decoding on any reply: block read and write, halt,
// card number, value initialisation and value operations.
#include "decoders.h"
#include "mifarelines.h"
#include "texts.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const std::size_t first = in.byte(), last = in.byte();
    const Replies r = replies(in);
    using Decoder = QStringList (*)(const rfid::Reply &, const QString &);
    for (Decoder decoder : {mifare::readBlockLines, mifare::writeBlockLines,
                            mifare::cardNumberLines, mifare::initValueLines, mifare::valueLines}) {
        const auto decode = [decoder](const rfid::Reply &reply) { return decoder(reply, kStamp); };
        checkEntries(decode(rfid::Reply(r.framed)), true);
        checkFields(r, true, decode);
    }
    checkEntries(mifare::haltLines(kStamp), true);

    // A field is bytes first..last of the reply, cut off before the BCC.
    for (const std::string &text : {r.framed, r.any}) {
        const rfid::Reply reply(text);
        const QString field = texts::field(reply, first, last);
        const std::size_t n = reply.byteCount();
        const std::size_t end = n < 3 ? 0 : std::min(last + 1, n - 2); // bytes before the BCC
        const std::size_t count = end > first ? end - first : 0;
        FUZZ_CHECK(field == QString::fromStdString(
                                text.substr(std::min(2 * first, text.size()), 2 * count)));
    }
    return 0;
}
