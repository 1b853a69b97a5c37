// rfidctl watch, the card register: the readers are polled for cards with
// the pages' card-number commands (the inventory for ISO 15693), and one line
// is written for each card that arrives, not again until it has left the
// field (a poll that no longer finds it).
#pragma once

#include "cli.h"
#include "commands.h"

#include <QList>

namespace rfidctl {

// --family, --csv, --jsonl, --count, --out, --interval.
QList<Option> watchOptions();

// Runs until --count cards were written or SIGINT/SIGTERM arrives; then the
// summary line, exit 0.
int watch(Context &c, const Args &a);

} // namespace rfidctl
