// Card reports that a reader on a serial line sends by itself when a card
// comes near: byte 1 names the card type, the ID follows from byte 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rfid {

struct CardReport {
    std::string firstLine;
    std::string secondLine; // label, ID digits, "\r\n"
    // The parts: the first line and the label are texts translated under
    // "cardreport", the ID is digits.
    std::string label;
    std::string id;
};

// Reads a card report out of the reply text; nullopt for an unknown type.
std::optional<CardReport> checkcard(std::string_view replyText);

} // namespace rfid
