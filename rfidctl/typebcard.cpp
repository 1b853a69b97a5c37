// typeb: the ISO 14443 Type B commands and the resident ID card's.
#include "commands.h"

#include "typeblines.h"

namespace rfidctl {

// Each entry gives pageCommand a small function that turns the parsed arguments into one card
// command. A wrong argument is thrown from that function, before there is a command to send.
void appendTypeBCommands(QList<Sub> &subs) {
    using texts::Command;
    // ISO 14443 Type B and the resident ID card.
    subs << Sub{QStringLiteral("typeb request"),
                QString(),
                QStringLiteral("request a Type B card"),
                {},
                pageCommand([](const Args &) { return typeb::cardRequest(); }),
                QStringLiteral("pupi")};
    // The PUPI is the identifier a card gives in its answer to a request, so typeb request comes
    // first and its value is passed here as --id.
    subs << Sub{QStringLiteral("typeb attrib"),
                QString(),
                QStringLiteral("ATTRIB with the card's UID"),
                {valueOption(QStringLiteral("id"), QStringLiteral("HEX"),
                             QStringLiteral("the card's UID (PUPI), 4 bytes"))},
                pageCommand([](const Args &a) {
                    // The 4 is a length in bytes, so --id is eight hex digits, such as 1A2B3C4D.
                    return typeb::attrib(
                        hexBytes(QStringLiteral("id"), a.required(QStringLiteral("id")), 4));
                })};
    subs << Sub{QStringLiteral("typeb send"),
                QStringLiteral("HEX…"),
                QStringLiteral("send data to the card (at most 248 bytes)"),
                {},
                pageCommand([](const Args &a) {
                    // Tested before the join, because no arguments would join to an empty string
                    // and the user would not be told what is needed.
                    if (a.positional().isEmpty())
                        throw UsageError(QStringLiteral("typeb send: give the data in hex"));
                    // Joining with spaces lets the data come as one argument or as several, so 00
                    // B0 00 00 need not be quoted.
                    const QString data =
                        hexBytes(QStringLiteral("HEX"), a.positional().join(QLatin1Char(' ')));
                    // The length limit is kept by sendData, which gives no command when the data
                    // does not fit.
                    const std::optional<Command> command = typeb::sendData(data);
                    // Two hex digits make a byte: 498 digits are reported as 249 bytes. The limit
                    // comes from the constant, while the help text above spells it out, so the two
                    // must be changed together.
                    if (!command)
                        throw UsageError(QStringLiteral("typeb send: %1 bytes; at most %2 fit")
                                             .arg(QString::number(data.size() / 2),
                                                  QString::number(typeb::kMaxSendDataBytes)));
                    return *command;
                }),
                QStringLiteral("data")};
    // The two reads of the ID card take no options, so their functions ignore the arguments and
    // build a fixed command.
    subs << Sub{QStringLiteral("typeb idcard id"),
                QString(),
                QStringLiteral("read the resident ID card's UID"),
                {},
                pageCommand([](const Args &) { return typeb::idCardId(); }),
                QStringLiteral("id")};
    subs << Sub{QStringLiteral("typeb idcard file-id"),
                QString(),
                QStringLiteral("read the resident ID card's file ID"),
                {},
                pageCommand([](const Args &) { return typeb::idCardFileId(); }),
                QStringLiteral("data")};
}

} // namespace rfidctl
