// The doctor on fixture trees (dev, sys, proc and udev folders made in a
// temporary folder) and a fake reader library.
#include "doctor.h"
#include "readerlibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace rfid::doctor;

namespace {

// The struct starts zeroed and strncpy copies at most sizeof l.detail - 1 bytes, so detail keeps
// its terminating zero; a longer text is cut without notice.
rfid_hid_layout layoutOf(int kind, const char *detail, bool keyboard = false) {
    rfid_hid_layout l{};
    l.kind = kind;
    l.keyboard = keyboard ? 1 : 0;
    // Both sizes are 64 whatever the detail text says. The candidate test passes "32-byte reports"
    // and expects those words in the output, so what is printed there comes from detail and not
    // from these numbers.
    l.output_bytes = l.input_bytes = 64;
    std::strncpy(l.detail, detail, sizeof l.detail - 1);
    return l;
}

// Fills one list entry with the same zero-then-strncpy pattern as layoutOf. An empty name leaves
// product empty, and the doctor is then expected to print no quoted name at all, as in "hid
// device: 046d:0027, /dev/hidraw39".
rfid_reader_info info(const char *id, const char *path, unsigned short vendor,
                      unsigned short product, const char *name = "") {
    rfid_reader_info i{};
    std::strncpy(i.id, id, sizeof i.id - 1);
    std::strncpy(i.path, path, sizeof i.path - 1);
    i.vendor_id = vendor;
    i.product_id = product;
    std::strncpy(i.product, name, sizeof i.product - 1);
    return i;
}

// What rfidReaderList does with its list: fills what fits, says how many.
std::function<int(rfid_reader_info *, int)> lister(std::vector<rfid_reader_info> list) {
    // The list is captured by value, so the returned function stays valid after the caller's
    // vector is gone. Later changes to that vector do not reach it.
    return [list](rfid_reader_info *out, int max) {
        for (int i = 0; i < max && i < static_cast<int>(list.size()); ++i)
            out[i] = list[static_cast<std::size_t>(i)];
        // The full count is returned even when less was written. With 40 entries and max 16, 16
        // are filled and 40 comes back, which tells the caller to ask again with more room; with
        // max 0 nothing is written and out is not touched.
        return static_cast<int>(list.size());
    };
}

// The fixture gives each test its own folder tree and a set of fake library functions. A test
// changes options, library, facts, denied or layouts first and then calls run(). The lambdas that
// capture this look their data up when called, so changes to the maps between two runs take effect
// without setting the functions again.
class Doctor : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/test_doctor.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_root = name;
        for (const char *dir : {"dev", "sys/class/tty", "sys/bus/usb/devices", "proc",
                                "etc/udev/rules.d", "lib/udev/rules.d"})
            fs::create_directories(m_root / dir);

        // With these folders set, the doctor looks inside the tree, while the readers and the
        // messages still say /dev/hidraw3. A test therefore names a reader by its plain path but
        // creates or denies the node through at("dev/hidraw3").
        options.devDir = (m_root / "dev").string();
        options.sysDir = (m_root / "sys").string();
        options.procDir = (m_root / "proc").string();
        options.udevRuleDirs = {(m_root / "etc/udev/rules.d").string(),
                                (m_root / "lib/udev/rules.d").string()};
        // The name appears in the messages ("tester cannot open it"). Both group lists hold just
        // 1000; the serial port test replaces groupsOnFile to tell a missing membership from one
        // the login does not have yet.
        options.user = User{"tester", 1000, {1000}, {1000}};
        // Access is decided by the denied set and not by the file's real permissions, so the tests
        // give the same result for root as for an ordinary user. A path that is not in the set
        // counts as openable, even when no such file exists.
        options.mayOpen = [this](const std::string &path) { return !denied.count(path); };

