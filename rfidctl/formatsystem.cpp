// format and system: the output format page and the system command page.
#include "commands.h"

#include "outputformatlines.h"
#include "systemcommandslines.h"

namespace rfidctl {

namespace {

// The fifteen formats' codes, in the order the page lists them.
QStringList formatCodes() {
    // The codes are read from the outputformat table, so a format added there shows up in the
    // option's choices with no change here. Upper case matches the way the help writes the
    // default, 0F.
    QStringList codes;
    for (const outputformat::Format &format : outputformat::formats())
        codes << QString::fromLatin1(format.code).toUpper();
    return codes;
}

// Turns the command's options into the one value outputformat::set takes. An option that is left
// out either keeps what Choice is constructed with (code, custom byte) or is given a plain default
// here (the flags, the buzzer).
outputformat::Choice formatChoice(const Args &a) {
    outputformat::Choice c;
    if (a.has(QStringLiteral("format")))
        c.code = formatCode(QStringLiteral("format"), a.value(QStringLiteral("format")));
    // These four are set on every call, so a flag that is not given switches its character off;
    // the setting the reader holds now is not looked up or merged in.
    c.semicolonBefore = a.flag(QStringLiteral("semicolon-before"));
    c.questionAfter = a.flag(QStringLiteral("question-after"));
    c.commaMiddle = a.flag(QStringLiteral("comma-middle"));
    c.enterAfter = a.flag(QStringLiteral("enter-after"));
    // Choice holds the buzzer as a bool: the word is checked against the two allowed ones, then
    // compared. No --buzzer counts as "big" and gives true; "small" gives false.
    c.bigBuzzer =
        oneOf(QStringLiteral("buzzer"), a.value(QStringLiteral("buzzer"), QStringLiteral("big")),
              {QStringLiteral("big"), QStringLiteral("small")}) == QLatin1String("big");
    // The switch and the byte are set together, so customOn is not turned on here without a byte
    // from the command line, and a byte of 00 still differs from no custom byte.
    if (a.has(QStringLiteral("custom-byte"))) {
        c.customOn = true;
        c.customByte =
            hexByte(QStringLiteral("custom-byte"), a.value(QStringLiteral("custom-byte")));
    }
    return c;
}

// --- System --------------------------------------------------------------------------

// The page's defaults for the LED, LED-R and buzzer patterns: period 0x16, count 3.
constexpr int kDefaultPeriod = 0x16;
// The help texts in patternOptions spell out both defaults as plain words, so a change to either
// constant needs the same change there.
constexpr int kDefaultCount = 3;

// Shared by the LED, LED-R and buzzer commands. The two names must stay the ones period and
// patternCount look up, since options are matched by name.
QList<Option> patternOptions() {
    return {valueOption(QStringLiteral("period"), QStringLiteral("N"),
                        QStringLiteral("the period, 0 to 255 (default 22, 0x16)")),
            valueOption(QStringLiteral("count"), QStringLiteral("N"),
                        QStringLiteral("how many times, 0 to 255 (default 3)"))};
}
// The range 0 to 255 is what one byte holds, as the value travels as a byte in hex: without
// --period, 22 goes out as 16, not as the decimal digits.
QString period(const Args &a) {
    return hex2(number(a, QStringLiteral("period"), kDefaultPeriod, 0, 255));
}
// Works as period does, with its own default: no --count gives 03.
QString patternCount(const Args &a) {
    return hex2(number(a, QStringLiteral("count"), kDefaultCount, 0, 255));
}

} // namespace

// Adds this group's commands to the end of the list the caller passes. The functions inside
// capture nothing and read their options from the Args they are given when the command runs, so
// building the list reads no options and sends nothing.
void appendFormatSystemCommands(QList<Sub> &subs) {
    // Output format.
    subs << Sub{QStringLiteral("format get"),
                QString(),
                QStringLiteral("read the output format (the serial record)"),
                {},
                pageCommand([](const Args &) { return outputformat::read(); }),
                QStringLiteral("record")};
    // The format option is written out in braces rather than through valueOption because it also
    // carries choices, which the help prints under "values:".
    subs << Sub{
        QStringLiteral("format set"),
        QString(),
        QStringLiteral("set the output format; options left out take the page's defaults"),
        {{QStringLiteral("format"), QStringLiteral("CODE"),
          QStringLiteral("the format's code in hex (default 0F)"), false, formatCodes()},
         flagOption(QStringLiteral("semicolon-before"),
                    QStringLiteral("a semicolon before the number")),
         flagOption(QStringLiteral("question-after"), QStringLiteral("a question mark after it")),
         flagOption(QStringLiteral("comma-middle"), QStringLiteral("a comma in the middle")),
         flagOption(QStringLiteral("enter-after"), QStringLiteral("a carriage return at the end")),
         valueOption(QStringLiteral("buzzer"), QStringLiteral("big|small"),
                     QStringLiteral("which buzzer sounds (default big)")),
         valueOption(QStringLiteral("custom-byte"), QStringLiteral("HH"),
                     QStringLiteral("an extra byte to put out"))},
        pageCommand([](const Args &a) { return outputformat::set(formatChoice(a)); })};

    // System commands.
    subs << Sub{QStringLiteral("system address"),
                QString(),
                QStringLiteral("read the reader's address, or set it with --set"),
                {valueOption(QStringLiteral("set"), QStringLiteral("HH"),
                             QStringLiteral("the new address in hex, 00 to 20"))},
                pageCommand([](const Args &a) {
                    // One command both reads and writes: the mere presence of --set chooses the
                    // write. The address passes through readerAddress first, so the set command is
                    // built from the converted value and not from the raw text.
                    return a.has(QStringLiteral("set"))
                               ? systemcommands::setAddress(readerAddress(
                                     QStringLiteral("set"), a.value(QStringLiteral("set"))))
                               : systemcommands::readAddress();
                }),
                QStringLiteral("address")};
    subs << Sub{QStringLiteral("system serial"),
                QString(),
                QStringLiteral("read the serial record, or set it with --set"),
                {valueOption(QStringLiteral("set"), QStringLiteral("HEX"),
                             QStringLiteral("the new record, 8 bytes"))},
                pageCommand([](const Args &a) {
                    // The record has a fixed length, so hexBytes is told to expect 8 bytes, which
                    // is 16 hex digits.
                    return a.has(QStringLiteral("set"))
                               ? systemcommands::setSerial(hexBytes(
                                     QStringLiteral("set"), a.value(QStringLiteral("set")), 8))
                               : systemcommands::readSerial();
                }),
                QStringLiteral("serial")};
    // The baud rates come from one list in three places: this summary, the check of the word
    // given, and the choices at the end. The empty QString before the choices only holds the place
    // of the member between the run function and positionalChoices.
    subs << Sub{QStringLiteral("system baud"),
                QStringLiteral("RATE"),
                QStringLiteral("set the reader's baud rate: ") +
                    systemcommands::baudRates().join(QLatin1Char(' ')),
                {},
                pageCommand([](const Args &a) {
                    return systemcommands::setBaudRate(
                        oneOf(QStringLiteral("RATE"), onePositional(a, QStringLiteral("RATE")),
                              systemcommands::baudRates()));
                }),
                QString(),
                systemcommands::baudRates()};
    subs << Sub{QStringLiteral("system led"), QString(), QStringLiteral("drive the LED"),
                patternOptions(), pageCommand([](const Args &a) {
                    return systemcommands::setLed(period(a), patternCount(a));
                })};
    subs << Sub{QStringLiteral("system led-r"), QString(), QStringLiteral("drive the LED-R"),
                patternOptions(), pageCommand([](const Args &a) {
                    return systemcommands::setLedR(period(a), patternCount(a));
                })};
    subs << Sub{QStringLiteral("system buzzer"), QString(), QStringLiteral("sound the buzzer"),
                patternOptions(), pageCommand([](const Args &a) {
                    return systemcommands::setBuzzer(period(a), patternCount(a));
                })};
    subs << Sub{QStringLiteral("system mode"),
                QStringLiteral("active|passive"),
                QStringLiteral("active or passive card reading (no report, as on the page)"),
                {},
                pageCommand([](const Args &a) {
                    // readingMode takes a bool, true for active. Since oneOf is given only the two
                    // words, false stands for passive and not for a mistyped mode.
                    return systemcommands::readingMode(
                        oneOf(QStringLiteral("MODE"),
                              onePositional(a, QStringLiteral("active or passive")),
                              {QStringLiteral("active"), QStringLiteral("passive")}) ==
                        QLatin1String("active"));
                })};
}

} // namespace rfidctl
