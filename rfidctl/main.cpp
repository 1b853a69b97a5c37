// rfidctl: every page's commands on the command line, for shells and scripts.
#include "cli.h"
#include "commands.h"
#include "language.h"
#include "output.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rfidctl;

namespace {

QString optionLines(const QList<Option> &options) {
    QString text;
    for (const Option &o : options) {
        const QString left = QStringLiteral("  --") + o.name +
                             (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
        text += left.leftJustified(30) + QLatin1Char(' ') + o.help + QLatin1Char('\n');
    }
    return text;
}

const Sub *findSub(const QString &path) {
    for (const Sub &sub : subcommands())
        if (sub.path == path)
            return &sub;
    return nullptr;
}

// The commands under a prefix ("mifare"): their last words, for a message.
QStringList commandsUnder(const QString &prefix) {
    QStringList words;
    for (const Sub &sub : subcommands())
        if (sub.path.startsWith(prefix + QLatin1Char(' ')))
            words << sub.path.mid(prefix.size() + 1).section(QLatin1Char(' '), 0, 0);
    words.removeDuplicates();
    return words;
}

// Help for the commands under a prefix ("" for all, "mifare", "mifare read").
QString help(const QString &prefix) {
    QString text;
    if (const Sub *exact = findSub(prefix)) {
        text +=
            QStringLiteral("usage: rfidctl %1%2 [options]\n\n%3\n\n")
                .arg(exact->path,
                     exact->positional.isEmpty() ? QString() : QLatin1Char(' ') + exact->positional,
                     exact->summary);
        if (!exact->options.isEmpty())
            text += QStringLiteral("options:\n") + optionLines(exact->options) + QLatin1Char('\n');
        // The lists the names above do not show, a line each, for people and
        // for completion.
        QString values;
        if (!exact->positionalChoices.isEmpty())
            values += QStringLiteral("  ") + exact->positional.leftJustified(28) +
                      QLatin1Char(' ') + exact->positionalChoices.join(QLatin1Char(' ')) +
                      QLatin1Char('\n');
        for (const Option &o : exact->options)
            if (!o.choices.isEmpty())
                values += (QStringLiteral("  --") + o.name).leftJustified(30) + QLatin1Char(' ') +
                          o.choices.join(QLatin1Char(' ')) + QLatin1Char('\n');
        if (!values.isEmpty())
            text += QStringLiteral("values:\n") + values + QLatin1Char('\n');
    } else {
        text += QStringLiteral("usage: rfidctl [common options] COMMAND [options]\n\n"
                               "Every command of the RFID window's pages, for shells and scripts.\n"
                               "\ncommands:\n");
        for (const Sub &sub : subcommands())
            if (prefix.isEmpty() || sub.path.startsWith(prefix + QLatin1Char(' ')))
                text += (QStringLiteral("  ") + sub.path +
                         (sub.positional.isEmpty() ? QString() : QLatin1Char(' ') + sub.positional))
                            .leftJustified(30) +
                        QLatin1Char(' ') + sub.summary + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("common options:\n") + optionLines(commonOptions());
    text +=
        QStringLiteral("  --").leftJustified(30) + QStringLiteral(" what follows is no option\n");
    text += QStringLiteral(
        "\nnumbers (block, sector, page, count, period, interval ...) are decimal, or hex "
        "with 0x;\nbytes (keys, data, UIDs, frames, the address) are hex digits.\n"
        "\nexit status: 0 success, 1 the reader answered with a failure, 2 usage (nothing "
        "sent),\n3 no reader, no answer or a lost packet, 4 output could not be written,\n5 events "
        "not acknowledged by the MQTT broker in time\n"
        "\nevery command, option, column, exit status and example: man rfidctl\n");
    return text;
}

QJsonArray optionsJson(const QList<Option> &options) {
    QJsonArray all;
    for (const Option &o : options) {
        QJsonObject option{{QStringLiteral("name"), QStringLiteral("--") + o.name},
                           {QStringLiteral("help"), o.help}};
        if (!o.value.isEmpty())
            option.insert(QStringLiteral("value"), o.value);
        if (!o.choices.isEmpty())
            option.insert(QStringLiteral("choices"), QJsonArray::fromStringList(o.choices));
        all.append(option);
    }
    return all;
}

// The help as JSON: the text, and the commands (with the options of the one
// named) and the common options as data.
QJsonObject helpJson(const QString &prefix) {
    QJsonArray commands;
    for (const Sub &sub : subcommands()) {
        if (!prefix.isEmpty() && sub.path != prefix &&
            !sub.path.startsWith(prefix + QLatin1Char(' ')))
            continue;
        QJsonObject command{{QStringLiteral("command"), sub.path},
                            {QStringLiteral("summary"), sub.summary}};
        if (!sub.positional.isEmpty())
            command.insert(QStringLiteral("positional"), sub.positional);
        if (sub.path == prefix)
            command.insert(QStringLiteral("options"), optionsJson(sub.options));
        commands.append(command);
    }
    return resultJson(true, QJsonValue(), QJsonValue(),
                      {{QStringLiteral("help"), help(prefix)},
                       {QStringLiteral("commands"), commands},
                       {QStringLiteral("common_options"), optionsJson(commonOptions())}});
}

const Option *findOption(const QList<Option> &options, const QString &name) {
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
    return shorts.value(argument, argument);
}

// An option, as against a word: "--name", or "-x" (a lone "-" is a word:
// standard input or output).
bool isOption(const QString &argument) {
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

int run(const QStringList &given, Context &context) {
    QStringList arguments;
    for (const QString &a : given)
        arguments << longForm(a);
    const qsizetype endOfOptions = arguments.indexOf(QStringLiteral("--"));
    const auto optionAt = [&](qsizetype i) {
        return (endOfOptions < 0 || i < endOfOptions) && isOption(arguments[i]);
    };

    // The command: the longest run of leading words that names one. Each
    // argument is looked at a bounded number of times, however many there
    // are (a raw frame may come as thousands of words).
    QStringList words;
    std::vector<qsizetype> wordOf(static_cast<std::size_t>(arguments.size()), -1); // its word
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i == endOfOptions)
            continue;
        const QString &a = arguments[i];
        if (optionAt(i)) {
            // A value of a common option is no command word.
            const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
            const Option *o = findOption(commonOptions(), name);
            if (a.startsWith(QLatin1String("--")) && o && !o->value.isEmpty() &&
                !a.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        wordOf[static_cast<std::size_t>(i)] = words.size();
        words << a;
    }
    const Sub *sub = nullptr;
    int used = 0;
    int longest = 0; // words of the longest command
    for (const Sub &candidate : subcommands())
        longest = std::max(longest, int(candidate.path.count(QLatin1Char(' '))) + 1);
    for (const Sub &candidate : subcommands()) {
        const QStringList path = candidate.path.split(QLatin1Char(' '));
        if (path.size() > used && words.mid(0, path.size()) == path) {
            sub = &candidate;
            used = int(path.size());
        }
    }
    // The longest run of words that starts commands ("mifare") without naming one.
    QString prefix = sub ? sub->path : QString();
    int prefixWords = 0;
    if (!sub) {
        for (int n = std::min(int(words.size()), longest); n > 0 && prefix.isEmpty(); --n) {
            const QString candidate = words.mid(0, n).join(QLatin1Char(' '));
            if (!commandsUnder(candidate).isEmpty()) {
                prefix = candidate;
                prefixWords = n;
            }
        }
    }

    Args args;
    // A command's own option goes before a common one of the same name
    // (provision's repeatable --device).
    const QList<Option> allowed = sub ? sub->options + commonOptions() : commonOptions();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (i == endOfOptions)
            continue;
        if (!optionAt(i)) {
            if (sub && wordOf[static_cast<std::size_t>(i)] >= used)
                args.addPositional(a);
            continue;
        }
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
            args.addValue(name, a.section(QLatin1Char('='), 1));
        } else if (i + 1 < arguments.size() && i + 1 != endOfOptions) {
            args.addValue(name, arguments[++i]);
        } else {
            throw UsageError(QStringLiteral("--%1 needs a value (%2)").arg(name, o->value));
        }
        if (!o->repeatable && args.values(name).size() > 1)
            throw UsageError(QStringLiteral("--%1 given twice").arg(name));
    }

    // Under --json even the version and the help are one object.
    const bool json = args.flag(QStringLiteral("json"));
    if (args.flag(QStringLiteral("version"))) {
        const QString version = QCoreApplication::applicationVersion();
        writeOut(json ? jsonLine(resultJson(true, QJsonValue(), QJsonValue(),
                                            {{QStringLiteral("version"), version}}))
                      : QStringLiteral("rfidctl %1\n").arg(version).toUtf8());
        return kExitOk;
    }
    if (args.flag(QStringLiteral("help"))) {
        writeOut(json ? jsonLine(helpJson(prefix)) : help(prefix).toUtf8());
        return kExitOk;
    }
    if (!sub) {
        if (words.isEmpty())
            throw UsageError(QStringLiteral("no command given"));
        const QString commands = commandsUnder(prefix).join(QStringLiteral(", "));
        if (prefix.isEmpty())
            throw UsageError(
                QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' '))));
        if (prefixWords < words.size())
            throw UsageError(
                QStringLiteral("unknown command '%1': the %2 commands are %3")
                    .arg(words.mid(0, prefixWords + 1).join(QLatin1Char(' ')), prefix, commands));
        throw UsageError(QStringLiteral("'%1' needs a command: %2 (see 'rfidctl %1 --help')")
                             .arg(prefix, commands));
    }
    if (sub->positional.isEmpty() && !args.positional().isEmpty())
        throw UsageError(
            QStringLiteral("%1 takes no '%2'").arg(sub->path, args.positional().first()));

    context.reader = args.value(QStringLiteral("reader"));
    if (!context.reader.isEmpty())
        oneOf(QStringLiteral("reader"), context.reader,
              {QStringLiteral("hid"), QStringLiteral("virtual"), QStringLiteral("pcsc")});
    // An empty id names no reader: it never stands for "the chosen one" or
    // for RFID_READER_DEVICE.
    if (args.values(QStringLiteral("device")).contains(QString()))
        throw UsageError(QStringLiteral("--device: an empty id names no reader (see 'rfidctl "
                                        "readers')"));
    context.device = args.value(QStringLiteral("device"));
    if (context.device.isEmpty() && qEnvironmentVariableIsSet("RFID_READER_DEVICE")) {
        // The setting is checked as the option is, not passed over.
        context.device = qEnvironmentVariable("RFID_READER_DEVICE");
        context.deviceOption = QStringLiteral("RFID_READER_DEVICE");
    }
    unsetenv("RFID_READER_DEVICE");
    context.style.json = args.flag(QStringLiteral("json"));
    context.style.quiet = args.flag(QStringLiteral("quiet"));
    context.style.quietField = sub->quiet;
    if (context.style.json && context.style.quiet)
        throw UsageError(QStringLiteral("--json and --quiet: give one of them"));
    if (args.has(QStringLiteral("address")))
        // As the address list holds it: two lower-case digits.
        context.address =
            readerAddress(QStringLiteral("address"), args.value(QStringLiteral("address")))
                .toLower();
    const bool verbose = args.flag(QStringLiteral("verbose"));
    if (verbose && args.has(QStringLiteral("trace")))
        throw UsageError(QStringLiteral("--trace and --verbose: give one of them"));
    if (verbose || args.has(QStringLiteral("trace"))) {
        // rfidctl writes the trace itself, so that a file that cannot be
        // written is said; the library's own trace is not wanted twice.
        unsetenv("RFID_READER_TRACE");
        QString why;
        context.trace = WireTrace::open(
            verbose ? QStringLiteral("-") : args.value(QStringLiteral("trace")), &why);
        if (!context.trace)
            throw OutputError(why);
    }
    return sub->run(context, args);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rfidctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RFID_VERSION));
    // The page texts in the language of RFID_LANG or the locale; a script
    // under the C locale reads English.
    language::install(language::chooseForScripts());
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    int exit = kExitOk;
    {
        Context context;
        try {
            exit = run(arguments, context);
        } catch (const CommandError &error) {
            // Under --json even a command line that does not fit gives one object.
            const qsizetype end = arguments.indexOf(QStringLiteral("--"));
            if (arguments.mid(0, end < 0 ? arguments.size() : end)
                    .contains(QStringLiteral("--json")))
                writeOut(jsonLine(
                    resultJson(false, QJsonValue(), errorJson(error.kind(), error.message()))));
            warn(error.message());
            if (error.exit() == kExitUsage)
                std::fprintf(stderr, "(see 'rfidctl --help')\n");
            exit = error.exit();
        }
    } // the trace is closed here, its last failure known
    if (const QString why = outputError(); !why.isEmpty()) {
        // A reader of the output that went away has all it wanted.
        if (!outputPipeClosed())
            warn(why);
        return outputPipeClosed() && exit == kExitOk ? kExitOk : kExitOutput;
    }
    return exit;
}
