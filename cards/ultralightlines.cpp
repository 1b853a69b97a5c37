#include "ultralightlines.h"

#include "mifarelines.h"

namespace ultralight {

using mifare::field;

std::optional<QString> pageDigits(const QString &itemText) {
    bool ok = false;
    const int page = itemText.toInt(&ok, 10);
    if (!ok || page < 0 || page > 0xFF)
        return std::nullopt;
    return QStringLiteral("%1").arg(page, 2, 16, QLatin1Char('0')).toUpper();
}

QStringList cardNumberLines(const rfid::Reply &r, const QString &t) {
    return {QStringLiteral("读卡号 操作成功   ") + t,
            QStringLiteral("卡号为:") + field(r, 4, 10) + QStringLiteral("\r\n")};
}

QStringList readLines(const rfid::Reply &r, const QString &t) {
    return {QStringLiteral("读卡 操作成功   ") + t,
            QStringLiteral("读卡返回数据为: ") + field(r, 4, 19),
            QStringLiteral("卡ID号为:") + field(r, 20, 26) + QStringLiteral("\r\n")};
}

QStringList writeLines(const rfid::Reply &r, const QString &t) {
    return {QStringLiteral("写卡操作成功   ") + t,
            QStringLiteral("卡号为:") + field(r, 4, 10) + QStringLiteral("\r\n")};
}

} // namespace ultralight
