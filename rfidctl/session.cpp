#include "session.h"

#include "cli.h"

#include "hex.h"
#include "outcome.h"
#include "output.h"
#include "reply.h"
#include "rfidreader.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rfidctl {

using texts::qs;

namespace {

// The status code of a reply that finds no card in the field.
const QString kNoCardCode = QStringLiteral("83");

// The reader as the exchange sees it, keeping the frame that went out.
class RecordingPort : public rfid::ReaderPort {
public:
    // The trace may be null and is not owned: exchange borrows it from the session, which outlives
    // the port.
    RecordingPort(rfid::ReaderLibrary &library, int device, WireTrace *trace)
        : m_device(library, device), m_trace(trace) {}
    std::optional<int> write(const std::uint8_t *data, int count) override {
        // Kept before the device is tried, so the frame is there even when the write fails;
        // exchange reads an empty sent as "nothing was passed on". Each write replaces the frame
        // before it.
        sent.assign(data, data + count);
        const std::optional<int> written = m_device.write(data, count);
        if (m_trace && written)
            m_trace->frame('>', data, count);
        return written;
    }
    int read(std::uint8_t *buffer, int count) override {
        const int n = m_device.read(buffer, count);
        if (m_trace)
            m_trace->frame('<', buffer, n);
        return n;
    }

    std::vector<std::uint8_t> sent;

private:
    rfid::ReaderDevice m_device;
    WireTrace *m_trace;
};

// Report entries as the operation log shows them: each entry a line, an
// entry ending in "\r\n" followed by an empty line, a lone "\r" an empty line.
class LineWriter : public texts::EntryWriter {
public:
    void add(const QString &entry) override {
        QString text = entry;
        bool emptyAfter = false;
        // The pair has to be tested as a whole, since it sets off the extra empty line. The entry
        // "a\r\nb\r\n" gives the lines a, b and an empty one; a lone "\r" is cut to an empty text,
        // which split still returns as one line.
        if (text.endsWith(QLatin1String("\r\n"))) {
            text.chop(2);
            emptyAfter = true;
        } else if (text.endsWith(QLatin1Char('\r'))) {
            text.chop(1);
        }
        // The pair stands first in the pattern so that it counts as one break, not two.
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        lines << text.split(breaks);
        if (emptyAfter)
            lines << QString();
    }
    QStringList lines;
};

} // namespace

QJsonValue Outcome::errorJson() const {
    if (exit == kExitOk)
        return QJsonValue();
    // Qualified because the member's own name hides the namespace's function here. A kind set by
    // the exchange wins over the general one for the exit status.
    QJsonObject o = rfidctl::errorJson(kind.isEmpty() ? errorKind(exit) : kind, error);
    if (!code.isEmpty())
        o.insert(QStringLiteral("code"), code);
    return o;
}

Session::Session(const QString &reader, std::shared_ptr<WireTrace> trace)
    : m_trace(std::move(trace)) {
    // Has to come before load, which takes its settings from the environment. The last argument
    // replaces a value already set there; an empty reader leaves that value alone.
    if (!reader.isEmpty())
        setenv("RFID_READER", reader.toLocal8Bit().constData(), 1);
    if (!m_library.load())
        return; // said where the reader is needed
    // A library that gives no answer to this query is accepted like one that answers with an empty
    // text.
    const std::optional<std::string> wrong = m_library.query("settings_errors");
    if (wrong && !wrong->empty())
        throw UsageError(QStringLiteral("the reader library does not take its settings (named "
                                        "above); nothing was sent"));
    // One write of the state file for the whole command, not one per change.
    m_library.control("state_defer", "1");
}

Session::~Session() {
    // A library that did not load is not asked to save, so the command reports only the load
    // failure.
    if (m_library.load() && m_library.control("save", "") != 0)
        outputFailed(QStringLiteral("what the reader library was to write could not all be "
                                    "written (named above)"));
}

QString Session::readerError(int device) {
    // Checked first, because without the library there is no error record to ask for.
    if (!m_library.load())
        return QStringLiteral("the reader library %1 cannot be loaded: %2")
            .arg(QString::fromStdString(m_library.path()),
                 QString::fromStdString(m_library.loadError()));
    const auto error = m_library.error(device);
    if (!error)
        return QStringLiteral("no reader is attached");
    const QString text = QString::fromLocal8Bit(error->detail.c_str());
    switch (error->code) {
    case RFID_ERROR_OPEN_FAILED:
        return QStringLiteral("the reader is attached but cannot be opened (%1); install the "
                              "udev rule, see 'rfidctl doctor'")
            .arg(text);
    case RFID_ERROR_DISCONNECTED:
        return QStringLiteral("the reader went away during the exchange");
    case RFID_ERROR_IO:
        return QStringLiteral("the reader could not be written to (%1)").arg(text);
    default:
        return QStringLiteral("no reader is attached; see 'rfidctl doctor'");
    }
}

