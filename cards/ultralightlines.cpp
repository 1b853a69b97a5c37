/*
 * Builds the Ultralight commands as hex text and cuts the replies into report lines and JSON
 * fields. Each command carries its wait time, its failure text and the functions that later read
 * the successful reply, so command and reply layout are kept together here. Reply positions are
 * inclusive ranges.
 */
#include "ultralightlines.h"

#include "texts.h"

#include <QCoreApplication>

namespace ultralight {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct UltralightLines {
    Q_DECLARE_TR_FUNCTIONS(UltralightLines)
};
} // namespace

using texts::field;
using texts::kLineEnd;

namespace {
QString requestMode(bool all) {
    return all ? QStringLiteral("$01") : QStringLiteral("$00");
}
} // namespace

std::optional<QString> pageDigits(const QString &itemText) {
    bool ok = false;
    const int page = itemText.toInt(&ok, 10);
    // toInt gives 0 for a bad text, so ok must be tested too, or it would pass as page 0. The
    // upper limit keeps the result at two digits: 255 gives "FF", while 256 would give "100" and
    // shift what follows in the command.
    if (!ok || page < 0 || page > 0xFF)
        return std::nullopt;
    return QStringLiteral("%1").arg(page, 2, 16, QLatin1Char('0')).toUpper();
}

texts::Command cardNumber(bool all) {
    return {QStringLiteral("E3") + requestMode(all),
            kCardNumberWaitMs,
            UltralightLines::tr(kCardNumberFailed),
            texts::lines(cardNumberLines),
            uidFields,
            {},
            false};
}

texts::Command read(bool all, const QString &page) {
    return {QStringLiteral("E0") + requestMode(all) + page,
            kReadWaitMs,
            UltralightLines::tr(kReadFailed),
            texts::lines(readLines),
            readFields,
            {},
            false};
}

texts::Command write(bool all, const QString &page, const QString &data) {
    // Idle mode, page "04" and data "00 00 00 00" give "E1$00010400 00 00 00". The data are
    // appended unchecked, so their length is up to the caller.
    return {QStringLiteral("E1") + requestMode(all) + QStringLiteral("01") + page + data,
            kWriteWaitMs,
            UltralightLines::tr(kWriteFailed),
            texts::lines(writeLines),
            uidFields,
            {},
            false};
}

QStringList cardNumberLines(const rfid::Reply &r, const QString &t) {
    return {UltralightLines::tr("读卡号 操作成功   ") + t,
            UltralightLines::tr("卡号为:") + field(r, 4, 10) + kLineEnd};
}

QStringList readLines(const rfid::Reply &r, const QString &t) {
    // Bytes 4 to 19 are 16 bytes, four pages of four; 20 to 26 are the seven bytes of the card
    // number.
    return {UltralightLines::tr("读卡 操作成功   ") + t,
            UltralightLines::tr("读卡返回数据为: ") + field(r, 4, 19),
            UltralightLines::tr("卡ID号为:") + field(r, 20, 26) + kLineEnd};
}

QStringList writeLines(const rfid::Reply &r, const QString &t) {
    return {UltralightLines::tr("写卡操作成功   ") + t,
            UltralightLines::tr("卡号为:") + field(r, 4, 10) + kLineEnd};
}

QJsonObject uidFields(const rfid::Reply &r) {
    return {{QStringLiteral("uid"), field(r, 4, 10)}};
}

QJsonObject readFields(const rfid::Reply &r) {
    // The same ranges as in readLines; change both together.
    return {{QStringLiteral("data"), field(r, 4, 19)}, {QStringLiteral("uid"), field(r, 20, 26)}};
}

} // namespace ultralight
