// The window's one settings file, ~/.config/rfid/rfid.conf: the reader chosen
// in "设备" (reader/device), the journal's file (journal/file) and the
// language chosen in "语言 Language" (window/language).
#pragma once

#include <QSettings>

namespace settings {

// The file, whatever the program's name.
QSettings file();

// Once at start: what the older second file (~/.config/rfid/rfid.ini, the
// journal's) holds is taken into the one file, where that has no value of
// its own, and the older file is removed once that is written.
void takeOldFile();

} // namespace settings
