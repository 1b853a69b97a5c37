// rfidctl: every page's commands on the command line, for shells and scripts.
#include "cli.h"
#include "commands.h"
#include "language.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace rfidctl;

namespace {

void out(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QString optionLines(const QList<Option> &options) {
    QString text;
    for (const Option &o : options) {
        const QString left = QStringLiteral("  --") + o.name +
                             (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
        text += left.leftJustified(30) + QLatin1Char(' ') + o.help + QLatin1Char('\n');
    }
    return text;
}

// Help for the commands under a prefix ("" for all, "mifare", "mifare read").
QString help(const QString &prefix) {
    QString text;
    const Sub *exact = nullptr;
    for (const Sub &sub : subcommands())
        if (sub.path == prefix)
            exact = &sub;
    if (exact) {
        text +=
            QStringLiteral("usage: rfidctl %1%2 [options]\n\n%3\n\n")
                .arg(exact->path,
                     exact->positional.isEmpty() ? QString() : QLatin1Char(' ') + exact->positional,
                     exact->summary);
        if (!exact->options.isEmpty())
            text += QStringLiteral("options:\n") + optionLines(exact->options) + QLatin1Char('\n');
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
    text += QStringLiteral("\nexit status: 0 success, 1 the reader answered with a failure, "
                           "2 usage, 3 no reader, no answer or a lost packet\n");
    return text;
}

const Option *findOption(const QList<Option> &options, const QString &name) {
    for (const Option &o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

int run(const QStringList &arguments) {
    // The command: the longest run of leading words that names one.
    QStringList words;
    QList<int> wordAt;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a.startsWith(QLatin1String("--"))) {
            // A value of a common option is no command word.
            const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
            const Option *o = findOption(commonOptions(), name);
            if (o && !o->value.isEmpty() && !a.contains(QLatin1Char('=')))
                ++i;
            continue;
        }
        words << a;
        wordAt << i;
    }
    const Sub *sub = nullptr;
    int used = 0;
    for (const Sub &candidate : subcommands()) {
        const QStringList path = candidate.path.split(QLatin1Char(' '));
        if (path.size() > used && words.mid(0, path.size()) == path) {
            sub = &candidate;
            used = int(path.size());
        }
    }
    QString prefix = sub ? sub->path : QString();
    if (!sub) {
        // A word that starts commands ("mifare") without naming one.
        for (int n = int(words.size()); n > 0 && prefix.isEmpty(); --n) {
            const QString candidate = words.mid(0, n).join(QLatin1Char(' '));
            for (const Sub &s : subcommands())
                if (s.path.startsWith(candidate + QLatin1Char(' ')))
                    prefix = candidate;
        }
    }

    Args args;
    // A command's own option goes before a common one of the same name
    // (provision's repeatable --device).
    const QList<Option> allowed = sub ? sub->options + commonOptions() : commonOptions();
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!a.startsWith(QLatin1String("--"))) {
            if (sub && wordAt.indexOf(i) >= used)
                args.addPositional(a);
            continue;
        }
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
        } else if (i + 1 < arguments.size()) {
            args.addValue(name, arguments[++i]);
        } else {
            throw UsageError(QStringLiteral("--%1 needs a value (%2)").arg(name, o->value));
        }
        if (!o->repeatable && args.values(name).size() > 1)
            throw UsageError(QStringLiteral("--%1 given twice").arg(name));
    }

    if (args.flag(QStringLiteral("version"))) {
        out(QStringLiteral("rfidctl %1\n").arg(QCoreApplication::applicationVersion()));
        return kExitOk;
    }
    if (args.flag(QStringLiteral("help"))) {
        out(help(prefix));
        return kExitOk;
    }
    if (!sub) {
        if (words.isEmpty())
            throw UsageError(QStringLiteral("no command given"));
        throw UsageError(
            prefix.isEmpty()
                ? QStringLiteral("unknown command '%1'").arg(words.join(QLatin1Char(' ')))
                : QStringLiteral("'%1' needs a command: see 'rfidctl %1 --help'").arg(prefix));
    }
    if (sub->positional.isEmpty() && !args.positional().isEmpty())
        throw UsageError(
            QStringLiteral("%1 takes no '%2'").arg(sub->path, args.positional().first()));

    Context context;
    context.reader = args.value(QStringLiteral("reader"));
    if (!context.reader.isEmpty())
        oneOf(QStringLiteral("reader"), context.reader,
              {QStringLiteral("hid"), QStringLiteral("virtual")});
    context.device = args.value(QStringLiteral("device"));
    context.trace = args.value(QStringLiteral("trace"));
    context.json = args.flag(QStringLiteral("json"));
    if (args.has(QStringLiteral("address"))) {
        const QString address =
            hexByte(QStringLiteral("address"), args.value(QStringLiteral("address")));
        if (address.toInt(nullptr, 16) > 0x20)
            throw UsageError(QStringLiteral("--address: %1 is above 20").arg(address));
        // As the address list holds it: two lower-case digits.
        context.address = address.toLower();
    }
    return sub->run(context, args);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rfidctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RFID_VERSION));
    // The page texts in the language of RFID_LANG or the locale.
    language::install(language::choose());
    try {
        return run(QCoreApplication::arguments().mid(1));
    } catch (const UsageError &error) {
        std::fprintf(stderr, "rfidctl: %s\n(see 'rfidctl --help')\n",
                     error.message().toUtf8().constData());
        return kExitUsage;
    }
}