        library.path = "/usr/lib/rfid/usb.so";
        library.skippedList = lister({});
        library.candidateList = lister({});
        // The key is the path as the reader list gives it, such as /dev/hidraw6, without the
        // fixture's root. For an unknown path the result is -1 and out is left as it was.
        library.layout = [this](const char *path, rfid_hid_layout *out) {
            const auto it = layouts.find(path);
            if (it == layouts.end())
                return -1;
            *out = it->second;
            return 0;
        };
        library.readerList = lister({});
        library.hidDeviceList = lister({});
        // Returns the length of the value without its terminator, whether or not the buffer could
        // hold it, and -1 for an unknown key. For "1209:0001" that is 9; a buffer of 5 bytes
        // receives "1209" and a zero. A null buffer just asks for the length.
        library.query = [this](const char *key, char *buffer, int size) {
            const auto it = facts.find(key);
            if (it == facts.end())
                return -1;
            if (buffer && size > 0)
                std::snprintf(buffer, static_cast<std::size_t>(size), "%s", it->second.c_str());
            return static_cast<int>(it->second.size());
        };
        // This is an assignment, so calling SetUp again puts the facts back to these three. The
        // denied and layouts members are not reset here and would carry over.
        facts = {{"hidapi_version", "0.13.1"}, {"ids", "1209:0001"}, {"reader", "hid"}};
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The relative path must not start with a slash: joining an absolute path to m_root would drop
    // m_root and point at the real machine.
    fs::path at(const std::string &relative) const { return m_root / relative; }
    std::string root() const { return m_root.string(); }
    // Parent folders are made as needed and an existing file is overwritten. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the doctor
    // runs.
    void file(const std::string &relative, const std::string &text) {
        fs::create_directories(at(relative).parent_path());
        std::ofstream(at(relative)) << text;
    }
    void rule(const std::string &relative, const std::string &line) {
        file(relative, "# the reader\n" + line + "\n");
    }
    // A serial port in sysfs; with device false, a tty without hardware.
    void port(const std::string &name, bool device = true, const char *type = nullptr) {
        // The device link leads to sys/devices/platform/x, which is never created, so it dangles;
        // the serial port test still expects such a port to be listed. Making the same port twice
        // in one tree would throw, because the link already exists.
        fs::create_directories(at("sys/class/tty/" + name));
        if (device)
            fs::create_directory_symlink("../../../devices/platform/x",
                                         at("sys/class/tty/" + name + "/device"));
        if (type)
            file("sys/class/tty/" + name + "/type", std::string(type) + "\n");
        file("dev/" + name, "");
    }

    // Runs the doctor; the text it printed and its exit status.
    std::pair<std::string, int> run() {
        // The fake library is copied into the options at each run, so a test changes library and
        // not options.library. A test that wants a real library loaded calls runDoctor itself and
        // sets just libraryPath.
        options.library = library;
        std::ostringstream out;
        const int status = runDoctor(options, out);
        return {out.str(), status};
    }
    // Turns JSON on and leaves it on, so a test that needs the plain text too must call run()
    // first. Every JSON run also checks that the top-level "ok" agrees with the exit status.
    QJsonObject runJson() {
        options.json = true;
        const auto [text, status] = run();
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        EXPECT_TRUE(doc.isObject()) << text;
        EXPECT_EQ(doc.object().value("ok").toBool(), status == 0);
        return doc.object();
    }

    // The lines as said: a line with the indented ones after it (a long line
    // goes on there, advice follows there) joined by single blanks.
    static std::vector<std::string> said(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // A line that starts with a blank is added to the entry before it with its indentation
            // reduced to one blank: "a:" followed by "    b" becomes "a: b". Expected texts
            // therefore do not depend on where the doctor breaks its lines.
            if (!out.empty() && line.rfind(' ', 0) == 0)
                out.back() += ' ' + line.substr(line.find_first_not_of(' '));
            else
                out.push_back(line);
        }
        return out;
    }
    // Works on the joined entries, not on the printed lines. rfind with position 0 can match at
    // the start alone, so s found later in an entry does not count.
    static std::vector<std::string> linesStarting(const std::string &text, const std::string &s) {
        std::vector<std::string> out;
        for (const std::string &line : said(text))
            if (line.rfind(s, 0) == 0)
                out.push_back(line);
        return out;
    }
    // Gives the first match, or an empty string when there is none; comparing the result with ""
    // is how the tests check that a line is absent.
    static std::string lineStarting(const std::string &text, const std::string &s) {
        const auto lines = linesStarting(text, s);
        return lines.empty() ? std::string() : lines.front();
    }

    DoctorOptions options;
    ReaderFunctions library;
    std::map<std::string, std::string> facts;
    // Full paths inside the fixture's tree, as at() builds them; a plain "/dev/hidraw3" here would
    // deny nothing in the tree.
    std::set<std::string> denied;
    std::map<std::string, rfid_hid_layout> layouts; // by path

private:
    fs::path m_root;
};

// The usual reader of these tests. Its ids equal the "ids" fact and kOurRule; tests that open its
// node create dev/hidraw3 in the tree as well.
const rfid_reader_info kReader = info("usb:1-2", "/dev/hidraw3", 0x1209, 0x0001, "RFID Reader");
const char *kOurRule = "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", "
                       "ATTRS{idProduct}==\"0001\", TAG+=\"uaccess\"";

