// Card detection over any sequence of chunks from the serial line: each chunk
// is appended to the reply text as hex and the text is read as a card report.
#include "cardreport.h"
#include "fuzzing.h"
#include "hex.h"

using namespace rfid;

namespace {

struct Type {
    std::string_view code;
    std::size_t idDigits;
    std::string_view label;
};
constexpr Type kTypes[] = {
    {"01", 8, "卡的ID号码为： "},  {"02", 14, "卡的ID号码为： "},
    {"03", 8, "卡的ID号码为： "},  {"04", 16, "身份证卡的ID号码为： "},
    {"05", 16, "卡的ID号码为： "},
};

void checkReport(const std::string &reply) {
    const std::optional<CardReport> report = checkcard(reply);
    const std::string type = reply.size() > 2 ? reply.substr(2, 2) : std::string();
    const Type *known = nullptr;
    for (const Type &t : kTypes)
        if (t.code == type)
            known = &t;
    FUZZ_CHECK(report.has_value() == (known != nullptr));
    if (!report)
        return;
    FUZZ_CHECK(!report->firstLine.empty());
    // Label, the ID digits as the reply text holds them (cut short when the text is), "\r\n".
    const std::string id = reply.size() > 4 ? reply.substr(4, known->idDigits) : std::string();
    FUZZ_CHECK(report->secondLine == std::string(known->label) + id + "\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    // Any text at all, then the chunks of a serial line as the receive event appends them.
    checkReport(fuzz::text(in.piece()));
    std::string reply;
    while (!in.empty()) {
        const std::vector<std::uint8_t> chunk = in.piece();
        reply += bytesToHex(chunk);
        checkReport(reply);
        if (checkcard(reply))
            reply.clear(); // a recognised report clears the reply text
    }
    return 0;
}
