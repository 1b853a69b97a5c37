/*
 * Turns the raw argument list into a command, its options and its positional words, and checks the
 * texts of single parameters. parseCommandLine goes over the arguments twice: the first pass
 * collects words knowing only the common options, which is enough to find the command, and the
 * second takes the options by that command's list and the common one. Both passes index the same
 * Arguments object, so a position means the same argument in each. The parameter checks return the
 * value in one fixed form or throw UsageError.
 */
#include "cli.h"

#include "commands.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <vector>

namespace rfidctl {

QString dashed(const QString &option) {
    // The last test keeps a name that already has its dashes from getting them twice.
    const bool positional = option.isEmpty() || option != option.toLower() ||
                            option.contains(QLatin1Char(' ')) ||
                            option.startsWith(QLatin1Char('-'));
    return positional ? option : QStringLiteral("--") + option;
}

QString Args::required(const QString &name) const {
    // has() knows only options with values, so a flag's name counts as missing here, while
    // "--key=" counts as given, with an empty value.
    if (!has(name))
        throw UsageError(QStringLiteral("%1 is required").arg(dashed(name)));
    return value(name);
}

namespace {

const Option *findOption(const QList<Option> &options, const QString &name) {
    // The first match wins, which is how an option listed earlier hides a later one of the same
    // name. The pointer goes into options and lives no longer than that list.
    for (const Option &o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

// The short options, as their long ones.
QString longForm(const QString &argument) {
    static const QMap<QString, QString> shorts{{QStringLiteral("-h"), QStringLiteral("--help")},
                                               {QStringLiteral("-V"), QStringLiteral("--version")},
                                               {QStringLiteral("-q"), QStringLiteral("--quiet")},
                                               {QStringLiteral("-v"), QStringLiteral("--verbose")}};
    // Short options are not split: "-qv" is not in the map, stays as it is and is refused by
    // takeOption as unknown.
    return shorts.value(argument, argument);
}

// An option, as against a word: "--name", or "-x" (a lone "-" is a word:
// standard input or output).
bool isOption(const QString &argument) {
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

// The arguments, the short options as their long ones, and where "--" ends
// the options.
class Arguments {
public:
    explicit Arguments(const QStringList &given) {
        for (const QString &a : given)
            m_all << longForm(a);
        // Only the first "--" ends the options; a second one is a plain word.
        m_end = m_all.indexOf(QStringLiteral("--"));
    }
    qsizetype size() const { return m_all.size(); }
    const QString &at(qsizetype i) const { return m_all[i]; }
    bool isEnd(qsizetype i) const { return i == m_end; }
    bool optionAt(qsizetype i) const { return (m_end < 0 || i < m_end) && isOption(m_all[i]); }

private:
    QStringList m_all;
    qsizetype m_end = -1;
};

// The words, a value of a common option being no word; wordOf: each
// argument's number among the words, -1 for the others.
QStringList wordsOf(const Arguments &arguments, const QList<Option> &common,
                    std::vector<qsizetype> &wordOf) {
    QStringList words;
    wordOf.assign(static_cast<std::size_t>(arguments.size()), -1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.isEnd(i))
            continue;
        const QString &a = arguments.at(i);
        if (arguments.optionAt(i)) {
            const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
            const Option *o = findOption(common, name);
            // The value after "--name" is skipped only for common options, as the command is not
            // known yet. With "tag read --key FF" and --key the command's own, FF becomes word 2
            // here; it still does not end up positional, because takeOption steps over it later.
            // Such an option has to follow the command's words, or its value would stand between
            // them.
            if (a.startsWith(QLatin1String("--")) && o && !o->value.isEmpty() &&
                !a.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        wordOf[static_cast<std::size_t>(i)] = words.size();
        words << a;
    }
    return words;
}

// The command the longest run of leading words names, and its number of
// words; else the longest run that starts commands.
void findCommand(CommandLine &line, const QList<Sub> &subs, int &used) {
    used = 0;
    int longest = 0; // words of the longest command
    for (const Sub &candidate : subs) {
        longest = std::max(longest, int(candidate.path.count(QLatin1Char(' '))) + 1);
        const QStringList path = candidate.path.split(QLatin1Char(' '));
        // The strict comparison keeps the first of two equally long paths. With too few words,
        // mid() gives a shorter list, which cannot equal the path.
        if (path.size() > used && line.words.mid(0, path.size()) == path) {
            // The pointer goes into the caller's list, so subs must outlive the CommandLine.
            line.sub = &candidate;
            used = int(path.size());
        }
    }
    if (line.sub) {
        line.prefix = line.sub->path;
        return;
    }
    // Starting at the longest command's length keeps the search short however many words were
    // given. If "mifare read" is a command, "mifare foo" finds nothing at n = 2 and then "mifare"
    // at n = 1, which ends the loop.
    for (int n = std::min(int(line.words.size()), longest); n > 0 && line.prefix.isEmpty(); --n) {
        const QString candidate = line.words.mid(0, n).join(QLatin1Char(' '));
        if (!commandsUnder(subs, candidate).isEmpty()) {
            line.prefix = candidate;
            line.prefixWords = n;
        }
    }
}

// One option at i, with its value (i moves past a separate one).
void takeOption(const Arguments &arguments, qsizetype &i, const QList<Option> &allowed,
                Args &args) {
    const QString &a = arguments.at(i);
    if (!a.startsWith(QLatin1String("--")))
        throw UsageError(QStringLiteral("unknown option %1").arg(a));
    const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
    const Option *o = findOption(allowed, name);
    if (!o)
        throw UsageError(QStringLiteral("unknown option --%1").arg(name));
    if (o->value.isEmpty()) {
        if (a.contains(QLatin1Char('=')))
            throw UsageError(QStringLiteral("--%1 takes no value").arg(name));
        args.setFlag(name);
    } else if (a.contains(QLatin1Char('='))) {
        // Only the first "=" separates: "--topic=a=b" gives "a=b".
        args.addValue(name, a.section(QLatin1Char('='), 1));
    } else if (i + 1 < arguments.size() && !arguments.isEnd(i + 1)) {
        // The next argument is taken even when it starts with a dash, so "--name -5" gives "-5";
        // only the "--" that ends the options is refused as a value.
        args.addValue(name, arguments.at(++i));
    } else {
        throw UsageError(QStringLiteral("--%1 needs a value (%2)").arg(name, o->value));
    }
    // Checked after adding, so a second value makes the size 2. Flags have no values and may be
    // repeated.
    if (!o->repeatable && args.values(name).size() > 1)
        throw UsageError(QStringLiteral("--%1 given twice").arg(name));
}

} // namespace

QStringList commandsUnder(const QList<Sub> &subs, const QString &prefix) {
    QStringList words;
    // The blank after the prefix makes it match whole words: "mi" does not find "mifare read", and
    // a command that is the prefix itself is not listed.
    for (const Sub &sub : subs)
        if (sub.path.startsWith(prefix + QLatin1Char(' ')))
            words << sub.path.mid(prefix.size() + 1).section(QLatin1Char(' '), 0, 0);
    words.removeDuplicates();
    return words;
}

CommandLine parseCommandLine(const QStringList &given, const QList<Sub> &subs,
                             const QList<Option> &common) {
    const Arguments arguments(given);
    CommandLine line;
    std::vector<qsizetype> wordOf;
    line.words = wordsOf(arguments, common, wordOf);
    int used = 0;
    findCommand(line, subs, used);
    // A command's own option goes before a common one of the same name
    // (provision's repeatable --device).
    const QList<Option> allowed = line.sub ? line.sub->options + common : common;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.isEnd(i))
            continue;
        // Options are checked even when no command was found, then against the common ones alone,
        // so a command's own option without its command is refused here.
        if (arguments.optionAt(i))
            takeOption(arguments, i, allowed, line.args);
        else if (line.sub && wordOf[static_cast<std::size_t>(i)] >= used)
            line.args.addPositional(arguments.at(i));
    }
    return line;
}

QString hexBytes(const QString &option, const QString &text, int count) {
    // Pairs of hex digits, optionally separated by one blank or colon each,
    // blanks around them: looked at once, character by character, as a
    // frame may be thousands of words long.
    const auto isHex = [](QChar c) { return std::isxdigit(c.unicode()) && c.unicode() < 128; };
    const QString trimmed = text.trimmed();
    QString digits;
    digits.reserve(trimmed.size());
    bool fits = !trimmed.isEmpty();
    for (qsizetype i = 0; fits && i < trimmed.size();) {
        // In "04 A1:B2" the pairs start at 0, 3 and 6. "045" fails as its second pair is short,
        // "04  A1" as the second blank is no digit.
        fits = i + 1 < trimmed.size() && isHex(trimmed[i]) && isHex(trimmed[i + 1]);
        digits += trimmed.mid(i, 2);
        i += 2;
        if (fits && i < trimmed.size() &&
            (trimmed[i] == QLatin1Char(' ') || trimmed[i] == QLatin1Char(':')))
            fits = ++i < trimmed.size();
    }
    if (!fits)
        throw UsageError(QStringLiteral("%1: '%2' is not hex bytes (two hex digits a byte)")
                             .arg(dashed(option), text));
    const int bytes = int(digits.size() / 2);
    if (count > 0 && bytes != count)
        throw UsageError(QStringLiteral("%1: %2 bytes given, %3 needed")
                             .arg(dashed(option), QString::number(bytes), QString::number(count)));
    return digits.toUpper();
}

// Unlike hexBytes, blanks around the digits are not trimmed but refused.
QString hexByte(const QString &option, const QString &text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    if (!shape.match(text).hasMatch())
        throw UsageError(QStringLiteral("%1: '%2' is not one byte in hex (two digits, 00 to FF)")
                             .arg(dashed(option), text));
    return text.toUpper();
}

int number(const QString &option, const QString &text, int low, int high) {
    // Digits only: no sign, no blanks, no octal; hex only with its 0x.
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,10}|0[xX][0-9A-Fa-f]{1,8})$"));
    bool ok = shape.match(text).hasMatch();
    const bool hex =
        ok && text.size() > 1 && (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'));
    // The shape allows at most ten decimal or eight hex digits, which fit 64 bits, so a too large
    // number reaches the range check without overflowing. "0x10" loses its prefix and gives 16;
    // "010" is decimal 10.
    const qlonglong value = ok ? text.mid(hex ? 2 : 0).toLongLong(&ok, hex ? 16 : 10) : 0;
    if (!ok || value < low || value > high)
        throw UsageError(
            QStringLiteral("%1: '%2' is not a number from %3 to %4 (decimal, or hex with 0x)")
                .arg(dashed(option), text, QString::number(low), QString::number(high)));
    return static_cast<int>(value);
}

int number(const Args &a, const QString &option, int fallback, int low, int high) {
    // The fallback is returned as it is, without the range check.
    return a.has(option) ? number(option, a.value(option), low, high) : fallback;
}

QString readerAddress(const QString &option, const QString &text) {
    const QString address = hexByte(option, text);
    // hexByte has made sure the text parses. The limit is hex: "20" is 32 and passes, "21" is 33
    // and does not.
    if (address.toInt(nullptr, 16) > 0x20)
        throw UsageError(
            QStringLiteral("%1: %2 is above 20 (addresses 00 to 20)").arg(dashed(option), address));
    return address;
}

QString hex2(int value) {
    // Two is the least width, not a limit: 5 gives "05", but 256 would give "100".
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString oneOf(const QString &option, const QString &text, const QStringList &words) {
    // The comparison is case-sensitive.
    if (!words.contains(text))
        throw UsageError(QStringLiteral("%1: '%2' is not one of %3")
                             .arg(dashed(option), text, words.join(QStringLiteral(", "))));
    return text;
}

} // namespace rfidctl
