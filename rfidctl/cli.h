// The command line of rfidctl: sub-commands, their options and their strict
// checks. A parameter that does not fit is refused with a message naming the
// option, before anything is sent.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace rfidctl {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;     // the reader answered with a failure status
constexpr int kExitUsage = 2;       // unknown command or option, a parameter that does not fit
constexpr int kExitNoReader = 3;    // no reader, no answer, or a lost packet
constexpr int kExitOutput = 4;      // output could not be written
constexpr int kExitUndelivered = 5; // events not acknowledged by the broker in time

// A command that ends before it has done its work: its exit status, the
// kind of error its JSON names and the message naming what is wrong.
class CommandError : public std::runtime_error {
public:
    CommandError(int exit, const QString &kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_exit(exit), m_kind(kind),
          m_message(message) {}
    int exit() const { return m_exit; }
    const QString &kind() const { return m_kind; }
    const QString &message() const { return m_message; }

private:
    int m_exit;
    QString m_kind;
    QString m_message;
};

// A command line that does not fit: refused before anything is sent.
class UsageError : public CommandError {
public:
    explicit UsageError(const QString &message)
        : CommandError(kExitUsage, QStringLiteral("usage"), message) {}
};

// Output that cannot be written: standard output, --out, --trace.
class OutputError : public CommandError {
public:
    explicit OutputError(const QString &message)
        : CommandError(kExitOutput, QStringLiteral("output"), message) {}
};

struct Option {
    QString name;  // without the dashes
    QString value; // what the value stands for ("HH", "HEX" ...); empty for a flag
    QString help;
    bool repeatable = false;
    // The values it takes when they are a list its value's name does not
    // show ("CODE": the formats' codes); --help lists them for completion.
    QStringList choices = {};
};

// The options and positional words of one command line.
class Args {
public:
    bool flag(const QString &name) const { return m_flags.contains(name); }
    bool has(const QString &name) const { return m_values.contains(name); }
    // The value of an option, or fallback when it is not given.
    QString value(const QString &name, const QString &fallback = QString()) const {
        return m_values.value(name).value(0, fallback);
    }
    QStringList values(const QString &name) const { return m_values.value(name); }
    // The value of an option that must be given.
    QString required(const QString &name) const;
    const QStringList &positional() const { return m_positional; }

    void setFlag(const QString &name) { m_flags << name; }
    void addValue(const QString &name, const QString &value) { m_values[name] << value; }
    void addPositional(const QString &word) { m_positional << word; }

private:
    QStringList m_flags;
    QMap<QString, QStringList> m_values;
    QStringList m_positional;
};

struct Sub;

// A command line taken apart by the commands' words and their options.
struct CommandLine {
    const Sub *sub = nullptr; // the command its leading words name; null when none
    QStringList words;        // the arguments that are neither options nor their values
    // Without a command: the longest run of leading words that starts
    // commands without naming one ("mifare"), and its number of words.
    QString prefix;
    int prefixWords = 0;
    Args args; // the command's positional words: those after its own
};

// The command of the longest run of leading words that names one of subs,
// its options (its own before the common ones of the same name) and its
// positional words; UsageError for an option that is none of them, given
// twice or without its value. "--" ends the options; -h, -V, -q and -v are
// --help, --version, --quiet and --verbose. Each argument is looked at a
// bounded number of times, however many there are (a raw frame may come as
// thousands of words).
CommandLine parseCommandLine(const QStringList &arguments, const QList<Sub> &subs,
                             const QList<Option> &common);
// The commands of subs under a prefix ("mifare"): their next words, for a message.
QStringList commandsUnder(const QList<Sub> &subs, const QString &prefix);

// --- Strict parameter checks: each names the option in its message -----------

// An option's name as typed ("--key"); a positional word ("RATE") or a
// name with a blank ("profile key \"format\"") as it stands.
QString dashed(const QString &option);

// Hex bytes, blanks or colons allowed between pairs, as upper-case digits
// without blanks. count > 0: exactly that many bytes; 0: one byte or more.
QString hexBytes(const QString &option, const QString &text, int count = 0);
// Exactly two hex digits.
QString hexByte(const QString &option, const QString &text);
// A number from low to high: decimal, or hex with 0x ("16", "0x10").
int number(const QString &option, const QString &text, int low, int high);
// The same for an option that may be left out.
int number(const Args &a, const QString &option, int fallback, int low, int high);
// A reader address, two hex digits from 00 to 20, as upper-case digits.
QString readerAddress(const QString &option, const QString &text);
// Two upper-case hex digits of a number from 0 to 255, as the page texts take it.
QString hex2(int value);
// One of the words.
QString oneOf(const QString &option, const QString &text, const QStringList &words);

} // namespace rfidctl
