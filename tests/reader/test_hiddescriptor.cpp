// Report descriptors of each kind a reader's interface comes in, from the
// fixture files in descriptors/ (hex, '#' comments): the layout the library
// takes from each, or why it takes none.
#include "hiddescriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace rfid::reader::hid;
namespace fs = std::filesystem;

namespace {

// Everything from a '#' to the end of its line is dropped; without one, find gives npos and substr
// keeps the whole line. A word that is not hex makes std::stoul throw, while a value above ff
// loses its high bits in the cast. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> hexFile(const fs::path &path) {
    std::ifstream in(path);
    std::vector<std::uint8_t> bytes;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        for (std::string word; words >> word;)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

using Kind = DeviceReports::Kind;

// What both ways of reading one fixture must give. The layout lists output bytes, input bytes,
// output ID and input ID, in that order: {63, 63, 2, 1} sends with ID 2 and receives with ID 1.
struct Expected {
    Kind kind;
    ReportLayout layout;
    bool keyboard;
    const char *detail; // found in the detail line
};

// Keyed by the fixture's file name without extension, so a new fixture needs an entry here and a
// new entry needs its file. The keyboard flag does not settle the kind: "keyboard-and-vendor" has
// it set and is still a command interface.
const std::map<std::string, Expected> kFixtures = {
    {"vendor64", {Kind::Command, {64, 64, 0, 0}, false, "64-byte reports without report ID"}},
    {"vendor32", {Kind::Command, {32, 32, 0, 0}, false, "32-byte reports without report ID"}},
    {"vendor16", {Kind::Command, {16, 16, 0, 0}, false, "16-byte reports"}},
    {"vendor8", {Kind::Command, {8, 8, 0, 0}, false, "8-byte reports"}},
    {"two-items", {Kind::Command, {64, 64, 0, 0}, false, "64-byte reports without report ID"}},
    {"numbered",
     {Kind::Command,
      {63, 63, 2, 1},
      false,
      "output 63-byte reports with ID 2, input 63-byte reports with ID 1"}},
    {"keyboard-and-vendor", {Kind::Command, {32, 32, 2, 2}, true, "32-byte reports with ID 2"}},
    {"keyboard",
     {Kind::NotCommand, {}, true, "a keyboard interface (no vendor-defined output report)"}},
    {"malformed", {Kind::Unknown, {}, false, "malformed (report ID 0 at byte 7)"}},
    {"truncated", {Kind::Unknown, {}, false, "truncated (item cut short at byte 9)"}},
};

} // namespace

TEST(HidDescriptor, EachFixtureKindGivesItsLayout) {
    std::size_t seen = 0;
    for (const auto &entry : fs::directory_iterator(RFID_DESCRIPTOR_FIXTURES)) {
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const auto expected = kFixtures.find(name);
        // Has to be an ASSERT: going on would dereference the end iterator below.
        ASSERT_NE(expected, kFixtures.end()) << "a fixture without its expectation";
        ++seen;
        // From the bytes, and from the file as the library reads it in sysfs.
        const std::vector<std::uint8_t> bytes = hexFile(entry.path());
        // The parsed bytes go out as raw binary, since reportsOfFile takes a descriptor and not
        // hex text. The unnamed stream is destroyed at the end of its statement, which flushes and
        // closes the file before it is read back.
        const fs::path binary = fs::temp_directory_path() / ("rfid-descriptor-" + name);
        std::ofstream(binary, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        for (const DeviceReports &r :
             {reportsOf(parseDescriptor(bytes.data(), bytes.size())), reportsOfFile(binary)}) {
            EXPECT_EQ(r.kind, expected->second.kind) << r.detail;
            EXPECT_EQ(r.layout, expected->second.layout) << r.detail;
            EXPECT_EQ(r.keyboard, expected->second.keyboard);
            EXPECT_NE(r.detail.find(expected->second.detail), std::string::npos) << r.detail;
        }
        fs::remove(binary);
    }
    // Each file visited had an entry, so with one file per name equal counts mean that no entry
    // was left over.
    EXPECT_EQ(seen, kFixtures.size()) << "an expectation without its fixture";
}

// No prefix of a good descriptor gives a layout; one that ends after its
// collection has begun is cut short, wherever it ends.
TEST(HidDescriptor, EveryCutOfADescriptorIsTruncatedNotALayout) {
    const std::vector<std::uint8_t> bytes =
        hexFile(fs::path(RFID_DESCRIPTOR_FIXTURES) / "numbered.hex");
    // Stops one short of the full size, so the complete descriptor, which would give a layout, is
    // not among the cuts.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        const Descriptor d = parseDescriptor(bytes.data(), n);
        // Shorter cuts are held only to the check below, as they need not be Truncated: n = 0 is
        // an empty descriptor, which BrokenItems expects to be Malformed.
        if (n > 9) { // after "a1 01"
            EXPECT_EQ(d.outcome, Descriptor::Outcome::Truncated) << d.error;
        }
        EXPECT_NE(reportsOf(d).kind, Kind::Command);
    }
}

