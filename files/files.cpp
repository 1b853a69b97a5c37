/*
 * Resolves paths link by link, then reads, replaces, appends to or locks the file they lead to.
 * Reading is the exception: it opens the path as given and lets the kernel follow links. Writers
 * first turn the path into a link-free absolute one, look at what lies there, and then either swap
 * in a synced temporary file by rename or write straight into a FIFO or device. Failures travel as
 * an Error that tests true, so each step runs only while none has been recorded. The objects share
 * no state beyond a process-wide serial number for temporary names.
 */
#include "files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfid::files {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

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

std::deque<std::string> componentsOf(const std::string &path) {
    const std::vector<std::string> parts = pathComponents(path);
    return {parts.begin(), parts.end()};
}

// Expects an absolute path as resolve gives it: "/a/b" yields "/a", and "/a" yields "/" rather
// than an empty string.
std::string folderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink cuts a long target silently and adds no terminator. A result that fills the buffer may
// therefore be cut, so it is read again with twice the room; only a shorter one is taken as whole.
std::string readLink(const std::string &path, Error &why) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            why = Error::system(Error::Stage::Open, errno);
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

// Opens with O_NONBLOCK, so that a FIFO is not waited for, then blocks again.
int openSpecial(const std::string &path, int flags, Error &why) {
    // Without a reader, a non-blocking write-only open of a FIFO fails at once with ENXIO, which
    // becomes the plain reason below.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENXIO ? Error::own(Error::Stage::Create, "a FIFO that no program reads")
                             : Error::system(Error::Stage::Create, errno);
        return -1;
    }
    // Blocking mode has to come back before writing: writeAll treats EAGAIN as a failure, so a
    // slow reader would otherwise end the write early.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// A name beside the target that no other writer takes: the target's name,
