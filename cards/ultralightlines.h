// The Ultralight page's reply decoding and page numbers. Qt Core only, so it
// can be tested and fuzzed without a window.
#pragma once

#include "reply.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ultralight {

inline const QString kCardNumberFailed = QStringLiteral("读卡ID号操作失败   ");
inline const QString kReadFailed = QStringLiteral("读卡失败   ");
inline const QString kWriteFailed = QStringLiteral("写卡操作失败   ");
// The one entry of a read or write with no page chosen in its list.
inline const QString kNoPageChosen = QStringLiteral("请先在列表中选择一个扇区，命令未发送....\r\n");

// A list item ("00" to "15") read as a decimal number, as two hex digits
// ("10" gives "0A"); nothing for a text that is no number from 0 to 255.
std::optional<QString> pageDigits(const QString &itemText);

// 0xE3 card number: bytes 4 to 10.
QStringList cardNumberLines(const rfid::Reply &r, const QString &t);
// 0xE0 read: 16 data bytes (4 to 19), then the card number (20 to 26).
QStringList readLines(const rfid::Reply &r, const QString &t);
// 0xE1 write: card number, bytes 4 to 10.
QStringList writeLines(const rfid::Reply &r, const QString &t);

} // namespace ultralight
