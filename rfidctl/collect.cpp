// rfidctl collect, the register in a database: it subscribes to the topics
// that watches publish to and keeps each card event once (by its event id),
// each change of a reader's status, the events a reader's sequence shows
// missing and the ids that came again with other content, in SQLite or
// PostgreSQL.
#include "commands.h"
#include "files.h"
#include "mqtt.h"
#include "output.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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
const QString kConnection = QStringLiteral("collect");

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

// One card event as it is stored.
struct Event {
    QString id;
    QString time; // UTC, ISO 8601 with milliseconds
    QString site;
    QString reader;
    QString family;
    QString uid;
    QString dec10;
    QString dec10Reversed;
    QString dec8;
    QString facilityCard;
    QString run; // empty, with seq 0, for a watch that sends none
    qint64 seq = 0;
    QByteArray json; // the message, for the conflicts table

    QStringList columns() const {
        return {time,
                site,
                reader,
                family,
                uid,
                dec10,
                dec10Reversed,
                dec8,
                facilityCard,
                run,
                seq ? QString::number(seq) : QString()};
    }
};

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

// --- The database -----------------------------------------------------------------------

class Database {
public:
    enum class Stored { New, Duplicate, Conflict };
    // A run of events a reader's sequence shows missing: from and to.
    struct Gap {
        qint64 from = 0;
        qint64 to = 0;
        bool filled = false; // a late event taken out of an earlier gap
    };

    ~Database() { close(); }

    // Whether Qt has the driver that where needs; why names the package.
    static bool driverFor(const QString &where, QString *why) {
        const bool postgres = where.startsWith(QLatin1String("postgresql://")) ||
                              where.startsWith(QLatin1String("postgres://"));
        if (QSqlDatabase::isDriverAvailable(postgres ? QStringLiteral("QPSQL")
                                                     : QStringLiteral("QSQLITE")))
            return true;
        *why = postgres ? QStringLiteral("Qt's PostgreSQL driver is not installed (Debian: "
                                         "libqt6sql6-psql)")
                        : QStringLiteral("Qt's SQLite driver is not installed (Debian: "
                                         "libqt6sql6-sqlite)");
        return false;
    }

    // --db FILE (SQLite) or --db postgresql://[USER@]HOST[:PORT]/DB[?OPTION=VALUE...].
    bool open(const QString &where, QString *why) {
        m_where = where;
        m_postgres = where.startsWith(QLatin1String("postgresql://")) ||
                     where.startsWith(QLatin1String("postgres://"));
        return connect(why);
    }

    // After a failure: PostgreSQL's connection may be gone (the server
    // restarted), so it is made again.
    bool recover(QString *why) { return !m_postgres || connect(why); }

    Stored event(const Event &e, Gap *gap, QString *why, bool *failed) {
        *failed = false;
        *gap = {};
        const auto key = std::make_tuple(e.site, e.reader, e.run);
        // The highest number of the reader's run stored so far.
        auto last = m_lastSeq.find(key);
        qint64 highest = 0;
        if (!e.run.isEmpty()) {
            if (last != m_lastSeq.end()) {
                highest = last->second;
            } else {
                if (!bind(m_highestSeq, {e.site, e.reader, e.run}) || !m_highestSeq.exec())
                    return fail(m_highestSeq, why, failed);
                highest = m_highestSeq.next() ? m_highestSeq.value(0).toLongLong() : 0;
                m_highestSeq.finish();
            }
            if (e.seq > highest + 1)
                *gap = {highest + 1, e.seq - 1, false};
        }
        // One statement (one commit) for an event alone; a transaction when
        // a gap goes with it.
        const bool together = gap->to > 0 || (!e.run.isEmpty() && e.seq < highest);
        if (together && !m_db.transaction())
            return failWith(m_db.lastError().text(), why, failed);
        const auto rollback = [&](QSqlQuery &q) {
            const Stored s = fail(q, why, failed);
            if (together)
                m_db.rollback();
            return s;
        };
        if (!bind(m_addEvent, QStringList{e.id} + e.columns()) || !m_addEvent.exec())
            return rollback(m_addEvent);
        const bool added = m_addEvent.numRowsAffected() > 0;
        Stored stored = Stored::New;
        if (added && gap->to > 0) {
            if (!bind(m_addGap, {e.site, e.reader, e.run, QString::number(gap->from),
                                 QString::number(gap->to), now()}) ||
                !m_addGap.exec())
                return rollback(m_addGap);
        } else if (added && !e.run.isEmpty() && e.seq < highest) {
            if (!fill(e, gap, why, failed)) {
                m_db.rollback();
                return Stored::New;
            }
        } else if (!added) {
            const std::optional<QStringList> before = storedEvent(e.id, why, failed);
            if (!before) {
                if (together)
                    m_db.rollback();
                return Stored::New;
            }
            if (*before == e.columns()) {
                stored = Stored::Duplicate;
            } else {
                stored = Stored::Conflict;
                if (!bind(m_addConflict,
                          {now(), e.id, e.site, e.reader, QString::fromUtf8(e.json)}) ||
                    !m_addConflict.exec())
                    return rollback(m_addConflict);
            }
            *gap = {};
        }
        if (together && !m_db.commit())
            return failWith(m_db.lastError().text(), why, failed);
        if (!e.run.isEmpty() && added)
            m_lastSeq[key] = std::max(highest, e.seq);
        return stored;
    }

