// Judging a reply into one of the four outcomes, the status-code messages
// and the time stamp of the operation log.
#pragma once

#include "textmark.h"

#include <ctime>
#include <string>
#include <string_view>

namespace rfid {

enum class Outcome { NoReply, Success, Failure, LostPacket };

// Empty text: no reply. A text that does not begin with a well-formed frame:
// lost packet. Otherwise status "00" success, "01" failure, else lost packet.
Outcome judge(std::string_view replyText);

// Message for a status code (reply byte 4), compared as exact text; empty for
// "00", an empty code and every code not in the table.
std::string statusMessage(std::string_view code);

// "hh:mm:ss AM/PM" on the 12-hour clock.
std::string timeStamp(const std::tm &local);
std::string timeStampNow();

// "   yyyy.mm.dd   hh:mm:ss AM/PM   " for the status bar clock.
std::string clockText(const std::tm &local);

std::tm localNow();

// Fixed lines of the outcome report (without the time stamp and line end);
// they and the status-code messages are translated under "outcome".
inline constexpr std::string_view kNoReplyText =
    QT_TRANSLATE_NOOP("outcome", "通讯错误，没有接收到数据..   ");
inline constexpr std::string_view kLostPacketText =
    QT_TRANSLATE_NOOP("outcome", "数据丢包，流水校验出错   ");
inline constexpr std::string_view kLineEnd = "\r\n";

} // namespace rfid
