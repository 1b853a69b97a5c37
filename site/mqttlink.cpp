/*
 * Turns the --mqtt options into checked broker settings, a spool path, topic parts and client ids,
 * then keeps one asynchronous MQTT client connected for each MqttLink. A keeper thread does the
 * connecting and retrying; the client library's callbacks report the outcome by changing m_state
 * under m_mutex and waking that thread. A link is used in the order create, start, publish or
 * subscribe, and close, and the version and handlers must be in place before start. Links that
 * share a Voice count their connections there, so an outage or a refusal is reported once. Where
 * both are held, m_mutex is taken before the Voice's mutex.
 */
#include "mqttlink.h"

#include "output.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <tuple>

namespace rfidctl {

namespace {

// Sent and not yet acknowledged, a client: wide enough not to fill on a
// local broker.
constexpr int kMaxInflight = 1000;
// How long an MQTT 5 broker keeps a publisher's session while it is away:
// the messages in flight are sent again when it comes back within it.
constexpr int kSessionExpiryS = 86400;
// Counted in UTF-8 bytes, not in characters.
constexpr int kPrefixMaxBytes = 128;
// The waits after a loss run 250, 500, 1000, 2000, 4000 and then 5000 ms for each further failure.
constexpr int kFirstBackoffMs = 250;
// Handed to the client library; the keeper allows 5 s more before it gives up on a connect itself.
constexpr int kConnectTimeoutS = 5;
constexpr int kLastBackoffMs = 5000;

// Made absolute, so a later change of working directory does not matter, and encoded as the file
// system's bytes because the client library takes a plain C path. A directory is refused as well
// as an unreadable file.
QByteArray readableFile(const Args &a, const QString &option) {
    const QString path = a.value(option);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw UsageError(QStringLiteral("%1: %2 cannot be read").arg(dashed(option), path));
    return QFile::encodeName(info.absoluteFilePath());
}

// The first line of the password file, without its line end.
QByteArray passwordFrom(const QString &path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("--mqtt-password-file: %1 cannot be read").arg(path));
    // A password, not a document: a few kB at most.
    QByteArray text = file.read(4096);
    // Without a line end all that was read counts. "abc\r\nxyz" is cut to "abc\r" here and to
    // "abc" by the next step; spaces stay part of the password.
    text = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}

// The broker's answer to a login it does not accept; empty for those worth
// trying again (server unavailable, no answer).
QString refusalOf(int code) {
    // The codes are those of an MQTT 3.1.1 CONNACK. connectFailed takes an empty text as "retry"
    // and any other as final, so a code added here stops the link for good.
    switch (code) {
    case 1:
        return QStringLiteral("unacceptable protocol version");
    case 2:
        return QStringLiteral("client identifier rejected");
    case 4:
        return QStringLiteral("bad user name or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
        return QString();
    }
}

} // namespace

// --- The broker and its options ---------------------------------------------------------

MqttServer mqttServer(const Args &a) {
    MqttServer s;
    s.url = a.required(QStringLiteral("mqtt"));
    static const QRegularExpression shape(
        QStringLiteral("^(mqtts?)://(?:([^@/]*)@)?(\\[[0-9A-Fa-f:.]+\\]|[^\\[\\]:/"
                       "@?#\\s]+)(?::([0-9]{1,5}))?/?$"));
    const QRegularExpressionMatch m = shape.match(s.url);
    if (!m.hasMatch())
        throw UsageError(
            QStringLiteral("--mqtt: '%1' is not mqtt://[USER@]HOST[:PORT] or mqtts://...")
                .arg(s.url));
    s.tls = m.captured(1) == QLatin1String("mqtts");
    // A colon, percent-encoded or not, parts the user from a password.
    s.user = QUrl::fromPercentEncoding(m.captured(2).toUtf8()).toUtf8();
    if (s.user.contains(':'))
        throw UsageError(QStringLiteral("--mqtt: no password in the URL, where ps shows it: use "
                                        "RFID_MQTT_PASSWORD or --mqtt-password-file"));
    // The pattern lets through up to five digits, so 0 and 99999 get this far and are turned away
    // by the range check.
    const int port = m.captured(4).isEmpty() ? (s.tls ? 8883 : 1883) : m.captured(4).toInt();
    if (port < 1 || port > 65535)
        throw UsageError(QStringLiteral("--mqtt: port %1 is not from 1 to 65535").arg(port));
    s.uri = (s.tls ? QByteArrayLiteral("ssl://") : QByteArrayLiteral("tcp://")) +
            m.captured(3).toUtf8() + ':' + QByteArray::number(port);

    // Refused rather than ignored, so that nobody who gives a certificate believes a plain
    // connection is encrypted.
    for (const char *option : {"mqtt-ca", "mqtt-cert", "mqtt-key"})
        if (a.has(QLatin1String(option)) && !s.tls)
            throw UsageError(
                QStringLiteral("--%1 is for TLS: the URL must be mqtts://").arg(option));
    if (a.has(QStringLiteral("mqtt-key")) && !a.has(QStringLiteral("mqtt-cert")))
        throw UsageError(QStringLiteral("--mqtt-key needs --mqtt-cert"));
    if (a.has(QStringLiteral("mqtt-ca")))
        s.ca = readableFile(a, QStringLiteral("mqtt-ca"));
    if (a.has(QStringLiteral("mqtt-cert")))
        s.cert = readableFile(a, QStringLiteral("mqtt-cert"));
    if (a.has(QStringLiteral("mqtt-key")))
        s.key = readableFile(a, QStringLiteral("mqtt-key"));

    // The file wins when both are given. The variable counts as given even when it is set to
    // nothing, so it too then demands a user name. keep() sends a password only together with a
    // user.
    const bool fromFile = a.has(QStringLiteral("mqtt-password-file"));
    const bool fromEnvironment = qEnvironmentVariableIsSet("RFID_MQTT_PASSWORD");
    if ((fromFile || fromEnvironment) && s.user.isEmpty())
        throw UsageError(
            QStringLiteral("%1: a password needs a user name in the URL: mqtt://USER@HOST")
                .arg(fromFile ? QStringLiteral("--mqtt-password-file")
                              : QStringLiteral("RFID_MQTT_PASSWORD")));
    if (fromFile)
        s.password = passwordFrom(a.value(QStringLiteral("mqtt-password-file")));
    else if (fromEnvironment)
        s.password = qgetenv("RFID_MQTT_PASSWORD");
    return s;
}

// Only works out the path and creates nothing. The option comes first, then XDG_STATE_HOME, then
// HOME: with HOME=/home/u alone the result is /home/u/.local/state/rfid/mqtt.
QString mqttSpool(const Args &a) {
    if (a.has(QStringLiteral("mqtt-spool")))
        return a.value(QStringLiteral("mqtt-spool"));
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules have a relative path ignored, so it falls back to HOME just as an unset one
    // does.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw UsageError(QStringLiteral("no HOME and no XDG_STATE_HOME: give --mqtt-spool"));
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/rfid/mqtt");
}

// Returns the text unchanged or throws; option serves only to name the culprit in the message.
// Slashes are allowed, so a prefix may span several levels.
QString topicPrefix(const QString &option, const QString &text) {
    if (text.isEmpty())
        throw UsageError(QStringLiteral("%1: the topic prefix is empty").arg(dashed(option)));
    // + and # are wildcards in filters and may not stand in a topic that is published to. The NUL
    // is shown as \0 so that the message stays readable.
    if (text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')) ||
        text.contains(QChar(0)))
        throw UsageError(
            QStringLiteral("%1: '%2' holds + or # or NUL, which a topic cannot")
                .arg(dashed(option), QString(text).replace(QChar(0), QStringLiteral("\\0"))));
    if (text.startsWith(QLatin1Char('$')))
        throw UsageError(QStringLiteral("%1: '%2' starts with $, kept for the broker")
                             .arg(dashed(option), text));
    // 64 two-byte characters just fit; 65 make 130 bytes and are refused.
    if (text.toUtf8().size() > kPrefixMaxBytes)
        throw UsageError(QStringLiteral("%1: at most %2 bytes")
                             .arg(dashed(option), QString::number(kPrefixMaxBytes)));
    return text;
}

// Keeps an id within a single topic level and free of wildcards: "gate/1" becomes "gate_1". The id
// cannot be recovered from the result.
QString topicLevel(const QString &readerId) {
    QString level = readerId;
    for (const QChar c : {QChar(u'/'), QChar(u'+'), QChar(u'#'), QChar(0)})
        level.replace(c, QLatin1Char('_'));
    return level;
}

// Later calls do nothing, and one made while the first is still running waits for it to finish.
void initMqtt() {
    static std::once_flag once;
    std::call_once(once, [] {
        MQTTAsync_init_options init = MQTTAsync_init_options_initializer;
        init.do_openssl_init = 1;
        MQTTAsync_global_init(&init);
    });
}

// Leaves only ASCII letters, digits, '-', '.', '_' and '%'. The tilde, which Qt would let stand,
// is encoded too: "gate 1~a" becomes "gate%201%7Ea".
QByteArray clientIdFrom(const QString &text) {
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("~"));
}

