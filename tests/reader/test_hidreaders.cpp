// The reader library's USB HID side on a scripted hidapi (fakehidapi.h) and a
// sysfs tree of its own: which readers are found and by which id, opening
// them, losing and finding them again, what it says when something is wrong.
#include "fakehidapi.h"
#include "hex.h"
#include "hidbus.h"
#include "hidlayout.h"
#include "library.h"
#include "virtualreader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace rfid::reader;
namespace fs = std::filesystem;
using fakehid::Bytes;

namespace {

const Bytes kReadCommand = rfid::buildFrame(0x00, 0x83, {}); // address and serial record

struct Outcome {
    int written = 0;
    int got = 0;
    Bytes reply;
    int error = 0;
    std::string details;
};

Outcome exchange(Library &library, int device, const Bytes &frame = kReadCommand) {
    Outcome o;
    o.written = library.write(device, static_cast<int>(frame.size()), frame.data());
    if (o.written == static_cast<int>(frame.size())) {
        std::array<unsigned char, 256> buffer{};
        o.got = library.read(device, rfid::kReadRequestBytes, buffer.data());
        if (o.got > 0)
            o.reply.assign(buffer.begin(), buffer.begin() + o.got);
    }
    char text[256];
    o.error = library.error(device, text, sizeof text);
    o.details = text;
    return o;
}

class HidReaders : public ::testing::Test {
protected:
    void SetUp() override {
        fakehid::reset();
        char name[] = "/tmp/rfid-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_root = name;
    }
    void TearDown() override {
        EXPECT_TRUE(fakehid::script().strayOpens.empty())
            << "hid_open_path was given " << fakehid::script().strayOpens.front();
        fs::remove_all(m_root);
        fakehid::reset();
    }

    // The sysfs entry of a hidraw node: class/hidraw/<node>/device leads to
    // devices/<devicePath>.
    void sysfs(const std::string &node, const std::string &devicePath) {
        const fs::path device = m_root / "devices" / devicePath;
        const fs::path entry = m_root / "class" / "hidraw" / node;
        fs::create_directories(device);
        fs::remove_all(entry);
        fs::create_directories(entry);
        fs::create_directory_symlink(device, entry / "device");
    }

    // A reader at a USB port ("1-1.4"), as /dev/<node>, answering like the
    // virtual reader with the given number.
    fakehid::Device &plug(const std::string &node, const std::string &port,
                          std::wstring serial = L"", int reader = 0) {
        const std::string bus = port.substr(0, port.find('-'));
        std::string chain = "pci0000:00/0000:00:14.0/usb" + bus;
        for (std::size_t dot = port.find('.'); dot != std::string::npos;
             dot = port.find('.', dot + 1))
            chain += '/' + port.substr(0, dot);
        chain += '/' + port + '/' + port + ":1.0/0003:1209:0001.00" + node.substr(6);
        sysfs(node, chain);
        fakehid::Device d;
        d.path = "/dev/" + node;
        d.serial = std::move(serial);
        auto model = std::make_shared<rfid::virt::VirtualReader>(reader);
        d.answer = [model](const Bytes &frame) { return model->exchange(frame); };
        fakehid::script().devices.push_back(std::move(d));
        return fakehid::script().devices.back();
    }

