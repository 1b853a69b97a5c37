// The S50/S70 page without widgets: the commands of the block, value, halt
// and card-number rows, their success lines from reply fields by byte index,
// and the access mode text.
#pragma once

#include "command.h"
#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace mifare {

// Block and value commands wait this long for their reply; halt and card number less.
constexpr int kBlockWaitMs = 500;
constexpr int kShortWaitMs = 300;

// First line of a failed block or value command, read or write alike.
inline constexpr char kReadFailed[] = QT_TRANSLATE_NOOP("MifareLines", "读卡失败   ");
inline constexpr char kHaltFailed[] = QT_TRANSLATE_NOOP("MifareLines", "HALT操作失败   ");
inline constexpr char kCardNumberFailed[] = QT_TRANSLATE_NOOP("MifareLines", "读卡号操作失败   ");

// "$00" to "$03": bit 0 the request mode (1 = All), bit 1 the key type
// (1 = Key B). The "$" is no hex digit and never reaches the frame.
QString accessModeText(bool all, bool keyB);

// What a block or value command is given, as texts typed on the page.
struct Access {
    bool all = false;  // request mode All, else Idle
    bool keyB = false; // key B, else key A
};

// 0x20 read blocks. The block count stands before the start block in the
// frame, although the page shows the start block first.
texts::Command readBlocks(Access access, const QString &count, const QString &start,
                          const QString &key);
// 0x21 write blocks: the same, then the block data.
texts::Command writeBlocks(Access access, const QString &count, const QString &start,
                           const QString &key, const QString &data);
// 0x06 halt, shared by the Ultralight page.
texts::Command halt();
// 0x25 card number: REQA 0x26 ("Idle") or WUPA 0x52 ("All"), then the halt flag.
texts::Command cardNumber(bool all, bool haltAfter);

enum class ValueOp { Init, Add, Subtract };
// 0x22 initialise, 0x24 add, 0x23 subtract: code, access mode, sector, key,
// then the value. The key stands between the sector and the value.
texts::Command value(ValueOp op, Access access, const QString &sector, const QString &key,
                     const QString &value);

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

// Decoded fields: "uid", and "data", "cards" ("one"/"several"), "value".
QJsonObject blockFields(const rfid::Reply &r);
QJsonObject cardNumberFields(const rfid::Reply &r);
QJsonObject valueFields(const rfid::Reply &r);

} // namespace mifare