// --- One client, kept connected ---------------------------------------------------------

MqttLink::MqttLink(const MqttServer &server, const QByteArray &clientId, Voice &voice)
    : m_server(server), m_clientId(clientId), m_voice(voice) {}

// Joins the keeper thread through close(); a joinable std::thread destroyed with the object would
// end the program.
MqttLink::~MqttLink() {
    close();
}

// On failure sets *why and leaves m_client null, which makes start, pending and close do nothing.
// The will is copied because each connect points into its strings again.
bool MqttLink::create(const QString &spool, int maxBuffered, const Will *will, QString *why) {
    m_spooled = !spool.isEmpty();
    if (will) {
        m_will = *will;
        m_hasWill = true;
    }
    MQTTAsync_createOptions options = MQTTAsync_createOptions_initializer;
    options.sendWhileDisconnected = 1;
    options.allowDisconnectedSendAtAnyTime = 1; // also before the first connect
    options.maxBufferedMessages = maxBuffered;
    options.deleteOldestMessages = 0; // a full buffer refuses the new message, loses none
    // The version is fixed here for the life of the client. keep() and publish() choose their
    // callbacks by the same m_v5, so it must not change afterwards.
    if (m_v5)
        options.MQTTVersion = MQTTVERSION_5;
    // In memory only: the client library's file persistence crashed its
    // sending thread on a full disk and left empty message files behind.
    const int rc =
        MQTTAsync_createWithOptions(&m_client, m_server.uri.constData(), m_clientId.constData(),
                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        m_client = nullptr;
        *why = QStringLiteral("the MQTT client cannot be made: ") +
               QString::fromUtf8(MQTTAsync_strerror(rc));
        return false;
    }
    // Set before start, while the client is not yet connecting. There is no delivery callback: a
    // tagged publish gets its answer through its own response options.
    MQTTAsync_setCallbacks(m_client, this, onLost, onArrived, nullptr);
    return true;
}

