// The ISO14443B page without widgets: Type B commands and the resident ID
// card, their success lines, and the send-data command with its own report.
#pragma once

#include "command.h"
#include "hex.h"
#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace typeb {

constexpr int kWaitMs = 500;
constexpr int kSendDataWaitMs = 600;
constexpr int kIdCardWaitMs = 1000;

inline constexpr char kFailed[] = QT_TRANSLATE_NOOP("TypeBLines", "操作失败   ");
inline constexpr char kIdCardFailed[] = QT_TRANSLATE_NOOP("TypeBLines", "读卡号操作失败   ");

// The send-data command is the code, the count n and the n bytes; a frame
// holds at most 255 bytes.
constexpr int kMaxSendDataBytes = static_cast<int>(rfid::kMaxCommandBytes) - 2;

// 0x09 card request.
texts::Command cardRequest();
// 0x0B ATTRIB with the card ID as typed.
texts::Command attrib(const QString &cardId);
// 0x0D send data: the count n and the first n digit pairs of the data text
// (blanks and other characters dropped, an odd last digit too), framed as
// every command; reported through its own table. Nothing when the data do
// not fit into one frame.
std::optional<texts::Command> sendData(const QString &dataText);
// 0x26 ID and 0x27 file ID of the resident ID card.
texts::Command idCardId();
texts::Command idCardFileId();

// Success lines of the card request: the length of the reset data and the data.
QStringList cardRequestLines(const rfid::Reply &r, const QString &t);
// Success lines of both resident ID card reads: the eight bytes from byte 5.
QStringList cardIdLines(const rfid::Reply &r, const QString &t);
// The whole report of send data for the reply text as it stands.
QStringList sendDataLines(const QString &replyText, const QString &t);
// The line of the send-data status table for a status code, or an empty text.
QString sendDataStatusLine(const QString &code);

// The card's PUPI (card ID) in a card request's reply: ATQB bytes 1 to 4,
// behind the length byte and the ATQB's first byte 0x50.
QString pupi(const rfid::Reply &r);
// "length", "data" and "pupi" of the card request; "id" of the ID card
// reads; "data" of send data.
QJsonObject cardRequestFields(const rfid::Reply &r);
QJsonObject cardIdFields(const rfid::Reply &r);
QJsonObject sendDataFields(const rfid::Reply &r);

} // namespace typeb
