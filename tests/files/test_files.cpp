// The programs' files: replaced whole or not at all, special files written
// into or refused, links by the sticky-folder rule, reads bounded, locks.
#include "devices.h"
#include "files.h"
#include "smallfs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rfid::files;
namespace fs = std::filesystem;

namespace {

// Gives a test its own empty directory and removes it with all its contents at scope end. That
// also holds when an ASSERT_ or GTEST_SKIP returns early, so declare it first in a test: locals
// declared later are then destroyed while the folder is still there.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen letters over the six X's in place, which is why the name is a
        // mutable string and not a constant.
        std::string name = (fs::temp_directory_path() / "rfid-files-XXXXXX").string();
        m_path = ::mkdtemp(name.data());
    }
    // The unmount has to come before the removal, because the full-disk test mounts a file system
    // on this folder and a mount point cannot be removed. Where nothing was mounted the call
    // simply fails and its result is ignored. MNT_DETACH lets it succeed even while a file inside
    // is still open.
    ~TempFolder() {
        ::umount2(m_path.c_str(), MNT_DETACH);
        // The overloads that take an error_code report failure through it and do not throw, which
        // matters inside a destructor.
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::all, ignored);
        fs::remove_all(m_path, ignored);
    }
    // Joins with fs::path, so an absolute name would replace the folder instead of being placed
    // inside it. Pass relative names.
    std::string operator/(const std::string &name) const { return (m_path / name).string(); }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that is missing or cannot be opened gives an empty string, so comparing with "" does not
// prove that the file exists.
std::string contentOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that is closed at the end of its statement, so the bytes are in the
// file before the chmod. Setting the mode separately makes it exact, whatever the umask took away
// at creation.
void put(const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Uses lstat, so a link is reported as a link and not as its target. The result holds the type
// bits too: mask it with 07777 to compare permissions, or pass it whole to S_ISLNK and the like.
mode_t modeOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Sorted because directory iteration has no defined order. Hidden names are listed as well, so a
// leftover temporary file shows up in a comparison.
std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The time a call takes, to show that it did not wait for a FIFO's other end.
template <typename F> std::chrono::milliseconds timed(F f) {
    // The steady clock does not jump when the system time is set. The cast to milliseconds rounds
    // down, so the result never overstates the wait: 199.9 ms counts as 199 and would fail a check
    // for at least 200.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace

TEST(WriteFile, ReplacesTheFileWholeAndKeepsItsMode) {
    TempFolder folder;
    const std::string keys = folder / "keys.eml";
    put(keys, "old", 0600);
    ASSERT_FALSE(writeFile(keys, "new contents"));
    EXPECT_EQ(contentOf(keys), "new contents");
    EXPECT_EQ(modeOf(keys) & 07777, 0600u);

    const std::string shared = folder / "log.rtf";
    put(shared, "old", 0640);
    ASSERT_FALSE(writeFile(shared, "x"));
    EXPECT_EQ(modeOf(shared) & 07777, 0640u) << "a file that is there keeps its mode";
    // ...unless it holds keys: then it is readable by its owner only.
    ASSERT_FALSE(writeFile(shared, "keys", {/*secret=*/true}));
    EXPECT_EQ(modeOf(shared) & 07777, 0600u);

    const mode_t was = ::umask(022);
    ASSERT_FALSE(writeFile(folder / "new.bin", "a", {/*secret=*/true}));
    ASSERT_FALSE(writeFile(folder / "new.txt", "b"));
    ::umask(was);
    EXPECT_EQ(modeOf(folder / "new.bin") & 07777, 0600u);
    EXPECT_EQ(modeOf(folder / "new.txt") & 07777, 0644u);
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"keys.eml", "log.rtf", "new.bin", "new.txt"}));
}