// Does nothing without a client or when the keeper already runs.
void MqttLink::start() {
    if (m_client && !m_keeper.joinable())
        m_keeper = std::thread(&MqttLink::keep, this);
}

// The keeper thread. Each pass looks at m_state afresh: Connected and Connecting are watched, Idle
// waits for m_retryAt and then connects, Closing and Refused end the loop. m_mutex is held except
// while waiting and around calls into the client library, whose callbacks take the same mutex.
void MqttLink::keep() {
    using namespace std::chrono;
    std::unique_lock lock(m_mutex);
    while (m_state != State::Closing && m_state != State::Refused) {
        // The client library does not always say so: a connect it takes and
        // never answers, a connection it drops without a word. Looked at
        // every second.
        if (m_state == State::Connected) {
            // While the lock is open a callback may record the loss or close() may begin, so the
            // state is checked again before the loss is counted.
            lock.unlock();
            const bool up = MQTTAsync_isConnected(m_client);
            lock.lock();
            if (!up && m_state == State::Connected) {
                lostLocked(QStringLiteral("connection lost"));
                continue;
            }
            m_changed.wait_for(lock, seconds(1));
            continue;
        }
        if (m_state == State::Connecting) {
            // Gives up after 10 s, twice what the library was told. An answer that comes while the
            // link is Idle is ignored by connected() and connectFailed().
            if (steady_clock::now() - m_connectStarted > seconds(kConnectTimeoutS + 5)) {
                m_state = State::Idle;
                down(QStringLiteral("no answer to the connect"));
                continue;
            }
            m_changed.wait_for(lock, seconds(1));
            continue;
        }
        // A notification ends the wait early; the loop then checks the state and the time again,
        // so close() need not sit out the backoff.
        if (steady_clock::now() < m_retryAt) {
            m_changed.wait_until(lock, m_retryAt);
            continue;
        }
        // Set before the lock is opened for the connect: a callback can arrive before that call
        // returns, and it is dropped unless it finds Connecting.
        m_state = State::Connecting;
        m_connectStarted = steady_clock::now();
        // Otherwise a TLS error from an earlier attempt would be given as the reason for this one.
        m_sslError.clear();
        MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
        MQTTAsync_connectOptions options5 = MQTTAsync_connectOptions_initializer5;
        MQTTProperties properties = MQTTProperties_initializer;
        if (m_v5) {
            options = options5;
            // The broker keeps the session: after a reconnect the messages
            // in flight are sent again.
            options.cleanstart = m_keepSession ? 0 : 1;
            // A cleanstart of 0 only picks up an existing session. Without an expiry interval MQTT
            // 5 ends the session along with the connection, and there would be nothing to pick up.
            if (m_keepSession) {
                MQTTProperty expiry{};
                expiry.identifier = MQTTPROPERTY_CODE_SESSION_EXPIRY_INTERVAL;
                expiry.value.integer4 = kSessionExpiryS;
                MQTTProperties_add(&properties, &expiry);
                options.connectProperties = &properties;
            }
            options.onSuccess5 = onConnect5;
            options.onFailure5 = onConnectFailure5;
        } else {
            // The broker keeps the session: after a reconnect the messages in
            // flight are sent again, and collect's subscription stays.
            options.cleansession = m_keepSession ? 0 : 1;
            // The version left to the library (3.1.1, else 3.1).
            options.MQTTVersion = MQTTVERSION_DEFAULT;
            options.onSuccess = onConnect;
            options.onFailure = onConnectFailure;
        }
        options.keepAliveInterval = 20;
        options.maxInflight = kMaxInflight;
        options.connectTimeout = kConnectTimeoutS;
        options.context = this;
        MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
        // Published by the broker when the connection ends without a proper disconnect; retained,
        // so that later subscribers see it too.
        if (m_hasWill) {
            will.topicName = m_will.topic.constData();
            will.message = m_will.payload.constData();
            will.retained = 1;
            will.qos = 1;
            options.will = &will;
        }
        if (!m_server.user.isEmpty()) {
            options.username = m_server.user.constData();
            options.password = m_server.password.constData();
        }
        MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
        if (m_server.tls) {
            // An empty setting has to reach the library as a null pointer, meaning "not given",
            // not as an empty file name.
            ssl.trustStore = m_server.ca.isEmpty() ? nullptr : m_server.ca.constData();
            ssl.keyStore = m_server.cert.isEmpty() ? nullptr : m_server.cert.constData();
            ssl.privateKey = m_server.key.isEmpty() ? nullptr : m_server.key.constData();
            ssl.enableServerCertAuth = 1;
            ssl.verify = 1; // the host name too
            ssl.ssl_error_cb = onSslError;
            ssl.ssl_error_context = this;
            if (m_server.ca.isEmpty())
                ssl.CApath = "/etc/ssl/certs";
            options.ssl = &ssl;
        }
        // The TLS error callback and the connect callbacks lock m_mutex, so holding it across the
        // connect could block them.
        lock.unlock();
        const int rc = MQTTAsync_connect(m_client, &options);
        // Freed only now, since the options point at the list until the connect call returns. For
        // 3.1.1 the list is empty.
        MQTTProperties_free(&properties);
        lock.lock();
        // The connect was not even taken, so no callback will move the state on. If close() set
        // Closing meanwhile, that must stand.
        if (rc != MQTTASYNC_SUCCESS && m_state == State::Connecting) {
            m_state = State::Idle;
            down(QString::fromUtf8(MQTTAsync_strerror(rc)));
        }
    }
}

