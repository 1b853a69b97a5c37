#include "watch.h"

#include "cardnumbers.h"
#include "files.h"
#include "fleet.h"
#include "iso15693lines.h"
#include "mifarelines.h"
#include "site.h"
#include "typeblines.h"
#include "ultralightlines.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfidctl {

namespace {

// The families in the order a round polls them: the Ultralight before the
// Mifare card, as the Mifare card-number command answers with the
// Ultralight's first four UID bytes when no Mifare card is there.
const QStringList &families() {
    static const QStringList all{QStringLiteral("ultralight"), QStringLiteral("mifare"),
                                 QStringLiteral("typeb"), QStringLiteral("iso15693")};
    return all;
}

constexpr int kDefaultIntervalMs = 100;

// --- Stopping: a signal or enough cards ---------------------------------------------

std::atomic<bool> g_stop{false};
std::atomic<bool> g_signalled{false};
std::atomic<bool> g_timedOut{false};
std::atomic<bool> g_sinkStopped{false}; // the sink cannot go on (the broker refused)
// The register could not be written: the reader of a pipe went away (the
// run ends quietly), or the output failed (it ends with kExitOutput).
std::atomic<bool> g_pipeClosed{false};
std::atomic<bool> g_writeFailed{false};
int g_wake[2] = {-1, -1}; // a pipe: readable once the register is to stop

void wakeAll() {
    g_stop = true;
    const char byte = 1;
    // Nothing to do when the pipe is full: it is readable already.
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

extern "C" void onSignal(int) {
    g_signalled = true;
    wakeAll();
}

// Waits ms, or less when the register is to stop.
void pause(int ms) {
    pollfd fd{g_wake[0], POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    while (!g_stop) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        if (::poll(&fd, 1, static_cast<int>(left)) > 0)
            return;
    }
}

// --- What a poll finds --------------------------------------------------------------

// The UIDs of the family's cards in the field, as the reader gives them;
// nullopt when the reader could not be asked (no reader, no answer, a lost
// packet): what lies in the field is then not known.
std::optional<QStringList> poll(Session &session, const QString &family, const QString &address,
                                int device, QString *error) {
    const texts::Command command =
        family == QLatin1String("mifare")       ? mifare::cardNumber(true, false)
        : family == QLatin1String("ultralight") ? ultralight::cardNumber(true)
        : family == QLatin1String("typeb")      ? typeb::cardRequest()
                                                : iso15693::inventory();
    const Outcome outcome = session.run(command, address, device);
    if (outcome.exit == kExitNoReader) {
        *error = outcome.error;
        return std::nullopt;
    }
    // A failure status: the reader finds no card of the family.
    if (outcome.exit != kExitOk)
        return QStringList();
    const QJsonObject &o = outcome.json;
    QStringList uids;
    if (family == QLatin1String("iso15693")) {
        for (const QJsonValue &card : o.value(QStringLiteral("cards")).toArray())
            uids << card.toString();
    } else {
        uids << o.value(family == QLatin1String("typeb") ? QStringLiteral("pupi")
                                                         : QStringLiteral("uid"))
                    .toString();
    }
    uids.removeAll(QString());
    return uids;
}

// --- The register's lines -----------------------------------------------------------

enum class Shape { Text, Csv, Jsonl };

const QStringList kColumns{QStringLiteral("time"),   QStringLiteral("reader"),
                           QStringLiteral("family"), QStringLiteral("uid"),
                           QStringLiteral("dec10"),  QStringLiteral("dec10_reversed"),
                           QStringLiteral("dec8"),   QStringLiteral("facility_card")};

} // namespace

QJsonObject arrivalJson(const QDateTime &time, const QString &reader, const QString &family,
                        const QString &uid) {
    const texts::CardNumbers n = texts::cardNumbers(uid);
    const QStringList values{time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs),
                             reader,
                             family,
                             uid,
                             n.dec10,
                             n.dec10Reversed,
                             n.dec8,
                             n.facilityCard};
    QJsonObject o;
    for (qsizetype i = 0; i < kColumns.size(); ++i)
        o.insert(kColumns[i], values[i]);
    return o;
}