// In a short item's first byte the low two bits give the data size (3 means four bytes) and the
// next two the type. So 0x07 wants four bytes and finds one, 0x0c has the reserved type 3, and
// 0x86 reads 00 01, low byte first, as 256.
TEST(HidDescriptor, BrokenItems) {
    const struct {
        const char *name;
        std::vector<std::uint8_t> bytes;
        Descriptor::Outcome outcome;
        const char *error;
    } cases[] = {
        {"empty", {}, Descriptor::Outcome::Malformed, "empty"},
        {"end without collection", {0xc0}, Descriptor::Outcome::Malformed, "not begun at byte 0"},
        {"pop without push", {0xb4}, Descriptor::Outcome::Malformed, "pop without push"},
        {"reserved item type", {0x0c}, Descriptor::Outcome::Malformed, "reserved item type"},
        {"long item cut short",
         {0xfe, 0x05, 0x00, 0x01},
         Descriptor::Outcome::Truncated,
         "long item"},
        {"four data bytes missing", {0x07, 0x01}, Descriptor::Outcome::Truncated, "item cut short"},
        {"report ID 256", {0x86, 0x00, 0x01}, Descriptor::Outcome::Malformed, "report ID 256"},
        {"numbered and unnumbered",
         {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02},
         Descriptor::Outcome::Malformed,
         "without ID"},
        // 2^32 - 1 bits × 2^32 - 1 fields: no overflow, just too large.
        {"huge report",
         {0x77, 0xff, 0xff, 0xff, 0xff, 0x97, 0xff, 0xff, 0xff, 0xff, 0x81, 0x02},
         Descriptor::Outcome::Malformed,
         "report too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Descriptor d = parseDescriptor(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
        // Holds for items read before the error too: in "numbered and unnumbered" the first input
        // item is well formed, yet no report may remain.
        EXPECT_TRUE(d.reports.empty());
    }
}

// Each descriptor here is well formed and has a vendor-defined output report, so size alone must
// turn it down. The kind is therefore NotCommand, not Unknown.
TEST(HidDescriptor, ReportsTooSmallOrTooLargeForFramesAreNoCommandInterface) {
    for (const std::uint8_t count : {std::uint8_t{1}, std::uint8_t{0}}) {
        // Vendor page, 8-bit fields, count bytes out and 64 in.
        const std::vector<std::uint8_t> bytes = {0x06, 0x00, 0xff,  0x09, 0x01, 0xa1,
                                                 0x01, 0x75, 0x08,  0x95, 0x40, 0x81,
                                                 0x02, 0x95, count, 0x91, 0x02, 0xc0};
        const DeviceReports r = reportsOf(parseDescriptor(bytes.data(), bytes.size()));
        EXPECT_EQ(r.kind, Kind::NotCommand) << r.detail;
        // The refused sizes must not leak into the layout, which stays as default-constructed.
        EXPECT_EQ(r.layout, ReportLayout{});
    }
    // 5000-byte reports.
    const std::vector<std::uint8_t> large = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x75, 0x08,
                                             0x96, 0x88, 0x13, 0x81, 0x02, 0x91, 0x02, 0xc0};
    // The count 88 13 is 0x1388, or 5000 fields of 8 bits. It stays in force after the input item,
    // so the output report has the same size.
    const DeviceReports r = reportsOf(parseDescriptor(large.data(), large.size()));
    EXPECT_EQ(r.kind, Kind::NotCommand) << r.detail;
    EXPECT_NE(r.detail.find("5000"), std::string::npos) << r.detail;
}

// An unreadable file gives Unknown rather than NotCommand. The difference matters to the library,
// which still uses a reader without a descriptor file but skips an interface known not to take
// commands.
TEST(HidDescriptor, FileThatCannotBeReadFallsBack) {
    const DeviceReports r = reportsOfFile("/nonexistent/report_descriptor");
    EXPECT_EQ(r.kind, Kind::Unknown);
    EXPECT_EQ(r.layout, ReportLayout{});
    // The part in brackets is the system's own text for the failed open, so the detail has to
    // carry the cause and not just the failure.
    EXPECT_NE(r.detail.find("cannot be read (No such file or directory)"), std::string::npos)
        << r.detail;
}
