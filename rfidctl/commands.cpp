#include "commands.h"

#include "collect.h"
#include "doctor.h"
#include "dumps.h"
#include "iso15693lines.h"
#include "mifarelines.h"
#include "outputformatlines.h"
#include "rfidreader.h"
#include "systemcommandslines.h"
#include "typeblines.h"
#include "ultralightlines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sstream>
#include <vector>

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

namespace {

Option flagOption(const QString &name, const QString &help) {
    return {name, QString(), help};
}
Option valueOption(const QString &name, const QString &value, const QString &help) {
    return {name, value, help};
}

// --- Mifare ------------------------------------------------------------------------

const Option kKey =
    valueOption(QStringLiteral("key"), QStringLiteral("HEX"), QStringLiteral("the key, 6 bytes"));

// A block count 1 to 4 as the page's list gives it ("01" ... "04").
QString blockCount(const Args &a) {
    const int count = number(QStringLiteral("count"), a.required(QStringLiteral("count")), 1, 4);
    return QStringLiteral("%1").arg(count, 2, 10, QLatin1Char('0'));
}

texts::Command mifareWrite(const Args &a) {
    const QString count = blockCount(a);
    return mifare::writeBlocks(
        mifareAccess(a), count,
        hexByte(QStringLiteral("block"), a.required(QStringLiteral("block"))), mifareKey(a),
        hexBytes(QStringLiteral("data"), a.required(QStringLiteral("data")), 16 * count.toInt()));
}

texts::Command mifareValue(const Args &a) {
    if (a.positional().size() != 1)
        throw UsageError(QStringLiteral("mifare value: say init, inc or dec"));
    const QString op =
        oneOf(QStringLiteral("OPERATION"), a.positional().first(),
              {QStringLiteral("init"), QStringLiteral("inc"), QStringLiteral("dec")});
    const mifare::ValueOp which = op == QLatin1String("init")  ? mifare::ValueOp::Init
                                  : op == QLatin1String("inc") ? mifare::ValueOp::Add
                                                               : mifare::ValueOp::Subtract;
    return mifare::value(which, mifareAccess(a),
                         hexByte(QStringLiteral("sector"), a.required(QStringLiteral("sector"))),
                         mifareKey(a),
                         hexBytes(QStringLiteral("value"), a.required(QStringLiteral("value")), 4));
}

// --- Ultralight ----------------------------------------------------------------------

QString ultralightPage(const Args &a) {
    const QString text = a.required(QStringLiteral("page"));
    number(QStringLiteral("page"), text, 0, 15);
    return *ultralight::pageDigits(text);
}

// --- ISO 15693 -----------------------------------------------------------------------

const Option kFlags =
    valueOption(QStringLiteral("flags"), QStringLiteral("ti|philips|uid|other"),
                QStringLiteral("the request flags, as the page's flag list (uid: addressed mode)"));
const Option kUid = valueOption(QStringLiteral("uid"), QStringLiteral("HEX"),
                                QStringLiteral("the tag's UID, 8 bytes, as the inventory shows it "
                                               "(most significant byte first)"));

// The flag list item for --flags, or the row's start item. A UID given
// without --flags asks for addressed mode; addressed mode needs a UID.
struct Addressing {
    QString item;
    QString uid;
};
// The flag list item --flags names, or the row's start item.
QString flagItem(const Args &a, const QString &startItem) {
    static const QStringList words{QStringLiteral("ti"), QStringLiteral("philips"),
                                   QStringLiteral("uid"), QStringLiteral("other")};
    if (!a.has(QStringLiteral("flags")))
        return startItem;
    const QString word = oneOf(QStringLiteral("flags"), a.value(QStringLiteral("flags")), words);
    return iso15693::flagItems().at(words.indexOf(word));
}

Addressing addressing(const Args &a, const QString &startItem) {
    const QString item = !a.has(QStringLiteral("flags")) && a.has(QStringLiteral("uid"))
                             ? QStringLiteral("uid")
                             : flagItem(a, startItem);
    Addressing out{item, QString()};
    const bool addressed = iso15693::isAddressed(iso15693::flagByte(item));
    if (a.has(QStringLiteral("uid"))) {
        if (!addressed)
            throw UsageError(QStringLiteral("--uid goes with --flags uid (addressed mode)"));
        out.uid = hexBytes(QStringLiteral("uid"), a.value(QStringLiteral("uid")), 8);
    } else if (addressed) {
        throw UsageError(QStringLiteral("--flags uid needs --uid"));
    }
    return out;
}

// A block number and a count of blocks (one or more), both one hex byte.
QString blockOf(const Args &a) {
    return hexByte(QStringLiteral("block"), a.required(QStringLiteral("block")));
}
int countOf(const Args &a, QString *digits) {
    *digits = hexByte(QStringLiteral("count"), a.required(QStringLiteral("count")));
    const int count = digits->toInt(nullptr, 16);
    if (count < 1)
        throw UsageError(QStringLiteral("--count: at least one block"));
    return count;
}

// --- Output format -------------------------------------------------------------------

outputformat::Choice formatChoice(const Args &a) {
    outputformat::Choice c;
    if (a.has(QStringLiteral("format")))
        c.code = formatCode(QStringLiteral("format"), a.value(QStringLiteral("format")));
    c.semicolonBefore = a.flag(QStringLiteral("semicolon-before"));
    c.questionAfter = a.flag(QStringLiteral("question-after"));
    c.commaMiddle = a.flag(QStringLiteral("comma-middle"));
    c.enterAfter = a.flag(QStringLiteral("enter-after"));
    c.bigBuzzer =
        oneOf(QStringLiteral("buzzer"), a.value(QStringLiteral("buzzer"), QStringLiteral("big")),
              {QStringLiteral("big"), QStringLiteral("small")}) == QLatin1String("big");
    if (a.has(QStringLiteral("custom-byte"))) {
        c.customOn = true;
        c.customByte =
            hexByte(QStringLiteral("custom-byte"), a.value(QStringLiteral("custom-byte")));
    }
    return c;
}

// --- System --------------------------------------------------------------------------

QList<Option> patternOptions() {
    return {valueOption(QStringLiteral("period"), QStringLiteral("HH"),
                        QStringLiteral("the period byte (default 16)")),
            valueOption(QStringLiteral("count"), QStringLiteral("HH"),
                        QStringLiteral("the count byte (default 03)"))};
}
QString period(const Args &a) {
    return hexByte(QStringLiteral("period"),
                   a.value(QStringLiteral("period"), QStringLiteral("16")));
}
QString patternCount(const Args &a) {
    return hexByte(QStringLiteral("count"), a.value(QStringLiteral("count"), QStringLiteral("03")));
}

QString onePositional(const Args &a, const QString &what) {
    if (a.positional().size() != 1)
        throw UsageError(QStringLiteral("give %1").arg(what));
    return a.positional().first();
}

// --- Readers -------------------------------------------------------------------------

QString usbIdOf(const rfid_reader_info &r) {
    return QStringLiteral("%1:%2")
        .arg(r.vendor_id, 4, 16, QLatin1Char('0'))
        .arg(r.product_id, 4, 16, QLatin1Char('0'));
}

// The readers (by default), the candidates (HID devices of other ids with a
// reader's command interface) or every HID device; the last two with the
// layout of their reports. Devices with the reader's ids that are left out
// (keyboard interfaces) are said on standard error.
int listReaders(Context &c, const Args &a) {
    const bool candidates = a.flag(QStringLiteral("candidates"));
    const bool allHid = a.flag(QStringLiteral("all-hid"));
    if (candidates && allHid)
        throw UsageError(QStringLiteral("readers: give --candidates or --all-hid, not both"));
    rfid::ReaderLibrary &library = c.session().library();
    const char *function = candidates ? "rfidCandidateList"
                           : allHid   ? "rfidHidDeviceList"
                                      : "rfidReaderList";
    const auto readers = library.listOf(function);
    if (!readers) {
        if (!library.load())
            std::fprintf(stderr, "rfidctl: %s\n", c.session().readerError(0).toUtf8().constData());
        else if (!library.symbol(function))
            std::fprintf(stderr, "rfidctl: the reader library has no %s; reinstall the program\n",
                         function);
        else
            std::fprintf(stderr, "rfidctl: the HID layer cannot be started\n");
        return kExitNoReader;
    }
    const bool withLayout = candidates || allHid;
    QJsonArray all;
    QByteArray text;
    for (const rfid_reader_info &r : *readers) {
        const QString ids = usbIdOf(r);
        QJsonObject o{{QStringLiteral("id"), QString::fromUtf8(r.id)},
                      {QStringLiteral("path"), QString::fromUtf8(r.path)},
                      {QStringLiteral("usb_id"), ids},
                      {QStringLiteral("serial"), QString::fromUtf8(r.serial)},
                      {QStringLiteral("manufacturer"), QString::fromUtf8(r.manufacturer)},
                      {QStringLiteral("product"), QString::fromUtf8(r.product)}};
        QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5")
                           .arg(QString::fromUtf8(r.id), ids, QString::fromUtf8(r.serial),
                                QString::fromUtf8(r.product), QString::fromUtf8(r.path));
        if (withLayout) {
            const auto layout = library.layout(r.path);
            const QString reports = layout ? QString::fromUtf8(layout->detail) : QString();
            o.insert(QStringLiteral("reports"), reports);
            line += QLatin1Char('\t') + reports;
        }
        all.append(o);
        text += line.toUtf8() + '\n';
    }
    if (!withLayout)
        for (const rfid_reader_info &r :
             library.listOf("rfidSkippedList").value_or(std::vector<rfid_reader_info>{})) {
            const auto layout = library.layout(r.path);
            std::fprintf(stderr, "rfidctl: %s (%s) skipped: %s\n", r.path,
                         usbIdOf(r).toUtf8().constData(),
                         layout ? layout->detail : "not a command interface");
        }
    if (c.json)
        text = QJsonDocument(all).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return kExitOk;
}

// What a reader needs on this machine, checked line by line; 0 when a reader
// can be used, 1 otherwise.
int doctor(Context &c, const Args &) {
    c.session(); // the common options are the library's settings: set them first
    rfid::doctor::DoctorOptions options;
    options.json = c.json;
    std::ostringstream text;
    const int status = rfid::doctor::runDoctor(options, text);
    const std::string bytes = text.str();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return status;
}

int rawFrame(Context &c, const Args &a) {
    if (a.positional().isEmpty())
        throw UsageError(QStringLiteral("raw: give the frame in hex"));
    const QString digits = hexBytes(QStringLiteral("HEX"), a.positional().join(QLatin1Char(' ')));
    if (digits.size() / 2 > 255)
        throw UsageError(
            QStringLiteral("raw: %1 bytes; a frame holds at most 255").arg(digits.size() / 2));
    // The raw frame panel writes no report: what it shows is the reply frame.
    Outcome outcome = c.session().raw(digits);
    const QString reply = outcome.json.value(QStringLiteral("reply")).toString();
    if (!reply.isEmpty())
        outcome.lines << reply;
    print(outcome, c.json);
    return outcome.exit;
}

QList<Sub> build() {
    using texts::Command;
    const auto page = [](std::function<Command(const Args &)> make) {
        return [make](Context &c, const Args &a) {
            const Command command = make(a); // checked before anything is loaded or sent
            return c.page(command);
        };
    };
    QList<Sub> subs;
    subs << Sub{QStringLiteral("readers"),
                QString(),
                QStringLiteral("the readers the library sees: HID readers, then virtual ones"),
                {flagOption(QStringLiteral("candidates"),
                            QStringLiteral("HID devices of other ids that look like a reader")),
                 flagOption(QStringLiteral("all-hid"),
                            QStringLiteral("every HID device, to find a reader's ids"))},
                listReaders};
    subs << Sub{QStringLiteral("doctor"),
                QString(),
                QStringLiteral("what a reader needs on this machine, and what to do about it "
                               "(exit 0 when a reader can be used, 1 otherwise)"),
                {},
                doctor};
    subs << Sub{QStringLiteral("raw"),
                QStringLiteral("HEX…"),
                QStringLiteral("one frame as typed, sent as it stands; shows the reply frame"),
                {},
                rawFrame};

    // Output format.
    subs << Sub{QStringLiteral("format get"),
                QString(),
                QStringLiteral("read the output format (the serial record)"),
                {},
                page([](const Args &) { return outputformat::read(); })};
    subs << Sub{
        QStringLiteral("format set"),
        QString(),
        QStringLiteral("set the output format; options left out take the page's defaults"),
        {valueOption(QStringLiteral("format"), QStringLiteral("CODE"),
                     QStringLiteral("the format's code in hex (default 0F)")),
         flagOption(QStringLiteral("semicolon-before"),
                    QStringLiteral("a semicolon before the number")),
         flagOption(QStringLiteral("question-after"), QStringLiteral("a question mark after it")),
         flagOption(QStringLiteral("comma-middle"), QStringLiteral("a comma in the middle")),
         flagOption(QStringLiteral("enter-after"), QStringLiteral("a carriage return at the end")),
         valueOption(QStringLiteral("buzzer"), QStringLiteral("big|small"),
                     QStringLiteral("which buzzer sounds (default big)")),
         valueOption(QStringLiteral("custom-byte"), QStringLiteral("HH"),
                     QStringLiteral("an extra byte to put out"))},
        page([](const Args &a) { return outputformat::set(formatChoice(a)); })};

    // System commands.
    subs << Sub{QStringLiteral("system address"),
                QString(),
                QStringLiteral("read the reader's address, or set it with --set"),
                {valueOption(QStringLiteral("set"), QStringLiteral("HH"),
                             QStringLiteral("the new address"))},
                page([](const Args &a) {
                    return a.has(QStringLiteral("set"))
                               ? systemcommands::setAddress(
                                     hexByte(QStringLiteral("set"), a.value(QStringLiteral("set"))))
                               : systemcommands::readAddress();
                })};
    subs << Sub{QStringLiteral("system serial"),
                QString(),
                QStringLiteral("read the serial record, or set it with --set"),
                {valueOption(QStringLiteral("set"), QStringLiteral("HEX"),
                             QStringLiteral("the new record, 8 bytes"))},
                page([](const Args &a) {
                    return a.has(QStringLiteral("set"))
                               ? systemcommands::setSerial(hexBytes(
                                     QStringLiteral("set"), a.value(QStringLiteral("set")), 8))
                               : systemcommands::readSerial();
                })};
    subs << Sub{QStringLiteral("system baud"),
                QStringLiteral("RATE"),
                QStringLiteral("set the reader's baud rate: ") +
                    systemcommands::baudRates().join(QLatin1Char(' ')),
                {},
                page([](const Args &a) {
                    return systemcommands::setBaudRate(
                        oneOf(QStringLiteral("RATE"), onePositional(a, QStringLiteral("RATE")),
                              systemcommands::baudRates()));
                })};
    subs << Sub{
        QStringLiteral("system led"), QString(), QStringLiteral("drive the LED"), patternOptions(),
        page([](const Args &a) { return systemcommands::setLed(period(a), patternCount(a)); })};
    subs << Sub{QStringLiteral("system led-r"), QString(), QStringLiteral("drive the LED-R"),
                patternOptions(), page([](const Args &a) {
                    return systemcommands::setLedR(period(a), patternCount(a));
                })};
    subs << Sub{QStringLiteral("system buzzer"), QString(), QStringLiteral("sound the buzzer"),
                patternOptions(), page([](const Args &a) {
                    return systemcommands::setBuzzer(period(a), patternCount(a));
                })};
    subs << Sub{QStringLiteral("system mode"),
                QStringLiteral("active|passive"),
                QStringLiteral("active or passive card reading (no report, as on the page)"),
                {},
                page([](const Args &a) {
                    return systemcommands::readingMode(
                        oneOf(QStringLiteral("MODE"),
                              onePositional(a, QStringLiteral("active or passive")),
                              {QStringLiteral("active"), QStringLiteral("passive")}) ==
                        QLatin1String("active"));
                })};

    // Mifare S50/S70.
    subs << Sub{QStringLiteral("mifare uid"),
                QString(),
                QStringLiteral("read the card number"),
                {requestAllOption(),
                 flagOption(QStringLiteral("halt"), QStringLiteral("halt the card afterwards"))},
                page([](const Args &a) {
                    return mifare::cardNumber(a.flag(QStringLiteral("all")),
                                              a.flag(QStringLiteral("halt")));
                })};
    subs << Sub{QStringLiteral("mifare read"),
                QString(),
                QStringLiteral("read 1 to 4 blocks"),
                {valueOption(QStringLiteral("block"), QStringLiteral("HH"),
                             QStringLiteral("the first block")),
                 valueOption(QStringLiteral("count"), QStringLiteral("N"),
                             QStringLiteral("blocks, 1 to 4")),
                 kKey, keyBOption(), requestAllOption()},
                page([](const Args &a) {
                    const QString count = blockCount(a);
                    return mifare::readBlocks(
                        mifareAccess(a), count,
                        hexByte(QStringLiteral("block"), a.required(QStringLiteral("block"))),
                        mifareKey(a));
                })};
    subs << Sub{QStringLiteral("mifare write"),
                QString(),
                QStringLiteral("write 1 to 4 blocks"),
                {valueOption(QStringLiteral("block"), QStringLiteral("HH"),
                             QStringLiteral("the first block")),
                 valueOption(QStringLiteral("count"), QStringLiteral("N"),
                             QStringLiteral("blocks, 1 to 4")),
                 kKey,
                 valueOption(QStringLiteral("data"), QStringLiteral("HEX"),
                             QStringLiteral("16 bytes a block")),
                 keyBOption(), requestAllOption()},
                page(mifareWrite)};
    subs << Sub{
        QStringLiteral("mifare value"),
        QStringLiteral("init|inc|dec"),
        QStringLiteral("initialise, add to or subtract from the value of a sector"),
        {valueOption(QStringLiteral("sector"), QStringLiteral("HH"), QStringLiteral("the sector")),
         valueOption(QStringLiteral("value"), QStringLiteral("HEX"),
                     QStringLiteral("4 bytes, as the card keeps them")),
         kKey, keyBOption(), requestAllOption()},
        page(mifareValue)};
    subs << Sub{QStringLiteral("mifare halt"),
                QString(),
                QStringLiteral("halt the cards in the field"),
                {},
                page([](const Args &) { return mifare::halt(); })};

    // Ultralight.
    subs << Sub{
        QStringLiteral("ultralight uid"),
        QString(),
        QStringLiteral("read the card number"),
        {requestAllOption()},
        page([](const Args &a) { return ultralight::cardNumber(a.flag(QStringLiteral("all"))); })};
    subs << Sub{QStringLiteral("ultralight read"),
                QString(),
                QStringLiteral("read four pages from a page"),
                {valueOption(QStringLiteral("page"), QStringLiteral("N"),
                             QStringLiteral("the page, 0 to 15")),
                 requestAllOption()},
                page([](const Args &a) {
                    return ultralight::read(a.flag(QStringLiteral("all")), ultralightPage(a));
                })};
    subs << Sub{
        QStringLiteral("ultralight write"),
        QString(),
        QStringLiteral("write one page"),
        {valueOption(QStringLiteral("page"), QStringLiteral("N"),
                     QStringLiteral("the page, 0 to 15")),
         valueOption(QStringLiteral("data"), QStringLiteral("HEX"), QStringLiteral("4 bytes")),
         requestAllOption()},
        page([](const Args &a) {
            const QString pageDigits = ultralightPage(a);
            return ultralight::write(
                a.flag(QStringLiteral("all")), pageDigits,
                hexBytes(QStringLiteral("data"), a.required(QStringLiteral("data")), 4));
        })};

    // ISO 14443 Type B and the resident ID card.
    subs << Sub{QStringLiteral("typeb request"),
                QString(),
                QStringLiteral("request a Type B card"),
                {},
                page([](const Args &) { return typeb::cardRequest(); })};
    subs << Sub{QStringLiteral("typeb attrib"),
                QString(),
                QStringLiteral("ATTRIB with a card ID"),
                {valueOption(QStringLiteral("id"), QStringLiteral("HEX"),
                             QStringLiteral("the card ID (PUPI), 4 bytes"))},
                page([](const Args &a) {
                    return typeb::attrib(
                        hexBytes(QStringLiteral("id"), a.required(QStringLiteral("id")), 4));
                })};
    subs << Sub{QStringLiteral("typeb send"),
                QStringLiteral("HEX…"),
                QStringLiteral("send data to the card (at most 248 bytes)"),
                {},
                page([](const Args &a) {
                    if (a.positional().isEmpty())
                        throw UsageError(QStringLiteral("typeb send: give the data in hex"));
                    const QString data =
                        hexBytes(QStringLiteral("HEX"), a.positional().join(QLatin1Char(' ')));
                    const std::optional<Command> command = typeb::sendData(data);
                    if (!command)
                        throw UsageError(QStringLiteral("typeb send: %1 bytes; at most %2 fit")
                                             .arg(data.size() / 2)
                                             .arg(typeb::kMaxSendDataBytes));
                    return *command;
                })};
    subs << Sub{QStringLiteral("typeb idcard id"),
                QString(),
                QStringLiteral("read the resident ID card's ID"),
                {},
                page([](const Args &) { return typeb::idCardId(); })};
    subs << Sub{QStringLiteral("typeb idcard file-id"),
                QString(),
                QStringLiteral("read the resident ID card's file ID"),
                {},
                page([](const Args &) { return typeb::idCardFileId(); })};

    // ISO 15693.
    const Option block = valueOption(QStringLiteral("block"), QStringLiteral("HH"),
                                     QStringLiteral("the first block"));
    const Option count = valueOption(QStringLiteral("count"), QStringLiteral("HH"),
                                     QStringLiteral("the number of blocks, in hex"));
    subs << Sub{QStringLiteral("iso15693 inventory"),
                QString(),
                QStringLiteral("list the tags in the field"),
                {},
                page([](const Args &) { return iso15693::inventory(); })};
    subs << Sub{QStringLiteral("iso15693 read"),
                QString(),
                QStringLiteral("read blocks"),
                {block, count, kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    QString digits;
                    countOf(a, &digits);
                    return iso15693::read(at.item, blockOf(a), digits, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 write"),
                QString(),
                QStringLiteral("write blocks"),
                {block, count,
                 valueOption(QStringLiteral("data"), QStringLiteral("HEX"),
                             QStringLiteral("4 bytes a block")),
                 kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("TI"));
                    QString digits;
                    const int n = countOf(a, &digits);
                    const QString first = blockOf(a);
                    return iso15693::write(at.item, first, digits, at.uid,
                                           hexBytes(QStringLiteral("data"),
                                                    a.required(QStringLiteral("data")), 4 * n));
                })};
    subs << Sub{
        QStringLiteral("iso15693 lock-block"),
        QString(),
        QStringLiteral("lock a block"),
        {valueOption(QStringLiteral("block"), QStringLiteral("HH"), QStringLiteral("the block")),
         kFlags},
        page([](const Args &a) {
            // The row has no UID: addressed mode sends the block alone.
            return iso15693::lockBlock(flagItem(a, QStringLiteral("Philips")), blockOf(a));
        })};
    subs << Sub{QStringLiteral("iso15693 select"),
                QString(),
                QStringLiteral("select a tag"),
                {kUid, kFlags},
                page([](const Args &a) {
                    // Select always sends the UID, whatever the flags.
                    const QString uid =
                        hexBytes(QStringLiteral("uid"), a.required(QStringLiteral("uid")), 8);
                    return iso15693::select(flagItem(a, QStringLiteral("uid")), uid);
                })};
    subs << Sub{
        QStringLiteral("iso15693 afi-write"),
        QString(),
        QStringLiteral("write the AFI"),
        {valueOption(QStringLiteral("afi"), QStringLiteral("HH"), QStringLiteral("the AFI")),
         kFlags, kUid},
        page([](const Args &a) {
            const Addressing at = addressing(a, QStringLiteral("Philips"));
            return iso15693::writeAfi(
                at.item, hexByte(QStringLiteral("afi"), a.required(QStringLiteral("afi"))), at.uid);
        })};
    subs << Sub{QStringLiteral("iso15693 afi-lock"),
                QString(),
                QStringLiteral("lock the AFI"),
                {kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::lockAfi(at.item, at.uid);
                })};
    subs << Sub{
        QStringLiteral("iso15693 dsfid-write"),
        QString(),
        QStringLiteral("write the DSFID"),
        {valueOption(QStringLiteral("dsfid"), QStringLiteral("HH"), QStringLiteral("the DSFID")),
         kFlags, kUid},
        page([](const Args &a) {
            const Addressing at = addressing(a, QStringLiteral("Philips"));
            return iso15693::writeDsfid(
                at.item, hexByte(QStringLiteral("dsfid"), a.required(QStringLiteral("dsfid"))),
                at.uid);
        })};
    subs << Sub{QStringLiteral("iso15693 dsfid-lock"),
                QString(),
                QStringLiteral("lock the DSFID"),
                {kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::lockDsfid(at.item, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 info"),
                QString(),
                QStringLiteral("the tag's system information"),
                {kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    return iso15693::systemInformation(at.item, at.uid);
                })};
    subs << Sub{QStringLiteral("iso15693 security"),
                QString(),
                QStringLiteral("the security status of a run of blocks"),
                {block, count, kFlags, kUid},
                page([](const Args &a) {
                    const Addressing at = addressing(a, QStringLiteral("Philips"));
                    QString digits;
                    countOf(a, &digits);
                    return iso15693::blockSecurity(at.item, blockOf(a), digits, at.uid);
                })};
    appendFleetCommands(subs);
    appendDumpCommands(subs);
    appendCollectCommands(subs);
    return subs;
}

} // namespace

const QList<Sub> &subcommands() {
    static const QList<Sub> all = build();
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
