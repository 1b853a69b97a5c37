// Several virtual readers: UIDs of their own, settings for one reader or all,
// calls on different readers in parallel, and the state file that keeps them
// from one run to the next.
#include "fakehidapi.h"
#include "hex.h"
#include "library.h"
#include "reply.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/prctl.h>
#include <sys/stat.h>

using namespace rfid;
using rfid::reader::Environment;
using rfid::reader::Library;
using rfid::virt::VirtualReader;
namespace fs = std::filesystem;

namespace {

#define KEY "5C3E9107D46A"

// Status and data of the reply (bytes 3 to n - 3) of a reader for a command text.
std::string ask(VirtualReader &reader, const std::string &command) {
    const std::string reply =
        bytesToHex(reader.exchange(hexToBytes(evenHexDigits(frameText(command, "00")))));
    EXPECT_TRUE(isWellFormedReply(reply)) << reply;
    return Reply(reply).dataFrom(3);
}

// The same through the library, on a device number; "" when nothing came back.
std::string ask(Library &library, int device, const std::string &command) {
    const std::vector<std::uint8_t> frame = hexToBytes(evenHexDigits(frameText(command, "00")));
    if (library.write(device, static_cast<int>(frame.size()), frame.data()) !=
        static_cast<int>(frame.size()))
        return "not written";
    std::array<unsigned char, 256> buffer{};
    const int got = library.read(device, kReadRequestBytes, buffer.data());
    if (got <= 0)
        return "";
    return Reply(bytesToHex(buffer.data(), static_cast<std::size_t>(got))).dataFrom(3);
}

std::unique_ptr<Library> virtualLibrary(const std::string &settings) {
    Environment environment;
    environment.backend = "virtual";
    environment.virtualSettings = settings;
    return std::make_unique<Library>(std::move(environment));
}

std::string uidPlus(const std::string &uid, int n) {
    std::vector<std::uint8_t> bytes = hexToBytes(uid);
    bytes.back() = static_cast<std::uint8_t>(bytes.back() + n);
    return bytesToHex(bytes);
}

std::string contentOf(const fs::path &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/rfid-state-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~TempFolder() { fs::remove_all(m_path); }
    fs::path operator/(const char *name) const { return m_path / name; }

private:
    fs::path m_path;
};

} // namespace

// Reader 0 keeps the documented cards; reader n adds n to the last byte of
// each UID and keeps the check bytes right.
TEST(VirtualReaders, EachReaderHasCardsOfItsOwn) {
    for (int n : {0, 1, 2, 27, 255}) {
        SCOPED_TRACE(n);
        VirtualReader reader(n);
        const std::string mifare = uidPlus("3A7C91E5", n);
        const std::string ultralight = uidPlus("5E31A7C2094B86", n);
        const std::vector<std::uint8_t> ul = hexToBytes(ultralight);
        const std::vector<std::uint8_t> m = hexToBytes(mifare);
        // Card number with both cards awake, then the manufacturer block.
        EXPECT_EQ(ask(reader, "25 26 00"), "0001" + mifare);
        EXPECT_EQ(ask(reader, "20 01 01 00 " KEY),
                  "00" + mifare + mifare + hexByte(bcc(m.data(), 4)) + "080400696A6B6C6D6E6F70");
        // Ultralight: UID, and pages 0 to 2 with check bytes 0 and 1.
        EXPECT_EQ(ask(reader, "E3 01"), "00" + ultralight);
        EXPECT_EQ(ask(reader, "E0 01 00").substr(0, 20),
                  "00" + ultralight.substr(0, 6) +
                      hexByte(static_cast<std::uint8_t>(0x88 ^ ul[0] ^ ul[1] ^ ul[2])) +
                      ultralight.substr(6, 8) + hexByte(bcc(ul.data() + 3, 4)));
        // Both ISO 15693 tags, least significant byte first.
        const std::string first = uidPlus("E004010012345678", n);
        const std::string second = uidPlus("E00700001A2B3C4D", n);
        auto wire = [](const std::string &uid) {
            std::vector<std::uint8_t> bytes = hexToBytes(uid);
            std::reverse(bytes.begin(), bytes.end());
            return bytesToHex(bytes);
        };
        EXPECT_EQ(ask(reader, "10 06 00 00"), "0002"
                                              "0000" +
                                                  wire(first) + "0000" + wire(second));
        // Type B: the PUPI in the ATQB, and ATTRIB with it.
        const std::string pupi = uidPlus("41300A10", n);
        EXPECT_EQ(ask(reader, "09"), "000C50" + pupi + "003C5E02008171");
        EXPECT_EQ(ask(reader, "0B" + pupi), "00");
        // A 4K card put in.
        EXPECT_TRUE(reader.configure("mifare", "4k"));
        EXPECT_EQ(ask(reader, "25 26 00"), "0001" + uidPlus("6D20B458", n));
    }
}

