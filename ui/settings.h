// The window's one settings file, ~/.config/rfid/rfid.conf: the reader chosen
// in "设备" (reader/device), the journal's file (journal/file) and the
// language chosen in "语言 Language" (window/language).
#pragma once

#include <QSettings>

namespace settings {

// The file's path: $XDG_CONFIG_HOME/rfid/rfid.conf, ~/.config/rfid/rfid.conf
// without it.
QString path();

// The file, whatever the program's name. Read only when it is a regular file
// of a settings file's size; otherwise the window goes on without its
// settings (said once on standard error) and the file is left as it is.
QSettings file();

// Once at start: what the older second file (~/.config/rfid/rfid.ini, the
// journal's) holds is taken into the one file, where that has no value of
// its own, and the older file is removed once that is written. By the same
// rule as the one file.
void takeOldFile();

} // namespace settings
