// One run of rfidctl against a reader: the reader library loaded as the
// window loads it, one exchange per command (the library's read already
// waits for the reply), the reply judged and reported with the same texts the
// operation log gets, printed as lines or as JSON.
#pragma once

#include "command.h"
#include "exchange.h"
#include "output.h"
#include "readerlibrary.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace rfidctl {

// What one command gave: its exit status, its lines as the log gets them
// (entries without their line ends) and its JSON object.
struct Outcome {
    int exit = 0;
    QStringList lines;
    QJsonObject json;
    QString error; // for standard error: why the command did not succeed
    QString kind;  // the error's kind in the JSON: "failure", "no answer" ...
    QString code;  // the status code of a failure
    // The error object of the JSON output, or null on success.
    QJsonValue errorJson() const;
};

// How a command prints: its lines, one JSON object, or with --quiet the
// value alone (the JSON field named here: a text, or a list of texts a line
// each; nothing when the command has none).
struct Style {
    bool json = false;
    bool quiet = false;
    QString quietField;
};

class Session {
public:
    // The backend ("hid", "virtual"; empty as the settings say), set before
    // the library is loaded as its setting; the trace gets every frame. The
    // library's settings from the environment (RFID_VIRTUAL, RFID_READER)
    // are checked as it is loaded: one that it did not take, which it has
    // named on standard error, throws UsageError before anything is sent.
    Session(const QString &reader, std::shared_ptr<WireTrace> trace);
    // The virtual readers' state file is written here, once for the whole
    // command; what the library could not write (the state file, its trace)
    // is an output failure (exit status 4).
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    rfid::ReaderLibrary &library() { return m_library; }

    // One exchange of a page command on a device (0: the chosen reader).
    Outcome run(const texts::Command &command, const QString &address, int device = 0);
    // One frame as typed, unframed, as the raw frame panel sends it.
    Outcome raw(const QString &hexText, int device = 0);

    // Why device's last call failed, as the library says, for a no-reader line.
    QString readerError(int device);

private:
    Outcome exchange(const std::string &frameText, const texts::Command *command, int device);

    rfid::ReaderLibrary m_library;
    std::shared_ptr<WireTrace> m_trace;
};

// Prints an outcome: its lines (or its JSON object, or its value alone) on
// standard output, its error on standard error.
void print(const Outcome &outcome, const Style &style);

} // namespace rfidctl
