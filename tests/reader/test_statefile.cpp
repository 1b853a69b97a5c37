// The virtual readers' state file as other programs and users meet it: a lock
// around read, change and write, so that two programs lose nothing of each
// other's; an end line that tells a cut file; its mode; links; files that are
// no state file; changes kept until "save" when deferred.
#include "hex.h"
#include "library.h"
#include "reply.h"
#include "smallfs.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rfid;
using rfid::reader::Environment;
using rfid::reader::Library;
namespace fs = std::filesystem;

namespace {

#define KEY "5C3E9107D46A"

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/rfid-statefile-XXXXXX";
        if (::mkdtemp(name))
            m_path = name;
    }
    ~TempFolder() {
        ::umount2(m_path.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const char *name) const { return m_path / name; }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

std::unique_ptr<Library> library(const std::string &settings) {
    Environment environment;
    environment.backend = "virtual";
    environment.virtualSettings = "delay_us=0," + settings;
    return std::make_unique<Library>(std::move(environment));
}

// Status and data of the reply to a command text on device 0; "not written"
// when the write was refused, with the library's reason in *why.
std::string ask(Library &lib, const std::string &command, std::string *why = nullptr) {
    const std::vector<std::uint8_t> frame = hexToBytes(evenHexDigits(frameText(command, "00")));
    if (lib.write(0, static_cast<int>(frame.size()), frame.data()) !=
        static_cast<int>(frame.size())) {
        if (why) {
            char text[512] = {};
            lib.error(0, text, sizeof text);
            *why = text;
        }
        return "not written";
    }
    std::array<unsigned char, 256> buffer{};
    const int got = lib.read(0, kReadRequestBytes, buffer.data());
    if (got <= 0)
        return "";
    return Reply(bytesToHex(buffer.data(), static_cast<std::size_t>(got))).dataFrom(3);
}

std::string contentOf(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void put(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t modeOf(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// The value of Mifare block 01 (sector 0), as the value commands keep it.
constexpr const char *kValueInit = "22 00 01 " KEY " 00000000";
constexpr const char *kIncrement = "24 00 01 " KEY " 01000000";
std::string valueOf(Library &lib) {
    const std::string reply = ask(lib, "24 00 01 " KEY " 00000000");
    return reply.size() >= 8 ? reply.substr(reply.size() - 8) : reply;
}

} // namespace

// Two programs that change the same reader's card at the same moment: each
// change is made on the file as the other left it, so none is lost.
TEST(StateFile, TwoProgramsLoseNoneOfEachOthersChanges) {
    TempFolder folder;
    const std::string settings = "state=" + (folder / "shared.state").string();
    auto first = library(settings);
    ASSERT_EQ(ask(*first, kValueInit).substr(0, 2), "00");
    auto second = library(settings);

    constexpr int kEach = 100;
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i)
            ask(*second, kIncrement);
    });
    for (int i = 0; i < kEach; ++i)
        ask(*first, kIncrement);
    other.join();
    // 200 increments: C8 00 00 00 little-endian.
    EXPECT_EQ(valueOf(*library(settings)), "C8000000");
}

// With state_defer the changes are written once, at "save" (or when the
// library ends), and the lock is held until then: another program waits for
// it, at most state_wait_ms, and says so when that is not enough.
TEST(StateFile, DeferredChangesAreWrittenOnceAndHoldTheLock) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    const std::string settings = "state=" + state.string();
    {
        auto lib = library(settings);
        ASSERT_EQ(ask(*lib, kValueInit).substr(0, 2), "00");
    }
    const std::string before = contentOf(state);
    const auto inode = [&] {
        struct stat st {};
        ::stat(state.c_str(), &st);
        return st.st_ino;
    };
    const ino_t written = inode();

    auto batch = library(settings + ",state_defer=1");
    for (int i = 0; i < 10; ++i)
        ask(*batch, kIncrement);
    EXPECT_EQ(contentOf(state), before) << "written before save";
    EXPECT_EQ(inode(), written);

    auto other = library(settings + ",state_wait_ms=100");
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(*other, kIncrement, &why), "not written");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(why.find("cannot be locked"), std::string::npos) << why;
    EXPECT_NE(why.find("held by another program for more than 100 ms"), std::string::npos) << why;
    EXPECT_EQ(other->control("save", ""), -1) << "a change it could not make is said";

    EXPECT_EQ(batch->control("save", ""), 0);
    EXPECT_NE(inode(), written);
    EXPECT_EQ(valueOf(*other), "0A000000");
    EXPECT_EQ(ask(*other, kIncrement).substr(0, 2), "00");
    EXPECT_EQ(valueOf(*library(settings)), "0B000000");

    // What a deferred library has not saved is written when it ends.
    {
        auto ending = library(settings + ",state_defer=1");
        ask(*ending, kIncrement);
    }
    EXPECT_EQ(valueOf(*library(settings)), "0C000000");
}