TEST_F(Doctor, NoReaderSaysSoListsTheHidDevicesAndFails) {
    // The second name holds a bell character. The escape \x07 ends there because R is not a
    // hexadecimal digit, and the expected output shows a question mark in its place.
    library.hidDeviceList =
        lister({info("hid:/dev/hidraw0", "/dev/hidraw0", 0x046d, 0xc52b, "USB Receiver"),
                info("hid:/dev/hidraw1", "/dev/hidraw1", 0x16c0, 0x05df, "Card\x07Reader")});
    const auto [text, status] = run();
    EXPECT_EQ(status, 1);
    const std::string readers = lineStarting(text, "readers:");
    EXPECT_NE(readers.find("none with the ids 1209:0001 is attached"), std::string::npos) << text;
    // Other HID devices are there, and how to find the reader's ids among them.
    EXPECT_NE(readers.find("2 other HID devices are (below, and rfidctl readers --all-hid): if "
                           "the reader is one of them, add its ids (VVVV:PPPP) to "
                           "/etc/rfid/readers"),
              std::string::npos)
        << text;
    // Every HID device with its ids, a control character a device reports
    // not passed to the terminal.
    EXPECT_EQ(linesStarting(text, "hid device:"),
              (std::vector<std::string>{"hid device: 046d:c52b \"USB Receiver\", /dev/hidraw0",
                                        "hid device: 16c0:05df \"Card?Reader\", /dev/hidraw1"}));
    // An empty result here means that no node check is printed at all when there is no reader to
    // check.
    EXPECT_EQ(lineStarting(text, "node"), "");
    EXPECT_EQ(lineStarting(text, "result:"), "result: no reader can be used");
    // And what works without one, last.
    EXPECT_EQ(said(text).back(), "without a reader: the window's 设备 → 虚拟读卡器 and rfidctl "
                                 "--reader virtual try every page");
}

TEST_F(Doctor, NoReaderWhyDependsOnWhatIsOnTheUsb) {
    const struct {
        const char *vendor, *product;
        const char *why;
    } cases[] = {
        {"046d", "c52b", "nor any other HID device: plug the reader in"},
        // On the USB with the ids but without a HID node.
        {"1209", "0001",
         "a USB device with the ids is attached (1-2 (1209:0001)) but has no HID "
         "node"},
    };
    // Both cases write to the same USB folder 1-2, so the second replaces the first device. The
    // HID lists stay empty throughout; the ids in sysfs alone decide which reason is given.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vendor);
        file("sys/bus/usb/devices/1-2/idVendor", std::string(c.vendor) + "\n");
        file("sys/bus/usb/devices/1-2/idProduct", std::string(c.product) + "\n");
        const auto [text, status] = run();
        EXPECT_EQ(status, 1);
        EXPECT_NE(lineStarting(text, "readers:").find(c.why), std::string::npos) << text;
    }
}

TEST_F(Doctor, ReaderWhoseNodeIsOpenIsUsable) {
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    rule("lib/udev/rules.d/70-rfid-reader.rules", kOurRule);
    const auto [text, status] = run();
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(lineStarting(text, "readers:"), "readers: 1 with the ids 1209:0001");
    EXPECT_EQ(lineStarting(text, "reader usb:1-2:"),
              "reader usb:1-2: 1209:0001 \"RFID Reader\", /dev/hidraw3");
    // Just the start is compared; what follows "ok, " is left open.
    EXPECT_EQ(lineStarting(text, "node /dev/hidraw3:").rfind("node /dev/hidraw3: ok, ", 0), 0u)
        << text;
    EXPECT_EQ(lineStarting(text, "hid device"), "") << "listed only when no reader is found";
    EXPECT_EQ(lineStarting(text, "result:"), "result: ok, a reader can be used (usb:1-2)");
}

TEST_F(Doctor, NodeNotOpenGivesTheUdevFix) {
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    denied.insert(at("dev/hidraw3").string());
    const struct {
        const char *ruleFile; // "" for none
        const char *fix;
    } cases[] = {
        {"", "install the package's rule (70-rfid-reader.rules in /lib/udev/rules.d)"},
        // The rule is there and names the reader, yet the node is not the user's.
        {"lib/udev/rules.d/70-rfid-reader.rules", "yet the node was not given to tester: replug "
                                                  "the reader or run sudo udevadm control "
                                                  "--reload-rules && sudo udevadm trigger"},
    };
    // The cases build on each other: a rule file stays in the tree once written, so the case
    // without a rule has to come first. The node is denied in both.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ruleFile);
        if (*c.ruleFile)
            rule(c.ruleFile, kOurRule);
        const auto [text, status] = run();
        EXPECT_EQ(status, 1);
        const std::string node = lineStarting(text, "node /dev/hidraw3:");
        EXPECT_NE(node.find("tester cannot open it for reading and writing"), std::string::npos)
            << text;
        EXPECT_NE(node.find(c.fix), std::string::npos) << text;
        // The reload command is expected in both cases, since a new rule and an existing one that
        // had no effect both need udev to read its rules again.
        EXPECT_NE(node.find("udevadm control --reload-rules && sudo udevadm trigger"),
                  std::string::npos);
        EXPECT_EQ(lineStarting(text, "result:"), "result: no reader can be used");
    }
}

