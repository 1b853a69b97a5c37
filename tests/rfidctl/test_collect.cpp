// rfidctl collect against a real Mosquitto broker: the events of three
// watches stored once each, a duplicate dropped, events published while
// collect is down taken from its session, into an SQLite file and into a
// PostgreSQL server that the test starts; bad messages logged and skipped.
#include "mqtttest.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace mqtttest;

namespace {

// A PostgreSQL server of the test's own, in a folder, on a free loopback
// port, run as the user postgres when the test runs as root.
class Postgres {
public:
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
        QString out;
        if (!run(m_bin + "/initdb",
                 {"-D", m_data, "-U", "rfid", "-A", "trust", "--no-sync", "-E", "UTF8",
                  "--locale=C"},
                 &out)) {
            *why = "initdb failed: " + out;
            return false;
        }
        if (!run(m_bin + "/pg_ctl",
                 {"-D", m_data, "-l", folder + "/log", "-w", "-t", "60", "-o",
                  QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                      .arg(QString::number(m_port), sockets),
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
    bool run(const QString &tool, const QStringList &arguments, QString *out = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (m_user.isEmpty())
            p.start(tool, arguments);
        else
            p.start(QStringLiteral("runuser"), QStringList{"-u", m_user, "--", tool} + arguments);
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
    int m_port = 0;
    bool m_started = false;
};

// The rows of a query on the register, each as its columns joined by '|'.
QStringList rows(QSqlDatabase &db, const QString &sql) {
    QStringList all;
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        all << "error: " + q.lastError().text();
        return all;
    }
    while (q.next()) {
        QStringList columns;
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.value(i).toString();
        all << columns.join('|');
    }
    return all;
}

} // namespace

class CollectTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    int m_runs = 0;

    QString folder() {
        const QString f = m_root.filePath(QString::number(++m_runs));
        QDir().mkpath(f);
        openToAll(f);
        return f;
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
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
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
        QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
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
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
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

    // A register that cannot be written (another program holds it locked
    // past collect's wait) ends collect with status 4, the event not
    // acknowledged: the next collect stores it.
    void registerLocked() {
        const QString dir = folder();
        Broker broker(dir);
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
        const QString db = dir + "/register.sqlite";
        const QStringList collecting{"collect", "--mqtt", broker.url(), "--topic", "site/#",
                                     "--db",    db,       "--count",    "1"};
        Rfidctl first(dir, QString());
        QVERIFY(first.start(collecting));
        QVERIFY(first.saidOnError("subscribed to site/#"));
        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "locked");
        sql.setDatabaseName(db);
        QVERIFY(sql.open());
        QSqlQuery lock(sql);
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        QVERIFY(lock.exec("INSERT INTO reader_status (time, site, reader, status) "
                          "VALUES ('t', 'other', 'r', 'online')"));
        QVERIFY(Subscriber::publish(broker.port(), "site/desk/virtual:0/card", R"({"event_id": "e1",
            "time": "2026-12-22T10:25:08.000Z", "reader": "virtual:0", "family": "typeb",
            "uid": "41300A10"})"));
        QCOMPARE(first.wait(), 4);
        QVERIFY2(first.err().contains("the register cannot be written"), qPrintable(first.err()));
        QVERIFY(lock.exec("ROLLBACK"));

        Rfidctl second(dir, QString());
        QVERIFY(second.start(collecting));
        QCOMPARE(second.wait(), 0);
        QCOMPARE(rows(sql, "SELECT event_id FROM card_events"), QStringList{"e1"});
        sql.close();
    }
};

QTEST_GUILESS_MAIN(CollectTest)
#include "test_collect.moc"
