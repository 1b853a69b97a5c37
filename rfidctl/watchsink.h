// What watch hands its finds to besides its own lines: the site module's
// publisher is one.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace rfidctl {

// Where watch hands on what it finds besides its own lines (the MQTT
// publisher is one): every card that arrives, as the JSON object --jsonl
// writes, and every change of a reader's presence (online when it answers,
// offline when it stops). Called from the readers' threads.
class WatchSink {
public:
    virtual ~WatchSink() = default;
    // Before the first poll: the readers known by id so far (the chosen
    // reader's and those found later come with their first call), and how
    // to end the watch early.
    virtual void start(const QStringList &readers, std::function<void()> stop) = 0;
    virtual void arrival(const QString &reader, const QJsonObject &card) = 0;
    virtual void presence(const QString &reader, bool online) = 0;
    // After the last poll: delivers what is still on its way; the exit status.
    virtual int finish() = 0;
};

} // namespace rfidctl
