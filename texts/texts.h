// Text helpers every page text shares: the one string conversion, reply
// fields as text, the line end.
#pragma once

#include "cardreport.h"
#include "reply.h"

#include <QString>
#include <QStringList>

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

// A text the protocol core marks for translation under scope ("outcome",
// "exchange", "cardreport"), in the program's language.
QString translated(const char *scope, const std::string &text);
// An entry of the exchange in the program's language: the no-device and
// too-long lines, the debug echoes with their frame text.
QString exchangeEntry(const std::string &line);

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

// The two entries of a card report in the program's language: what was
// detected, and the label with the ID and the line end.
QStringList cardReportEntries(const rfid::CardReport &report);

// The time stamp "hh:mm:ss AM/PM" of now.
QString t();

} // namespace texts
