// What the virtual readers' settings and their state file share.
#pragma once

#include <string>

namespace rfid::reader {

// A whole decimal number within 0..max, or -1: a setting's value, or a
// number in the state file.
long numberOf(const std::string &text, long max);

} // namespace rfid::reader
