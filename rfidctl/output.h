// What rfidctl writes: standard output, whose failures end the program with
// kExitOutput instead of passing for success, the JSON every command prints
// (one object: "ok", "status", "error" and the command's fields), and the
// wire trace of --trace and --verbose.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace rfidctl {

// Writes bytes to standard output at once. A write that fails is kept: the
// first failure's text is what outputError() says, and main ends with
// kExitOutput. A reader of a pipe that went away (EPIPE) counts too.
void writeOut(const QByteArray &bytes);
// A failure of another output (the trace, a dump's --out), kept the same way.
void outputFailed(const QString &why);
// Empty while every output was written.
QString outputError();
// True when the last failure was a pipe whose reader went away.
bool outputPipeClosed();

// A line on standard error: "rfidctl: " and the text.
void warn(const QString &line);

// The error object of the JSON output: {"kind": ..., "message": ...}.
QJsonObject errorJson(const QString &kind, const QString &message);
// The kind of error an exit status stands for when nothing more is known.
QString errorKind(int exit);

// How watch and collect name their ending, the same way: the JSON's word
// ("count", "timeout", "signal", "mqtt": the broker refused, "output": the
// output could not be written) and the summary line's ("ended by --count").
QString endingLine(const QString &word);
// One JSON object, with "ok", "status" (null unless given) and "error" (null
// on success, else the object of the kind and message) in front of fields.
QJsonObject resultJson(bool ok, const QJsonValue &status, const QJsonValue &error,
                       const QJsonObject &fields = {});
// The object as one line.
QByteArray jsonLine(const QJsonObject &object);

// The wire trace: every frame written and read, a line each, as the reader
// library's trace writes them ("12:00:00.000 > AA 00 01 83 82 BB"). Opened
// before anything is sent; "-" is standard error.
class WireTrace {
public:
    // Nothing, and why, when the file cannot be opened for appending.
    static std::shared_ptr<WireTrace> open(const QString &path, QString *why);
    ~WireTrace();
    // direction '>' written, '<' read.
    void frame(char direction, const std::uint8_t *data, int count);

private:
    WireTrace(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    std::mutex m_mutex; // one line at a time, from any reader's thread
    int m_fd;
    QString m_path;
    bool m_failed = false;
};

} // namespace rfidctl
