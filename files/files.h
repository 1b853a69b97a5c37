// The programs' files, read and written so that nothing is lost, replaced or
// read that should not be: plain C++ and POSIX, for the window, rfidctl and
// the reader library alike.
//
// - A path is walked one name at a time on folder descriptors, each folder
//   and link judged on what was opened; the file is then made, opened and
//   renamed in the last folder held open, so that a folder of the path
//   renamed or swapped for a link meanwhile cannot take the write elsewhere.
// - A file is replaced whole or not at all: the new contents go to a
//   temporary file in the same folder, are synced, and only then renamed
//   over the old file; on any failure the old file stays as it was.
// - A FIFO, a device or a socket is never replaced by a regular file: a
//   FIFO or a device is written into, or refused where a caller needs a
//   regular file; a socket is refused.
// - Links are followed, except a link in a world-writable sticky folder
//   (such as /tmp) that belongs neither to the caller nor to the folder's
//   owner: another user may have planted it, so it is refused (the rule of
//   the kernel's protected_symlinks, applied whether the kernel's is on or
//   not, and also to the rename, which the kernel's does not see).
// - In a sticky folder that others may write to, a FIFO or a regular file
//   that belongs neither to the caller nor to the folder's owner is refused
//   too (the rules of protected_fifos=2 and protected_regular=2); devices
//   are written into wherever they lie.
// - A descriptor's link of /proc (/dev/stdout, /proc/self/fd/N) is written
//   into, never replaced: what it leads to was opened by the caller (a file
//   of "program >> file" is added to, a pipe gets the bytes); one of this
//   process's own descriptors is written on at the offset it has reached.
// - Only regular files are read (or standard input where "-" stands for
//   it), and only up to a limit.
// - Errors carry the system's reason (strerror) or a reason of our own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rfid::files {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// Why a file operation failed; false when it went well.
struct Error {
    // What failed: opening a file to read it, making the new file, writing
    // its bytes, reading, taking a lock.
    enum class Stage { None, Open, Create, Write, Read, Lock };
    Stage stage = Stage::None;
    int code = 0;       // errno, 0 for a reason of our own
    std::string reason; // "No space left on device", "not a regular file (a FIFO)"

    explicit operator bool() const { return stage != Stage::None; }
    static Error system(Stage stage, int code);
    static Error own(Stage stage, std::string reason);
};

// How a file is written.
struct WriteOptions {
    // The file holds card keys: it is the caller's and 0600 when it is made
    // or replaced, whoever had it before; appending refuses another user's
    // file and makes the caller's own 0600. Otherwise a new file is 0666
    // less the umask, and a file that is there keeps its mode and owner.
    bool secret = false;
    // A FIFO or a device at the name: written into (true), or refused.
    bool intoSpecial = true;
};

// The file a path names, its links followed by the rule above: the path of
// the file itself (absolute, without links), which need not exist yet. An
// error when a link is refused, a folder on the way is missing, or the links
// go round.
std::optional<std::string> resolve(const std::string &path, Error &why);

// What writeFile would refuse, found before anything else is done (before a
// command goes to a reader): a refused link, a folder, a socket, a special
// file where one is refused, a folder that cannot be written.
Error checkWritable(const std::string &path, const WriteOptions &options = {});

// Puts bytes into the file at path: a regular file (or a new one) is
// replaced whole by rename, keeping its mode; a FIFO or a device is written
// into. On failure the file is as it was and no temporary file is left.
Error writeFile(const std::string &path, std::string_view bytes, const WriteOptions &options = {});

// Opens the file at path for appending (made when missing), by the same
// rules; a FIFO with no program reading it is refused at once rather than
// waited for. The descriptor (close-on-exec) or -1 with why.
int openAppend(const std::string &path, Error &why, const WriteOptions &options = {});

// Every byte to fd, on through interrupted and partial writes.
Error writeAll(int fd, std::string_view bytes);

// The bytes of a regular file, at most limit of them; "-" reads standard
// input when standardInput is set. A FIFO, a device, a folder or a socket is
// refused without being opened for long: a FIFO without a writer does not
// hold the caller up. The error's code is ENOENT for a file that is not
// there, so a caller can take that as "nothing yet".
Error readFile(const std::string &path, std::size_t limit, std::string &bytes,
               bool standardInput = false);

// What readFile would refuse, found without opening the file: a file that
// is not regular, or larger than limit; the code ENOENT for a file that is
// not there. For files another component reads itself (the window's
// settings), looked at first.
Error checkReadable(const std::string &path, std::size_t limit);

// A size as the messages give it: "512 bytes", "64 KiB", "16 MiB".
std::string sizeText(std::size_t bytes);

// The names between the slashes of a path, in order: "/a//b/" gives a, b.
std::vector<std::string> pathComponents(const std::string &path);

// An exclusive flock on a lock file of its own, beside the file it guards
// (the guarded file is replaced by rename, so it cannot carry the lock
// itself). Released when the object goes.
class Lock {
public:
    Lock() = default;
    ~Lock() { release(); }
    Lock(Lock &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Lock &operator=(Lock &&other) noexcept;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // Takes the lock on path (made 0600 when missing, links by the rule),
    // waiting at most waitMs for another program that holds it.
    Error take(const std::string &path, int waitMs);
    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

} // namespace rfid::files
