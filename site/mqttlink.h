// The link to an MQTT broker that watch's publisher and collect share: the
// broker of the options, TLS, the password, connecting and connecting again.
#pragma once

#include "cli.h"

#include <MQTTAsync.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace rfidctl {

// Where the broker is and how to log in: --mqtt URL, the TLS options, the
// password from RFID_MQTT_PASSWORD or --mqtt-password-file.
struct MqttServer {
    QString url;    // as given, for messages
    QByteArray uri; // as the client library takes it: tcp://host:port, ssl://host:port
    QByteArray user;
    QByteArray password;
    bool tls = false;
    QByteArray ca;   // empty: the system's certificate authorities
    QByteArray cert; // the client's certificate, for brokers that ask for one
    QByteArray key;
};

// The broker of --mqtt and its options; UsageError when they do not fit.
MqttServer mqttServer(const Args &a);
// The spool folder: --mqtt-spool, else $XDG_STATE_HOME/rfid/mqtt
// (~/.local/state/rfid/mqtt).
QString mqttSpool(const Args &a);
// A topic prefix for watch: not empty, no wildcard, no NUL, at most 128 bytes.
QString topicPrefix(const QString &option, const QString &text);
// A reader id as one topic level: '/', '+' and '#' become '_'.
QString topicLevel(const QString &readerId);
// A name for the broker and the spool from any text: letters, digits, '-',
// '.' and '_' as they are, every other byte as %XX.
QByteArray clientIdFrom(const QString &text);

// One client of the broker, kept connected: it connects when started and
// again whenever the connection is lost or cannot be made, waiting 0.25 s
// doubling up to 5 s between tries, until the broker refuses the login.
// Messages published while it is not connected wait in memory, in order;
// what must outlive the process is kept by the caller (watch's spool).
class MqttLink {
public:
    struct Will {
        QByteArray topic;
        QByteArray payload;
    };
    // Said on standard error, once for each change: cannot connect, connected again.
    struct Voice {
        std::mutex mutex;
        int connected = 0;
        bool saidDown = false;
        bool saidRefused = false;
    };

    MqttLink(const MqttServer &server, const QByteArray &clientId, Voice &voice);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // MQTT 5, where the broker says which message it refuses and why
    // (watch), or the version left to the library; a session the broker
    // keeps while the client is away, or a fresh one at each connect. Set
    // before create.
    void setProtocol(bool mqtt5, bool keepSession) {
        m_v5 = mqtt5;
        m_keepSession = keepSession;
    }
    // The client (maxBuffered messages waiting at most; spool: the folder
    // where its caller keeps them, for messages, or empty) and the broker's
    // Last Will for it; false and why when it cannot be made.
    bool create(const QString &spool, int maxBuffered, const Will *will, QString *why);
    // Each message that arrives (collect), on the client library's thread:
    // 1 when it is done with, 0 to have it again later from the library's
    // memory only; the broker's acknowledgement follows the return either
    // way, so a message the broker must keep is never returned from. The
    // payload is the library's own bytes, valid during the call only. Set
    // before start.
    void onMessage(std::function<int(const QByteArray &topic, const QByteArray &payload)> handler) {
        m_onMessage = std::move(handler);
    }
    // Right after each connect, on the client library's thread, with
    // whether the broker kept the session (collect subscribes when not).
    void onConnected(std::function<void(bool)> handler) { m_onConnected = std::move(handler); }
    // Once, when the broker refuses the login or a subscription.
    void onRefused(std::function<void()> handler) { m_onRefused = std::move(handler); }
    void start();

    // QoS 1; the client library's code (0 when queued, MQTTASYNC_MAX_BUFFERED_MESSAGES
    // when the buffer is full).
    int publish(const QByteArray &topic, const QByteArray &payload, bool retained);
    // As publish, at qos, and tag handed to onDelivered when the broker
    // answers.
    int publish(const QByteArray &topic, const QByteArray &payload, bool retained, qint64 tag,
                int qos);
    // The broker's answer to a message published with a tag: reason 0 when
    // it took it, else the MQTT 5 reason code (0x87: not authorised) and its
    // name. On the client library's thread. Set before start.
    void onDelivered(std::function<void(qint64 tag, int reason, const QString &why)> handler) {
        m_onDelivered = std::move(handler);
    }
    // QoS 1, said on standard error; a filter the broker does not grant
    // counts as a refusal.
    void subscribe(const QByteArray &filter);
    // The subscription the broker kept with the session, said as subscribe does.
    void subscribed(const QByteArray &filter);
    // Messages published and not yet acknowledged, those of an earlier run too.
    int pending();
    bool connected();
    // Non-empty once the broker refused the login: it is not tried again.
    QString refusal();
    // The refusal is the broker's certificate, which did not verify.
    bool tlsRefused();
    // Waits up to ms for pending() to come to 0 or the login to be refused.
    bool drain(int ms);
    // Ends the connection (what is not acknowledged stays in the spool).
    void close();
    const MqttServer &server() const { return m_server; }

private:
    static void onConnect(void *context, MQTTAsync_successData *data);
    static void onConnectFailure(void *context, MQTTAsync_failureData *data);
    static void onLost(void *context, char *cause);
    static int onArrived(void *context, char *topic, int length, MQTTAsync_message *message);
    static int onSslError(const char *text, size_t length, void *context);
    static void onSubscribe(void *context, MQTTAsync_successData *data);
    static void onSubscribeFailure(void *context, MQTTAsync_failureData *data);
    static void onConnect5(void *context, MQTTAsync_successData5 *data);
    static void onConnectFailure5(void *context, MQTTAsync_failureData5 *data);
    static void onPublished(void *context, MQTTAsync_successData *data);
    static void onPublished5(void *context, MQTTAsync_successData5 *data);
    static void onPublishFailure(void *context, MQTTAsync_failureData *data);
    static void onPublishFailure5(void *context, MQTTAsync_failureData5 *data);
    void connected(bool sessionPresent);
    void connectFailed(const QString &refusal, const char *message);
    struct Sent; // a tagged message on its way
    void answered(Sent *sent, int reason, const QString &why);
    void keep();
    void down(const QString &why);       // m_mutex held
    void lostLocked(const QString &why); // m_mutex held
    void refuse(const QString &why);

    const MqttServer m_server;
    const QByteArray m_clientId;
    Voice &m_voice;
    MQTTAsync m_client = nullptr;
    Will m_will;
    bool m_hasWill = false;
    bool m_spooled = false; // a spool on disk (watch), none (collect)
    bool m_v5 = false;
    bool m_keepSession = true;
    std::function<void(qint64, int, const QString &)> m_onDelivered;
    std::mutex m_sentMutex;
    std::set<Sent *> m_sent; // freed when answered, or at close
    std::function<int(const QByteArray &, const QByteArray &)> m_onMessage;
    std::function<void(bool)> m_onConnected;
    std::function<void()> m_onRefused;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    enum class State { Idle, Connecting, Connected, Refused, Closing } m_state = State::Idle;
    int m_backoffMs = 250;
    QString m_refusal;
    bool m_tlsRefused = false;
    QString m_sslError;
    QByteArray m_filter; // collect's subscription
    std::chrono::steady_clock::time_point m_retryAt;
    std::chrono::steady_clock::time_point m_connectStarted;
    // Whether another client under this id takes the session over.
    std::chrono::steady_clock::time_point m_connectedAt;
    bool m_lost = false;
    bool m_backAtOnce = false;
    int m_takenOver = 0;
    std::thread m_keeper;
};

// The client library set up, once a process, before the first client:
// OpenSSL initialised by it.
void initMqtt();

} // namespace rfidctl
