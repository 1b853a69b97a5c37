// The context a command runs in, from the common options.
#include "commands.h"

#include <cstdlib>

namespace rfidctl {

void setUpContext(Context &c, const Args &a, const Sub &sub) {
    c.reader = a.value(QStringLiteral("reader"));
    if (!c.reader.isEmpty())
        oneOf(QStringLiteral("reader"), c.reader,
              {QStringLiteral("hid"), QStringLiteral("virtual"), QStringLiteral("pcsc")});
    // An empty id names no reader: it never stands for "the chosen one" or
    // for RFID_READER_DEVICE.
    if (a.values(QStringLiteral("device")).contains(QString()))
        throw UsageError(QStringLiteral("--device: an empty id names no reader (see 'rfidctl "
                                        "readers')"));
    c.device = a.value(QStringLiteral("device"));
    if (c.device.isEmpty() && qEnvironmentVariableIsSet("RFID_READER_DEVICE")) {
        // The setting is checked as the option is, not passed over.
        c.device = qEnvironmentVariable("RFID_READER_DEVICE");
        c.deviceOption = QStringLiteral("RFID_READER_DEVICE");
    }
    unsetenv("RFID_READER_DEVICE");
    c.style.json = a.flag(QStringLiteral("json"));
    c.style.quiet = a.flag(QStringLiteral("quiet"));
    c.style.quietField = sub.quiet;
    if (c.style.json && c.style.quiet)
        throw UsageError(QStringLiteral("--json and --quiet: give one of them"));
    if (a.has(QStringLiteral("address")))
        // As the address list holds it: two lower-case digits.
        c.address =
            readerAddress(QStringLiteral("address"), a.value(QStringLiteral("address"))).toLower();
    const bool verbose = a.flag(QStringLiteral("verbose"));
    if (verbose && a.has(QStringLiteral("trace")))
        throw UsageError(QStringLiteral("--trace and --verbose: give one of them"));
    if (verbose || a.has(QStringLiteral("trace"))) {
        // rfidctl writes the trace itself, so that a file that cannot be
        // written is said; the library's own trace is not wanted twice.
        unsetenv("RFID_READER_TRACE");
        QString why;
        c.trace =
            WireTrace::open(verbose ? QStringLiteral("-") : a.value(QStringLiteral("trace")), &why);
        if (!c.trace)
            throw OutputError(why);
    }
}

} // namespace rfidctl
