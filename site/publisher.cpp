#include "publisher.h"

#include "mqttlink.h"
#include "output.h"
#include "spool.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <tuple>

namespace rfidctl {

namespace {

// Beside a reader's events in the client's buffer: its status and the
// discovery configuration.
constexpr int kBufferRoom = 16;
// Tags of the messages that are not in the spool.
constexpr qint64 kStatusTag = 0;
constexpr qint64 kDiscoveryTag = -1;
// How long --remove listens for the discovery configurations the broker keeps.
constexpr int kRetainedQuietMs = 500;

// 128 random bits from the system: a run of watch that no clock can make
// again.
QString newRunId() {
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    return id;
}

// The tag scanner's object id for the hub: letters, digits and '-' as they
// are, every other byte as _XX, so no two topics give one id.
QByteArray objectId(const QByteArray &topic) {
    QByteArray id;
    for (const char c : topic) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            id += c;
        else
            id += '_' + QByteArray(1, c).toHex().toUpper();
    }
    return id;
}

QByteArray discoveryTopic(const QByteArray &readerTopic) {
    return "homeassistant/tag/rfid/" + objectId(readerTopic) + "/config";
}

// An event as the messages name it: "mifare 04A1B2C3 seen at TIME".
QString eventName(const QJsonObject &event) {
    return event.value(QStringLiteral("family")).toString() + QLatin1Char(' ') +
           event.value(QStringLiteral("uid")).toString() + QStringLiteral(" seen at ") +
           event.value(QStringLiteral("time")).toString();
}

class Publisher : public WatchSink {
public:
    Publisher(MqttServer server, QString prefix, QString spool, int spoolMax, int timeoutS,
              bool discovery, bool remove, bool quiet)
        : m_server(std::move(server)), m_prefix(std::move(prefix)), m_spoolFolder(std::move(spool)),
          m_spoolMax(spoolMax), m_timeoutS(timeoutS), m_discovery(discovery), m_remove(remove),
          m_quiet(quiet), m_run(newRunId()) {}

    void start(const QStringList &readers, std::function<void()> stop) override {
        m_stop = std::move(stop);
        QString why;
        if (!m_spool.open(m_spoolFolder, &why)) {
            warn(why);
            m_unusable = true;
            m_stop();
            return;
        }
        // The client library's own files, a folder a client, as versions
        // before kept them: not read any more, said rather than lost unseen.
        const QStringList earlier =
            QDir(m_spoolFolder).entryList({QStringLiteral("rfidctl-*")}, QDir::Dirs);
        if (!earlier.isEmpty())
            warn(QStringLiteral("the spool ") + m_spoolFolder +
                 QStringLiteral(" holds messages of an earlier version of watch, not sent: ") +
                 earlier.join(QStringLiteral(", ")));
        if (m_remove)
            removeStale(readers);
        for (const QString &id : readers)
            reader(id);
    }

