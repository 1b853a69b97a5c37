// rfidctl collect against a real Mosquitto broker: the events of three
// watches stored once each, a duplicate dropped, events published while
// collect is down taken from its session, into an SQLite file and into a
// PostgreSQL server that the test starts; bad messages logged and skipped.
#include "mqtttest.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

using namespace mqtttest;

namespace {

// A PostgreSQL server of the test's own, in a folder, on a free loopback
// port, run as the user postgres when the test runs as root.
class Postgres {
public:
    // Runs on every way out of a test, also when a failed check or a skip returns early. Without
    // m_started it does nothing, as in the SQLite row. "immediate" gives up a tidy shutdown, since
    // the data is thrown away, and -w waits until the server is gone.
    ~Postgres() {
        if (m_started)
            run(m_bin + "/pg_ctl", {"-D", m_data, "-m", "immediate", "-w", "stop"});
    }

    // Started; else why it cannot run here.
    bool start(const QString &folder, QString *why) {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &v : versions)
            if (QFile::exists("/usr/lib/postgresql/" + v + "/bin/initdb"))
                m_bin = "/usr/lib/postgresql/" + v + "/bin";
        if (m_bin.isEmpty()) {
            *why = QStringLiteral("no initdb under /usr/lib/postgresql (Debian's postgresql)");
            return false;
        }
        if (::geteuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user) {
                *why = QStringLiteral("running as root, and there is no user postgres to run it");
                return false;
            }
            m_user = QStringLiteral("postgres");
            m_uid = user->pw_uid;
            m_gid = user->pw_gid;
        }
        m_data = folder + "/data";
        const QString sockets = folder + "/sockets";
        for (const QString &d : {folder, sockets}) {
            QDir().mkpath(d);
            if (!m_user.isEmpty() && ::chown(QFile::encodeName(d).constData(), m_uid, m_gid) != 0) {
                *why = QStringLiteral("%1 cannot be given to postgres").arg(d);
                return false;
            }
        }
        m_port = freePort();
        m_folder = folder;
        QString out;
        if (!run(m_bin + "/initdb",
                 {"-D", m_data, "-U", "rfid", "-A", "trust", "--no-sync", "-E", "UTF8",
                  "--locale=C"},
                 &out)) {
            *why = "initdb failed: " + out;
            return false;
        }
        return resume(why);
    }
    // The server stopped (its clients' connections broken) and started
    // again on the same port.
    bool pause() {
        m_started = !run(m_bin + "/pg_ctl", {"-D", m_data, "-m", "fast", "-w", "stop"});
        return !m_started;
    }
    bool resume(QString *why) {
        QString out;
        if (!run(m_bin + "/pg_ctl",
                 {"-D", m_data, "-l", m_folder + "/log", "-w", "-t", "60", "-o",
                  QStringLiteral("-p %1 -k %2/sockets -c listen_addresses=127.0.0.1 -c fsync=off")
                      .arg(QString::number(m_port), m_folder),
                  "start"},
                 &out)) {
            *why = "pg_ctl start failed: " + out;
            return false;
        }
        m_started = true;
        return true;
    }
    QString url() const {
        return QStringLiteral("postgresql://rfid@127.0.0.1:%1/postgres").arg(m_port);
    }
    int port() const { return m_port; }

private:
    // True only if the tool started, ended by itself within two minutes and returned 0. Both
    // output channels are merged into out, also on failure, so that start() can quote the tool's
    // message. The "--" keeps runuser from taking the tool's options as its own.
    bool run(const QString &tool, const QStringList &arguments, QString *out = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (m_user.isEmpty())
            p.start(tool, arguments);
        else
            p.start(QStringLiteral("runuser"), QStringList{"-u", m_user, "--", tool} + arguments);
        // The order matters: the exit status and code mean something only once waitForFinished has
        // returned true. Its 120 s are longer than the 60 s pg_ctl may wait for the server.
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
                        p.exitCode() == 0;
        if (out)
            *out = QString::fromLocal8Bit(p.readAll());
        return ok;
    }

    QString m_bin;
    QString m_user;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_data;
    QString m_folder;
    int m_port = 0;
    bool m_started = false;
};

// The rows of a query on the register, each as its columns joined by '|'.
QStringList rows(QSqlDatabase &db, const QString &sql) {
    QStringList all;
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        // A failed query becomes a row of its own, so the comparison in the test shows the
        // database's message instead of an unexplained empty list.
        all << "error: " + q.lastError().text();
        return all;
    }
    while (q.next()) {
        QStringList columns;
        // NULL and empty text both turn into an empty column: an event without dec10 ends in a
        // bare bar, as in "e2|41300A10|".
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.value(i).toString();
        all << columns.join('|');
    }
    return all;
}

