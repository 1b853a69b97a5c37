/*
 * Brings one or more readers to the settings of a JSON profile and reports how each ended. The
 * profile is read and checked in full before readers are chosen, so a faulty one changes nothing.
 * Then each reader gets a thread that reads its state, sends what differs, reads back and
 * compares, filling its own slot in a vector of results. The threads share the session, the
 * profile and a signal flag that they look at between exchanges. After all are joined, the results
 * are merged into one exit status and printed as a table or as JSON.
 */
#include "provision.h"

#include "files.h"
#include "fleet.h"
#include "systemcommandslines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <pthread.h>

namespace rfidctl {

namespace {

// The record's bytes by the profile keys that set them; byte 6 is fixed.
const QStringList &recordNames() {
    // The order is the record's byte order: provisionOne() takes a name's index for its byte's
    // position, so a moved name would blame the wrong byte. "fixed" is no profile key, but it must
    // keep index 6 for "custom_byte" to line up with byte 7.
    static const QStringList names{
        QStringLiteral("format"),         QStringLiteral("semicolon_before"),
        QStringLiteral("question_after"), QStringLiteral("comma_middle"),
        QStringLiteral("enter_after"),    QStringLiteral("buzzer"),
        QStringLiteral("fixed"),          QStringLiteral("custom_byte")};
    return names;
}

QString keyName(const QString &key) {
    return QStringLiteral("profile key \"%1\"").arg(key);
}

bool boolean(const QJsonObject &o, const QString &key) {
    const QJsonValue v = o.value(key);
    // Nothing is converted: 1 and "true" are refused like a missing key, so a setting is not
    // guessed from a loosely written value.
    if (!v.isBool())
        throw UsageError(QStringLiteral("%1: true or false").arg(keyName(key)));
    return v.toBool();
}

QString text(const QJsonObject &o, const QString &key, const QString &what) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw UsageError(QStringLiteral("%1: %2, as a JSON string").arg(keyName(key), what));
    return v.toString();
}

// The signal that asked provision to stop (SIGINT, SIGTERM), 0 while none did.
std::atomic<int> g_signal{0};

// Stores the number and nothing else, as little more is allowed in a signal handler. If both
// signals come, the later one stands.
extern "C" void onProvisionSignal(int signal) {
    g_signal = signal;
}

struct Result {
    // Its id can be empty until the reader's thread has run; provision() fills it in afterwards.
    FleetReader reader;
    bool ok = false;
    bool interrupted = false; // a signal came before the reader was done
    // kExitFailure also covers an interrupted reader and one that read back differently;
    // interrupted and error tell these apart.
    int exit = kExitOk;
    QStringList changed; // "address", "record": what was found otherwise and set
    bool modeSent = false;
    QJsonArray differed; // {"field", "wanted", "read"} after setting
    // Holds the latest read, so if a later step fails before the read back, this is still the
    // record from before the change.
    QString record;      // as read back
    QString address;
    // Stays empty when the exchanges worked but the reader still differs. jsonOf() and
    // differedText() rely on that to tell a wrong value from a failed step.
    QString error;
    double ms = 0;
};

// One reader: read, set what differs, read back, compare.
Result provisionOne(Session &session, const FleetReader &reader, const Profile &profile,
                    const QString &startAddress) {
    QElapsedTimer clock;
    clock.start();
    Result r;
    r.reader = reader;
    const int device = reader.device;
    // The address commands go to. It has to follow the reader when the profile gives it a new one.
    QString at = startAddress;
    // Works on r by reference, so the result still lists the changes made before the step that
    // failed.
    const auto failed = [&](const Outcome &o, const QString &step) {
        r.exit = o.exit;
        r.error = step + QStringLiteral(": ") + o.error;
        r.ms = clock.nsecsElapsed() / 1e6;
        return r;
    };
    // After a signal the exchange under way is finished, and nothing more is sent.
    const auto interrupted = [&](const QString &step) {
        // Tested before an exchange, not during it, so a reader is not left in the middle of a
        // command. The caller must return r when this is true.
        if (g_signal == 0)
            return false;
        r.interrupted = true;
        r.exit = kExitFailure;
        r.error = QStringLiteral("interrupted before %1: nothing more sent").arg(step);
        r.ms = clock.nsecsElapsed() / 1e6;
        return true;
    };
    // Overwrites record and address even when the read failed; a value absent from the answer
    // becomes an empty string.
    const auto readRecord = [&] {
        const Outcome read = session.run(outputformat::read(), at, device);
        r.record = read.json.value(QStringLiteral("record")).toString();
        r.address = read.json.value(QStringLiteral("address")).toString();
        return read;
    };

    if (interrupted(QStringLiteral("the first read")))
        return r;
    if (const Outcome before = readRecord(); before.exit != kExitOk)
        return failed(before, QStringLiteral("read"));
    // Sixteen hex digits in upper case, compared as text with the record read.
    const QString wanted = profile.record();
    // An empty profile address means that the reader keeps the one it has. The address read from
    // the reader is compared, not startAddress, which may be another way to reach it.
    if (!profile.address.isEmpty() && r.address != profile.address) {
        if (interrupted(QStringLiteral("setting the address")))
            return r;
        const Outcome set = session.run(systemcommands::setAddress(profile.address), at, device);
        if (set.exit != kExitOk)
            return failed(set, QStringLiteral("set the address"));
        // Noted only once the command succeeded. A non-empty list is also what calls for the read
        // back below.
        r.changed << QStringLiteral("address");
        // The reader answers to its new address from now on.
        at = profile.address.toLower();
    }
    if (r.record != wanted) {
        if (interrupted(QStringLiteral("setting the record")))
            return r;
        const Outcome set = session.run(outputformat::set(profile.choice), at, device);
        if (set.exit != kExitOk)
            return failed(set, QStringLiteral("set the record"));
        r.changed << QStringLiteral("record");
    }
    // Asks whether the profile names a mode, not which one: passive is sent as well.
    if (profile.active) {
        // The mode cannot be read back: it is sent every time.
        if (interrupted(QStringLiteral("setting the mode")))
            return r;
        const Outcome mode = session.run(systemcommands::readingMode(*profile.active), at, device);
        if (mode.exit != kExitOk)
            return failed(mode, QStringLiteral("set the mode"));
        r.modeSent = true;
    }
    // With nothing changed, the first read already matches and is not repeated. A signal at this
    // point then no longer counts against the reader, as its work is done; a mode sent alone does
    // not call for a read back either.
    if (!r.changed.isEmpty() && interrupted(QStringLiteral("the read back")))
        return r;
    if (!r.changed.isEmpty())
        if (const Outcome after = readRecord(); after.exit != kExitOk)
            return failed(after, QStringLiteral("read back"));

    // Two hex digits make a byte: for i = 5, digits 10 and 11 are compared and a difference is
    // reported as "buzzer". If the record read is too short, mid() gives an empty text, which
    // shows up as a difference instead of passing.
    for (int i = 0; i < recordNames().size(); ++i) {
        const QString want = wanted.mid(2 * i, 2);
        const QString got = r.record.mid(2 * i, 2);
        if (want != got)
            r.differed.append(QJsonObject{{QStringLiteral("field"), recordNames()[i]},
                                          {QStringLiteral("byte"), i},
                                          {QStringLiteral("wanted"), want},
                                          {QStringLiteral("read"), got}});
    }
    // Has no "byte", since the address is not part of the record.
    if (!profile.address.isEmpty() && r.address != profile.address)
        r.differed.append(QJsonObject{{QStringLiteral("field"), QStringLiteral("address")},
                                      {QStringLiteral("wanted"), profile.address},
                                      {QStringLiteral("read"), r.address}});
    // The comparison decides, not the success of the set commands: a reader that accepted a value
    // but reads back another is a failure. error stays empty in that case.
    r.ok = r.differed.isEmpty();
    r.exit = r.ok ? kExitOk : kExitFailure;
    r.ms = clock.nsecsElapsed() / 1e6;
    return r;
}

QString differedText(const Result &r) {
    // Differences come before the error, and "-" stands for neither. A buzzer byte read as 01
    // where 00 was wanted gives "buzzer 01, wanted 00".
    if (r.differed.isEmpty())
        return r.error.isEmpty() ? QStringLiteral("-") : r.error;
    QStringList parts;
    for (const QJsonValue &v : r.differed) {
        const QJsonObject d = v.toObject();
        parts << QStringLiteral("%1 %2, wanted %3")
                     .arg(d.value(QStringLiteral("field")).toString(),
                          d.value(QStringLiteral("read")).toString(),
                          d.value(QStringLiteral("wanted")).toString());
    }
    return parts.join(QStringLiteral("; "));
}

QJsonObject jsonOf(const Result &r) {
    // The time is rounded to a tenth: 12.34 ms becomes 123.4, then 123, then 12.3.
    QJsonObject o{{QStringLiteral("id"), r.reader.id},
                  {QStringLiteral("serial"), r.reader.serial},
                  {QStringLiteral("ok"), r.ok},
                  {QStringLiteral("changed"), QJsonArray::fromStringList(r.changed)},
                  {QStringLiteral("differed"), r.differed},
                  {QStringLiteral("record"), r.record},
                  {QStringLiteral("address"), r.address},
                  {QStringLiteral("ms"), qRound(r.ms * 10) / 10.0}};
    // This key and "interrupted" appear only when true; a consumer has to take their absence for
    // false.
    if (r.modeSent)
        o.insert(QStringLiteral("mode_sent"), true);
    if (r.interrupted)
        o.insert(QStringLiteral("interrupted"), true);
    // The order of the tests matters. An interrupted reader also has exit kExitFailure and an
    // error text, so it is asked for first; an empty error then means that the read back differed,
    // and the differences become the message.
    if (r.ok)
        o.insert(QStringLiteral("error"), QJsonValue());
    else
        o.insert(QStringLiteral("error"),
                 errorJson(r.interrupted             ? QStringLiteral("interrupted")
                           : r.exit == kExitNoReader ? QStringLiteral("no reader")
                           : r.error.isEmpty()       ? QStringLiteral("read back")
                                                     : QStringLiteral("failure"),
                           r.error.isEmpty() ? differedText(r) : r.error));
    return o;
}

QByteArray table(const std::vector<Result> &results) {
    QList<QStringList> rows{{QStringLiteral("reader"), QStringLiteral("serial"),
                             QStringLiteral("ok"), QStringLiteral("changed"), QStringLiteral("ms"),
                             QStringLiteral("differed")}};
    for (const Result &r : results)
        rows << QStringList{r.reader.id.isEmpty() ? QStringLiteral("-") : r.reader.id,
                            r.reader.serial.isEmpty() ? QStringLiteral("-") : r.reader.serial,
                            r.ok            ? QStringLiteral("yes")
                            : r.interrupted ? QStringLiteral("interrupted")
                                            : QStringLiteral("no"),
                            r.changed.isEmpty() ? QStringLiteral("-")
                                                : r.changed.join(QLatin1Char(',')),
                            QString::number(r.ms, 'f', 1),
                            differedText(r)};
    // The heading is a row like the others, so a column is at least as wide as its title.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QByteArray out;
    for (const QStringList &row : rows) {
        QString line;
        // Cells are padded to the column's width plus two: with a longest id of 9 characters, the
        // first column takes 11. The last cell is not padded, which avoids trailing blanks.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        out += line.toUtf8() + '\n';
    }
    return out;
}

// The keys of a JSON object's text in the order they stand, each as often as
// it is given (the text is known to be a JSON object).
QStringList topLevelKeys(const QByteArray &json) {
    // The text is scanned because QJsonObject holds one value for a key, so a repeated key can no
    // longer be seen there. The scan checks no syntax; the caller must have parsed the text first.
    QStringList keys;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < json.size() &&
               (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r'))
            ++i;
    };
    // A string from its opening quote; its text as it stands, quotes included.
    const auto string = [&] {
        // A backslash skips the character after it too, so an escaped quote does not end the
        // string. For "a\"b" the index goes 1, 2, 4, 5, stops at the closing quote and ends at 6,
        // just behind it.
        const qsizetype from = i++;
        while (i < json.size() && json[i] != '"')
            i += json[i] == '\\' ? 2 : 1;
        ++i;
        return json.mid(from, i - from);
    };
    skipBlanks();
    ++i; // '{'
    // Depth 0 is the inside of the outermost object, as its brace is already passed.
    // {"a":{"b":1},"a":2} gives a and a; b stands at depth 1 and is left out.
    for (int depth = 0; i < json.size();) {
        skipBlanks();
        if (i >= json.size())
            break;
        const char c = json[i];
        if (c == '"') {
            const QByteArray text = string();
            skipBlanks();
            if (depth == 0 && i < json.size() && json[i] == ':')
                // The key's text with its escapes undone, as the parser reads it.
                keys << QJsonDocument::fromJson('[' + text + ']').array().at(0).toString();
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 is the outermost object's own, so the scan is over.
            if (depth-- == 0)
                break;
            ++i;
        } else {
            ++i;
        }
    }
    return keys;
}

} // namespace

