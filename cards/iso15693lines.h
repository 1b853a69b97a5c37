// The ISO15693 page's texts without a window: the flag byte of a flag list and
// the success entries of each reply. Qt Core only, so they are tested and
// fuzzed on their own.
#pragma once

#include "command.h"
#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace iso15693 {

constexpr int kInventoryWaitMs = 1000;
constexpr int kWaitMs = 500;

inline constexpr char kFailed[] = QT_TRANSLATE_NOOP("Iso15693Lines", "操作失败   ");

// The items of every flag list, in their order.
QStringList flagItems();

// The flag byte for a flag list's text: "TI" 42, "Philips" 02, "uid" 22
// (addressed mode), "Other" 52; nothing for any other text.
QString flagByte(const QString &item);

// The flag byte that asks for addressed mode: the UID edit goes along.
inline bool isAddressed(const QString &flag) {
    return flag == QLatin1String("22");
}

// --- Commands. flags is a flag list's text ("TI", "Philips", "uid",
// "Other"); in addressed mode (flag byte 22) the UID text goes along where
// the command has one. Every other text is taken as typed.
// Inventory (0x10): flags 06 (high data rate, inventory), no AFI, mask length 0.
texts::Command inventory();
// Read blocks (0x11): first block, number of blocks, then the UID.
texts::Command read(const QString &flags, const QString &first, const QString &count,
                    const QString &uid);
// Write blocks (0x12): the UID stands between the block count and the data.
texts::Command write(const QString &flags, const QString &first, const QString &count,
                     const QString &uid, const QString &data);
// Lock block (0x13): the row has no UID, so addressed mode sends the block alone.
texts::Command lockBlock(const QString &flags, const QString &block);
// Select (0x15) names its tag whatever the flag byte: the UID always goes along.
texts::Command select(const QString &flags, const QString &uid);
// Write and lock AFI (0x17, 0x18), write and lock DSFID (0x19, 0x1A): the
// value always precedes the UID.
texts::Command writeAfi(const QString &flags, const QString &afi, const QString &uid);
texts::Command lockAfi(const QString &flags, const QString &uid);
texts::Command writeDsfid(const QString &flags, const QString &dsfid, const QString &uid);
texts::Command lockDsfid(const QString &flags, const QString &uid);
// System information (0x1B) and block security status (0x1C).
texts::Command systemInformation(const QString &flags, const QString &uid);
texts::Command blockSecurity(const QString &flags, const QString &first, const QString &count,
                             const QString &uid);

// --- Replies.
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

// Decoded fields: the inventory's "count" and "cards" (UIDs, most
// significant byte first, as the card lines show them); "flags" and "data"
// of a read or the block security status; the system information's fields.
QJsonObject inventoryFields(const rfid::Reply &r);
QJsonObject readFields(const rfid::Reply &r);
QJsonObject systemInformationFields(const rfid::Reply &r);

} // namespace iso15693