    // A HID interface of the USB device at port (no hubs), with ids and the
    // report descriptor of a fixture file ("" for none), answering like the
    // virtual reader in the layout given.
    fakehid::Device &plugInterface(const std::string &node, const std::string &port,
                                   const std::string &interface, unsigned short vendor,
                                   unsigned short product, const std::string &fixture,
                                   const hid::ReportLayout &layout = {}) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04X:%04X", vendor, product);
        const std::string bus = port.substr(0, port.find('-'));
        const std::string chain = "pci0000:00/0000:00:14.0/usb" + bus + '/' + port + '/' + port +
                                  ':' + interface + "/0003:" + ids + ".00" + node.substr(6);
        sysfs(node, chain);
        if (!fixture.empty()) {
            std::ifstream in(fs::path(RFID_DESCRIPTOR_FIXTURES) / (fixture + ".hex"));
            std::ofstream out(m_root / "devices" / chain / "report_descriptor", std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                std::istringstream words(line.substr(0, line.find('#')));
                for (std::string word; words >> word;)
                    out.put(static_cast<char>(std::stoul(word, nullptr, 16)));
            }
        }
        fakehid::Device d;
        d.path = "/dev/" + node;
        d.vendor = vendor;
        d.product = product;
        d.outputBytes = layout.outputBytes;
        d.inputBytes = layout.inputBytes;
        d.outputId = layout.outputId;
        d.inputId = layout.inputId;
        auto model = std::make_shared<rfid::virt::VirtualReader>(0);
        d.answer = [model](const Bytes &frame) { return model->exchange(frame); };
        fakehid::script().devices.push_back(std::move(d));
        return fakehid::script().devices.back();
    }

    std::unique_ptr<Library> library(Environment environment = {}) {
        environment.sysfsRoot = m_root.string();
        environment.now = [this] { return m_now; };
        return std::make_unique<Library>(std::move(environment));
    }

    fs::path m_root;
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
};

std::vector<rfid_reader_info> listOf(Library &library) {
    std::vector<rfid_reader_info> readers(16);
    const int n = library.list(readers.data(), static_cast<int>(readers.size()));
    readers.resize(static_cast<std::size_t>(std::max(n, 0)));
    return readers;
}

} // namespace

TEST_F(HidReaders, IdIsTheUsbPortFromSysfs) {
    const struct {
        const char *path;
        const char *device; // below devices/, "" for no sysfs entry
        const char *id;
    } cases[] = {
        {"/dev/hidraw3", "pci0000:00/0000:00:14.0/usb1/1-1/1-1.4/1-1.4:1.0/0003:1209:0001.0005",
         "usb:1-1.4"},
        {"/dev/hidraw0", "pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/0003:1209:0001.0001", "usb:2-3"},
        {"/dev/hidraw1", "usb3/3-1/3-1.2/3-1.2.7/3-1.2.7:1.0/0003:1209:0001.0002", "usb:3-1.2.7"},
        // A second HID interface of the same USB device.
        {"/dev/hidraw4", "pci0000:00/usb1/1-2/1-2:1.1/0003:1209:0001.0007", "usb:1-2:1.1"},
        // Not on USB (uhid, Bluetooth): no port, the path names it.
        {"/dev/hidraw5", "virtual/misc/uhid/0005:1209:0001.0008", "hid:/dev/hidraw5"},
        {"/dev/hidraw9", "", "hid:/dev/hidraw9"},
        {"/dev/usb/hiddev0", "", "hid:/dev/usb/hiddev0"},
        {"/dev/hidrawx", "", "hid:/dev/hidrawx"},
    };
    for (const auto &c : cases) {
        const std::string node = fs::path(c.path).filename();
        if (*c.device)
            sysfs(node, c.device);
        EXPECT_EQ(readerIdOf(m_root.string(), c.path), c.id) << c.path;
    }
}

// The ids readerIdOf gives are the USB ids taken; anything else after "usb:"
// names no reader and is refused as such, never tried as one.
TEST(UsbReaderIds, OnlyTheShapeOfAUsbPort) {
    for (const char *id : {"usb:1-1", "usb:1-1.4", "usb:3-1.2.7", "usb:1-2:1.1", "usb:12-10.3:2.0"})
        EXPECT_TRUE(isUsbReaderId(id)) << id;
    for (const char *id : {"usb:", "usb:zz", "usb:1", "usb:1-", "usb:-1", "usb:1-1.", "usb:1-1..2",
                           "usb:1-1:", "usb:1-1:1", "usb:1-1:1.x", "usb:1-1:1.1.1", "usb:1-1 ",
                           "hid:/dev/hidraw0", "pcsc:reader"})
        EXPECT_FALSE(isUsbReaderId(id)) << id;
}