    void arrival(const QString &id, const QJsonObject &card) override {
        Reader *r = reader(id);
        if (!r) {
            // The spool failed for another event: none is taken after it.
            warn(id + QStringLiteral(": the spool ") + m_spoolFolder +
                 QStringLiteral(" cannot be used: the event ") + eventName(card) +
                 QStringLiteral(" is not kept for the broker"));
            return;
        }
        // One run, one reader, one number: the same event whatever the
        // clocks say, and a gap in the numbers is an event lost.
        const qint64 seq = ++r->sequence;
        QJsonObject event = card;
        event.insert(QStringLiteral("run"), m_run);
        event.insert(QStringLiteral("seq"), seq);
        event.insert(QStringLiteral("event_id"), QString::fromUtf8(r->topic) + QLatin1Char('/') +
                                                     m_run + QLatin1Char('/') +
                                                     QString::number(seq));
        const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
        // The hub's scan: now or never, at QoS 0; never kept for later.
        if (m_discovery && r->link->connected())
            r->link->publish(r->topic + "/scan", payload, false, kStatusTag, 0);
        if (r->waiting() >= m_spoolMax) {
            lost(id, *r, event);
            return;
        }
        QString why;
        const qint64 row = m_spool.keep(r->key, r->topic + "/card", payload, m_run, seq, &why);
        if (row == 0) {
            std::lock_guard lock(m_mutex);
            warn(id + QStringLiteral(": the spool ") + m_spoolFolder +
                 QStringLiteral(" cannot be written (") + why + QStringLiteral("): the event ") +
                 eventName(event) +
                 QStringLiteral(" is not kept for the broker; stopped (the events after it "
                                "are not kept either)"));
            m_unusable = true;
            m_stop();
            return;
        }
        {
            std::lock_guard lock(r->rowsMutex);
            r->rows.insert(row);
        }
        {
            std::lock_guard lock(m_mutex);
            if (r->dropped > 0)
                warn(id + QStringLiteral(": the spool has room again; ") +
                     QString::number(r->dropped) +
                     (r->dropped == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
                     QStringLiteral(" of this reader were not kept for the broker"));
            r->dropped = 0;
        }
        const int rc = r->link->publish(r->topic + "/card", payload, false, row, 1);
        if (rc != MQTTASYNC_SUCCESS)
            warn(id + QStringLiteral(": the event ") + eventName(event) +
                 QStringLiteral(" waits in the spool for the next run: ") +
                 QString::fromUtf8(MQTTAsync_strerror(rc)));
    }

    void presence(const QString &id, bool online) override {
        if (Reader *r = reader(id))
            status(*r, online);
    }

    int finish() override {
        std::lock_guard lock(m_mutex);
        for (auto &[id, r] : m_readers)
            status(r, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutS);
        qint64 waiting = 0;
        bool refused = m_refused;
        for (auto &[id, r] : m_readers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            r.link->drain(static_cast<int>(std::max<qint64>(left, 0)));
            r.link->close();
            waiting += r.waiting();
            refused = refused || m_refused || !r.link->refusal().isEmpty();
        }
        m_spool.flush();
        if (waiting > 0)
            warn(m_server.url + QStringLiteral(": ") + QString::number(waiting) +
                 (waiting == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
                 (refused ? QStringLiteral(" not taken by the broker")
                          : QStringLiteral(" not acknowledged by the broker within ") +
                                QString::number(m_timeoutS) + QStringLiteral(" s")) +
                 QStringLiteral("; kept in the spool ") + m_spoolFolder +
                 QStringLiteral(", they go out when watch runs again"));
        if (m_dropped > 0)
            warn(QString::number(m_dropped) +
                 (m_dropped == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
                 (m_quiet ? QStringLiteral(" lost: the spool was full")
                          : QStringLiteral(" not kept for the broker: the spool was full")));
        if (m_unusable)
            return kExitOutput;
        return waiting > 0 || m_dropped > 0 || refused ? kExitUndelivered : kExitOk;
    }

private:
    struct Reader {
        std::unique_ptr<MqttLink> link;
        QByteArray topic; // PREFIX/<reader>
        QByteArray key;   // its messages in the spool: the client and the broker
        qint64 sequence = 0;
        std::mutex rowsMutex;
        std::set<qint64> rows; // its events in the spool, not yet acknowledged
        qint64 waiting() {
            std::lock_guard lock(rowsMutex);
            return static_cast<qint64>(rows.size());
        }
        qint64 dropped = 0;          // since the spool was last found full
        std::atomic<int> online{-1}; // as last published: 1, 0, or -1 for not yet
    };

    // The reader's client, made on first use with what an earlier run left
    // in the spool going out first; null when the spool cannot be used.
    Reader *reader(const QString &id) {
        std::lock_guard lock(m_mutex);
        auto found = m_readers.find(id);
        if (found != m_readers.end())
            return &found->second;
        if (m_unusable)
            return nullptr;
        const QByteArray topic = (m_prefix + QLatin1Char('/') + topicLevel(id)).toUtf8();
        // The status topic's owner: one client a prefix and reader.
        const QByteArray clientId = "rfidctl-" + clientIdFrom(QString::fromUtf8(topic));
        QString why;
        const QByteArray key = clientId + ' ' + m_server.uri;
        const std::vector<Spool::Message> left = m_spool.left(key, &why);
        auto link = std::make_unique<MqttLink>(m_server, clientId, m_voice);
        link->setProtocol(true, true);
        const MqttLink::Will will{topic + "/status", "offline"};
        const int buffer =
            static_cast<int>(std::max<qint64>(m_spoolMax, qint64(left.size())) + kBufferRoom);
        if (!why.isEmpty() || !link->create(m_spoolFolder, buffer, &will, &why)) {
            warn(QStringLiteral("the spool ") + m_spoolFolder +
                 QStringLiteral(" cannot be read: ") + why);
            m_unusable = true;
            m_stop();
            return nullptr;
        }
        Reader &r = m_readers
                        .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                 std::forward_as_tuple())
                        .first->second;
        r.topic = topic;
        r.key = key;
        r.link = std::move(link);
        r.link->onRefused([this] { m_stop(); });
        r.link->onDelivered([this, &r](qint64 tag, int reason, const QString &text) {
            if (reason == 0) {
                // A message sent again may be acknowledged twice.
                std::unique_lock lock(r.rowsMutex);
                if (tag > 0 && r.rows.erase(tag)) {
                    lock.unlock();
                    m_spool.forget(tag);
                }
                return;
            }
            refused(r, tag, reason, text);
        });
        // After each connect: the broker may have lost its retained
        // messages, and after a lost connection it published the Last Will.
        r.link->onConnected([this, id, &r, again = false](bool sessionPresent) mutable {
            if (again && r.online == 1)
                r.link->publish(r.topic + "/status", "online", true, kStatusTag, 1);
            if (again && !sessionPresent)
                sendAgain(id, r);
            again = true;
            if (m_discovery)
                discover(id, r);
        });
        for (const Spool::Message &m : left)
            r.link->publish(m.topic, m.payload, false, m.id, 1);
        for (const Spool::Message &m : left)
            r.rows.insert(m.id);
        if (!left.empty())
            warn(id + QStringLiteral(": ") + QString::number(left.size()) +
                 (left.size() == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
                 QStringLiteral(" of an earlier run go out from the spool first"));
        r.link->start();
        return &r;
    }

    // The broker came back without the reader's session (it crashed before
    // it saved it): the messages in flight would not be sent again. Every
    // event not acknowledged goes once more; the broker may get some twice,
    // under one event id.
    void sendAgain(const QString &id, Reader &r) {
        std::vector<qint64> rows;
        {
            std::lock_guard lock(r.rowsMutex);
            rows.assign(r.rows.begin(), r.rows.end());
        }
        if (rows.empty())
            return;
        for (const qint64 row : rows)
            r.link->publish(r.topic + "/card", m_spool.payload(row), false, row, 1);
        warn(id + QStringLiteral(": the broker kept no session; ") + QString::number(rows.size()) +
             (rows.size() == 1 ? QStringLiteral(" event not acknowledged is")
                               : QStringLiteral(" events not acknowledged are")) +
             QStringLiteral(" sent again"));
    }

    void status(Reader &r, bool online) {
        if (r.online.exchange(online ? 1 : 0) == (online ? 1 : 0))
            return;
        r.link->publish(r.topic + "/status", online ? "online" : "offline", true, kStatusTag, 1);
    }

    // The spool holds as many events as it may: this one is not kept, and
    // said so by name.
    void lost(const QString &id, Reader &r, const QJsonObject &event) {
        std::lock_guard lock(m_mutex);
        ++m_dropped;
        ++r.dropped;
        warn(id + QStringLiteral(": the spool is full (") + QString::number(m_spoolMax) +
             (m_spoolMax == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) +
             QStringLiteral("): the event ") + eventName(event) +
             (m_quiet ? QStringLiteral(" is lost")
                      : QStringLiteral(" is not kept for the broker (it is in watch's own "
                                       "output only)")));
    }

    // The broker does not take a message (its ACL, a quota): said with the
    // event it was, and the watch ends; the event stays in the spool.
    void refused(Reader &r, qint64 tag, int reason, const QString &text) {
        QString what;
        if (tag > 0) {
            const QJsonObject event = QJsonDocument::fromJson(m_spool.payload(tag)).object();
            what = QStringLiteral("the event ") +
                   event.value(QStringLiteral("event_id")).toString() + QStringLiteral(" (") +
                   eventName(event) + QStringLiteral(") on ") + QString::fromUtf8(r.topic) +
                   QStringLiteral("/card");
        } else {
            what = tag == kDiscoveryTag
                       ? QStringLiteral("the discovery configuration ") +
                             QString::fromUtf8(discoveryTopic(r.topic))
                       : QStringLiteral("the status on ") + QString::fromUtf8(r.topic) +
                             QStringLiteral("/status");
        }
        warn(m_server.url + QStringLiteral(": the broker refuses ") + what + QStringLiteral(": ") +
             text + QStringLiteral(" (reason 0x") + QString::number(reason, 16) +
             QStringLiteral("; does its ACL grant the prefix ") + m_prefix + QStringLiteral("?)") +
             (tag > 0 ? QStringLiteral("; the event stays in the spool") : QString()));
        m_refused = true;
        m_stop();
    }

    QJsonObject discoveryConfig(const QString &id, const QByteArray &topic) const {
        const QJsonObject device{
            {QStringLiteral("identifiers"),
             QJsonArray{QStringLiteral("rfidctl-") + QString::fromUtf8(topic)}},
            {QStringLiteral("name"), QStringLiteral("RFID reader ") + id + QStringLiteral(" (") +
                                         m_prefix + QLatin1Char(')')},
            {QStringLiteral("model"), QStringLiteral("rfidctl watch")}};
        return QJsonObject{
            {QStringLiteral("topic"), QString::fromUtf8(topic + "/scan")},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.uid }}")},
            {QStringLiteral("device"), device}};
    }

    // A tag scanner for the home-automation hub: every live scan on
    // PREFIX/<reader>/scan is a scan of the tag with the card's UID.
    void discover(const QString &id, Reader &r) {
        r.link->publish(discoveryTopic(r.topic),
                        QJsonDocument(discoveryConfig(id, r.topic)).toJson(QJsonDocument::Compact),
                        true, kDiscoveryTag, 1);
    }

    // --remove: the tag scanners of this prefix that the broker keeps for
    // readers not watched now (or under an object id of an earlier
    // version) are removed, each said by name.
    void removeStale(const QStringList &readers) {
        QSet<QByteArray> current;
        for (const QString &id : readers)
            current.insert(discoveryTopic((m_prefix + QLatin1Char('/') + topicLevel(id)).toUtf8()));
        MqttLink::Voice voice;
        MqttLink link(m_server, "rfidctl-cleanup-" + clientIdFrom(m_prefix), voice);
        link.setProtocol(false, false);
        std::mutex mutex;
        std::map<QByteArray, QByteArray> configs;
        auto heard = std::chrono::steady_clock::now();
        std::atomic<bool> up{false};
        link.onMessage([&](const QByteArray &topic, const QByteArray &payload) {
            std::lock_guard lock(mutex);
            // The payload is the client library's, for this call only.
            configs[topic] = QByteArray(payload.constData(), payload.size());
            heard = std::chrono::steady_clock::now();
            return 1;
        });
        link.onConnected([&](bool) {
            link.subscribe("homeassistant/tag/rfid/+/config");
            std::lock_guard lock(mutex);
            heard = std::chrono::steady_clock::now();
            up = true;
        });
        QString why;
        if (!link.create(QString(), 1000, nullptr, &why))
            return;
        link.start();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutS);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            if ((up && now - heard > std::chrono::milliseconds(kRetainedQuietMs)) || now > until ||
                !link.refusal().isEmpty())
                break;
        }
        if (!up) {
            warn(m_server.url +
                 QStringLiteral(": --remove: the broker was not reached; no discovery "
                                "configuration removed"));
            return;
        }
        // A copy: the removals come back to this subscription while they go.
        std::map<QByteArray, QByteArray> found;
        {
            std::lock_guard lock(mutex);
            found = configs;
        }
        const QByteArray mine = (m_prefix + QLatin1Char('/')).toUtf8();
        for (const auto &[topic, payload] : found) {
            const QByteArray scanned = QJsonDocument::fromJson(payload)
                                           .object()
                                           .value(QStringLiteral("topic"))
                                           .toString()
                                           .toUtf8();
            if (payload.isEmpty() || !scanned.startsWith(mine) || current.contains(topic))
                continue;
            const QByteArray level = scanned.mid(mine.size());
            if (level.count('/') != 1 || !(level.endsWith("/scan") || level.endsWith("/card")))
                continue;
            link.publish(topic, QByteArray(), true);
            warn(QStringLiteral("--remove: the tag scanner of ") +
                 QString::fromUtf8(scanned.left(scanned.lastIndexOf('/'))) +
                 QStringLiteral(" removed (") + QString::fromUtf8(topic) + QLatin1Char(')'));
        }
        link.drain(m_timeoutS * 1000);
    }