// this process and a serial number.
std::string temporaryName(const std::string &target) {
    // Atomic, so threads saving at the same moment get different names. For "/d/card.bin" in
    // process 4711 the first name is "/d/.card.bin.tmp.4711.1." plus up to five clock digits. It
    // stays in the target's folder because rename cannot cross file systems.
    static std::atomic<unsigned> serial{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return folderOf(target) + (folderOf(target) == "/" ? "" : "/") + '.' + nameOf(target) +
           ".tmp." + std::to_string(::getpid()) + '.' + std::to_string(++serial) + '.' +
           std::to_string(static_cast<unsigned long long>(now) % 100000);
}

// The folder's contents are on disk too, so the rename survives a crash.
void syncFolder(const std::string &folder) {
    // Failures are passed over: the rename has already happened by now, so the new contents are in
    // place either way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Builds the new file under a temporary name in the order owner, mode, bytes, fsync, close,
// rename. The target is untouched until the rename, so an error at any earlier step costs only the
// temporary file. old is null when nothing exists at the target yet.
Error replaceRegular(const std::string &target, const struct stat *old, std::string_view bytes,
                     const WriteOptions &options) {
    using Stage = Error::Stage;
    // A file that is there keeps its mode; until the bytes are all in, the
    // new one is readable by its owner only.
    const mode_t mode = old || options.secret ? 0600 : 0666;
    std::string temporary;
    int fd = -1;
    // O_EXCL makes the open fail if the name exists, so no other file is overwritten. Only that
    // collision is worth another name, up to eight tries; any other error would come back the
    // same.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Error::system(Stage::Create, errno);

    Error why;
    if (old) {
        // The owner too, where this program may give it (root saving a
        // user's file); otherwise the file becomes this user's, as any
        // editor's save does.
        struct stat now {};
        // The owner is changed before the mode because a chown can clear the set-user-ID and
        // set-group-ID bits. A refused chown is tolerated, a refused chmod is not.
        if (::fstat(fd, &now) == 0 && (now.st_uid != old->st_uid || now.st_gid != old->st_gid))
            (void)!::fchown(fd, old->st_uid, old->st_gid);
        // The mask drops the file type bits and keeps the permissions: 0100640 becomes 0640.
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            why = Error::system(Stage::Create, errno);
    }
    if (!why)
        why = writeAll(fd, bytes);
    // EINVAL means the file system offers no sync for this descriptor, which is not a lost write.
    // The sync must precede the rename, or a crash could leave the new name on incomplete
    // contents.
    if (!why && ::fsync(fd) != 0 && errno != EINVAL)
        why = Error::system(Stage::Write, errno);
    // Closes on every path, but an earlier error is kept as the one reported.
    if (::close(fd) != 0 && !why && errno != EINTR)
        why = Error::system(Stage::Write, errno);
    if (!why && std::rename(temporary.c_str(), target.c_str()) != 0)
        why = Error::system(Stage::Write, errno);
    if (why) {
        ::unlink(temporary.c_str());
        return why;
    }
    syncFolder(folderOf(target));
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

// Walks the path with a queue of names still to visit and a prefix already free of links. Each
// name is looked at with lstat before it joins the prefix, so every link on the way meets the
// ownership rule, not just the last one.
std::optional<std::string> resolve(const std::string &path, Error &why) {
    using Stage = Error::Stage;
    why = {};
    if (path.empty()) {
        why = Error::system(Stage::Create, ENOENT);
        return std::nullopt;
    }
    std::string done; // resolved so far, without links; "" is the root
    if (path[0] != '/') {
        done = currentFolder();
        if (done.empty()) {
            why = Error::system(Stage::Create, errno);
            return std::nullopt;
        }
        // The root is held as an empty string so that adding '/' and a name gives "/x", not "//x".
        if (done == "/")
            done.clear();
    }
    std::deque<std::string> todo = componentsOf(path);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".")
            continue;
        // Cutting the text is right here because the prefix holds no links, so its textual parent
        // is its real one. "/a" becomes the root, and ".." at the root stays there.
        if (part == "..") {
            const std::size_t slash = done.rfind('/');
            done = slash == std::string::npos ? std::string() : done.substr(0, slash);
            continue;
        }
        const std::string next = done + '/' + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            // The last name may be a file still to be made.
            if (errno == ENOENT && todo.empty()) {
                done = next;
                break;
            }
            why = Error::system(Stage::Create, errno);
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode)) {
            // Counts over the whole walk, so links that point at each other end with ELOOP at the
            // 41st instead of looping forever.
            if (++links > kMaxLinks) {
                why = Error::system(Stage::Create, ELOOP);
                return std::nullopt;
            }
            const std::string folder = done.empty() ? "/" : done;
            struct stat in {};
            if (::stat(folder.c_str(), &in) != 0) {
                why = Error::system(Stage::Create, errno);
                return std::nullopt;
            }
            // In a folder with mode 1777 owned by root, a link owned by root or by the effective
            // user passes; one owned by a third user is refused. Without both bits the owner is
            // not considered.
            const bool stickyShared = (in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH);
            if (stickyShared && st.st_uid != ::geteuid() && st.st_uid != in.st_uid) {
                why = Error::own(Stage::Create, "refused: the link " + next +
                                                    " lies in a world-writable sticky folder "
                                                    "and belongs to another user");
                return std::nullopt;
            }
            const std::string target = readLink(next, why);
            if (why)
                return std::nullopt;
            // The link's own names go ahead of what was left. With the prefix at "/a", a link to
            // "../b" and "x" remaining, the queue becomes "..", "b", "x" and ends at "/b/x". An
            // absolute target restarts from the root.
            std::deque<std::string> more = componentsOf(target);
            todo.insert(todo.begin(), more.begin(), more.end());
            if (!target.empty() && target[0] == '/')
                done.clear();
            continue;
        }
        // A name with more to follow must be a folder; checking here also stops "file/.." from
        // being accepted by text alone.
        if (!todo.empty() && !S_ISDIR(st.st_mode)) {
            why = Error::system(Stage::Create, ENOTDIR);
            return std::nullopt;
        }
        done = next;
    }
    return done.empty() ? std::string("/") : done;
}