TEST(WriteFile, FullDiskLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    // An empty string means mounted; otherwise it holds the reason, and the test is skipped where
    // mounting is not possible.
    const std::string why = smallfs::mount(folder.path().string(), 64 * 1024);
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string dump = folder / "card.eml";
    const std::string old(4096, 'o');
    // Written before the disk is filled, while its 4096 bytes still fit into the 64 KiB.
    put(dump, old);
    ASSERT_TRUE(smallfs::fill(folder.path().string()));

    // The 16 KiB find no room, so the failure must come before the old file is touched. The checks
    // below look at the error, the old contents and the folder's names in turn.
    const Error error = writeFile(dump, std::string(16 * 1024, 'n'));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.code, ENOSPC);
    EXPECT_EQ(error.stage, Error::Stage::Write);
    EXPECT_EQ(error.reason, "No space left on device");
    EXPECT_EQ(contentOf(dump), old);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"card.eml", "filler"}));

    // An append that does not fit says so too.
    Error open;
    // Opening succeeds even on the full disk, since an empty new file needs no data space. The
    // lack of room appears when writeAll sends the bytes.
    const int fd = openAppend(folder / "journal.txt", open);
    ASSERT_GE(fd, 0) << open.reason;
    EXPECT_EQ(writeAll(fd, std::string(16 * 1024, 'j')).code, ENOSPC);
    ::close(fd);
}

TEST(WriteFile, SpecialFilesAreWrittenIntoOrRefusedNeverReplaced) {
    TempFolder folder;
    std::string why;
    const std::string null = devices::node(folder.path().string(), "null", &why);
    const std::string full = devices::node(folder.path().string(), "full", &why);
    if (null.empty() || full.empty())
        GTEST_SKIP() << why;
    // A link to a device: the device is written into, the link stays a link.
    const std::string toNull = folder / "x.bin";
    fs::create_symlink(null, toNull);
    EXPECT_FALSE(writeFile(toNull, "into the device"));
    EXPECT_TRUE(S_ISLNK(modeOf(toNull)));
    // modeOf does not follow links, so canonical() first resolves the path in case the node itself
    // was reached through one.
    EXPECT_TRUE(S_ISCHR(modeOf(fs::canonical(null).string())));
    // A device that refuses the bytes: its error, and it is still a device.
    const std::string toFull = folder / "full.bin";
    fs::create_symlink(full, toFull);
    EXPECT_EQ(writeFile(toFull, "x").code, ENOSPC);
    EXPECT_TRUE(S_ISCHR(modeOf(fs::canonical(full).string())));
    // Where a regular file is needed, a device is refused.
    const Error refused = writeFile(toNull, "x", {false, /*intoSpecial=*/false});
    EXPECT_EQ(refused.reason, "not a regular file (a character device)");

    // A FIFO that nobody reads is refused at once, not waited for.
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Error error;
    // A plain open for writing blocks on a FIFO until a reader comes. The two seconds leave ample
    // room for a slow machine while still showing that no such wait took place.
    EXPECT_LT(timed([&] { error = writeFile(fifo, "x"); }).count(), 2000);
    EXPECT_EQ(error.reason, "a FIFO that no program reads");
    EXPECT_LT(timed([&] { EXPECT_EQ(openAppend(fifo, error), -1); }).count(), 2000);
    EXPECT_EQ(error.reason, "a FIFO that no program reads");
    // ...and one that is read gets the bytes.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the reading end opens at once although no writer exists yet; without it this
    // single thread would block here.
    ASSERT_GE(reader, 0);
    // The seven bytes stay in the FIFO's buffer until the read below, so writer and reader can
    // share one thread.
    EXPECT_FALSE(writeFile(fifo, "through"));
    // Zero-filled, so the seven bytes read are followed by a terminator and can be compared as a C
    // string.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));

    // A socket and a folder are refused.
    const std::string socketPath = folder / "sock";
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(writeFile(socketPath, "x").reason, "not a regular file (a socket)");
    EXPECT_EQ(openAppend(socketPath, error), -1);
    EXPECT_EQ(error.reason, "not a regular file (a socket)");
    EXPECT_EQ(checkWritable(socketPath).reason, "not a regular file (a socket)");
    ::close(s);
    EXPECT_TRUE(S_ISSOCK(modeOf(socketPath)));
    EXPECT_EQ(writeFile(folder.path().string(), "x").code, EISDIR);
    EXPECT_EQ(checkWritable(folder.path().string()).code, EISDIR);
}