TEST(VirtualReaders, ListedAfterTheHidReaders) {
    fakehid::reset();
    auto lib = virtualLibrary("readers=3");
    std::vector<rfid_reader_info> readers(4);
    ASSERT_EQ(lib->list(readers.data(), 4), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(readers[static_cast<std::size_t>(n)].id, "virtual:" + std::to_string(n));
        EXPECT_STREQ(readers[static_cast<std::size_t>(n)].path, "");
    }
    std::array<rfid_reader_info, 1> one{};
    EXPECT_EQ(lib->list(one.data(), 1), 3);
    EXPECT_STREQ(one[0].id, "virtual:0");
}

TEST(VirtualReaders, HowManyReaders) {
    const struct {
        const char *key, *value;
        int result;
        int readers; // afterwards
    } steps[] = {
        {"readers", "3", 0, 3},    {"readers", "0", -1, 3},    {"readers", "257", -1, 3},
        {"readers", "2x", -1, 3},  {"readers", "", -1, 3},     {"readers", "-1", -1, 3},
        {"1.readers", "2", -1, 3}, {"0.state", "/tmp", -1, 3}, {"readers", "256", 0, 256},
        {"readers", "1", 0, 1},
    };
    auto lib = virtualLibrary("");
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key) + "=" + s.value);
        EXPECT_EQ(lib->control(s.key, s.value), s.result);
        EXPECT_EQ(lib->list(nullptr, 0), s.readers);
    }
}

TEST(VirtualReaders, ReadersTakenAwayAndBack) {
    auto lib = virtualLibrary("readers=3,delay_us=0");
    const int third = lib->open("virtual:2");
    ASSERT_GT(third, 0);
    EXPECT_EQ(lib->control("2.mifare", "out"), 0);
    EXPECT_EQ(ask(*lib, third, "25 26 00"), "00"
                                            "00"
                                            "5E31A7C2");
    EXPECT_EQ(lib->control("readers", "2"), 0);
    EXPECT_EQ(ask(*lib, third, "83"), "not written");
    char text[128];
    EXPECT_EQ(lib->error(third, text, sizeof text), RFID_ERROR_NO_READER);
    EXPECT_EQ(lib->open("virtual:2"), -1);
    EXPECT_EQ(lib->control("2.fault", "silent"), -1);
    // Back as shipped, under the same number.
    EXPECT_EQ(lib->control("readers", "3"), 0);
    EXPECT_EQ(ask(*lib, third, "25 26 00"), "00"
                                            "01"
                                            "3A7C91E7");
    EXPECT_EQ(lib->error(third, text, sizeof text), RFID_ERROR_NONE);
}

// Rows run in order on three readers: which of them answer afterwards.
TEST(VirtualReaders, SettingsForOneReaderOrAll) {
    auto lib = virtualLibrary("readers=3,delay_us=0,2.fault=silent");
    int devices[3];
    for (int n = 0; n < 3; ++n)
        devices[n] = lib->open(("virtual:" + std::to_string(n)).c_str());
    const struct {
        const char *key, *value;
        int result;
        std::array<bool, 3> answers;
    } steps[] = {
        {"", "", -1, {true, true, false}}, // as RFID_VIRTUAL left them
        {"fault", "silent", 0, {false, false, false}},
        {"1.fault", "none", 0, {false, true, false}},
        {"01.fault", "silent", 0, {false, false, false}}, // reader 1 again
        {"reset", "", 0, {true, true, true}},
        {"0.fault", "slow:1", 0, {true, true, true}},
        {"3.fault", "silent", -1, {true, true, true}},
        {"x.fault", "silent", -1, {true, true, true}},
        {"1.fault", "loud", -1, {true, true, true}},
        {"1.reset", "", 0, {true, true, true}},
        {"fault", "short", 0, {false, false, false}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key) + "=" + s.value);
        if (*s.key) {
            EXPECT_EQ(lib->control(s.key, s.value), s.result);
        }
        for (int n = 0; n < 3; ++n) {
            const std::string answer = ask(*lib, devices[n], "83");
            EXPECT_EQ(!answer.empty() && answer != "not written",
                      s.answers[static_cast<std::size_t>(n)])
                << "reader " << n << ": " << answer;
        }
    }
}