    // 1 stored (a change), 0 the same as the last one, -1 failed.
    int status(const QString &site, const QString &reader, const QString &status, QString *why) {
        const auto key = std::make_pair(site, reader);
        auto last = m_statuses.find(key);
        bool failed = false;
        if (last == m_statuses.end()) {
            if (!bind(m_lastStatus, {site, reader}) || !m_lastStatus.exec()) {
                fail(m_lastStatus, why, &failed);
                return -1;
            }
            last = m_statuses
                       .emplace(key,
                                m_lastStatus.next() ? m_lastStatus.value(0).toString() : QString())
                       .first;
            m_lastStatus.finish();
        }
        // A retained status comes again with each subscription.
        if (last->second == status)
            return 0;
        if (!bind(m_addStatus, {now(), site, reader, status}) || !m_addStatus.exec()) {
            fail(m_addStatus, why, &failed);
            return -1;
        }
        last->second = status;
        return 1;
    }

    // Whether this broker gave this client id a session before (a broker
    // that comes back without it lost what was queued for collect), and
    // noted that it did now.
    bool hadSession(const QString &broker, const QString &clientId) {
        QSqlQuery q(m_db);
        bool known = false;
        if (q.prepare(QStringLiteral("SELECT 1 FROM collect_sessions WHERE broker = ? AND "
                                     "client_id = ?")) &&
            bind(q, {broker, clientId}) && q.exec())
            known = q.next();
        q.finish();
        if (!known && q.prepare(QStringLiteral("INSERT INTO collect_sessions (broker, client_id, "
                                               "first_connected) VALUES (?, ?, ?)")))
            if (bind(q, {broker, clientId, now()}))
                q.exec();
        return known;
    }

private:
    bool connect(QString *why) {
        close();
        m_db = QSqlDatabase::addDatabase(
            m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), kConnection);
        if (m_postgres) {
            const QUrl url(m_where);
            m_db.setHostName(url.host());
            if (url.port() > 0)
                m_db.setPort(url.port());
            m_db.setUserName(url.userName());
            m_db.setDatabaseName(url.path().mid(1));
            QStringList options;
            for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
                options << key + QLatin1Char('=') + value;
            m_db.setConnectOptions(options.join(QLatin1Char(';')));
        } else {
            m_db.setDatabaseName(m_where);
            // Someone reading the register meanwhile makes a write wait, not fail.
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (!m_db.open()) {
            *why = m_db.lastError().text();
            return false;
        }
        const QString time = m_postgres ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
        const QString id = m_postgres ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY")
                                      : QStringLiteral("INTEGER");
        const QString seq = m_postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
        QStringList statements;
        if (!m_postgres)
            // Committed to the log file at each event: a crash of collect
            // loses none, and readers do not block the writer.
            statements << QStringLiteral("PRAGMA journal_mode=WAL")
                       << QStringLiteral("PRAGMA synchronous=NORMAL");
        else
            // The server's notices ("already exists, skipping" at every
            // start) would go to standard error between collect's own lines.
            statements << QStringLiteral("SET client_min_messages TO warning");
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS card_events ("
                                     "event_id TEXT PRIMARY KEY, time ") +
                          time +
                          QStringLiteral(" NOT NULL, site TEXT NOT NULL, reader TEXT NOT NULL, "
                                         "family TEXT NOT NULL, uid TEXT NOT NULL, dec10 TEXT, "
                                         "dec10_reversed TEXT, dec8 TEXT, facility_card TEXT, "
                                         "run TEXT, seq ") +
                          seq + QLatin1Char(')')
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS card_events_by_uid "
                                     "ON card_events (uid, time)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS card_events_by_time "
                                     "ON card_events (time)")
                   << QStringLiteral("CREATE TABLE IF NOT EXISTS reader_status (id ") + id +
                          QStringLiteral(" PRIMARY KEY, time ") + time +
                          QStringLiteral(" NOT NULL, site TEXT NOT NULL, reader TEXT NOT NULL, "
                                         "status TEXT NOT NULL)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS reader_status_by_reader "
                                     "ON reader_status (site, reader, id)")
                   << QStringLiteral("CREATE TABLE IF NOT EXISTS gaps (id ") + id +
                          QStringLiteral(" PRIMARY KEY, site TEXT NOT NULL, reader TEXT NOT NULL, "
                                         "run TEXT NOT NULL, seq_from ") +
                          seq + QStringLiteral(" NOT NULL, seq_to ") + seq +
                          QStringLiteral(" NOT NULL, noticed ") + time +
                          QStringLiteral(" NOT NULL)")
                   << QStringLiteral("CREATE TABLE IF NOT EXISTS conflicts (id ") + id +
                          QStringLiteral(" PRIMARY KEY, noticed ") + time +
                          QStringLiteral(" NOT NULL, event_id TEXT NOT NULL, site TEXT NOT NULL, "
                                         "reader TEXT NOT NULL, message TEXT NOT NULL)")
                   << QStringLiteral(
                          "CREATE TABLE IF NOT EXISTS collect_sessions (broker TEXT NOT NULL, "
                          "client_id TEXT NOT NULL, first_connected ") +
                          time + QStringLiteral(" NOT NULL, PRIMARY KEY (broker, client_id))");
        for (const QString &statement : statements)
            if (!run(statement, why))
                return false;
        // A register made before events carried their run and number.
        for (const char *column : {"run", "seq"})
            if (m_db.record(QStringLiteral("card_events")).indexOf(QLatin1String(column)) < 0 &&
                !run(QStringLiteral("ALTER TABLE card_events ADD COLUMN ") + QLatin1String(column) +
                         QLatin1Char(' ') +
                         (qstrcmp(column, "run") == 0 ? QStringLiteral("TEXT") : seq),
                     why))
                return false;
        if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS card_events_by_run ON card_events "
                                "(site, reader, run, seq) WHERE run IS NOT NULL"),
                 why))
            return false;
        const QString row = QStringLiteral(
            "time, site, reader, family, uid, dec10, dec10_reversed, dec8, facility_card, run, "
            "seq");
        const QString seqType = m_postgres ? QStringLiteral("::bigint") : QString();
        return prepare(m_addEvent,
                       QStringLiteral("INSERT INTO card_events (event_id, ") + row +
                           QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?") +
                           seqType + QStringLiteral(") ON CONFLICT (event_id) DO NOTHING"),
                       why) &&
               prepare(m_storedEvent,
                       QStringLiteral("SELECT ") + row +
                           QStringLiteral(" FROM card_events WHERE event_id = ?"),
                       why) &&
               prepare(m_highestSeq,
                       QStringLiteral("SELECT max(seq) FROM card_events WHERE site = ? AND "
                                      "reader = ? AND run = ?"),
                       why) &&
               prepare(m_addGap,
                       QStringLiteral("INSERT INTO gaps (site, reader, run, seq_from, seq_to, "
                                      "noticed) VALUES (?, ?, ?, ?") +
                           seqType + QStringLiteral(", ?") + seqType + QStringLiteral(", ?)"),
                       why) &&
               prepare(m_gapAt,
                       QStringLiteral("SELECT id, seq_from, seq_to FROM gaps WHERE site = ? AND "
                                      "reader = ? AND run = ? AND seq_from <= ?") +
                           seqType + QStringLiteral(" AND seq_to >= ?") + seqType,
                       why) &&
               prepare(m_dropGap, QStringLiteral("DELETE FROM gaps WHERE id = ?"), why) &&
               prepare(m_addConflict,
                       QStringLiteral("INSERT INTO conflicts (noticed, event_id, site, reader, "
                                      "message) VALUES (?, ?, ?, ?, ?)"),
                       why) &&
               prepare(m_addStatus,
                       QStringLiteral("INSERT INTO reader_status (time, site, reader, status) "
                                      "VALUES (?, ?, ?, ?)"),
                       why) &&
               prepare(m_lastStatus,
                       QStringLiteral("SELECT status FROM reader_status WHERE site = ? AND "
                                      "reader = ? ORDER BY id DESC LIMIT 1"),
                       why);
    }

    void close() {
        for (QSqlQuery *q : {&m_addEvent, &m_storedEvent, &m_highestSeq, &m_addGap, &m_gapAt,
                             &m_dropGap, &m_addConflict, &m_addStatus, &m_lastStatus})
            *q = QSqlQuery();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    bool run(const QString &statement, QString *why) {
        QSqlQuery q(m_db);
        if (q.exec(statement))
            return true;
        *why = q.lastError().text();
        return false;
    }
    bool prepare(QSqlQuery &q, const QString &statement, QString *why) {
        q = QSqlQuery(m_db);
        if (q.prepare(statement))
            return true;
        *why = q.lastError().text();
        return false;
    }
    // Empty texts of optional fields are NULL.
    static bool bind(QSqlQuery &q, const QStringList &values) {
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(static_cast<int>(i),
                        values[i].isEmpty() ? QVariant() : QVariant(values[i]));
        return true;
    }
    Stored fail(QSqlQuery &q, QString *why, bool *failed) {
        return failWith(q.lastError().text(), why, failed);
    }
    Stored failWith(const QString &text, QString *why, bool *failed) {
        *why = text;
        *failed = true;
        return Stored::New;
    }
    QString now() const { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

    // The columns of a stored event as Event::columns() gives them.
    std::optional<QStringList> storedEvent(const QString &id, QString *why, bool *failed) {
        if (!bind(m_storedEvent, {id}) || !m_storedEvent.exec() || !m_storedEvent.next()) {
            fail(m_storedEvent, why, failed);
            if (why->isEmpty())
                *why = QStringLiteral("the event ") + id + QStringLiteral(" is gone");
            return std::nullopt;
        }
        QStringList columns;
        for (int i = 0; i < m_storedEvent.record().count(); ++i) {
            const QVariant v = m_storedEvent.value(i);
            if (i == 0 && v.typeId() == QMetaType::QDateTime)
                columns << v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
            else
                columns << (v.isNull() ? QString() : v.toString());
        }
        m_storedEvent.finish();
        return columns;
    }

    // A late event taken out of the gap it was counted in: the gap is cut
    // in two (or shorter, or none).
    bool fill(const Event &e, Gap *gap, QString *why, bool *failed) {
        const QString seq = QString::number(e.seq);
        if (!bind(m_gapAt, {e.site, e.reader, e.run, seq, seq}) || !m_gapAt.exec()) {
            fail(m_gapAt, why, failed);
            return false;
        }
        if (!m_gapAt.next()) {
            m_gapAt.finish();
            return true;
        }
        const QString id = m_gapAt.value(0).toString();
        const qint64 from = m_gapAt.value(1).toLongLong();
        const qint64 to = m_gapAt.value(2).toLongLong();
        m_gapAt.finish();
        if (!bind(m_dropGap, {id}) || !m_dropGap.exec()) {
            fail(m_dropGap, why, failed);
            return false;
        }
        for (const auto &[a, b] : {std::make_pair(from, e.seq - 1), std::make_pair(e.seq + 1, to)})
            if (a <= b && (!bind(m_addGap, {e.site, e.reader, e.run, QString::number(a),
                                            QString::number(b), now()}) ||
                           !m_addGap.exec())) {
                fail(m_addGap, why, failed);
                return false;
            }
        *gap = {e.seq, e.seq, true};
        return true;
    }

    QSqlDatabase m_db;
    QString m_where;
    bool m_postgres = false;
    QSqlQuery m_addEvent;
    QSqlQuery m_storedEvent;
    QSqlQuery m_highestSeq;
    QSqlQuery m_addGap;
    QSqlQuery m_gapAt;
    QSqlQuery m_dropGap;
    QSqlQuery m_addConflict;
    QSqlQuery m_addStatus;
    QSqlQuery m_lastStatus;
    std::map<std::pair<QString, QString>, QString> m_statuses;
    std::map<std::tuple<QString, QString, QString>, qint64> m_lastSeq;
};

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

int collect(Context &c, const Args &a) {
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

    MQTTAsync_init_options init = MQTTAsync_init_options_initializer;
    init.do_openssl_init = 1;
    MQTTAsync_global_init(&init);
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
        if (c.json())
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

} // namespace

void appendCollectCommands(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("collect"), QString(),
                QStringLiteral("keep the card events of watches on an MQTT broker in a database"),
                mqttServerOptions() +
                    QList<Option>{
                        {QStringLiteral("topic"), QStringLiteral("FILTER"),
                         QStringLiteral("the topics to subscribe to (default rfid/#)")},
                        {QStringLiteral("db"), QStringLiteral("DB"),
                         QStringLiteral("an SQLite file, or postgresql://[USER@]HOST[:PORT]/NAME")},
                        {QStringLiteral("count"), QStringLiteral("N"),
                         QStringLiteral("end after N events stored")},
                        {QStringLiteral("timeout"), QStringLiteral("SECONDS"),
                         QStringLiteral("end after this long")},
                        {QStringLiteral("client-id"), QStringLiteral("ID"),
                         QStringLiteral("the broker's name for this collector's session (default "
                                        "from the host name and the filter)")}},
                collect};
}

} // namespace rfidctl
