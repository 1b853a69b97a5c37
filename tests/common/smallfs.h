// A file system small enough for a test to fill: a tmpfs mounted in a mount
// namespace of the test program's own, so that nothing outside sees it and
// it goes when the program ends. As root (CI) the namespace is the
// program's own mount namespace; otherwise a user namespace too, where the
// system allows one. Programs the test starts share the namespace.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace smallfs {

inline bool writeProcFile(const char *path, const std::string &text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// "" once the program has a mount namespace of its own, else why not. A user
// namespace can only be entered before the program starts a thread: call it
// first thing (tests' initTestCase, or before the window is made).
inline std::string enterOwnNamespace() {
    static const std::string why = [] {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::geteuid() != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return std::string("no user namespace for mounting a small file system: ") +
                       std::strerror(errno);
            writeProcFile("/proc/self/setgroups", "deny");
            if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return std::string("user namespace without an id map: ") + std::strerror(errno);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("no mount namespace: ") + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

// A tmpfs of about `bytes` (whole pages) on folder, which must exist. "" when
// it is mounted, else why not, for the test to skip with.
inline std::string mount(const std::string &folder, std::size_t bytes) {
    const std::string why = enterOwnNamespace();
    if (!why.empty())
        return why;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
    return std::string();
}

// Fills the file system that holds folder until a write is refused, with a
// file of its own; true when it is full.
inline bool fill(const std::string &folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[512] = {};
    bool full = false;
    for (int i = 0; i < 1 << 20 && !full; ++i)
        full = ::write(fd, block, sizeof block) < 0 && errno == ENOSPC;
    // The last bytes a partial block left room for.
    while (full && ::write(fd, block, 1) == 1) {
    }
    ::close(fd);
    return full;
}

} // namespace smallfs