// Schedules the next try; the caller holds m_mutex and has set Idle. The present wait is used
// first and doubled after, up to 5000 ms. The warning comes only when no link of this Voice is
// connected, and once until one connects again.
void MqttLink::down(const QString &why) {
    m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kLastBackoffMs);
    std::lock_guard voice(m_voice.mutex);
    if (m_voice.connected == 0 && !m_voice.saidDown) {
        m_voice.saidDown = true;
        warn(QStringLiteral("%1: %2; trying again%3")
                 .arg(m_server.url, why,
                      m_spooled ? QStringLiteral(", what is published waits in the spool")
                                : QString()));
    }
}

// Ends the link for good: the keeper leaves its loop and nothing leads out of Refused. Takes
// m_mutex itself, so the caller must not hold it. Only the first refusal is kept.
void MqttLink::refuse(const QString &why) {
    {
        std::lock_guard lock(m_mutex);
        // Closing cancels what is under way: no refusal.
        if (m_state == State::Refused || m_state == State::Closing)
            return;
        m_state = State::Refused;
        m_refusal = why;
        m_changed.notify_all();
    }
    {
        // Each link is refused alike: the first one says it.
        std::lock_guard voice(m_voice.mutex);
        if (!m_voice.saidRefused) {
            m_voice.saidRefused = true;
            warn(QStringLiteral("%1: the broker refuses: %2").arg(m_server.url, why));
        }
    }
    // Called with neither mutex held, so the handler may ask refusal() or tlsRefused().
    if (m_onRefused)
        m_onRefused();
}