// A card event as watch publishes it, with fields changed or added by more
// (a null value leaves the field out).
QByteArray card(const QString &id, const QJsonObject &more = {}) {
    QJsonObject o{{"event_id", id},        {"time", "2026-12-22T10:25:08.000Z"},
                  {"reader", "virtual:0"}, {"family", "typeb"},
                  {"uid", "41300A10"},     {"dec10", "1093667344"}};
    for (auto it = more.begin(); it != more.end(); ++it) {
        if (it.value().isNull())
            o.remove(it.key());
        else
            o.insert(it.key(), it.value());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The run of a watch, as the contract between watch and collect has it.
const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");

QByteArray numbered(int seq, const QJsonObject &more = {}) {
    QJsonObject o{{"run", kRun}, {"seq", seq}};
    for (auto it = more.begin(); it != more.end(); ++it)
        o.insert(it.key(), it.value());
    return card(QStringLiteral("site/desk/virtual:0/%1/%2").arg(kRun, QString::number(seq)), o);
}

} // namespace

// The start of a case on the register its row names: database, its folder
// dir, the register db there (postgres serving it where it is PostgreSQL)
// and a broker started; the case is skipped where the register cannot run
// here.
#define REGISTER_AND_BROKER()                                                                      \
    QFETCH(QString, database);                                                                     \
    const QString dir = folder();                                                                  \
    Postgres postgres;                                                                             \
    QString db, skip;                                                                              \
    if (!makeRegister(database, dir, postgres, &db, &skip))                                        \
        QSKIP(qPrintable(skip));                                                                   \
    Broker broker(dir);                                                                            \
    QString why;                                                                                   \
    QVERIFY2(broker.start(&why), qPrintable(why))

class CollectTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Counts the folders handed out; threeWatches also uses it to give each data row a database
    // connection name of its own.
    int m_runs = 0;

    // Returns a new folder, "1", "2" and so on, under m_root. QTemporaryDir makes its folder for
    // the owner alone, while the PostgreSQL server may run as another user who has to pass through
    // both levels, so both are given to openToAll.
    QString folder() {
        const QString f = m_root.filePath(QString::number(++m_runs));
        QDir().mkpath(f);
        openToAll(f);
        return f;
    }

    // The register of a case: an SQLite file in dir, or a PostgreSQL server
    // started there (false: it cannot run here, said by skip).
    bool makeRegister(const QString &database, const QString &dir, Postgres &postgres, QString *db,
                      QString *skip) {
        *db = dir + "/register.sqlite";
        if (database != "postgresql")
            return true;
        QString why;
        if (!postgres.start(dir + "/postgres", &why)) {
            *skip = "PostgreSQL cannot run here: " + why;
            return false;
        }
        *db = postgres.url();
        return true;
    }
    QSqlDatabase openRegister(const QString &database, const QString &db, Postgres &postgres) {
        QSqlDatabase sql = QSqlDatabase::addDatabase(database == "sqlite" ? "QSQLITE" : "QPSQL",
                                                     "register" + QString::number(m_runs));
        if (database == "sqlite") {
            sql.setDatabaseName(db);
        } else {
            sql.setHostName("127.0.0.1");
            sql.setPort(postgres.port());
            sql.setUserName("rfid");
            sql.setDatabaseName("postgres");
        }
        sql.open();
        return sql;
    }
    static void databases() {
        QTest::addColumn<QString>("database");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        openToAll(m_root.path());
    }

    // Three watches publish one card each. collect stores the first and ends
    // (--count 1); the others come while it is down, with one event published
    // twice and a last event of a fourth site: the second collect finds them
    // in its session and stores each once. Each reader's status changes are
    // in their own table.
    void threeWatches_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }
    void threeWatches() {
        QFETCH(QString, database);
        const QString dir = folder();
        Postgres postgres;
        QString db = dir + "/register.sqlite";
        if (database == "postgresql") {
            QString why;
            if (!postgres.start(dir + "/postgres", &why))
                QSKIP(qPrintable("PostgreSQL cannot run here: " + why));
            db = postgres.url();
        }
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(broker.port(), {"rfid-test/#"});
        QVERIFY(subscriber.ready());

        const QStringList collecting{"collect", "--mqtt",      broker.url(),
                                     "--topic", "rfid-test/#", "--db",
                                     db,        "--client-id", "rfid-test-collect"};
        Rfidctl first(dir, QString());
        QVERIFY(first.start(collecting + QStringList{"--count", "1"}));
        QVERIFY2(first.saidOnError("subscribed to rfid-test/#"), qPrintable(first.err()));
        QStringList cards; // as the broker carried them
        for (int w = 1; w <= 3; ++w) {
            Rfidctl watch(dir, QStringLiteral("state=%1/w%2.state").arg(dir, QString::number(w)));
            QVERIFY(watch.start({"watch", "--family", "typeb", "--quiet", "--count", "1", "--mqtt",
                                 broker.url(), "--topic", QStringLiteral("rfid-test/w%1").arg(w)}));
            QCOMPARE(watch.wait(), 0);
            QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() == w; }));
            if (w == 1) {
                const int status = first.wait();
                QVERIFY2(status == 0, qPrintable(QString::number(status) + ": " + first.err()));
            }
        }
        const Message twice = subscriber.on("/card").at(1);
        QVERIFY(Subscriber::publish(broker.port(), twice.topic, twice.payload));
        const QByteArray last = R"({"event_id": "rfid-test/w4/virtual:0/1/1",
            "time": "2026-12-22T10:25:07.746+01:00", "reader": "virtual:0", "family": "mifare",
            "uid": "3A7C91E5", "dec10": "0981242341"})";
        QVERIFY(Subscriber::publish(broker.port(), "rfid-test/w4/virtual:0/card", last));

        Rfidctl second(dir, QString());
        QVERIFY(second.start(collecting + QStringList{"--count", "3"}));
        QCOMPARE(second.wait(), 0);
        QVERIFY2(second.err().contains("3 events stored, 1 duplicate dropped"),
                 qPrintable(second.err()));
        // On a register made already, standard error holds collect's own
        // lines only.
        for (const QString &line : second.err().split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith("rfidctl: ") || line.startsWith("# "), qPrintable(line));

        QSqlDatabase sql = openRegister(database, db, postgres);
        QVERIFY2(sql.isOpen(), qPrintable(sql.lastError().text()));
        QStringList expected;
        for (const Message &m : subscriber.on("/card")) {
            const QJsonObject o = m.json();
            expected << QStringList{o.value("event_id").toString(), m.topic.section('/', 0, 1),
                                    o.value("reader").toString(),   o.value("family").toString(),
                                    o.value("uid").toString(),      o.value("dec10").toString()}
                            .join('|');
        }
        expected << "rfid-test/w4/virtual:0/1/1|rfid-test/w4|virtual:0|mifare|3A7C91E5|0981242341";
        expected.sort();
        QCOMPARE(rows(sql, "SELECT event_id, site, reader, family, uid, dec10 FROM card_events "
                           "ORDER BY event_id"),
                 expected);
        // Times in UTC, so that they sort as they happened.
        QCOMPARE(rows(sql, "SELECT count(*) FROM card_events WHERE event_id LIKE '%w4%' AND " +
                               QString(database == "sqlite"
                                           ? "time = '2026-12-22T09:25:07.746Z'"
                                           : "time = '2026-12-22T09:25:07.746Z'::timestamptz")),
                 QStringList{"1"});
        QCOMPARE(rows(sql, "SELECT site, reader, status FROM reader_status ORDER BY id"),
                 QStringList({"rfid-test/w1|virtual:0|online", "rfid-test/w1|virtual:0|offline",
                              "rfid-test/w2|virtual:0|online", "rfid-test/w2|virtual:0|offline",
                              "rfid-test/w3|virtual:0|online", "rfid-test/w3|virtual:0|offline"}));
        sql.close();
    }

    // --count N stores N events however many wait in the session; the
    // others stay with the broker, unacknowledged, and the next runs take
    // them: none is lost, none stored twice.
    void countLeavesTheRest() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QString db = dir + "/register.sqlite";
        const QStringList collecting{"collect", "--mqtt",      broker.url(), "--topic",
                                     "site/#",  "--db",        db,           "--timeout",
                                     "60",      "--client-id", "counted"};
        {
            // The session made, then the events wait in it.
            Rfidctl subscribing(dir, QString());
            QVERIFY(subscribing.start(collecting + QStringList{"--count", "1"}));
            QVERIFY2(subscribing.saidOnError("subscribed to site/#"),
                     qPrintable(subscribing.err()));
            QCOMPARE(subscribing.signal(SIGTERM), 0);
        }
        QStringList expected;
        for (int i = 1; i <= 6; ++i) {
            expected << "e" + QString::number(i);
            QVERIFY(Subscriber::publish(broker.port(), "site/desk/virtual:0/card",
                                        card(expected.last())));
        }
        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "counted");
        sql.setDatabaseName(db);
        int stored = 0;
        for (const int count : {1, 2, 3}) {
            Rfidctl collect(dir, QString());
            QVERIFY(collect.start(collecting + QStringList{"--count", QString::number(count)}));
            const int status = collect.wait();
            QVERIFY2(status == 0, qPrintable(QString::number(status) + ": " + collect.err()));
            QVERIFY2(collect.err().contains(QString::number(count) +
                                            (count == 1 ? " event stored" : " events stored")),
                     qPrintable(collect.err()));
            stored += count;
            QVERIFY(sql.open());
            QCOMPARE(rows(sql, "SELECT event_id FROM card_events ORDER BY event_id"),
                     expected.mid(0, stored));
            sql.close();
        }
    }

    // A PostgreSQL URL with a password, where ps shows it, is refused with
    // status 2 before collect reaches for the broker or the server.
    void passwordInDbUrl_data() {
        QTest::addColumn<QString>("db");
        QTest::newRow("user:password@") << "postgresql://rfid:secret@127.0.0.1:1/postgres";
        QTest::newRow("user:password@, the colon percent-encoded")
            << "postgresql://rfid%3Asecret@127.0.0.1:1/postgres";
        QTest::newRow("password=") << "postgresql://rfid@127.0.0.1:1/postgres?password=secret";
        QTest::newRow("password= among others")
            << "postgres://rfid@127.0.0.1:1/postgres?sslmode=disable&password=secret";
        QTest::newRow("password= percent-encoded")
            << "postgresql://rfid@127.0.0.1:1/postgres?pass%77ord=secret";
    }
    void passwordInDbUrl() {
        QFETCH(QString, db);
        const QString dir = folder();
        Rfidctl collect(dir, QString());
        QVERIFY(
            collect.start({"collect", "--mqtt", "mqtt://127.0.0.1:" + QString::number(freePort()),
                           "--db", db, "--timeout", "1"}));
        QCOMPARE(collect.wait(), 2);
        QVERIFY2(collect.err().contains("--db: no password in the URL, where ps shows it: use "
                                        "PGPASSWORD or ~/.pgpass"),
                 qPrintable(collect.err()));
    }

    // A message that is not JSON, an object without the fields of an event
    // and a 10 MB payload are each named on standard error and skipped;
    // collect goes on and stores the event after them.
    void badInput() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QString db = dir + "/register.sqlite";
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start(
            {"collect", "--mqtt", broker.url(), "--topic", "site/#", "--db", db, "--count", "1"}));
        QVERIFY2(collect.saidOnError("subscribed to site/#"), qPrintable(collect.err()));
        const QString topic = "site/desk/virtual:0/card";
        QVERIFY(Subscriber::publish(broker.port(), topic, "card 3A7C91E5"));
        QVERIFY(Subscriber::publish(broker.port(), topic,
                                    R"({"event_id": "e1", "time": "2026-12-22T10:25:07.746Z"})"));
        QVERIFY(writeFile(dir + "/big", QByteArray(10 * 1024 * 1024, '{')));
        QVERIFY(Subscriber::publish(broker.port(), topic, QByteArray(), {"-f", dir + "/big"}));
        QVERIFY(Subscriber::publish(broker.port(), topic, R"({"event_id": "e2",
            "time": "2026-12-22T10:25:08.000Z", "reader": "virtual:0", "family": "typeb",
            "uid": "41300A10"})"));
        QCOMPARE(collect.wait(), 0);
        const QString err = collect.err();
        for (const QString said : {"not JSON", "\"reader\" missing", "10485760 bytes"})
            QVERIFY2(err.contains(topic + ": " + said), qPrintable(err));
        QVERIFY2(err.contains("1 event stored, 0 duplicates dropped, 3 skipped"), qPrintable(err));

        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "bad");
        sql.setDatabaseName(db);
        QVERIFY(sql.open());
        QCOMPARE(rows(sql, "SELECT event_id, uid, dec10 FROM card_events"),
                 QStringList{"e2|41300A10|"});
        sql.close();
    }

    // Messages that once stopped the register or went in wrong: each is
    // named with its reason and skipped (so acknowledged: a second collect
    // does not meet them again), and the event after them is stored, in
    // both databases (PostgreSQL cannot keep a NUL, nor years beyond 9999).
    void poison_data() { databases(); }
    void poison() {
        REGISTER_AND_BROKER();
        const QStringList collecting{"collect", "--mqtt",  broker.url(), "--topic",
                                     "site/#",  "--db",    db,           "--client-id",
                                     "poison",  "--count", "1"};
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start(collecting));
        QVERIFY2(collect.saidOnError("subscribed to site/#"), qPrintable(collect.err()));
        const QString topic = "site/desk/virtual:0/card";
        const struct {
            QByteArray payload;
            QString said;
        } cases[] = {
            {card("late", {{"time", "9999-12-31T23:30:00.000-01:00"}}),
             "\"time\" is outside the years 1 to 9999 in UTC"},
            {card("early", {{"time", "0001-01-01T00:30:00.000+01:00"}}),
             "\"time\" is outside the years 1 to 9999 in UTC"},
            {card("nul", {{"uid", QStringLiteral("4130") + QChar(0) + "0A10"}}),
             "\"uid\" holds a control character"},
            {card(QStringLiteral("escape\x1b[2J")), "\"event_id\" holds a control character"},
            {card("c1", {{"dec8", QStringLiteral("0816") + QChar(0x85)}}),
             "\"dec8\" holds a control character"},
            {card("bad").replace("bad", "bad\xff\xfe"), "not UTF-8"},
            {card("number", {{"uid", 41300}}), "\"uid\" missing or not a text"},
            {card("array", {{"dec10", QJsonArray{"1"}}}), "\"dec10\" missing or not a text"},
            {card("seq text", {{"run", kRun}, {"seq", "3"}}), "\"seq\" is not a whole number"},
            {card("seq half", {{"run", kRun}, {"seq", 1.5}}), "\"seq\" is not a whole number"},
            {card("seq zero", {{"run", kRun}, {"seq", 0}}), "\"seq\" is not a whole number"},
            {card("run short", {{"run", "abc"}, {"seq", 1}}), "\"run\" is not 32 lower-case hex"},
            {card("run alone", {{"run", kRun}}), "\"run\" and \"seq\" come together"},
            {card("other reader", {{"reader", "virtual:1"}}),
             "names the reader \"virtual:1\", not the topic's"},
            {numbered(9, {{"event_id", "site/other/virtual:0/" + kRun + "/9"}}),
             "\"event_id\" is not the topic's PREFIX/READER/RUN/SEQ"},
            {numbered(9, {{"event_id", "site/desk/virtual:0/" + kRun + "/10"}}),
             "\"event_id\" is not the topic's PREFIX/READER/RUN/SEQ"},
        };
        for (const auto &c : cases)
            QVERIFY(Subscriber::publish(broker.port(), topic, c.payload));
        // 200 MB, as far as the broker lets it through: refused by its size.
        QVERIFY(writeFile(dir + "/huge", QByteArray(200 * 1024 * 1024, '[')));
        QVERIFY(Subscriber::publish(broker.port(), topic, QByteArray(), {"-f", dir + "/huge"}));
        QFile::remove(dir + "/huge");
        QVERIFY(Subscriber::publish(broker.port(), topic, card("good")));
        QCOMPARE(collect.wait(120000), 0);
        const QString err = collect.err();
        for (const auto &c : cases)
            QVERIFY2(err.contains(topic + ": " + c.said), qPrintable(c.said + "\n" + err));
        QVERIFY2(err.contains(topic + ": 209715200 bytes, more than a card event's 65536"),
                 qPrintable(err));
        const int skipped = int(std::size(cases)) + 1;
        QVERIFY2(
            err.contains(
                QStringLiteral("1 event stored, 0 duplicates dropped, %1 skipped").arg(skipped)),
            qPrintable(err));

        // Acknowledged, all of them: the next collect has nothing to meet.
        Rfidctl again(dir, QString());
        QVERIFY(
            again.start(collecting.mid(0, collecting.size() - 2) + QStringList{"--timeout", "2"}));
        QCOMPARE(again.wait(), 0);
        QVERIFY2(again.err().contains("0 events stored, 0 duplicates dropped, 0 skipped"),
                 qPrintable(again.err()));
        QSqlDatabase sql = openRegister(database, db, postgres);
        QVERIFY2(sql.isOpen(), qPrintable(sql.lastError().text()));
        QCOMPARE(rows(sql, "SELECT event_id, uid FROM card_events"), QStringList{"good|41300A10"});
        sql.close();
    }

    // A register that cannot be written (SQLite: another program holds it
    // locked past collect's wait; PostgreSQL: the server stopped) keeps the
    // message unacknowledged: collect says so, tries again and stores it
    // once the register is back. Ended meanwhile (--timeout), it leaves with
    // status 4 and the message stays with the broker for the next collect.
    void registerUnwritable_data() { databases(); }
    void registerUnwritable() {
        REGISTER_AND_BROKER();
        const QStringList collecting{"collect", "--mqtt", broker.url(), "--topic", "site/#",
                                     "--db",    db,       "--count",    "1"};
        const QString topic = "site/desk/virtual:0/card";
        QSqlDatabase sql;
        QSqlQuery lock;
        const auto block = [&] {
            if (database == "postgresql")
                return postgres.pause();
            sql = openRegister(database, db, postgres);
            lock = QSqlQuery(sql);
            return lock.exec("BEGIN EXCLUSIVE") &&
                   lock.exec("INSERT INTO reader_status (time, site, reader, status) "
                             "VALUES ('t', 'other', 'r', 'online')");
        };
        const auto unblock = [&] {
            if (database == "postgresql")
                return postgres.resume(&why);
            const bool done = lock.exec("ROLLBACK");
            lock = QSqlQuery();
            sql.close();
            return done;
        };

        // Back while collect waits: stored.
        Rfidctl first(dir, QString());
        QVERIFY(first.start(collecting + QStringList{"--timeout", "120"}));
        QVERIFY(first.saidOnError("subscribed to site/#"));
        QVERIFY(block());
        QVERIFY(Subscriber::publish(broker.port(), topic, card("e1")));
        QVERIFY2(first.saidOnError("the register cannot be written: ", 30000),
                 qPrintable(first.err()));
        QVERIFY2(first.saidOnError("trying again, the message stays with the broker"),
                 qPrintable(first.err()));
        QVERIFY(unblock());
        QCOMPARE(first.wait(60000), 0);
        QVERIFY2(first.err().contains("the register can be written again"),
                 qPrintable(first.err()));
        QVERIFY2(first.err().contains("1 event stored"), qPrintable(first.err()));

        // Not back before --timeout: status 4, the event left to the next run.
        Rfidctl second(dir, QString());
        QVERIFY(second.start(collecting + QStringList{"--timeout", "8"}));
        QVERIFY(second.saidOnError("subscribed to site/#"));
        QVERIFY(block());
        QVERIFY(Subscriber::publish(broker.port(), topic, card("e2")));
        QCOMPARE(second.wait(60000), 4);
        QVERIFY2(second.err().contains("the register cannot be written"), qPrintable(second.err()));
        QVERIFY(unblock());
        Rfidctl third(dir, QString());
        QVERIFY(third.start(collecting + QStringList{"--timeout", "60"}));
        QCOMPARE(third.wait(60000), 0);
        QStringList stored{"e1", "e2"};

        // A server not up yet when collect starts is waited for too.
        if (database == "postgresql") {
            QVERIFY(block());
            Rfidctl fourth(dir, QString());
            QVERIFY(fourth.start(collecting + QStringList{"--timeout", "60"}));
            QVERIFY2(fourth.saidOnError("the register " + db + " cannot be opened: "),
                     qPrintable(fourth.err()));
            QVERIFY2(fourth.saidOnError("; trying again"), qPrintable(fourth.err()));
            QVERIFY(unblock());
            QVERIFY(fourth.saidOnError("subscribed to site/#"));
            QVERIFY(Subscriber::publish(broker.port(), topic, card("e3")));
            QCOMPARE(fourth.wait(60000), 0);
            stored << "e3";
        }
        sql = openRegister(database, db, postgres);
        QCOMPARE(rows(sql, "SELECT event_id FROM card_events ORDER BY event_id"), stored);
        sql.close();
    }

    // The readers' runs and numbers: a number skipped is a gap, recorded and
    // named; one that comes late is taken out of it again. An event id that
    // comes again with other content is kept in conflicts and named; the
    // same content is a duplicate; an event without a run (an older watch)
    // is stored without gaps.
    void gapsAndConflicts_data() { databases(); }
    void gapsAndConflicts() {
        REGISTER_AND_BROKER();
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start(
            {"collect", "--mqtt", broker.url(), "--topic", "site/#", "--db", db, "--count", "6"}));
        QVERIFY(collect.saidOnError("subscribed to site/#"));
        const QString topic = "site/desk/virtual:0/card";
        for (const QByteArray &payload :
             {numbered(1), numbered(2), numbered(6), numbered(3), numbered(1),
              numbered(2, {{"uid", "3A7C91E5"}}), numbered(9), card("older watch")})
            QVERIFY(Subscriber::publish(broker.port(), topic, payload));
        QCOMPARE(collect.wait(), 0);
        const QString err = collect.err();
        const QString id2 = QStringLiteral("site/desk/virtual:0/%1/2").arg(kRun);
        for (const QString &said :
             {"site/desk/virtual:0: events 3 to 5 of run " + kRun +
                  " never arrived; recorded in gaps",
              "site/desk/virtual:0: event 3 of run " + kRun + " came late; taken out of gaps",
              "site/desk/virtual:0: events 7 to 8 of run " + kRun + " never arrived",
              topic + ": the event id " + id2 +
                  " is stored already with other content; kept in conflicts",
              QStringLiteral("6 events stored, 1 duplicate dropped, 0 skipped, 0 status changes, "
                             "1 conflict, 2 gaps")})
            QVERIFY2(err.contains(said), qPrintable(said + "\n" + err));
        QSqlDatabase sql = openRegister(database, db, postgres);
        QCOMPARE(rows(sql, "SELECT site, reader, run, seq_from, seq_to FROM gaps "
                           "ORDER BY seq_from"),
                 QStringList({"site/desk|virtual:0|" + kRun + "|4|5",
                              "site/desk|virtual:0|" + kRun + "|7|8"}));
        QCOMPARE(rows(sql, "SELECT count(*) FROM gaps WHERE noticed IS NULL"), QStringList{"0"});
        const QStringList conflicts =
            rows(sql, "SELECT event_id, site, reader, message FROM conflicts");
        QCOMPARE(conflicts.size(), 1);
        QVERIFY2(conflicts[0].startsWith(id2 + "|site/desk|virtual:0|") &&
                     conflicts[0].contains("3A7C91E5"),
                 qPrintable(conflicts[0]));
        QCOMPARE(rows(sql, "SELECT uid FROM card_events WHERE event_id = '" + id2 + "'"),
                 QStringList{"41300A10"});
        QCOMPARE(rows(sql, "SELECT event_id FROM card_events WHERE run IS NULL AND seq IS NULL"),
                 QStringList{"older watch"});
        sql.close();
    }

    // A broker killed without saving (Mosquitto saves every 30 minutes by
    // default) comes back without collect's session: collect names the
    // loss, subscribes again, and the next event shows the gap. A first
    // connect under a new client id has no session to lose and says nothing.
    void sessionLost() {
        const QString dir = folder();
        const QString db = dir + "/register.sqlite";
        auto broker = std::make_unique<Broker>(dir);
        const int port = broker->port();
        QString why;
        QVERIFY2(broker->start(&why), qPrintable(why));
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start({"collect", "--mqtt", broker->url(), "--topic", "site/#", "--db", db,
                               "--count", "2", "--timeout", "60"}));
        QVERIFY(collect.saidOnError("subscribed to site/#"));
        const QString topic = "site/desk/virtual:0/card";
        QVERIFY(Subscriber::publish(port, topic, numbered(1)));
        {
            QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "first stored");
            sql.setDatabaseName(db);
            QVERIFY(sql.open());
            QVERIFY(waitUntil(
                [&] { return rows(sql, "SELECT count(*) FROM card_events") == QStringList{"1"}; }));
            sql.close();
        }
        broker.reset();
        broker = std::make_unique<Broker>(dir, QString(), QString(), port);
        QVERIFY2(broker->start(&why), qPrintable(why));
        const QString lost = "the broker kept no session: events published meanwhile may be "
                             "lost; see gaps";
        QVERIFY2(collect.saidOnError(lost), qPrintable(collect.err()));
        QVERIFY(waitUntil([&] { return collect.err().count("subscribed to site/#") == 2; }));
        QVERIFY(Subscriber::publish(port, topic, numbered(4)));
        QCOMPARE(collect.wait(), 0);
        QCOMPARE(collect.err().count(lost), 1);
        QVERIFY2(collect.err().contains("events 2 to 3 of run " + kRun + " never arrived"),
                 qPrintable(collect.err()));

        Rfidctl fresh(dir, QString());
        QVERIFY(fresh.start({"collect", "--mqtt", broker->url(), "--topic", "site/#", "--db", db,
                             "--client-id", "new", "--timeout", "1"}));
        QCOMPARE(fresh.wait(), 0);
        QVERIFY2(!fresh.err().contains("kept no session"), qPrintable(fresh.err()));
    }

    // A reader's retained status comes with every new subscription: a
    // second collect in a session of its own stores no second row for it.
    void statusesOnce() {
        const QString dir = folder();
        const QString db = dir + "/register.sqlite";
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        for (const QString reader : {"virtual:0", "virtual:1"})
            QVERIFY(Subscriber::publish(broker.port(), "site/desk/" + reader + "/status", "online",
                                        {"-r"}));
        for (const QString id : {"first", "second"}) {
            Rfidctl collect(dir, QString());
            QVERIFY(collect.start({"collect", "--mqtt", broker.url(), "--topic", "site/#", "--db",
                                   db, "--client-id", id, "--timeout", "3"}));
            QCOMPARE(collect.wait(), 0);
            QVERIFY2(
                collect.err().contains(id == "first" ? "2 status changes" : "0 status changes"),
                qPrintable(collect.err()));
        }
        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "statuses");
        sql.setDatabaseName(db);
        QVERIFY(sql.open());
        QCOMPARE(rows(sql, "SELECT reader, status FROM reader_status ORDER BY id"),
                 QStringList({"virtual:0|online", "virtual:1|online"}));
        sql.close();
    }

    // --db by the files rules: a new register and its write-ahead log and
    // index are the user's alone, whatever the umask; a link another user
    // planted in a sticky folder such as /tmp is refused.
    void registerFileRules() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QString db = dir + "/register.sqlite";
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start({"collect", "--mqtt", broker.url(), "--topic", "site/#", "--db", db,
                               "--timeout", "30"}));
        QVERIFY(collect.saidOnError("subscribed to site/#"));
        for (const QString &file : {db, db + "-wal", db + "-shm"}) {
            struct stat st {};
            QVERIFY2(::stat(QFile::encodeName(file).constData(), &st) == 0, qPrintable(file));
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
        QCOMPARE(collect.signal(SIGTERM), 0);

        if (::geteuid() != 0)
            QSKIP("a link of another user needs root to be made");
        const QString shared = dir + "/shared";
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString planted = shared + "/register.sqlite";
        QVERIFY(QFile::link(dir + "/victim.sqlite", planted));
        QVERIFY(::lchown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        Rfidctl refused(dir, QString());
        QVERIFY(refused.start({"collect", "--mqtt", broker.url(), "--db", planted}));
        QCOMPARE(refused.wait(), 4);
        QVERIFY2(refused.err().contains("--db: cannot write '" + planted + "': refused: the link"),
                 qPrintable(refused.err()));
        QVERIFY(!QFile::exists(dir + "/victim.sqlite"));
    }

    // A broker whose certificate does not verify (here one it signed
    // itself, against the system's authorities) is refused at once, exit 5:
    // the next try would not verify either.
    void certificateNotVerified() {
        const QString dir = folder();
        QProcess openssl;
        openssl.setWorkingDirectory(dir);
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", "server.key", "-out", "server.pem", "-days", "2",
                       "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished() && openssl.exitCode() == 0);
        for (const QString file : {"server.key", "server.pem"})
            openToAll(dir + "/" + file);
        Broker broker(dir,
                      QStringLiteral("certfile %1/server.pem\nkeyfile %1/server.key").arg(dir));
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Rfidctl collect(dir, QString());
        QVERIFY(collect.start({"collect", "--mqtt",
                               QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port()), "--db",
                               dir + "/register.sqlite", "--timeout", "60"}));
        QCOMPARE(collect.wait(), 5);
        QVERIFY2(collect.err().contains("its certificate does not verify (TLS: certificate verify "
                                        "failed)"),
                 qPrintable(collect.err()));
        QVERIFY2(collect.err().contains("ended by the broker's refusal"),
                 qPrintable(collect.err()));
    }

    // Two collects under one client id push each other off the broker in
    // turn: they say that the broker took the session over.
    void sessionTakenOver() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QStringList collecting{"collect",     "--mqtt", broker.url(), "--topic", "site/#",
                                     "--client-id", "twice",  "--timeout",  "30",      "--db"};
        Rfidctl first(dir, QString()), second(dir, QString());
        QVERIFY(first.start(collecting + QStringList{dir + "/first.sqlite"}));
        QVERIFY(first.saidOnError("subscribed to site/#"));
        QVERIFY(second.start(collecting + QStringList{dir + "/second.sqlite"}));
        const QString said = "the broker took the session over for another client with the id "
                             "twice: two programs connect under one client id";
        QVERIFY2(
            waitUntil([&] { return first.err().contains(said) || second.err().contains(said); }),
            qPrintable(first.err() + second.err()));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(CollectTest)
#include "test_collect.moc"