// A descriptor's link (/dev/stdout, /proc/self/fd/N) stands for what the
// caller opened: a file the shell opened with ">>" is added to where the
// caller's own writes are, never replaced by rename; a pipe gets the bytes.
TEST(WriteFile, DescriptorLinkIsWrittenIntoNeverReplaced) {
    TempFolder folder;
    const std::string log = folder / "all.log";
    put(log, "precious\n", 0644);
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // As ">": the caller's writes and the file's meet at one offset.
    const std::string fresh = folder / "fresh.txt";
    const int truncated = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_GE(appending, 0);
    ASSERT_GE(truncated, 0);
    const auto link = [](const char *form, int fd) { return form + std::to_string(fd); };

    struct Case {
        std::string path;
        const char *kind;
    };
    const Case cases[] = {
        {link("/proc/self/fd/", appending), "dump"},
        {link("/dev/fd/", appending), "trace"},
        {link("/proc/self/fd/", truncated), "dump"},
        {link("/dev/fd/", truncated), "trace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(checkWritable(c.path, {/*secret=*/true}));
        if (std::string(c.kind) == "dump") {
            EXPECT_FALSE(writeFile(c.path, "dump\n", {/*secret=*/true}));
        } else {
            Error why;
            const int fd = openAppend(c.path, why, {/*secret=*/true});
            ASSERT_GE(fd, 0) << why.reason;
            EXPECT_FALSE(writeAll(fd, "trace\n"));
            ::close(fd);
        }
        // The caller's own line after it, as a summary printed on stdout.
        const int own =
            c.path.find(std::to_string(appending)) != std::string::npos ? appending : truncated;
        ASSERT_EQ(::write(own, "own\n", 4), 4);
    }
    EXPECT_EQ(contentOf(log), "precious\ndump\nown\ntrace\nown\n");
    EXPECT_EQ(contentOf(fresh), "dump\nown\ntrace\nown\n");
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"all.log", "fresh.txt"}));

    // A pipe's end gets the bytes.
    EXPECT_FALSE(writeFile(link("/dev/fd/", pipeEnds[1]), "through", {/*secret=*/true}));
    char got[16] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    // Where a regular file must be replaced whole, a descriptor cannot be.
    const WriteOptions wholeOnly{/*secret=*/true, /*intoSpecial=*/false};
    EXPECT_EQ(writeFile(link("/proc/self/fd/", appending), "x", wholeOnly).reason,
              "a descriptor's link, which cannot be replaced");
    EXPECT_EQ(contentOf(log), "precious\ndump\nown\ntrace\nown\n");
    for (const int fd : {appending, truncated, pipeEnds[0], pipeEnds[1]})
        ::close(fd);
}

TEST(WriteFile, LinksAreFollowedToTheFileTheyName) {
    TempFolder folder;
    fs::create_directory(folder / "real");
    put(folder / "real/target.eml", "old", 0600);
    // A relative target is resolved from the folder that holds the link, not from the current
    // directory.
    fs::create_symlink("real/target.eml", folder / "link.eml");
    fs::create_directory_symlink("real", folder / "via");
    ASSERT_FALSE(writeFile(folder / "link.eml", "by the link"));
    EXPECT_TRUE(S_ISLNK(modeOf(folder / "link.eml")));
    EXPECT_EQ(contentOf(folder / "real/target.eml"), "by the link");
    EXPECT_EQ(modeOf(folder / "real/target.eml") & 07777, 0600u);
    // Walked step by step, "via" leads into "real", ".." returns to the temporary folder, and the
    // second "via" leads into "real" again.
    ASSERT_FALSE(writeFile(folder / "via/../via/target.eml", "by the folder's link"));
    EXPECT_EQ(contentOf(folder / "real/target.eml"), "by the folder's link");
    // A link to a name not there yet makes the file it names.
    fs::create_symlink("real/new.eml", folder / "dangling.eml");
    ASSERT_FALSE(writeFile(folder / "dangling.eml", "made"));
    EXPECT_EQ(contentOf(folder / "real/new.eml"), "made");

    // A link can be made before its target exists, which is how the two can name each other.
    fs::create_symlink("loop.a", folder / "loop.b");
    fs::create_symlink("loop.b", folder / "loop.a");
    EXPECT_EQ(writeFile(folder / "loop.a", "x").code, ELOOP);
    EXPECT_EQ(writeFile(folder / "real/target.eml/inside", "x").code, ENOTDIR);
    EXPECT_EQ(writeFile(folder / "missing/file", "x").code, ENOENT);
    EXPECT_EQ(checkWritable(folder / "missing/file").code, ENOENT);
}

