// The ISO14443B page's reply decoding on any reply (card request, resident ID
// card reads, the send-data report on any reply text) and the send-data frame
// on any data text.
#include "decoders.h"
#include "typeblines.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Input in(data, size);
    const int addressIndex = in.byte() % 33;
    const Replies r = replies(in);
    using Decoder = QStringList (*)(const rfid::Reply &, const QString &);
    for (Decoder decoder : {typeb::cardRequestLines, typeb::cardIdLines}) {
        const auto decode = [decoder](const rfid::Reply &reply) { return decoder(reply, kStamp); };
        checkEntries(decode(rfid::Reply(r.framed)), true);
        checkFields(r, true, decode);
    }
    // send data judges the reply text itself: one report, stamped, whatever it holds.
    for (const std::string &text : {r.framed, r.otherEnds, r.any})
        checkEntries(typeb::sendDataLines(QString::fromStdString(text), kStamp), true);
    FUZZ_CHECK(typeb::sendDataLines(QString::fromStdString(r.framed), kStamp).first() ==
               QStringLiteral("操作成功   ") + kStamp);
    FUZZ_CHECK(typeb::sendDataLines(QString::fromStdString(r.otherEnds), kStamp).first() ==
               QStringLiteral("操作失败   ") + kStamp);

    // The send-data frame: refused beyond 248 data bytes, else a whole frame
    // AA, address, n + 2, 0D, n, the data, BCC, BB.
    const QString dataText = QString::fromStdString(r.any);
    static const char digits[] = "0123456789abcdef";
    const QString address =
        QString(QLatin1Char(digits[addressIndex >> 4])) + QLatin1Char(digits[addressIndex & 0x0F]);
    const std::optional<texts::Command> command = typeb::sendData(dataText);
    const std::optional<QString> frame =
        command ? std::optional<QString>(QString::fromStdString(
                      rfid::frameText(command->text.toStdString(), address.toStdString())))
                : std::nullopt;
    const std::vector<std::uint8_t> payload =
        rfid::hexToBytes(rfid::evenHexDigits(dataText.toStdString()));
    FUZZ_CHECK(frame.has_value() == (payload.size() <= typeb::kMaxSendDataBytes));
    if (frame) {
        const std::vector<std::uint8_t> bytes =
            rfid::hexToBytes(rfid::evenHexDigits(frame->toStdString()));
        const std::size_t n = payload.size();
        FUZZ_CHECK(bytes.size() == n + 7 && bytes.size() <= rfid::kMaxFrameBytes);
        FUZZ_CHECK(bytes[0] == rfid::kFrameStart && bytes.back() == rfid::kFrameEnd);
        FUZZ_CHECK(bytes[1] == addressIndex && bytes[2] == n + 2 && bytes[3] == 0x0D &&
                   bytes[4] == n);
        FUZZ_CHECK(std::equal(payload.begin(), payload.end(), bytes.begin() + 5));
        FUZZ_CHECK(rfid::bcc(bytes.data() + 1, n + 4) == bytes[n + 5]);
    }
    return 0;
}