// The udev rules as udev reads them, for the reader's ids (and 16c0:05df
// where a case needs ids with letters).
TEST_F(Doctor, UdevRuleNamingTheIds) {
    // In line, @ stands for the fixture's root, and the text is compared as a prefix. A few cases
    // worked through: 12[0-9]9 matches 1209 and 0002|0001 offers 0001 as its second choice; a file
    // in /etc hides the one of the same name in /lib, so 1209:0001 goes unnamed although the
    // package's rule has it; 99-reader.rules sorts after 73-seat-late.rules; a continued rule is
    // reported by the line it starts on.
    const struct {
        const char *name;
        const char *ids;
        std::vector<std::pair<std::string, std::string>> files; // path, content
        const char *line; // the udev rule line the doctor prints
    } cases[] = {
        {"ours",
         "1209:0001",
         {{"lib/udev/rules.d/70-rfid-reader.rules", kOurRule}},
         "udev rule: ok, @/lib/udev/rules.d/70-rfid-reader.rules line 2 names 1209:0001"},
        {"none",
         "1209:0001",
         {{"lib/udev/rules.d/60-other.rules", "KERNEL==\"hidraw*\""}},
         "udev rule: no rule names 1209:0001: install the package's rule"},
        {"copy in /etc with other ids masks the package's",
         "1209:0001 16c0:05df",
         {{"lib/udev/rules.d/70-rfid-reader.rules", kOurRule},
          {"etc/udev/rules.d/70-rfid-reader.rules",
           "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"16c0\", ATTRS{idProduct}==\"05df\", "
           "TAG+=\"uaccess\""}},
         "udev rule: no rule names 1209:0001: add a line for 1209:0001 to "
         "@/etc/udev/rules.d/70-rfid-reader.rules"},
        {"alternatives and globs",
         "1209:0001",
         {{"etc/udev/rules.d/70-rfid-reader.rules",
           "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"12[0-9]9\", ATTRS{idProduct}==\"0002|0001\", "
           "MODE=\"0660\", GROUP=\"plugdev\""}},
         "udev rule: ok, @/etc/udev/rules.d/70-rfid-reader.rules line 2 names 1209:0001"},
        {"continued line",
         "1209:0001",
         {{"lib/udev/rules.d/70-rfid-reader.rules",
           "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"1209\", \\\n  ATTRS{idProduct}==\"0001\", "
           "TAG+=\"uaccess\""}},
         "udev rule: ok, @/lib/udev/rules.d/70-rfid-reader.rules line 2 names 1209:0001"},
        {"commented out",
         "1209:0001",
         {{"lib/udev/rules.d/70-rfid-reader.rules", std::string("# ") + kOurRule}},
         "udev rule: no rule names 1209:0001: copy @/lib/udev/rules.d/70-rfid-reader.rules to "
         "@/etc/udev/rules.d/70-rfid-reader.rules"},
        {"upper case",
         "16c0:05df",
         {{"etc/udev/rules.d/70-rfid-reader.rules",
           "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"16C0\", ATTRS{idProduct}==\"05DF\", "
           "TAG+=\"uaccess\""}},
         "udev rule: @/etc/udev/rules.d/70-rfid-reader.rules line 2 names 16c0:05df in upper "
         "case"},
        {"sorts after the seat rules",
         "1209:0001",
         {{"etc/udev/rules.d/99-reader.rules", kOurRule}},
         "udev rule: @/etc/udev/rules.d/99-reader.rules line 2 names 1209:0001, but the file "
         "sorts after 73-seat-late.rules"},
        {"the USB device, not its node",
         "1209:0001",
         {{"etc/udev/rules.d/50-reader.rules",
           "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\", "
           "MODE=\"0666\""}},
         "udev rule: @/etc/udev/rules.d/50-reader.rules line 2 names 1209:0001 for the USB "
         "device, not its HID node"},
        {"no access given",
         "1209:0001",
         {{"etc/udev/rules.d/50-reader.rules",
           "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\", "
           "SYMLINK+=\"reader\""}},
         "udev rule: @/etc/udev/rules.d/50-reader.rules line 2 names 1209:0001 but gives no "
         "access"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty tree, or a rule left by an earlier one could name the ids or
        // hide a file. SetUp also resets the facts and picks a new root, so the ids and the
        // expected text are set after it.
        TearDown();
        SetUp();
        facts["ids"] = c.ids;
        for (const auto &[path, text] : c.files)
            rule(path, text);
        std::string expected = c.line;
        // Replaces each @ with the current root. The loop ends because the root itself contains no
        // @.
        for (std::size_t mark; (mark = expected.find('@')) != std::string::npos;)
            expected.replace(mark, 1, root());
        const auto [text, status] = run();
        // A prefix match, so a case can stop before the advice that follows.
        EXPECT_EQ(lineStarting(text, "udev rule:").rfind(expected, 0), 0u) << text;
    }
}

TEST_F(Doctor, MaskedRuleIsSaid) {
    rule("lib/udev/rules.d/70-rfid-reader.rules", kOurRule);
    // A link to /dev/null under the same file name in /etc is udev's way to switch off a rule file
    // from /lib.
    fs::create_symlink("/dev/null", at("etc/udev/rules.d/70-rfid-reader.rules"));
    const auto [text, status] = run();
    const auto lines = linesStarting(text, "udev rule:");
    // Has to be an ASSERT, because the checks below index both entries.
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_NE(lines[0].find("is masked"), std::string::npos);
    EXPECT_NE(lines[1].find("no rule names 1209:0001"), std::string::npos);
    EXPECT_NE(lines[1].find("masks the package's rule: remove it"), std::string::npos);
}

TEST_F(Doctor, LibraryMissingOrDamagedGivesTheLoadersReason) {
    // Gives the second path a file that exists but is not a shared library; the first path has no
    // file at all. The two make the loader fail for different reasons.
    file("lib/rfid/usb.so", "not a library\n");
    for (const std::string &path :
         {at("lib/rfid/gone/usb.so").string(), at("lib/rfid/usb.so").string()}) {
        SCOPED_TRACE(path);
        options.libraryPath = path;
        std::ostringstream out;
        // Called directly because run() would put the fake library into the options, and
        // libraryPath would not be tried.
        const int status = runDoctor(options, out);
        const std::string text = out.str();
        // A second attempt on the same path supplies the system's own error text, so the test does
        // not fix wording that differs between systems. loadError() is read after load() has
        // failed.
        rfid::ReaderLibrary loader(path);
        ASSERT_FALSE(loader.load());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(lineStarting(text, "library:"),
                  "library: " + path + " cannot be loaded: " + loader.loadError() +
                      "; reinstall the program (sudo apt install --reinstall rfid)");
        EXPECT_EQ(lineStarting(text, "readers:"),
                  "readers: unknown, the reader library is not loaded");
        EXPECT_EQ(lineStarting(text, "result:"), "result: no reader can be used");
    }
}

TEST_F(Doctor, TheBuiltLibraryLoads) {
    // usb.so beside this test program, as beside the real one.
    options.libraryPath = rfid::ReaderLibrary::defaultPath();
    std::ostringstream out;
    const int status = runDoctor(options, out);
    const std::string text = out.str();
    EXPECT_EQ(lineStarting(text, "library:"), "library: ok, " + options.libraryPath) << text;
    // The machine running the test may or may not have a reader, so neither outcome is required,
    // just that the result line and the exit status agree.
    EXPECT_EQ(lineStarting(text, "result:") == "result: no reader can be used", status == 1);
}

TEST_F(Doctor, OlderLibraryWithoutTheListsSaysSo) {
    // An empty function stands for one the loaded library does not have; the doctor must test for
    // that before calling.
    library.readerList = nullptr;
    library.hidDeviceList = nullptr;
    library.query = nullptr;
    const auto [text, status] = run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(lineStarting(text, "readers:").find("cannot list readers (no rfidReaderList)"),
              std::string::npos)
        << text;
    EXPECT_NE(lineStarting(text, "hidapi:").find("does not give hidapi's version"),
              std::string::npos);
    // Without the library's ids, the default ones, said to be.
    EXPECT_NE(lineStarting(text, "udev rule:").find("1209:0001"), std::string::npos);
}

TEST_F(Doctor, HidLayerThatCannotStart) {
    // A negative count means failure and is told apart from 0, an empty list: the expected text
    // speaks of a layer that could not be started and not of a missing reader.
    library.readerList = [](rfid_reader_info *, int) { return -1; };
    library.hidDeviceList = library.readerList;
    const auto [text, status] = run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(lineStarting(text, "readers:").find("could not be started"), std::string::npos);
    EXPECT_NE(lineStarting(text, "hid devices:").find("could not be started"), std::string::npos);
}

TEST_F(Doctor, ListsLongerThanOneCallTakes) {
    std::vector<rfid_reader_info> many;
    // The product id is the index, so the last entry, 39, must print as 0027 in hexadecimal.
    // Finding it last shows that the entries past the first call arrive, and in order.
    for (int i = 0; i < 40; ++i)
        many.push_back(info(("hid:/dev/hidraw" + std::to_string(i)).c_str(),
                            ("/dev/hidraw" + std::to_string(i)).c_str(), 0x046d,
                            static_cast<unsigned short>(i)));
    library.hidDeviceList = lister(many);
    const auto [text, status] = run();
    const auto lines = linesStarting(text, "hid device:");
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines.back(), "hid device: 046d:0027, /dev/hidraw39");
}

