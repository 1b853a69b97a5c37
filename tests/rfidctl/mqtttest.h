// What the MQTT tests start for themselves: a Mosquitto broker on a free
// loopback port with a configuration written here, subscribers and one-off
// publishers (Mosquitto's own clients), and rfidctl watch or collect running
// against the virtual readers of a state file.
#pragma once

#include "loopback.h"
#include "rfidctlrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <functional>

#include <unistd.h>

namespace mqtttest {

// A program of the Debian packages, also from sbin, where mosquitto lives.
inline QString program(const QString &name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found;
}

using loopback::accepts;
using loopback::freePort;

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Run as root, the broker and the database server drop to users of their
// own: the test's folders must be open to them.
inline void openToAll(const QString &path, bool writable = false) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther |
                                    (writable ? QFileDevice::WriteGroup | QFileDevice::WriteOther
                                              : QFileDevice::Permissions()));
}

// Waits up to ms for done(), letting events run.
inline bool waitUntil(const std::function<bool()> &done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A Mosquitto broker of the test's own: its configuration, its persistence
// (so a broker stopped and started again keeps its sessions) and its port.
class Broker {
public:
    // listener: further lines of the listener (TLS); config: further lines
    // of the configuration (a password file, a second listener); port: 0
    // for a free one.
    explicit Broker(const QString &folder, const QString &listener = QString(),
                    const QString &config = QString(), int port = 0)
        : m_folder(folder), m_port(port ? port : freePort()) {
        QDir().mkpath(m_folder + QStringLiteral("/persistence"));
        openToAll(m_folder);
        openToAll(m_folder + QStringLiteral("/persistence"), true);
        writeFile(m_folder + QStringLiteral("/mosquitto.conf"),
                  QStringLiteral("listener %1 127.0.0.1\n%2\n"
                                 "%5"
                                 "persistence true\n"
                                 "persistence_location %3/persistence/\n"
                                 "log_dest stderr\n"
                                 "%4\n")
                      .arg(QString::number(m_port), listener, m_folder, config,
                           config.contains(QLatin1String("allow_anonymous"))
                               ? QString()
                               : QStringLiteral("allow_anonymous true\n"))
                      .toUtf8());
        openToAll(m_folder + QStringLiteral("/mosquitto.conf"));
    }
    ~Broker() { kill(); }

    int port() const { return m_port; }
    QString url(const QString &user = QString()) const {
        return QStringLiteral("mqtt://") + (user.isEmpty() ? QString() : user + QLatin1Char('@')) +
               QStringLiteral("127.0.0.1:") + QString::number(m_port);
    }
    QString log() { return m_log += QString::fromUtf8(m_process.readAllStandardError()); }

    // Started and listening; error() says what went wrong.
    bool start() { return start(&m_error); }
    QString error() const { return m_error; }
    // Started and listening; why says what went wrong.
    bool start(QString *why) {
        const QString mosquitto = program(QStringLiteral("mosquitto"));
        if (mosquitto.isEmpty()) {
            *why = QStringLiteral("mosquitto is not installed (scripts/install-deps.sh)");
            return false;
        }
        m_process.start(mosquitto,
                        {QStringLiteral("-c"), m_folder + QStringLiteral("/mosquitto.conf")});
        if (!m_process.waitForStarted()) {
            *why = m_process.errorString();
            return false;
        }
        if (!waitUntil([&] { return accepts(m_port) || m_process.state() != QProcess::Running; },
                       10000) ||
            m_process.state() != QProcess::Running) {
            *why = QStringLiteral("the broker does not listen: ") + log();
            return false;
        }
        return true;
    }
    // SIGTERM: it saves its sessions and ends.
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(10000);
        log();
    }
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // SIGSTOP: the connections stay open, nothing is answered.
    void pause() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }

private:
    QString m_folder;
    int m_port;
    QProcess m_process;
    QString m_log;
    QString m_error;
};