TEST(VirtualReaders, CardSettingsForOneReaderOrAll) {
    auto lib = virtualLibrary("readers=2,delay_us=0,1.mifare=out");
    const int first = lib->open("virtual:0");
    const int second = lib->open("virtual:1");
    EXPECT_EQ(ask(*lib, first, "20 00 01 04 " KEY).substr(0, 10), "003A7C91E5");
    EXPECT_EQ(ask(*lib, second, "20 00 01 04 " KEY), "0183");
    EXPECT_EQ(lib->control("mifare", "4k"), 0);
    EXPECT_EQ(ask(*lib, first, "25 26 00"), "00016D20B458");
    EXPECT_EQ(ask(*lib, second, "25 26 00"), "00016D20B459");
    EXPECT_EQ(lib->control("mifare", "2k"), -1);
}

// Two threads on two readers at 30 ms per report: one exchange is two
// reports (60 ms), ten of them 600 ms. Done one reader after the other they
// would take 1200 ms; side by side about 600.
TEST(VirtualReaders, TwoReadersServeTwoThreadsAtOnce) {
    auto lib = virtualLibrary("readers=2,delay_us=30000");
    const int devices[2] = {lib->open("virtual:0"), lib->open("virtual:1")};
    using Clock = std::chrono::steady_clock;
    Clock::duration took[2]{};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(ask(*lib, devices[t], "83"), "00"
                                                       "00"
                                                       "0F00000000010100");
            took[t] = Clock::now() - start;
        });
    for (std::thread &thread : threads)
        thread.join();
    const auto all = Clock::now() - start;
    for (const auto &one : took)
        EXPECT_GE(one, std::chrono::milliseconds(600));
    EXPECT_LT(all, std::chrono::milliseconds(1000));
}

// A thread that waits out the link's delay wakes on time: its timer slack is
// 1 ns, not the kernel's 50 us, which would add up to 0.1 ms to a 2 ms
// exchange. Without a delay nothing of the caller's thread is changed.
TEST(VirtualReaders, ThreadWaitingForTheLinkWakesOnTime) {
    const std::pair<const char *, int> cases[] = {{"delay_us=1000", 1}, {"delay_us=0", 50000}};
    for (const auto &[settings, slackNs] : cases) {
        auto lib = virtualLibrary(settings);
        int slack = -1;
        std::thread caller([&] {
            prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL);
            EXPECT_EQ(ask(*lib, 0, "83"), "00"
                                          "00"
                                          "0F00000000010100");
            slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        });
        caller.join();
        EXPECT_EQ(slack, slackNs) << settings;
    }
}

// A reader's state written out and read back into a fresh reader gives the
// same state, and the same answers.
TEST(VirtualReaders, SavedStateReadsBack) {
    VirtualReader reader(3);
    for (const char *command :
         {"80 2A", "82 0102030405060708", "21 00 01 05 " KEY " 00112233445566778899AABBCCDDEEFF",
          "21 00 01 07 " KEY " A0A1A2A3A4A5 FF078069 B0B1B2B3B4B5", "E1 01 01 03 F0000001",
          "E1 01 01 0F CAFEF00D", "12 00 1B 01 01020304", "13 00 1B", "17 00 42", "18 00",
          "19 00 24", "15 00 E00700001A2B3C50", "25 26 01"})
        ask(reader, command);
    reader.configure("typeb", "out");
    reader.configure("iso15693_tags", "2");

    const std::vector<std::string> lines = reader.saveState();
    VirtualReader copy(3);
    for (const std::string &line : lines)
        EXPECT_TRUE(copy.loadState(line)) << line;
    EXPECT_EQ(copy.saveState(), lines);
    for (const char *command : {"83", "20 02 01 04 B0B1B2B3B4B5", "20 00 01 05 " KEY, "25 26 00",
                                "E0 01 0F", "11 40 1B 01", "1B 10", "09"})
        EXPECT_EQ(ask(copy, command), ask(reader, command)) << command;
}

