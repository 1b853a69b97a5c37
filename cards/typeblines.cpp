#include "typeblines.h"

#include "outcome.h"
#include "texts.h"

#include <QCoreApplication>

namespace typeb {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct TypeBLines {
    Q_DECLARE_TR_FUNCTIONS(TypeBLines)
};
} // namespace

using texts::field;
using texts::kLineEnd;
using texts::qs;

texts::Command cardRequest() {
    return {QStringLiteral("09"),
            kWaitMs,
            TypeBLines::tr(kFailed),
            texts::lines(cardRequestLines),
            cardRequestFields,
            {},
            false};
}

texts::Command attrib(const QString &cardId) {
    return {QStringLiteral("0B") + cardId,
            kWaitMs,
            TypeBLines::tr(kFailed),
            texts::doneLine(TypeBLines::tr("操作成功、复位成功   ")),
            {},
            {},
            false};
}

std::optional<texts::Command> sendData(const QString &dataText) {
    const std::string digits = rfid::evenHexDigits(dataText.toStdString());
    const std::size_t n = digits.size() / 2;
    if (n > kMaxSendDataBytes)
        return std::nullopt;
    texts::Command c;
    c.text = QStringLiteral("0D") + qs(rfid::hexByte(static_cast<std::uint8_t>(n)) + digits);
    c.waitMs = kSendDataWaitMs;
    c.ownReport = sendDataLines;
    c.fields = sendDataFields;
    return c;
}

texts::Command idCardId() {
    return {QStringLiteral("26"),
            kIdCardWaitMs,
            TypeBLines::tr(kIdCardFailed),
            texts::lines(cardIdLines),
            cardIdFields,
            {},
            false};
}

texts::Command idCardFileId() {
    return {QStringLiteral("27"),
            kIdCardWaitMs,
            TypeBLines::tr(kIdCardFailed),
            texts::lines(cardIdLines),
            cardIdFields,
            {},
            false};
}

QStringList cardRequestLines(const rfid::Reply &r, const QString &t) {
    // Byte 4 is the length of the card's reset data, which follows it.
    return {TypeBLines::tr("操作成功   ") + t + kLineEnd,
            TypeBLines::tr("卡片复位数据的长度为:") + field(r, 4),
            TypeBLines::tr("返回操作后的数据为:") + texts::dataFrom(r, 5) + kLineEnd};
}

QStringList cardIdLines(const rfid::Reply &r, const QString &t) {
    // Byte 4 is not shown; the identifier is the eight bytes behind it.
    return {TypeBLines::tr("操作成功   ") + t,
            TypeBLines::tr("返回卡号为:") + field(r, 5, 12) + kLineEnd};
}

QStringList sendDataLines(const QString &replyText, const QString &t) {
    const std::string text = replyText.toStdString();
    const rfid::Reply r(text);
    // A damaged reply is no success, whatever its status byte says.
    if (rfid::judge(text) == rfid::Outcome::Success)
        return {TypeBLines::tr("操作成功   ") + t,
                TypeBLines::tr("操作后的数据串为：") + texts::dataFrom(r, 4) + kLineEnd};
    QStringList lines{TypeBLines::tr(kFailed) + t};
    if (replyText.isEmpty()) {
        lines << TypeBLines::tr("无数据接收..") + kLineEnd;
        return lines;
    }
    const QString line = sendDataStatusLine(qs(r.code()));
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString sendDataStatusLine(const QString &code) {
    // The status-code messages with a line end, but for two rows: 80 reads as
    // a parameter set and 8F is in English; and nothing below 80.
    if (code == QLatin1String("80"))
        return TypeBLines::tr("参数设置成功.....\r\n");
    if (code == QLatin1String("8F"))
        return QStringLiteral("Reader received unknown command....\r\n");
    if (code.size() != 2 || code < QLatin1String("80"))
        return {};
    const QString message = texts::translated("outcome", rfid::statusMessage(code.toStdString()));
    return message.isEmpty() ? QString() : message + kLineEnd;
}

QString pupi(const rfid::Reply &r) {
    return field(r, 6, 9);
}

QJsonObject cardRequestFields(const rfid::Reply &r) {
    return {{QStringLiteral("length"), field(r, 4)},
            {QStringLiteral("data"), texts::dataFrom(r, 5)},
            {QStringLiteral("pupi"), pupi(r)}};
}

QJsonObject cardIdFields(const rfid::Reply &r) {
    return {{QStringLiteral("id"), field(r, 5, 12)}};
}

QJsonObject sendDataFields(const rfid::Reply &r) {
    return {{QStringLiteral("data"), texts::dataFrom(r, 4)}};
}

} // namespace typeb
