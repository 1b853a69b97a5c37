// rfidctl: every page's commands on the command line, for shells and scripts.
#include "cli.h"
#include "commands.h"
#include "language.h"
#include "output.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <optional>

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

// What the command line asks for besides a command: the version or the
// help; nullopt when it names a command.
std::optional<int> versionOrHelp(const CommandLine &line) {
    // Under --json even the version and the help are one object.
    const bool json = line.args.flag(QStringLiteral("json"));
    if (line.args.flag(QStringLiteral("version"))) {
        const QString version = QCoreApplication::applicationVersion();
        writeOut(json ? jsonLine(resultJson(true, QJsonValue(), QJsonValue(),
                                            {{QStringLiteral("version"), version}}))
                      : QStringLiteral("rfidctl %1\n").arg(version).toUtf8());
        return kExitOk;
    }
    if (line.args.flag(QStringLiteral("help"))) {
        writeOut(json ? jsonLine(helpJson(line.prefix)) : help(line.prefix).toUtf8());
        return kExitOk;
    }
    return std::nullopt;
}

// The command the line names; UsageError for a line that names none, or
// gives a command positional words it does not take.
const Sub &chosenCommand(const CommandLine &line) {
    if (!line.sub) {
        const QStringList &words = line.words;
        const QString &prefix = line.prefix;
        if (words.isEmpty())
            throw UsageError(QStringLiteral("no command given"));
        const QString commands = commandsUnder(subcommands(), prefix).join(QStringLiteral(", "));
        if (prefix.isEmpty())
            throw UsageError(
                QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' '))));
        if (line.prefixWords < words.size())
            throw UsageError(QStringLiteral("unknown command '%1': the %2 commands are %3")
                                 .arg(words.mid(0, line.prefixWords + 1).join(QLatin1Char(' ')),
                                      prefix, commands));
        throw UsageError(QStringLiteral("'%1' needs a command: %2 (see 'rfidctl %1 --help')")
                             .arg(prefix, commands));
    }
    if (line.sub->positional.isEmpty() && !line.args.positional().isEmpty())
        throw UsageError(
            QStringLiteral("%1 takes no '%2'").arg(line.sub->path, line.args.positional().first()));
    return *line.sub;
}

int run(const QStringList &arguments, Context &context) {
    const CommandLine line = parseCommandLine(arguments, subcommands(), commonOptions());
    if (const std::optional<int> done = versionOrHelp(line))
        return *done;
    const Sub &sub = chosenCommand(line);
    setUpContext(context, line.args, sub);
    return sub.run(context, line.args);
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
