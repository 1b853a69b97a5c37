// rfidctl's card dumps: a whole card read into a file (.bin, .eml or .json,
// see dumpfile.h) and written back, as runs of the pages' own read and write
// commands, each reply judged and decoded by the page texts.
#pragma once

#include "commands.h"

#include <QList>

namespace rfidctl {

// "mifare dump", "mifare restore", "ultralight dump", "ultralight restore",
// "iso15693 dump".
void appendDumpCommands(QList<Sub> &subs);

} // namespace rfidctl