// The rule of protected_symlinks: in a world-writable sticky folder, a link
// is followed only when it belongs to the caller or to the folder's owner.
TEST(WriteFile, LinkOfAnotherUserInAStickyFolderIsRefused) {
    constexpr uid_t kOther = 65534;
    TempFolder folder;
    const std::string sticky = folder / "tmp";
    fs::create_directory(sticky);
    // Set by chmod because the mode given at creation is cut by the umask, and both the sticky bit
    // and write access for others are needed for the rule to apply.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string secret = folder / "shadow";
    put(secret, "root only", 0600);

    const std::string planted = sticky + "/x.bin";
    fs::create_symlink(secret, planted);
    // lchown changes the owner of the link itself; chown would follow it and give away the target.
    if (::lchown(planted.c_str(), kOther, kOther) != 0)
        GTEST_SKIP() << "a link cannot be given to another user here (that needs root): "
                     << std::strerror(errno);
    const std::string expected =
        "refused: the link " + planted +
        " lies in a world-writable sticky folder and belongs to another user";
    EXPECT_EQ(writeFile(planted, "overwritten").reason, expected);
    EXPECT_EQ(checkWritable(planted).reason, expected);
    Error why;
    EXPECT_EQ(openAppend(planted, why), -1);
    EXPECT_EQ(why.reason, expected);
    // The lock file's path is held to the same rule, with the same message, as the written and
    // appended ones.
    Lock lock;
    EXPECT_EQ(lock.take(planted, 0).reason, expected);
    // Also as a folder on the way.
    const std::string folderLink = sticky + "/d";
    fs::create_directory_symlink(folder.path(), folderLink);
    ASSERT_EQ(::lchown(folderLink.c_str(), kOther, kOther), 0);
    // Here the last part of the path is an ordinary file and the foreign link is a folder before
    // it, so checking the final name alone would let this write through.
    EXPECT_TRUE(writeFile(folderLink + "/shadow", "overwritten"));
    EXPECT_EQ(contentOf(secret), "root only");
    EXPECT_TRUE(S_ISLNK(modeOf(planted)));

    // The caller's own link, and a link of the folder's owner, are followed.
    const std::string own = sticky + "/own.bin";
    fs::create_symlink(secret, own);
    EXPECT_FALSE(writeFile(own, "mine"));
    EXPECT_EQ(contentOf(secret), "mine");
    // The planted link still belongs to the other user, but now the folder does too, so the owners
    // match and the link is followed.
    ASSERT_EQ(::chown(sticky.c_str(), kOther, kOther), 0);
    EXPECT_FALSE(writeFile(planted, "the folder's owner's link"));
    EXPECT_EQ(contentOf(secret), "the folder's owner's link");
    // Not sticky, or not writable by all: the rule does not apply.
    ASSERT_EQ(::chown(sticky.c_str(), 0, 0), 0);
    // The folder's owner was set back to root first, so the link no longer passes by matching
    // owners. What lets it through now is the missing sticky bit, and in the next step the missing
    // write access for others.
    ASSERT_EQ(::chmod(sticky.c_str(), 0777), 0);
    EXPECT_FALSE(writeFile(planted, "not sticky"));
    ASSERT_EQ(::chmod(sticky.c_str(), 01755), 0);
    EXPECT_FALSE(writeFile(planted, "not shared"));
    EXPECT_EQ(contentOf(secret), "not shared");
}