TEST_F(Doctor, VirtualReaderCountsOnlyOnTheVirtualBackend) {
    library.readerList = lister({info("virtual:0", "", 0, 0)});
    // The same virtual reader is listed in both cases. With the "virtual" backend it makes the run
    // succeed with status 0; with "hid" it does not count and the status is 1.
    for (const auto &[backend, expected] :
         std::vector<std::pair<std::string, int>>{{"virtual", 0}, {"hid", 1}}) {
        SCOPED_TRACE(backend);
        facts["reader"] = backend;
        const auto [text, status] = run();
        EXPECT_EQ(status, expected) << text;
    }
}

// Only ports with a device behind them: a USB serial device. The machine's
// own UARTs (ttyS) are there whether or not anything is plugged in, and a
// user not in their group is not told to fix that.
TEST_F(Doctor, SerialPortsWithADeviceBehindThemAndWhoMayOpenThem) {
    port("ttyS0", true, "4");
    port("ttyS1", true, "0"); // the 8250 driver's port without a UART
    port("ttyS10", true, "4");
    // ttyS0 is denied on purpose: if the doctor checked it, a complaint with ttyS in it would
    // appear, and the search for "ttyS" in the whole text would find it.
    denied.insert(at("dev/ttyS0").string());
    port("ttyUSB0");
    port("ttyACM0", false); // no device link: not a port with hardware
    port("tty1");
    // The binding is not const so that std::tie can store the second run's results in the same
    // names.
    auto [text, status] = run();
    std::vector<std::string> names;
    for (const std::string &line : linesStarting(text, "serial port"))
        names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names, (std::vector<std::string>{"serial port /dev/ttyUSB0"}));
    EXPECT_NE(lineStarting(text, "serial port /dev/ttyUSB0:").find(": ok, "), std::string::npos);
    EXPECT_EQ(text.find("ttyS"), std::string::npos) << text;

    // Removes just the sysfs entry; dev/ttyUSB0 stays. The port must vanish from the output all
    // the same, so a node in dev is not enough to list one.
    fs::remove_all(at("sys/class/tty/ttyUSB0"));
    std::tie(text, status) = run();
    EXPECT_EQ(linesStarting(text, "serial port"),
              std::vector<std::string>{"serial ports: no USB serial device attached"});
}

