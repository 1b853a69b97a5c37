// Devices for tests that write to them: a node of the test's own where the
// test may make one (root), so that a fault that replaced a device by a
// regular file would replace the test's node, not /dev's; otherwise a link
// to the system's device, which a user who cannot write /dev cannot replace.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace devices {

// The memory devices by name: "null", "zero", "full".
inline dev_t numberOf(const std::string &name) {
    return makedev(1, name == "null" ? 3 : name == "zero" ? 5 : 7);
}

// A path in folder that stands for /dev/<name>, or "" with *why.
inline std::string node(const std::string &folder, const std::string &name, std::string *why) {
    const std::string path = folder + "/dev-" + name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, numberOf(name)) == 0)
        return path;
    const int error = errno;
    if (::access("/dev", W_OK) == 0) {
        *why = "no device node of the test's own (" + std::string(std::strerror(error)) +
               "), and /dev is not to be written to";
        return {};
    }
    if (::symlink(("/dev/" + name).c_str(), path.c_str()) != 0) {
        *why = std::strerror(errno);
        return {};
    }
    return path;
}

} // namespace devices
