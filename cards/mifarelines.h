// The S50/S70 page's reply decoding: the success lines of each command, from
// reply fields by byte index, and the access mode text. Qt Core only, so it
// can be tested and fuzzed without a window.
#pragma once

#include "reply.h"

#include <QString>
#include <QStringList>

#include <cstddef>

namespace mifare {

// First line of a failed block or value command, read or write alike.
inline const QString kReadFailed = QStringLiteral("读卡失败   ");
inline const QString kHaltFailed = QStringLiteral("HALT操作失败   ");
inline const QString kCardNumberFailed = QStringLiteral("读卡号操作失败   ");

// "$00" to "$03": bit 0 the request mode (1 = All), bit 1 the key type
// (1 = Key B). The "$" is no hex digit and never reaches the frame.
QString accessModeText(bool all, bool keyB);

// Reply bytes first..last as text, cut off before the BCC
// (rfid::Reply::runBeforeBcc).
QString field(const rfid::Reply &r, std::size_t first, std::size_t last);

// 0x20 read blocks: card number, then the block data up to the BCC.
QStringList readBlockLines(const rfid::Reply &r, const QString &t);
// 0x21 write blocks: card number.
QStringList writeBlockLines(const rfid::Reply &r, const QString &t);
// 0x06 halt: status only.
QStringList haltLines(const QString &t);
// 0x25 card number: count flag (byte 4) and card number (bytes 5 to 8).
QStringList cardNumberLines(const rfid::Reply &r, const QString &t);
// 0x22 initialise a value: card number.
QStringList initValueLines(const rfid::Reply &r, const QString &t);
// 0x24 add, 0x23 subtract: card number and the value after the operation.
QStringList valueLines(const rfid::Reply &r, const QString &t);

} // namespace mifare
