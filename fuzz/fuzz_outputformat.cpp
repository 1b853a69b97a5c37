// The output format page's decoding of a serial record read, on any reply.
#include "decoders.h"
#include "outputformatlines.h"
#include "texts.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const Replies r = replies(in);
    const auto decode = [](const rfid::Reply &reply) {
        return outputformat::readLines(reply, kStamp);
    };
    const QStringList entries = decode(rfid::Reply(r.framed));
    checkEntries(entries, true);
    FUZZ_CHECK(entries.size() == 7);
    checkFields(r, true, decode);
    // The format line names one of the fifteen formats or none.
    const rfid::Reply reply(r.framed);
    FUZZ_CHECK(entries[1].endsWith(outputformat::formatText(texts::field(reply, 5))));
    return 0;
}