// Passing the command along is what makes exchange write its report and add its JSON fields; raw
// passes null and gets neither.
Outcome Session::run(const texts::Command &command, const QString &address, int device) {
    return exchange(rfid::frameText(command.text.toStdString(), address.toStdString()), &command,
                    device);
}

Outcome Session::raw(const QString &hexText, int device) {
    return exchange(hexText.toStdString(), nullptr, device);
}

Outcome Session::exchange(const std::string &frameText, const texts::Command *command, int device) {
    RecordingPort port(m_library, device, m_trace.get());
    LineWriter entries;
    bool noDevice = false;
    rfid::Exchange exchange(port, [&](const std::string &line) {
        noDevice = noDevice || line == rfid::kNoDeviceText;
        entries.add(texts::exchangeEntry(line));
    });
    exchange.sendHex(frameText);
    const std::string reply = exchange.receivedHex();
    if (command)
        texts::report(reply, *command, entries);

    Outcome out;
    out.lines = entries.lines;
    const rfid::Reply r(reply);
    const rfid::Outcome judged = rfid::judge(reply);
    QJsonObject json;
    json.insert(QStringLiteral("sent"), qs(rfid::bytesToHex(port.sent)));
    json.insert(QStringLiteral("reply"), qs(reply));
    switch (judged) {
    case rfid::Outcome::Success:
        out.exit = kExitOk;
        if (command && command->fields) {
            const QJsonObject fields = command->fields(r);
            for (auto it = fields.begin(); it != fields.end(); ++it)
                json.insert(it.key(), it.value());
        }
        break;
    case rfid::Outcome::Failure: {
        out.exit = kExitFailure;
        out.kind = QStringLiteral("failure");
        const QString message = texts::translated("outcome", rfid::statusMessage(r.code()));
        out.code = qs(r.code());
        out.error = QStringLiteral("the reader answered with a failure: %1 %2")
                        .arg(qs(r.code()), message)
                        .trimmed();
        // Every family's commands say 83 when there is no card of theirs in
        // the field: one kind for it, as the dumps give it.
        if (out.code == kNoCardCode) {
            out.kind = QStringLiteral("no card");
            out.error = QStringLiteral("no card in the field: ") + out.error;
        }
        break;
    }
    case rfid::Outcome::NoReply:
        out.exit = kExitNoReader;
        if (noDevice || port.sent.empty()) {
            out.error = port.sent.empty() && !noDevice
                            ? QStringLiteral("nothing sent: %1").arg(out.lines.value(0))
                            : QStringLiteral("no reader: %1").arg(readerError(device));
            out.kind = QStringLiteral("no reader");
        } else {
            out.error = QStringLiteral("no answer: the reader said nothing");
            out.kind = QStringLiteral("no answer");
        }
        break;
    case rfid::Outcome::LostPacket:
        out.exit = kExitNoReader;
        out.error = QStringLiteral("lost packet: the reply is damaged or its status is neither "
                                   "00 nor 01");
        out.kind = QStringLiteral("lost packet");
        break;
    }
    json.insert(QStringLiteral("lines"), QJsonArray::fromStringList(out.lines));
    // The status byte as two hex digits; null when the reply holds none.
    const std::string status = r.status();
    out.json =
        resultJson(out.exit == kExitOk, status.size() == 2 ? QJsonValue(qs(status)) : QJsonValue(),
                   out.errorJson(), json);
    return out;
}

void print(const Outcome &outcome, const Style &style) {
    QByteArray text;
    if (style.json) {
        text = jsonLine(outcome.json);
    } else if (style.quiet) {
        // The value alone: a text, or a list of texts a line each.
        const QJsonValue value = outcome.exit == kExitOk && !style.quietField.isEmpty()
                                     ? outcome.json.value(style.quietField)
                                     : QJsonValue();
        // A single value is wrapped in an array so that one loop serves both shapes. After a
        // failure the value is null, which is no string, so nothing is printed.
        const QJsonArray values = value.isArray() ? value.toArray() : QJsonArray{value};
        for (const QJsonValue &v : values)
            if (v.isString() && !v.toString().isEmpty())
                text += v.toString().toUtf8() + '\n';
    } else {
        for (const QString &line : outcome.lines)
            text += line.toUtf8() + '\n';
    }
    writeOut(text);
    // The error goes out in all three styles, so --quiet and JSON output still get it.
    if (!outcome.error.isEmpty())
        warn(outcome.error);
}

} // namespace rfidctl