TEST(ReadFile, OnlyRegularFilesUpToTheLimit) {
    TempFolder folder;
    std::string bytes;
    put(folder / "profile", "format 01\n");
    // The limit is inclusive: the text is exactly 10 bytes long and passes with 10, while 9
    // refuses it.
    EXPECT_FALSE(readFile(folder / "profile", 10, bytes));
    EXPECT_EQ(bytes, "format 01\n");
    EXPECT_EQ(readFile(folder / "profile", 9, bytes).reason,
              "10 bytes, more than the limit of 9 bytes");
    // A refused read also empties the output, so the bytes of the earlier successful read are not
    // mistaken for its result.
    EXPECT_EQ(bytes, "");

    // A sparse file of 3 GB is refused by its size, without being read.
    const std::string sparse = folder / "sparse.state";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Extending an empty file this way leaves a hole that takes up almost no disk space. The
        // LL suffix is needed because 3 shifted by 30 does not fit into an int.
        ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
        ::close(fd);
    }
    Error why;
    EXPECT_LT(timed([&] { why = readFile(sparse, 16 * kMiB, bytes); }).count(), 2000);
    // The size found is given in exact bytes, while the limit is given in its largest whole unit.
    EXPECT_EQ(why.reason, "3221225472 bytes, more than the limit of 16 MiB");

    // Devices, FIFOs and folders are refused, a FIFO without waiting for a writer.
    fs::create_symlink("/dev/zero", folder / "zero.state");
    EXPECT_EQ(readFile(folder / "zero.state", kMiB, bytes).reason,
              "not a regular file (a character device)");
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_LT(timed([&] { why = readFile(fifo, kMiB, bytes); }).count(), 2000);
    EXPECT_EQ(why.reason, "not a regular file (a FIFO)");
    EXPECT_EQ(readFile(folder.path().string(), kMiB, bytes).reason,
              "not a regular file (a folder)");
    const Error missing = readFile(folder / "missing", kMiB, bytes);
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_EQ(missing.stage, Error::Stage::Open);
    // "-" is a file name unless standard input is meant.
    EXPECT_EQ(readFile("-", kMiB, bytes).code, ENOENT);
}

TEST(ReadFile, StandardInputUpToTheLimit) {
    // Keeps the real standard input, since each fromPipe call puts a pipe in its place.
    const int saved = ::dup(STDIN_FILENO);
    const auto fromPipe = [](const std::string &text) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        // Writes from a second thread because 100 KiB can exceed what a pipe holds, and a write on
        // this thread would then block before anything reads. Closing the end afterwards gives the
        // reader its end of input.
        std::thread writer([fd = ends[1], text] {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        });
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        return writer;
    };
    std::string bytes;
    std::thread writer = fromPipe("AA 00 01 83 82 BB\n");
    EXPECT_FALSE(readFile("-", 64, bytes, /*standardInput=*/true));
    EXPECT_EQ(bytes, "AA 00 01 83 82 BB\n");
    // Must be joined before the next assignment: assigning to a std::thread that is still joinable
    // ends the program.
    writer.join();
    writer = fromPipe(std::string(100 * 1024, 'z'));
    // A pipe has no size to ask for in advance, so the message names the limit without a total,
    // unlike the one for a regular file.
    EXPECT_EQ(readFile("-", 64 * kKiB, bytes, true).reason, "more than the limit of 64 KiB");
    ::dup2(saved, STDIN_FILENO); // the writer's end goes with it
    writer.join();
    ::close(saved);
}

TEST(AppendFile, AppendsAndMakesTheFile) {
    TempFolder folder;
    Error why;
    // The first round creates the file and the second opens the existing one, so both lines
    // survive only if opening does not truncate.
    for (const char *line : {"one\n", "two\n"}) {
        const int fd = openAppend(folder / "journal.txt", why);
        ASSERT_GE(fd, 0) << why.reason;
        EXPECT_FALSE(writeAll(fd, line));
        ::close(fd);
    }
    EXPECT_EQ(contentOf(folder / "journal.txt"), "one\ntwo\n");
    EXPECT_EQ(openAppend(folder.path().string(), why), -1);
    EXPECT_EQ(why.code, EISDIR);
}