// A file cut anywhere before its end line is damaged: refused by name, the
// readers as shipped, the file left as it is.
TEST(StateFile, CutFileIsNamedDamaged) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    {
        auto lib = library("readers=2,state=" + state.string());
        ASSERT_EQ(ask(*lib, "80 05"), "00");
    }
    const std::string whole = contentOf(state);
    ASSERT_EQ(whole.substr(whole.size() - 4), "end\n");
    std::vector<std::size_t> cuts;
    for (std::size_t at = whole.find('\n'); at + 1 < whole.size(); at = whole.find('\n', at + 1))
        cuts.push_back(at + 1);
    ASSERT_GT(cuts.size(), 100u);
    for (const std::size_t cut : {cuts[1], cuts[3], cuts[cuts.size() / 2], cuts.back()}) {
        SCOPED_TRACE(cut);
        put(state, whole.substr(0, cut));
        auto lib = library("state=" + state.string());
        EXPECT_EQ(lib->control("state", state.c_str()), -1);
        char errors[4096] = {};
        lib->query("settings_errors", errors, sizeof errors);
        EXPECT_NE(std::string(errors).find("damaged: it ends before its \"end\" line"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(ask(*lib, "83").substr(0, 4), "0000") << "readers as shipped";
        EXPECT_EQ(contentOf(state), whole.substr(0, cut));
    }
    put(state, whole + "reader 1\n");
    EXPECT_EQ(library("")->control("state", state.c_str()), -1);
    put(state, whole);
    EXPECT_EQ(library("")->control("state", state.c_str()), 0);
}

// It holds card keys: made 0600, and made 0600 again when it is replaced.
TEST(StateFile, ModeIsPrivate) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    const mode_t was = ::umask(022);
    {
        auto lib = library("state=" + state.string());
        ask(*lib, "80 05");
    }
    EXPECT_EQ(modeOf(state) & 07777, 0600u);
    ::chmod(state.c_str(), 0640);
    {
        auto lib = library("state=" + state.string());
        ask(*lib, "80 06");
    }
    ::umask(was);
    EXPECT_EQ(modeOf(state) & 07777, 0600u);
    EXPECT_NE(contentOf(state).find("address 06"), std::string::npos);
}

// A state path that is a link: the file it names is written, the link stays.
TEST(StateFile, LinkIsFollowed) {
    TempFolder folder;
    fs::create_directory(folder / "real");
    const fs::path link = folder / "readers.state";
    fs::create_symlink("real/file.state", link);
    {
        auto lib = library("state=" + link.string());
        ask(*lib, "80 07");
    }
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_NE(contentOf(folder / "real/file.state").find("address 07"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "real/file.state.lock"));
}

// Only a regular file of a state file's size is read; anything else is
// refused at once, by name.
TEST(StateFile, WhatIsNoStateFileIsRefusedAtOnce) {
    TempFolder folder;
    const fs::path fifo = folder / "fifo.state";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.state");
    const fs::path sparse = folder / "sparse.state";
    put(sparse, "");
    fs::resize_file(sparse, 3ULL << 30);
    const struct {
        fs::path path;
        const char *named;
    } cases[] = {
        {fifo, "not a regular file (a FIFO)"},
        {folder / "zero.state", "not a regular file (a character device)"},
        {sparse, "3221225472 bytes, more than the limit of 32 MiB"},
        {folder.path(), "not a regular file (a folder)"},
        {folder / "no/such.state", "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        auto lib = library("state=" + c.path.string());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        char errors[1024] = {};
        lib->query("settings_errors", errors, sizeof errors);
        EXPECT_NE(std::string(errors).find(c.named), std::string::npos) << errors;
        EXPECT_EQ(ask(*lib, "80 05"), "00");
    }
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(fs::file_size(sparse), 3ULL << 30);
}

// A full disk: the file keeps what it held, the change is said, and "save"
// reports it to the program.
TEST(StateFile, FullDiskKeepsTheFile) {
    TempFolder folder;
    const std::string why = smallfs::mount(folder.path().string(), 128 * 1024);
    if (!why.empty())
        GTEST_SKIP() << why;
    const fs::path state = folder / "readers.state";
    {
        auto lib = library("state=" + state.string());
        ASSERT_EQ(ask(*lib, "80 05"), "00");
    }
    const std::string before = contentOf(state);
    ASSERT_TRUE(smallfs::fill(folder.path().string()));
    auto lib = library("state=" + state.string());
    EXPECT_EQ(ask(*lib, "80 06"), "00");
    EXPECT_EQ(contentOf(state), before);
    EXPECT_EQ(lib->control("save", ""), -1);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "readers.state", "readers.state.lock"}));
}

// A state file in a folder that cannot be written (a read-only file system):
// its cards are read without a lock, which no program could need there; a
// change is made, said not written, and "save" reports it.
TEST(StateFile, ReadOnlyFolderIsReadWithoutALock) {
    TempFolder folder;
    const std::string why = smallfs::mount(folder.path().string(), 128 * 1024);
    if (!why.empty())
        GTEST_SKIP() << why;
    const fs::path state = folder / "readers.state";
    {
        auto lib = library("state=" + state.string());
        ASSERT_EQ(ask(*lib, "80 05"), "00");
    }
    fs::remove(folder / "readers.state.lock");
    ASSERT_EQ(::mount(nullptr, folder.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    auto lib = library("state=" + state.string());
    EXPECT_EQ(ask(*lib, "83").substr(0, 4), "0005");
    EXPECT_EQ(ask(*lib, "80 06"), "00");
    EXPECT_EQ(ask(*lib, "83").substr(0, 4), "0006");
    EXPECT_EQ(lib->control("save", ""), -1);
    EXPECT_NE(contentOf(state).find("address 05"), std::string::npos);
}