TEST_F(HidReaders, TwinReadersAreToldApartByPortAndListedOncePerPath) {
    // Two readers alike in every id, without a serial or with the same one.
    for (const std::wstring serial : {L"", L"0001"}) {
        SCOPED_TRACE(serial.empty() ? "no serial" : "same serial");
        fakehid::reset();
        plug("hidraw2", "1-1", serial, 0).usages = 3;
        plug("hidraw5", "1-2", serial, 7).usages = 2;
        auto lib = library();

        const std::vector<rfid_reader_info> readers = listOf(*lib);
        ASSERT_EQ(readers.size(), 3u); // two readers, then the virtual one
        EXPECT_STREQ(readers[0].id, "usb:1-1");
        EXPECT_STREQ(readers[0].path, "/dev/hidraw2");
        EXPECT_EQ(readers[0].vendor_id, 0x1209);
        EXPECT_EQ(readers[0].product_id, 0x0001);
        EXPECT_STREQ(readers[0].product, "Reader");
        EXPECT_STREQ(readers[1].id, "usb:1-2");
        EXPECT_STREQ(readers[1].path, "/dev/hidraw5");
        EXPECT_STREQ(readers[2].id, "virtual:0");
        EXPECT_EQ(lib->list(nullptr, 0), 3);

        // Each device number reaches its own reader.
        const int first = lib->open("usb:1-1");
        const int second = lib->open("usb:1-2");
        EXPECT_EQ(lib->open("usb:1-2"), second);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, first);
        EXPECT_EQ(exchange(*lib, second).got, 15);
        EXPECT_EQ(exchange(*lib, first).got, 15);
        EXPECT_EQ(exchange(*lib, second).got, 15);
        EXPECT_EQ(fakehid::device("/dev/hidraw2").frames.size(), 1u);
        EXPECT_EQ(fakehid::device("/dev/hidraw5").frames.size(), 2u);
    }
}

TEST_F(HidReaders, FurtherIdsComeFromTheEnvironmentAndTheSettingsFiles) {
    const fs::path system = m_root / "etc-readers";
    const fs::path user = m_root / "user-readers";
    std::ofstream(system) << "# readers of this site\n"
                          << "abcd:0002\n"
                          << "  ABCD:0003   # the newer model\n"
                          << "\n"
                          << "not an id\n"
                          << "0000:0001\n";
    std::ofstream(user) << "1209:0001\n" // the default again: listed once
                        << "beef:0004\n";
    Environment environment;
    environment.vendorId = "1111";
    environment.productId = "2222";
    environment.readerFiles = {system.string(), user.string(), (m_root / "none").string()};

    const struct {
        const char *node;
        unsigned short vendor, product;
        bool listed;
    } devices[] = {
        {"hidraw0", 0x1209, 0x0001, true},  {"hidraw1", 0x1111, 0x2222, true},
        {"hidraw2", 0xabcd, 0x0002, true},  {"hidraw3", 0xabcd, 0x0003, true},
        {"hidraw4", 0xbeef, 0x0004, true},  {"hidraw5", 0x5555, 0x6666, false},
        {"hidraw6", 0x1209, 0x0002, false},
    };
    for (const auto &d : devices) {
        auto &device = plug(d.node, "1-" + std::string(d.node + 6));
        device.vendor = d.vendor;
        device.product = d.product;
    }
    auto lib = library(environment);

    char text[256];
    EXPECT_EQ(lib->query("ids", text, sizeof text), 49);
    EXPECT_STREQ(text, "1209:0001 1111:2222 abcd:0002 abcd:0003 beef:0004");
    std::vector<std::string> listed;
    for (const rfid_reader_info &info : listOf(*lib))
        listed.push_back(info.path);
    std::vector<std::string> expected;
    for (const auto &d : devices)
        if (d.listed)
            expected.push_back(std::string("/dev/") + d.node);
    expected.push_back(""); // the virtual reader
    std::sort(listed.begin(), listed.end() - 1);
    EXPECT_EQ(listed, expected);

    // Every HID device, whatever its ids, for finding a reader's ids.
    std::vector<rfid_reader_info> all(16);
    ASSERT_EQ(lib->listHid(all.data(), 16), 7);
    EXPECT_STREQ(all[5].id, "hid:/dev/hidraw5");
    EXPECT_EQ(all[5].vendor_id, 0x5555);

    EXPECT_EQ(lib->query("settings_files", text, sizeof text),
              static_cast<int>(system.string().size() + user.string().size() +
                               (m_root / "none").string().size() + 2));
    EXPECT_EQ(std::string(text),
              system.string() + '\n' + user.string() + '\n' + (m_root / "none").string());
}

