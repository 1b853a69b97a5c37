// rfidctl's sub-commands: each builds a page command from its options with
// the page texts (the same codes, waits, texts and decoders as the window)
// after checking them strictly. Each family registers its own commands (and
// its dumps) in a file of its own; subcommands() puts them in --help's order.
#pragma once

#include "cli.h"
#include "command.h"
#include "mifarelines.h"
#include "session.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rfidctl {

// What a sub-command runs with.
struct Context {
    QString reader;
    // The reader named by --device (or RFID_READER_DEVICE, which names itself
    // in deviceOption); empty for the chosen reader.
    QString device;
    QString deviceOption = QStringLiteral("--device");
    std::shared_ptr<WireTrace> trace;
    QString address = QStringLiteral("00");
    Style style;
    bool json() const { return style.json; }
    // Made on first use: commands that only check their options load nothing.
    Session &session();
    // The library's device number of the reader the commands go to: 0 for
    // the chosen reader, else the one --device names. A name that is no
    // reader is refused (UsageError) before anything is sent.
    int deviceNumber();

    // Runs a page command on the reader and prints it, with the numbers the
    // command was given ("block": 4) beside the reply's fields in its JSON;
    // its exit status.
    // A failure's message names what failed (doing: "write block 4").
    int page(const texts::Command &command, const QJsonObject &numbers = {},
             const QString &doing = QString());
    // Prints an outcome of the reader, a failure's message naming what failed.
    int report(Outcome &outcome, const QString &doing);

private:
    std::unique_ptr<Session> m_session;
    std::optional<int> m_device;
};

// A reader id given under the virtual backend (--reader virtual, or
// RFID_READER=virtual) that is no virtual reader's is refused (UsageError):
// nothing under it may reach a real reader.
void checkReaderId(const Context &c, const QString &option, const QString &id);

struct Sub {
    QString path;       // the words of the command: "mifare read"
    QString positional; // what follows the words: "HEX…", "RATE", or empty
    QString summary;
    QList<Option> options;
    std::function<int(Context &, const Args &)> run;
    // The JSON field --quiet prints alone; empty: nothing but the exit status.
    QString quiet = QString();
    // The words the positional takes when they are a list ("RATE").
    QStringList positionalChoices = {};
};

// The context of the common options: the reader (--reader), the device
// (--device or RFID_READER_DEVICE), the output's style, the address and the
// trace; UsageError or OutputError when they do not fit. Nothing is loaded.
void setUpContext(Context &c, const Args &a, const Sub &sub);

// Every sub-command, in the order --help lists them.
const QList<Sub> &subcommands();

// Options every command takes.
const QList<Option> &commonOptions();

// The numbers of a command's options as its JSON gives them ("block": 4).
using Numbers = std::function<QJsonObject(const Args &)>;

// What a command that changes the card does, for its failure: "write block
// 4", "increment the value of sector 1". Its message then says "failed to
// write block 4: ..." (the report's lines stay the page's).
using Doing = std::function<QString(const Args &)>;

// A sub-command that runs one page command, made from its checked options:
// they are checked before anything is loaded or sent.
std::function<int(Context &, const Args &)>
pageCommand(std::function<texts::Command(const Args &)> make, Numbers numbers = {},
            Doing doing = {});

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
void appendMifareKeyCommands(QList<Sub> &subs);    // mifare keys: mifarekeys.cpp
void appendUltralightCommands(QList<Sub> &subs);   // ultralight and its dumps: ultralightcard.cpp
void appendTypeBCommands(QList<Sub> &subs);        // typeb, typeb idcard: typebcard.cpp
void appendIso15693Commands(QList<Sub> &subs);     // iso15693 and its dump: iso15693tag.cpp
void appendDumpCommands(QList<Sub> &subs);         // dump convert: dumpconvert.cpp
void appendFleetCommands(QList<Sub> &subs);        // provision, watch: fleet.cpp
void appendCollectCommands(QList<Sub> &subs);      // collect: site.cpp

} // namespace rfidctl
