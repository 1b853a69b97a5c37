/*
 * Works out each number by reading bytes from the end of the UID as big-endian integers.
 * cardNumbers() checks the text first and then fills a number only when the UID has enough bytes
 * for it, so an empty UID leaves them all empty.
 */
#include "cardnumbers.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>

namespace texts {

namespace {

// Bytes [from, from + count) as one big-endian number, zero-padded to width.
QString decimal(const QByteArray &bytes, qsizetype from, qsizetype count, int width) {
    if (from < 0)
        return {};
    quint64 value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

CardNumbers cardNumbers(const QString &uidHex) {
    CardNumbers numbers;
    const QByteArray digits = uidHex.toLatin1();
    if (digits.size() % 2 != 0 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(c); }))
        return numbers;
    const QByteArray uid = QByteArray::fromHex(digits);
    const qsizetype n = uid.size();
    if (n >= 4) {
        // For DEADBEEF this gives 3735928559, and the reversed bytes EFBEADDE give 4022250974.
        numbers.dec10 = decimal(uid, n - 4, 4, 10);
        QByteArray reversed = uid.right(4);
        std::reverse(reversed.begin(), reversed.end());
        numbers.dec10Reversed = decimal(reversed, 0, 4, 10);
    }
    if (n >= 3) {
        numbers.dec8 = decimal(uid, n - 3, 3, 8);
        // For DEADBEEF: AD is 173 and BEEF is 48879, hence "173,48879".
        numbers.facilityCard =
            decimal(uid, n - 3, 1, 3) + QLatin1Char(',') + decimal(uid, n - 2, 2, 5);
    }
    return numbers;
}

} // namespace texts