// Cuts the leading command byte, leaving the sixteen digits that provisionOne() compares; upper
// case because that comparison heeds case.
QString Profile::record() const {
    // The set command's text: "82" and the eight record bytes.
    return outputformat::setCommandText(choice).mid(2).toUpper();
}

// Checks the whole before the parts: syntax, object, repeated keys, unknown keys, missing keys,
// then the values. The value steps can therefore count on the required keys being there. file
// serves the messages only.
Profile parseProfile(const QByteArray &json, const QString &file) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("PROFILE %1 is not JSON: %2 at byte %3")
                             .arg(file, error.errorString(), QString::number(error.offset)));
    if (!document.isObject())
        throw UsageError(QStringLiteral("PROFILE %1 is not a JSON object").arg(file));
    const QJsonObject o = document.object();
    // JSON leaves a key given twice to the reader; a profile means one value.
    const QStringList keys = topLevelKeys(json);
    // indexOf() finds the first place of a key, so a different index marks a repeat: in format,
    // buzzer, format the third key has index 2 but is found at 0.
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (keys.indexOf(keys[i]) != i)
            throw UsageError(QStringLiteral("%1 is given twice").arg(keyName(keys[i])));
    const QStringList required = {
        QStringLiteral("format"),         QStringLiteral("semicolon_before"),
        QStringLiteral("question_after"), QStringLiteral("comma_middle"),
        QStringLiteral("enter_after"),    QStringLiteral("buzzer"),
        QStringLiteral("custom_byte")};
    const QStringList optional = {QStringLiteral("address"), QStringLiteral("mode")};
    // Without this, a misspelled optional key such as "adress" would be ignored and the reader's
    // address left as it was, with no word about it.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!required.contains(it.key()) && !optional.contains(it.key()))
            throw UsageError(
                QStringLiteral("%1 is not known; the keys are %2")
                    .arg(keyName(it.key()), (required + optional).join(QStringLiteral(", "))));
    for (const QString &key : required)
        if (!o.contains(key))
            throw UsageError(QStringLiteral("%1 is missing").arg(keyName(key)));

    Profile p;
    p.choice.code =
        formatCode(keyName(QStringLiteral("format")),
                   text(o, QStringLiteral("format"), QStringLiteral("the code in hex")));
    p.choice.semicolonBefore = boolean(o, QStringLiteral("semicolon_before"));
    p.choice.questionAfter = boolean(o, QStringLiteral("question_after"));
    p.choice.commaMiddle = boolean(o, QStringLiteral("comma_middle"));
    p.choice.enterAfter = boolean(o, QStringLiteral("enter_after"));
    p.choice.bigBuzzer =
        oneOf(keyName(QStringLiteral("buzzer")),
              text(o, QStringLiteral("buzzer"), QStringLiteral("big or small")),
              {QStringLiteral("big"), QStringLiteral("small")}) == QLatin1String("big");
    // The key must be given, but null is a valid value and means no custom byte: customOn is then
    // left at its default.
    if (!o.value(QStringLiteral("custom_byte")).isNull()) {
        p.choice.customOn = true;
        p.choice.customByte = hexByte(
            keyName(QStringLiteral("custom_byte")),
            text(o, QStringLiteral("custom_byte"), QStringLiteral("two hex digits or null")));
    }
    // Unlike custom_byte, this key may be left out but not be null: text() refuses a value that is
    // not a string.
    if (o.contains(QStringLiteral("address"))) {
        p.address =
            readerAddress(keyName(QStringLiteral("address")),
                          text(o, QStringLiteral("address"), QStringLiteral("two hex digits")));
    }
    // Left unset without the key, which tells provisionOne() to send no mode at all.
    if (o.contains(QStringLiteral("mode")))
        p.active =
            oneOf(keyName(QStringLiteral("mode")),
                  text(o, QStringLiteral("mode"), QStringLiteral("active or passive")),
                  {QStringLiteral("active"), QStringLiteral("passive")}) == QLatin1String("active");
    return p;
}