TEST_F(Doctor, SerialPortOfAGroupTheUserIsNotIn) {
    port("ttyUSB0");
    const std::string node = at("dev/ttyUSB0").string();
    // The port's group is the dialout group of the fixture: any group but
    // root's that this test may give the file.
    const gid_t group = getuid() == 0 ? 20 : getegid();
    // The owner value -1 leaves the owner unchanged. Group 0 is skipped because the case needs a
    // group other than root's.
    if (group == 0 || chown(node.c_str(), static_cast<uid_t>(-1), group) != 0)
        GTEST_SKIP() << "cannot give the fixture's port a group";
    // Replaces the mode with 0660, so the port's group has read and write access and joining it is
    // a useful remedy.
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write);
    // The test process owns the file and could open it, so the refusal has to come from the denied
    // set.
    denied.insert(node);
    const struct {
        std::vector<gid_t> groupsOnFile;
        const char *fix;
    } cases[] = {
        {{1000}, "sudo usermod -aG "},
        // Added to the group, but this login started before.
        {{1000, group}, "but this login is not yet: log out and in again"},
    };
    for (const auto &c : cases) {
        options.user->groupsOnFile = c.groupsOnFile;
        const auto [text, status] = run();
        const std::string line = lineStarting(text, "serial port /dev/ttyUSB0:");
        EXPECT_NE(line.find("tester cannot open it"), std::string::npos) << text;
        EXPECT_NE(line.find(c.fix), std::string::npos) << text;
        // One group marks the first case. The group's name depends on the machine, so the command
        // is checked in two pieces, the text before the name and the text after it.
        if (c.groupsOnFile.size() == 1) {
            EXPECT_NE(line.find(" $USER, then log in again"), std::string::npos) << text;
        }
    }
}

TEST_F(Doctor, ModemManagerRunning) {
    file("proc/1/comm", "systemd\n");
    // In a real proc folder "self" leads to the process that reads it, so it must not count as
    // another process. This run still expects "not running".
    file("proc/self/comm", "ModemManager\n"); // not a process number
    auto [text, status] = run();
    EXPECT_EQ(lineStarting(text, "modemmanager:"), "modemmanager: ok, not running");
    file("proc/734/comm", "ModemManager\n");
    // The tree is kept from the first run, so the added process 734 is all that changes the
    // answer.
    std::tie(text, status) = run();
    const std::string line = lineStarting(text, "modemmanager:");
    EXPECT_NE(line.find("ModemManager is running"), std::string::npos);
    EXPECT_NE(line.find("sudo systemctl stop ModemManager"), std::string::npos);
    EXPECT_NE(line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\""), std::string::npos);
}