// A pipe whose reader went away: an error, and the program lives on (no
// SIGPIPE), with its own signal mask as it was.
TEST(AppendFile, ReaderGoneIsAnErrorNotTheEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // With the read end closed, a plain write would raise SIGPIPE, whose default action ends the
    // process. Reaching the next line is part of the check.
    EXPECT_EQ(writeAll(ends[1], "line\n").code, EPIPE);
    ::close(ends[1]);
    sigset_t mask, pending;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
    sigpending(&pending);
    // A signal that was blocked during the write and left uncollected would show up as pending.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Lock, SecondTakerWaitsAtMostItsBound) {
    TempFolder folder;
    const std::string path = folder / "readers.state.lock";
    Lock first;
    ASSERT_FALSE(first.take(path, 0));
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    Lock second;
    Error why;
    // Both locks live in one process, so they must exclude each other per Lock object. Locks that
    // belong to the process, such as plain fcntl record locks, would let the second one in.
    const auto waited = timed([&] { why = second.take(path, 200); });
    EXPECT_EQ(why.reason, "held by another program for more than 200 ms");
    EXPECT_EQ(why.stage, Error::Stage::Lock);
    EXPECT_GE(waited.count(), 200);
    EXPECT_FALSE(second.held());

    // Taken as soon as the first lets go.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.release();
    });
    // The bound of ten seconds is far above the 100 ms after which the other thread releases, so
    // success shows that the wait ends early. It also shows that a Lock can be tried again after a
    // failed take.
    EXPECT_FALSE(second.take(path, 10000));
    EXPECT_TRUE(second.held());
    letGo.join();
}

// A single byte takes the singular, 1000 stays in bytes because it is below 1024, and whole
// multiples move up to KiB or MiB.
TEST(Sizes, AsTheMessagesSayThem) {
    EXPECT_EQ(sizeText(1), "1 byte");
    EXPECT_EQ(sizeText(1000), "1000 bytes");
    EXPECT_EQ(sizeText(64 * kKiB), "64 KiB");
    EXPECT_EQ(sizeText(16 * kMiB), "16 MiB");
}

namespace {

// Another user, for the files another user may have planted: nobody's uid,
// given to files by chown, which needs root.
constexpr uid_t kOther = 65534;

std::string whyNoOtherUser() {
    return ::geteuid() == 0 ? std::string()
                            : "files cannot be given to another user here (that needs root)";
}

uid_t ownerOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_uid;
}

} // namespace

// The rules of protected_fifos=2 and protected_regular=2: in a sticky folder
// that others may write to, a FIFO or a file that belongs neither to the
// caller nor to the folder's owner is not written, by any of the ways in.
TEST(WriteFile, PlantedFifoOrFileInASharedStickyFolderIsRefused) {
    if (const std::string why = whyNoOtherUser(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        const char *refusal; // "" when written; else the folder's kind
    };
    const uid_t self = ::geteuid();
    const Case cases[] = {
        {"planted in /tmp", 01777, 0, kOther, "world"},
        {"planted in a group's sticky folder", 01770, 0, kOther, "group"},
        {"the caller's own", 01777, kOther, self, ""},
        {"the folder owner's", 01777, kOther, kOther, ""},
        {"not sticky", 0777, 0, kOther, ""},
        {"sticky, others cannot write", 01755, 0, kOther, ""},
    };
    for (const Case &c : cases) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? ", a FIFO" : ", a file"));
            TempFolder folder;
            const std::string shared = folder / "shared";
            fs::create_directory(shared);
            ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
            const std::string planted = shared + "/card.eml";
            if (fifo)
                ASSERT_EQ(::mkfifo(planted.c_str(), 0622), 0);
            else
                put(planted, "planted", 0666);
            ASSERT_EQ(::chown(planted.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chmod(planted.c_str(), fifo ? 0622 : 0666), 0);
            // The planter's end of the FIFO, reading.
            const int reader =
                fifo ? ::open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

            const std::string refusal =
                *c.refusal ? std::string("refused: ") + (fifo ? "the FIFO " : "the file ") +
                                 planted + " lies in a " + c.refusal +
                                 "-writable sticky folder and belongs to another user"
                           : std::string();
            EXPECT_EQ(checkWritable(planted).reason, refusal);
            EXPECT_EQ(writeFile(planted, "keys\n").reason, refusal);
            Error why;
            const int fd = openAppend(planted, why);
            EXPECT_EQ(why.reason, refusal);
            if (fd >= 0) {
                EXPECT_FALSE(writeAll(fd, "line\n"));
                ::close(fd);
            }
            Lock lock;
            if (!fifo)
                EXPECT_EQ(lock.take(planted, 0).reason, refusal);

            if (fifo) {
                char got[64] = {};
                const ssize_t n = ::read(reader, got, sizeof got - 1);
                EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0),
                          refusal.empty() ? "keys\nline\n" : "");
                ::close(reader);
                EXPECT_TRUE(S_ISFIFO(modeOf(planted)));
            } else if (!refusal.empty()) {
                EXPECT_EQ(contentOf(planted), "planted");
            }
            EXPECT_EQ(ownerOf(planted), c.fileOwner);
        }
    }
}