struct Message {
    bool retained = false;
    int qos = 0; // as the subscriber got it
    QString topic;
    QByteArray payload;
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

// mosquitto_sub at QoS 1 on the topics, and a probe topic through which it
// is known to be subscribed.
class Subscriber {
public:
    // extra: further options of mosquitto_sub (-c -i ID for a session that
    // the broker keeps while it is away).
    Subscriber(int port, const QStringList &topics, const QStringList &extra = QStringList())
        : m_port(port) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(port),
                              QStringLiteral("-q"), QStringLiteral("1"),
                              QStringLiteral("-F"), QStringLiteral("%r %q %t %p"),
                              QStringLiteral("-t"), kProbe};
        for (const QString &t : topics)
            arguments << QStringLiteral("-t") << t;
        m_process.start(program(QStringLiteral("mosquitto_sub")), arguments + extra);
    }
    ~Subscriber() {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Subscribed: a probe it was sent came back.
    bool ready() {
        if (!m_process.waitForStarted())
            return false;
        for (int i = 0; i < 50; ++i) {
            publish(m_port, kProbe, "probe");
            if (waitUntil([&] { return m_probes > 0 || (read(), m_probes > 0); }, 200))
                return true;
        }
        return false;
    }

    const QList<Message> &messages() {
        read();
        return m_messages;
    }
    QList<Message> on(const QString &suffix) {
        QList<Message> found;
        for (const Message &m : messages())
            if (m.topic.endsWith(suffix))
                found << m;
        return found;
    }
    bool waitFor(const std::function<bool()> &done, int ms = 20000) {
        return waitUntil(
            [&] {
                read();
                return done();
            },
            ms);
    }

    // mosquitto_pub: one message at QoS 1, the payload or, with extra
    // "-f FILE", a file's.
    static bool publish(int port, const QString &topic, const QByteArray &payload,
                        const QStringList &extra = QStringList()) {
        QProcess p;
        const bool fromFile = extra.contains(QStringLiteral("-f"));
        p.start(program(QStringLiteral("mosquitto_pub")),
                QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                            QString::number(port), QStringLiteral("-q"), QStringLiteral("1"),
                            QStringLiteral("-t"), topic} +
                    (fromFile ? extra : extra + QStringList{QStringLiteral("-s")}));
        if (!fromFile)
            p.write(payload);
        p.closeWriteChannel();
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

private:
    void read() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            Message m;
            m.retained = line.startsWith('1');
            m.qos = line.mid(2, 1).toInt();
            const qsizetype space = line.indexOf(' ', 4);
            m.topic = QString::fromUtf8(line.mid(4, space - 4));
            m.payload = line.mid(space + 1);
            if (m.topic == kProbe)
                ++m_probes;
            else
                m_messages << m;
        }
    }

    inline static const QString kProbe = QStringLiteral("rfid-test-probe");
    const int m_port;
    QProcess m_process;
    QByteArray m_pending;
    QList<Message> m_messages;
    int m_probes = 0;
};

// rfidctl on the virtual readers of a state file, its spool in the test's
// folder; running in the background, its lines read as they come.
class Rfidctl {
public:
    Rfidctl(const QString &folder, const QString &virtualSettings,
            const QMap<QString, QString> &environment = {}) {
        QProcessEnvironment env =
            rfidctlEnvironment(folder + QStringLiteral("/trace.txt"), virtualSettings);
        env.remove(QStringLiteral("RFID_MQTT_PASSWORD"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
    }
    ~Rfidctl() {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool start(const QStringList &arguments) {
        m_process.start(rfidctlProgram(), arguments);
        return m_process.waitForStarted();
    }
    // Its exit status once it ended by itself within ms; -1 if it did not.
    int wait(int ms = 30000) {
        // An end seen already while events ran counts too.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
            return -1;
        read();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    int signal(int number, int ms = 30000) {
        ::kill(static_cast<pid_t>(m_process.processId()), number);
        return wait(ms);
    }
    // Its lines on standard output, after waiting up to 20 s for n of them.
    QStringList lines(int n = 0) {
        waitUntil(
            [&] {
                read();
                return m_out.count('\n') >= n;
            },
            20000);
        QStringList all = QString::fromUtf8(m_out).split(QLatin1Char('\n'));
        all.removeLast();
        return all;
    }
    QString err() {
        read();
        return QString::fromUtf8(m_err);
    }
    bool saidOnError(const QString &text, int ms = 20000) {
        return waitUntil([&] { return err().contains(text); }, ms);
    }

private:
    void read() {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A second program's change to the virtual readers of the state file; with
// more than one reader, settings must say how many ("readers=4,1.mifare=4k"):
// a state file not written yet holds one.
inline bool changeCards(const QString &folder, const QString &state, const QString &settings) {
    const Run run =
        runRfidctl(folder + QStringLiteral("/other-trace.txt"), {QStringLiteral("readers")},
                   QStringLiteral("state=") + state + QLatin1Char(',') + settings);
    return run.exit == 0;
}

} // namespace mqtttest
