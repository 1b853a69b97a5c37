#include "dumps.h"

#include "files.h"
#include "output.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace rfidctl {

namespace {

// The status code of a reply that finds no card in the field.
const QString kNoCardCode = QStringLiteral("83");

// The dump's format: --format, else the file's extension; standard input
// and output have none, so they need --format.
dumps::Format formatFor(const Args &a, const QString &option, const QString &name,
                        const QString &formatOption = QStringLiteral("format")) {
    if (a.has(formatOption)) {
        const QString word = a.value(formatOption);
        const std::optional<dumps::Format> named = dumps::formatNamed(word);
        if (!named)
            throw UsageError(
                QStringLiteral("--%1: '%2' is none of %3")
                    .arg(formatOption, word, dumps::formatNames().join(QStringLiteral(", "))));
        return *named;
    }
    if (name == QLatin1String("-"))
        throw UsageError(
            QStringLiteral("--%1 -: give the format with --%2").arg(option, formatOption));
    const std::optional<dumps::Format> format = dumps::formatOf(name);
    if (!format)
        throw UsageError(QStringLiteral("--%1: '%2' has none of the extensions %3 (or give --%4)")
                             .arg(option, name, dumps::formatList(), formatOption));
    return *format;
}

// A dump is kilobytes; anything much larger is not one.
constexpr std::size_t kDumpLimit = rfid::files::kMiB;

std::string localName(const QString &name) {
    // The file functions take the name as the system's own bytes, so it goes through the file name
    // encoding; their reasons come back through the local 8-bit encoding below.
    return QFile::encodeName(name).toStdString();
}
QString reasonOf(const rfid::files::Error &error) {
    return QString::fromLocal8Bit(error.reason.c_str());
}

// The bytes of a dump file (a regular file only), or of standard input for
// "-", at most kDumpLimit of them.
QByteArray readDumpFile(const QString &name) {
    std::string bytes;
    if (const rfid::files::Error why =
            rfid::files::readFile(localName(name), kDumpLimit, bytes, /*standardInput=*/true))
        throw UsageError(QStringLiteral("--in: cannot read '%1': %2").arg(name, reasonOf(why)));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A dump holds the card's keys: a new file is the user's alone. A device or
// a FIFO is written into.
constexpr rfid::files::WriteOptions kDumpFile{/*secret=*/true, /*intoSpecial=*/true};

// The signal that asked a dump or restore to stop (SIGINT, SIGTERM), 0 while
// none did.
std::atomic<int> g_signal{0};

extern "C" void onDumpSignal(int signal) {
    g_signal = signal;
}

QString signalName(int signal) {
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// A run cut short keeps what it read under a name of its own, never over the
// dump that was there: "card.json" as "card.partial.json".
QString partialName(const QString &name) {
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return base + QStringLiteral(".partial") +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString sizeText(const QString &uid, const QString &size) {
    return QStringLiteral("%1 (%2)").arg(uid.isEmpty() ? QStringLiteral("of no known UID") : uid,
                                         size);
}

} // namespace

QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// A non-empty unit is what marks a run of blocks; text() and json() test it to tell such a run
// from a named step.
Part Part::blocks(const QString &unit, int first, int count) {
    Part p;
    p.unit = unit;
    p.first = first;
    p.count = count;
    return p;
}

Part Part::ofSector(int sector, int first, int count) {
    Part p = blocks(QStringLiteral("block"), first, count);
    p.sector = sector;
    return p;
}

Part Part::named(const QString &step) {
    Part p;
    p.step = step;
    return p;
}

QString Part::text() const {
    if (unit.isEmpty())
        return step;
    const QString run =
        count == 1 ? QStringLiteral("%1 %2").arg(unit, QString::number(first))
                   : QStringLiteral("%1s %2 to %3")
                         .arg(unit, QString::number(first), QString::number(first + count - 1));
    return sector < 0 ? run : QStringLiteral("sector %1 (%2)").arg(QString::number(sector), run);
}

QJsonObject Part::json() const {
    QJsonObject o{{QStringLiteral("where"), text()}};
    if (!unit.isEmpty()) {
        o.insert(QStringLiteral("unit"), unit);
        o.insert(QStringLiteral("first"), first);
        o.insert(QStringLiteral("count"), count);
    }
    if (sector >= 0)
        o.insert(QStringLiteral("sector"), sector);
    return o;
}

DumpOut::DumpOut(const Args &a, const Context &c)
    : m_name(a.required(QStringLiteral("out"))),
      m_format(formatFor(a, QStringLiteral("out"), m_name)),
      m_force(a.flag(QStringLiteral("force"))) {
    if (toStandardOutput()) {
        if (c.json())
            throw UsageError(QStringLiteral("--out - puts the dump on standard output: --json "
                                            "cannot go there too"));
        return;
    }
    // Checked before anything is sent; written whole at the end, or not at
    // all: a file that was there stays as it was when the new one cannot be
    // written.
    if (const rfid::files::Error why = rfid::files::checkWritable(localName(m_name), kDumpFile))
        throw OutputError(
            QStringLiteral("--out: cannot write '%1': %2").arg(m_name, reasonOf(why)));
}

QString DumpOut::commit(const dumps::Dump &dump) {
    return commitTo(m_name, dump);
}

QString DumpOut::commitTo(const QString &name, const dumps::Dump &dump) const {
    const QByteArray bytes = dumps::serialize(dump, m_format);
    if (name == QLatin1String("-")) {
        writeOut(bytes);
        return outputError();
    }
    if (const rfid::files::Error why = rfid::files::writeFile(
            localName(name), std::string_view(bytes.constData(), bytes.size()), kDumpFile))
        return QStringLiteral("cannot write '%1': %2").arg(name, reasonOf(why));
    return {};
}

QString DumpOut::leftOutRefusal(const dumps::Dump &dump) const {
    const QStringList lost = dumps::leftOut(dump, m_format);
    if (lost.isEmpty())
        return {};
    const QString what = lost.join(QStringLiteral("; "));
    if (m_force) {
        warn(QStringLiteral("--out: %1 written without %2 (--force)")
                 .arg(dumps::formatName(m_format), what));
        return {};
    }
    return QStringLiteral("%1 cannot hold %2: nothing written (--force writes the rest, or "
                          "give --format json)")
        .arg(dumps::formatName(m_format), what);
}

DumpIn readDump(const Args &a, const QList<dumps::Layout> &layouts, const QString &formatOption) {
    return readDump(
        a, [&](const QByteArray &) { return layouts; }, formatOption);
}

DumpIn readDump(const Args &a,
                const std::function<QList<dumps::Layout>(const QByteArray &)> &layoutsOf,
                const QString &formatOption) {
    DumpIn in;
    in.name = a.required(QStringLiteral("in"));
    const dumps::Format named = formatFor(a, QStringLiteral("in"), in.name, formatOption);
    const QByteArray bytes = readDumpFile(in.name);
    in.format = dumps::formatOfContent(bytes, named);
    QString why;
    const std::optional<dumps::Dump> dump = dumps::parse(bytes, in.format, layoutsOf(bytes), &why);
    if (!dump)
        throw UsageError(QStringLiteral("--in: %1: %2").arg(in.name, why));
    in.dump = *dump;
    return in;
}

Run::Run(Context &c) : m_c(c), m_device(c.deviceNumber()) {
    // SIGINT and SIGTERM end the run after the exchange under way: a card
    // left half written by a command broken off is worse than one whose
    // restore stopped between two blocks.
    struct sigaction action {};
    action.sa_handler = onDumpSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Run::exchange(const texts::Command &command, const Part &where, Outcome *outcome) {
    return exchange(command, where, outcome, true);
}

bool Run::exchange(const texts::Command &command, const Part &where, Outcome *outcome, bool keep) {
    if (const int signal = g_signal) {
        m_interrupted = true;
        stop(128 + signal, QStringLiteral("interrupted"),
             QStringLiteral("interrupted by %1 before %2: nothing more sent")
                 .arg(signalName(signal), where.text()));
        return false;
    }
    // The signals wait while the exchange is under way (its read is not
    // broken off); they come when it is done.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    *outcome = m_c.session().run(command, m_c.address, m_device);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    ++m_exchanges;
    if (outcome->exit == kExitOk)
        return true;
    if (outcome->exit == kExitNoReader) {
        m_stop = *outcome;
        return false;
    }
    if (outcome->json.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")) ==
        kNoCardCode) {
        // Nothing further can be read or written: said once, not per sector.
        stop(kExitFailure, QStringLiteral("no card"),
             QStringLiteral("no card in the field (%1: %2)").arg(where.text(), outcome->error));
        return false;
    }
    if (keep)
        fail(where, QStringLiteral("failure"), outcome->error,
             outcome->json.value(QStringLiteral("error")).toObject());
    return false;
}

// Only notes the end; nothing is thrown, and callers must test stopped() before their next step. A
// later stop replaces an earlier one.
void Run::stop(int exit, const QString &kind, const QString &why) {
    Outcome o;
    o.exit = exit;
    o.kind = kind;
    o.error = why;
    m_stop = o;
}

std::optional<QByteArray> Run::read(const texts::Command &command, const Part &where, int bytes,
                                    QString *uid) {
    Outcome o;
    if (!exchange(command, where, &o, true))
        return std::nullopt;
    // Filled only while still empty, so one string can be passed to a whole series of reads and
    // keeps the first UID a reply gave. It is set even if the data turn out to have the wrong
    // length.
    if (uid && uid->isEmpty())
        *uid = o.json.value(QStringLiteral("uid")).toString();
    return dataOf(o, where, bytes, true);
}

// Like read(), but neither a refusal nor a reply of the wrong length is recorded. An empty result
// therefore has to be followed by a look at stopped(), as a lost reader or card gives the same.
std::optional<QByteArray> Run::probe(const texts::Command &command, const Part &where, int bytes,
                                     QString *uid) {
    Outcome o;
    if (!exchange(command, where, &o, false))
        return std::nullopt;
    if (uid && uid->isEmpty())
        *uid = o.json.value(QStringLiteral("uid")).toString();
    return dataOf(o, where, bytes, false);
}

// Hands back the whole reply, with no check of its data, for callers that need other fields.
std::optional<Outcome> Run::probe(const texts::Command &command, const Part &where) {
    Outcome o;
    if (!exchange(command, where, &o, false))
        return std::nullopt;
    return o;
}

std::optional<QByteArray> Run::dataOf(const Outcome &o, const Part &where, int bytes, bool keep) {
    const QByteArray data =
        QByteArray::fromHex(o.json.value(QStringLiteral("data")).toString().toLatin1());
    if (data.size() == bytes)
        return data;
    if (keep)
        fail(where, QStringLiteral("failure"),
             QStringLiteral("the reply holds %1 data bytes, %2 expected")
                 .arg(QString::number(data.size()), QString::number(bytes)));
    return std::nullopt;
}

// The caller does the comparing and passes its verdict in same; the two byte arrays serve the
// message alone. The verdict is returned so that the call can stand in a condition.
bool Run::readsBack(const Part &where, const QByteArray &back, const QByteArray &written,
                    bool same) {
    if (!same)
        fail(where, QStringLiteral("read back"),
             QStringLiteral("reads back %1, the file holds %2").arg(hexOf(back), hexOf(written)));
    return same;
}

// Says the failure at once on standard error and keeps it for the JSON that finish() prints, with
// the reply's status code when there is one.
void Run::fail(const Part &where, const QString &kind, const QString &why,
               const QJsonObject &reply) {
    warn(where.text() + QStringLiteral(": ") + why);
    QJsonObject error = errorJson(kind, why);
    if (reply.contains(QStringLiteral("code")))
        error.insert(QStringLiteral("code"), reply.value(QStringLiteral("code")));
    QJsonObject failure = where.json();
    failure.insert(QStringLiteral("error"), error);
    m_failures.append(failure);
    // Once a failure of another kind is recorded this stays false, and finish() then names the
    // run's error "failure" instead of "read back".
    m_onlyReadBacks = m_onlyReadBacks && kind == QLatin1String("read back");
}

int Run::finish(const QString &line, QJsonObject json, bool lineToStandardError) {
    Outcome out;
    // A stop outranks the recorded failures in the exit status and the message; the failures still
    // appear in the JSON. The lines of the exchange that stopped the run are dropped, as they
    // belong to a single reply and not to the run.
    if (m_stop) {
        out = *m_stop;
        out.lines.clear();
    } else if (!m_failures.isEmpty()) {
        out.exit = kExitFailure;
        out.kind = m_onlyReadBacks ? QStringLiteral("read back") : QStringLiteral("failure");
        out.error = QStringLiteral("%1 of the card's parts failed").arg(m_failures.size());
    }
    if (!line.isEmpty()) {
        // When the dump itself goes to standard output, the summary must not end up among its
        // bytes.
        if (lineToStandardError)
            warn(line);
        else
            out.lines << line;
    }
    json.insert(QStringLiteral("exchanges"), m_exchanges);
    json.insert(QStringLiteral("failures"), m_failures);
    // Built while out.error still holds its text: clearing the text first, as is done below for
    // the plain output, would take the message out of the JSON as well.
    out.json = resultJson(out.exit == kExitOk, QJsonValue(), out.errorJson(), json);
    // Each failure was said as it came; they are not summed up again.
    if (!m_stop && !m_failures.isEmpty())
        out.error.clear();
    print(out, m_c.style);
    return out.exit;
}

int finishDump(Run &run, DumpOut &out, const dumps::Dump &dump, const QString &card,
               const QString &unit, const QJsonObject &extra, const QString &after) {
    const int unread = dump.unread();
    QJsonObject json{{QStringLiteral("type"), dump.layout.type},
                     {QStringLiteral("uid"), dump.uid},
                     {QStringLiteral("file"), out.name()},
                     {QStringLiteral("format"), dumps::formatName(out.format())},
                     {QStringLiteral("blocks"), dump.layout.blockCount},
                     {QStringLiteral("unread"), unread},
                     {QStringLiteral("written"), false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    const auto line = [&](const QString &end) {
        return QStringLiteral("%1 %2: %3 of %4 %5 read in %6 exchanges%7")
            .arg(card, dump.uid, QString::number(dump.layout.blockCount - unread),
                 QString::number(dump.layout.blockCount), unit, QString::number(run.exchanges()),
                 end);
    };
    if (run.interrupted()) {
        // What was read goes to a partial file beside the dump, which stays
        // as it was; standard output gets nothing, as a reader of it could
        // not tell a partial dump.
        json.insert(QStringLiteral("interrupted"), true);
        QString end = QStringLiteral(", the rest not read (interrupted)");
        if (unread < dump.layout.blockCount && !out.toStandardOutput()) {
            const QString partial = partialName(out.name());
            const QString error = out.commitTo(partial, dump);
            json.insert(QStringLiteral("file"), partial);
            json.insert(QStringLiteral("partial"), true);
            json.insert(QStringLiteral("written"), error.isEmpty());
            if (error.isEmpty())
                end +=
                    QStringLiteral(", written to ") + partial + QStringLiteral(", a partial dump");
            else
                warn(QStringLiteral("--out: the partial dump: ") + error);
        } else {
            end += QStringLiteral(": no file written");
        }
        return run.finish(line(end), json, out.toStandardOutput());
    }
    if (run.stopped())
        return run.finish(QString(), json);
    if (unread == dump.layout.blockCount) {
        run.stop(kExitFailure, QStringLiteral("failure"),
                 QStringLiteral("nothing could be read: no file written"));
        return run.finish(QString(), json);
    }
    // The client tool's layout cannot say that a block is missing.
    if (out.format() == dumps::Format::Pm3) {
        const QString refused = out.leftOutRefusal(dump);
        if (!refused.isEmpty()) {
            run.stop(kExitFailure, QStringLiteral("failure"), QStringLiteral("--out: ") + refused);
            return run.finish(QString(), json);
        }
    }
    const QString error = out.commit(dump);
    json.insert(QStringLiteral("written"), error.isEmpty());
    if (!error.isEmpty())
        run.stop(kExitOutput, QStringLiteral("output"), QStringLiteral("--out: ") + error);
    return run.finish(
        line((error.isEmpty()
                  ? QStringLiteral(", written to ") +
                        (out.toStandardOutput() ? QStringLiteral("standard output") : out.name())
                  : QString()) +
             after),
        json, out.toStandardOutput());
}

void refuseUnknown(const dumps::Dump &dump, const std::function<bool(int)> &wanted,
                   const QString &unit, const QString &hint,
                   const std::function<bool(int)> &hinted) {
    for (int b = 0; b < dump.layout.blockCount; ++b)
        if (wanted(b) && dump.partlyUnknown(b))
            throw UsageError(
                QStringLiteral("--in: %1 %2 has bytes that are not known (\"--\"), so it cannot "
                               "be written%3")
                    .arg(unit, QString::number(b), hinted && hinted(b) ? hint : QString()));
}

void checkCard(Run &run, const Args &a, const QString &dumpUid, const QString &dumpSize,
               const QString &cardUid, const QString &cardSize) {
    // compare() gives 0 for equal texts, so anything else means another card. A dump without a UID
    // matches any card here, which leaves the size alone to decide.
    const bool otherCard = !dumpUid.isEmpty() && dumpUid.compare(cardUid, Qt::CaseInsensitive);
    if (!otherCard && dumpSize == cardSize)
        return;
    const QString why = QStringLiteral("the card in the field is %1, the dump is of %2")
                            .arg(sizeText(cardUid, cardSize), sizeText(dumpUid, dumpSize));
    // With --force the run goes on after a warning. Without it the run is stopped, and as nothing
    // is returned, the caller has to test stopped() before it writes.
    if (a.flag(QStringLiteral("force"))) {
        warn(why + QStringLiteral(": written all the same (--force)"));
        return;
    }
    run.stop(kExitFailure, QStringLiteral("wrong card"),
             why + QStringLiteral(": nothing written (--force writes it all the same)"));
}

int finishRestore(Run &run, const DumpIn &in, const QString &card, const QString &unit,
                  int restored, const QJsonObject &extra, const QString &after) {
    QJsonObject json{{QStringLiteral("type"), in.dump.layout.type},
                     {QStringLiteral("uid"), in.dump.uid},
                     {QStringLiteral("file"), in.name},
                     {QStringLiteral("format"), dumps::formatName(in.format)},
                     {QStringLiteral("restored"), restored}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    if (run.interrupted())
        json.insert(QStringLiteral("interrupted"), true);
    // A file without a UID of its own (.bin, .eml) has the card's in its blocks.
    const QString uid = in.dump.uid.isEmpty() ? dumps::checkedUidInBlocks(in.dump) : in.dump.uid;
    const QString line =
        QStringLiteral("%1%2: %3 %4 written and read back in %5 exchanges%6")
            .arg(card, uid.isEmpty() ? QString() : QLatin1Char(' ') + uid,
                 QString::number(restored), unit, QString::number(run.exchanges()),
                 run.interrupted() ? QStringLiteral(", the rest not written (interrupted)")
                                   : after);
    return run.finish(run.stopped() && !run.interrupted() ? QString() : line, json);
}

// Groups the wanted numbers from first up to, but not including, end into pairs of start and
// length, each at most most long. From 0 to 8 with most 3, and all wanted but 2 and 7, the pairs
// are (0, 2), (3, 3) and (6, 1): 2 breaks the first run, and the second is full when 6 comes. A
// most below 1 works like 1.
QList<QPair<int, int>> runsOf(int first, int end, int most,
                              const std::function<bool(int)> &wanted) {
    QList<QPair<int, int>> runs;
    for (int b = first; b < end; ++b) {
        if (!wanted(b))
            continue;
        if (!runs.isEmpty() && runs.last().first + runs.last().second == b &&
            runs.last().second < most)
            ++runs.last().second;
        else
            runs.append({b, 1});
    }
    return runs;
}

Option dumpOutOption() {
    return {QStringLiteral("out"), QStringLiteral("FILE"),
            QStringLiteral("the dump: .bin, .mfd, .eml or .json, or - for standard output")};
}
Option dumpInOption() {
    return {QStringLiteral("in"), QStringLiteral("FILE"),
            QStringLiteral("a dump: .bin, .mfd, .eml or .json (pm3 read by content), or - for "
                           "standard input")};
}
Option dumpFormatOption(bool withPm3) {
    return {QStringLiteral("format"),
            withPm3 ? QStringLiteral("bin|eml|json|pm3|mfd") : QStringLiteral("bin|eml|json|mfd"),
            QStringLiteral("the file's format, whatever its extension (needed with -)")};
}
Option forceOption(const QString &help) {
    return {QStringLiteral("force"), QString(), help};
}
Option pm3ForceOption() {
    return forceOption(
        QStringLiteral("write a pm3 dump without the blocks that could not be read"));
}

} // namespace rfidctl
