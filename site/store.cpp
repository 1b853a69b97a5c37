/*
 * Writes card events and reader statuses through prepared statements that connect makes anew for
 * each connection, after creating the tables. event compares a reader's sequence number with the
 * highest one stored for the run, inserts the event, and then records a gap, cuts an earlier gap
 * or sorts a repeated id into duplicate or conflict. Several writes that belong together share a
 * transaction. m_lastSeq and m_statuses spare a query for each message and are updated only once
 * the write has succeeded. open has to succeed before anything is stored.
 */
#include "store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

namespace rfidctl {

namespace {

// Qt keeps connections by name for the whole process, so this fixed name allows one open Database
// at a time.
const QString kConnection = QStringLiteral("collect");

} // namespace

// Whatever lacks one of the two prefixes counts as the name of an SQLite file. open makes the same
// test, and the two must agree or the wrong driver is checked.
bool Database::driverFor(const QString &where, QString *why) {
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

bool Database::open(const QString &where, QString *why) {
    // Kept because recover connects again from it without being given the address.
    m_where = where;
    m_postgres = where.startsWith(QLatin1String("postgresql://")) ||
                 where.startsWith(QLatin1String("postgres://"));
    return connect(why);
}

// The returned value counts only while *failed is false; on failure it is New merely to return
// something. Example: with 5 the highest number stored, event 9 is inserted and gap becomes 6 to
// 8. When 7 arrives later, that gap is cut into 6 to 6 and 8 to 8, and gap comes back as 7 to 7
// with filled set.
Database::Stored Database::event(const Event &e, Gap *gap, QString *why, bool *failed) {
    *failed = false;
    *gap = {};
    const auto key = std::make_tuple(e.site, e.reader, e.run);
    // The highest number of the reader's run stored so far.
    auto last = m_lastSeq.find(key);
    // Stays 0 for a run with nothing stored, so numbering is expected to start at 1: a first event
    // numbered 3 gives the gap 1 to 2.
    qint64 highest = 0;
    if (!e.run.isEmpty()) {
        if (last != m_lastSeq.end()) {
            highest = last->second;
        } else {
            // Asked only while the run is not in m_lastSeq, as after a start. max over no rows
            // still returns one row, holding NULL, which toLongLong turns into 0.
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
    // Without the transaction, a failure between the two writes could leave an event stored whose
    // gap was never noted, and its repetition would then pass as a duplicate.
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
    // The insert does nothing when the event id exists, so 0 affected rows means a repeated id and
    // not an error.
    const bool added = m_addEvent.numRowsAffected() > 0;
    Stored stored = Stored::New;
    if (added && gap->to > 0) {
        if (!bind(m_addGap, {e.site, e.reader, e.run, QString::number(gap->from),
                             QString::number(gap->to), now()}) ||
            !m_addGap.exec())
            return rollback(m_addGap);
    } else if (added && !e.run.isEmpty() && e.seq < highest) {
        // A number below the highest means a late event. The same condition set together above, so
        // a transaction is open here for the rollback.
        if (!fill(e, gap, why, failed)) {
            m_db.rollback();
            return Stored::New;
        }
    } else if (!added) {
        // The id exists already. The stored row tells a plain redelivery, equal in all columns,
        // from a different event under the same id, whose whole message goes to conflicts.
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
            if (!bind(m_addConflict, {now(), e.id, e.site, e.reader, QString::fromUtf8(e.json)}) ||
                !m_addConflict.exec())
                return rollback(m_addConflict);
        }
        *gap = {};
    }
    if (together && !m_db.commit())
        return failWith(m_db.lastError().text(), why, failed);
    // Updated only after the commit, so a failed event leaves the cache as it was and can be tried
    // again with the same outcome. max keeps a late event from lowering the value: 7 after 9
    // leaves 9.
    if (!e.run.isEmpty() && added)
        m_lastSeq[key] = std::max(highest, e.seq);
    return stored;
}

int Database::status(const QString &site, const QString &reader, const QString &status,
                     QString *why) {
    const auto key = std::make_pair(site, reader);
    auto last = m_statuses.find(key);
    bool failed = false;
    if (last == m_statuses.end()) {
        if (!bind(m_lastStatus, {site, reader}) || !m_lastStatus.exec()) {
            fail(m_lastStatus, why, &failed);
            return -1;
        }
        // A reader without a row starts with an empty text, so its first non-empty status counts
        // as a change.
        last = m_statuses
                   .emplace(key, m_lastStatus.next() ? m_lastStatus.value(0).toString() : QString())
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
    // Set only after the insert succeeded; otherwise a retry of the same status would look
    // unchanged and never be stored.
    last->second = status;
    return 1;
}

// Errors are not reported. A failed lookup gives false, and a failed insert leaves the pair
// unknown for the next call. The table's primary key keeps an insert after a failed lookup from
// making a second row.
bool Database::hadSession(const QString &broker, const QString &clientId) {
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

// Also run by recover on an object already in use, so each step must bear repeating: the old
// connection goes first, the tables are created only where missing, and the statements are
// prepared again. The caches stay.
bool Database::connect(QString *why) {
    close();
    m_db = QSqlDatabase::addDatabase(
        m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), kConnection);
    if (m_postgres) {
        const QUrl url(m_where);
        m_db.setHostName(url.host());
        // port gives -1 when the address names none; the driver's default then stands.
        if (url.port() > 0)
            m_db.setPort(url.port());
        m_db.setUserName(url.userName());
        // The path begins with a slash: /cards becomes the database name cards.
        m_db.setDatabaseName(url.path().mid(1));
        // Qt wants options separated by semicolons, so ?sslmode=require&connect_timeout=5 becomes
        // sslmode=require;connect_timeout=5.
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
    // In SQLite a column declared exactly INTEGER PRIMARY KEY is the row id and numbers itself, so
    // the inserts can leave id out on both databases.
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
    // The primary key on event_id is what the insert's ON CONFLICT relies on. The columns without
    // NOT NULL are those that may be empty, since bind turns empty texts into NULL.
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
                      QStringLiteral(" NOT NULL, noticed ") + time + QStringLiteral(" NOT NULL)")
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
    // Made after the columns were added, because an older table has no run or seq to index until
    // then. It serves the lookup of a run's highest number; rows without a run are left out of it.
    if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS card_events_by_run ON card_events "
                            "(site, reader, run, seq) WHERE run IS NOT NULL"),
             why))
        return false;
    // The order must be that of Event::columns(): the insert binds by position and storedEvent's
    // list is compared with it element by element. A column moved in one place only would turn
    // duplicates into conflicts.
    const QString row = QStringLiteral(
        "time, site, reader, family, uid, dec10, dec10_reversed, dec8, facility_card, run, "
        "seq");
    // Numbers are bound as texts like everything else. The cast makes PostgreSQL read them as
    // bigint, while SQLite converts them by the column's INTEGER type.
    const QString seqType = m_postgres ? QStringLiteral("::bigint") : QString();
    // Prepared last, since preparing needs the tables and columns to exist. The chain stops at the
    // first failure, whose reason is left in why.
    return prepare(m_addEvent,
                   QStringLiteral("INSERT INTO card_events (event_id, ") + row +
                       QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?") + seqType +
                       QStringLiteral(") ON CONFLICT (event_id) DO NOTHING"),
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

// The order matters: Qt wants no query or database handle left on a connection when removeDatabase
// is called, so the statements are emptied first and m_db is let go before the name is removed. On
// an object never connected this does nothing.
void Database::close() {
    for (QSqlQuery *q : {&m_addEvent, &m_storedEvent, &m_highestSeq, &m_addGap, &m_gapAt,
                         &m_dropGap, &m_addConflict, &m_addStatus, &m_lastStatus})
        *q = QSqlQuery();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

bool Database::run(const QString &statement, QString *why) {
    QSqlQuery q(m_db);
    if (q.exec(statement))
        return true;
    *why = q.lastError().text();
    return false;
}

// The fresh query ties q to the present connection; one left from before a reconnect would not
// work.
bool Database::prepare(QSqlQuery &q, const QString &statement, QString *why) {
    q = QSqlQuery(m_db);
    if (q.prepare(statement))
        return true;
    *why = q.lastError().text();
    return false;
}

// Returns true in all cases so that it can stand in a condition before exec. The statements are
// reused, so values must cover every placeholder, or an earlier event's value would stay bound. An
// empty text for a NOT NULL column such as uid makes the statement fail.
bool Database::bind(QSqlQuery &q, const QStringList &values) {
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), values[i].isEmpty() ? QVariant() : QVariant(values[i]));
    return true;
}

Database::Stored Database::fail(QSqlQuery &q, QString *why, bool *failed) {
    return failWith(q.lastError().text(), why, failed);
}

Database::Stored Database::failWith(const QString &text, QString *why, bool *failed) {
    *why = text;
    *failed = true;
    // New carries no meaning here; it lets event return the call directly, while other callers
    // drop it and look at failed.
    return Stored::New;
}

// A missing row is not an SQL error and leaves the error text empty, so a reason is supplied for
// that case.
std::optional<QStringList> Database::storedEvent(const QString &id, QString *why, bool *failed) {
    if (!bind(m_storedEvent, {id}) || !m_storedEvent.exec() || !m_storedEvent.next()) {
        fail(m_storedEvent, why, failed);
        if (why->isEmpty())
            *why = QStringLiteral("the event ") + id + QStringLiteral(" is gone");
        return std::nullopt;
    }
    QStringList columns;
    for (int i = 0; i < m_storedEvent.record().count(); ++i) {
        const QVariant v = m_storedEvent.value(i);
        // PostgreSQL returns the time as a QDateTime, SQLite as the stored text. Bringing the
        // first back to UTC text with milliseconds lets the comparison in event see equal times as
        // equal.
        if (i == 0 && v.typeId() == QMetaType::QDateTime)
            columns << v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
        else
            columns << (v.isNull() ? QString() : v.toString());
    }
    // Ends the read, so that no open SELECT lingers on the connection when the conflict is written
    // or the transaction is committed.
    m_storedEvent.finish();
    return columns;
}

// Runs inside the transaction event opened, so the old gap's removal and the new pieces are stored
// together or not at all.
bool Database::fill(const Event &e, Gap *gap, QString *why, bool *failed) {
    const QString seq = QString::number(e.seq);
    if (!bind(m_gapAt, {e.site, e.reader, e.run, seq, seq}) || !m_gapAt.exec()) {
        fail(m_gapAt, why, failed);
        return false;
    }
    // No gap holds this number, for instance when another event id already used it. That is no
    // failure: the event stays stored and gap stays empty.
    if (!m_gapAt.next()) {
        m_gapAt.finish();
        return true;
    }
    // The values are copied out first because finish drops the row they come from.
    const QString id = m_gapAt.value(0).toString();
    const qint64 from = m_gapAt.value(1).toLongLong();
    const qint64 to = m_gapAt.value(2).toLongLong();
    m_gapAt.finish();
    if (!bind(m_dropGap, {id}) || !m_dropGap.exec()) {
        fail(m_dropGap, why, failed);
        return false;
    }
    // The parts before and after the event, skipped where empty. From gap 6 to 8, event 7 leaves 6
    // to 6 and 8 to 8; event 6 gives 6 to 5, which is skipped, and 7 to 8; a gap of one number
    // leaves nothing. The new rows carry the present time as noticed, not the old gap's.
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
// UTC with fixed milliseconds, so that times kept as text in SQLite sort in time order.
QString Database::now() const {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace rfidctl
