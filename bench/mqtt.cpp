// The site's figures, against a Mosquitto broker this program starts on a
// free loopback port:
//  1. rfidctl watch on N virtual readers (default 16) publishing: each
//     reader's card is changed (a 4K card in place of the 1K one, and back)
//     as soon as its last arrival reached the subscriber; events per second,
//     the latency from the change to the subscriber and from the event's
//     time stamp to the subscriber (median, 99th percentile); and the same
//     watch writing its lines only, to tell the broker's part from the
//     readers' part.
//  2. rfidctl collect storing events into SQLite and into PostgreSQL, each
//     acknowledged once stored: events per second, from events waiting in
//     its session, beside the database's own limit on the same machine (a
//     plain commit-a-row loop: Qt's SQLite driver with collect's settings;
//     psql, one INSERT a transaction, on the same server; and Qt's driver's
//     own loop there).
//  3. The spool: what the client library's file persistence costs an event,
//     connected and not, and the bytes an event takes on disk.
//
//   build/bin/mqtt [--readers 16] [--events 2000] [--inserts 20000] [--spool 2000]
#include "benchutil.h"
#include "loopback.h"
#include "readerlibrary.h"

#include <MQTTAsync.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::ms;
using bench::Spread;
using bench::spread;

using loopback::accepts;
using loopback::freePort;

QString rfidctl() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl");
}

