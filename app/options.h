// The window's own command-line options, --help and --version: looked at
// before the application is made, since making it needs a display, and
// these print and end without one.
#pragma once

#include <optional>
#include <ostream>

namespace app {

// Prints the usage or the version when argv asks for it and gives the exit
// status (0); nullopt when the window is to start. Qt's own options (-style,
// -platform, ...) and their values are left to Qt.
std::optional<int> infoOption(int argc, char *const argv[], std::ostream &out);

// Whether argv asks for the usage or the version.
bool asksForInfo(int argc, char *const argv[]);

} // namespace app
