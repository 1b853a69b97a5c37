// rfidctl's sub-commands: each builds a page command from its options with
// the page texts (the same codes, waits, texts and decoders as the window)
// after checking them strictly. Each family registers its own commands (and
// its dumps) in a file of its own; subcommands() puts them in --help's order.
#pragma once

#include "cli.h"
#include "command.h"
#include "mifarelines.h"
#include "session.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace rfidctl {

// What a sub-command runs with.
struct Context {
    QString reader;
    QString device;
    QString trace;
    QString address = QStringLiteral("00");
    bool json = false;
    // Made on first use: commands that only check their options load nothing.
    Session &session();

    // Runs a page command on the chosen reader and prints it; its exit status.
    int page(const texts::Command &command);

private:
    std::unique_ptr<Session> m_session;
};

struct Sub {
    QString path;       // the words of the command: "mifare read"
    QString positional; // what follows the words: "HEX…", "RATE", or empty
    QString summary;
    QList<Option> options;
    std::function<int(Context &, const Args &)> run;
};

// Every sub-command, in the order --help lists them.
const QList<Sub> &subcommands();

// Options every command takes.
const QList<Option> &commonOptions();

// A sub-command that runs one page command, made from its checked options:
// they are checked before anything is loaded or sent.
std::function<int(Context &, const Args &)>
pageCommand(std::function<texts::Command(const Args &)> make);

Option flagOption(const QString &name, const QString &help);
Option valueOption(const QString &name, const QString &value, const QString &help);

// The one positional word a command takes; what names it in the message.
QString onePositional(const Args &a, const QString &what);

// An output format's code as the page's set command writes it (one is held
// with a lower-case d), for a code typed in hex; refused with a message
// naming option (an option's name, or a quoted profile key) when it is none
// of the fifteen.
QString formatCode(const QString &option, const QString &text);

// What the card commands share: request mode All (--all), authentication
// with key B (--key-b) and the Mifare key (--key, 6 bytes).
const Option &requestAllOption();
const Option &keyBOption();
mifare::Access mifareAccess(const Args &a);
QString mifareKey(const Args &a);

// The families' registrations, each in its own file.
void appendReaderCommands(QList<Sub> &subs);       // readers, doctor: readerlist.cpp
void appendRawCommand(QList<Sub> &subs);           // raw: rawframe.cpp
void appendFormatSystemCommands(QList<Sub> &subs); // format, system: formatsystem.cpp
void appendMifareCommands(QList<Sub> &subs);       // mifare and its dumps: mifarecard.cpp
void appendUltralightCommands(QList<Sub> &subs);   // ultralight and its dumps: ultralightcard.cpp
void appendTypeBCommands(QList<Sub> &subs);        // typeb, typeb idcard: typebcard.cpp
void appendIso15693Commands(QList<Sub> &subs);     // iso15693 and its dump: iso15693tag.cpp
void appendFleetCommands(QList<Sub> &subs);        // provision, watch: fleet.cpp

} // namespace rfidctl
