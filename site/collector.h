// collect's work: the messages of the watches on the broker, taken apart and
// kept in the register (store.h), each acknowledged once it is stored.
#pragma once

#include "cli.h"

namespace rfidctl {

// Runs until --count events were stored, --timeout is up, or SIGINT/SIGTERM
// arrives; its exit status. json: the summary as --json writes it.
int collectRegister(const Args &a, bool json);

} // namespace rfidctl
