// One run of rfidctl against a reader: the reader library loaded as the
// window loads it, one exchange per command (the library's read already
// waits for the reply), the reply judged and reported with the same texts the
// operation log gets, printed as lines or as JSON.
#pragma once

#include "command.h"
#include "exchange.h"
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
};

class Session {
public:
    // Common options: "reader" (hid|virtual), "device", "trace"; they are set
    // before the library is loaded, as its settings.
    // The library's settings from the environment (RFID_VIRTUAL, RFID_READER)
    // are checked as it is loaded: one that it did not take, which it has
    // named on standard error, throws UsageError before anything is sent.
    // The virtual readers' state file is written once, at finish().
    Session(const QString &reader, const QString &device, const QString &trace);

    // At the end of the command: the state file written; status, or
    // kExitOutput for a success whose state file or trace could not be
    // written.
    int finish(int status);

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
};

// Prints an outcome: its lines (or its JSON object) on standard output, its
// error on standard error.
void print(const Outcome &outcome, bool json);

} // namespace rfidctl
