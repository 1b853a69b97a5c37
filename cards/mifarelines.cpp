#include "mifarelines.h"

namespace mifare {

namespace {
const QString kLineEnd = QStringLiteral("\r\n");
const QString kDone = QStringLiteral("操作成功   ");
} // namespace

QString accessModeText(bool all, bool keyB) {
    return QStringLiteral("$0%1").arg((keyB ? 2 : 0) + (all ? 1 : 0));
}

QString field(const rfid::Reply &r, std::size_t first, std::size_t last) {
    return QString::fromStdString(r.runBeforeBcc(first, last));
}

QStringList readBlockLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("卡号为:") + field(r, 4, 7),
            QStringLiteral("卡的数据为:") + QString::fromStdString(r.dataFrom(8)) + kLineEnd};
}

QStringList writeBlockLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("卡号为:") + field(r, 4, 7)};
}

QStringList haltLines(const QString &t) {
    return {QStringLiteral("HALT操作成功   ") + t + kLineEnd};
}

QStringList cardNumberLines(const rfid::Reply &r, const QString &t) {
    QStringList lines{kDone + t + kLineEnd, QStringLiteral("返回卡号为:") + field(r, 5, 8)};
    const QString count = field(r, 4, 4);
    if (count == QLatin1String("00"))
        lines << QStringLiteral("检测到的卡的数量为一张卡..\r\n");
    else if (count == QLatin1String("01"))
        lines << QStringLiteral("检测到的卡的数量为多张卡..\r\n");
    return lines;
}

QStringList initValueLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("返回卡ID号为:") + field(r, 4, 7) + kLineEnd};
}

QStringList valueLines(const rfid::Reply &r, const QString &t) {
    return {kDone + t, QStringLiteral("返回卡ID号为:") + field(r, 4, 7),
            QStringLiteral("剩余值为为: ") + field(r, 8, 11) + kLineEnd};
}

} // namespace mifare