TEST(VirtualReaders, StateFileKeepsEveryReaderAcrossRuns) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    {
        auto lib = virtualLibrary("delay_us=0,state=" + state.string() + ",readers=2");
        const int first = lib->open("virtual:0");
        const int second = lib->open("virtual:1");
        EXPECT_FALSE(fs::exists(state)); // nothing changed yet
        EXPECT_EQ(ask(*lib, second, "80 05"), "00");
        EXPECT_TRUE(fs::exists(state));
        EXPECT_EQ(ask(*lib, first, "82 1122334455667788"), "00");
        EXPECT_EQ(ask(*lib, first, "21 00 01 04 " KEY " 00112233445566778899AABBCCDDEEFF"),
                  "003A7C91E5");
        EXPECT_EQ(ask(*lib, first, "E1 01 01 05 DEADBEEF"), "005E31A7C2094B86");
        EXPECT_EQ(lib->control("0.ultralight", "out"), 0);
        EXPECT_EQ(lib->control("0.typeb", "out"), 0);
        EXPECT_EQ(ask(*lib, second, "12 00 03 01 11223344"), "0000");
        EXPECT_EQ(ask(*lib, second, "13 00 03"), "0000");
        EXPECT_EQ(ask(*lib, second, "17 00 7A"), "0000");
        EXPECT_EQ(ask(*lib, second, "18 00"), "0000");
        EXPECT_EQ(ask(*lib, second, "19 00 5B"), "0000");
        EXPECT_EQ(ask(*lib, second, "15 00 E004010012345679"), "0000");
        EXPECT_EQ(lib->control("1.mifare", "4k"), 0);
        EXPECT_EQ(lib->control("1.iso15693_tags", "1"), 0);
        EXPECT_EQ(ask(*lib, second, "21 00 01 80 " KEY " 0F0E0D0C0B0A09080706050403020100"),
                  "006D20B459");
        EXPECT_EQ(ask(*lib, second, "06"), "00"); // both cards of reader 1 halted
    }
    // A later run: the file gives the readers, how many and as they were left.
    auto lib = virtualLibrary("delay_us=0,state=" + state.string());
    ASSERT_EQ(lib->list(nullptr, 0), 2);
    const int first = lib->open("virtual:0");
    const int second = lib->open("virtual:1");
    EXPECT_EQ(ask(*lib, first, "83"), "00"
                                      "00"
                                      "1122334455667788");
    EXPECT_EQ(ask(*lib, second, "83"), "00"
                                       "05"
                                       "0F00000000010100");
    EXPECT_EQ(ask(*lib, first, "20 00 01 04 " KEY), "003A7C91E5"
                                                    "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(ask(*lib, first, "E0 01 04"), "0183");
    EXPECT_EQ(ask(*lib, first, "09"), "0183");
    EXPECT_EQ(ask(*lib, second, "25 26 00"), "0183"); // halted: only a wake-up reaches them
    EXPECT_EQ(ask(*lib, second, "20 01 01 80 " KEY), "006D20B459"
                                                     "0F0E0D0C0B0A09080706050403020100");
    EXPECT_EQ(ask(*lib, second, "10 06 00 00"), "0001"
                                                "005B"
                                                "79563412000104E0");
    EXPECT_EQ(ask(*lib, second, "11 50 03 01"), "00"
                                                "00"
                                                "01"
                                                "11223344"); // selected, locked
    EXPECT_EQ(ask(*lib, second, "17 10 01"), "0194");        // AFI locked
    EXPECT_EQ(ask(*lib, second, "1B 10"), "0000"
                                          "0F"
                                          "79563412000104E0"
                                          "5B7A1B0301");
    // Reader 0's Ultralight back in: its page as written.
    EXPECT_EQ(lib->control("0.ultralight", "in"), 0);
    EXPECT_EQ(ask(*lib, first, "E0 01 05").substr(0, 10), "00DEADBEEF");

    // Written only when a command changes something.
    fs::remove(state);
    EXPECT_EQ(ask(*lib, first, "83"), "00"
                                      "00"
                                      "1122334455667788");
    EXPECT_EQ(ask(*lib, first, "20 00 01 04 " KEY).substr(0, 2), "00");
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(ask(*lib, first, "80 06"), "00");
    EXPECT_TRUE(fs::exists(state));
    // Nothing left beside it but its lock file.
    for (const auto &entry : fs::directory_iterator(state.parent_path()))
        EXPECT_TRUE(entry.path() == state || entry.path() == state.string() + ".lock")
            << "left behind: " << entry.path();
    // Taken off: nothing more is written.
    EXPECT_EQ(lib->control("state", ""), 0);
    fs::remove(state);
    EXPECT_EQ(ask(*lib, first, "80 07"), "00");
    EXPECT_FALSE(fs::exists(state));
}

