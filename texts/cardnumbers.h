// The numbers that keyboard-output readers commonly type for a card, worked
// out from its UID in hex as the reader gave it. Readers differ in the byte
// order they take the UID in, so both orders of the last four bytes are given.
#pragma once

#include <QString>

namespace texts {

struct CardNumbers {
    QString dec10;         // the last four bytes as a number, 10 decimal digits
    QString dec10Reversed; // the same four bytes in reverse order, 10 digits
    QString dec8;          // the last three bytes, 8 decimal digits
    QString facilityCard;  // "FFF,CCCCC": the third byte from the end, then the last two
};

// uidHex: upper- or lower-case hex digits, two a byte, nothing else. A UID
// shorter than a number needs (or not hex) leaves that number empty.
CardNumbers cardNumbers(const QString &uidHex);

} // namespace texts
