// rfidctl watch --mqtt against a real Mosquitto broker that each test starts
// on a free loopback port: every arrival once under its reader's topic, the
// readers' retained status, events kept while the broker is away and across
// a watch killed with SIGKILL, refusals, and TLS with certificates made here.
#include "mqtttest.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace mqtttest;

namespace {

QJsonObject object(const QString &line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The event without the id that the broker's copy adds.
QJsonObject withoutId(QJsonObject o) {
    o.remove(QStringLiteral("event_id"));
    return o;
}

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
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
        Subscriber subscriber(broker.port(), {"site/#", "homeassistant/#"});
        QVERIFY(subscriber.ready());

        const QString state = dir + "/readers.state";
        Rfidctl watch(dir, "readers=4,state=" + state);
        QVERIFY(watch.start({"watch", "--all", "--family", "mifare", "--jsonl", "--interval", "10",
                             "--mqtt", broker.url(), "--topic", "site/desk", "--ha-discovery"}));
        QCOMPARE(watch.lines(4).size(), 4);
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
        QCOMPARE(scanned, QSet<QString>({"site/desk/virtual:0/card", "site/desk/virtual:1/card",
                                         "site/desk/virtual:2/card", "site/desk/virtual:3/card"}));

        // Who subscribes later finds each reader offline.
        Subscriber later(broker.port(), {"site/desk/+/status"});
        QVERIFY(later.waitFor([&] { return later.messages().size() >= 4; }));
        for (const Message &m : later.messages()) {
            QVERIFY(m.retained);
            QCOMPARE(m.payload, QByteArray("offline"));
        }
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
                             "--mqtt", broker.url(), "--topic", "site/desk"}));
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
                for (const char *change : {"mifare=4k", "mifare=1k"})
                    QVERIFY(changeCards(dir, state, change));
                QCOMPARE(watch.lines(3).size(), 3);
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
        // Then the second watch's own card.
        QCOMPARE(withoutId(arrived.last()), object(again.lines().first()));
    }

    // A full spool keeps what it holds and refuses the rest, and says so:
    // at the first event it cannot keep, and at the end with status 5.
    void spoolFull() {
        const QString dir = folder();
        Rfidctl watch(dir, QString());
        // Three of the reader's cards; room for two messages: its status
        // and the first card.
        QVERIFY(watch.start({"watch", "--jsonl", "--count", "3", "--mqtt-timeout", "0",
                             "--mqtt-spool-max", "2", "--mqtt",
                             QStringLiteral("mqtt://127.0.0.1:%1").arg(freePort())}));
        QCOMPARE(watch.wait(), 5);
        QCOMPARE(watch.lines().size(), 3); // its own output has every card
        const QString err = watch.err();
        QVERIFY2(err.contains("the spool is full (2 messages): events from now on are not kept"),
                 qPrintable(err));
        QVERIFY2(err.contains("2 events not kept for the broker: the spool was full"),
                 qPrintable(err));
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
            << "the spool /proc/rfid-spool cannot be written";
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
        Broker broker(dir, QString(), "allow_anonymous false\npassword_file " + dir + "/passwords");
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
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
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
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
        QString why;
        QVERIFY2(broker.start(&why), qPrintable(why));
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
