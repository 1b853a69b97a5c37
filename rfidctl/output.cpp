/*
 * Carries the program's output and remembers when it fails. Bytes for standard output and failures
 * reported for other outputs meet in two globals under one mutex, which later calls read to learn
 * whether something was lost. Small builders beside them give commands a common JSON shape and
 * common wording. The wire trace has a mutex and a failure flag of its own, and hands a failed
 * write or close on to the shared state.
 */
#include "output.h"

#include "cli.h"
#include "files.h"
#include "hex.h"

#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace rfidctl {

namespace {

// Guards the two variables below: a reader's thread can report a trace failure while another
// thread writes output.
std::mutex g_outMutex;
QString g_outputError;
bool g_pipeClosed = false;

// The caller holds g_outMutex. It is not recursive, so locking it here again would deadlock.
void keepFailure(const QString &why, bool pipe) {
    // The first failure is the one said; a pipe that closed stays known.
    if (g_outputError.isEmpty())
        g_outputError = why;
    g_pipeClosed = g_pipeClosed || pipe;
}

} // namespace

void writeOut(const QByteArray &bytes) {
    std::lock_guard lock(g_outMutex);
    // Nothing more is written once standard output failed: what follows
    // would only be a part of the output.
    if (!g_outputError.isEmpty())
        return;
    // An empty array counts as written, 0 of 0 bytes, if the flush succeeds. Without the flush, a
    // full disk or a closed pipe could stay unnoticed in stdio's buffer until the program exits.
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     stdout) == static_cast<std::size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0;
    if (!written) {
        // Copied before the Qt string calls can change errno; it is needed for the text and for
        // the EPIPE test.
        const int error = errno;
        keepFailure(QStringLiteral("standard output cannot be written: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(error))),
                    error == EPIPE);
    }
}

void outputFailed(const QString &why) {
    std::lock_guard lock(g_outMutex);
    keepFailure(why, false);
}

QString outputError() {
    std::lock_guard lock(g_outMutex);
    return g_outputError;
}

// writeOut() writes only while no failure is kept, so true means that the closed pipe was the
// first failure.
bool outputPipeClosed() {
    std::lock_guard lock(g_outMutex);
    return g_pipeClosed;
}

void warn(const QString &line) {
    std::fprintf(stderr, "rfidctl: %s\n", line.toUtf8().constData());
}

QJsonObject errorJson(const QString &kind, const QString &message) {
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("message"), message}};
}

QString errorKind(int exit) {
    switch (exit) {
    case kExitUsage:
        return QStringLiteral("usage");
    case kExitNoReader:
        return QStringLiteral("no reader");
    case kExitOutput:
        return QStringLiteral("output");
    default:
        return QStringLiteral("failure");
    }
}

QJsonObject resultJson(bool ok, const QJsonValue &status, const QJsonValue &error,
                       const QJsonObject &fields) {
    // The caller's fields go in first, so an "ok", "status" or "error" among them is replaced.
    QJsonObject o = fields;
    o.insert(QStringLiteral("ok"), ok);
    o.insert(QStringLiteral("status"), status.isString() ? status : QJsonValue());
    o.insert(QStringLiteral("error"), ok ? QJsonValue() : error);
    return o;
}

QByteArray jsonLine(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::shared_ptr<WireTrace> WireTrace::open(const QString &path, QString *why) {
    if (path == QLatin1String("-"))
        return std::shared_ptr<WireTrace>(new WireTrace(STDERR_FILENO, path));
    // By the rules of files.h: a planted link is refused, a FIFO that no
    // program reads is not waited for. The frames carry keys: the file is
    // the user's alone.
    rfid::files::Error error;
    const int fd = rfid::files::openAppend(QFile::encodeName(path).toStdString(), error,
                                           {/*secret=*/true, /*intoSpecial=*/true});
    if (fd < 0) {
        *why = QStringLiteral("--trace: '%1' cannot be opened: %2")
                   .arg(path, QString::fromLocal8Bit(error.reason.c_str()));
        return nullptr;
    }
    return std::shared_ptr<WireTrace>(new WireTrace(fd, path));
}

// Standard error is borrowed and stays open. Closing a file can be the first call to report a
// delayed write error, so its failure counts unless frame() has already reported one.
WireTrace::~WireTrace() {
    if (m_fd != STDERR_FILENO && ::close(m_fd) != 0 && errno != EINTR && !m_failed)
        outputFailed(QStringLiteral("--trace: '%1' cannot be written: %2")
                         .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

void WireTrace::frame(char direction, const std::uint8_t *data, int count) {
    // A negative count would become a huge size in the cast below.
    if (count <= 0)
        return;
    const std::string line = rfid::traceLine(direction, data, static_cast<std::size_t>(count));

    std::lock_guard lock(m_mutex);
    if (m_failed)
        return;
    // On its way at once, in one write: a run killed right after loses no line.
    if (const rfid::files::Error why = rfid::files::writeAll(m_fd, line)) {
        // Later frames are dropped, so the failure is reported once. outputFailed() takes
        // g_outMutex while m_mutex is held: code that holds g_outMutex must not call frame().
        m_failed = true;
        outputFailed(
            QStringLiteral("--trace: '%1' cannot be written: %2")
                .arg(m_path == QLatin1String("-") ? QStringLiteral("standard error") : m_path,
                     QString::fromLocal8Bit(why.reason.c_str())));
    }
}

QString endingLine(const QString &word) {
    if (word == QLatin1String("count") || word == QLatin1String("timeout"))
        return QStringLiteral("ended by --") + word;
    if (word == QLatin1String("mqtt"))
        return QStringLiteral("ended by the broker's refusal");
    if (word == QLatin1String("output"))
        return QStringLiteral("ended by output that could not be written");
    return QStringLiteral("ended by ") + word;
}

} // namespace rfidctl
