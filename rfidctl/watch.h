// rfidctl watch, the card register: the readers are polled for cards with
// the pages' card-number commands (the inventory for ISO 15693), and one line
// is written for each card that arrives, not again until it has left the
// field (a poll that no longer finds it).
#pragma once

#include "cli.h"
#include "commands.h"
#include "watchsink.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace rfidctl {

// --family, --csv, --jsonl, --count, --timeout, --out, --interval and the
// MQTT publisher's options.
QList<Option> watchOptions();

// Runs until --count cards were written, --timeout is up, or SIGINT/SIGTERM
// arrives; then the summary line on standard error, exit 0 (3 when the time
// was up and no card came; with --mqtt, the publisher's status). It ends
// quietly, exit 0, when the reader of its output goes away.
int watch(Context &c, const Args &a);

// One card's arrival: the columns by name, all as strings, as --jsonl writes
// it a line.
QJsonObject arrivalJson(const QDateTime &time, const QString &reader, const QString &family,
                        const QString &uid);

} // namespace rfidctl