// Adds up file lengths, not the disk blocks they fill. Subfolders are included because the client
// library makes a folder of its own below the one it is given.
qint64 bytesUnder(const QString &folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// --- A Paho client for the subscriber and the publishers -----------------------------

struct Arrival {
    // Stays empty for an event read from watch's output lines.
    QByteArray topic;
    QByteArray payload;
    // Two clocks for two figures: the steady one is compared with times taken in this process, the
    // wall clock with the time stamp that rfidctl wrote into the event.
    Clock::time_point at;
    qint64 wallMs;
};

// Wraps one asynchronous Paho client. The library calls connected and arrived on its own threads
// with this object as context, so the object has to stay at one address while the client lives.
// What those callbacks share with the caller is m_ready, which is atomic, and m_in, which m_mutex
// guards.
class Client {
public:
    // folder: file persistence there; empty for none.
    Client(const QByteArray &uri, const QByteArray &id, const QString &folder = QString(),
           int buffered = 100000) {
        MQTTAsync_createOptions o = MQTTAsync_createOptions_initializer;
        // Together these two let publish accept messages while there is no connection, even before
        // the first one. spoolRun's client without a broker depends on that. The buffer limit has
        // to cover all events a caller sends, or later ones are refused.
        o.sendWhileDisconnected = 1;
        o.allowDisconnectedSendAtAnyTime = 1;
        o.maxBufferedMessages = buffered;
        // A named variable, since the pointer handed over below has to stay valid during the call.
        const QByteArray path = QFile::encodeName(folder);
        MQTTAsync_createWithOptions(&m_client, uri.constData(), id.constData(),
                                    folder.isEmpty() ? MQTTCLIENT_PERSISTENCE_NONE
                                                     : MQTTCLIENT_PERSISTENCE_DEFAULT,
                                    const_cast<char *>(path.constData()), &o);
        // Set before connect, so that no message can come in without a receiver.
        MQTTAsync_setCallbacks(m_client, this, nullptr, arrived, nullptr);
    }
    ~Client() {
        // Disconnecting only starts here and finishes on the library's thread, so the loop waits
        // up to 100 x 10 ms for it. The client is destroyed in this body, while the queue and
        // mutex that its callbacks use still exist.
        if (MQTTAsync_isConnected(m_client)) {
            MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer;
            d.timeout = 1000;
            MQTTAsync_disconnect(m_client, &d);
            for (int i = 0; i < 100 && MQTTAsync_isConnected(m_client); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        MQTTAsync_destroy(&m_client);
    }

    // As rfidctl's publisher connects: a kept session, 1000 messages in flight.
    bool connect(const QByteArray &filter = QByteArray()) {
        // Stored before the connection is asked for, because the connected callback reads it on
        // another thread.
        m_filter = filter;
        MQTTAsync_connectOptions c = MQTTAsync_connectOptions_initializer;
        c.cleansession = 0;
        c.maxInflight = 1000;
        c.onSuccess = connected;
        c.context = this;
        if (MQTTAsync_connect(m_client, &c) != MQTTASYNC_SUCCESS)
            return false;
        // Waits up to 500 x 10 ms = 5 s. m_ready is set once the connection stands or, with a
        // filter, once the subscription is acknowledged, and it is not reset, so an object is
        // meant to connect once. A refused connection shows as the wait running out.
        for (int i = 0; i < 500 && !m_ready; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_ready;
    }
    int publish(const QByteArray &topic, const QByteArray &payload) {
        MQTTAsync_message m = MQTTAsync_message_initializer;
        m.payload = const_cast<char *>(payload.constData());
        m.payloadlen = static_cast<int>(payload.size());
        // With QoS 1 a message stays pending until the broker acknowledges it. That is what lets
        // pending() tell when everything sent has been received.
        m.qos = 1;
        MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
        return MQTTAsync_sendMessage(m_client, topic.constData(), &m, &r);
    }
    int pending() {
        // The library gives an array that ends with -1, or null when nothing is pending. The array
        // belongs to the caller and is freed here.
        MQTTAsync_token *tokens = nullptr;
        MQTTAsync_getPendingTokens(m_client, &tokens);
        int n = 0;
        while (tokens && tokens[n] != -1)
            ++n;
        MQTTAsync_free(tokens);
        return n;
    }
    // Arrivals so far, after waiting up to ms for one.
    std::deque<Arrival> take(int waitMs) {
        // Events already queued are returned at once, since the condition is tested before
        // waiting. Swapping empties the queue while holding the lock only briefly; after a wait in
        // vain the result is empty.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !m_in.empty(); });
        std::deque<Arrival> all;
        all.swap(m_in);
        return all;
    }

private:
    static void connected(void *context, MQTTAsync_successData *) {
        auto *self = static_cast<Client *>(context);
        // Without a filter the client only publishes and is ready as soon as it is connected.
        if (self->m_filter.isEmpty()) {
            self->m_ready = true;
            return;
        }
        MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
        // Ready only after the broker has confirmed the subscription; a caller that acted earlier
        // could miss the first events. The lambda captures nothing, so that it can serve as a C
        // callback, and gets the object through the context.
        r.onSuccess = [](void *c, MQTTAsync_successData *) {
            static_cast<Client *>(c)->m_ready = true;
        };
        r.context = self;
        MQTTAsync_subscribe(self->m_client, self->m_filter.constData(), 1, &r);
    }
    static int arrived(void *context, char *topic, int length, MQTTAsync_message *m) {
        auto *self = static_cast<Client *>(context);
        // Paho gives length 0 when the topic is an ordinary null-terminated string. The payload
        // carries no terminator, so its length is used. Both times are taken before the lock,
        // which keeps a wait for the mutex out of the latency.
        Arrival a{length > 0 ? QByteArray(topic, length) : QByteArray(topic),
                  QByteArray(static_cast<const char *>(m->payload), m->payloadlen), Clock::now(),
                  QDateTime::currentMSecsSinceEpoch()};
        {
            std::lock_guard lock(self->m_mutex);
            self->m_in.push_back(std::move(a));
        }
        self->m_changed.notify_all();
        // Returning 1 tells the library that the message was handled, which makes freeing the
        // message and the topic this callback's duty. With 0 it would deliver the message again.
        MQTTAsync_freeMessage(&m);
        MQTTAsync_free(topic);
        return 1;
    }

    MQTTAsync m_client = nullptr;
    QByteArray m_filter;
    std::atomic<bool> m_ready{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Arrival> m_in;
};

const QByteArray kEvent =
    R"({"dec10":"0981242341","dec10_reversed":"3851516986","dec8":"08163813","event_id":"bench/site/virtual:0/1766399107746/%1","facility_card":"124,37349","family":"mifare","reader":"virtual:0","time":"2026-12-22T10:25:07.746Z","uid":"3A7C91E5"})";

// Fills the running number into a copy of the template, so each event has an event_id of its own:
// event(7) has one ending in /7.
QByteArray event(int n) {
    return QByteArray(kEvent).replace("%1", QByteArray::number(n));
}

// --- 1. watch on N readers ------------------------------------------------------------

struct WatchFigures {
    // Counted from the arrivals that really came, so a run stopped by its time limit still gives a
    // true rate.
    double eventsPerSecond = 0;
    Spread changeToArrival; // ms
    Spread stampToArrival;  // ms, at the stamp's resolution
    double changeMs = 0;    // one card change through the state file, median
    int events = 0;
};

// library: the virtual readers of the state file in settings, which this
// program changes and watch polls.
WatchFigures watchRun(rfid::ReaderLibrary &library, const QByteArray &settings, const QString &dir,
                      int readers, int events, int intervalMs, const QByteArray &uri,
                      const QString &url, bool mqtt) {
    WatchFigures f;
    // Every reader's card written to the file before watch reads it.
    for (int r = 0; r < readers; ++r)
        library.control(QByteArray::number(r).append(".mifare").constData(), "1k");

    std::unique_ptr<Client> subscriber;
    if (mqtt) {
        // Subscribed before watch starts, so that its first events are not missed. The + stands
        // for one topic level, the reader's name. If the connection fails, the figures stay zero.
        subscriber = std::make_unique<Client>(uri, "bench-subscriber");
        if (!subscriber->connect("bench/site/+/card"))
            return f;
    }
    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    // The same settings as this program's library, state file included: the file is the way a card
    // change made here reaches the other process.
    env.insert(QStringLiteral("RFID_VIRTUAL"), QString::fromUtf8(settings));
    // Keeps whatever watch stores under the state folder inside the temporary directory, away from
    // the user's own.
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
    env.remove(QStringLiteral("RFID_READER_TRACE"));
    watch.setProcessEnvironment(env);
    QStringList arguments{QStringLiteral("watch"),      QStringLiteral("--all"),
                          QStringLiteral("--family"),   QStringLiteral("mifare"),
                          QStringLiteral("--interval"), QString::number(intervalMs)};
    arguments << (mqtt ? QStringList{QStringLiteral("--quiet"), QStringLiteral("--mqtt"), url,
                                     QStringLiteral("--topic"), QStringLiteral("bench/site")}
                       : QStringList{QStringLiteral("--jsonl")});
    watch.start(rfidctl(), arguments);
    watch.waitForStarted();

    // The arrivals as they reach this program: the broker's copies, or the lines.
    QByteArray pendingLines;
    // Gives both kinds of run the same form of result. Output may break off in the middle of a
    // line, so the rest is kept in pendingLines until its newline comes. Lines read in one go get
    // nearly the same arrival time.
    const auto arrivals = [&](int waitMs) {
        std::deque<Arrival> got;
        if (mqtt)
            return subscriber->take(waitMs);
        watch.waitForReadyRead(waitMs);
        pendingLines += watch.readAllStandardOutput();
        qsizetype end;
        while ((end = pendingLines.indexOf('\n')) >= 0) {
            got.push_back({QByteArray(), pendingLines.left(end), Clock::now(),
                           QDateTime::currentMSecsSinceEpoch()});
            pendingLines.remove(0, end + 1);
        }
        return got;
    };
    // The name is cut after its first 8 characters, the length of "virtual:", so virtual:12 gives
    // 12.
    const auto readerOf = [](const Arrival &a) {
        return QJsonDocument::fromJson(a.payload)
            .object()
            .value(QStringLiteral("reader"))
            .toString()
            .mid(8)
            .toInt();
    };

    // Watch first reports the cards that are already there, one per reader. These are waited for,
    // up to 30 s, and left out of the figures; otherwise they would pass for answers to the first
    // changes.
    int first = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (first < readers && Clock::now() < until)
        first += static_cast<int>(arrivals(100).size());

    // big starts as false for each reader because all were given the 1K card above, also when an
    // earlier run left a 4K one in the file.
    std::vector<bool> waiting(readers, false), big(readers, false);
    std::vector<Clock::time_point> changed(readers);
    std::vector<double> latencies, stamps, changes;
    // The clock starts after the first reports, so the start of the watch process does not count.
    const auto start = Clock::now();
    // Ends at the number asked for or after 120 s. A batch of arrivals is counted to its end, so
    // the total can go slightly past the number.
    while (f.events < events && Clock::now() - start < std::chrono::seconds(120)) {
        for (int r = 0; r < readers; ++r) {
            // One change at a time per reader: a second one before the first was reported could
            // replace a card that watch had not yet seen.
            if (waiting[r])
                continue;
            // Alternating the two cards makes each step a real change that watch has to report.
            big[r] = !big[r];
            const auto before = Clock::now();
            library.control(QByteArray::number(r).append(".mifare").constData(),
                            big[r] ? "4k" : "1k");
            // Taken when the call returns, so the latency leaves out the time spent writing the
            // change; that time goes into its own list.
            changed[r] = Clock::now();
            changes.push_back(ms(changed[r] - before));
            waiting[r] = true;
        }
        for (const Arrival &a : arrivals(5)) {
            const int r = readerOf(a);
            // Passes over events that answer no open change, such as a second delivery, which QoS
            // 1 permits.
            if (r < 0 || r >= readers || !waiting[r])
                continue;
            waiting[r] = false;
            ++f.events;
            latencies.push_back(ms(a.at - changed[r]));
            const QDateTime stamp = QDateTime::fromString(QJsonDocument::fromJson(a.payload)
                                                              .object()
                                                              .value(QStringLiteral("time"))
                                                              .toString(),
                                                          Qt::ISODateWithMs);
            // Both sides are wall-clock milliseconds: a stamp ending in 07.746 that arrives at
            // 07.749 gives 3. The figure is therefore no finer than 1 ms.
            stamps.push_back(double(a.wallMs - stamp.toMSecsSinceEpoch()));
        }
    }
    const double seconds = ms(Clock::now() - start) / 1000;
    f.eventsPerSecond = f.events / seconds;
    f.changeToArrival = spread(latencies);
    f.stampToArrival = spread(stamps);
    f.changeMs = spread(changes).median;
    // The next run uses the same state file, so this watch is asked to end and given up to 30 s to
    // do so.
    watch.terminate();
    watch.waitForFinished(30000);
    return f;
}

// --- 2. collect into SQLite and PostgreSQL ------------------------------------------

struct CollectFigures {
    double eventsPerSecond = 0;
    double limitPerSecond = 0; // the database's plain commit-a-row loop
    // Stays false if the publisher cannot connect, which main prints as FAILED.
    bool ok = false;
};

// rfidctl collect with its output kept; true when it ended with status 0.
bool runCollect(const QStringList &arguments, double *seconds = nullptr) {
    QProcess collect;
    collect.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const auto start = Clock::now();
    collect.start(rfidctl(), arguments);
    const bool ok = collect.waitForFinished(600000) &&
                    collect.exitStatus() == QProcess::NormalExit && collect.exitCode() == 0;
    if (seconds)
        *seconds = ms(Clock::now() - start) / 1000;
    if (!ok)
        std::fprintf(stderr, "%s\n", collect.readAllStandardError().constData());
    return ok;
}

// events stored by collect from its session, where they wait already: the
// first collect makes the session, the events are published while no
// collect runs, the second takes them all.
bool collectDrain(const QString &db, const QString &tag, int events, const QByteArray &uri,
                  const QString &url, double *perSecond) {
    const QString filter = QStringLiteral("bench/") + tag + QStringLiteral("/#");
    const QStringList collecting{QStringLiteral("collect"),
                                 QStringLiteral("--mqtt"),
                                 url,
                                 QStringLiteral("--topic"),
                                 filter,
                                 QStringLiteral("--db"),
                                 db,
                                 QStringLiteral("--client-id"),
                                 QStringLiteral("bench-") + tag};
    if (!runCollect(collecting + QStringList{QStringLiteral("--timeout"), QStringLiteral("1")}))
        return false;
    {
        Client publisher(uri, "bench-publisher-" + tag.toUtf8());
        if (!publisher.connect())
            return false;
        const QByteArray topic = "bench/" + tag.toUtf8() + "/virtual:0/card";
        for (int i = 0; i < events; ++i)
            publisher.publish(topic, event(i));
        const auto until = Clock::now() + std::chrono::seconds(300);
        while (publisher.pending() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = 0;
    if (!runCollect(collecting + QStringList{QStringLiteral("--count"), QString::number(events)},
                    &seconds))
        return false;
    *perSecond = events / seconds;
    return true;
}

// The row of an event as collect stores it, for the plain loops.
QStringList plainRow(int n) {
    return {QStringLiteral("bench/plain/virtual:0/1766399107746/%1").arg(n),
            QStringLiteral("2026-12-22T10:25:07.746Z"),
            QStringLiteral("bench/plain"),
            QStringLiteral("virtual:0"),
            QStringLiteral("mifare"),
            QStringLiteral("3A7C91E5"),
            QStringLiteral("0981242341"),
            QStringLiteral("3851516986"),
            QStringLiteral("08163813"),
            QStringLiteral("124,37349")};
}
const QString kPlainColumns = QStringLiteral(
    "event_id, time, site, reader, family, uid, dec10, dec10_reversed, dec8, facility_card");

// The plain rows into table through a prepared INSERT, one commit a row, as
// collect writes them: rows a second, 0 where one fails.
double insertPlainRows(const QSqlDatabase &db, const QString &table, int rows) {
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + kPlainColumns +
                   QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const auto start = Clock::now();
    for (int n = 0; n < rows; ++n) {
        const QStringList row = plainRow(n);
        for (int i = 0; i < row.size(); ++i)
            insert.bindValue(i, row[i]);
        if (!insert.exec())
            return 0;
    }
    return rows / (ms(Clock::now() - start) / 1000);
}

// SQLite's limit: a commit a row through Qt's driver, as collect sets it up,
// into a table made as collect made card_events (its indexes too).
double sqlitePlain(const QString &file, int rows) {
    double perSecond = 0;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(file);
        if (!db.open())
            return 0;
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        QStringList schema;
        q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = 'card_events' AND "
                              "sql IS NOT NULL"));
        while (q.next())
            schema << q.value(0).toString().replace(QStringLiteral("card_events"),
                                                    QStringLiteral("plain_rows"));
        for (const QString &statement : schema)
            q.exec(statement);
        perSecond = insertPlainRows(db, QStringLiteral("plain_rows"), rows);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return perSecond;
}

// A PostgreSQL server of this program's own on a free loopback port, run as
// the user postgres when this program runs as root; empty without one.
class Postgres {
public:
    ~Postgres() {
        if (!m_url.isEmpty())
            run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    QString start(const QString &folder, QString *why) {
        for (const QString &v : QDir(QStringLiteral("/usr/lib/postgresql"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/") + v +
                              QStringLiteral("/bin/initdb")))
                m_bin = QStringLiteral("/usr/lib/postgresql/") + v + QStringLiteral("/bin");
        if (m_bin.isEmpty()) {
            *why = QStringLiteral("no initdb under /usr/lib/postgresql");
            return {};
        }
        m_folder = folder;
        QDir().mkpath(folder);
        if (::geteuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user ||
                ::chown(QFile::encodeName(folder).constData(), user->pw_uid, user->pw_gid) != 0) {
                *why = QStringLiteral("no user postgres to run it as");
                return {};
            }
            m_user = QStringLiteral("postgres");
        }
        m_port = freePort();
        if (!run(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-U"),
                  QStringLiteral("rfid"), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C")}) ||
            !run(m_bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-l"),
                  folder + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-o"),
                  QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                      .arg(QString::number(m_port), folder),
                  QStringLiteral("start")})) {
            *why = QStringLiteral("initdb or pg_ctl failed");
            return {};
        }
        m_url = QStringLiteral("postgresql://rfid@127.0.0.1:%1/postgres").arg(m_port);
        return m_url;
    }
    // psql's own loop: rows INSERTs read from a file, each its own
    // transaction, into a table made like card_events.
    double psqlPlain(int rows) {
        QString script =
            QStringLiteral("CREATE TABLE plain_rows (LIKE card_events INCLUDING ALL);\n");
        QFile file(m_folder + QStringLiteral("/plain.sql"));
        if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
            return 0;
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ReadOther);
        if (!psql(file.fileName()))
            return 0;
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int n = 0; n < rows; ++n)
            file.write((QStringLiteral("INSERT INTO plain_rows (") + kPlainColumns +
                        QStringLiteral(") VALUES ('") + plainRow(n).join(QStringLiteral("', '")) +
                        QStringLiteral("');\n"))
                           .toUtf8());
        file.close();
        const auto start = Clock::now();
        if (!psql(file.fileName()))
            return 0;
        return rows / (ms(Clock::now() - start) / 1000);
    }

    // The same rows through Qt's PostgreSQL driver as collect uses it: a
    // prepared INSERT, one commit a row.
    double qtPlain(int rows) {
        double perSecond = 0;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("plain-pg"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(QStringLiteral("rfid"));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open())
                return 0;
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE qt_rows (LIKE card_events INCLUDING ALL)"));
            perSecond = insertPlainRows(db, QStringLiteral("qt_rows"), rows);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("plain-pg"));
        return perSecond;
    }

private:
    bool psql(const QString &file) {
        QProcess p;
        p.start(QStringLiteral("psql"),
                {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                 QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                 QStringLiteral("-U"), QStringLiteral("rfid"), QStringLiteral("-d"),
                 QStringLiteral("postgres"), QStringLiteral("-f"), file});
        return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    bool run(const QString &tool, const QStringList &arguments) {
        QProcess p;
        if (m_user.isEmpty())
            p.start(tool, arguments);
        else
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), m_user, QStringLiteral("--"), tool} +
                        arguments);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QString m_bin;
    QString m_user;
    QString m_folder;
    QString m_url;
    int m_port = 0;
};

// --- 3. the spool ----------------------------------------------------------------------

struct SpoolFigures {
    double connectedUs = 0; // per event, published and acknowledged
    double offlineUs = 0;   // per event, kept while the broker is away
    double restoreUs = 0;   // per event, read back when the client is made again
    double bytes = 0;       // on disk per event kept
};

SpoolFigures spoolRun(const QString &dir, int events, const QByteArray &uri, bool file) {
    SpoolFigures f;
    const QString folder = file ? dir + QStringLiteral("/spool") : QString();
    {
        // Each variant has its own client id, because the broker keeps a session per id and the
        // two should not share one. Room for events + 10 messages keeps the buffer from filling
        // up.
        Client c(uri, file ? "bench-spool-file" : "bench-spool-none", folder, events + 10);
        c.connect();
        const auto start = Clock::now();
        for (int i = 0; i < events; ++i)
            c.publish("bench/spool/virtual:0/card", event(i));
        // A short sleep, as its length is the error of the measurement: 200 microseconds over 2000
        // events is 0.1 per event.
        while (c.pending() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        f.connectedUs = ms(Clock::now() - start) * 1000 / events;
    }
    // No broker at this address.
    const QByteArray away = "tcp://127.0.0.1:" + QByteArray::number(freePort());
    {
        // This client is never connected, so each publish ends in the buffer and, with a folder,
        // also in files. The time covers the publish calls alone.
        Client c(away, "bench-spool-away", folder, events + 10);
        const auto start = Clock::now();
        for (int i = 0; i < events; ++i)
            c.publish("bench/spool/virtual:0/card", event(i));
        f.offlineUs = ms(Clock::now() - start) * 1000 / events;
        // Measured while the client still exists and holds its messages. The total is divided by
        // the events, so any other files in the folder are shared out among them.
        if (file)
            f.bytes = double(bytesUnder(folder)) / events;
    }
    if (file) {
        const auto start = Clock::now();
        // Has to have the same address, id and folder as the client before it, since Paho files
        // its stored messages under address and id. Its constructor reads them back, so making the
        // object is all that is timed.
        Client c(away, "bench-spool-away", folder, events + 10);
        f.restoreUs = ms(Clock::now() - start) * 1000 / events;
    }
    return f;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::parseOptions(parser, app,
                        {
                            {"readers", "virtual readers", "N", "16"},
                            {"events", "card changes to time", "N", "2000"},
                            {"interval", "watch's --interval", "MS", "0"},
                            {"inserts", "events for collect", "N", "20000"},
                            {"spool", "events through the spool", "N", "2000"},
                        });
    const int readers = std::max(1, parser.value(QStringLiteral("readers")).toInt());

    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const int port = freePort();
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                "max_queued_messages 0\nlog_dest none\n")
                     .arg(port)
                     .toUtf8());
    config.close();
    config.setPermissions(config.permissions() | QFileDevice::ReadOther);
    QString mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (mosquitto.isEmpty())
        mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                   {QStringLiteral("/usr/sbin")});
    QProcess broker;
    broker.start(mosquitto, {QStringLiteral("-c"), config.fileName()});
    for (int i = 0; i < 100 && !accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!accepts(port)) {
        std::fprintf(stderr, "mqtt: the broker does not start (%s)\n",
                     mosquitto.isEmpty() ? "mosquitto is not installed" : "see its log");
        return 1;
    }
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(port);
    const QByteArray uri = "tcp://127.0.0.1:" + QByteArray::number(port);

    const QByteArray settings = QStringLiteral("readers=%1,delay_us=0,state=%2/readers.state")
                                    .arg(QString::number(readers), dir.path())
                                    .toUtf8();
    qputenv("RFID_READER", "virtual");
    qputenv("RFID_VIRTUAL", settings);
    rfid::ReaderLibrary library;
    if (!library.load())
        return 1;
    const int intervalMs = parser.value(QStringLiteral("interval")).toInt();

    std::printf("local Mosquitto, %u cores\n\n", std::thread::hardware_concurrency());
    std::printf("watch --interval %d on %d virtual readers, each card changed as soon as its "
                "arrival came in\n",
                intervalMs, readers);
    std::printf("%-22s %8s %10s %14s %14s %14s %14s %10s\n", "", "events", "events/s",
                "change med ms", "change p99 ms", "stamp med ms", "stamp p99 ms", "change ms");
    for (const bool mqtt : {true, false}) {
        const WatchFigures w =
            watchRun(library, settings, dir.path(), readers,
                     parser.value(QStringLiteral("events")).toInt(), intervalMs, uri, url, mqtt);
        std::printf("%-22s %8d %10.0f %14.2f %14.2f %14.0f %14.0f %10.2f\n",
                    mqtt ? "--mqtt, to subscriber" : "--jsonl, to its lines", w.events,
                    w.eventsPerSecond, w.changeToArrival.median, w.changeToArrival.p99,
                    w.stampToArrival.median, w.stampToArrival.p99, w.changeMs);
    }

    const int inserts = std::max(1, parser.value(QStringLiteral("inserts")).toInt());
    std::printf("\ncollect, %d events waiting in its session, each acknowledged once stored\n",
                inserts);
    std::printf("%-12s %12s %22s %8s\n", "", "stored/s", "commit a row, rows/s", "ratio");
    bool collected = true;
    CollectFigures sqlite;
    const QString file = dir.filePath(QStringLiteral("register.sqlite"));
    sqlite.ok =
        collectDrain(file, QStringLiteral("sqlite"), inserts, uri, url, &sqlite.eventsPerSecond);
    sqlite.limitPerSecond = sqlitePlain(file, inserts);
    std::printf(
        "%-12s %12.0f %22.0f %8.2f%s\n", "SQLite", sqlite.eventsPerSecond, sqlite.limitPerSecond,
        sqlite.eventsPerSecond / std::max(1.0, sqlite.limitPerSecond), sqlite.ok ? "" : " FAILED");
    collected = collected && sqlite.ok;
    Postgres postgres;
    QString why;
    const QString server = postgres.start(dir.filePath(QStringLiteral("postgres")), &why);
    if (server.isEmpty()) {
        std::printf("%-12s not measured: %s\n", "PostgreSQL", why.toUtf8().constData());
    } else {
        CollectFigures pg;
        pg.ok = collectDrain(server, QStringLiteral("postgres"), inserts, uri, url,
                             &pg.eventsPerSecond);
        pg.limitPerSecond = postgres.psqlPlain(inserts);
        const double qt = postgres.qtPlain(inserts);
        std::printf("%-12s %12.0f %22.0f %8.2f%s\n", "PostgreSQL", pg.eventsPerSecond,
                    pg.limitPerSecond, pg.eventsPerSecond / std::max(1.0, pg.limitPerSecond),
                    pg.ok ? "" : " FAILED");
        std::printf("%-12s %12s %22.0f %8s  (Qt's driver, collect's prepared INSERT)\n", "", "", qt,
                    "");
        collected = collected && pg.ok;
    }

    const int spool = std::max(1, parser.value(QStringLiteral("spool")).toInt());
    std::printf("\nthe spool, %d events of %lld bytes\n", spool,
                static_cast<long long>(event(0).size()));
    std::printf("%-22s %16s %16s %16s %14s\n", "", "connected us/ev", "away us/ev", "restore us/ev",
                "disk B/ev");
    for (const bool file : {false, true}) {
        const SpoolFigures s = spoolRun(dir.path(), spool, uri, file);
        std::printf("%-22s %16.1f %16.1f %16.1f %14.0f\n",
                    file ? "file spool (rfidctl)" : "memory only", s.connectedUs, s.offlineUs,
                    s.restoreUs, s.bytes);
    }
    broker.terminate();
    broker.waitForFinished();
    return collected ? 0 : 1;
}
