// The writes a card cannot take back, told before anything is sent: block 0
// and unsafe trailer access bits of a Mifare Classic card, the lock and
// one-time bits of an Ultralight, the locks of an ISO 15693 tag. Each guard
// says why a write is unsafe, empty when it is safe; rfidctl's commands and
// restores refuse on it unless told to go on. The window's pages send what
// is typed and ask none of them. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>

namespace mifare {

// Block 0 holds the UID and the manufacturer's data.
QString blockZeroDanger(int block);
// The access bits of a sector trailer (bytes 6 to 8 of its 16): C1 to C3 of
// the sector's four block groups, each kept twice, once inverted. Why
// writing them would leave the sector unusable or fixed for good.
QString accessBitsDanger(const QByteArray &trailer);
// A trailer block (of a 1K or a 4K card) whose access bits are unsafe.
QString trailerDanger(int block, const QByteArray &data);
// A block of a write: block 0, or an unsafe trailer.
QString blockWriteDanger(int block, const QByteArray &data);

} // namespace mifare

namespace ultralight {

// Pages 0 and 1 hold the UID and its check bytes, page 2 the lock bytes
// (bytes 2 and 3: a lock bit once set stays set); page 3 is one-time
// programmable (a bit written 1 stays 1).
constexpr int kLockPage = 2;
constexpr int kOtpPage = 3;

// A page write (4 bytes) that sets lock bits.
QString lockBitsDanger(int page, const QByteArray &data);
// A page write (4 bytes) that sets one-time bits.
QString oneTimeBitsDanger(int page, const QByteArray &data);

} // namespace ultralight

namespace iso15693 {

// Every lock is for good: what locking a block, the AFI or the DSFID does.
QString blockLockDanger(int block);
QString afiLockDanger();
QString dsfidLockDanger();

} // namespace iso15693