void MqttLink::onConnect(void *context, MQTTAsync_successData *data) {
    static_cast<MqttLink *>(context)->connected(data && data->alt.connect.sessionPresent);
}

void MqttLink::onConnect5(void *context, MQTTAsync_successData5 *data) {
    static_cast<MqttLink *>(context)->connected(data && data->alt.connect.sessionPresent);
}

// Runs on the client library's thread. An answer that finds the link closing, refused or already
// given up as too slow changes nothing.
void MqttLink::connected(bool sessionPresent) {
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Connecting)
            return;
        m_state = State::Connected;
        // Back at the first try after a loss: the broker was there all along.
        m_backAtOnce = m_lost && m_backoffMs <= 2 * kFirstBackoffMs;
        m_connectedAt = std::chrono::steady_clock::now();
        // Must follow the comparison above. A loss sets 250 and down() doubles it to 500, which
        // still passes as the first try; one failed try makes it 1000, and the link was not back
        // at once.
        m_backoffMs = kFirstBackoffMs;
        m_changed.notify_all();
    }
    {
        // The count is what silences down() while another link is still connected. "connected" is
        // reported only if the outage was.
        std::lock_guard voice(m_voice.mutex);
        ++m_voice.connected;
        if (m_voice.saidDown) {
            m_voice.saidDown = false;
            warn(QStringLiteral("%1: connected").arg(m_server.url));
        }
    }
    if (m_onConnected)
        m_onConnected(sessionPresent);
}

// With no data the code is the library's general failure, which refusalOf leaves empty, so the
// connect is tried again.
void MqttLink::onConnectFailure(void *context, MQTTAsync_failureData *data) {
    const int code = data ? data->code : MQTTASYNC_FAILURE;
    static_cast<MqttLink *>(context)->connectFailed(refusalOf(code),
                                                    data ? data->message : nullptr);
}

void MqttLink::onConnectFailure5(void *context, MQTTAsync_failureData5 *data) {
    // A CONNACK's reason, which the client library gives as the code: those
    // of a login not accepted (0x84 protocol version, 0x85 client
    // identifier, 0x86 user name or password, 0x87 not authorised, 0x8A
    // banned) are final.
    const int reason = !data                   ? 0
                       : data->reasonCode != 0 ? static_cast<int>(data->reasonCode)
                       : data->code > 0        ? data->code
                                               : 0;
    QString refusal;
    // Whatever is not listed leaves refusal empty and is retried, such as 0x88, server
    // unavailable, or 0 when no reason came.
    switch (reason) {
    case MQTTREASONCODE_UNSUPPORTED_PROTOCOL_VERSION:
        refusal = QStringLiteral("unacceptable protocol version (watch speaks MQTT 5)");
        break;
    case MQTTREASONCODE_CLIENT_IDENTIFIER_NOT_VALID:
        refusal = refusalOf(2);
        break;
    case MQTTREASONCODE_BAD_USER_NAME_OR_PASSWORD:
        refusal = refusalOf(4);
        break;
    case MQTTREASONCODE_NOT_AUTHORIZED:
        refusal = refusalOf(5);
        break;
    case MQTTREASONCODE_BANNED:
        refusal = QStringLiteral("banned");
        break;
    default:
        break;
    }
    static_cast<MqttLink *>(context)->connectFailed(refusal, data ? data->message : nullptr);
}