// Devices the caller names are written into wherever they lie.
TEST(WriteFile, DeviceOfAnotherUserInAStickyFolderIsWrittenInto) {
    if (const std::string why = whyNoOtherUser(); !why.empty())
        GTEST_SKIP() << why;
    TempFolder folder;
    const std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::string why;
    const std::string null = devices::node(shared, "null", &why);
    if (null.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::lchown(null.c_str(), kOther, kOther), 0);
    EXPECT_FALSE(writeFile(null, "into the device", {/*secret=*/true}));
    Error error;
    const int fd = openAppend(null, error, {/*secret=*/true});
    EXPECT_GE(fd, 0) << error.reason;
    ::close(fd);
    EXPECT_FALSE(writeFile("/dev/null", "x", {/*secret=*/true}));
}

// A file of keys is the caller's and readable by the caller only, whoever
// had the name before; a file without a secret keeps its owner and mode.
TEST(WriteFile, FileOfKeysIsTheCallersAlone) {
    if (const std::string why = whyNoOtherUser(); !why.empty())
        GTEST_SKIP() << why;
    const mode_t was = ::umask(0);
    struct Case {
        const char *name;
        bool secret;
        uid_t owner;
        mode_t mode;
    };
    for (const Case &c : {Case{"a dump over the user's file", true, 0, 0600},
                          Case{"a saved log over the user's file", false, kOther, 0666}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // A user's own folder, which root writes into (not a sticky one).
        const std::string home = folder / "home";
        fs::create_directory(home);
        ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
        const std::string file = home + "/card.eml";
        put(file, "old", 0666);
        ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
        EXPECT_FALSE(checkWritable(file, {c.secret}));
        ASSERT_FALSE(writeFile(file, "new", {c.secret}));
        EXPECT_EQ(contentOf(file), "new");
        EXPECT_EQ(ownerOf(file), c.owner);
        EXPECT_EQ(modeOf(file) & 07777, c.mode);
    }

    // Appended keys (a trace): a new file 0600 whatever the umask, the
    // caller's own file made 0600, another user's file refused.
    TempFolder folder;
    Error why;
    for (const char *name : {"new.trace", "own.trace"}) {
        if (std::string(name) == "own.trace")
            put(folder / name, "old\n", 0644);
        const int fd = openAppend(folder / name, why, {/*secret=*/true});
        ASSERT_GE(fd, 0) << why.reason;
        ::close(fd);
        EXPECT_EQ(modeOf(folder / name) & 07777, 0600u) << name;
    }
    const std::string theirs = folder / "theirs.trace";
    put(theirs, "old\n", 0644);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    EXPECT_EQ(openAppend(theirs, why, {/*secret=*/true}), -1);
    EXPECT_EQ(why.reason,
              "refused: " + theirs + " belongs to another user, and it would hold keys");
    EXPECT_EQ(contentOf(theirs), "old\n");
    // ...which holds no secret may be appended to as before.
    const int fd = openAppend(theirs, why);
    EXPECT_GE(fd, 0) << why.reason;
    ::close(fd);
    EXPECT_EQ(modeOf(theirs) & 07777, 0644u);
    ::umask(was);
}

// The path walked a name at a time: while a helper swaps a folder of the
// path with another user's link to somewhere else, as fast as it can, the
// writes land in the folder or fail; never where the link leads.
TEST(WriteFile, FolderSwappedForALinkMidWayNeverTakesTheWriteElsewhere) {
    if (const std::string why = whyNoOtherUser(); !why.empty())
        GTEST_SKIP() << why;
    TempFolder folder;
    const std::string shared = folder / "shared";
    const std::string victim = folder / "victim";
    fs::create_directory(shared);
    fs::create_directory(victim);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string real = shared + "/x";
    fs::create_directory(real);
    ASSERT_EQ(::chown(real.c_str(), kOther, kOther), 0);
    const std::string link = shared + "/y";
    fs::create_directory_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed))
            if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1, std::memory_order_relaxed);
    });
    long written = 0, refused = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (long n = 0; std::chrono::steady_clock::now() < until; ++n) {
        const Error dump =
            writeFile(real + "/card.eml", "dump " + std::to_string(n), {/*secret=*/true});
        Error why;
        const int fd = openAppend(real + "/trace.txt", why, {/*secret=*/true});
        if (fd >= 0) {
            EXPECT_FALSE(writeAll(fd, "line\n"));
            ::close(fd);
        }
        (dump ? refused : written) += 1;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(namesIn(victim), std::vector<std::string>{});
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0) << "the swaps never met a write";
    // The folder is at one of its two names; nothing of the writes is left
    // beside the dump and the trace.
    const std::string now = fs::is_symlink(real) ? link : real;
    EXPECT_EQ(namesIn(now), (std::vector<std::string>{"card.eml", "trace.txt"}));
}