TEST_F(Doctor, JsonHasEveryCheckByName) {
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    denied.insert(at("dev/hidraw3").string());
    QJsonObject top = runJson();
    EXPECT_FALSE(top.value("ok").toBool());
    const QJsonObject checks = top.value("checks").toObject();
    for (const char *name : {"library", "hidapi", "readers", "hid_devices", "nodes", "udev_rule",
                             "serial_ports", "modemmanager"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(checks.contains(name));
        EXPECT_TRUE(checks.value(name).toObject().value("ok").isBool());
        // Details must be filled for checks that pass as well as for those that fail, so a
        // consumer can show them without a special case.
        EXPECT_FALSE(checks.value(name).toObject().value("details").toArray().isEmpty());
    }
    EXPECT_FALSE(checks.value("nodes").toObject().value("ok").toBool());
    const QJsonObject node =
        checks.value("nodes").toObject().value("items").toArray().at(0).toObject();
    // The JSON gives the plain path as the reader reports it, while the denial above needed the
    // path inside the tree.
    EXPECT_EQ(node.value("path").toString(), "/dev/hidraw3");
    EXPECT_FALSE(node.value("may_open").toBool());
    const QJsonObject reader =
        checks.value("readers").toObject().value("items").toArray().at(0).toObject();
    EXPECT_EQ(reader.value("vendor_id").toString(), "1209");
    EXPECT_EQ(reader.value("product").toString(), "RFID Reader");

    // Nothing changes but the access to the node, and the result turns to ok. No udev rule was
    // written in this test, so a usable reader is enough for the top-level "ok".
    denied.clear();
    top = runJson();
    EXPECT_TRUE(top.value("ok").toBool());
    EXPECT_EQ(top.value("reader").toString(), "usb:1-2");
}

} // namespace

namespace {
// Kept as one string because the tests look for it unbroken within a single printed line.
const char *kReload = "sudo udevadm control --reload-rules && sudo udevadm trigger";
}

// A reader the library does not know by its ids: listed with what to do, the
// exact udev line on a line of its own, and where it goes.
TEST_F(Doctor, CandidateIsListedWithTheUdevLineAndWhereItGoes) {
    // The first fact is a list with one path per line, the second a single path. The advice is
    // expected to name the second, the user's own file.
    facts["settings_files"] = "/etc/rfid/readers\n/home/tester/.config/rfid/readers";
    facts["readers_file"] = "/home/tester/.config/rfid/readers";
    const rfid_reader_info candidate =
        info("usb:1-3", "/dev/hidraw6", 0x16c0, 0x05df, "HID Card Reader");
    library.candidateList = lister({candidate});
    // The same device is in both lists, as a candidate is also an attached HID device.
    library.hidDeviceList = lister({candidate});
    layouts["/dev/hidraw6"] = layoutOf(RFID_HID_COMMAND, "32-byte reports without report ID");
    const auto [text, status] = run();
    EXPECT_EQ(status, 1);
    const std::string said = lineStarting(text, "candidate usb:1-3:");
    EXPECT_EQ(said.rfind("candidate usb:1-3: 16c0:05df \"HID Card Reader\", /dev/hidraw6 (32-byte "
                         "reports without report ID)",
                         0),
              0u)
        << text;
    EXPECT_NE(said.find("put this line into " + root() + "/etc/udev/rules.d/70-rfid-reader.rules:"),
              std::string::npos)
        << text;
    // The raw lines are needed here: joining the indented ones, as the fixture does, would hide
    // whether the udev rule stands alone on its line and can be copied whole.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto rule = std::find(lines.begin(), lines.end(),
                                "  KERNEL==\"hidraw*\", ATTRS{idVendor}==\"16c0\", "
                                "ATTRS{idProduct}==\"05df\", TAG+=\"uaccess\"");
    // Stops the test when the rule is not found, since the next check reads the element after it.
    ASSERT_NE(rule, lines.end()) << text;
    EXPECT_EQ(rule[1], std::string("  then run ") + kReload);
    EXPECT_NE(text.find("in the window 设备 → 可能的读卡器, or add 16c0:05df to "
                        "/home/tester/.config/rfid/readers"),
              std::string::npos)
        << text;

    // JSON: one more check by name, the same shape.
    const QJsonObject checks = runJson().value("checks").toObject();
    const QJsonObject candidates = checks.value("candidates").toObject();
    EXPECT_EQ(candidates.value("items").toArray().at(0).toObject().value("vendor_id").toString(),
              "16c0");
    // In JSON the rule is an entry of its own, without the two leading blanks of the printed form.
    EXPECT_TRUE(candidates.value("details").toArray().contains(
        "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"16c0\", ATTRS{idProduct}==\"05df\", "
        "TAG+=\"uaccess\""));
}

