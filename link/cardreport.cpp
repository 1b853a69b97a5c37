/*
 * Turns the hex text of a card report into the lines to show for it, by matching the two digits
 * after the first byte against a fixed table that gives the wording and the ID length.
 */
#include "cardreport.h"

#include "textmark.h"

namespace rfid {

std::optional<CardReport> checkcard(std::string_view replyText) {
    struct Type {
        std::string_view code;
        std::string_view firstLine;
        std::size_t idBytes;
        std::string_view label;
    };
    static constexpr Type types[] = {
        {"01", QT_TRANSLATE_NOOP("cardreport", "检测到S50/S70卡"), 4,
         QT_TRANSLATE_NOOP("cardreport", "卡的ID号码为： ")},
        {"02", QT_TRANSLATE_NOOP("cardreport", "检测到Ultralight/desfire卡"), 7,
         QT_TRANSLATE_NOOP("cardreport", "卡的ID号码为： ")},
        {"03", QT_TRANSLATE_NOOP("cardreport", "检测到ISO 14443 B卡"), 4,
         QT_TRANSLATE_NOOP("cardreport", "卡的ID号码为： ")},
        {"04", QT_TRANSLATE_NOOP("cardreport", "中华人民共和国第二代身份证.."), 8,
         QT_TRANSLATE_NOOP("cardreport", "身份证卡的ID号码为： ")},
        {"05", QT_TRANSLATE_NOOP("cardreport", "检测到ISO 15693卡"), 8,
         QT_TRANSLATE_NOOP("cardreport", "卡的ID号码为： ")},
    };
    // substr throws when its start lies past the end, hence the size test; an empty type matches
    // no row and ends in nullopt.
    const std::string_view type =
        replyText.size() > 2 ? replyText.substr(2, 2) : std::string_view{};
    for (const Type &t : types) {
        if (t.code != type)
            continue;
        // A short text gives a short ID, not a refusal: "AA0411223344" asks for 16 digits and
        // keeps the 8 present.
        const std::string_view id =
            replyText.size() > 4 ? replyText.substr(4, t.idBytes * 2) : std::string_view{};
        return CardReport{std::string(t.firstLine), std::string(t.label) + std::string(id) + "\r\n",
                          std::string(t.label), std::string(id)};
    }
    return std::nullopt;
}

} // namespace rfid
