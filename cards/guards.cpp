#include "guards.h"

#include "mifarelayout.h"

namespace mifare {

namespace layout = rfid::mifare;

QString blockZeroDanger(int block) {
    return block == 0 ? QStringLiteral("block 0 holds the UID and the manufacturer's data")
                      : QString();
}

QString accessBitsDanger(const QByteArray &trailer) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(trailer.at(i)); };
    const QString bits = QString::fromLatin1(trailer.mid(6, 3).toHex()).toUpper();
    if (!layout::accessBitsMatch(byte(6), byte(7), byte(8)))
        return QStringLiteral("its access bits %1 do not match their inverted copies: the card "
                              "would refuse every access to the sector, for good")
            .arg(bits);
    // Only 001 (key A), 011 and 101 (key B) let the access bits be written again.
    const int condition = layout::trailerCondition(byte(7), byte(8));
    if (condition != 0b001 && condition != 0b011 && condition != 0b101)
        return QStringLiteral("its access bits %1 (trailer condition %2%3%4) can never be "
                              "written again: the sector's access stays so for good")
            .arg(bits, QString::number((condition >> 2) & 1), QString::number((condition >> 1) & 1),
                 QString::number(condition & 1));
    return {};
}

QString trailerDanger(int block, const QByteArray &data) {
    if (!layout::isTrailer(block))
        return {};
    const QString danger = accessBitsDanger(data);
    if (danger.isEmpty())
        return {};
    return QStringLiteral("block %1 is the trailer of sector %2 and %3")
        .arg(QString::number(block), QString::number(layout::sectorOf(block)), danger);
}

QString blockWriteDanger(int block, const QByteArray &data) {
    const QString zero = blockZeroDanger(block);
    return zero.isEmpty() ? trailerDanger(block, data) : zero;
}

} // namespace mifare

namespace ultralight {

QString lockBitsDanger(int page, const QByteArray &data) {
    if (page != kLockPage || (data.at(2) == '\0' && data.at(3) == '\0'))
        return {};
    return QStringLiteral("page 2 bytes 2 and 3 are the lock bits, which once set stay set");
}

QString oneTimeBitsDanger(int page, const QByteArray &data) {
    if (page != kOtpPage || data == QByteArray(4, '\0'))
        return {};
    return QStringLiteral("page 3 holds one-time programmable bits, which once set stay set");
}

} // namespace ultralight

namespace iso15693 {

namespace {
QString lockDanger(const QString &what) {
    return QStringLiteral("this would lock ") + what +
           QStringLiteral(" for good: it could never be written again");
}
} // namespace

QString blockLockDanger(int block) {
    return lockDanger(QStringLiteral("block ") + QString::number(block));
}
QString afiLockDanger() {
    return lockDanger(QStringLiteral("the AFI"));
}
QString dsfidLockDanger() {
    return lockDanger(QStringLiteral("the DSFID"));
}

} // namespace iso15693
