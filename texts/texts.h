// Text helpers every page text shares: the one string conversion, reply
// fields as text, the line end.
#pragma once

#include "reply.h"

#include <QString>

#include <cstddef>
#include <string>

namespace texts {

// An entry ending in "\r\n" shows an empty line after it in the log.
inline const QString kLineEnd = QStringLiteral("\r\n");
// An entry that is a lone carriage return shows as an empty line.
inline const QString kLoneReturn = QStringLiteral("\r");

// Text of the protocol core (UTF-8) as a QString.
inline QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// A field of a reply: reply bytes first..last as upper-case digits, cut off
// before the BCC, so that a reply shorter than its layout shows a short or
// empty field and never the BCC or the end marker.
QString field(const rfid::Reply &reply, std::size_t first, std::size_t last);
// A one-byte field.
inline QString field(const rfid::Reply &reply, std::size_t k) {
    return field(reply, k, k);
}
// Every byte from first up to, not including, the BCC.
QString dataFrom(const rfid::Reply &reply, std::size_t first);

// The time stamp "hh:mm:ss AM/PM" of now.
QString t();

} // namespace texts