// Tells a final failure from a passing one: first the broker's refusal, then a certificate that
// does not verify, and the rest goes to down() for another try.
void MqttLink::connectFailed(const QString &refusal, const char *message) {
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    {
        // A certificate that does not verify (its authority, its host name)
        // will not on the next try either.
        std::unique_lock lock(m_mutex);
        // Copied under the lock, because refuse() locks m_mutex itself and can be called only
        // after the unlock below.
        const QString ssl = m_sslError;
        if (ssl.contains(QLatin1String("certificate verify failed"))) {
            m_tlsRefused = true;
            lock.unlock();
            refuse(QStringLiteral("its certificate does not verify (TLS: ") + ssl +
                   QLatin1Char(')'));
            return;
        }
    }
    std::lock_guard lock(m_mutex);
    // The keeper may have given up on this attempt, or close() may have begun; counting the
    // failure then would lengthen the backoff a second time.
    if (m_state != State::Connecting)
        return;
    m_state = State::Idle;
    QString why = QStringLiteral("cannot connect");
    if (!m_sslError.isEmpty())
        why += QStringLiteral(" (TLS: ") + m_sslError + QLatin1Char(')');
    else if (message)
        why += QStringLiteral(" (") + QString::fromUtf8(message) + QLatin1Char(')');
    down(why);
    // The keeper may be in its one-second wait for Connecting; woken, it goes by m_retryAt
    // instead.
    m_changed.notify_all();
}

// The keeper's own check may have noticed the loss first. Acting only on Connected keeps one loss
// from being taken off the shared count twice.
void MqttLink::onLost(void *context, char *cause) {
    auto *self = static_cast<MqttLink *>(context);
    std::lock_guard lock(self->m_mutex);
    if (self->m_state == State::Connected)
        self->lostLocked(
            QStringLiteral("connection lost%1")
                .arg(cause ? QStringLiteral(" (%1)").arg(QString::fromUtf8(cause)) : QString()));
}

// The caller holds m_mutex and has seen Connected; the shared count is lowered on the strength of
// that.
void MqttLink::lostLocked(const QString &why) {
    m_state = State::Idle;
    // Another client connecting under this id makes the broker close this
    // connection, and this one's coming back closes the other's: each
    // connection, back at once, lost again soon. MQTT 3.1.1 says no more.
    const bool soon = std::chrono::steady_clock::now() - m_connectedAt < std::chrono::seconds(3);
    // Counts losses in a row that came within 3 s of a connection made at the first try. The first
    // loss gives 0, the next two such losses 1 and 2, and 2 brings the warning; at 3 and beyond it
    // is not repeated.
    m_takenOver = m_backAtOnce && soon ? m_takenOver + 1 : 0;
    m_lost = true;
    if (m_takenOver == 2)
        warn(m_server.url +
             QStringLiteral(": the broker took the session over for another "
                            "client with the id ") +
             QString::fromUtf8(m_clientId) +
             QStringLiteral(": two programs connect under one client id"));
    {
        // Lowered before down(), which reports the outage only when the count is 0.
        std::lock_guard voice(m_voice.mutex);
        --m_voice.connected;
    }
    m_backoffMs = kFirstBackoffMs;
    down(why);
    m_changed.notify_all();
}

// The handler's answer decides: nonzero means done with, 0 makes the client library keep the
// message and offer it again. Without a handler a message counts as done. The payload is only a
// view of the library's memory, so a handler that wants it later must make a deep copy.
int MqttLink::onArrived(void *context, char *topic, int length, MQTTAsync_message *message) {
    auto *self = static_cast<MqttLink *>(context);
    const QByteArray name = length > 0 ? QByteArray(topic, length) : QByteArray(topic);
    // Not copied: a payload of any size the broker let through is looked at
    // by its size first.
    const QByteArray payload =
        QByteArray::fromRawData(static_cast<const char *>(message->payload), message->payloadlen);
    const int done = self->m_onMessage ? self->m_onMessage(name, payload) : 1;
    // Topic and message belong to this function only when it returns nonzero; freed after a 0,
    // they would be gone when offered again.
    if (done) {
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
    }
    return done;
}