// The same rules seen from an unprivileged caller (nobody, in a child of the
// test): its own FIFO in /tmp is written into, a third user's is refused,
// and its dump is its own and 0600.
TEST(WriteFile, UnprivilegedCallerByTheSameRules) {
    if (const std::string why = whyNoOtherUser(); !why.empty())
        GTEST_SKIP() << why;
    constexpr uid_t kThird = 65533;
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string shared = folder / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string own = shared + "/own.fifo";
    const std::string third = shared + "/third.fifo";
    ASSERT_EQ(::mkfifo(own.c_str(), 0622), 0);
    ASSERT_EQ(::mkfifo(third.c_str(), 0622), 0);
    ASSERT_EQ(::chown(own.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown(third.c_str(), kThird, kThird), 0);
    const int ownReader = ::open(own.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int thirdReader = ::open(third.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ownReader, 0);
    ASSERT_GE(thirdReader, 0);

    // The child's findings, one letter each, through a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        std::string found;
        if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0)
            found = "u";
        found += writeFile(own, "own\n") ? 'F' : 'o';
        found += writeFile(third, "third\n").reason ==
                         "refused: the FIFO " + third +
                             " lies in a world-writable sticky folder and belongs to another user"
                     ? 'r'
                     : 'F';
        found += writeFile(shared + "/card.eml", "keys", {/*secret=*/true}) ? 'F' : 'd';
        (void)!::write(ends[1], found.data(), found.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    char found[16] = {};
    (void)!::read(ends[0], found, sizeof found - 1);
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_STREQ(found, "ord");

    char got[16] = {};
    EXPECT_EQ(::read(ownReader, got, sizeof got - 1), 4);
    EXPECT_STREQ(got, "own\n");
    EXPECT_EQ(::read(thirdReader, got, sizeof got), 0) << "the third user's FIFO got bytes";
    ::close(ownReader);
    ::close(thirdReader);
    EXPECT_EQ(ownerOf(shared + "/card.eml"), kOther);
    EXPECT_EQ(modeOf(shared + "/card.eml") & 07777, 0600u);
}
