// Settings of the virtual readers and the library that do not fit: each is
// refused, named once with its value and what is allowed, and changes
// nothing. Faults are those of the library's table; a slow reader's read
// gives up after the HID path's time-out.
#include "hex.h"
#include "hidlayout.h"
#include "library.h"
#include "reply.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace rfid;
using rfid::reader::Environment;
using rfid::reader::Library;

namespace {

// The answer to 83 (read the serial record) of a reader as shipped.
const std::string kShipped = "00000F00000000010100";

std::unique_ptr<Library> library(const std::string &settings, const std::string &backend = "") {
    Environment environment;
    environment.backend = backend;
    environment.virtualSettings = settings;
    return std::make_unique<Library>(std::move(environment));
}

std::string query(Library &lib, const char *key) {
    std::array<char, 4096> text{};
    lib.query(key, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Status and data of the reply (bytes 3 on) to a command text on device 0;
// "" when none came.
std::string ask(Library &lib, const std::string &command) {
    const std::vector<std::uint8_t> frame = hexToBytes(evenHexDigits(frameText(command, "00")));
    if (lib.write(0, static_cast<int>(frame.size()), frame.data()) !=
        static_cast<int>(frame.size()))
        return "not written";
    std::array<unsigned char, 256> buffer{};
    const int got = lib.read(0, kReadRequestBytes, buffer.data());
    return got <= 0 ? ""
                    : Reply(bytesToHex(buffer.data(), static_cast<std::size_t>(got))).dataFrom(3);
}

} // namespace

TEST(VirtualSettings, WrongValuesAreNamedOnceWithWhatIsAllowed) {
    const struct {
        const char *setting;
        const char *allowed;
    } cases[] = {
        {"readers=0", "readers is a whole number from 1 to 256"},
        {"readers=-1", "readers is a whole number from 1 to 256"},
        {"readers=100000", "readers is a whole number from 1 to 256"},
        {"readers=abc", "readers is a whole number from 1 to 256"},
        {"delay_us=abc", "delay_us is a whole number from 0 to 60000000"},
        {"delay_us=-5", "delay_us is a whole number from 0 to 60000000"},
        {"delay_us=99999999999999999999", "delay_us is a whole number from 0 to 60000000"},
        {"fault=bogus",
         "fault is one of none, silent, silent:HH, short, slow:MS, raw:HEX, unstored"},
        {"fault=slow:abc", "fault=slow:MS takes MS a whole number from 0 to 600000"},
        {"fault=slow", "fault is one of"},
        {"fault=silent:5", "fault=silent:HH takes HH a command code, two hex digits"},
        {"fault=unstored:1", "fault is one of"},
        {"fault=raw:XYZ", "fault=raw:HEX takes 1 to 255 bytes in hex"},
        {"fault=raw:ABC", "fault=raw:HEX takes 1 to 255 bytes in hex"},
        {"999.fault=silent", "there is no reader 999 (readers 0 to 0"},
        {"0.readers=2", "readers is for all readers, not one"},
        {"iso15693_tags=7", "iso15693_tags is 0, 1 or 2"},
        {"mifare=2k", "mifare is 1k or 4k (a fresh card), in or out"},
        {"typeb=maybe", "typeb is in or out"},
        {"reset=now", "reset takes no value"},
        {"colour=blue", "no such key; the keys are readers, state, "},
        {"state_wait_ms=x", "state_wait_ms is a whole number from 0 to 600000"},
        {"state_defer=yes", "state_defer is 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        testing::internal::CaptureStderr();
        auto lib = library(std::string("delay_us=0,") + c.setting, "virtual");
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string errors = query(*lib, "settings_errors");
        EXPECT_EQ(errors.find('\n'), std::string::npos) << "one line: " << errors;
        EXPECT_EQ(errors.rfind(std::string("RFID_VIRTUAL: '") + c.setting + "' not taken: ", 0), 0u)
            << errors;
        EXPECT_NE(errors.find(c.allowed), std::string::npos) << errors;
        EXPECT_EQ(said, "rfid: " + errors + "\n");
        // Nothing changed: one reader as shipped, answering at once.
        EXPECT_EQ(lib->list(nullptr, 0), 1);
        EXPECT_EQ(ask(*lib, "83"), kShipped);
    }
    // Through rfidReaderControl: -1, and nothing changes either.
    auto lib = library("delay_us=0", "virtual");
    EXPECT_EQ(lib->control("fault", "bogus"), -1);
    EXPECT_EQ(lib->control("readers", "0"), -1);
    EXPECT_EQ(lib->control("mifare", "2k"), -1);
    EXPECT_EQ(ask(*lib, "83"), kShipped);
    EXPECT_EQ(query(*lib, "settings_errors"), "");
}

TEST(VirtualSettings, ReaderBackendAndDeviceThatAreNone) {
    for (const char *backend : {"unknown", "VIRTUAL", "Hid"}) {
        SCOPED_TRACE(backend);
        testing::internal::CaptureStderr();
        auto lib = library("", backend);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string line = std::string("RFID_READER: '") + backend +
                                 "' is no backend: hid, virtual or pcsc (hid is used)";
        EXPECT_EQ(query(*lib, "settings_errors"), line);
        EXPECT_EQ(said, "rfid: " + line + "\n");
    }
    for (const char *backend : {"", "hid", "virtual"})
        EXPECT_EQ(query(*library("", backend), "settings_errors"), "") << backend;

    Environment environment;
    environment.device = "virtual:7";
    testing::internal::CaptureStderr();
    Library lib(environment);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(query(lib, "settings_errors")
                  .rfind("RFID_READER_DEVICE: 'virtual:7' is not a reader "
                         "id",
                         0),
              0u);
}

// Every fault of the table is taken, with its argument where it has one:
// the settings are checked against that table, not against a list of their own.
TEST(VirtualSettings, EveryFaultOfTheTableIsTaken) {
    auto lib = library("delay_us=0", "virtual");
    ASSERT_FALSE(reader::faultKinds().empty());
    // An argument of each kind the table names: a frame, a command code, a time.
    const std::map<std::string, std::string> arguments{
        {"HEX", "AA0001838 2BB"}, {"HH", "E3"}, {"MS", "5"}};
    for (const reader::FaultKind &kind : reader::faultKinds()) {
        std::string value = kind.name;
        if (kind.argument)
            value += ":" + arguments.at(kind.argument);
        EXPECT_EQ(lib->control("fault", value.c_str()), 0) << value;
        EXPECT_EQ(lib->control("0.fault", value.c_str()), 0) << value;
    }
    EXPECT_EQ(lib->control("fault", "none"), 0);
    EXPECT_EQ(ask(*lib, "83"), kShipped);
}

// A reply later than the HID path's time-out for its first report is not
// had, as with a real reader: the read ends at the time-out with nothing.
TEST(VirtualSettings, SlowReaderGivesUpAtTheReadTimeOut) {
    using namespace std::chrono;
    auto lib = library("delay_us=0,fault=slow:5000", "virtual");
    const auto start = steady_clock::now();
    EXPECT_EQ(ask(*lib, "83"), "");
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_GE(took, reader::hid::kFirstReportTimeoutMs);
    EXPECT_LT(took, 4000) << "waited for the slow reply";
    // One within the time-out comes, late.
    ASSERT_EQ(lib->control("fault", "slow:50"), 0);
    EXPECT_EQ(ask(*lib, "83"), kShipped);
    // The late reply of before does not come with the next command either.
    ASSERT_EQ(lib->control("fault", "slow:5000"), 0);
    EXPECT_EQ(ask(*lib, "80 05"), "");
    ASSERT_EQ(lib->control("fault", "none"), 0);
    EXPECT_EQ(ask(*lib, "83"), "00050F00000000010100");
}

// The readers files are read only when they are regular files of a readers
// file's size: a FIFO or /dev/zero there neither holds the start up nor
// fills the memory.
TEST(VirtualSettings, ReadersFilesThatAreNoFilesAreSkipped) {
    char folder[] = "/tmp/rfid-readers-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string fifo = std::string(folder) + "/readers.fifo";
    const std::string zero = std::string(folder) + "/readers.zero";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    Environment environment;
    environment.readerFiles = {fifo, zero};
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    Library lib(environment);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(query(lib, "ids"), "1209:0001");
    EXPECT_NE(said.find("reader ids in " + fifo + " not read: not a regular file (a FIFO)"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find("reader ids in " + zero + " not read: not a regular file (a character device)"),
        std::string::npos)
        << said;
    ::unlink(fifo.c_str());
    ::unlink(zero.c_str());
    ::rmdir(folder);
}
