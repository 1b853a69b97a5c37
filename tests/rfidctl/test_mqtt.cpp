// rfidctl watch --mqtt against a real Mosquitto broker that each test starts
// on a free loopback port: every arrival once under its reader's topic, the
// readers' retained status, events kept while the broker is away and across
// a watch killed with SIGKILL, refusals, and TLS with certificates made here.
#include "mqtttest.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mqtttest;

namespace {

QJsonObject object(const QString &line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The event without what the broker's copy adds: its run, its number in
// the run and the id made of them.
QJsonObject withoutId(QJsonObject o) {
    o.remove(QStringLiteral("event_id"));
    o.remove(QStringLiteral("run"));
    o.remove(QStringLiteral("seq"));
    return o;
}

// The event as the broker's copy names it: "family uid seen at time".
QString named(const QJsonObject &o) {
    return o.value("family").toString() + " " + o.value("uid").toString() + " seen at " +
           o.value("time").toString();
}

// A file system of its own (tmpfs) at path; false where this user may not mount.
bool mountTmpfs(const QString &path, const QString &options) {
    QDir().mkpath(path);
    QProcess p;
    p.start("mount", {"-t", "tmpfs", "-o", options, "tmpfs", path});
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool run(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Unmounted when the test ends, whatever it found.
struct Mounted {
    QString path;
    ~Mounted() {
        if (!path.isEmpty())
            run("umount", {"-l", path});
    }
};

const QRegularExpression kRun("^[0-9a-f]{32}$");

// The cards of the subscriber's messages, each event once, in the order they
// first came.
QList<QJsonObject> firstCopies(const QList<Message> &messages) {
    QList<QJsonObject> cards;
    QSet<QString> seen;
    for (const Message &m : messages) {
        const QJsonObject o = m.json();
        const QString id = o.value(QStringLiteral("event_id")).toString();
        if (!seen.contains(id)) {
            seen.insert(id);
            cards << o;
        }
    }
    return cards;
}

bool openssl(const QString &folder, const QStringList &arguments) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), arguments);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

} // namespace

class MqttTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    int m_runs = 0;

