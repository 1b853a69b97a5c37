// raw: one frame as typed, as the raw frame panel sends it.
#include "commands.h"

namespace rfidctl {

namespace {

int rawFrame(Context &c, const Args &a) {
    if (a.positional().isEmpty())
        throw UsageError(QStringLiteral("raw: give the frame in hex"));
    const QString digits = hexBytes(QStringLiteral("HEX"), a.positional().join(QLatin1Char(' ')));
    if (digits.size() / 2 > 255)
        throw UsageError(
            QStringLiteral("raw: %1 bytes; a frame holds at most 255").arg(digits.size() / 2));
    // The raw frame panel writes no report: what it shows is the reply frame.
    Outcome outcome = c.session().raw(digits, c.deviceNumber());
    const QString reply = outcome.json.value(QStringLiteral("reply")).toString();
    if (!reply.isEmpty())
        outcome.lines << reply;
    print(outcome, c.style);
    return outcome.exit;
}

} // namespace

void appendRawCommand(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("raw"),
                QStringLiteral("HEX…"),
                QStringLiteral("one frame as typed, sent as it stands; shows the reply frame"),
                {},
                rawFrame,
                QStringLiteral("reply")};
}

} // namespace rfidctl
