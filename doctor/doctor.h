// rfidctl doctor: looks at what a reader needs on this machine (the reader
// library, hidapi, the reader's HID node and its permissions, the udev rule,
// serial ports, ModemManager) and says, one line each, what is fine and what
// to do about the rest. Qt Core at most: it runs where there is no display.
#pragma once

#include "rfidreader.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rfid::doctor {

// The reader library as the doctor asks it. A function is empty when the
// library does not have it (an older usb.so) or could not be loaded.
struct ReaderFunctions {
    std::string path;      // the file the functions come from
    std::string loadError; // why it could not be loaded; empty when it was
    std::function<int(rfid_reader_info *, int)> readerList;     // rfidReaderList
    std::function<int(rfid_reader_info *, int)> hidDeviceList;  // rfidHidDeviceList
    std::function<int(const char *, char *, int)> query;        // rfidReaderQuery
    std::function<int(rfid_reader_info *, int)> skippedList;    // rfidSkippedList
    std::function<int(rfid_reader_info *, int)> candidateList;  // rfidCandidateList
    std::function<int(const char *, rfid_hid_layout *)> layout; // rfidHidDeviceLayout
};

// usb.so at path, through the loader (the same loading as the programs').
ReaderFunctions loadReaderFunctions(const std::string &path);

// The user whose access is judged.
struct User {
    std::string name;
    uid_t uid = 0;
    // The groups of this login (what the kernel checks) and those the group
    // database gives the user: a group added with adduser counts only after
    // logging in again.
    std::vector<gid_t> groups;
    std::vector<gid_t> groupsOnFile;
};
User currentUser();

struct DoctorOptions {
    bool json = false;

    // Where the system's files are; tests point these at fixture trees.
    std::string devDir = "/dev";
    std::string sysDir = "/sys";
    std::string procDir = "/proc";
    // In udev's order: a file masks one of the same name in a later folder.
    std::vector<std::string> udevRuleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                             "/lib/udev/rules.d", "/usr/lib/udev/rules.d"};

    // The reader library: usb.so beside the running program when empty.
    std::string libraryPath;
    // Instead of loading libraryPath, these functions (tests).
    std::optional<ReaderFunctions> library;

    // The user; this process's when unset.
    std::optional<User> user;
    // Whether the user may open a device node for reading and writing; by
    // default the kernel's answer for this process (access(2), which counts
    // the ACL that udev's uaccess tag puts on a node).
    std::function<bool(const std::string &path)> mayOpen;
};

// Runs every check and prints its lines, each under 100 characters (longer
// ones go on on indented lines), or, with json, one JSON object:
// {"ok": ..., "checks": {name: {"ok": ..., "details": [...]}, ...}}.
// Returns the exit status: 0 when a reader can be used, 1 otherwise.
int runDoctor(const DoctorOptions &options, std::ostream &out);

} // namespace rfid::doctor