// Only a command that stores writes the file: reads and halts, which a watch
// sends at every poll, leave it as it is; the next storing command writes
// what they left with its own change.
TEST(VirtualReaders, StateFileWrittenByStoringCommandsOnly) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    auto lib = virtualLibrary("delay_us=0,readers=2,state=" + state.string());
    const int first = lib->open("virtual:0");
    const int second = lib->open("virtual:1");
    ASSERT_EQ(ask(*lib, first, "80 05"), "00");
    const std::string written = contentOf(state);
    ASSERT_NE(written.find("address 05"), std::string::npos);
    struct stat before {};
    ASSERT_EQ(::stat(state.c_str(), &before), 0);
    for (const int device : {first, second})
        for (const char *command : {"83", "25 26 00", "20 00 01 04 " KEY, "E0 01 04", "06"})
            ask(*lib, device, command);
    EXPECT_EQ(ask(*lib, first, "25 26 00"), "0183") << "halted";
    struct stat after {};
    ASSERT_EQ(::stat(state.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
    EXPECT_EQ(contentOf(state), written);

    EXPECT_EQ(ask(*lib, second, "80 07"), "00");
    const std::string again = contentOf(state);
    EXPECT_NE(again.find("address 07"), std::string::npos);
    EXPECT_NE(again.find("halted"), std::string::npos) << again;
}

// Readers changed from threads of their own at once: the file is written
// while the others go on, and the last change of each is in it.
TEST(VirtualReaders, StateFileKeepsEveryThreadsLastChange) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    constexpr int kReaders = 4;
    {
        auto lib = virtualLibrary("delay_us=0,readers=4,state=" + state.string());
        std::vector<std::thread> threads;
        for (int r = 0; r < kReaders; ++r)
            threads.emplace_back([&, r] {
                const int device = lib->open(("virtual:" + std::to_string(r)).c_str());
                for (int address = 1; address <= 0x10 + r; ++address)
                    EXPECT_EQ(ask(*lib, device, "80 " + bytesToHex({std::uint8_t(address)})), "00");
            });
        for (std::thread &t : threads)
            t.join();
        // Written already, not only when the library ends.
        const std::string text = contentOf(state);
        for (int r = 0; r < kReaders; ++r)
            EXPECT_NE(text.find("reader " + std::to_string(r) + "\naddress " +
                                bytesToHex({std::uint8_t(0x10 + r)}) + "\n"),
                      std::string::npos)
                << r;
    }
    auto again = virtualLibrary("delay_us=0,state=" + state.string());
    for (int r = 0; r < kReaders; ++r)
        EXPECT_EQ(
            ask(*again, again->open(("virtual:" + std::to_string(r)).c_str()), "83").substr(0, 4),
            "00" + bytesToHex({std::uint8_t(0x10 + r)}));
}

// Readers polled from threads of their own, as a watch does, while another
// program changes every reader's card through the file: each thread finds
// its reader's new card.
TEST(VirtualReaders, StateFileChangeReachesEveryPollingThread) {
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    constexpr int kReaders = 4;
    auto watching = virtualLibrary("delay_us=0,readers=4,state=" + state.string());
    ASSERT_EQ(watching->control("mifare", "1k"), 0);
    std::atomic<int> polling{0};
    std::vector<std::string> seen(kReaders);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            const int device = watching->open(("virtual:" + std::to_string(r)).c_str());
            ++polling;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // A request of all cards, the halted too: a poll as watch sends it.
            while (std::chrono::steady_clock::now() < until &&
                   seen[static_cast<std::size_t>(r)] != "0001" + uidPlus("6D20B458", r))
                seen[static_cast<std::size_t>(r)] = ask(*watching, device, "25 52 00");
        });
    while (polling < kReaders)
        std::this_thread::yield();
    EXPECT_EQ(virtualLibrary("delay_us=0,state=" + state.string())->control("mifare", "4k"), 0);
    for (std::thread &t : threads)
        t.join();
    for (int r = 0; r < kReaders; ++r)
        EXPECT_EQ(seen[static_cast<std::size_t>(r)], "0001" + uidPlus("6D20B458", r)) << r;
}

