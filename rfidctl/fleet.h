// What provision and watch share: the readers they work on, chosen with
// --all or --device ID (repeatable), each served from a thread of its own
// through a device number of the reader library.
#pragma once

#include "cli.h"
#include "commands.h"

#include <QList>
#include <QString>

#include <vector>

namespace rfidctl {

struct FleetReader {
    QString id;     // "virtual:2", "usb:1-1.4"; empty for the chosen reader before it is found
    QString serial; // the USB serial number, empty for a virtual reader
    int device = 0; // the library's device number
};

// --all and --device.
QList<Option> readerOptions();

// The readers the options name: with neither, the chosen reader (device 0);
// with --all, every reader of the backend in use (the HID readers, or the
// virtual ones with RFID_READER=virtual or --reader virtual); with --device,
// each reader named, once. An id that names no reader, a reader named twice
// or both options together are refused (UsageError); when there is no reader
// at all, none are given and why says so.
std::vector<FleetReader> chooseReaders(Context &c, const Args &a, QString *why);

// The readers of the backend in use that are not among the known ids, each
// opened: for readers that come while watch runs.
std::vector<FleetReader> readersAdded(Session &session, const QStringList &known);

// The id of the chosen reader as the library knows it now ("" before one
// was found).
QString chosenReaderId(Session &session);

} // namespace rfidctl
