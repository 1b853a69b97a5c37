// rfidctl provision: readers set from a JSON profile (the output format's
// serial record, and optionally the address and the reading mode), each read
// back and compared byte by byte, all readers in parallel.
#pragma once

#include "cli.h"
#include "commands.h"
#include "outputformatlines.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace rfidctl {

struct Profile {
    outputformat::Choice choice;
    QString address;            // two upper-case digits; empty: the address is left alone
    std::optional<bool> active; // the reading mode to send, when the profile names one

    // The 8-byte serial record the profile stands for, as upper-case hex.
    QString record() const;
};

// The profile's JSON text; file names it in messages. Anything that does not
// fit (not JSON, an unknown or missing key, a value of the wrong kind) is
// refused with a UsageError naming the key.
Profile parseProfile(const QByteArray &json, const QString &file);

int provision(Context &c, const Args &a);

} // namespace rfidctl
