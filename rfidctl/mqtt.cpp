/*
 * Delivers card events and reader status to an MQTT broker through a buffer that outlasts lost
 * connections. mqttSink checks the options and builds a Publisher, which makes one MqttLink a
 * reader; each link runs a keeper thread that connects and reconnects, while the client library
 * reports back through static callbacks on its own threads. Those callbacks and the keeper meet in
 * m_state, guarded by m_mutex and signalled by m_changed. The links of one Publisher share a
 * Voice, so that an outage is reported once. A link is used in the order create, handlers, start,
 * publish, drain, close.
 */
#include "mqtt.h"

#include "output.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <tuple>

namespace rfidctl {

namespace {

constexpr int kDefaultTimeoutS = 10;
// Counts messages a client, not for the whole spool folder: with three readers, three times this
// many can wait.
constexpr int kDefaultSpoolMax = 10000;
// Sent and not yet acknowledged, a client. Kept on disk beside the spool;
// with the window full, the client library sends one message about every
// 40 ms from a file spool, so it is wide enough not to fill on a local broker.
constexpr int kMaxInflight = 1000;
// Counted in UTF-8 bytes, not characters.
constexpr int kPrefixMaxBytes = 128;
// The wait after a lost connection doubles from here up to kLastBackoffMs: 250, 500, 1000, 2000,
// 4000, then 5000 ms each time.
constexpr int kFirstBackoffMs = 250;
// Handed to the client library; keep() allows 5 s more before it gives up on an answer by itself,
// 10 s in all.
constexpr int kConnectTimeoutS = 5;
constexpr int kLastBackoffMs = 5000;

QByteArray readableFile(const Args &a, const QString &option) {
    const QString path = a.value(option);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw UsageError(QStringLiteral("%1: %2 cannot be read").arg(dashed(option), path));
    // Absolute, so that the name still fits if the working directory changes before a later
    // connect opens the file; encoded because the client library takes a plain C string.
    return QFile::encodeName(info.absoluteFilePath());
}

// The first line of the password file, without its line end.
QByteArray passwordFrom(const QString &path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("--mqtt-password-file: %1 cannot be read").arg(path));
    // A password, not a document: a few kB at most.
    QByteArray text = file.read(4096);
    // Without a newline the whole text is the password. A file holding "abc" CR LF gives "abc":
    // the cut at LF leaves the CR, which the next step takes off. Other white space stays, as it
    // may belong to the password.
    text = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}

// The broker's answer to a login it does not accept; empty for those worth
// trying again (server unavailable, no answer).
QString refusalOf(int code) {
    // These are the return codes of an MQTT 3.1.1 CONNACK. Code 3 and the client library's own
    // negative codes fall to the default, and the empty string tells onConnectFailure to try
    // again; a text here ends the link for good.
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

QList<Option> mqttServerOptions() {
    return {{QStringLiteral("mqtt"), QStringLiteral("URL"),
             QStringLiteral("the broker: mqtt://[USER@]HOST[:PORT] or mqtts://... (TLS)")},
            {QStringLiteral("mqtt-ca"), QStringLiteral("FILE"),
             QStringLiteral("certificate authorities for mqtts (default the system's)")},
            {QStringLiteral("mqtt-cert"), QStringLiteral("FILE"),
             QStringLiteral("this client's certificate, for mqtts")},
            {QStringLiteral("mqtt-key"), QStringLiteral("FILE"),
             QStringLiteral("the key of --mqtt-cert, when not in that file")},
            {QStringLiteral("mqtt-password-file"), QStringLiteral("FILE"),
             QStringLiteral("the password: the file's first line (else RFID_MQTT_PASSWORD)")}};
}

MqttServer mqttServer(const Args &a) {
    MqttServer s;
    s.url = a.required(QStringLiteral("mqtt"));
    // The groups are scheme, user, host and port. A host is either a bracketed IPv6 address or a
    // name without colon, so the port's colon is never in doubt. A path, query or fragment does
    // not match, but one closing slash does.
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
    // Checked after decoding, so that user%3Asecret is refused like user:secret. A user name that
    // holds @ or / has to be percent-encoded, as the pattern takes neither.
    if (s.user.contains(':'))
        throw UsageError(QStringLiteral("--mqtt: no password in the URL, where ps shows it: use "
                                        "RFID_MQTT_PASSWORD or --mqtt-password-file"));
    // The pattern allows at most five digits, so toInt cannot overflow; 0 and 65536 to 99999 get
    // this far and are refused by the range check.
    const int port = m.captured(4).isEmpty() ? (s.tls ? 8883 : 1883) : m.captured(4).toInt();
    if (port < 1 || port > 65535)
        throw UsageError(QStringLiteral("--mqtt: port %1 is not from 1 to 65535").arg(port));
    s.uri = (s.tls ? QByteArrayLiteral("ssl://") : QByteArrayLiteral("tcp://")) +
            m.captured(3).toUtf8() + ':' + QByteArray::number(port);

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

    const bool fromFile = a.has(QStringLiteral("mqtt-password-file"));
    // A variable that is set but empty counts as given too, and so needs a user name in the URL.
    const bool fromEnvironment = qEnvironmentVariableIsSet("RFID_MQTT_PASSWORD");
    if ((fromFile || fromEnvironment) && s.user.isEmpty())
        throw UsageError(
            QStringLiteral("%1: a password needs a user name in the URL: mqtt://USER@HOST")
                .arg(fromFile ? QStringLiteral("--mqtt-password-file")
                              : QStringLiteral("RFID_MQTT_PASSWORD")));
    // The file wins when both are given.
    if (fromFile)
        s.password = passwordFrom(a.value(QStringLiteral("mqtt-password-file")));
    else if (fromEnvironment)
        s.password = qgetenv("RFID_MQTT_PASSWORD");
    return s;
}

// Only works out the path; MqttLink::create makes the folder. With HOME=/home/door and no
// XDG_STATE_HOME it is /home/door/.local/state/rfid/mqtt.
QString mqttSpool(const Args &a) {
    if (a.has(QStringLiteral("mqtt-spool")))
        return a.value(QStringLiteral("mqtt-spool"));
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is treated as unset, as the XDG base directory rules ask; the
    // spool would otherwise depend on where the program was started, and a later run would not
    // find its messages.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw UsageError(QStringLiteral("no HOME and no XDG_STATE_HOME: give --mqtt-spool"));
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/rfid/mqtt");
}

QString topicPrefix(const QString &option, const QString &text) {
    if (text.isEmpty())
        throw UsageError(QStringLiteral("%1: the topic prefix is empty").arg(dashed(option)));
    // + and # are wildcards of subscription filters, and a broker does not accept them in the
    // topic of a message. Slashes are welcome: the prefix may have several levels, as in
    // rfid/desk.
    if (text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')) ||
        text.contains(QChar(0)))
        throw UsageError(
            QStringLiteral("%1: '%2' holds + or # or NUL, which a topic cannot")
                .arg(dashed(option), QString(text).replace(QChar(0), QStringLiteral("\\0"))));
    if (text.startsWith(QLatin1Char('$')))
        throw UsageError(QStringLiteral("%1: '%2' starts with $, kept for the broker")
                             .arg(dashed(option), text));
    if (text.toUtf8().size() > kPrefixMaxBytes)
        throw UsageError(QStringLiteral("%1: at most %2 bytes")
                             .arg(dashed(option), QString::number(kPrefixMaxBytes)));
    return text;
}

// Makes one topic level of a reader's name: usb/1 becomes usb_1. A slash left in would add a
// level, and PREFIX/<reader>/card would no longer have the shape that subscribers match.
QString topicLevel(const QString &readerId) {
    QString level = readerId;
    for (const QChar c : {QChar(u'/'), QChar(u'+'), QChar(u'#'), QChar(0)})
        level.replace(c, QLatin1Char('_'));
    return level;
}

// Letters, digits, hyphen, dot and underscore stay, and everything else becomes %XX, also ~, which
// Qt would leave alone: rfid/desk gives rfid%2Fdesk. Different texts keep different IDs. The
// client library names a client's folder in the spool after its ID, so no slash may remain, and
// the ID must come out the same in each run for the waiting messages to be found.
QByteArray clientIdFrom(const QString &text) {
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArrayLiteral("~"));
}

// --- One client, kept connected ---------------------------------------------------------

MqttLink::MqttLink(const MqttServer &server, const QByteArray &clientId, Voice &voice)
    : m_server(server), m_clientId(clientId), m_voice(voice) {}

MqttLink::~MqttLink() {
    close();
}

// Makes the client without connecting it. From here on publish() can be called, and messages wait
// until start() has brought up a connection. An empty folder means no spool: what waits is then in
// memory only. On failure *why holds the reason and m_client stays null, which start(), pending()
// and close() take as nothing to do.
bool MqttLink::create(const QString &folder, int maxBuffered, const Will *will, QString *why) {
    // The spool holds card numbers: this user's only.
    if (!folder.isEmpty() && (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())) {
        *why = QStringLiteral("the spool %1 cannot be written").arg(folder);
        return false;
    }
    if (!folder.isEmpty())
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    m_spooled = !folder.isEmpty();
    // Copied, because keep() hands pointers into m_will to the client library at each connect,
    // long after the caller's Will is gone.
    if (will) {
        m_will = *will;
        m_hasWill = true;
    }
    MQTTAsync_createOptions options = MQTTAsync_createOptions_initializer;
    options.sendWhileDisconnected = 1;
    options.allowDisconnectedSendAtAnyTime = 1; // also before the first connect
    options.maxBufferedMessages = maxBuffered;
    options.deleteOldestMessages = 0; // a full spool refuses the new message, loses none
    options.restoreMessages = 1;      // what an earlier run left
    const QByteArray path = QFile::encodeName(folder);
    const int rc = MQTTAsync_createWithOptions(
        &m_client, m_server.uri.constData(), m_clientId.constData(),
        folder.isEmpty() ? MQTTCLIENT_PERSISTENCE_NONE : MQTTCLIENT_PERSISTENCE_DEFAULT,
        const_cast<char *>(path.constData()), &options);
    if (rc != MQTTASYNC_SUCCESS) {
        m_client = nullptr;
        *why = QStringLiteral("the spool %1 cannot be used: %2")
                   .arg(folder, QString::fromUtf8(MQTTAsync_strerror(rc)));
        return false;
    }
    // The client library takes callbacks only while the client is not connected, so they are set
    // here, before start() can run the keeper.
    MQTTAsync_setCallbacks(m_client, this, onLost, onArrived, nullptr);
    return true;
}

// A second call does nothing while the keeper runs.
void MqttLink::start() {
    if (m_client && !m_keeper.joinable())
        m_keeper = std::thread(&MqttLink::keep, this);
}

// The keeper thread: looks at m_state, does what that state needs, and sleeps on m_changed until a
// callback or close() wakes it. Each turn reads the state afresh, so a spurious wake-up does no
// harm. It ends on Closing or Refused; after a refusal no further connect is tried.
void MqttLink::keep() {
    using namespace std::chrono;
    std::unique_lock lock(m_mutex);
    while (m_state != State::Closing && m_state != State::Refused) {
        // The client library does not always say so: a connect it takes and
        // never answers, a connection it drops without a word. Looked at
        // every second.
        if (m_state == State::Connected) {
            // Calls into the client library are made without m_mutex, because its callbacks take
            // that mutex and could otherwise block against this thread. The state may change
            // meanwhile, which is why it is tested again below: onLost may already have counted
            // this loss.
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
            // The connect has had its own time-out and 5 s more, so neither onConnect nor
            // onConnectFailure is expected now. Without this the link would stay in Connecting for
            // ever.
            if (steady_clock::now() - m_connectStarted > seconds(kConnectTimeoutS + 5)) {
                m_state = State::Idle;
                down(QStringLiteral("no answer to the connect"));
                continue;
            }
            m_changed.wait_for(lock, seconds(1));
            continue;
        }
        // Idle from here on: wait until the back-off has passed. close() cuts the wait short
        // through m_changed.
        if (steady_clock::now() < m_retryAt) {
            m_changed.wait_until(lock, m_retryAt);
            continue;
        }
        // Set before the connect call, since a callback may come before that call returns, and
        // onConnect and onConnectFailure ignore an answer in any other state.
        m_state = State::Connecting;
        m_connectStarted = steady_clock::now();
        // Otherwise a TLS error of an earlier attempt would be given as the reason for this one.
        m_sslError.clear();
        MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
        options.keepAliveInterval = 20;
        // The broker keeps the session: after a reconnect the messages in
        // flight are sent again, and collect's subscription stays.
        options.cleansession = 0;
        options.maxInflight = kMaxInflight;
        options.connectTimeout = kConnectTimeoutS;
        // The version left to the library (3.1.1, else 3.1): with 3.1.1 fixed
        // here, the client library drops the messages in flight that it
        // restored from the spool instead of sending them again.
        options.MQTTVersion = MQTTVERSION_DEFAULT;
        options.onSuccess = onConnect;
        options.onFailure = onConnectFailure;
        options.context = this;
        // Declared outside the if, like ssl below, because options holds its address until
        // MQTTAsync_connect is called.
        MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
        if (m_hasWill) {
            will.topicName = m_will.topic.constData();
            will.message = m_will.payload.constData();
            // Retained like the status messages of publish(), so that the will replaces a retained
            // "online" at the broker instead of leaving it there for later subscribers.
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
        lock.unlock();
        const int rc = MQTTAsync_connect(m_client, &options);
        lock.lock();
        // The connect was not even started, so no callback will report it. If the state is no
        // longer Connecting, close() or a callback has moved on and its result stands.
        if (rc != MQTTASYNC_SUCCESS && m_state == State::Connecting) {
            m_state = State::Idle;
            down(QString::fromUtf8(MQTTAsync_strerror(rc)));
        }
    }
}

// Sets the time of the next attempt and doubles the wait after it. The caller holds m_mutex and
// has already set the state to Idle. The Voice's mutex is taken inside m_mutex here, so nothing
// may take the two the other way round.
void MqttLink::down(const QString &why) {
    m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_backoffMs);
    m_backoffMs = std::min(m_backoffMs * 2, kLastBackoffMs);
    std::lock_guard voice(m_voice.mutex);
    // Silent while another link is still connected, and after the first warning. With three links
    // going down, only the one that brings the count to 0 speaks; onConnect clears saidDown so
    // that the next outage is reported again.
    if (m_voice.connected == 0 && !m_voice.saidDown) {
        m_voice.saidDown = true;
        warn(QStringLiteral("%1: %2; trying again%3")
                 .arg(m_server.url, why,
                      m_spooled ? QStringLiteral(", what is published waits in the spool")
                                : QString()));
    }
}

// Ends the link for good: the keeper leaves its loop, and drain() stops waiting. Takes m_mutex
// itself, so callers must not hold it.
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
    // Called with no lock held, so that the handler may ask the link for refusal() or connected().
    if (m_onRefused)
        m_onRefused();
}

