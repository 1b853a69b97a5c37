#include "commands.h"

#include "frame.h"
#include "hex.h"
#include "outputformatlines.h"

namespace rfidctl {

Session &Context::session() {
    // The reader and trace set at the first call are the ones the session is made with; changing
    // them in the Context afterwards has no effect on it.
    if (!m_session)
        m_session = std::make_unique<Session>(reader, trace);
    return *m_session;
}

int Context::deviceNumber() {
    if (m_device)
        return *m_device;
    if (device.isEmpty()) {
        m_device = 0;
        return 0;
    }
    checkReaderId(*this, deviceOption, device);
    // Without the library no name can be told; the exchange says why.
    if (!session().library().load())
        return 0;
    const int n = session().library().open(device.toUtf8().constData());
    if (n < 0)
        throw UsageError(QStringLiteral("%1: '%2' names no reader (see 'rfidctl readers')")
                             .arg(deviceOption, device));
    m_device = n;
    return n;
}

int Context::page(const texts::Command &command, const QJsonObject &numbers, const QString &doing) {
    // A frame the reader library cannot take is refused before it is sent.
    const std::string frame = rfid::frameText(command.text.toStdString(), address.toStdString());
    if (frame.size() / 2 > rfid::kMaxFrameBytes)
        throw UsageError(
            QStringLiteral("the frame would be %1 bytes; a frame holds at most %2")
                .arg(QString::number(frame.size() / 2), QString::number(rfid::kMaxFrameBytes)));
    Outcome outcome = session().run(command, address, deviceNumber());
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        outcome.json.insert(it.key(), it.value());
    return report(outcome, doing);
}

int Context::report(Outcome &outcome, const QString &doing) {
    // The card said no: what did not happen, before why.
    if (outcome.exit == kExitFailure && !doing.isEmpty()) {
        outcome.error = QStringLiteral("failed to ") + doing + QStringLiteral(": ") + outcome.error;
        outcome.json.insert(QStringLiteral("error"), outcome.errorJson());
    }
    print(outcome, style);
    return outcome.exit;
}

void checkReaderId(const Context &c, const QString &option, const QString &id) {
    const QString backend = c.reader.isEmpty() ? qEnvironmentVariable("RFID_READER") : c.reader;
    if (backend == QLatin1String("virtual") && !id.startsWith(QLatin1String("virtual:")))
        throw UsageError(QStringLiteral("%1: '%2' is not a virtual reader; the virtual backend "
                                        "takes only virtual:N and never reaches a real reader")
                             .arg(option, id));
}

std::function<int(Context &, const Args &)>
pageCommand(std::function<texts::Command(const Args &)> make, Numbers numbers, Doing doing) {
    return [make, numbers, doing](Context &c, const Args &a) {
        const texts::Command command = make(a); // checked before anything is loaded or sent
        return c.page(command, numbers ? numbers(a) : QJsonObject(), doing ? doing(a) : QString());
    };
}

Option flagOption(const QString &name, const QString &help) {
    return {name, QString(), help};
}
Option valueOption(const QString &name, const QString &value, const QString &help) {
    return {name, value, help};
}

QString onePositional(const Args &a, const QString &what) {
    // No word and two words are refused alike; the text in what has to read well after "give".
    if (a.positional().size() != 1)
        throw UsageError(QStringLiteral("give %1").arg(what));
    return a.positional().first();
}

QString formatCode(const QString &option, const QString &text) {
    const QString code = hexByte(option, text);
    QStringList known;
    // The codes are compared in upper case, but the table's own spelling is returned. The list of
    // known codes is complete only when no format matched, which is when the message needs it.
    for (const outputformat::Format &format : outputformat::formats()) {
        known << QString::fromLatin1(format.code).toUpper();
        if (known.last() == code)
            return QString::fromLatin1(format.code);
    }
    known.sort();
    throw UsageError(QStringLiteral("%1: %2 is none of the formats %3")
                         .arg(dashed(option), code, known.join(QLatin1Char(' '))));
}

const Option &requestAllOption() {
    // A static, so the reference stays valid for every command that lists the option.
    // mifareAccess() looks the flag up under this same name.
    static const Option all{QStringLiteral("all"), QString(),
                            QStringLiteral("request mode All: halted cards answer too")};
    return all;
}

const Option &keyBOption() {
    static const Option keyB{QStringLiteral("key-b"), QString(),
                             QStringLiteral("authenticate with key B")};
    return keyB;
}

mifare::Access mifareAccess(const Args &a) {
    // Request mode All comes first, key B second: both are plain bools, so swapping them would
    // still compile.
    return {a.flag(QStringLiteral("all")), a.flag(QStringLiteral("key-b"))};
}

QString mifareKey(const Args &a) {
    // A missing key is refused by required(), a key of another length by hexBytes(); what remains
    // is twelve digits without separators.
    return hexBytes(QStringLiteral("key"), a.required(QStringLiteral("key")), 6);
}

const QList<Sub> &subcommands() {
    static const QList<Sub> all = [] {
        QList<Sub> subs;
        appendReaderCommands(subs);
        appendRawCommand(subs);
        appendFormatSystemCommands(subs);
        appendMifareCommands(subs);
        appendMifareKeyCommands(subs);
        appendUltralightCommands(subs);
        appendTypeBCommands(subs);
        appendIso15693Commands(subs);
        appendDumpCommands(subs);
        appendFleetCommands(subs);
        appendCollectCommands(subs);
        return subs;
    }();
    return all;
}

const QList<Option> &commonOptions() {
    static const QList<Option> all{
        valueOption(QStringLiteral("reader"), QStringLiteral("hid|virtual|pcsc"),
                    QStringLiteral("the reader library's backend (overrides RFID_READER)")),
        valueOption(
            QStringLiteral("device"), QStringLiteral("ID"),
            QStringLiteral("a reader from 'rfidctl readers' (overrides RFID_READER_DEVICE)")),
        valueOption(QStringLiteral("address"), QStringLiteral("HH"),
                    QStringLiteral("the reader address in hex, 00 to 20 (default 00)")),
        flagOption(QStringLiteral("json"), QStringLiteral("one JSON object per command")),
        flagOption(QStringLiteral("quiet"),
                   QStringLiteral("the value alone (the UID, the data ...), -q")),
        valueOption(QStringLiteral("trace"), QStringLiteral("FILE"),
                    QStringLiteral("append every frame written and read to FILE (- for "
                                   "standard error)")),
        flagOption(QStringLiteral("verbose"),
                   QStringLiteral("every frame written and read on standard error, -v")),
        flagOption(QStringLiteral("help"), QStringLiteral("this help, -h")),
        flagOption(QStringLiteral("version"), QStringLiteral("the version, -V")),
    };
    return all;
}

} // namespace rfidctl
