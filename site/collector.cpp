// rfidctl collect, the register in a database: it subscribes to the topics
// that watches publish to and keeps each card event once (by its event id),
// each change of a reader's status, the events a reader's sequence shows
// missing and the ids that came again with other content, in SQLite or
// PostgreSQL.
#include "collector.h"

#include "files.h"
#include "mqttlink.h"
#include "output.h"
#include "store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace rfidctl {

namespace {

// A card message is a JSON object of a few hundred bytes; anything much
// larger is not one, and is refused by its size before it is looked at.
constexpr int kMaxPayload = 65536;
constexpr int kMaxField = 256;
// A sequence number as JSON carries it exactly (2^53 - 1).
constexpr qint64 kMaxSeq = 9007199254740991LL;
// Between tries at a register that cannot be written.
constexpr int kFirstRetryMs = 250;
constexpr int kLastRetryMs = 5000;

std::atomic<bool> g_signalled{false};

extern "C" void onCollectSignal(int) {
    g_signalled = true;
}

// A subscription filter: '+' only as a whole level, '#' only as the whole
// last level.
QString topicFilter(const QString &text) {
    const QStringList levels = text.split(QLatin1Char('/'));
    bool fits = !text.isEmpty() && !text.contains(QChar(0)) && text.toUtf8().size() <= 65535;
    for (qsizetype i = 0; fits && i < levels.size(); ++i) {
        const QString &level = levels[i];
        if (level.contains(QLatin1Char('#')))
            fits = level.size() == 1 && i == levels.size() - 1;
        else if (level.contains(QLatin1Char('+')))
            fits = level.size() == 1;
    }
    if (!fits)
        throw UsageError(QStringLiteral("--topic: '%1' is no topic filter ('+' stands for a whole "
                                        "level, '#' for the whole last one)")
                             .arg(QString(text).replace(QChar(0), QStringLiteral("\\0"))));
    return text;
}

// The SQLite file of --db by the files rules: links followed unless planted
// in a sticky folder, a regular file only, a new one this user's alone (its
// write-ahead log and index take its mode). The file's own path, links
// resolved.
QString registerFile(const QString &name) {
    const std::string path = QFile::encodeName(name).toStdString();
    const auto refused = [&](const rfid::files::Error &why) {
        return OutputError(QStringLiteral("--db: cannot write '") + name + QStringLiteral("': ") +
                           QString::fromLocal8Bit(why.reason.c_str()));
    };
    if (const rfid::files::Error why =
            rfid::files::checkWritable(path, {/*secret=*/true, /*intoSpecial=*/false}))
        throw refused(why);
    rfid::files::Error why;
    const std::optional<std::string> target = rfid::files::resolve(path, why);
    if (!target)
        throw refused(why);
    const int fd =
        ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw refused(rfid::files::Error::system(rfid::files::Error::Stage::Create, errno));
    return QFile::decodeName(QByteArray::fromStdString(*target));
}

// --- The messages -----------------------------------------------------------------------

// What a message was found to be; why says what is wrong with it.
struct Parsed {
    enum Kind { Card, Status, Skip } kind = Skip;
    QString why;
    QString site;
    QString reader;
    QString status;
    Event event;
};

bool hasControl(const QString &text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// The text of bytes that must be UTF-8; nullopt when they are not.
std::optional<QString> utf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Parsed skipped(const QString &why) {
    Parsed p;
    p.why = why;
    return p;
}

Parsed parse(const QByteArray &topic, const QByteArray &payload) {
    // Before anything else: a payload of any size has come this far, in
    // memory, but is not decoded.
    if (payload.size() > kMaxPayload)
        return skipped(QString::number(payload.size()) +
                       QStringLiteral(" bytes, more than a card event's ") +
                       QString::number(kMaxPayload));
    const std::optional<QString> name = utf8(topic);
    if (!name || hasControl(*name))
        return skipped(QStringLiteral("the topic is not UTF-8 text"));
    const QStringList levels = name->split(QLatin1Char('/'));
    const QString kind = levels.last();
    if (levels.size() < 3 || (kind != QLatin1String("card") && kind != QLatin1String("status")))
        return skipped(QStringLiteral("not PREFIX/READER/card or PREFIX/READER/status"));
    Parsed p;
    p.site = levels.mid(0, levels.size() - 2).join(QLatin1Char('/'));
    p.reader = levels[levels.size() - 2];
    if (p.site.isEmpty() || p.reader.isEmpty())
        return skipped(QStringLiteral("an empty prefix or reader"));
    if (kind == QLatin1String("status")) {
        if (payload != "online" && payload != "offline")
            return skipped(QStringLiteral("a status is online or offline"));
        p.kind = Parsed::Status;
        p.status = QString::fromLatin1(payload);
        return p;
    }

    if (!utf8(payload))
        return skipped(QStringLiteral("not UTF-8"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        return skipped(QStringLiteral("not JSON (") + error.errorString() + QLatin1Char(')'));
    if (!document.isObject())
        return skipped(QStringLiteral("not a JSON object"));
    const QJsonObject o = document.object();
    Event &e = p.event;
    struct Field {
        const char *name;
        QString *into;
        bool required;
    };
    QString reader;
    const Field fields[] = {{"event_id", &e.id, true},
                            {"time", &e.time, true},
                            {"reader", &reader, true},
                            {"family", &e.family, true},
                            {"uid", &e.uid, true},
                            {"dec10", &e.dec10, false},
                            {"dec10_reversed", &e.dec10Reversed, false},
                            {"dec8", &e.dec8, false},
                            {"facility_card", &e.facilityCard, false},
                            {"run", &e.run, false}};
    for (const Field &f : fields) {
        const QJsonValue v = o.value(QLatin1String(f.name));
        const QString quoted = QLatin1Char('"') + QLatin1String(f.name) + QLatin1Char('"');
        if (v.isUndefined() && !f.required)
            continue;
        if (!v.isString() || (f.required && v.toString().isEmpty()))
            return skipped(quoted + QStringLiteral(" missing or not a text"));
        const QString text = v.toString();
        if (text.size() > kMaxField)
            return skipped(quoted + QStringLiteral(" longer than ") + QString::number(kMaxField));
        // NUL, which PostgreSQL cannot keep, and every other control character.
        if (hasControl(text))
            return skipped(quoted + QStringLiteral(" holds a control character"));
        *f.into = text;
    }
    static const QRegularExpression runShape(QStringLiteral("^[0-9a-f]{32}$"));
    const QJsonValue seq = o.value(QLatin1String("seq"));
    if (o.contains(QLatin1String("run")) != o.contains(QLatin1String("seq")))
        return skipped(QStringLiteral("\"run\" and \"seq\" come together"));
    if (!e.run.isEmpty() || o.contains(QLatin1String("run"))) {
        if (!runShape.match(e.run).hasMatch())
            return skipped(QStringLiteral("\"run\" is not 32 lower-case hex digits"));
        const double n = seq.toDouble(0);
        if (!seq.isDouble() || n < 1 || n > double(kMaxSeq) || n != double(qint64(n)))
            return skipped(QStringLiteral("\"seq\" is not a whole number from 1"));
        e.seq = qint64(n);
        // The id is what makes an event one: an id of another reader, run
        // or number would take that event's place in the register and gaps.
        if (e.id != p.site + QLatin1Char('/') + p.reader + QLatin1Char('/') + e.run +
                        QLatin1Char('/') + QString::number(e.seq))
            return skipped(QStringLiteral("\"event_id\" is not the topic's PREFIX/READER/RUN/SEQ"));
    }
    if (topicLevel(reader) != p.reader)
        return skipped(QStringLiteral("names the reader \"") + reader +
                       QStringLiteral("\", not the topic's"));
    const QDateTime time = QDateTime::fromString(e.time, Qt::ISODateWithMs);
    if (!time.isValid())
        return skipped(QStringLiteral("\"time\" is not ISO 8601"));
    // One time zone in the register: its times sort as they happened. Both
    // databases keep the years 1 to 9999.
    const QDateTime utc = time.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return skipped(QStringLiteral("\"time\" is outside the years 1 to 9999 in UTC"));
    e.time = utc.toString(Qt::ISODateWithMs);
    e.site = p.site;
    e.reader = p.reader;
    e.json = payload;
    p.kind = Parsed::Card;
    return p;
}

// What collect does with one message.
class Collector {
public:
    explicit Collector(Database &db) : m_db(db) {}

    // true done with (stored, dropped as a duplicate or skipped), false
    // not: the database failed (failure() says why).
    bool take(const QByteArray &topic, const QByteArray &payload) {
        // The topic as it is named on standard error, its control characters as '?'.
        const auto shown = [&] {
            QString text = QString::fromUtf8(topic.left(200));
            if (topic.size() > 200)
                text += QStringLiteral("...");
            for (QChar &ch : text)
                if (ch.category() == QChar::Other_Control)
                    ch = QLatin1Char('?');
            return text;
        };
        const Parsed p = parse(topic, payload);
        QString why;
        if (p.kind == Parsed::Skip) {
            ++m_skipped;
            warn(shown() + QStringLiteral(": ") + p.why + QStringLiteral("; skipped"));
            return true;
        }
        if (p.kind == Parsed::Status) {
            const int stored = m_db.status(p.site, p.reader, p.status, &why);
            if (stored < 0)
                return fail(why);
            m_statuses += stored;
            return true;
        }
        const Event &e = p.event;
        Database::Gap gap;
        bool failed = false;
        const Database::Stored stored = m_db.event(e, &gap, &why, &failed);
        if (failed)
            return fail(why);
        const QString where = e.site + QLatin1Char('/') + e.reader;
        switch (stored) {
        case Database::Stored::New:
            ++m_stored;
            break;
        case Database::Stored::Duplicate:
            ++m_duplicates;
            break;
        case Database::Stored::Conflict:
            ++m_conflicts;
            warn(shown() + QStringLiteral(": the event id ") + e.id +
                 QStringLiteral(" is stored already with other content; kept in conflicts"));
            break;
        }
        if (gap.filled) {
            warn(where + QStringLiteral(": event ") + QString::number(gap.from) +
                 QStringLiteral(" of run ") + e.run +
                 QStringLiteral(" came late; taken out of gaps"));
        } else if (gap.to > 0) {
            ++m_gaps;
            warn(where + QStringLiteral(": ") +
                 (gap.from == gap.to ? QStringLiteral("event ") + QString::number(gap.from)
                                     : QStringLiteral("events ") + QString::number(gap.from) +
                                           QStringLiteral(" to ") + QString::number(gap.to)) +
                 QStringLiteral(" of run ") + e.run +
                 QStringLiteral(" never arrived; recorded in gaps"));
        }
        return true;
    }

    qint64 stored() const { return m_stored; }
    const QString &failure() const { return m_failure; }
    QJsonObject fields(double seconds, const QString &ended) const {
        return {{QStringLiteral("stored"), m_stored},
                {QStringLiteral("duplicates"), m_duplicates},
                {QStringLiteral("conflicts"), m_conflicts},
                {QStringLiteral("gaps"), m_gaps},
                {QStringLiteral("skipped"), m_skipped},
                {QStringLiteral("status_changes"), m_statuses},
                {QStringLiteral("seconds"), qRound(seconds * 1000) / 1000.0},
                {QStringLiteral("ended_by"), ended}};
    }
    QString summary(double seconds, const QString &ended) const {
        const auto plural = [](qint64 n, const char *one) {
            return QString::number(n) + QLatin1Char(' ') + QLatin1String(one) +
                   (n == 1 ? QString() : QStringLiteral("s"));
        };
        QString text = QStringLiteral("# ") + plural(m_stored, "event") +
                       QStringLiteral(" stored, ") + plural(m_duplicates, "duplicate") +
                       QStringLiteral(" dropped, ") + QString::number(m_skipped) +
                       QStringLiteral(" skipped, ") + plural(m_statuses, "status change");
        if (m_conflicts > 0)
            text += QStringLiteral(", ") + plural(m_conflicts, "conflict");
        if (m_gaps > 0)
            text += QStringLiteral(", ") + plural(m_gaps, "gap");
        return text + QStringLiteral(" in ") + QString::number(seconds, 'f', 3) +
               QStringLiteral(" s; ") + endingLine(ended);
    }

private:
    bool fail(const QString &why) {
        m_failure = QStringLiteral("the register cannot be written: ") + why;
        return false;
    }

    Database &m_db;
    qint64 m_stored = 0;
    qint64 m_duplicates = 0;
    qint64 m_conflicts = 0;
    qint64 m_gaps = 0;
    qint64 m_skipped = 0;
    qint64 m_statuses = 0;
    QString m_failure;
};

// The client library hands each message over on its own thread and
// acknowledges it to the broker when the handler returns (also when it
// returns "not done", then keeping the message in memory only). So the
// message is stored right there, on that thread, before the handler
// returns; the main thread only watches the end and owns the database
// before and after. A message that cannot be stored keeps the handler: it
// tries again, and when collect ends meanwhile the process ends with the
// handler still waiting, so the broker keeps the message for the next run.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<qint64> stored{0};
    bool failing = false; // a message waits for the register
    bool stopping = false;
    bool parked = false; // the handler waits for the end of the process
    bool refused = false;
    bool closed = false;
};

// A password in the URL's user part (behind a colon, percent-encoded or
// not) or as its password= parameter.
bool passwordIn(const QUrl &url) {
    if (!url.password().isEmpty() || url.userName(QUrl::FullyDecoded).contains(QLatin1Char(':')))
        return true;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    return std::any_of(items.begin(), items.end(),
                       [](const auto &item) { return item.first == QLatin1String("password"); });
}

} // namespace

int collectRegister(const Args &a, bool json) {
    const MqttServer server = mqttServer(a);
    const QString filter = topicFilter(a.value(QStringLiteral("topic"), QStringLiteral("rfid/#")));
    QString db = a.required(QStringLiteral("db"));
    const qint64 count =
        a.has(QStringLiteral("count"))
            ? number(QStringLiteral("count"), a.value(QStringLiteral("count")), 1, 1000000000)
            : 0;
    const int timeoutS =
        a.has(QStringLiteral("timeout"))
            ? number(QStringLiteral("timeout"), a.value(QStringLiteral("timeout")), 1, 31536000)
            : 0;
    const bool postgres = db.startsWith(QLatin1String("postgresql://")) ||
                          db.startsWith(QLatin1String("postgres://"));
    if (postgres && passwordIn(QUrl(db)))
        throw UsageError(QStringLiteral("--db: no password in the URL, where ps shows it: use "
                                        "PGPASSWORD or ~/.pgpass"));
    // The session is the subscription's: another filter is another session.
    const QByteArray clientId =
        a.has(QStringLiteral("client-id"))
            ? a.value(QStringLiteral("client-id")).toUtf8()
            : "rfidctl-collect-" +
                  clientIdFrom(QSysInfo::machineHostName() + QLatin1Char('/') + filter);
    const QString shownDb = db;
    if (!postgres)
        db = registerFile(db);

    QString why;
    if (!Database::driverFor(db, &why))
        throw OutputError(why);

    struct sigaction action {};
    action.sa_handler = onCollectSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    QElapsedTimer clock;
    clock.start();
    const auto timedOut = [&] {
        return timeoutS > 0 && clock.elapsed() >= qint64(timeoutS) * 1000;
    };

    // A register that cannot be opened yet (PostgreSQL still starting, an
    // SQLite file locked) is waited for as one that cannot be written.
    Database database;
    for (int waitMs = kFirstRetryMs; !database.open(db, &why);
         waitMs = std::min(waitMs * 2, kLastRetryMs)) {
        const QString problem =
            QStringLiteral("the register ") + shownDb + QStringLiteral(" cannot be opened: ") + why;
        if (g_signalled || timedOut())
            throw OutputError(problem);
        if (waitMs == kFirstRetryMs)
            warn(problem + QStringLiteral("; trying again"));
        for (int slept = 0; slept < waitMs && !g_signalled && !timedOut(); slept += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Collector collector(database);

    initMqtt();
    MqttLink::Voice voice;
    MqttLink link(server, clientId, voice);
    Shared shared;
    // No spool of its own: what collect has not stored is not acknowledged,
    // and the broker keeps it in the session for the next connect.
    if (!link.create(QString(), 100, nullptr, &why))
        throw OutputError(why);
    bool connectedBefore = false;
    // A session the broker kept has the subscription: subscribing again
    // would send the retained statuses ahead of the older ones queued.
    link.onConnected([&](bool kept) {
        std::lock_guard lock(shared.mutex);
        const bool known =
            database.hadSession(QString::fromUtf8(server.uri), QString::fromUtf8(clientId));
        if (!kept && (connectedBefore || known))
            warn(server.url + QStringLiteral(": the broker kept no session: events published "
                                             "meanwhile may be lost; see gaps"));
        connectedBefore = true;
        if (kept)
            link.subscribed(filter.toUtf8());
        else
            link.subscribe(filter.toUtf8());
    });
    link.onRefused([&] {
        std::lock_guard lock(shared.mutex);
        shared.refused = true;
        shared.changed.notify_all();
    });
    link.onMessage([&](const QByteArray &topic, const QByteArray &payload) {
        std::unique_lock lock(shared.mutex);
        if (count > 0 && collector.stored() >= count) {
            // Past --count a message stays with the broker for the next run.
            // The library acknowledges it once this call returns, whatever
            // it returns, so it never does: the process ends with it waiting.
            shared.parked = true;
            shared.changed.notify_all();
            shared.changed.wait(lock, [] { return false; });
        }
        for (int waitMs = kFirstRetryMs;; waitMs = std::min(waitMs * 2, kLastRetryMs)) {
            if (collector.take(topic, payload)) {
                if (shared.failing)
                    warn(QStringLiteral("the register can be written again"));
                shared.failing = false;
                const qint64 before = shared.stored.exchange(collector.stored());
                if (count > 0 && before < count && collector.stored() >= count)
                    shared.changed.notify_all();
                return 1;
            }
            if (!shared.failing)
                warn(collector.failure() +
                     QStringLiteral("; trying again, the message stays with the broker until "
                                    "it is stored"));
            shared.failing = true;
            shared.changed.notify_all();
            shared.changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                    [&] { return shared.stopping; });
            if (shared.stopping) {
                // Not acknowledged: the process ends with this call waiting.
                shared.parked = true;
                shared.changed.notify_all();
                shared.changed.wait(lock, [] { return false; });
            }
            // The next try says again what fails, if it does.
            QString again;
            database.recover(&again);
        }
    });
    link.start();

    QString ended;
    int status = kExitOk;
    bool everConnected = false;
    QString problem; // why the status is not 0
    // The summary on standard error; with --json, the outcome's object.
    const auto report = [&](const QString &endedBy) {
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::fprintf(stderr, "%s\n", collector.summary(seconds, endedBy).toUtf8().constData());
        if (json)
            writeOut(jsonLine(resultJson(
                status == kExitOk, QJsonValue(),
                status == kExitOk
                    ? QJsonValue()
                    : QJsonValue(errorJson(status == kExitOutput ? QStringLiteral("output")
                                                                 : QStringLiteral("no answer"),
                                           problem)),
                collector.fields(seconds, endedBy))));
    };
    // A message that is not stored stays unacknowledged: collect ends with
    // the handler waiting.
    const auto endUnstored = [&](std::unique_lock<std::mutex> &lock, const QString &endedBy) {
        shared.stopping = true;
        shared.changed.notify_all();
        shared.changed.wait(lock, [&] { return shared.parked; });
        status = kExitOutput;
        problem = collector.failure();
        report(endedBy);
        std::fflush(nullptr);
        std::_Exit(kExitOutput);
    };
    {
        std::unique_lock lock(shared.mutex);
        while (ended.isEmpty()) {
            // Signals and the time-out are looked at every 100 ms.
            shared.changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
                return (count > 0 && shared.stored >= count) || shared.refused;
            });
            lock.unlock();
            everConnected = everConnected || link.connected();
            lock.lock();
            if (count > 0 && shared.stored >= count) {
                ended = QStringLiteral("count");
            } else if (shared.refused) {
                ended = QStringLiteral("mqtt");
                const QString refusal = link.refusal();
                // A certificate that does not verify will not verify
                // on the next try either.
                status = link.tlsRefused() ? kExitUndelivered : kExitNoReader;
                problem = server.url + QStringLiteral(": the broker refuses: ") + refusal;
            } else if (g_signalled) {
                ended = QStringLiteral("signal");
            } else if (timedOut()) {
                ended = QStringLiteral("timeout");
                if (!everConnected)
                    problem = server.url + QStringLiteral(": not reached in ") +
                              QString::number(timeoutS) + QStringLiteral(" s");
                else if (count > 0)
                    problem = QString::number(shared.stored) + QStringLiteral(" of ") +
                              QString::number(count) + QStringLiteral(" events in ") +
                              QString::number(timeoutS) + QStringLiteral(" s");
                if (!problem.isEmpty() && !shared.failing) {
                    warn(problem);
                    status = kExitNoReader;
                }
            }
            if (!ended.isEmpty() && shared.failing)
                endUnstored(lock, ended);
        }
    }
    // What is on its way until the connection is closed is stored too.
    std::thread closer([&] {
        link.close();
        std::lock_guard lock(shared.mutex);
        shared.closed = true;
        shared.changed.notify_all();
    });
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.closed || shared.failing || shared.parked; });
        if (!shared.closed) {
            closer.detach();
            if (shared.failing)
                endUnstored(lock, ended);
            // A message past --count waits unacknowledged: the end is here.
            report(ended);
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    closer.join();
    report(ended);
    return status;
}

} // namespace rfidctl