// Another program's change of one reader is taken in for that reader alone:
// a card halted here on another reader, which the file does not hold, stays
// halted.
TEST(VirtualReaders, StateFileChangeOfOneReaderLeavesTheOthers) {
    TempFolder folder;
    const fs::path state = folder / "shared.state";
    auto watching = virtualLibrary("delay_us=0,readers=2,state=" + state.string());
    const int first = watching->open("virtual:0");
    const int second = watching->open("virtual:1");
    ASSERT_EQ(ask(*watching, first, "80 05"), "00");
    EXPECT_EQ(ask(*watching, first, "06"), "00");
    EXPECT_EQ(ask(*watching, first, "25 26 00"), "0183");
    EXPECT_EQ(contentOf(state).find("halted"), std::string::npos);

    EXPECT_EQ(virtualLibrary("delay_us=0,state=" + state.string())->control("1.mifare", "4k"), 0);
    EXPECT_EQ(ask(*watching, second, "25 26 00"), "00016D20B459") << "reader 1's new card";
    EXPECT_EQ(ask(*watching, first, "25 26 00"), "0183") << "reader 0 as this program left it";
    EXPECT_EQ(ask(*watching, first, "83").substr(0, 4), "0005");

    // A hand-written file, its comments and line ends as an editor leaves
    // them, is read as the same readers.
    std::string text = contentOf(state);
    std::string edited;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        edited += (line.rfind("address", 0) == 0 ? "  # the address\r\n  " : "") + line + "\r\n";
    }
    std::ofstream(state, std::ios::binary | std::ios::trunc) << edited;
    auto reading = virtualLibrary("delay_us=0,state=" + state.string());
    EXPECT_EQ(ask(*reading, reading->open("virtual:0"), "83").substr(0, 4), "0005");
    EXPECT_EQ(ask(*reading, reading->open("virtual:1"), "25 26 00"), "00016D20B459");
    EXPECT_EQ(ask(*watching, first, "83").substr(0, 4), "0005");
    EXPECT_EQ(ask(*watching, second, "25 26 00"), "00016D20B459");
}

// Two programs on one state file (two libraries here): what one leaves, the
// other reads before its next command, both ways; a file that is not
// understood leaves the readers as they are.
TEST(VirtualReaders, StateFileReplacedByAnotherProgramIsReadAgain) {
    TempFolder folder;
    const fs::path state = folder / "shared.state";
    auto watching = virtualLibrary("delay_us=0,state=" + state.string());
    const int reader = watching->open("virtual:0");
    EXPECT_EQ(ask(*watching, reader, "80 05"), "00");
    EXPECT_EQ(ask(*watching, reader, "25 52 00"), "00"
                                                  "01"
                                                  "3A7C91E5");

    // The other program starts from the file, takes the Mifare card out.
    auto other = virtualLibrary("delay_us=0,state=" + state.string() + ",mifare=out");
    // The Ultralight alone answers, and the address set before is kept.
    EXPECT_EQ(ask(*watching, reader, "25 52 00"), "00"
                                                  "00"
                                                  "5E31A7C2");
    EXPECT_EQ(ask(*watching, reader, "83").substr(0, 4), "0005");

    // And back: what the first one writes, the other one reads.
    EXPECT_EQ(ask(*watching, reader, "82 1122334455667788"), "00");
    EXPECT_EQ(ask(*other, other->open("virtual:0"), "83"), "00"
                                                           "05"
                                                           "1122334455667788");
    EXPECT_EQ(other->control("mifare", "in"), 0);
    EXPECT_EQ(ask(*watching, reader, "25 52 00"), "00"
                                                  "01"
                                                  "3A7C91E5");

    // Not understood: said, and the readers stay as they were.
    std::ofstream(state) << "readers many\n";
    EXPECT_EQ(ask(*watching, reader, "83"), "00"
                                            "05"
                                            "1122334455667788");
    EXPECT_EQ(ask(*watching, reader, "25 52 00"), "00"
                                                  "01"
                                                  "3A7C91E5");
    // Gone: the readers stay too; the next change writes it anew.
    fs::remove(state);
    EXPECT_EQ(ask(*watching, reader, "83"), "00"
                                            "05"
                                            "1122334455667788");
    EXPECT_EQ(ask(*watching, reader, "80 06"), "00");
    EXPECT_NE(contentOf(state).find("address 06"), std::string::npos);
}