// The handler is told whether the broker still had the session. It runs after both locks are
// released, on a thread of the client library.
void MqttLink::onConnect(void *context, MQTTAsync_successData *data) {
    auto *self = static_cast<MqttLink *>(context);
    {
        std::lock_guard lock(self->m_mutex);
        if (self->m_state != State::Connecting)
            return;
        self->m_state = State::Connected;
        // The next outage starts again with the short wait.
        self->m_backoffMs = kFirstBackoffMs;
        self->m_changed.notify_all();
    }
    {
        std::lock_guard voice(self->m_voice.mutex);
        ++self->m_voice.connected;
        if (self->m_voice.saidDown) {
            self->m_voice.saidDown = false;
            warn(QStringLiteral("%1: connected").arg(self->m_server.url));
        }
    }
    if (self->m_onConnected)
        self->m_onConnected(data && data->alt.connect.sessionPresent);
}

void MqttLink::onConnectFailure(void *context, MQTTAsync_failureData *data) {
    auto *self = static_cast<MqttLink *>(context);
    const int code = data ? data->code : MQTTASYNC_FAILURE;
    const QString refusal = refusalOf(code);
    // refuse() takes m_mutex, so this branch comes before the lock below.
    if (!refusal.isEmpty()) {
        self->refuse(refusal);
        return;
    }
    std::lock_guard lock(self->m_mutex);
    if (self->m_state != State::Connecting)
        return;
    self->m_state = State::Idle;
    QString why = QStringLiteral("cannot connect");
    if (!self->m_sslError.isEmpty())
        why += QStringLiteral(" (TLS: %1)").arg(self->m_sslError);
    else if (data && data->message)
        why += QStringLiteral(" (%1)").arg(QString::fromUtf8(data->message));
    self->down(why);
    self->m_changed.notify_all();
}