// May be called several times in one attempt; the last line stands. connectFailed searches it for
// the words of a failed certificate check.
int MqttLink::onSslError(const char *text, size_t length, void *context) {
    auto *self = static_cast<MqttLink *>(context);
    std::lock_guard lock(self->m_mutex);
    // OpenSSL's lines: "THREAD:error:CODE:LIBRARY:FUNCTION:REASON:FILE:LINE:"; the reason.
    const QString line = QString::fromUtf8(text, static_cast<qsizetype>(length)).trimmed();
    // split keeps empty fields, so the reason stays at index 5 even when the function's place is
    // empty, as in "1:error:2:lib::certificate verify failed:f.c:9:". A line of another shape is
    // kept whole.
    const QStringList fields = line.split(QLatin1Char(':'));
    self->m_sslError = fields.size() > 5 && fields[1] == QLatin1String("error") ? fields[5] : line;
    return 0;
}

// For messages whose fate nobody follows: QoS 1, but no callback. The return value says only
// whether the client library took the message, which it also does while disconnected, as long as
// its buffer has room.
int MqttLink::publish(const QByteArray &topic, const QByteArray &payload, bool retained) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char *>(payload.constData());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = 1;
    message.retained = retained ? 1 : 0;
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    return MQTTAsync_sendMessage(m_client, topic.constData(), &message, &response);
}

// A tagged message on its way, the context of its answer.
struct MqttLink::Sent {
    // The library's callbacks are plain functions with one context pointer, so the link has to
    // travel with the tag.
    MqttLink *link;
    // The caller's own mark for the message, given back through m_onDelivered.
    qint64 tag;
};

// m_onDelivered later gets the tag with the broker's answer. At QoS 0 there is no acknowledgement,
// so nothing is recorded and no answer follows.
int MqttLink::publish(const QByteArray &topic, const QByteArray &payload, bool retained, qint64 tag,
                      int qos) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char *>(payload.constData());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = qos;
    message.retained = retained ? 1 : 0;
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    Sent *sent = nullptr;
    if (qos > 0) {
        sent = new Sent{this, tag};
        {
            // Recorded before sending, since the answer can come on the library's thread before
            // the send call returns. m_sent owns the record: whoever erases it deletes it.
            std::lock_guard lock(m_sentMutex);
            m_sent.insert(sent);
        }
        response.context = sent;
        if (m_v5) {
            response.onSuccess5 = onPublished5;
            response.onFailure5 = onPublishFailure5;
        } else {
            response.onSuccess = onPublished;
            response.onFailure = onPublishFailure;
        }
    }
    const int rc = MQTTAsync_sendMessage(m_client, topic.constData(), &message, &response);
    // Not taken, so the caller learns it from the return value rather than from m_onDelivered. The
    // erase makes sure the record is deleted only if it is still there.
    if (rc != MQTTASYNC_SUCCESS && sent) {
        std::lock_guard lock(m_sentMutex);
        if (m_sent.erase(sent))
            delete sent;
    }
    return rc;
}

void MqttLink::onPublished(void *context, MQTTAsync_successData *) {
    auto *sent = static_cast<Sent *>(context);
    sent->link->answered(sent, 0, QString());
}

void MqttLink::onPublished5(void *context, MQTTAsync_successData5 *) {
    auto *sent = static_cast<Sent *>(context);
    sent->link->answered(sent, 0, QString());
}

void MqttLink::onPublishFailure(void *context, MQTTAsync_failureData *) {
    // Not sent (the client ends): the message stays where its caller keeps it.
    auto *sent = static_cast<Sent *>(context);
    sent->link->answered(sent, -1, QString());
}

void MqttLink::onPublishFailure5(void *context, MQTTAsync_failureData5 *data) {
    auto *sent = static_cast<Sent *>(context);
    // A PUBACK with a reason of 0x80 or above: the broker refuses the
    // message (0x87 not authorised: its ACL; 0x97 quota exceeded, ...).
    // Anything else: not sent, as the client ends.
    const int reason = data ? static_cast<int>(data->reasonCode) : 0;
    // 0x80 is the lowest error reason in MQTT 5. 0x87 is passed on with its text, so the caller
    // hears of the refusal; 0 becomes -1, of which answered() tells nobody.
    if (reason >= MQTTREASONCODE_UNSPECIFIED_ERROR)
        sent->link->answered(sent, reason,
                             QString::fromUtf8(MQTTReasonCode_toString(data->reasonCode)));
    else
        sent->link->answered(sent, -1, QString());
}

