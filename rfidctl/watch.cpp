#include "watch.h"

#include "cardnumbers.h"
#include "files.h"
#include "fleet.h"
#include "iso15693lines.h"
#include "mifarelines.h"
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

    // Writes the card's line; false when the register is full (--count).
    bool card(const QDateTime &time, const QString &reader, const QString &family,
              const QString &uid) {
        std::lock_guard lock(m_mutex);
        if (m_limit > 0 && m_cards >= m_limit)
            return false;
        const texts::CardNumbers n = texts::cardNumbers(uid);
        const QStringList values{
            time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs),
            reader,
            family,
            uid,
            n.dec10,
            n.dec10Reversed,
            n.dec8,
            n.facilityCard};
        QString line;
        switch (m_shape) {
        case Shape::Text:
            line = QStringList{values[0],
                               values[1].leftJustified(m_readerWidth),
                               values[2].leftJustified(10),
                               values[3].leftJustified(16),
                               values[4],
                               values[5],
                               values[6],
                               values[7]}
                       .join(QLatin1Char(' '));
            break;
        case Shape::Csv: {
            QStringList fields;
            for (const QString &v : values)
                fields << csvField(v);
            line = fields.join(QLatin1Char(','));
            break;
        }
        case Shape::Jsonl: {
            QJsonObject o;
            for (qsizetype i = 0; i < kColumns.size(); ++i)
                o.insert(kColumns[i], values[i]);
            line = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            break;
        }
        }
        if (!put(line)) {
            // No card is dropped silently: the run stops at the first that
            // cannot be written, and says which it was.
            std::fprintf(stderr,
                         "rfidctl: stopped: the card %s %s of %s seen at %s and any after it are "
                         "not in the register\n",
                         family.toUtf8().constData(), uid.toUtf8().constData(),
                         reader.toUtf8().constData(), values[0].toUtf8().constData());
            return false;
        }
        ++m_cards;
        ++m_byFamily[family];
        return m_limit == 0 || m_cards < m_limit;
    }

    void unanswered() {
        std::lock_guard lock(m_mutex);
        ++m_unanswered;
    }

    // True when a line could not be written: the run stopped there.
    bool writeFailed() {
        std::lock_guard lock(m_mutex);
        return m_writeFailed;
    }

    void summary(int readers) {
        std::lock_guard lock(m_mutex);
        if (m_writeFailed)
            return;
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        const QString ended = g_signalled ? QStringLiteral("signal") : QStringLiteral("count");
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
            put(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("summary"), s}})
                                      .toJson(QJsonDocument::Compact)));
            return;
        }
        QStringList parts;
        for (auto it = m_byFamily.begin(); it != m_byFamily.end(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        put(QStringLiteral("# %1 card%2%3 from %4 reader%5 in %6 s; %7 poll%8 unanswered; "
                           "ended by %9")
                .arg(m_cards)
                .arg(m_cards == 1 ? QString() : QStringLiteral("s"))
                .arg(parts.isEmpty() ? QString()
                                     : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
                                           QLatin1Char(')'))
                .arg(readers)
                .arg(readers == 1 ? QString() : QStringLiteral("s"))
                .arg(seconds, 0, 'f', 3)
                .arg(m_unanswered)
                .arg(m_unanswered == 1 ? QString() : QStringLiteral("s"))
                .arg(ended == QLatin1String("count") ? QStringLiteral("--count") : ended));
    }

private:
    // One line, one write: on its way at once, so an interrupted run loses
    // nothing written, and whole among other programs appending to the file.
    // False when it could not be written (said once).
    bool put(const QString &line) {
        if (m_writeFailed)
            return false;
        const QByteArray bytes = line.toUtf8() + '\n';
        const rfid::files::Error why =
            rfid::files::writeAll(m_fd, std::string_view(bytes.constData(), bytes.size()));
        if (!why)
            return true;
        std::fprintf(stderr, "rfidctl: the register cannot be written: %s\n", why.reason.c_str());
        m_writeFailed = true;
        return false;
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
};

// One reader's polling, on a thread of its own.
void watchReader(Session &session, FleetReader reader, const QStringList &watched,
                 const QString &address, int intervalMs, Register &out) {
    // The cards in the field at the last poll, "family uid", in order.
    QStringList present;
    bool answering = true;
    while (!g_stop) {
        QStringList now;
        QStringList ultralights;
        for (const QString &family : families()) {
            // The Ultralight is asked for also when only Mifare cards are
            // watched, to tell it from one.
            const bool written = watched.contains(family);
            const bool asked = written || (family == QLatin1String("ultralight") &&
                                           watched.contains(QLatin1String("mifare")));
            if (!asked || g_stop)
                continue;
            QString error;
            const std::optional<QStringList> found =
                poll(session, family, address, reader.device, &error);
            if (reader.id.isEmpty())
                reader.id = chosenReaderId(session);
            const QString id = reader.id.isEmpty() ? QStringLiteral("-") : reader.id;
            if (!found) {
                // Not known: the family's cards are taken to stay where they were.
                out.unanswered();
                for (const QString &card : present)
                    if (card.section(QLatin1Char(' '), 0, 0) == family)
                        now << card;
                if (answering)
                    std::fprintf(stderr, "rfidctl: %s: %s\n", id.toUtf8().constData(),
                                 error.toUtf8().constData());
                answering = false;
                continue;
            }
            if (!answering)
                std::fprintf(stderr, "rfidctl: %s: answers again\n", id.toUtf8().constData());
            answering = true;
            const QDateTime time = QDateTime::currentDateTime();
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
                if (!present.contains(card) && !out.card(time, id, family, uid)) {
                    wakeAll(); // the register is full
                    return;
                }
            }
        }
        present = now;
        pause(intervalMs);
    }
}

} // namespace

