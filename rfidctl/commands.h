// rfidctl's sub-commands: each builds a page command from its options with
// the page texts (the same codes, waits, texts and decoders as the window)
// after checking them strictly.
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
    // The exit status of a run that ended with status: a session's output
    // that could not be written (the state file, the trace) makes a
    // success kExitOutput.
    int finish(int status) { return m_session ? m_session->finish(status) : status; }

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

// An output format's code as the page's set command writes it (one is held
// with a lower-case d), for a code typed in hex; refused with a message
// naming option (an option's name, or a quoted profile key) when it is none
// of the fifteen.
QString formatCode(const QString &option, const QString &text);

// What the card commands share (commands.cpp, dumps.cpp): request mode All
// (--all), authentication with key B (--key-b) and the Mifare key (--key, 6
// bytes).
const Option &requestAllOption();
const Option &keyBOption();
mifare::Access mifareAccess(const Args &a);
QString mifareKey(const Args &a);

// provision and watch (fleet.cpp).
void appendFleetCommands(QList<Sub> &subs);

} // namespace rfidctl
