// rfidctl collect, the register in a database: it subscribes to the topics
// that watches publish to and keeps each card event once (by its event id)
// and each change of a reader's status, in SQLite or PostgreSQL.
#pragma once

#include "commands.h"

#include <QList>

namespace rfidctl {

void appendCollectCommands(QList<Sub> &subs);

} // namespace rfidctl