    const MqttServer m_server;
    const QString m_prefix;
    const QString m_spoolFolder;
    const int m_spoolMax;
    const int m_timeoutS;
    const bool m_discovery;
    const bool m_remove;
    const bool m_quiet;
    const QString m_run;
    Spool m_spool;
    std::function<void()> m_stop;
    MqttLink::Voice m_voice;
    std::mutex m_mutex;
    std::map<QString, Reader> m_readers;
    qint64 m_dropped = 0;
    bool m_unusable = false;
    std::atomic<bool> m_refused{false};
};

} // namespace

std::unique_ptr<WatchSink> mqttPublisher(const Args &a, bool quiet) {
    constexpr int kDefaultTimeoutS = 10;
    constexpr int kDefaultSpoolMax = 10000;
    MqttServer server = mqttServer(a);
    const QString prefix =
        topicPrefix(QStringLiteral("topic"),
                    a.value(QStringLiteral("topic"),
                            QStringLiteral("rfid/") + topicLevel(QSysInfo::machineHostName())));
    const int timeoutS = a.has(QStringLiteral("mqtt-timeout"))
                             ? number(QStringLiteral("mqtt-timeout"),
                                      a.value(QStringLiteral("mqtt-timeout")), 0, 86400)
                             : kDefaultTimeoutS;
    const int spoolMax = a.has(QStringLiteral("mqtt-spool-max"))
                             ? number(QStringLiteral("mqtt-spool-max"),
                                      a.value(QStringLiteral("mqtt-spool-max")), 1, 1000000)
                             : kDefaultSpoolMax;
    initMqtt();
    if (a.flag(QStringLiteral("remove")) && !a.flag(QStringLiteral("ha-discovery")))
        throw UsageError(QStringLiteral("--remove needs --ha-discovery"));
    return std::make_unique<Publisher>(std::move(server), prefix, mqttSpool(a), spoolMax, timeoutS,
                                       a.flag(QStringLiteral("ha-discovery")),
                                       a.flag(QStringLiteral("remove")), quiet);
}

} // namespace rfidctl