int provision(Context &c, const Args &a) {
    if (a.positional().size() != 1)
        throw UsageError(QStringLiteral("provision: give one PROFILE file (- for standard input)"));
    const QString file = a.positional().first();
    // A profile is a few hundred bytes: a regular file (or standard input)
    // of at most this is read, anything else refused by name.
    constexpr std::size_t kProfileLimit = rfid::files::kMiB;
    std::string bytes;
    if (const rfid::files::Error why = rfid::files::readFile(
            QFile::encodeName(file).toStdString(), kProfileLimit, bytes, /*standardInput=*/true))
        throw UsageError(QStringLiteral("PROFILE %1 cannot be read: %2")
                             .arg(file, QString::fromLocal8Bit(why.reason.c_str())));
    // Parsed here, before readers are chosen and signals are taken over, so a UsageError leaves
    // both untouched.
    const Profile profile =
        parseProfile(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), file);

    QString why;
    const std::vector<FleetReader> readers = chooseReaders(c, a, &why);
    if (readers.empty())
        throw CommandError(kExitNoReader, QStringLiteral("no reader"),
                           QStringLiteral("no reader: ") + why);

    // A signal lets each reader finish the exchange it is in: the readers'
    // threads do not take it (they would break off a read), this one does
    // and tells them.
    struct sigaction action {};
    // The flags stay zero, so without SA_RESTART a blocking call on a thread that takes the signal
    // may end with EINTR. That is why the readers' threads must have it blocked.
    action.sa_handler = onProvisionSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // A new thread inherits the mask of the one that creates it, so this has to come before the
    // threads start; blocking inside them would leave a gap at their beginning.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // One thread a reader: the library serves different readers at once.
    std::vector<Result> results(readers.size());
    std::vector<std::thread> threads;
    threads.reserve(readers.size());
    Session &session = c.session();
    // i is captured by value, as the loop changes it while the threads run. The rest is captured
    // by reference and must outlive the threads, which the joins below ensure.
    for (std::size_t i = 0; i < readers.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = provisionOne(session, readers[i], profile, c.address);
            // The reader may have been chosen without an id; the session is asked for it after the
            // run.
            if (results[i].reader.id.isEmpty())
                results[i].reader.id = chosenReaderId(session);
        });
    // A signal that came while the threads were being started has been pending and is delivered
    // now, so it is not lost.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    // Joining goes on after a signal, as the handler merely sets the flag. The results must not be
    // read before the last join.
    for (std::thread &t : threads)
        t.join();

    int exit = kExitOk;
    QJsonArray all;
    for (const Result &r : results) {
        all.append(jsonOf(r));
        // kExitNoReader outranks kExitFailure whatever the order: failure, no reader, failure ends
        // as kExitNoReader, because a failure only replaces kExitOk.
        if (r.exit == kExitNoReader || (r.exit == kExitFailure && exit == kExitOk))
            exit = r.exit;
        // Goes to standard error in both output forms and under quiet too, so a failed reader is
        // named even when no table is printed.
        if (!r.ok)
            warn(QStringLiteral("%1: %2").arg(r.reader.id,
                                              r.error.isEmpty() ? differedText(r) : r.error));
    }
    QJsonValue error;
    // A signal overrides the readers' statuses, even if they all finished well. The status follows
    // the shell's custom: SIGINT, 2, gives 130 and SIGTERM, 15, gives 143.
    if (const int signal = g_signal) {
        exit = 128 + signal;
        error = errorJson(
            QStringLiteral("interrupted"),
            QStringLiteral("interrupted by %1")
                .arg(signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
        warn(error.toObject().value(QStringLiteral("message")).toString());
    } else if (exit != kExitOk) {
        error = errorJson(exit == kExitNoReader ? QStringLiteral("no reader")
                                                : QStringLiteral("failure"),
                          QStringLiteral("not every reader is as the profile says"));
    }
    // "ok" is derived from the merged status, so the JSON and the returned status agree. quiet
    // drops the table but not the JSON, and error is still null here when everything went well.
    if (c.json())
        writeOut(jsonLine(
            resultJson(exit == kExitOk, QJsonValue(), error, {{QStringLiteral("readers"), all}})));
    else if (!c.style.quiet)
        writeOut(table(results));
    return exit;
}

} // namespace rfidctl
