#include "iso15693lines.h"

#include "hex.h"

namespace iso15693 {
namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

const QString kDone = QStringLiteral("操作成功   ");
const QString kLineEnd = QStringLiteral("\r\n");
const QString kLoneReturn = QStringLiteral("\r");

// Reply byte 2, the length L: status and data bytes. 0 when the reply is too
// short to hold it.
int lengthByte(const rfid::Reply &r) {
    const std::string digits = r.byte(2);
    if (digits.size() != 2)
        return 0;
    const int high = rfid::hexValue(digits[0]);
    const int low = rfid::hexValue(digits[1]);
    return high < 0 || low < 0 ? 0 : high * 16 + low;
}

// An inventory entry: response flags, DSFID, then the UID's 8 bytes.
constexpr int kEntryBytes = 10;
constexpr std::size_t kFirstEntry = 5;
constexpr std::size_t kUidOffset = 2;
constexpr std::size_t kUidBytes = 8;

} // namespace

QStringList flagItems() {
    return {QStringLiteral("TI"), QStringLiteral("Philips"), QStringLiteral("uid"),
            QStringLiteral("Other")};
}

QString flagByte(const QString &item) {
    // ISO/IEC 15693 request flags: 0x02 high data rate, 0x20 address,
    // 0x40 option, 0x10 select.
    if (item == QLatin1String("TI"))
        return QStringLiteral("42");
    if (item == QLatin1String("Philips"))
        return QStringLiteral("02");
    if (item == QLatin1String("uid"))
        return QStringLiteral("22");
    if (item == QLatin1String("Other"))
        return QStringLiteral("52");
    return {};
}

QStringList inventoryHead(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("域内的卡片数量为：") + qs(r.byte(4)),
            QStringLiteral("域内的卡片数据为：") + qs(r.dataFrom(kFirstEntry))};
}

QStringList inventoryCardLines(const rfid::Reply &r) {
    // The bytes after the status and the count byte.
    const int entries = (lengthByte(r) - 2) / kEntryBytes;
    QStringList lines;
    for (int k = 1; k <= entries; ++k) {
        const std::size_t uid = kFirstEntry + kEntryBytes * (k - 1) + kUidOffset;
        lines << QStringLiteral("第") + QString::number(k) + QStringLiteral("张卡卡号为：") +
                     qs(rfid::cdate(r.run(uid, uid + kUidBytes - 1)));
    }
    return lines;
}

QString inventoryCardLineFailed() {
    return QStringLiteral("卡号长度非法，无法算出准确的卡号！..");
}

QStringList inventoryLines(const rfid::Reply &r, const QString &t) {
    return inventoryHead(r, t) + inventoryCardLines(r) + QStringList{kLoneReturn};
}

QStringList readLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("标志位为：") + qs(r.byte(4)),
            QStringLiteral("读卡返回数据为：") + qs(r.dataFrom(5)) + kLineEnd};
}

QStringList doneLines(const QString &successText, const QString &t) {
    return {successText + t, kLoneReturn};
}

QStringList systemInformationLines(const rfid::Reply &r, const QString &t) {
    // Response flags, information flags, UID (least significant byte first, as
    // received), DSFID, AFI, then memory size and IC reference. The
    // information flags are shown, never used to place the fields.
    return {kDone + t,
            QStringLiteral("  Flags值为： ") + qs(r.byte(4)),
            QStringLiteral("  INFO Flags值为： ") + qs(r.byte(5)),
            QStringLiteral("  卡UID值为： ") + qs(r.run(6, 13)),
            QStringLiteral("  DSFID值为： ") + qs(r.byte(14)),
            QStringLiteral("  AFI值为： ") + qs(r.byte(15)),
            QStringLiteral("  Other fields值为： ") + qs(r.dataFrom(16)) + kLineEnd};
}

QStringList blockSecurityLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("标志位为：") + qs(r.byte(4)),
            QStringLiteral("块安全位状态为：") + qs(r.dataFrom(5)) + kLineEnd};
}

} // namespace iso15693
