// The Ultralight page without widgets: card number, page read and write, page
// numbers, and their success lines. Halt is the S50/S70 page's.
#pragma once

#include "command.h"
#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ultralight {

constexpr int kCardNumberWaitMs = 300;
constexpr int kReadWaitMs = 800;
constexpr int kWriteWaitMs = 500;

inline constexpr char kCardNumberFailed[] =
    QT_TRANSLATE_NOOP("UltralightLines", "读卡ID号操作失败   ");
inline constexpr char kReadFailed[] = QT_TRANSLATE_NOOP("UltralightLines", "读卡失败   ");
inline constexpr char kWriteFailed[] = QT_TRANSLATE_NOOP("UltralightLines", "写卡操作失败   ");
// The one entry of a read or write with no page chosen in its list.
inline constexpr char kNoPageChosen[] =
    QT_TRANSLATE_NOOP("UltralightLines", "请先在列表中选择一个扇区，命令未发送....\r\n");

// A list item ("00" to "15") read as a decimal number, as two hex digits
// ("10" gives "0A"); nothing for a text that is no number from 0 to 255.
std::optional<QString> pageDigits(const QString &itemText);

// 0xE3 card number; request mode All or Idle.
texts::Command cardNumber(bool all);
// 0xE0 read four pages from the page (two hex digits).
texts::Command read(bool all, const QString &pageDigits);
// 0xE1 write one page: request mode, a fixed 0x01 (one page), the page, then
// the data as typed.
texts::Command write(bool all, const QString &pageDigits, const QString &data);

// 0xE3 card number: bytes 4 to 10.
QStringList cardNumberLines(const rfid::Reply &r, const QString &t);
// 0xE0 read: 16 data bytes (4 to 19), then the card number (20 to 26).
QStringList readLines(const rfid::Reply &r, const QString &t);
// 0xE1 write: card number, bytes 4 to 10.
QStringList writeLines(const rfid::Reply &r, const QString &t);

// "uid", and "data" for a read.
QJsonObject uidFields(const rfid::Reply &r);
QJsonObject readFields(const rfid::Reply &r);

} // namespace ultralight