namespace {

QString csvField(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

class Register {
public:
    Register(int fd, Shape shape, qint64 limit, int readerWidth)
        : m_fd(fd), m_shape(shape), m_limit(limit), m_readerWidth(readerWidth) {
        m_clock.start();
        // A header for a CSV output that holds nothing yet; appended to, it
        // keeps the one it has.
        struct stat st {};
        const bool empty = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0;
        if (shape == Shape::Csv && empty)
            put(kColumns.join(QLatin1Char(',')));
    }

    // Where every card and presence change also goes; none by default.
    void setSink(WatchSink *sink) { m_sink = sink; }

    void presence(const QString &reader, bool online) {
        if (m_sink)
            m_sink->presence(reader, online);
    }

    // Writes the card's line; false when the register is full (--count) or
    // cannot be written.
    bool card(const QDateTime &time, const QString &reader, const QString &family,
              const QString &uid) {
        std::lock_guard lock(m_mutex);
        if ((m_limit > 0 && m_cards >= m_limit) || m_writeFailed)
            return false;
        const QJsonObject arrival = arrivalJson(time, reader, family, uid);
        QStringList values;
        for (const QString &column : kColumns)
            values << arrival.value(column).toString();
        switch (m_shape) {
        case Shape::Text:
            put(QStringList{values[0], values[1].leftJustified(m_readerWidth),
                            values[2].leftJustified(10), values[3].leftJustified(16), values[4],
                            values[5], values[6], values[7]}
                    .join(QLatin1Char(' ')));
            break;
        case Shape::Csv: {
            QStringList fields;
            for (const QString &v : values)
                fields << csvField(v);
            put(fields.join(QLatin1Char(',')));
            break;
        }
        case Shape::Jsonl:
            put(QString::fromUtf8(QJsonDocument(arrival).toJson(QJsonDocument::Compact)));
            break;
        }
        if (m_writeFailed) {
            // No card is dropped silently: the run stops at the first that
            // cannot be written, and says which it was.
            if (!g_pipeClosed)
                std::fprintf(stderr,
                             "rfidctl: stopped: the card %s %s of %s seen at %s and any after it "
                             "are not in the register\n",
                             family.toUtf8().constData(), uid.toUtf8().constData(),
                             reader.toUtf8().constData(), values[0].toUtf8().constData());
            return false;
        }
        if (m_sink)
            m_sink->arrival(reader, arrival);
        ++m_cards;
        ++m_byFamily[family];
        return m_limit == 0 || m_cards < m_limit;
    }

    qint64 cards() {
        std::lock_guard lock(m_mutex);
        return m_cards;
    }

    void unanswered() {
        std::lock_guard lock(m_mutex);
        ++m_unanswered;
    }

    // The summary, on standard error: the register's own output stays lines
    // of cards only, whatever is appended to it.
    void summary(int readers) {
        std::lock_guard lock(m_mutex);
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        const QString ended = g_signalled                     ? QStringLiteral("signal")
                              : g_sinkStopped                 ? QStringLiteral("mqtt")
                              : g_writeFailed || g_pipeClosed ? QStringLiteral("output")
                              : g_timedOut                    ? QStringLiteral("timeout")
                                                              : QStringLiteral("count");
        if (m_shape == Shape::Jsonl) {
            QJsonObject families;
            for (auto it = m_byFamily.begin(); it != m_byFamily.end(); ++it)
                families.insert(it.key(), it.value());
            const QJsonObject s{{QStringLiteral("cards"), m_cards},
                                {QStringLiteral("families"), families},
                                {QStringLiteral("readers"), readers},
                                {QStringLiteral("seconds"), qRound(seconds * 1000) / 1000.0},
                                {QStringLiteral("unanswered_polls"), m_unanswered},
                                {QStringLiteral("ended_by"), ended}};
            std::fprintf(stderr, "%s\n",
                         QJsonDocument(QJsonObject{{QStringLiteral("summary"), s}})
                             .toJson(QJsonDocument::Compact)
                             .constData());
            return;
        }
        QStringList parts;
        for (auto it = m_byFamily.begin(); it != m_byFamily.end(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key(), QString::number(it.value()));
        std::fprintf(
            stderr, "%s\n",
            QStringLiteral("# %1 card%2%3 from %4 reader%5 in %6 s; %7 poll%8 unanswered; "
                           "%9")
                .arg(QString::number(m_cards), m_cards == 1 ? QString() : QStringLiteral("s"),
                     parts.isEmpty() ? QString()
                                     : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
                                           QLatin1Char(')'),
                     QString::number(readers), readers == 1 ? QString() : QStringLiteral("s"),
                     QString::number(seconds, 'f', 3), QString::number(m_unanswered),
                     m_unanswered == 1 ? QString() : QStringLiteral("s"), endingLine(ended))
                .toUtf8()
                .constData());
    }

private:
    // One line, one write: on its way at once, so an interrupted run loses
    // nothing written, and whole among other programs appending to the file.
    void put(const QString &line) {
        if (m_fd < 0) // --quiet, the broker's only
            return;
        const QByteArray bytes = line.toUtf8() + '\n';
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n =
                ::write(m_fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The reader of a pipe that went away wants no more: the run
                // ends quietly. Any other failure ends it too, said once.
                if (errno == EPIPE) {
                    g_pipeClosed = true;
                } else {
                    std::fprintf(stderr, "rfidctl: the register cannot be written: %s\n",
                                 std::strerror(errno));
                    g_writeFailed = true;
                }
                m_writeFailed = true;
                wakeAll();
                return;
            }
            at += n;
        }
    }

    std::mutex m_mutex;
    const int m_fd;
    const Shape m_shape;
    const qint64 m_limit; // 0: no limit
    const int m_readerWidth;
    QElapsedTimer m_clock;
    qint64 m_cards = 0;
    qint64 m_unanswered = 0;
    QMap<QString, qint64> m_byFamily;
    bool m_writeFailed = false;
    WatchSink *m_sink = nullptr;
};

// One reader's polling, on a thread of its own.
void watchReader(Session &session, FleetReader reader, const QStringList &watched,
                 const QString &address, int intervalMs, Register &out) {
    // The cards in the field at the last poll, "family uid", in order.
    QStringList present;
    bool answering = true;
    const auto waitCard =
        reinterpret_cast<int (*)(int, int)>(session.library().symbol("rfidReaderWaitCard"));
    std::optional<bool> online; // as last handed to the sink
    while (!g_stop) {
        QStringList now;
        QStringList ultralights;
        bool ultralightsKnown = true;
        for (const QString &family : families()) {
            // The Ultralight is asked for also when only Mifare cards are
            // watched, to tell it from one.
            const bool written = watched.contains(family);
            const bool asked = written || (family == QLatin1String("ultralight") &&
                                           watched.contains(QLatin1String("mifare")));
            if (!asked || g_stop)
                continue;
            QString error;
            std::optional<QStringList> found =
                poll(session, family, address, reader.device, &error);
            if (reader.id.isEmpty())
                reader.id = chosenReaderId(session);
            const QString id = reader.id.isEmpty() ? QStringLiteral("-") : reader.id;
            if (online != found.has_value() && !reader.id.isEmpty()) {
                online = found.has_value();
                out.presence(id, *online);
            }
            if (family == QLatin1String("ultralight"))
                ultralightsKnown = found.has_value();
            // Without the Ultralight's answer, a Mifare answer may be an
            // Ultralight's first UID bytes: what lies in the field is not known.
            const bool unknown = !found || (family == QLatin1String("mifare") && !ultralightsKnown);
            if (unknown) {
                // Not known: the family's cards are taken to stay where they were.
                for (const QString &card : present)
                    if (card.section(QLatin1Char(' '), 0, 0) == family)
                        now << card;
                if (!found) {
                    out.unanswered();
                    if (answering)
                        std::fprintf(stderr, "rfidctl: %s: %s\n", id.toUtf8().constData(),
                                     error.toUtf8().constData());
                    answering = false;
                }
                continue;
            }
            if (!answering)
                std::fprintf(stderr, "rfidctl: %s: answers again\n", id.toUtf8().constData());
            answering = true;
            // Taken when a card arrives only: the local time takes a lock
            // that every reader's thread would wait for at every poll.
            std::optional<QDateTime> time;
            for (const QString &uid : *found) {
                if (family == QLatin1String("ultralight"))
                    ultralights << uid;
                // The Ultralight answering the Mifare command is the same card.
                if (family == QLatin1String("mifare") &&
                    std::any_of(ultralights.begin(), ultralights.end(),
                                [&](const QString &u) { return u.startsWith(uid); }))
                    continue;
                const QString card = family + QLatin1Char(' ') + uid;
                if (!written || now.contains(card))
                    continue;
                now << card;
                if (!present.contains(card) && !time)
                    time = QDateTime::currentDateTime();
                if (!present.contains(card) && !out.card(*time, id, family, uid)) {
                    wakeAll(); // the register is full, or cannot be written
                    return;
                }
            }
        }
        present = now;
        // A reader told of its cards' comings and goings waits for them;
        // the others are polled again after the interval.
        if (!waitCard || waitCard(reader.device, -1) < 0)
            pause(intervalMs);
    }
}

} // namespace

QList<Option> watchOptions() {
    return QList<Option>{
               {QStringLiteral("family"), QStringLiteral("mifare|ultralight|typeb|iso15693|all"),
                QStringLiteral("the cards looked for (default all)")},
               {QStringLiteral("csv"), QString(), QStringLiteral("lines as CSV, with a header")},
               {QStringLiteral("jsonl"), QString(),
                QStringLiteral("one JSON object a line (--json says the same)")},
               {QStringLiteral("count"), QStringLiteral("N"), QStringLiteral("end after N cards")},
               {QStringLiteral("timeout"), QStringLiteral("SECONDS"),
                QStringLiteral("end after SECONDS; exit status 3 when no card came")},
               {QStringLiteral("out"), QStringLiteral("FILE"),
                QStringLiteral("append the lines to FILE instead of standard output")},
               {QStringLiteral("interval"), QStringLiteral("MS"),
                QStringLiteral("time between polls of a reader, 0 to 60000 (default 100)")}} +
           mqttWatchOptions();
}

int watch(Context &c, const Args &a) {
    const QString family =
        oneOf(QStringLiteral("family"), a.value(QStringLiteral("family"), QStringLiteral("all")),
              families() + QStringList{QStringLiteral("all")});
    const QStringList watched = family == QLatin1String("all") ? families() : QStringList{family};
    // --json is the common option's name for JSON: here a JSON object a line.
    const bool jsonl = a.flag(QStringLiteral("jsonl")) || c.json();
    if (a.flag(QStringLiteral("csv")) && jsonl)
        throw UsageError(QStringLiteral("--csv and --jsonl: give one of them"));
    // Before any reader is opened: an MQTT option that does not fit is refused.
    const std::unique_ptr<WatchSink> sink = mqttSink(a, c.style.quiet);
    if (c.style.quiet && !sink)
        throw UsageError(QStringLiteral("watch: --quiet leaves nothing to write"));
    if (c.style.quiet && a.has(QStringLiteral("out")))
        throw UsageError(QStringLiteral("--quiet and --out: give one of them"));
    const Shape shape = a.flag(QStringLiteral("csv")) ? Shape::Csv
                        : jsonl                       ? Shape::Jsonl
                                                      : Shape::Text;
    const qint64 count = number(a, QStringLiteral("count"), 0, 1, 1000000000);
    const int intervalMs = number(a, QStringLiteral("interval"), kDefaultIntervalMs, 0, 60000);
    const int timeoutSeconds = number(a, QStringLiteral("timeout"), 0, 1, 2000000);
    int fd = c.style.quiet ? -1 : STDOUT_FILENO;
    if (a.has(QStringLiteral("out"))) {
        // By the rules of files.h: a planted link is refused, a FIFO that no
        // program reads is not waited for.
        rfid::files::Error why;
        fd = rfid::files::openAppend(
            QFile::encodeName(a.value(QStringLiteral("out"))).toStdString(), why);
        if (fd < 0)
            throw OutputError(QStringLiteral("--out: %1 cannot be opened: %2")
                                  .arg(a.value(QStringLiteral("out")),
                                       QString::fromLocal8Bit(why.reason.c_str())));
    }

    if (!c.session().library().load())
        throw CommandError(kExitNoReader, QStringLiteral("no reader"),
                           QStringLiteral("no reader: ") + c.session().readerError(0));
    // A watch runs for long: what it changes in a state file is written at
    // once, and no lock is held between its polls.
    c.session().library().control("state_defer", "0");
    const bool all = a.flag(QStringLiteral("all"));
    QString why;
    std::vector<FleetReader> readers = chooseReaders(c, a, &why);
    if (readers.empty() && !all)
        throw CommandError(kExitNoReader, QStringLiteral("no reader"),
                           QStringLiteral("no reader: ") + why);

    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw CommandError(kExitNoReader, QStringLiteral("no reader"),
                           QString::fromLocal8Bit(std::strerror(errno)));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of the output that goes away is seen as a failed write.
    std::signal(SIGPIPE, SIG_IGN);

    int readerWidth = 1;
    for (const FleetReader &r : readers)
        readerWidth = std::max(readerWidth, static_cast<int>(r.id.size()));
    Register out(fd, shape, count, readerWidth);
    if (sink) {
        QStringList ids;
        for (const FleetReader &r : readers)
            ids << r.id;
        ids.removeAll(QString());
        sink->start(ids, [] {
            g_sinkStopped = true;
            wakeAll();
        });
        out.setSink(sink.get());
    }
    Session &session = c.session();
    std::vector<std::thread> threads;
    QStringList watching;
    const auto start = [&](const std::vector<FleetReader> &more) {
        for (const FleetReader &reader : more) {
            watching << reader.id;
            threads.emplace_back(watchReader, std::ref(session), reader, std::cref(watched),
                                 std::cref(c.address), intervalMs, std::ref(out));
        }
    };
    start(readers);
    // With --all, readers that come later are watched too: looked for once a
    // second, and while there is none, said once.
    if (readers.empty())
        std::fprintf(stderr, "rfidctl: no reader yet: %s; waiting for one\n",
                     why.toUtf8().constData());
    QElapsedTimer clock;
    clock.start();
    while (!g_stop) {
        const qint64 left =
            timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 - clock.elapsed() : 1000;
        if (left <= 0) {
            g_timedOut = true;
            wakeAll();
            break;
        }
        pause(static_cast<int>(std::min<qint64>(left, all ? 1000 : left)));
        if (all && !g_stop)
            start(readersAdded(session, watching));
    }
    // The readers' waits for cards end too.
    if (const auto cancel =
            reinterpret_cast<int (*)()>(session.library().symbol("rfidReaderWaitCancel")))
        cancel();
    for (std::thread &t : threads)
        t.join();
    if (fd >= 0 && fd != STDOUT_FILENO)
        ::close(fd);
    if (!g_pipeClosed)
        out.summary(static_cast<int>(watching.size()));
    // What is on its way to the broker goes, or waits in the spool.
    const int delivered = sink ? sink->finish() : kExitOk;
    if (g_pipeClosed)
        return delivered;
    if (g_writeFailed)
        return kExitOutput;
    if (delivered != kExitOk)
        return delivered;
    return g_timedOut && out.cards() == 0 ? kExitNoReader : kExitOk;
}

} // namespace rfidctl
