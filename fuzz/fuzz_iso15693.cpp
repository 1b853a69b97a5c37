// The ISO15693 page's reply decoding on any reply: inventory with its card
// lines, block read, system information, block security status; and the
// flag byte of any flag list text.
#include "decoders.h"
#include "iso15693lines.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const Replies r = replies(in);
    const QString item = QString::fromStdString(r.any); // any list text
    using Decoder = QStringList (*)(const rfid::Reply &, const QString &);
    for (Decoder decoder : {iso15693::inventoryLines, iso15693::inventoryHead, iso15693::readLines,
                            iso15693::systemInformationLines, iso15693::blockSecurityLines}) {
        const auto decode = [decoder](const rfid::Reply &reply) { return decoder(reply, kStamp); };
        checkEntries(decode(rfid::Reply(r.framed)), true);
        checkFields(r, true, decode);
    }
    checkEntries(iso15693::doneLines(QStringLiteral("写卡成功   "), kStamp), true);

    // One card line per whole 10-byte entry the length byte makes room for,
    // each an 8-byte UID (or what is left of it) in reverse order.
    for (const std::string &text : {r.framed, r.any}) {
        const rfid::Reply reply(text);
        const QStringList cards = iso15693::inventoryCardLines(reply);
        const std::vector<std::uint8_t> bytes =
            rfid::hexToBytes(rfid::evenHexDigits(reply.byte(2)));
        const int length = reply.byte(2).size() == 2 && bytes.size() == 1 ? bytes[0] : 0;
        FUZZ_CHECK(cards.size() == std::max(0, (length - 2) / 10));
        for (const QString &line : cards)
            FUZZ_CHECK(line.size() <= 40);
    }

    const QString flag = iso15693::flagByte(item);
    FUZZ_CHECK(flag.isEmpty() == !iso15693::flagItems().contains(item));
    return 0;
}
