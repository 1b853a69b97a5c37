// collect's register in a database, SQLite or PostgreSQL through Qt SQL:
// each card event once (by its event id), the changes of a reader's status,
// the events a reader's sequence shows missing and the ids that came again
// with other content.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <tuple>

namespace rfidctl {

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
    static bool driverFor(const QString &where, QString *why);

    // --db FILE (SQLite) or --db postgresql://[USER@]HOST[:PORT]/DB[?OPTION=VALUE...].
    bool open(const QString &where, QString *why);

    // After a failure: PostgreSQL's connection may be gone (the server
    // restarted), so it is made again.
    bool recover(QString *why) { return !m_postgres || connect(why); }

    Stored event(const Event &e, Gap *gap, QString *why, bool *failed);

    // 1 stored (a change), 0 the same as the last one, -1 failed.
    int status(const QString &site, const QString &reader, const QString &status, QString *why);

    // Whether this broker gave this client id a session before (a broker
    // that comes back without it lost what was queued for collect), and
    // noted that it did now.
    bool hadSession(const QString &broker, const QString &clientId);

private:
    bool connect(QString *why);

    void close();

    bool run(const QString &statement, QString *why);
    bool prepare(QSqlQuery &q, const QString &statement, QString *why);
    // Empty texts of optional fields are NULL.
    static bool bind(QSqlQuery &q, const QStringList &values);
    Stored fail(QSqlQuery &q, QString *why, bool *failed);
    Stored failWith(const QString &text, QString *why, bool *failed);
    QString now() const;

    // The columns of a stored event as Event::columns() gives them.
    std::optional<QStringList> storedEvent(const QString &id, QString *why, bool *failed);

    // A late event taken out of the gap it was counted in: the gap is cut
    // in two (or shorter, or none).
    bool fill(const Event &e, Gap *gap, QString *why, bool *failed);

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

} // namespace rfidctl