// Ends the life of one record. reason is 0 for delivered, 0x80 or more for refused by the broker,
// -1 for not sent, and -1 does not reach the handler.
void MqttLink::answered(Sent *sent, int reason, const QString &why) {
    {
        std::lock_guard lock(m_sentMutex);
        if (!m_sent.erase(sent))
            return;
    }
    // Read before the record is deleted. The handler then runs without m_sentMutex, so it can
    // publish the next message, which locks it.
    const qint64 tag = sent->tag;
    delete sent;
    if (reason >= 0 && m_onDelivered)
        m_onDelivered(tag, reason, why);
}

void MqttLink::onSubscribe(void *context, MQTTAsync_successData *data) {
    auto *self = static_cast<MqttLink *>(context);
    // 0x80: the broker did not grant the filter.
    if (data && data->alt.qos == 0x80)
        self->refuse(
            QStringLiteral("the subscription to %1").arg(QString::fromUtf8(self->m_filter)));
    else
        warn(QStringLiteral("%1: subscribed to %2")
                 .arg(self->m_server.url, QString::fromUtf8(self->m_filter)));
}

// As final as a filter not granted: the link goes to Refused and does not try again.
void MqttLink::onSubscribeFailure(void *context, MQTTAsync_failureData *) {
    auto *self = static_cast<MqttLink *>(context);
    self->refuse(QStringLiteral("the subscription to %1").arg(QString::fromUtf8(self->m_filter)));
}

void MqttLink::subscribe(const QByteArray &filter) {
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    response.onSuccess = onSubscribe;
    response.onFailure = onSubscribeFailure;
    response.context = this;
    // Stored before the call, because the callbacks name the filter from this member.
    m_filter = filter;
    MQTTAsync_subscribe(m_client, m_filter.constData(), 1, &response);
}

// Sends nothing: the broker still holds the subscription, and only the name and the notice are
// brought up to date.
void MqttLink::subscribed(const QByteArray &filter) {
    m_filter = filter;
    warn(QStringLiteral("%1: subscribed to %2 (the session the broker kept)")
             .arg(m_server.url, QString::fromUtf8(m_filter)));
}

// Counts the messages the client library has not finished with. The library ends its list with -1
// and allocates it, so its own free is used. A failed query counts as 0.
int MqttLink::pending() {
    if (!m_client)
        return 0;
    MQTTAsync_token *tokens = nullptr;
    if (MQTTAsync_getPendingTokens(m_client, &tokens) != MQTTASYNC_SUCCESS || !tokens)
        return 0;
    int n = 0;
    while (tokens[n] != -1)
        ++n;
    MQTTAsync_free(tokens);
    return n;
}

bool MqttLink::connected() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Connected;
}

// Empty as long as the broker has not refused; drain() relies on that.
QString MqttLink::refusal() {
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

bool MqttLink::tlsRefused() {
    std::lock_guard lock(m_mutex);
    return m_tlsRefused;
}

// Polls every 10 ms until nothing is pending. Gives up at a refusal, after which nothing more
// would be sent, or when ms have passed. With ms 0 it looks once; an empty queue is true even
// then.
bool MqttLink::drain(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pending() > 0) {
        if (!refusal().isEmpty() || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Stops the keeper first, so that no new connect starts, then disconnects, destroys the client and
// frees what was left unanswered. A second call returns at once because m_client is null.
void MqttLink::close() {
    if (!m_client)
        return;
    bool wasConnected = false;
    {
        std::lock_guard lock(m_mutex);
        // Remembered before the state changes. From Closing on, onLost does nothing, so this link
        // is taken off the shared count only once, below.
        wasConnected = m_state == State::Connected;
        if (m_state != State::Refused)
            m_state = State::Closing;
        m_changed.notify_all();
    }
    if (m_keeper.joinable())
        m_keeper.join();
    if (wasConnected) {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        // In milliseconds, for messages under way. The loop below waits up to 150 times 10 ms, 1.5
        // s, to outlast it.
        options.timeout = 1000;
        if (MQTTAsync_disconnect(m_client, &options) == MQTTASYNC_SUCCESS)
            for (int i = 0; i < 150 && MQTTAsync_isConnected(m_client); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard voice(m_voice.mutex);
        --m_voice.connected;
    }
    MQTTAsync_destroy(&m_client);
    m_client = nullptr;
    // Only after the destroy, since until then a callback could still arrive with one of these
    // records. The messages behind them got no answer, and m_onDelivered is not called for them.
    std::lock_guard lock(m_sentMutex);
    for (Sent *sent : m_sent)
        delete sent;
    m_sent.clear();
}

} // namespace rfidctl
