#include "commands.h"

#include "outputformatlines.h"

namespace rfidctl {

Session &Context::session() {
    if (!m_session)
        m_session = std::make_unique<Session>(reader, device, trace);
    return *m_session;
}

int Context::page(const texts::Command &command) {
    const Outcome outcome = session().run(command, address);
    print(outcome, json);
    return outcome.exit;
}

std::function<int(Context &, const Args &)>
pageCommand(std::function<texts::Command(const Args &)> make) {
    return [make](Context &c, const Args &a) {
        const texts::Command command = make(a); // checked before anything is loaded or sent
        return c.page(command);
    };
}

Option flagOption(const QString &name, const QString &help) {
    return {name, QString(), help};
}
Option valueOption(const QString &name, const QString &value, const QString &help) {
    return {name, value, help};
}

QString onePositional(const Args &a, const QString &what) {
    if (a.positional().size() != 1)
        throw UsageError(QStringLiteral("give %1").arg(what));
    return a.positional().first();
}

QString formatCode(const QString &option, const QString &text) {
    const QString code = hexByte(option, text);
    QStringList known;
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
    return {a.flag(QStringLiteral("all")), a.flag(QStringLiteral("key-b"))};
}

QString mifareKey(const Args &a) {
    return hexBytes(QStringLiteral("key"), a.required(QStringLiteral("key")), 6);
}

const QList<Sub> &subcommands() {
    static const QList<Sub> all = [] {
        QList<Sub> subs;
        appendReaderCommands(subs);
        appendRawCommand(subs);
        appendFormatSystemCommands(subs);
        appendMifareCommands(subs);
        appendUltralightCommands(subs);
        appendTypeBCommands(subs);
        appendIso15693Commands(subs);
        appendFleetCommands(subs);
        return subs;
    }();
    return all;
}

const QList<Option> &commonOptions() {
    static const QList<Option> all{
        valueOption(QStringLiteral("reader"), QStringLiteral("hid|virtual"),
                    QStringLiteral("the reader library's backend (overrides RFID_READER)")),
        valueOption(
            QStringLiteral("device"), QStringLiteral("ID"),
            QStringLiteral("a reader from 'rfidctl readers' (overrides RFID_READER_DEVICE)")),
        valueOption(QStringLiteral("address"), QStringLiteral("HH"),
                    QStringLiteral("the reader address, 00 to 20 (default 00)")),
        flagOption(QStringLiteral("json"), QStringLiteral("one JSON object per command")),
        valueOption(QStringLiteral("trace"), QStringLiteral("FILE"),
                    QStringLiteral("append every frame written and read to FILE")),
        flagOption(QStringLiteral("help"), QStringLiteral("this help")),
        flagOption(QStringLiteral("version"), QStringLiteral("the version")),
    };
    return all;
}

} // namespace rfidctl