TEST_F(HidReaders, DeviceZeroTakesTheFirstReaderOrTheOneChosen) {
    plug("hidraw1", "1-1");
    plug("hidraw2", "1-2");
    const struct {
        const char *chosen; // RFID_READER_DEVICE
        const char *reaches;
    } cases[] = {{"", "/dev/hidraw1"}, {"usb:1-2", "/dev/hidraw2"}, {"usb:1-1", "/dev/hidraw1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen);
        for (auto &d : fakehid::script().devices)
            d.frames.clear();
        Environment environment;
        environment.device = c.chosen;
        auto lib = library(environment);
        char id[64];
        lib->query("device", id, sizeof id);
        EXPECT_STREQ(id, c.chosen); // "" until the first reader is found
        EXPECT_EQ(exchange(*lib, 0).got, 15);
        EXPECT_EQ(fakehid::device(c.reaches).frames.size(), 1u);
        lib->query("device", id, sizeof id);
        EXPECT_EQ(readerIdOf(m_root.string(), c.reaches), id);
    }
}

TEST_F(HidReaders, DeviceZeroSharesTheReaderOfTheSameId) {
    plug("hidraw1", "1-1");
    Environment environment;
    environment.device = "usb:1-1";
    auto lib = library(environment);
    const int number = lib->open("usb:1-1");
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(exchange(*lib, number).got, 15);
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").opens, 1);
    EXPECT_EQ(fakehid::script().openHandles, 1);
    // Closed through its number: the next write opens it again.
    EXPECT_EQ(lib->close(number), 0);
    EXPECT_EQ(fakehid::script().openHandles, 0);
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").opens, 2);
    EXPECT_EQ(lib->close(99), -1);
}

TEST_F(HidReaders, PermissionDeniedSaysThePathAndTheReason) {
    plug("hidraw3", "1-1.4").permissionDenied = true;
    auto lib = library();
    const int number = lib->open("usb:1-1.4");
    for (int device : {0, number}) {
        const Outcome o = exchange(*lib, device);
        EXPECT_EQ(o.written, -1);
        EXPECT_EQ(o.error, RFID_ERROR_OPEN_FAILED);
        EXPECT_EQ(o.details, "/dev/hidraw3: Permission denied");
    }
    // Details cut to the room given, NUL-ended.
    char small[8];
    EXPECT_EQ(lib->error(number, small, sizeof small), RFID_ERROR_OPEN_FAILED);
    EXPECT_STREQ(small, "/dev/hi");
    EXPECT_EQ(lib->error(number, nullptr, 0), RFID_ERROR_OPEN_FAILED);
    EXPECT_EQ(lib->error(42, small, sizeof small), -1);

    // Permission given: found at the next look, a second later.
    fakehid::device("/dev/hidraw3").permissionDenied = false;
    EXPECT_EQ(exchange(*lib, number).error, RFID_ERROR_OPEN_FAILED);
    m_now += std::chrono::seconds(1);
    const Outcome o = exchange(*lib, number);
    EXPECT_EQ(o.got, 15);
    EXPECT_EQ(o.error, RFID_ERROR_NONE);
    EXPECT_EQ(o.details, "");
}

TEST_F(HidReaders, NoReaderAttached) {
    auto lib = library();
    const Outcome o = exchange(*lib, 0);
    EXPECT_EQ(o.written, -1);
    EXPECT_EQ(o.error, RFID_ERROR_NO_READER);
    EXPECT_EQ(o.details, "no reader with the USB ids 1209:0001 is attached");
    EXPECT_EQ(fakehid::script().enumerations, 1);
    // A reader of its own number that is not there: the same.
    const int number = lib->open("usb:2-1");
    ASSERT_GT(number, 0);
    EXPECT_EQ(exchange(*lib, number).error, RFID_ERROR_NO_READER);

    fakehid::script().initFails = true;
    auto broken = library();
    EXPECT_EQ(broken->list(nullptr, 0), -1);
    EXPECT_EQ(exchange(*broken, 0).details, "the USB HID layer cannot be started");
}

TEST_F(HidReaders, UnpluggedInTheMiddleOfAReplyAndPluggedBackLater) {
    // A reply of two reports (L = 100); the reader is pulled out after the first.
    fakehid::Device &reader = plug("hidraw3", "1-1.4");
    reader.answer = [](const Bytes &) { return fakehid::replyFrame(0x00, Bytes(99, 0x5A)); };
    reader.unplugAtRead = 2;
    Environment environment;
    environment.device = "usb:1-1.4";
    auto lib = library(environment);
    const int enumerations = fakehid::script().enumerations;

    Outcome o = exchange(*lib, 0);
    EXPECT_EQ(o.written, 6);
    EXPECT_EQ(o.got, -1);
    EXPECT_EQ(o.error, RFID_ERROR_DISCONNECTED);
    EXPECT_EQ(o.details,
              "/dev/hidraw3: hid_read_timeout: unexpected poll error (device disconnected)");
    EXPECT_EQ(fakehid::script().openHandles, 0); // closed
    EXPECT_EQ(fakehid::script().enumerations, enumerations + 1);

    // Absent: looked for at once, then not again within the second; a write
    // in between fails at once.
    const auto lost = m_now;
    for (int ms : {0, 400, 800}) {
        m_now = lost + std::chrono::milliseconds(ms);
        o = exchange(*lib, 0);
        EXPECT_EQ(o.written, -1);
        EXPECT_EQ(o.error, RFID_ERROR_NO_READER);
        EXPECT_EQ(o.details, "usb:1-1.4: not attached");
    }
    EXPECT_EQ(fakehid::script().enumerations, enumerations + 2);

    // Back at the same port under another hidraw number: not seen before the
    // next look, found at it.
    plug("hidraw7", "1-1.4");
    fakehid::script().devices.erase(fakehid::script().devices.begin());
    m_now = lost + std::chrono::milliseconds(900);
    EXPECT_EQ(exchange(*lib, 0).error, RFID_ERROR_NO_READER);
    EXPECT_EQ(fakehid::script().enumerations, enumerations + 2);
    m_now = lost + std::chrono::milliseconds(1000);
    o = exchange(*lib, 0);
    EXPECT_EQ(o.got, 15);
    EXPECT_EQ(o.error, RFID_ERROR_NONE);
    EXPECT_EQ(fakehid::script().enumerations, enumerations + 3);
    EXPECT_EQ(fakehid::device("/dev/hidraw7").frames.size(), 1u);
}

TEST_F(HidReaders, FirstReaderFoundIsFoundAgainBeforeAnotherOne) {
    fakehid::Device &reader = plug("hidraw3", "1-2");
    reader.unplugAtRead = 1;
    auto lib = library();
    EXPECT_EQ(exchange(*lib, 0).error, RFID_ERROR_DISCONNECTED);
    // Another reader comes at a port listed first, the first one back later:
    // device 0 keeps to the reader it had.
    plug("hidraw0", "1-1");
    fakehid::device("/dev/hidraw3").present = true;
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw3").frames.size(), 2u);
    EXPECT_TRUE(fakehid::device("/dev/hidraw0").frames.empty());
    // Gone for good: the other one is taken.
    fakehid::device("/dev/hidraw3").present = false;
    fakehid::device("/dev/hidraw3").unplugAtRead = fakehid::device("/dev/hidraw3").reads + 1;
    EXPECT_EQ(exchange(*lib, 0).error, RFID_ERROR_DISCONNECTED);
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw0").frames.size(), 1u);
    char id[64];
    lib->query("device", id, sizeof id);
    EXPECT_STREQ(id, "usb:1-1");
}

TEST_F(HidReaders, ReaderWithASerialIsFoundAgainAtAnotherPort) {
    plug("hidraw3", "1-1", L"RD-0042").unplugAtRead = 2;
    auto lib = library();
    const int number = lib->open("usb:1-1");
    EXPECT_EQ(exchange(*lib, number).got, 15);
    EXPECT_EQ(exchange(*lib, number).error, RFID_ERROR_DISCONNECTED);
    plug("hidraw8", "2-4", L"RD-0042");
    EXPECT_EQ(exchange(*lib, number).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw8").frames.size(), 1u);
}

// Full reports: a reply that ends exactly at the end of a report is complete
// there, without a wait for a report that does not come.
TEST_F(HidReaders, ReplyFillingWholeReportsEndsWithoutAnotherWait) {
    using rfid::reader::hid::kFirstReportTimeoutMs;
    using rfid::reader::hid::kNextReportTimeoutMs;
    const struct {
        std::size_t length; // L of the reply
        std::vector<int> timeouts;
    } cases[] = {
        {1, {kFirstReportTimeoutMs}},
        {58, {kFirstReportTimeoutMs}},                        // 63 bytes: one full report
        {59, {kFirstReportTimeoutMs, kNextReportTimeoutMs}},  // 64 bytes: a second report
        {121, {kFirstReportTimeoutMs, kNextReportTimeoutMs}}, // 126 bytes: two full reports
        {240,
         {kFirstReportTimeoutMs, kNextReportTimeoutMs, kNextReportTimeoutMs, kNextReportTimeoutMs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        fakehid::reset();
        fakehid::Device &reader = plug("hidraw1", "1-1");
        const Bytes reply = fakehid::replyFrame(0x00, Bytes(c.length - 1, 0x11));
        reader.answer = [reply](const Bytes &) { return reply; };
        auto lib = library();
        const Outcome o = exchange(*lib, 0);
        EXPECT_EQ(o.reply, reply);
        EXPECT_EQ(fakehid::device("/dev/hidraw1").timeouts, c.timeouts);
    }
}

TEST_F(HidReaders, SilentReaderTimesOutWithNoReply) {
    plug("hidraw1", "1-1").answer = [](const Bytes &) { return Bytes{}; };
    auto lib = library();
    const Outcome o = exchange(*lib, 0);
    EXPECT_EQ(o.written, 6);
    EXPECT_EQ(o.got, 0);
    EXPECT_EQ(o.error, RFID_ERROR_NONE);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").timeouts, std::vector<int>{1000});
}

TEST_F(HidReaders, ChoosingTheBackendAndTheReaderOfDeviceZero) {
    plug("hidraw1", "1-1");
    Environment environment;
    environment.virtualSettings = "readers=3,delay_us=0";
    auto lib = library(environment);
    const struct {
        const char *key, *value;
        int result;
        const char *reader, *device; // queries afterwards
    } steps[] = {
        {"reader", "virtual", 0, "virtual", "virtual:0"},
        {"device", "virtual:2", 0, "virtual", "virtual:2"},
        {"reader", "hid", 0, "hid", ""},
        {"reader", "virtual", 0, "virtual", "virtual:2"},
        {"device", "usb:1-1", 0, "hid", "usb:1-1"},
        {"device", "virtual:3", -1, "hid", "usb:1-1"}, // no fourth virtual reader
        {"device", "virtual:x", -1, "hid", "usb:1-1"},
        {"device", "virtual:01", -1, "hid", "usb:1-1"}, // one spelling per reader
        {"device", "serial:/dev/ttyS0", -1, "hid", "usb:1-1"},
        {"device", "usb:", -1, "hid", "usb:1-1"},
        {"reader", "serial", -1, "hid", "usb:1-1"},
        {"device", "", 0, "hid", ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key) + "=" + s.value);
        EXPECT_EQ(lib->control(s.key, s.value), s.result);
        char text[64];
        lib->query("reader", text, sizeof text);
        EXPECT_STREQ(text, s.reader);
        lib->query("device", text, sizeof text);
        EXPECT_STREQ(text, s.device);
    }
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").frames.size(), 1u);
    EXPECT_EQ(lib->control("device", "virtual:1"), 0);
    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").frames.size(), 1u);

    char version[16];
    EXPECT_EQ(lib->query("hidapi_version", version, sizeof version), 6);
    EXPECT_STREQ(version, "0.13.1");
    EXPECT_EQ(lib->query("colour", version, sizeof version), -1);
    EXPECT_EQ(lib->open("usb"), -1);
    EXPECT_EQ(lib->open(nullptr), -1);
}

// A reader answers in the reports its descriptor gives it; a descriptor that
// cannot be parsed leaves it the 64-byte reports without ID.
TEST_F(HidReaders, ReportsAreSizedFromTheReportDescriptor) {
    const struct {
        const char *fixture;
        hid::ReportLayout layout; // the reader's own
    } cases[] = {
        {"vendor64", {64, 64, 0, 0}},  {"vendor32", {32, 32, 0, 0}},
        {"vendor16", {16, 16, 0, 0}},  {"vendor8", {8, 8, 0, 0}},
        {"numbered", {63, 63, 2, 1}},  {"keyboard-and-vendor", {32, 32, 2, 2}},
        {"malformed", {64, 64, 0, 0}}, {"truncated", {64, 64, 0, 0}},
        {"", {64, 64, 0, 0}}, // no descriptor file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        fakehid::reset();
        plugInterface("hidraw4", "1-2", "1.0", 0x1209, 0x0001, c.fixture, c.layout);
        auto lib = library();
        const Outcome o = exchange(*lib, 0);
        EXPECT_EQ(o.error, RFID_ERROR_NONE) << o.details;
        EXPECT_EQ(o.got, 15);
        EXPECT_EQ(fakehid::device("/dev/hidraw4").ignoredWrites, 0);
        ASSERT_EQ(fakehid::device("/dev/hidraw4").frames.size(), 1u);
        EXPECT_EQ(fakehid::device("/dev/hidraw4").frames[0], kReadCommand);

        rfid_hid_layout layout{};
        ASSERT_EQ(lib->layout("/dev/hidraw4", &layout), 0);
        EXPECT_EQ(layout.output_bytes, c.layout.outputBytes);
        EXPECT_EQ(layout.input_id, c.layout.inputId);
        EXPECT_EQ(layout.kind, std::string(c.fixture).rfind("vendor", 0) == 0 ||
                                       std::string(c.fixture) == "numbered" ||
                                       std::string(c.fixture) == "keyboard-and-vendor"
                                   ? RFID_HID_COMMAND
                                   : RFID_HID_UNKNOWN)
            << layout.detail;
    }
}

// A reader with a keyboard interface beside its command interface: the
// keyboard one is skipped, never opened, and said to be.
TEST_F(HidReaders, KeyboardInterfaceIsSkipped) {
    plugInterface("hidraw0", "1-2", "1.0", 0x1209, 0x0001, "keyboard");
    plugInterface("hidraw1", "1-2", "1.1", 0x1209, 0x0001, "vendor32", {32, 32, 0, 0});
    auto lib = library();
    const std::vector<rfid_reader_info> readers = listOf(*lib);
    ASSERT_EQ(readers.size(), 2u); // the command interface, then the virtual reader
    EXPECT_STREQ(readers[0].id, "usb:1-2:1.1");
    rfid_reader_info skipped[4]{};
    ASSERT_EQ(lib->listSkipped(skipped, 4), 1);
    EXPECT_STREQ(skipped[0].path, "/dev/hidraw0");
    rfid_hid_layout layout{};
    lib->layout("/dev/hidraw0", &layout);
    EXPECT_EQ(layout.kind, RFID_HID_NOT_COMMAND);
    EXPECT_EQ(layout.keyboard, 1);

    EXPECT_EQ(exchange(*lib, 0).got, 15);
    EXPECT_EQ(fakehid::device("/dev/hidraw0").opens, 0);
    EXPECT_EQ(fakehid::device("/dev/hidraw1").opens, 1);
}

// A reader whose ids the library does not know: listed as a candidate from
// its descriptor alone, opened only once chosen, its ids remembered in the
// user's readers file.
TEST_F(HidReaders, CandidateIsListedAndUsedOnlyWhenChosen) {
    plugInterface("hidraw6", "1-3", "1.0", 0x16c0, 0x05df, "vendor32", {32, 32, 0, 0});
    plugInterface("hidraw7", "1-4", "1.0", 0x046d, 0xc31c, "keyboard"); // a keyboard
    const fs::path user = m_root / "config/rfid/readers";
    Environment environment;
    environment.readerFiles = {(m_root / "etc/readers").string(), user.string()};
    environment.userReadersFile = user.string();
    auto lib = library(environment);

    rfid_reader_info candidates[4]{};
    ASSERT_EQ(lib->listCandidates(candidates, 4), 1);
    EXPECT_STREQ(candidates[0].id, "usb:1-3");
    EXPECT_EQ(candidates[0].vendor_id, 0x16c0);
    EXPECT_EQ(listOf(*lib).size(), 1u); // the virtual reader only
    // Nothing opened, device 0 finds no reader.
    EXPECT_EQ(exchange(*lib, 0).error, RFID_ERROR_NO_READER);
    EXPECT_EQ(fakehid::device("/dev/hidraw6").opens, 0);

    ASSERT_EQ(lib->control("remember", "16C0:05DF"), 0);
    ASSERT_EQ(lib->control("device", "usb:1-3"), 0);
    m_now += std::chrono::seconds(2);
    const Outcome o = exchange(*lib, 0);
    EXPECT_EQ(o.got, 15) << o.details;
    EXPECT_EQ(fakehid::device("/dev/hidraw6").ignoredWrites, 0);
    EXPECT_EQ(lib->listCandidates(candidates, 4), 0); // a reader now
    EXPECT_EQ(listOf(*lib).size(), 2u);

    // In the file once, in lower case; the next library finds it from there.
    lib->control("remember", "16c0:05df");
    std::ifstream in(user);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "16c0:05df\n");
    EXPECT_EQ(listOf(*library(environment)).size(), 2u);
    EXPECT_EQ(lib->control("remember", "16c0"), -1);
}

// Remembering appends: what the file held stays, on lines of its own.
TEST_F(HidReaders, RememberedIdsAreAppendedToTheUsersFile) {
    const fs::path user = m_root / "readers";
    std::ofstream(user) << "# my readers\nffff:0001"; // no newline at the end
    Environment environment;
    environment.readerFiles = {(m_root / "etc-readers").string(), user.string()};
    environment.userReadersFile = user.string();
    auto lib = library(environment);
    ASSERT_EQ(lib->control("remember", "16c0:05df"), 0);
    std::ifstream in(user);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# my readers\nffff:0001\n16c0:05df\n");

    // A file that cannot be written, or no file of the user's (no home
    // folder: the machine's file is never written): -1, the ids searched
    // all the same.
    for (const std::string &mine : {(m_root / "readers/is/a/file/below").string(), std::string()}) {
        SCOPED_TRACE(mine);
        environment.readerFiles = {(m_root / "etc-readers").string()};
        environment.userReadersFile = mine;
        auto other = library(environment);
        EXPECT_EQ(other->control("remember", "16c0:05df"), -1);
        char ids[64];
        other->query("ids", ids, sizeof ids);
        EXPECT_STREQ(ids, "1209:0001 16c0:05df");
        EXPECT_FALSE(fs::exists(m_root / "etc-readers"));
    }
}