// The reader is attached as a keyboard only: its keyboard interface is named,
// and so is what it means.
TEST_F(Doctor, KeyboardInterfaceOfTheReaderIsNamed) {
    const rfid_reader_info keyboard = info("usb:1-2", "/dev/hidraw0", 0x1209, 0x0001, "Reader");
    // The interface has the reader's ids and is in both the skipped and the HID list. It must be
    // reported once, as the reader's keyboard, and not be counted among the other HID devices.
    library.skippedList = lister({keyboard});
    library.hidDeviceList = lister({keyboard});
    layouts["/dev/hidraw0"] = layoutOf(
        RFID_HID_NOT_COMMAND, "a keyboard interface (no vendor-defined output report)", true);
    auto [text, status] = run();
    EXPECT_EQ(status, 1);
    // The keyboard interface is the reader's, not another HID device.
    EXPECT_NE(lineStarting(text, "readers:").find("nor any other HID device"), std::string::npos)
        << text;
    const std::string line = lineStarting(text, "reader's keyboard interface /dev/hidraw0");
    EXPECT_NE(line.find("(1209:0001): skipped, it types card numbers as a keyboard (the reader's "
                        "output-format mode), so the reader is attached; its command interface "
                        "is missing"),
              std::string::npos)
        << text;

    // With its command interface there too, only that it is skipped.
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    std::tie(text, status) = run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lineStarting(text, "reader's keyboard interface /dev/hidraw0").find("missing"),
              std::string::npos)
        << text;

    // A keyboard of other ids that names itself like a reader.
    library.readerList = lister({});
    library.skippedList = lister({});
    library.hidDeviceList =
        lister({info("hid:/dev/hidraw5", "/dev/hidraw5", 0xffff, 0x0035, "RFID Keyboard")});
    // The same keyboard layout under another path. With ids that are not the reader's, the remark
    // must come from the layout together with the product name.
    layouts["/dev/hidraw5"] = layouts["/dev/hidraw0"];
    std::tie(text, status) = run();
    EXPECT_NE(lineStarting(text, "hid device: ffff:0035")
                  .find("a keyboard interface named like a card reader"),
              std::string::npos)
        << text;
}

// Each reader's reports, and the fallback when its descriptor says nothing
// usable.
TEST_F(Doctor, ReadersReportsAndTheFallback) {
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    for (const char *detail :
         {"16-byte reports without report ID",
          "report descriptor malformed (report ID 0 at byte 7): 64-byte reports without report "
          "ID assumed"}) {
        SCOPED_TRACE(detail);
        // Replaces the layout of the previous round. The detail text is expected word for word
        // after "reports: ", also when it explains why a report size was assumed.
        layouts["/dev/hidraw3"] = layoutOf(RFID_HID_COMMAND, detail);
        const auto [text, status] = run();
        EXPECT_NE(lineStarting(text, "reader usb:1-2:").find(std::string("reports: ") + detail),
                  std::string::npos)
            << text;
    }
}

// No line of 100 characters or more, whatever the doctor has to say; a
// command to run stays whole on one line.
TEST_F(Doctor, LinesStayUnder100Characters) {
    // Applied to each output below. It checks the raw lines, because the joined entries would be
    // longer than what the terminal shows.
    const auto check = [this](const std::string &text) {
        std::istringstream in(text);
        // Starts as true when the text does not mention udevadm; otherwise one line must hold the
        // complete reload command.
        bool reloadWhole = text.find("udevadm") == std::string::npos;
        for (std::string line; std::getline(in, line);) {
            // Paths as on a real machine, without the fixture's folder.
            for (std::size_t at; (at = line.find(root())) != std::string::npos;)
                line.erase(at, root().size());
            std::size_t characters = 0;
            // Counts characters and not bytes by skipping UTF-8 continuation bytes, whose top bits
            // are 10. The two characters 设备 take six bytes but count as 2.
            for (const char ch : line)
                characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            EXPECT_LT(characters, 100u) << line;
            reloadWhole = reloadWhole || line.find(kReload) != std::string::npos;
        }
        EXPECT_TRUE(reloadWhole) << text;
    };
    // No reader, other HID devices, ModemManager, a candidate.
    library.hidDeviceList = lister({info("hid:/dev/hidraw0", "/dev/hidraw0", 0x046d, 0xc52b,
                                         "USB Receiver with a rather long product name")});
    library.candidateList = lister({info("usb:1-3", "/dev/hidraw6", 0x16c0, 0x05df, "Reader")});
    file("proc/734/comm", "ModemManager\n");
    // The states below add up: each change stays for the runs after it, so the later texts carry
    // the HID device, the candidate and ModemManager too.
    check(run().first);
    // A reader whose node the user cannot open, the rule missing; a masked rule.
    library.readerList = lister({kReader});
    file("dev/hidraw3", "");
    denied.insert(at("dev/hidraw3").string());
    check(run().first);
    // The node is still denied, so this run covers the other advice, for a rule that is present
    // but had no effect.
    rule("lib/udev/rules.d/70-rfid-reader.rules", kOurRule);
    check(run().first);
    fs::create_symlink("/dev/null", at("etc/udev/rules.d/70-rfid-reader.rules"));
    check(run().first);
    // The library missing.
    options.library.reset();
    options.libraryPath = at("lib/rfid/gone/usb.so").string();
    std::ostringstream out;
    runDoctor(options, out);
    check(out.str());
}