TEST(VirtualReaders, StateFileThatCannotBeTakenIsLeftAlone) {
    const std::string head = "readers 1\nreader 0\naddress 05\n";
    const struct {
        const char *why;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only comments", "# nothing\n"},
        {"no count", "reader 0\naddress 05\n"},
        {"no readers", "readers 0\n"},
        {"too many readers", "readers 257\n"},
        {"reader beyond the count", "readers 1\nreader 1\n"},
        {"reader twice", head + "reader 0\n"},
        {"setting before a reader", "readers 1\naddress 05\n"},
        {"unknown setting", head + "colour blue\n"},
        {"bad byte", head + "record 0F000000000101\n"},
        {"manufacturer block that does not fit",
         head + "mifare.block 00 00112233445566778899AABBCCDDEEFF\n"},
        {"block past the card",
         head + "mifare 1k in awake\nmifare.block 40 " + std::string(32, '0') + "\n"},
        {"card size", head + "mifare 2k in awake\n"},
        {"fixed page", head + "ultralight.page 02 00000000\n"},
        {"selected tag out of the field", head + "iso15693 1 1\n"},
        {"lock word", head + "iso15693.block 0 00 00000000 shut\n"},
        {"words left over", head + "typeb in now\n"},
    };
    TempFolder folder;
    const fs::path state = folder / "readers.state";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::ofstream(state) << c.text;
        // At load time: refused, the readers as shipped, the file untouched.
        auto lib = virtualLibrary("delay_us=0,state=" + state.string());
        EXPECT_EQ(ask(*lib, 0, "83"), "00"
                                      "00"
                                      "0F00000000010100");
        EXPECT_EQ(ask(*lib, 0, "80 09"), "00");
        // At run time: refused, the readers as they were.
        EXPECT_EQ(lib->control("state", state.c_str()), -1);
        EXPECT_EQ(ask(*lib, 0, "83"), "00"
                                      "09"
                                      "0F00000000010100");
        EXPECT_EQ(ask(*lib, 0, "80 0A"), "00");
        EXPECT_EQ(contentOf(state), c.text);
    }
    // A folder is no file; a file that is not there: readers as shipped.
    auto lib = virtualLibrary("delay_us=0,0.mifare=out");
    EXPECT_EQ(lib->control("state", state.parent_path().c_str()), -1);
    EXPECT_EQ(ask(*lib, 0, "25 26 00"), "00"
                                        "00"
                                        "5E31A7C2");
    EXPECT_EQ(lib->control("state", (folder / "new.state").c_str()), 0);
    EXPECT_EQ(ask(*lib, 0, "25 26 00"), "00"
                                        "01"
                                        "3A7C91E5");
    EXPECT_EQ(lib->control("mifare", "out"), 0);
    EXPECT_EQ(contentOf(folder / "new.state").rfind("# Virtual readers", 0), 0u);
}

// The trace is shared: readers on different threads add whole lines to it.
TEST(VirtualReaders, TraceTakesWholeLinesFromEveryReader) {
    TempFolder folder;
    const fs::path trace = folder / "wire.trace";
    auto lib = virtualLibrary("readers=3,delay_us=0");
    ASSERT_EQ(lib->control("trace", trace.c_str()), 0);
    constexpr int kExchanges = 100;
    std::vector<std::thread> threads;
    for (int n = 0; n < 3; ++n)
        threads.emplace_back([&, n] {
            const int device = lib->open(("virtual:" + std::to_string(n)).c_str());
            for (int i = 0; i < kExchanges; ++i)
                ask(*lib, device, "83");
        });
    for (std::thread &thread : threads)
        thread.join();
    std::ifstream in(trace);
    int written = 0, read = 0;
    for (std::string line; std::getline(in, line);) {
        // "HH:MM:SS.mmm > AA 00 01 83 82 BB" or "... < " and the 15-byte reply.
        ASSERT_GE(line.size(), 14u) << line;
        const std::string bytes = line.substr(14);
        if (line.compare(12, 2, " >") == 0 && bytes == " AA 00 01 83 82 BB")
            ++written;
        else if (line.compare(12, 2, " <") == 0 &&
                 bytes == " AA 00 0A 00 00 0F 00 00 00 00 01 01 00 05 BB")
            ++read;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(written, 3 * kExchanges);
    EXPECT_EQ(read, 3 * kExchanges);
}
