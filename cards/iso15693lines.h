// The ISO15693 page's texts without a window: the flag byte of a flag list and
// the success entries of each reply. Qt Core only, so they are tested and
// fuzzed on their own.
#pragma once

#include "reply.h"

#include <QString>
#include <QStringList>

namespace iso15693 {

// The items of every flag list, in their order.
QStringList flagItems();

// The flag byte for a flag list's text: "TI" 42, "Philips" 02, "uid" 22
// (addressed mode), "Other" 52; nothing for any other text.
QString flagByte(const QString &item);

// The flag byte that asks for addressed mode: the UID edit goes along.
inline bool isAddressed(const QString &flag) {
    return flag == QLatin1String("22");
}

// Inventory (0x10), status 00: the success line, the tag count as the reader
// gives it, and every byte between the count and the BCC.
QStringList inventoryHead(const rfid::Reply &r, const QString &t);

// One card line per whole 10-byte entry after the count byte, as many as the
// length byte makes room for (never as many as the count byte says): the UID,
// its last 8 bytes, most significant byte first, each byte and a blank.
QStringList inventoryCardLines(const rfid::Reply &r);

// Said in place of the card lines when one of them does not fit into the log.
QString inventoryCardLineFailed();

// All inventory entries when every one of them fits: head, card lines, "\r".
QStringList inventoryLines(const rfid::Reply &r, const QString &t);

// Read blocks (0x11), status 00: response flags, then the block data.
QStringList readLines(const rfid::Reply &r, const QString &t);

// Write blocks and the tag-management rows, status 00: the success text with
// the time stamp, then "\r". No byte of the reply is shown.
QStringList doneLines(const QString &successText, const QString &t);

// System information (0x1B), status 00: the fields at their fixed places,
// each cut clamped to the reply.
QStringList systemInformationLines(const rfid::Reply &r, const QString &t);

// Block security status (0x1C), status 00: response flags, then one status
// byte per block, as received.
QStringList blockSecurityLines(const rfid::Reply &r, const QString &t);

} // namespace iso15693