QList<Option> watchOptions() {
    return {{QStringLiteral("family"), QStringLiteral("FAMILY"),
             QStringLiteral("mifare, ultralight, typeb, iso15693 or all (default all)")},
            {QStringLiteral("csv"), QString(), QStringLiteral("lines as CSV, with a header")},
            {QStringLiteral("jsonl"), QString(), QStringLiteral("one JSON object a line")},
            {QStringLiteral("count"), QStringLiteral("N"), QStringLiteral("end after N cards")},
            {QStringLiteral("out"), QStringLiteral("FILE"),
             QStringLiteral("append the lines to FILE instead of standard output")},
            {QStringLiteral("interval"), QStringLiteral("MS"),
             QStringLiteral("time between polls of a reader, 0 to 60000 (default 100)")}};
}

int watch(Context &c, const Args &a) {
    const QString family =
        oneOf(QStringLiteral("family"), a.value(QStringLiteral("family"), QStringLiteral("all")),
              families() + QStringList{QStringLiteral("all")});
    const QStringList watched = family == QLatin1String("all") ? families() : QStringList{family};
    if (a.flag(QStringLiteral("csv")) && a.flag(QStringLiteral("jsonl")))
        throw UsageError(QStringLiteral("--csv and --jsonl: give one of them"));
    const Shape shape = a.flag(QStringLiteral("csv"))     ? Shape::Csv
                        : a.flag(QStringLiteral("jsonl")) ? Shape::Jsonl
                                                          : Shape::Text;
    const qint64 count =
        a.has(QStringLiteral("count"))
            ? number(QStringLiteral("count"), a.value(QStringLiteral("count")), 1, 1000000000)
            : 0;
    const int intervalMs =
        a.has(QStringLiteral("interval"))
            ? number(QStringLiteral("interval"), a.value(QStringLiteral("interval")), 0, 60000)
            : kDefaultIntervalMs;
    int fd = STDOUT_FILENO;
    if (a.has(QStringLiteral("out"))) {
        rfid::files::Error why;
        fd = rfid::files::openAppend(
            QFile::encodeName(a.value(QStringLiteral("out"))).toStdString(), why);
        if (fd < 0)
            throw UsageError(QStringLiteral("--out: %1 cannot be opened: %2")
                                 .arg(a.value(QStringLiteral("out")),
                                      QString::fromLocal8Bit(why.reason.c_str())));
    }

    // A watch runs for long: what it changes in a state file is written at
    // once, and no lock is held between its polls.
    c.session().library().control("state_defer", "0");

    QString why;
    const std::vector<FleetReader> readers = chooseReaders(c, a, &why);
    if (readers.empty()) {
        std::fprintf(stderr, "rfidctl: no reader: %s\n", why.toUtf8().constData());
        return kExitNoReader;
    }

    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "rfidctl: %s\n", std::strerror(errno));
        return kExitNoReader;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int readerWidth = 1;
    for (const FleetReader &r : readers)
        readerWidth = std::max(readerWidth, static_cast<int>(r.id.size()));
    Register out(fd, shape, count, readerWidth);
    if (out.writeFailed()) { // the CSV header
        if (fd != STDOUT_FILENO)
            ::close(fd);
        return kExitOutput;
    }
    Session &session = c.session();
    std::vector<std::thread> threads;
    for (const FleetReader &reader : readers)
        threads.emplace_back(watchReader, std::ref(session), reader, std::cref(watched),
                             std::cref(c.address), intervalMs, std::ref(out));
    for (std::thread &t : threads)
        t.join();
    out.summary(static_cast<int>(readers.size()));
    if (fd != STDOUT_FILENO)
        ::close(fd);
    return out.writeFailed() ? kExitOutput : kExitOk;
}

} // namespace rfidctl
