// The shape of one page command, without widgets: what a handler hands to the
// road and what rfidctl runs. A page-text module (<page>lines.*) builds one
// from its parameters; the page's handler takes them from its controls, the
// command line from its options.
#pragma once

#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace texts {

// Where the entries of a report go: the operation log, or standard output.
class EntryWriter {
public:
    virtual ~EntryWriter() = default;
    virtual void add(const QString &entry) = 0;
    // Entries written under a guard: should one of them not fit, the run
    // stops there and the fallback entry takes its place.
    virtual void addGuarded(const QStringList &entries, const QString &fallback) {
        (void)fallback;
        for (const QString &entry : entries)
            add(entry);
    }
};

// The success entries of a reply, t being the time stamp.
using ReplyLines = std::function<QStringList(const rfid::Reply &, const QString &t)>;
// The same, for a report that writes some of its entries under a guard.
using ReplyWriter =
    std::function<void(const rfid::Reply &, const QString &t, EntryWriter &entries)>;
// The reply's decoded fields by name ("uid", "data", ...), as rfidctl --json shows them.
using ReplyFields = std::function<QJsonObject(const rfid::Reply &)>;
// A report of its own, from the reply text as it stands (empty: no reply).
using OwnReport = std::function<QStringList(const QString &replyText, const QString &t)>;

struct Command {
    // The command text: the code as two hex digits, then the parameter texts
    // joined as typed; send keeps only its hex digits.
    QString text;
    // The waitForReply after send, in ms.
    int waitMs = 0;
    // The first failure entry, before its time stamp.
    QString failureText;
    // The entries on status 00.
    ReplyWriter success;
    ReplyFields fields;
    // Set for a command that reports through its own table instead of the
    // outcome report.
    OwnReport ownReport;
    // A command sent without clearing the reply text, waiting or reporting.
    bool sendOnly = false;
};

// A writer of plain success lines.
ReplyWriter lines(ReplyLines lines);
// One success entry: the text, the time stamp and the line end.
ReplyWriter doneLine(const QString &successText);

// The outcome report of the reply text as it stands: the no-reply line, the
// success entries, the failure text + time stamp and the status-code message,
// or the lost-packet line. Exactly one of the four.
void report(const std::string &replyText, const QString &failureText, const ReplyWriter &success,
            EntryWriter &entries);
// The report of a command after its exchange: its own report when it has
// one, else the outcome report; nothing for a send-only command.
void report(const std::string &replyText, const Command &command, EntryWriter &entries);

} // namespace texts