// Makes and changes nothing, so its answer holds for this moment only; writeFile resolves and
// checks again when it runs.
Error checkWritable(const std::string &path, const WriteOptions &options) {
    using Stage = Error::Stage;
    Error why;
    const std::optional<std::string> target = resolve(path, why);
    if (!target)
        return why;
    struct stat st {};
    if (::lstat(target->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Error::system(Stage::Create, EISDIR);
        if (S_ISSOCK(st.st_mode) || (isSpecial(st.st_mode) && !options.intoSpecial))
            return Error::own(Stage::Create, notRegular(st.st_mode));
        // AT_EACCESS asks about the effective user, the one that counts for a later open, where
        // plain access would ask about the real one.
        if (isSpecial(st.st_mode))
            return ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) == 0
                       ? Error{}
                       : Error::system(Stage::Create, errno);
    } else if (errno != ENOENT) {
        return Error::system(Stage::Create, errno);
    }
    // The new file is made in the folder, whatever the old one allows.
    if (::faccessat(AT_FDCWD, folderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Error::system(Stage::Create, errno);
    return {};
}

// Chooses the way by what is there: missing or regular goes to replaceRegular, a FIFO or device is
// written in place. The in-place way has no temporary copy, so bytes sent before an error cannot
// be taken back.
Error writeFile(const std::string &path, std::string_view bytes, const WriteOptions &options) {
    using Stage = Error::Stage;
    Error why;
    const std::optional<std::string> target = resolve(path, why);
    if (!target)
        return why;
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Error::system(Stage::Create, errno);
        return replaceRegular(*target, nullptr, bytes, options);
    }
    if (S_ISREG(st.st_mode))
        return replaceRegular(*target, &st, bytes, options);
    if (S_ISDIR(st.st_mode))
        return Error::system(Stage::Create, EISDIR);
    if (S_ISSOCK(st.st_mode) || !options.intoSpecial)
        return Error::own(Stage::Create, notRegular(st.st_mode));
    const int fd = openSpecial(*target, O_WRONLY, why);
    if (fd < 0)
        return why;
    why = writeAll(fd, bytes);
    if (::close(fd) != 0 && !why && errno != EINTR)
        why = Error::system(Stage::Write, errno);
    return why;
}

// Appends to the existing file itself, with no rename. Regular and missing files share the open at
// the end; the mode given there matters only when the file is created.
int openAppend(const std::string &path, Error &why, const WriteOptions &options) {
    using Stage = Error::Stage;
    const std::optional<std::string> target = resolve(path, why);
    if (!target)
        return -1;
    struct stat st {};
    if (::lstat(target->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = Error::system(Stage::Create, EISDIR);
            return -1;
        }
        if (S_ISSOCK(st.st_mode) || (isSpecial(st.st_mode) && !options.intoSpecial)) {
            why = Error::own(Stage::Create, notRegular(st.st_mode));
            return -1;
        }
        if (isSpecial(st.st_mode))
            return openSpecial(*target, O_WRONLY | O_APPEND, why);
    }
    // O_NOFOLLOW: the name was resolved above; a link put there since is not taken.
    const int fd =
        ::open(target->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
               options.secret ? 0600 : 0666);
    if (fd < 0)
        why = Error::system(Stage::Create, errno);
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

// Clears bytes at the start and again on a read error, so the caller gets whole contents or none.
Error readFile(const std::string &path, std::size_t limit, std::string &bytes, bool standardInput) {
    using Stage = Error::Stage;
    bytes.clear();
    const bool fromStdin = standardInput && path == "-";
    int fd = STDIN_FILENO;
    if (!fromStdin) {
        // Looked at before it is opened: a device is not opened at all.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return Error::system(Stage::Open, errno);
        if (!S_ISREG(st.st_mode))
            return Error::own(Stage::Open, notRegular(st.st_mode));
        // O_NONBLOCK covers a FIFO put at the name after the check above: the open returns and the
        // fstat below refuses it.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Error::system(Stage::Open, errno);
        // The file opened may not be the one looked at.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const Error why = Error::own(Stage::Open, notRegular(st.st_mode));
            ::close(fd);
            return why;
        }
        // Spares reading a file already known to be too large. The loop still counts, since a file
        // can grow and standard input has no size checked here.
        if (static_cast<unsigned long long>(st.st_size) > limit) {
            ::close(fd);
            return Error::own(Stage::Read, std::to_string(st.st_size) +
                                               " bytes, more than the limit of " + sizeText(limit));
        }
    }
    Error why;
    char chunk[64 * 1024];
    for (;;) {
        // Asks for up to one byte past the limit to tell "exactly full" from "too much". With a
        // limit of 100 and 100 bytes held, room is 1: end of file accepts them, one more byte
        // refuses.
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

// Polls with a non-blocking flock, since a blocking one has no time limit. A lock already held is
// released first: flock treats a second open of the same file as a rival, so the object would wait
// for itself.
Error Lock::take(const std::string &path, int waitMs) {
    using Stage = Error::Stage;
    release();
    Error why;
    const std::optional<std::string> target = resolve(path, why);
    if (!target)
        return why;
    const int fd =
        ::open(target->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error::system(Stage::Lock, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::own(Stage::Lock, notRegular(st.st_mode));
    }
    using Clock = std::chrono::steady_clock;
    // A negative wait counts as zero, which still gives one attempt. The steady clock keeps the
    // deadline independent of changes to the system time.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return {};
        }
        // Saved at once, because the close below may change errno.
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
        // Sleeps 1, 2, 4 ms and so on up to 50, but no longer than the time left plus a little, so
        // the next round makes a last attempt just past the deadline.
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
