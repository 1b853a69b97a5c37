#include "files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace rfid::files {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "not a regular file";
}

std::string notRegular(mode_t mode) {
    return "not a regular file (" + kindOf(mode) + ")";
}

// Sockets are left out because they cannot be opened by path for writing; callers test for them
// separately and refuse them whatever the options say.
bool isSpecial(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool sticky(const struct stat &folder) {
    return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX);
}

// Doubles the buffer while getcwd reports ERANGE. An empty result means failure, and resolve reads
// errno right afterwards, so nothing on that way out may overwrite it.
std::string currentFolder() {
    std::vector<char> buffer(256);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The text of the link that fd (opened with O_PATH|O_NOFOLLOW) stands for:
// the link looked at, not one put at its name since.
std::string readLink(int fd, Error &why) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (n < 0) {
            why = Error::system(Error::Stage::Create, errno);
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

int openFolder(int at, const char *name) {
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Where a path leads, walked one name at a time on descriptors: the folder
// it ends in (held open, so that whatever is renamed on the way afterwards,
// the file is made and renamed in this folder and no other), the name in
// it, and what is at that name now.
struct Place {
    Fd folder;           // O_PATH
    struct stat in {};   // the folder
    std::string name;    // empty when the path names a folder
    bool exists = false; // something is at the name
    struct stat st {};   // what is there, not followed
    std::string path;    // absolute, without links
    // The name is a descriptor's link of /proc (/dev/stdout, /proc/self/fd/N)
    // and st what it leads to: only the kernel follows such a link, whose
    // text is no path ("pipe:[...]", a file since deleted). What it leads to
    // was opened by the caller, so it is written into, never replaced.
    bool kernelLink = false;
    // ...and when it is one of this process's own (/proc/self/fd/N), N: the
    // bytes go out on it, at the place the caller's writes have reached.
    int ownFd = -1;
};

// N when the link name in folder is this process's descriptor N, open on
// what st describes.
int ownDescriptor(int folder, const std::string &name, const struct stat &st) {
    struct stat fds {};
    struct stat in {};
    if (::fstat(folder, &in) != 0 || ::stat("/proc/self/fd", &fds) != 0 ||
        in.st_dev != fds.st_dev || in.st_ino != fds.st_ino)
        return -1;
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != name.npos)
        return -1;
    const int fd = std::stoi(name);
    struct stat held {};
    if (::fstat(fd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino)
        return -1;
    return fd;
}

bool onProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

Error walk(const std::string &path, Place &place) {
    using Stage = Error::Stage;
    if (path.empty())
        return Error::system(Stage::Create, ENOENT);
    std::string done; // resolved so far, without links; "" is the root
    Fd folder;
    if (path[0] == '/') {
        folder = Fd(openFolder(AT_FDCWD, "/"));
    } else {
        done = currentFolder();
        if (done.empty())
            return Error::system(Stage::Create, errno);
        if (done == "/")
            done.clear();
        folder = Fd(openFolder(AT_FDCWD, "."));
    }
    if (folder.get() < 0)
        return Error::system(Stage::Create, errno);

    const std::vector<std::string> parts = pathComponents(path);
    std::deque<std::string> todo(parts.begin(), parts.end());
    int links = 0;
    std::string name;
    bool exists = false;
    bool kernelLink = false;
    int ownFd = -1;
    struct stat st {};
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            // The folder's own parent, which is the parent of the name
            // walked so far: it holds no link.
            Fd up(openFolder(folder.get(), ".."));
            if (up.get() < 0)
                return Error::system(Stage::Create, errno);
            folder = std::move(up);
            const std::size_t slash = done.rfind('/');
            done = slash == std::string::npos ? std::string() : done.substr(0, slash);
            continue;
        }
        const std::string next = done + '/' + part;
        // O_PATH opens nothing: a FIFO is not waited for, a device is not
        // started; O_NOFOLLOW gives the link itself.
        Fd entry(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            // The last name may be a file still to be made.
            if (errno == ENOENT && todo.empty()) {
                name = part;
                exists = false;
                done = next;
                break;
            }
            return Error::system(Stage::Create, errno);
        }
        if (::fstat(entry.get(), &st) != 0)
            return Error::system(Stage::Create, errno);
        if (S_ISLNK(st.st_mode) && todo.empty() && onProc(folder.get())) {
            struct stat to {};
            if (::fstatat(folder.get(), part.c_str(), &to, 0) != 0)
                return Error::system(Stage::Create, errno);
            if (!S_ISDIR(to.st_mode)) {
                st = to;
                name = part;
                exists = true;
                kernelLink = true;
                ownFd = ownDescriptor(folder.get(), part, st);
                done = next;
                break;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return Error::system(Stage::Create, ELOOP);
            struct stat in {};
            if (::fstat(folder.get(), &in) != 0)
                return Error::system(Stage::Create, errno);
            if (sticky(in) && (in.st_mode & S_IWOTH) && st.st_uid != ::geteuid() &&
                st.st_uid != in.st_uid)
                return Error::own(Stage::Create, "refused: the link " + next +
                                                     " lies in a world-writable sticky folder "
                                                     "and belongs to another user");
            Error why;
            const std::string target = readLink(entry.get(), why);
            if (why)
                return why;
            const std::vector<std::string> more = pathComponents(target);
            todo.insert(todo.begin(), more.begin(), more.end());
            if (!target.empty() && target[0] == '/') {
                folder = Fd(openFolder(AT_FDCWD, "/"));
                if (folder.get() < 0)
                    return Error::system(Stage::Create, errno);
                done.clear();
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            folder = std::move(entry);
            done = next;
            continue;
        }
        if (!todo.empty())
            return Error::system(Stage::Create, ENOTDIR);
        name = part;
        exists = true;
        done = next;
    }
    place.folder = std::move(folder);
    if (::fstat(place.folder.get(), &place.in) != 0)
        return Error::system(Stage::Create, errno);
    place.name = name;
    place.exists = exists;
    place.kernelLink = kernelLink;
    place.ownFd = ownFd;
    place.st = st;
    place.path = done.empty() ? std::string("/") : done;
    return {};
}

// The rules for what is at a name that is to be written, by what it is
// (st) and the folder it lies in.
Error refused(const struct stat &in, const struct stat &st, const std::string &path,
              const WriteOptions &options, bool kernelLink = false) {
    using Stage = Error::Stage;
    if (S_ISDIR(st.st_mode))
        return Error::system(Stage::Create, EISDIR);
    if (S_ISSOCK(st.st_mode) || (isSpecial(st.st_mode) && !options.intoSpecial))
        return Error::own(Stage::Create, notRegular(st.st_mode));
    if (kernelLink && !options.intoSpecial)
        return Error::own(Stage::Create, "a descriptor's link, which cannot be replaced");
    // A FIFO or a file that another user may have put in a folder that
    // others can write to, waiting for this program's bytes.
    if ((S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode)) && sticky(in) &&
        (in.st_mode & (S_IWOTH | S_IWGRP)) && st.st_uid != ::geteuid() && st.st_uid != in.st_uid)
        return Error::own(Stage::Create, std::string("refused: ") +
                                             (S_ISFIFO(st.st_mode) ? "the FIFO " : "the file ") +
                                             path + " lies in a " +
                                             ((in.st_mode & S_IWOTH) ? "world" : "group") +
                                             "-writable sticky folder and belongs to another user");
    return {};
}

// Keys are not added to a file that another user reads: appending, unlike
// replacing, leaves the file its owner's.
Error refusedForAppending(const struct stat &in, const struct stat &st, const std::string &path,
                          const WriteOptions &options, bool kernelLink = false) {
    if (Error why = refused(in, st, path, options, kernelLink))
        return why;
    if (options.secret && S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
        return Error::own(Error::Stage::Create,
                          "refused: " + path + " belongs to another user, and it would hold keys");
    return {};
}

// Opens what is at the name, without waiting for a FIFO's reader, and
// checks what was opened by the rules: the name may have been given to
// something else since it was looked at.
int openChecked(const Place &place, int flags, mode_t mode, const WriteOptions &options,
                Error &why) {
    using Stage = Error::Stage;
    const bool appending = flags & O_APPEND;
    // The caller's own descriptor, shared: its flags are left as they are.
    const bool shared = place.ownFd >= 0;
    Fd fd(shared ? ::fcntl(place.ownFd, F_DUPFD_CLOEXEC, 0)
                 : ::openat(place.folder.get(), place.name.c_str(),
                            flags | O_NONBLOCK | O_NOCTTY | (place.kernelLink ? 0 : O_NOFOLLOW) |
                                O_CLOEXEC,
                            mode));
    if (fd.get() < 0) {
        why = errno == ENXIO ? Error::own(Stage::Create, "a FIFO that no program reads")
                             : Error::system(Stage::Create, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = Error::system(Stage::Create, errno);
        return -1;
    }
    if (place.kernelLink && (st.st_dev != place.st.st_dev || st.st_ino != place.st.st_ino)) {
        why = Error::own(Stage::Create, "changed while it was opened");
        return -1;
    }
    if ((why = appending ? refusedForAppending(place.in, st, place.path, options, place.kernelLink)
                         : refused(place.in, st, place.path, options, place.kernelLink)))
        return -1;
    const int status = shared ? -1 : ::fcntl(fd.get(), F_GETFL);
    if (status >= 0)
        ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
    return fd.release();
}

// A name beside the target that no other writer takes: the target's name,
// this process and a serial number.
std::string temporaryName(const std::string &name) {
    static std::atomic<unsigned> serial{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return '.' + name + ".tmp." + std::to_string(::getpid()) + '.' + std::to_string(++serial) +
           '.' + std::to_string(static_cast<unsigned long long>(now) % 100000);
}

// The folder's contents are on disk too, so the rename survives a crash.
void syncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Error replaceRegular(const Place &place, std::string_view bytes, const WriteOptions &options) {
    using Stage = Error::Stage;
    const int folder = place.folder.get();
    // Until the bytes are all in, the new file is readable by its owner only.
    const mode_t mode = place.exists || options.secret ? 0600 : 0666;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = temporaryName(place.name);
        fd = ::openat(folder, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Error::system(Stage::Create, errno);

    Error why;
    if (place.exists && !options.secret) {
        // A file that holds no secret keeps its mode, and its owner where
        // this program may give it (root saving a user's file); otherwise
        // it becomes this user's, as any editor's save does. A file of keys
        // is this user's alone, whoever had it before.
        const struct stat &old = place.st;
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)!::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            why = Error::system(Stage::Create, errno);
    }
    if (!why)
        why = writeAll(fd, bytes);
    if (!why && ::fsync(fd) != 0 && errno != EINVAL)
        why = Error::system(Stage::Write, errno);
    if (::close(fd) != 0 && !why && errno != EINTR)
        why = Error::system(Stage::Write, errno);
    // Within the folder held open: a folder of the path renamed away or
    // swapped for a link since does not take the file elsewhere.
    if (!why && ::renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0)
        why = Error::system(Stage::Write, errno);
    if (why) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return why;
    }
    syncFolder(folder);
    return {};
}

} // namespace

// Takes the code as an argument, so errno is captured before strerror or the string can disturb
// it. The stage must not be None, or the result would test as success.
Error Error::system(Stage stage, int code) {
    Error e;
    e.stage = stage;
    e.code = code;
    e.reason = std::strerror(code);
    return e;
}

Error Error::own(Stage stage, std::string reason) {
    Error e;
    e.stage = stage;
    e.reason = std::move(reason);
    return e;
}

// "." and ".." are kept as parts for resolve to interpret. Leading, doubled and trailing slashes
// leave no trace, so "/a/b" and "a/b/" give the same list.
std::vector<std::string> pathComponents(const std::string &path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A unit is used only when it divides evenly: 65536 gives "64 KiB", while 1536 stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0)
        return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string> resolve(const std::string &path, Error &why) {
    Place place;
    if ((why = walk(path, place)))
        return std::nullopt;
    return place.path;
}

Error checkWritable(const std::string &path, const WriteOptions &options) {
    using Stage = Error::Stage;
    Place place;
    if (Error why = walk(path, place))
        return why;
    if (place.name.empty())
        return Error::system(Stage::Create, EISDIR);
    const int folder = place.folder.get();
    if (place.exists) {
        if (Error why = refused(place.in, place.st, place.path, options, place.kernelLink))
            return why;
        if (isSpecial(place.st.st_mode) || place.kernelLink)
            return ::faccessat(folder, place.name.c_str(), W_OK, AT_EACCESS) == 0
                       ? Error{}
                       : Error::system(Stage::Create, errno);
    }
    // The new file is made in the folder, whatever the old one allows.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Error::system(Stage::Create, errno);
    return {};
}

Error writeFile(const std::string &path, std::string_view bytes, const WriteOptions &options) {
    using Stage = Error::Stage;
    Place place;
    if (Error why = walk(path, place))
        return why;
    if (place.name.empty())
        return Error::system(Stage::Create, EISDIR);
    if (!place.exists)
        return replaceRegular(place, bytes, options);
    if (Error why = refused(place.in, place.st, place.path, options, place.kernelLink))
        return why;
    if (S_ISREG(place.st.st_mode) && !place.kernelLink)
        return replaceRegular(place, bytes, options);
    // A file behind a descriptor's link is added to, as the caller's
    // "program >> file" asks; one the caller's ">" made is empty.
    Error why;
    const int fd =
        openChecked(place, O_WRONLY | (S_ISREG(place.st.st_mode) ? O_APPEND : 0), 0, options, why);
    if (fd < 0)
        return why;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(isSpecial(opened.st_mode) || place.kernelLink)) {
        ::close(fd);
        return Error::own(Stage::Create, "changed while it was opened");
    }
    why = writeAll(fd, bytes);
    if (::close(fd) != 0 && !why && errno != EINTR)
        why = Error::system(Stage::Write, errno);
    return why;
}

int openAppend(const std::string &path, Error &why, const WriteOptions &options) {
    using Stage = Error::Stage;
    Place place;
    if ((why = walk(path, place)))
        return -1;
    if (place.name.empty()) {
        why = Error::system(Stage::Create, EISDIR);
        return -1;
    }
    // Looked at first, so that a refused FIFO or device is not even opened.
    if (place.exists &&
        (why = refusedForAppending(place.in, place.st, place.path, options, place.kernelLink)))
        return -1;
    // O_CREAT only for a new file: the kernel refuses it on another user's
    // device in a sticky folder, which is written into as any device is.
    const int fd = openChecked(place, O_WRONLY | O_APPEND | (place.exists ? 0 : O_CREAT),
                               options.secret ? 0600 : 0666, options, why);
    if (fd < 0)
        return -1;
    // A file of keys that was there, this user's: readable by its owner only.
    struct stat st {};
    if (options.secret && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) &&
        ::fchmod(fd, 0600) != 0) {
        why = Error::system(Stage::Create, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

Error writeAll(int fd, std::string_view bytes) {
    // A FIFO or pipe whose reader went away gives EPIPE here, not a SIGPIPE
    // that would end the program (the window with its journal, say): the
    // signal is held back for this thread while it writes, and the one the
    // write raised is taken.
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    // A SIGPIPE that was already waiting belongs to someone else, so it is noted here and left
    // pending afterwards.
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    Error why;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 with bytes left is turned into EIO; going on would repeat it
        // without end.
        if (n <= 0) {
            why = Error::system(Error::Stage::Write, n < 0 ? errno : EIO);
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    if (why.code == EPIPE && !pendingBefore) {
        // A zero timeout makes this a poll: it removes the signal if it is there and returns at
        // once if not. It must happen before the old mask is restored, or the signal would be
        // delivered then.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return why;
}

Error checkReadable(const std::string &path, std::size_t limit) {
    using Stage = Error::Stage;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Error::system(Stage::Open, errno);
    if (!S_ISREG(st.st_mode))
        return Error::own(Stage::Open, notRegular(st.st_mode));
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return Error::own(Stage::Read, std::to_string(st.st_size) +
                                           " bytes, more than the limit of " + sizeText(limit));
    return {};
}

Error readFile(const std::string &path, std::size_t limit, std::string &bytes, bool standardInput) {
    using Stage = Error::Stage;
    bytes.clear();
    const bool fromStdin = standardInput && path == "-";
    int fd = STDIN_FILENO;
    if (!fromStdin) {
        // Looked at before it is opened: a device is not opened at all.
        if (Error why = checkReadable(path, limit))
            return why;
        struct stat st {};
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Error::system(Stage::Open, errno);
        // The file opened may not be the one looked at.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const Error why = Error::own(Stage::Open, notRegular(st.st_mode));
            ::close(fd);
            return why;
        }
        if (static_cast<unsigned long long>(st.st_size) > limit) {
            ::close(fd);
            return Error::own(Stage::Read, std::to_string(st.st_size) +
                                               " bytes, more than the limit of " + sizeText(limit));
        }
    }
    Error why;
    char chunk[64 * 1024];
    for (;;) {
        const std::size_t room = std::min(sizeof chunk, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, chunk, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = Error::system(Stage::Read, errno);
            break;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            why = Error::own(Stage::Read, "more than the limit of " + sizeText(limit));
            break;
        }
    }
    if (!fromStdin)
        ::close(fd);
    if (why)
        bytes.clear();
    return why;
}

// Lets go of its own lock before taking over the other's descriptor; the self-assignment test
// keeps it from closing the one it is about to keep.
Lock &Lock::operator=(Lock &&other) noexcept {
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Error Lock::take(const std::string &path, int waitMs) {
    using Stage = Error::Stage;
    release();
    Error why;
    Place place;
    if ((why = walk(path, place)))
        return why;
    if (place.name.empty())
        return Error::system(Stage::Lock, EISDIR);
    const WriteOptions regular{/*secret=*/false, /*intoSpecial=*/false};
    if (place.exists && (why = refused(place.in, place.st, place.path, regular)))
        return why;
    const int fd = openChecked(place, O_RDWR | (place.exists ? 0 : O_CREAT), 0600, regular, why);
    if (fd < 0)
        return why.code ? Error::system(Stage::Lock, why.code) : why;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return {};
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return Error::system(Stage::Lock, error);
        }
        const Clock::time_point now = Clock::now();
        if (now >= until) {
            ::close(fd);
            return Error::own(Stage::Lock, "held by another program for more than " +
                                               std::to_string(waitMs) + " ms");
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(pause, until - now + std::chrono::microseconds(100)));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Harmless when nothing is held, so take, move assignment and the destructor can call it without
// asking. The lock file stays on disk for the next user.
void Lock::release() {
    if (m_fd >= 0) {
        ::close(m_fd); // the lock goes with the descriptor
        m_fd = -1;
    }
}

} // namespace rfid::files