// The keeper may notice the same loss first. Whoever comes first sets Idle, and the other then
// finds a state that is not Connected, so the loss is counted once.
void MqttLink::onLost(void *context, char *cause) {
    auto *self = static_cast<MqttLink *>(context);
    std::lock_guard lock(self->m_mutex);
    if (self->m_state == State::Connected)
        self->lostLocked(
            QStringLiteral("connection lost%1")
                .arg(cause ? QStringLiteral(" (%1)").arg(QString::fromUtf8(cause)) : QString()));
}

// The caller holds m_mutex and has seen the state Connected, which is what keeps the shared count
// right.
void MqttLink::lostLocked(const QString &why) {
    m_state = State::Idle;
    {
        // Lowered before down() is called, which speaks only at a count of 0.
        std::lock_guard voice(m_voice.mutex);
        --m_voice.connected;
    }
    m_backoffMs = kFirstBackoffMs;
    down(why);
    m_changed.notify_all();
}

// The return value decides who owns the message: 1 means it was taken, and both message and topic
// are freed here; 0 leaves them to the client library, which offers the message again. Without a
// handler messages are taken and dropped.
int MqttLink::onArrived(void *context, char *topic, int length, MQTTAsync_message *message) {
    auto *self = static_cast<MqttLink *>(context);
    // The length is 0 when the topic holds no NUL and can be read as a C string.
    const QByteArray name = length > 0 ? QByteArray(topic, length) : QByteArray(topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const int done = self->m_onMessage ? self->m_onMessage(name, payload) : 1;
    if (done) {
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
    }
    return done;
}

int MqttLink::onSslError(const char *text, size_t length, void *context) {
    auto *self = static_cast<MqttLink *>(context);
    std::lock_guard lock(self->m_mutex);
    // OpenSSL's lines: "THREAD:error:CODE:LIBRARY:FUNCTION:REASON:FILE:LINE:"; the reason.
    const QString line = QString::fromUtf8(text, static_cast<qsizetype>(length)).trimmed();
    const QStringList fields = line.split(QLatin1Char(':'));
    // An empty function field still counts, so in "7F:error:0A000086:SSL routines::certificate
    // verify failed:..." the reason is field 5. A line of another shape is kept whole.
    self->m_sslError = fields.size() > 5 && fields[1] == QLatin1String("error") ? fields[5] : line;
    return 0;
}

// Hands the message over and returns without waiting for the broker; success means accepted for
// sending, also while disconnected. QoS 1 delivers at least once, so a subscriber may see a
// message twice. A full buffer gives MQTTASYNC_MAX_BUFFERED_MESSAGES.
int MqttLink::publish(const QByteArray &topic, const QByteArray &payload, bool retained) {
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char *>(payload.constData());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = 1;
    message.retained = retained ? 1 : 0;
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    return MQTTAsync_sendMessage(m_client, topic.constData(), &message, &response);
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

// A failed subscription is treated like a refused login: without it the link would stay up and
// receive nothing.
void MqttLink::onSubscribeFailure(void *context, MQTTAsync_failureData *) {
    auto *self = static_cast<MqttLink *>(context);
    self->refuse(QStringLiteral("the subscription to %1").arg(QString::fromUtf8(self->m_filter)));
}

void MqttLink::subscribe(const QByteArray &filter) {
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    response.onSuccess = onSubscribe;
    response.onFailure = onSubscribeFailure;
    response.context = this;
    // Kept in the object because the answer comes later, in callbacks that name the filter in
    // their messages.
    m_filter = filter;
    MQTTAsync_subscribe(m_client, m_filter.constData(), 1, &response);
}

void MqttLink::subscribed(const QByteArray &filter) {
    m_filter = filter;
    warn(QStringLiteral("%1: subscribed to %2 (the session the broker kept)")
             .arg(m_server.url, QString::fromUtf8(m_filter)));
}

// Counts messages not yet acknowledged, both in flight and still waiting. After close() it is
// always 0, so a caller who wants the number has to ask before.
int MqttLink::pending() {
    if (!m_client)
        return 0;
    MQTTAsync_token *tokens = nullptr;
    if (MQTTAsync_getPendingTokens(m_client, &tokens) != MQTTASYNC_SUCCESS || !tokens)
        return 0;
    int n = 0;
    // The client library ends the list with -1, and the caller has to free it.
    while (tokens[n] != -1)
        ++n;
    MQTTAsync_free(tokens);
    return n;
}

bool MqttLink::connected() {
    std::lock_guard lock(m_mutex);
    return m_state == State::Connected;
}

QString MqttLink::refusal() {
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

// Polls until nothing is pending. The count is looked at before the clock, so even drain(0)
// returns true when all is acknowledged. A refusal ends the wait early, as nothing more will go
// out.
bool MqttLink::drain(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pending() > 0) {
        if (!refusal().isEmpty() || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Safe to repeat: the second call, usually the destructor's, finds m_client null. The order
// matters: the keeper is joined before the client is destroyed, because it calls into it.
void MqttLink::close() {
    if (!m_client)
        return;
    bool wasConnected = false;
    {
        std::lock_guard lock(m_mutex);
        // Remembered before the state is overwritten. Once it is Closing, onLost and the keeper no
        // longer lower the shared count, so this function does it, once.
        wasConnected = m_state == State::Connected;
        if (m_state != State::Refused)
            m_state = State::Closing;
        m_changed.notify_all();
    }
    if (m_keeper.joinable())
        m_keeper.join();
    if (wasConnected) {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = 1000;
        // The disconnect is asynchronous, so its end is polled for: at most 150 times 10 ms, a
        // little more than the 1000 ms given to the client library.
        if (MQTTAsync_disconnect(m_client, &options) == MQTTASYNC_SUCCESS)
            for (int i = 0; i < 150 && MQTTAsync_isConnected(m_client); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard voice(m_voice.mutex);
        --m_voice.connected;
    }
    MQTTAsync_destroy(&m_client);
    m_client = nullptr;
}

// --- watch's publisher ------------------------------------------------------------------

namespace {

// Sends what watch sees to the broker, with a link of its own for each reader so that each can
// have its own Last Will. m_mutex guards the map and the drop counts; it is not taken in the link
// handlers, which run on the client library's threads, because finish() holds it while it waits
// for the broker.
class Publisher : public WatchSink {
public:
    Publisher(MqttServer server, QString prefix, QString spool, int spoolMax, int timeoutS,
              bool discovery)
        : m_server(std::move(server)), m_prefix(std::move(prefix)), m_spool(std::move(spool)),
          m_spoolMax(spoolMax), m_timeoutS(timeoutS), m_discovery(discovery) {}

    void start(const QStringList &readers, std::function<void()> stop) override {
        // Set first, since reader() calls it when the spool cannot be used.
        m_stop = std::move(stop);
        for (const QString &id : readers)
            reader(id);
    }

    // The sequence advances even for an event that is then not kept, so a gap in it shows a loss.
    // For prefix rfid/desk and reader usb1, the first event gets an ID such as
    // rfid/desk/usb1/1700000000000/1.
    void arrival(const QString &id, const QJsonObject &card) override {
        Reader *r = reader(id);
        if (!r)
            return;
        QJsonObject event = card;
        const QDateTime time =
            QDateTime::fromString(card.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // Stable: made once, kept with the message in the spool; unique: one
        // prefix and reader are one publisher, and its sequence counts on.
        event.insert(QStringLiteral("event_id"),
                     QStringLiteral("%1/%2/%3/%4")
                         .arg(m_prefix, id, QString::number(time.toMSecsSinceEpoch()),
                              QString::number(++r->sequence)));
        const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
        const int rc = r->link->publish(r->topic + "/card", payload, false);
        std::lock_guard lock(m_mutex);
        if (rc == MQTTASYNC_SUCCESS) {
            if (r->dropped > 0)
                warn(QStringLiteral("%1: the spool has room again; %2 event%3 of this reader were "
                                    "not kept for the broker")
                         .arg(id, QString::number(r->dropped),
                              r->dropped == 1 ? QString() : QStringLiteral("s")));
            r->dropped = 0;
            return;
        }
        ++m_dropped;
        // Warns at the first loss of a row only. If three events find the spool full and the
        // fourth fits, there is one warning at the start and one at the end that counts 3.
        if (r->dropped++ == 0)
            warn(
                QStringLiteral("%1: %2: events from now on are not kept for the broker (they "
                               "are in watch's own output only)")
                    .arg(id, rc == MQTTASYNC_MAX_BUFFERED_MESSAGES
                                 ? QStringLiteral("the spool is full (%1 messages)").arg(m_spoolMax)
                                 : QString::fromUtf8(MQTTAsync_strerror(rc))));
    }

    void presence(const QString &id, bool online) override {
        if (Reader *r = reader(id))
            status(*r, online);
    }

    // Publishes each reader as offline, waits for the acknowledgements, and closes the links. The
    // explicit status is needed because a broker does not send the Last Will after an orderly
    // disconnect.
    int finish() override {
        std::lock_guard lock(m_mutex);
        for (auto &[id, r] : m_readers)
            status(r, false);
        // One deadline for all readers together. With 10 s, if the first reader takes 7 s, the
        // second has 3 s left; later ones get 0 at the least, which still lets drain() see that
        // nothing waits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutS);
        int waiting = 0;
        bool refused = false;
        for (auto &[id, r] : m_readers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            r.link->drain(static_cast<int>(std::max<qint64>(left, 0)));
            // Asked before close(), after which the link reports 0.
            waiting += r.link->pending();
            refused = refused || !r.link->refusal().isEmpty();
            r.link->close();
        }
        if (waiting > 0)
            warn(QStringLiteral("%1: %2 message%3 not acknowledged by the broker within %4 s; "
                                "kept in the spool %5, they go out when watch runs again")
                     .arg(m_server.url, QString::number(waiting),
                          waiting == 1 ? QString() : QStringLiteral("s"),
                          QString::number(m_timeoutS), m_spool));
        if (m_dropped > 0)
            warn(QStringLiteral("%1 event%2 not kept for the broker: the spool was full")
                     .arg(QString::number(m_dropped),
                          m_dropped == 1 ? QString() : QStringLiteral("s")));
        // An unusable spool outranks undelivered messages in the exit code.
        if (m_unusable)
            return kExitOutput;
        return waiting > 0 || m_dropped > 0 || refused ? kExitUndelivered : kExitOk;
    }

private:
    struct Reader {
        std::unique_ptr<MqttLink> link;
        QByteArray topic; // PREFIX/<reader>
        qint64 sequence = 0;
        qint64 dropped = 0;          // since the spool was last found full
        // Atomic because status() writes it while the connect handler reads it on another thread.
        std::atomic<int> online{-1}; // as last published: 1, 0, or -1 for not yet
    };

    // The reader's client, made on first use; null when its spool cannot be used.
    Reader *reader(const QString &id) {
        std::lock_guard lock(m_mutex);
        auto found = m_readers.find(id);
        if (found != m_readers.end())
            return &found->second;
        if (m_unusable)
            return nullptr;
        // Built in place, since the atomic member makes a Reader impossible to move. A map never
        // moves its entries, so the pointers returned here and the &r held by the handler stay
        // good while others are added.
        Reader &r = m_readers
                        .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                 std::forward_as_tuple())
                        .first->second;
        r.topic = (m_prefix + QLatin1Char('/') + topicLevel(id)).toUtf8();
        // The status topic's owner: one client a prefix and reader.
        r.link = std::make_unique<MqttLink>(
            m_server, "rfidctl-" + clientIdFrom(QString::fromUtf8(r.topic)), m_voice);
        const MqttLink::Will will{r.topic + "/status", "offline"};
        QString why;
        if (!r.link->create(m_spool, m_spoolMax, &will, &why)) {
            // Taken out again so that finish() meets only working links. m_unusable then makes
            // later calls for new readers return null without a second warning.
            m_readers.erase(id);
            warn(why);
            m_unusable = true;
            // Runs with m_mutex held, so stop must not call back into this object from within the
            // call.
            if (m_stop)
                m_stop();
            return nullptr;
        }
        // Both handlers are set before start(), as the keeper may connect at once.
        r.link->onRefused([this] {
            if (m_stop)
                m_stop();
        });
        // After each connect: the broker may have lost its retained
        // messages, and after a lost connection it published the Last Will.
        r.link->onConnected([this, id, &r, again = false](bool) mutable {
            // On the first connect a status published earlier is still waiting in the client and
            // goes out by itself. Later it has to be sent again, and directly: status() would skip
            // a value that has not changed.
            if (again && r.online == 1)
                r.link->publish(r.topic + "/status", "online", true);
            again = true;
            if (m_discovery)
                discover(id, r);
        });
        r.link->start();
        return &r;
    }

    void status(Reader &r, bool online) {
        // Sends changes only. The initial -1 equals neither value, so the first call is always
        // published, also when it says offline. Retained, so that a subscriber who comes later
        // learns the present state.
        if (r.online.exchange(online ? 1 : 0) == (online ? 1 : 0))
            return;
        r.link->publish(r.topic + "/status", online ? "online" : "offline", true);
    }

    // A tag scanner for the home-automation hub: every card message is a scan
    // of the tag with the card's UID.
    void discover(const QString &id, Reader &r) {
        // The object ID in a discovery topic may hold only letters, digits, _ and -, so
        // rfid/desk/usb.1 becomes rfid_desk_usb_1. The topics inside the config keep the true
        // spelling.
        QString object = QString::fromUtf8(r.topic);
        object.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        const QJsonObject device{
            {QStringLiteral("identifiers"),
             QJsonArray{QStringLiteral("rfidctl-") + QString::fromUtf8(r.topic)}},
            {QStringLiteral("name"), QStringLiteral("RFID reader %1 (%2)").arg(id, m_prefix)},
            {QStringLiteral("model"), QStringLiteral("rfidctl watch")}};
        const QJsonObject config{
            {QStringLiteral("topic"), QString::fromUtf8(r.topic + "/card")},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.uid }}")},
            {QStringLiteral("device"), device}};
        // Retained, so that the hub finds the scanner again after its own restart.
        r.link->publish("homeassistant/tag/rfid/" + object.toUtf8() + "/config",
                        QJsonDocument(config).toJson(QJsonDocument::Compact), true);
    }

    const MqttServer m_server;
    const QString m_prefix;
    const QString m_spool;
    const int m_spoolMax;
    const int m_timeoutS;
    const bool m_discovery;
    std::function<void()> m_stop;
    // Declared before m_readers and so destroyed after it: the destructor of a link closes it,
    // which still uses the Voice.
    MqttLink::Voice m_voice;
    std::mutex m_mutex;
    std::map<QString, Reader> m_readers;
    // For the whole run and all readers, unlike Reader::dropped, which goes back to 0 when the
    // spool has room again.
    qint64 m_dropped = 0;
    bool m_unusable = false;
};

} // namespace

QList<Option> mqttWatchOptions() {
    return mqttServerOptions() +
           QList<Option>{
               {QStringLiteral("topic"), QStringLiteral("PREFIX"),
                QStringLiteral("with --mqtt: topics PREFIX/<reader>/card and /status (default "
                               "rfid/<host name>)")},
               {QStringLiteral("mqtt-timeout"), QStringLiteral("SECONDS"),
                QStringLiteral("at the end, how long to wait for the broker's acknowledgements, "
                               "0 to 86400 (default 10)")},
               {QStringLiteral("mqtt-spool"), QStringLiteral("DIR"),
                QStringLiteral("where messages wait for the broker (default "
                               "$XDG_STATE_HOME/rfid/mqtt)")},
               {QStringLiteral("mqtt-spool-max"), QStringLiteral("N"),
                QStringLiteral("messages a reader's spool holds, 1 to 1000000 (default 10000)")},
               {QStringLiteral("ha-discovery"), QString(),
                QStringLiteral("publish a tag scanner for each reader to Home Assistant")}};
}

// Null means that watch runs without a broker.
std::unique_ptr<WatchSink> mqttSink(const Args &a) {
    if (!a.has(QStringLiteral("mqtt"))) {
        // An MQTT option without --mqtt would have no effect, so it is an error. Both has() and
        // flag() are asked, because --ha-discovery takes no value.
        for (const Option &o : mqttWatchOptions())
            if (o.name != QLatin1String("mqtt") && (a.has(o.name) || a.flag(o.name)))
                throw UsageError(QStringLiteral("--%1 needs --mqtt").arg(o.name));
        return nullptr;
    }
    MqttServer server = mqttServer(a);
    // The default goes through the same check as a given prefix; topicLevel first makes the host
    // name a single level.
    const QString prefix =
        topicPrefix(QStringLiteral("topic"),
                    a.value(QStringLiteral("topic"),
                            QStringLiteral("rfid/") + topicLevel(QSysInfo::machineHostName())));
    // 0 is allowed: finish() then does not wait, and what is unacknowledged is left in the spool.
    const int timeoutS = a.has(QStringLiteral("mqtt-timeout"))
                             ? number(QStringLiteral("mqtt-timeout"),
                                      a.value(QStringLiteral("mqtt-timeout")), 0, 86400)
                             : kDefaultTimeoutS;
    const int spoolMax = a.has(QStringLiteral("mqtt-spool-max"))
                             ? number(QStringLiteral("mqtt-spool-max"),
                                      a.value(QStringLiteral("mqtt-spool-max")), 1, 1000000)
                             : kDefaultSpoolMax;
    // The client library is set up once a process, before the first client is made, and is told to
    // initialise OpenSSL itself.
    static bool initialised = false;
    if (!initialised) {
        MQTTAsync_init_options init = MQTTAsync_init_options_initializer;
        init.do_openssl_init = 1;
        MQTTAsync_global_init(&init);
        initialised = true;
    }
    return std::make_unique<Publisher>(std::move(server), prefix, mqttSpool(a), spoolMax, timeoutS,
                                       a.flag(QStringLiteral("ha-discovery")));
}

} // namespace rfidctl