    // A folder of its own for each test, open to the broker's user.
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
        QVERIFY2(!program(QStringLiteral("mosquitto")).isEmpty(),
                 "mosquitto is not installed: scripts/install-deps.sh");
    }

    // Four readers, cards changed through the state file: the subscriber has
    // every arrival once under its reader's topic, as --jsonl wrote it plus
    // an event id; each reader's status goes online, then offline, and stays
    // offline as the retained message; the discovery configuration points at
    // the card topics.
    void fourReaders() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(broker.port(), {"site/#", "homeassistant/#"});
        QVERIFY(subscriber.ready());

        const QString state = dir + "/readers.state";
        Rfidctl watch(dir, "readers=4,state=" + state);
        QVERIFY(watch.start({"watch", "--all", "--family", "mifare", "--jsonl", "--interval", "10",
                             "--mqtt", broker.url(), "--topic", "site/desk", "--ha-discovery"}));
        QCOMPARE(watch.lines(4).size(), 4);
        // Connected: the events before are on their way.
        QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() >= 4; }));
        int n = 4;
        for (const char *change : {"1.mifare=4k", "3.mifare=4k", "1.mifare=1k"}) {
            QVERIFY(changeCards(dir, state, QStringLiteral("readers=4,") + change));
            QCOMPARE(watch.lines(++n).size(), n);
        }
        QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() >= 7; }));
        QCOMPARE(watch.signal(SIGTERM), 0);
        const QStringList lines = watch.lines();
        QCOMPARE(lines.size(), 7);

        QVERIFY(subscriber.waitFor([&] { return subscriber.on("/status").size() >= 8; }));
        QTest::qWait(300); // nothing more comes
        const QList<Message> cards = subscriber.on("/card");
        QCOMPARE(cards.size(), 7);
        QSet<QString> ids;
        for (int i = 0; i < 7; ++i) {
            const QJsonObject line = object(lines[i]);
            const QString reader = line.value("reader").toString();
            const auto match = std::find_if(cards.begin(), cards.end(), [&](const Message &m) {
                return withoutId(m.json()) == line;
            });
            QVERIFY2(match != cards.end(), qPrintable(lines[i]));
            QCOMPARE(match->topic, "site/desk/" + reader + "/card");
            QVERIFY(!match->retained);
            const QString id = match->json().value("event_id").toString();
            QVERIFY2(id.startsWith("site/desk/" + reader + "/"), qPrintable(id));
            ids.insert(id);
        }
        QCOMPARE(ids.size(), 7);
        // One run for all the readers of a watch; each reader's events
        // numbered 1, 2, ... in their order, the id made of both.
        QSet<QString> runs;
        QMap<QString, int> seqs;
        for (const Message &m : cards) {
            const QJsonObject o = m.json();
            const QString reader = o.value("reader").toString();
            runs.insert(o.value("run").toString());
            QVERIFY2(o.value("seq").isDouble(), m.payload.constData());
            QCOMPARE(o.value("seq").toInt(), ++seqs[reader]);
            QCOMPARE(o.value("event_id").toString(), "site/desk/" + reader + "/" +
                                                         o.value("run").toString() + "/" +
                                                         QString::number(o.value("seq").toInt()));
        }
        QCOMPARE(runs.size(), 1);
        QVERIFY2(kRun.match(*runs.begin()).hasMatch(), qPrintable(*runs.begin()));
        // The hub's live scans, at QoS 0: the events made while watch was
        // connected (the three changes at least; some of the first four
        // too where the connection came before them), each the same as on the
        // card topic; none of those made before it connected comes late.
        const QList<Message> scans = subscriber.on("/scan");
        QVERIFY2(scans.size() >= 3 && scans.size() <= 7, qPrintable(QString::number(scans.size())));
        for (int i = 0; i < scans.size(); ++i) {
            QCOMPARE(scans[i].qos, 0);
            QVERIFY(!scans[i].retained);
            QVERIFY(std::count_if(cards.begin(), cards.end(), [&](const Message &c) {
                        return c.json() == scans[i].json();
                    }) == 1);
        }
        // Those made while connected are the last of the lines, in order.
        for (int i = 0; i < scans.size(); ++i)
            QCOMPARE(withoutId(scans[i].json()), object(lines[7 - scans.size() + i]));
        for (const Message &m : cards)
            QCOMPARE(m.qos, 1);

        for (int r = 0; r < 4; ++r) {
            QStringList statuses;
            for (const Message &m : subscriber.on(QStringLiteral("/virtual:%1/status").arg(r)))
                statuses << QString::fromUtf8(m.payload);
            QCOMPARE(statuses, QStringList({"online", "offline"}));
        }
        const QList<Message> discovery = subscriber.on("/config");
        QCOMPARE(discovery.size(), 4);
        QSet<QString> scanned;
        for (const Message &m : discovery) {
            QVERIFY(m.topic.startsWith("homeassistant/tag/"));
            scanned.insert(m.json().value("topic").toString());
            QCOMPARE(m.json().value("value_template").toString(), "{{ value_json.uid }}");
        }
        QCOMPARE(scanned, QSet<QString>({"site/desk/virtual:0/scan", "site/desk/virtual:1/scan",
                                         "site/desk/virtual:2/scan", "site/desk/virtual:3/scan"}));

        // Who subscribes later finds each reader offline.
        Subscriber later(broker.port(), {"site/desk/+/status"});
        QVERIFY(later.waitFor([&] { return later.messages().size() >= 4; }));
        for (const Message &m : later.messages()) {
            QVERIFY(m.retained);
            QCOMPARE(m.payload, QByteArray("offline"));
        }
    }

    // Home Assistant's tag scanners: one object for each prefix and reader,
    // even where two prefixes differ only by a character the object id
    // cannot hold; --remove takes away the scanners of readers no longer
    // watched (and one under an id of an earlier version), each said.
    void discoveryRemoved() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        const QString state = dir + "/readers.state";
        const auto watchOnce = [&](const QString &prefix, const QStringList &more, int count) {
            Rfidctl watch(dir, "readers=2,state=" + state);
            watch.start(QStringList{"watch", "--family", "mifare", "--quiet", "--mqtt",
                                    broker.url(), "--topic", prefix, "--ha-discovery", "--count",
                                    QString::number(count)} +
                        more);
            const int exit = watch.wait();
            return std::make_pair(exit, watch.err());
        };
        for (const auto &[exit, err] :
             {watchOnce("a/b", {"--all"}, 2), watchOnce("a_b", {"--device", "virtual:0"}, 1)})
            QVERIFY2(exit == 0, qPrintable(err));
        // As an earlier version named a/b's first reader.
        QVERIFY(Subscriber::publish(broker.port(), "homeassistant/tag/rfid/a_b_virtual_0/config",
                                    R"({"topic":"a/b/virtual:0/card"})", {"-r"}));
        const auto retained = [&] {
            Subscriber configs(broker.port(), {"homeassistant/#"});
            configs.ready();
            QTest::qWait(300);
            QMap<QString, QString> found;
            for (const Message &m : configs.messages())
                if (m.retained)
                    found[m.json().value("topic").toString()] = m.topic;
            return found;
        };
        QMap<QString, QString> before = retained();
        QCOMPARE(QSet<QString>(before.keyBegin(), before.keyEnd()),
                 QSet<QString>({"a/b/virtual:0/scan", "a/b/virtual:1/scan", "a_b/virtual:0/scan",
                                "a/b/virtual:0/card"}));
        QCOMPARE(QSet<QString>(before.begin(), before.end()).size(), 4);

        const auto [exit, err] = watchOnce("a/b", {"--device", "virtual:0", "--remove"}, 1);
        QVERIFY2(exit == 0, qPrintable(err));
        QVERIFY2(err.contains("the tag scanner of a/b/virtual:1 removed"), qPrintable(err));
        QVERIFY2(err.contains("the tag scanner of a/b/virtual:0 removed "
                              "(homeassistant/tag/rfid/a_b_virtual_0/config)"),
                 qPrintable(err));
        const QMap<QString, QString> after = retained();
        QCOMPARE(QSet<QString>(after.keyBegin(), after.keyEnd()),
                 QSet<QString>({"a/b/virtual:0/scan", "a_b/virtual:0/scan"}));
        QCOMPARE(after.value("a/b/virtual:0/scan"), before.value("a/b/virtual:0/scan"));
        QCOMPARE(after.value("a_b/virtual:0/scan"), before.value("a_b/virtual:0/scan"));
    }

    // The broker stopped for a few seconds in the middle of arrivals and
    // started again: every event arrives, in order per reader.
    void brokerRestarted() {
        const QString dir = folder();
        Broker broker(dir);
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
        // A session the broker keeps while the subscriber is cut off too.
        Subscriber subscriber(broker.port(), {"site/#"}, {"-c", "-i", "rfid-test-subscriber"});
        QVERIFY(subscriber.ready());
        const QString state = dir + "/readers.state";
        Rfidctl watch(dir, "readers=2,state=" + state);
        QVERIFY(watch.start({"watch", "--all", "--family", "mifare", "--jsonl", "--interval", "10",
                             "--mqtt", broker.url(), "--topic", "site/desk", "--ha-discovery"}));
        QCOMPARE(watch.lines(2).size(), 2);
        QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() >= 2; }));

        broker.stop();
        QVERIFY(watch.saidOnError("connection lost"));
        int n = 2;
        for (const char *change : {"0.mifare=4k", "1.mifare=4k", "0.mifare=1k", "1.mifare=1k"}) {
            QVERIFY(changeCards(dir, state, QStringLiteral("readers=2,") + change));
            QCOMPARE(watch.lines(++n).size(), n);
        }
        QTest::qWait(2000);
        QVERIFY2(broker.start(&why), qPrintable(why));
        const bool all =
            subscriber.waitFor([&] { return firstCopies(subscriber.on("/card")).size() >= 6; });
        QStringList got;
        for (const Message &m : subscriber.messages())
            got << m.topic + " " + QString::fromUtf8(m.payload).left(60);
        QVERIFY2(all, qPrintable(got.join("\n")));
        // The broker's Last Will said offline when it went away; watch says
        // online again.
        Subscriber later(broker.port(), {"site/desk/+/status"});
        QVERIFY(later.waitFor([&] { return later.messages().size() >= 2; }));
        for (const Message &m : later.messages())
            QCOMPARE(m.payload, QByteArray("online"));
        QCOMPARE(watch.signal(SIGTERM), 0);

        const QList<QJsonObject> arrived = firstCopies(subscriber.on("/card"));
        QCOMPARE(arrived.size(), 6);
        // The hub saw none of the scans made while the broker was away: the
        // register has them, not the tag scanner.
        const QList<Message> scans = subscriber.on("/scan");
        QVERIFY2(scans.size() <= 2, qPrintable(QString::number(scans.size())));
        for (const Message &m : scans)
            QVERIFY2(m.json().value("seq").toInt() == 1, m.payload.constData());
        for (const QString reader : {"virtual:0", "virtual:1"}) {
            QList<QJsonObject> written, received;
            for (const QString &line : watch.lines().mid(0, 6))
                if (object(line).value("reader") == reader)
                    written << object(line);
            for (const QJsonObject &o : arrived)
                if (o.value("reader") == reader)
                    received << withoutId(o);
            QCOMPARE(received, written);
        }
    }

    // The broker killed with SIGKILL while events are in flight, and
    // started again from what it saved last: it has the subscriber's
    // session, not watch's. watch sends what was not acknowledged again and
    // says so; the subscriber gets every event.
    void brokerCrashed() {
        const QString dir = folder();
        Broker broker(dir);
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
        Subscriber subscriber(broker.port(), {"site/#"}, {"-c", "-i", "rfid-test-crash"});
        QVERIFY(subscriber.ready());
        // The subscriber's session saved; watch's will not be.
        broker.stop();
        QVERIFY2(broker.start(&why), qPrintable(why));
        QVERIFY(subscriber.ready());
        const QString state = dir + "/readers.state";
        Rfidctl watch(dir, "state=" + state);
        QVERIFY(watch.start({"watch", "--family", "mifare", "--jsonl", "--interval", "10", "--mqtt",
                             broker.url(), "--topic", "site/desk"}));
        QCOMPARE(watch.lines(1).size(), 1);
        QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() >= 1; }));
        broker.pause();
        int n = 1;
        for (const char *change : {"mifare=4k", "mifare=1k"}) {
            QVERIFY(changeCards(dir, state, change));
            QCOMPARE(watch.lines(++n).size(), n);
        }
        QTest::qWait(200); // sent, not acknowledged
        broker.kill();
        QVERIFY2(broker.start(&why), qPrintable(why));
        QVERIFY2(watch.saidOnError("the broker kept no session; 2 events not acknowledged are "
                                   "sent again"),
                 qPrintable(watch.err()));
        QVERIFY(
            subscriber.waitFor([&] { return firstCopies(subscriber.on("/card")).size() >= 3; }));
        QCOMPARE(watch.signal(SIGTERM), 0);
        const QList<QJsonObject> arrived = firstCopies(subscriber.on("/card"));
        QCOMPARE(arrived.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(withoutId(arrived[i]), object(watch.lines()[i]));
    }

    // watch killed with SIGKILL while its events are not acknowledged (the
    // broker not started yet, or stopped with the messages in flight), or
    // ended by --mqtt-timeout with exit status 5: the next watch delivers them.
    void undeliveredKept_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("never reached, SIGKILL") << "never";
        QTest::newRow("in flight, SIGKILL") << "in flight";
        QTest::newRow("never reached, --mqtt-timeout") << "timeout";
    }
    void undeliveredKept() {
        QFETCH(QString, how);
        const QString dir = folder();
        const QString state = dir + "/readers.state";
        auto broker = std::make_unique<Broker>(dir);
        const QStringList watching{"watch", "--family", "mifare",      "--jsonl", "--interval",
                                   "10",    "--mqtt",   broker->url(), "--topic", "site/desk"};
        QString why;
        QStringList undelivered; // the lines whose events the broker never took
        {
            std::unique_ptr<Subscriber> first;
            if (how == "in flight") {
                QVERIFY2(broker->start(&why), qPrintable(why));
                first = std::make_unique<Subscriber>(broker->port(), QStringList{"site/#"});
                QVERIFY(first->ready());
            }
            Rfidctl watch(dir, "state=" + state);
            QVERIFY(watch.start(how == "timeout"
                                    ? watching + QStringList{"--count", "1", "--mqtt-timeout", "1"}
                                    : watching));
            QVERIFY(!watch.lines(1).isEmpty());
            if (how == "timeout") {
                QCOMPARE(watch.wait(), 5);
                QVERIFY2(watch.err().contains("not acknowledged"), qPrintable(watch.err()));
                undelivered = watch.lines().mid(0, 1);
            } else {
                if (first) {
                    QVERIFY(first->waitFor([&] { return first->on("/card").size() == 1; }));
                    broker->pause();
                }
                // Each change seen before the next: two made at once may
                // fall between two polls and give no arrival.
                int n = 1;
                for (const char *change : {"mifare=4k", "mifare=1k"}) {
                    QVERIFY(changeCards(dir, state, change));
                    QCOMPARE(watch.lines(++n).size(), n);
                }
                QTest::qWait(200); // sent, if there is a broker to send to
                QCOMPARE(watch.signal(SIGKILL), -1);
                undelivered = watch.lines().mid(first ? 1 : 0);
                broker->kill();
            }
        }
        // A new broker, which knows nothing of the first one's sessions, at
        // the same address: the spool is kept for the broker's URL.
        const int port = broker->port();
        broker.reset();
        broker = std::make_unique<Broker>(dir + "/second", QString(), QString(), port);
        QVERIFY2(broker->start(&why), qPrintable(why));
        Subscriber subscriber(broker->port(), {"site/#"});
        QVERIFY(subscriber.ready());
        Rfidctl again(dir, "state=" + state);
        QVERIFY(again.start(watching + QStringList{"--count", "1"}));
        QCOMPARE(again.wait(), 0);
        QVERIFY(subscriber.waitFor(
            [&] { return firstCopies(subscriber.on("/card")).size() >= undelivered.size() + 1; }));
        const QList<QJsonObject> arrived = firstCopies(subscriber.on("/card"));
        QCOMPARE(arrived.size(), undelivered.size() + 1);
        for (int i = 0; i < undelivered.size(); ++i)
            QCOMPARE(withoutId(arrived[i]), object(undelivered[i]));
        // Then the second watch's own card: a run of its own, numbered from
        // 1 again, while those of the first keep the first's run.
        QCOMPARE(withoutId(arrived.last()), object(again.lines().first()));
        const QString firstRun = arrived.first().value("run").toString();
        const QString secondRun = arrived.last().value("run").toString();
        QVERIFY(kRun.match(firstRun).hasMatch() && kRun.match(secondRun).hasMatch());
        QVERIFY(firstRun != secondRun);
        QCOMPARE(arrived.last().value("seq").toInt(), 1);
        for (int i = 0; i < undelivered.size(); ++i) {
            QCOMPARE(arrived[i].value("run").toString(), firstRun);
            QCOMPARE(arrived[i].value("seq").toInt(), (how == "in flight" ? 2 : 1) + i);
        }
    }

    // A full spool keeps what it holds and refuses the rest, and says so:
    // each event it cannot keep by name (lost, under --quiet, where watch
    // writes no line of its own), and at the end with status 5. It counts
    // events only, not the reader's status.
    void spoolFull_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("lines") << false;
        QTest::newRow("--quiet") << true;
    }
    void spoolFull() {
        QFETCH(bool, quiet);
        const QString dir = folder();
        Rfidctl watch(dir, QString());
        // Three of the reader's cards; room for two.
        QVERIFY(watch.start(QStringList{"watch", "--jsonl", "--count", "3", "--mqtt-timeout", "0",
                                        "--mqtt-spool-max", "2", "--mqtt",
                                        QStringLiteral("mqtt://127.0.0.1:%1").arg(freePort())} +
                            (quiet ? QStringList{"--quiet"} : QStringList())));
        QCOMPARE(watch.wait(), 5);
        const QString err = watch.err();
        QVERIFY2(err.contains("2 events not acknowledged by the broker within 0 s; kept in the "
                              "spool"),
                 qPrintable(err));
        const QRegularExpression full("the spool is full \\(2 events\\): the event (\\S+ \\S+ "
                                      "seen at \\S+) (is lost|is not kept for the broker)");
        QList<QString> said;
        for (auto it = full.globalMatch(err); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            said << m.captured(1);
            QCOMPARE(m.captured(2), quiet ? "is lost" : "is not kept for the broker");
        }
        QCOMPARE(said.size(), 1);
        QVERIFY2(err.contains(quiet ? "1 event lost: the spool was full"
                                    : "1 event not kept for the broker: the spool was full"),
                 qPrintable(err));
        if (!quiet) {
            QCOMPARE(watch.lines().size(), 3); // its own output has every card
            QCOMPARE(said.first(), named(object(watch.lines().last())));
        } else {
            QVERIFY(watch.lines().isEmpty());
        }
    }

    // A spool that cannot be written while watch runs (a full disk, a file
    // system gone read-only, the folder removed): the event that could not
    // be kept is named, watch ends with status 4, and what the spool took
    // before goes out whole with the next run, nothing empty or cut.
    void spoolFails_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        QTest::newRow("full disk") << "full"
                                   << "(database or disk is full)";
        QTest::newRow("folder gone") << "gone"
                                     << "/events.sqlite: No such file or directory)";
    }
    void spoolFails() {
        QFETCH(QString, how);
        QFETCH(QString, said);
        const QString dir = folder();
        const QString spool = dir + "/spool";
        Mounted mounted;
        if (how == "full") {
            if (!mountTmpfs(spool, "size=1m"))
                QSKIP("tmpfs cannot be mounted here (not root)");
            mounted.path = spool;
        }
        const QString state = dir + "/readers.state";
        const int port = freePort();
        const QStringList watching{"watch",        "--family",
                                   "mifare",       "--jsonl",
                                   "--interval",   "10",
                                   "--mqtt",       QStringLiteral("mqtt://127.0.0.1:%1").arg(port),
                                   "--topic",      "site/desk",
                                   "--mqtt-spool", spool};
        Rfidctl watch(dir, "state=" + state);
        QVERIFY(watch.start(watching));
        QCOMPARE(watch.lines(1).size(), 1);
        QTest::qWait(300); // the first event in the spool
        if (how == "full") {
            QFile filler(spool + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            QVERIFY(QDir(spool).removeRecursively());
        }
        // Card after card until the spool takes no more.
        for (int i = 0; i < 60 && watch.wait(0) == -1; ++i)
            QVERIFY(changeCards(dir, state, i % 2 ? "mifare=1k" : "mifare=4k"));
        QCOMPARE(watch.wait(), 4);
        const QString err = watch.err();
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY2(!err.contains("AddressSanitizer") && !err.contains("SEGV"), qPrintable(err));
        const QRegularExpression notKept("the event (\\S+ \\S+ seen at \\S+) is not kept");
        QSet<QString> lost;
        for (auto it = notKept.globalMatch(err); it.hasNext();)
            lost.insert(it.next().captured(1));
        QVERIFY2(!lost.isEmpty(), qPrintable(err));
        // Those before the failure were taken (the first one at least).
        QList<QJsonObject> kept;
        for (const QString &line : watch.lines())
            if (!lost.contains(named(object(line))))
                kept << object(line);
        QVERIFY2(!kept.isEmpty(), qPrintable(err));
        for (const QString &event : lost)
            QVERIFY2(std::any_of(watch.lines().begin(), watch.lines().end(),
                                 [&](const QString &l) { return named(object(l)) == event; }),
                     qPrintable(event));
        if (how == "gone")
            return;

        // Room again: the next run sends what the spool took, whole and in
        // order, and nothing of what it refused.
        QVERIFY(QFile::remove(spool + "/filler"));
        Broker broker(dir + "/broker", QString(), QString(), port);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(port, {"site/#"});
        QVERIFY(subscriber.ready());
        Rfidctl again(dir, "state=" + state);
        QVERIFY(again.start(watching + QStringList{"--count", "1"}));
        QCOMPARE(again.wait(), 0);
        QVERIFY(subscriber.waitFor(
            [&] { return firstCopies(subscriber.on("/card")).size() >= kept.size() + 1; }));
        QTest::qWait(300); // nothing more comes
        const QList<QJsonObject> arrived = firstCopies(subscriber.on("/card"));
        QCOMPARE(arrived.size(), kept.size() + 1);
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(withoutId(arrived[i]), kept[i]);
    }

    // The spool's folder by the files rules: a new one made 0700 and its
    // file 0600; one that is there keeps its mode (a shared sticky folder
    // too, as /tmp); another user's folder, a link another user planted in
    // a sticky folder and a read-only file system are refused by name with
    // status 4 before any event is taken.
    void spoolFolder_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        QTest::newRow("new folder") << "new" << 5 << "kept in the spool";
        QTest::newRow("sticky folder kept as it is") << "sticky" << 5 << "kept in the spool";
        QTest::newRow("another user's folder")
            << "other" << 4 << "cannot be used: the folder belongs to another user (uid 65534)";
        QTest::newRow("link planted in a sticky folder")
            << "planted" << 4 << "lies in a world-writable sticky folder";
        QTest::newRow("read-only file system") << "read-only" << 4 << "Read-only file system";
        // The client library's folder a client, as earlier versions kept
        // their messages: said, not silently left behind.
        QTest::newRow("an earlier version's files")
            << "earlier" << 5
            << "holds messages of an earlier version of watch, not sent: "
               "rfidctl-site%2Fdesk%2Fvirtual%3A0-127.0.0.1-1883";
    }
    void spoolFolder() {
        QFETCH(QString, how);
        QFETCH(int, exit);
        QFETCH(QString, said);
        const QString dir = folder();
        QString spool = dir + "/spool";
        Mounted mounted;
        const auto mode = [](const QString &path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                          : -1;
        };
        if (how == "new") {
            spool = dir + "/state/rfid/spool";
        } else if (how == "earlier") {
            QVERIFY(QDir().mkpath(spool + "/rfidctl-site%2Fdesk%2Fvirtual%3A0-127.0.0.1-1883"));
        } else if (how == "sticky") {
            QVERIFY(QDir().mkpath(spool));
            QVERIFY(::chmod(QFile::encodeName(spool).constData(), 01777) == 0);
        } else if (how == "other" || how == "planted") {
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            const QString sticky = dir + "/shared";
            QVERIFY(QDir().mkpath(sticky) && QDir().mkpath(dir + "/mine"));
            QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
            if (how == "other") {
                QVERIFY(QDir().mkpath(spool));
                QVERIFY(::chown(QFile::encodeName(spool).constData(), 65534, 65534) == 0);
            } else {
                spool = sticky + "/spool";
                QVERIFY(QFile::link(dir + "/mine", spool));
                QVERIFY(::lchown(QFile::encodeName(spool).constData(), 65534, 65534) == 0);
            }
        } else if (!mountTmpfs(spool, "size=1m,ro")) {
            QSKIP("tmpfs cannot be mounted here (not root)");
        } else {
            mounted.path = spool;
        }
        const int before = mode(spool);
        Rfidctl watch(dir, QString());
        QVERIFY(watch.start({"watch", "--quiet", "--count", "1", "--mqtt-timeout", "0", "--mqtt",
                             QStringLiteral("mqtt://127.0.0.1:%1").arg(freePort()), "--mqtt-spool",
                             spool}));
        QCOMPARE(watch.wait(), exit);
        QVERIFY2(watch.err().contains(said), qPrintable(watch.err()));
        if (how == "new") {
            for (const QString &made : {dir + "/state/rfid", spool})
                QCOMPARE(mode(made), 0700);
            QCOMPARE(mode(spool + "/events.sqlite"), 0600);
            for (const QString &file : QDir(spool).entryList(QDir::Files))
                QCOMPARE(mode(spool + "/" + file), 0600);
        } else {
            QCOMPARE(mode(spool), before);
        }
        if (exit == 4)
            QVERIFY2(watch.err().contains(spool), qPrintable(watch.err()));
        if (how == "planted")
            QVERIFY(QDir(dir + "/mine").isEmpty());
    }

    // What cannot work says so: a refused login ends watch with status 5, a
    // broker that cannot be reached gives status 5 after --mqtt-timeout, a
    // spool that cannot be written status 4; options that do not fit are
    // refused with status 2 before any reader is asked.
    void refusals_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("password"); // RFID_MQTT_PASSWORD
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        const QStringList none;
        QTest::newRow("wrong password") << "alice" << none << "wrong" << 5 << "not authorised";
        QTest::newRow("no password") << "" << none << "" << 5 << "not authorised";
        QTest::newRow("password file")
            << "alice" << QStringList{"--mqtt-password-file", "FILE"} << "" << 0 << "";
        QTest::newRow("unreachable")
            << "unreachable" << QStringList{"--mqtt-timeout", "1"} << "" << 5 << "cannot connect";
        QTest::newRow("password in the URL")
            << "alice:secret" << none << "" << 2 << "no password in the URL";
        QTest::newRow("password in the URL, its colon percent-encoded")
            << "alice%3Asecret" << none << "" << 2
            << "no password in the URL, where ps shows it: use RFID_MQTT_PASSWORD or "
               "--mqtt-password-file";
        QTest::newRow("password in the URL, its colon percent-encoded in lower case")
            << "alice%3asecret" << none << "" << 2 << "no password in the URL";
        QTest::newRow("topic with +")
            << "alice" << QStringList{"--topic", "site/+/desk"} << "secret" << 2 << "+ or #";
        QTest::newRow("topic with #")
            << "alice" << QStringList{"--topic", "site/#"} << "secret" << 2 << "+ or #";
        QTest::newRow("TLS option, no TLS")
            << "alice" << QStringList{"--mqtt-ca", "FILE"} << "secret" << 2 << "mqtts://";
        QTest::newRow("password, no user") << "" << none << "secret" << 2 << "needs a user name";
        QTest::newRow("spool cannot be written")
            << "alice" << QStringList{"--mqtt-spool", "/proc/rfid-spool"} << "secret" << 4
            << "the spool /proc/rfid-spool cannot be used";
        // The broker's ACL grants alice site/# and rfid/# only: the event is
        // named, and watch ends by itself.
        QTest::newRow("prefix the ACL denies")
            << "alice" << QStringList{"--topic", "denied/desk"} << "secret" << 5
            << "the broker refuses the event denied/desk/virtual:0/";
    }
    void refusals() {
        QFETCH(QString, url);
        QFETCH(QStringList, options);
        QFETCH(QString, password);
        QFETCH(int, exit);
        QFETCH(QString, said);
        const QString dir = folder();
        QProcess passwd;
        passwd.start(program("mosquitto_passwd"),
                     {"-c", "-b", dir + "/passwords", "alice", "secret"});
        QVERIFY(passwd.waitForFinished() && passwd.exitCode() == 0);
        openToAll(dir + "/passwords");
        QVERIFY(writeFile(dir + "/acl",
                          "user alice\ntopic readwrite site/#\ntopic readwrite rfid/#\n"));
        openToAll(dir + "/acl");
        Broker broker(dir, QString(),
                      "allow_anonymous false\npassword_file " + dir + "/passwords\nacl_file " +
                          dir + "/acl");
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        QVERIFY(writeFile(dir + "/password", "secret\n"));
        options.replaceInStrings(QRegularExpression("^FILE$"), dir + "/password");
        const QString server = url == "unreachable"
                                   ? QStringLiteral("mqtt://127.0.0.1:%1").arg(freePort())
                                   : broker.url(url);
        Rfidctl watch(dir, QString(),
                      password.isEmpty()
                          ? QMap<QString, QString>()
                          : QMap<QString, QString>{{"RFID_MQTT_PASSWORD", password}});
        // Without --count a refused login alone ends it.
        const QStringList count =
            exit == 0 || url == "unreachable" ? QStringList{"--count", "1"} : QStringList();
        QVERIFY(watch.start(QStringList{"watch", "--quiet", "--mqtt", server} + options + count));
        QCOMPARE(watch.wait(), exit);
        if (!said.isEmpty())
            QVERIFY2(watch.err().contains(said), qPrintable(watch.err()));
    }

    // A "%1" in the topic prefix or a "%2B" in the URL's user stays as given:
    // in the topic, the event id and what watch says about the broker.
    void inputShownAsGiven() {
        const QString dir = folder();
        Broker broker(dir);
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(broker.port(), {"desk%1/#"});
        QVERIFY(subscriber.ready());
        Rfidctl watch(dir, "readers=1");
        QVERIFY(watch.start({"watch", "--family", "typeb", "--quiet", "--count", "1", "--mqtt",
                             broker.url(), "--topic", "desk%1"}));
        QCOMPARE(watch.wait(), 0);
        QVERIFY(subscriber.waitFor([&] { return !subscriber.on("/card").isEmpty(); }));
        const Message card = subscriber.on("/card").first();
        QCOMPARE(card.topic, "desk%1/virtual:0/card");
        const QString id = card.json().value("event_id").toString();
        QVERIFY2(id.startsWith("desk%1/virtual:0/"), qPrintable(id));

        const QString unreached = "mqtt://desk%2Bone@127.0.0.1:" + QString::number(freePort());
        Rfidctl waiting(dir, "readers=1");
        QVERIFY(waiting.start({"watch", "--family", "typeb", "--quiet", "--count", "1", "--mqtt",
                               unreached, "--mqtt-timeout", "1"}));
        QCOMPARE(waiting.wait(), 5);
        QVERIFY2(waiting.err().contains(unreached + ": "), qPrintable(waiting.err()));
    }

    // TLS: the broker's certificate from a certificate authority the test
    // makes, and a client certificate the broker asks for. With another
    // authority the connection is refused and watch says why.
    void tls_data() {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<int>("exit");
        QTest::newRow("the broker's authority") << "ca" << 0;
        QTest::newRow("another authority") << "other" << 5;
    }
    void tls() {
        QFETCH(QString, authority);
        QFETCH(int, exit);
        const QString dir = folder();
        const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes"};
        for (const QString ca : {"ca", "other"})
            QVERIFY(openssl(dir, QStringList{"req", "-x509"} + key +
                                     QStringList{"-keyout", ca + ".key", "-out", ca + ".pem",
                                                 "-days", "2", "-subj", "/CN=rfid test " + ca}));
        QVERIFY(writeFile(dir + "/server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"));
        for (const QString who : {"server", "client"}) {
            QVERIFY(openssl(dir, QStringList{"req"} + key +
                                     QStringList{"-keyout", who + ".key", "-out", who + ".csr",
                                                 "-subj", "/CN=" + who}));
            QVERIFY(openssl(
                dir,
                QStringList{"x509", "-req", "-in", who + ".csr", "-CA", "ca.pem", "-CAkey",
                            "ca.key", "-CAcreateserial", "-out", who + ".pem", "-days", "2"} +
                    (who == "server" ? QStringList{"-extfile", "server.ext"} : QStringList())));
        }
        for (const QString &file : QDir(dir).entryList(QDir::Files))
            openToAll(dir + "/" + file);
        // TLS for watch; the test's subscriber on a second, plain listener.
        const int plain = freePort();
        Broker broker(dir,
                      QStringLiteral("cafile %1/ca.pem\ncertfile %1/server.pem\nkeyfile "
                                     "%1/server.key\nrequire_certificate true")
                          .arg(dir),
                      QStringLiteral("listener %1 127.0.0.1").arg(plain));
        QVERIFY2(broker.start(), qPrintable(broker.error()));
        Subscriber subscriber(plain, {"site/#"});
        QVERIFY(subscriber.ready());
        Rfidctl watch(dir, QString());
        QVERIFY(
            watch.start({"watch", "--quiet", "--count", "1", "--mqtt-timeout", "2", "--mqtt",
                         QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port()), "--topic",
                         "site/desk", "--mqtt-ca", dir + "/" + authority + ".pem", "--mqtt-cert",
                         dir + "/client.pem", "--mqtt-key", dir + "/client.key"}));
        QCOMPARE(watch.wait(), exit);
        if (exit == 0) {
            QVERIFY(subscriber.waitFor([&] { return subscriber.on("/card").size() == 1; }));
            QCOMPARE(subscriber.on("/card").first().topic, "site/desk/virtual:0/card");
        } else {
            QVERIFY2(watch.err().contains("certificate verify failed"), qPrintable(watch.err()));
            QVERIFY(subscriber.on("/card").isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(MqttTest)
#include "test_mqtt.moc"
