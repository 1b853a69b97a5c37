/*
 * Decides from a HID report descriptor whether a device can carry command frames, and with which
 * report sizes and ids. reportsOfFile() reads the bytes, parseDescriptor() walks the items and
 * sums the bits of each report, and reportsOf() picks one vendor-defined output and one input
 * report from the result. A descriptor that cannot be read or parsed is no hard error: the result
 * keeps its default layout, and the detail text says why that is assumed. The functions share no
 * state between calls.
 */
#include "hiddescriptor.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rfid::reader::hid {
namespace {

// Usage pages and usages that tell what a collection is.
constexpr std::uint32_t kGenericDesktop = 0x01;
constexpr std::uint32_t kKeyboardUsage = 0x06;
constexpr std::uint32_t kKeypadUsage = 0x07;
constexpr std::uint32_t kVendorPages = 0xFF00; // 0xFF00 to 0xFFFF: vendor-defined
// Push may nest this deep, collections this deep; deeper is not a real device.
constexpr std::size_t kMaxDepth = 32;
// Bits a report may sum to before it is taken as nonsense.
constexpr std::uint64_t kMaxReportBits = std::uint64_t(1) << 32;
// Largest descriptor the kernel hands out (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptorBytes = 4096;

// These values hold until an item changes them, across main items, and Push and Pop save and
// restore them as a whole. Local items, by contrast, are dropped after each main item.
struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    int reportId = 0;
};

// Remembers whether an open collection is vendor-defined, because a report inside it counts as
// vendor-defined even when its own usage page is an ordinary one.
struct Collection {
    bool vendor = false;
};

bool isVendorPage(std::uint32_t page) {
    return page >= kVendorPages && page <= 0xFFFF;
}

std::string at(std::size_t offset) {
    return " at byte " + std::to_string(offset);
}

} // namespace

Descriptor parseDescriptor(const std::uint8_t *data, std::size_t size) {
    Descriptor d;
    // A failure drops all reports, so half a descriptor is never used. The flags found so far
    // stay, and reportsOf() passes keyboard on even then.
    const auto fail = [&d](Descriptor::Outcome outcome, std::string why) {
        d.outcome = outcome;
        d.error = std::move(why);
        d.reports.clear();
        return d;
    };
    if (!data || size == 0)
        return fail(Descriptor::Outcome::Malformed, "empty");

    Globals globals;
    std::vector<Globals> stack;
    std::vector<Collection> collections;
    // Local items, up to the next main item.
    std::vector<std::uint32_t> usages; // with their page in the high 16 bits when given
    bool reportWithoutId = false;

    std::size_t i = 0;
    while (i < size) {
        // Error texts give the offset of the item's first byte, while i moves on through its data.
        const std::size_t start = i;
        const std::uint8_t prefix = data[i++];
        if (prefix == 0xFE) { // long item: size, tag, data; none is defined
            // i never passes size, so the subtraction cannot wrap; i + 2 > size would say the
            // same.
            if (size - i < 2)
                return fail(Descriptor::Outcome::Truncated, "long item cut short" + at(start));
            const std::size_t length = data[i];
            i += 2;
            if (size - i < length)
                return fail(Descriptor::Outcome::Truncated, "long item cut short" + at(start));
            i += length;
            continue;
        }
        // The low two bits code the data length as 0, 1, 2 or 4 bytes. Prefix 0x75 has length 1,
        // type 1 and tag 7, so the bytes 0x75 0x08 set the report size to 8.
        const std::size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (size - i < length)
            return fail(Descriptor::Outcome::Truncated, "item cut short" + at(start));
        std::uint32_t value = 0;
        // Data is little-endian: 0x06 0x00 0xFF is a usage page item of two bytes with the value
        // 0xFF00. Nothing is sign-extended, as the items used here are unsigned.
        for (std::size_t k = 0; k < length; ++k)
            value |= std::uint32_t(data[i + k]) << (8 * k);
        i += length;

        if (type == 0) { // main
            if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
                const ReportType kind = tag == 0x8   ? ReportType::Input
                                        : tag == 0x9 ? ReportType::Output
                                                     : ReportType::Feature;
                // Any of three signs is enough: the current usage page, an enclosing collection,
                // or a usage that names a vendor page itself.
                bool vendor = isVendorPage(globals.usagePage);
                for (const Collection &c : collections)
                    vendor = vendor || c.vendor;
                // The list holds single usages and both ends of usage ranges. Only their page
                // matters here, so ranges are not expanded.
                for (std::uint32_t usage : usages)
                    vendor = vendor || isVendorPage(usage >> 16);
                // 0 means that no report ID has been seen yet. Whether that is an error is known
                // only at the end, since an ID may still follow.
                if (globals.reportId == 0)
                    reportWithoutId = true;
                ReportInfo *report = nullptr;
                for (ReportInfo &r : d.reports)
                    if (r.type == kind && r.id == globals.reportId)
                        report = &r;
                if (!report) {
                    // Several items of the same type and ID form one report. The pointer is taken
                    // after push_back, which may move the elements, and is not kept for the next
                    // item.
                    d.reports.push_back({kind, globals.reportId, 0, false});
                    report = &d.reports.back();
                }
                // Widened to 64 bits before multiplying: two 32-bit factors would overflow
                // otherwise. With the limit below checked after each addition, the sum cannot wrap
                // either. Size 8 and count 64 add 512 bits, or 64 bytes.
                report->bits += std::uint64_t(globals.reportSize) * globals.reportCount;
                report->vendorDefined = report->vendorDefined || vendor;
                if (report->bits > kMaxReportBits)
                    return fail(Descriptor::Outcome::Malformed, "report too large" + at(start));
            } else if (tag == 0xA) { // collection
                if (collections.size() >= kMaxDepth)
                    return fail(Descriptor::Outcome::Malformed,
                                "collections nested too deep" + at(start));
                // The first usage names the collection. If its high half is empty, the global
                // usage page applies.
                const std::uint32_t usage = usages.empty() ? 0 : usages.front();
                const std::uint32_t page = usage >> 16 ? usage >> 16 : globals.usagePage;
                const std::uint32_t id = usage & 0xFFFF;
                Collection c;
                c.vendor = isVendorPage(page);
                // Value 0x01 is an application collection, the kind that stands for a whole
                // function of the device; keyboard usages on inner collections do not count.
                if (value == 0x01 && page == kGenericDesktop &&
                    (id == kKeyboardUsage || id == kKeypadUsage))
                    d.keyboard = true;
                collections.push_back(c);
            } else if (tag == 0xC) { // end collection
                if (collections.empty())
                    return fail(Descriptor::Outcome::Malformed,
                                "end of a collection that was not begun" + at(start));
                collections.pop_back();
            } else {
                return fail(Descriptor::Outcome::Malformed, "unknown main item" + at(start));
            }
            // Every main item ends the scope of the local items. Without this, a vendor usage
            // would also mark the reports after it.
            usages.clear();
        } else if (type == 1) { // global
            switch (tag) {
            case 0x0:
                // Kept to 16 bits, because the page is later shifted into the high half of a
                // usage.
                globals.usagePage = value & 0xFFFF;
                break;
            case 0x7:
                globals.reportSize = value;
                break;
            case 0x8:
                // ID 0 is reserved, and an ID must fit the single byte that precedes a numbered
                // report.
                if (value == 0 || value > 255)
                    return fail(Descriptor::Outcome::Malformed,
                                "report ID " + std::to_string(value) + at(start));
                globals.reportId = static_cast<int>(value);
                d.numbered = true;
                break;
            case 0x9:
                globals.reportCount = value;
                break;
            case 0xA: // push
                if (stack.size() >= kMaxDepth)
                    return fail(Descriptor::Outcome::Malformed, "push nested too deep" + at(start));
                stack.push_back(globals);
                break;
            case 0xB: // pop
                if (stack.empty())
                    return fail(Descriptor::Outcome::Malformed, "pop without push" + at(start));
                globals = stack.back();
                stack.pop_back();
                break;
            default: // logical and physical extents, units: not needed here
                // Tags 0x1 to 0x6 are passed over; 0xC to 0xF are refused.
                if (tag > 0xB)
                    return fail(Descriptor::Outcome::Malformed, "unknown global item" + at(start));
                break;
            }
        } else if (type == 2) { // local
            // A usage of 4 bytes names its page in the high half; a shorter
            // one is in the global usage page.
            if (tag == 0x0 || tag == 0x1 || tag == 0x2)
                usages.push_back(length == 4 ? value
                                             : (globals.usagePage << 16) | (value & 0xFFFF));
        } else {
            return fail(Descriptor::Outcome::Malformed, "reserved item type" + at(start));
        }
    }
    // Each item was complete, but a missing end means that the tail of the descriptor is gone,
    // hence Truncated and not Malformed.
    if (!collections.empty())
        return fail(Descriptor::Outcome::Truncated, "ends inside a collection");
    // Once one report has an ID, all must have one, as the receiver would otherwise read data as
    // the ID byte.
    if (d.numbered && reportWithoutId)
        return fail(Descriptor::Outcome::Malformed, "a report without ID among numbered ones");
    return d;
}

// Equal directions are named once, "64-byte reports without report ID"; otherwise both are,
// "output 64-byte reports with ID 1, input 32-byte reports with ID 2".
std::string layoutText(const ReportLayout &l) {
    const auto one = [](int bytes, int id) {
        return std::to_string(bytes) + "-byte " +
               (id ? "reports with ID " + std::to_string(id) : std::string("reports"));
    };
    if (l.outputBytes == l.inputBytes && l.outputId == l.inputId)
        return one(l.outputBytes, l.outputId) + (l.outputId ? "" : " without report ID");
    return "output " + one(l.outputBytes, l.outputId) + ", input " + one(l.inputBytes, l.inputId);
}

DeviceReports reportsOf(const Descriptor &descriptor) {
    DeviceReports out;
    out.keyboard = descriptor.keyboard;
    if (descriptor.outcome != Descriptor::Outcome::Ok) {
        out.kind = DeviceReports::Kind::Unknown;
        out.detail =
            std::string("report descriptor ") +
            (descriptor.outcome == Descriptor::Outcome::Truncated ? "truncated" : "malformed") +
            " (" + descriptor.error + "): " + layoutText(out.layout) + " assumed";
        return out;
    }
    // The first vendor-defined output report that has any bits wins; later ones are ignored.
    const ReportInfo *output = nullptr;
    for (const ReportInfo &r : descriptor.reports)
        if (!output && r.type == ReportType::Output && r.vendorDefined && r.bits > 0)
            output = &r;
    // The input report of the same ID as the output one, else the first.
    const ReportInfo *input = nullptr;
    // For output ID 2 and input IDs 1, 2 and 3, the loop takes 1, replaces it with 2 and then
    // keeps that, since the IDs now match. With no match the first one stays.
    for (const ReportInfo &r : descriptor.reports)
        if (r.type == ReportType::Input && r.vendorDefined && r.bits > 0 &&
            (!input || (output && r.id == output->id && input->id != output->id)))
            input = &r;
    // Set before the checks, so each early return below reports NotCommand with its own reason.
    out.kind = DeviceReports::Kind::NotCommand;
    const std::string what =
        descriptor.keyboard ? "a keyboard interface" : "not a command interface";
    if (!output) {
        out.detail = what + " (no vendor-defined output report)";
        return out;
    }
    if (!input) {
        out.detail = what + " (no vendor-defined input report)";
        return out;
    }
    // Bits are rounded up to whole bytes: 512 give 64 and 12 give 2. The ID byte is not included,
    // as no item declares it.
    const std::uint64_t outBytes = (output->bits + 7) / 8, inBytes = (input->bits + 7) / 8;
    // Checked on the 64-bit values, before they are narrowed to int for the layout.
    if (outBytes < 2 || inBytes < 2 || outBytes > kMaxReportBytes || inBytes > kMaxReportBytes) {
        out.detail = "not a command interface (vendor-defined reports of " +
                     std::to_string(outBytes) + " and " + std::to_string(inBytes) +
                     " bytes cannot carry frames)";
        return out;
    }
    out.kind = DeviceReports::Kind::Command;
    out.layout.outputBytes = static_cast<int>(outBytes);
    out.layout.inputBytes = static_cast<int>(inBytes);
    // The cast loses nothing: the parser lets only 1 to 255 through, and 0 stands for no ID.
    out.layout.outputId = static_cast<std::uint8_t>(output->id);
    out.layout.inputId = static_cast<std::uint8_t>(input->id);
    out.detail = layoutText(out.layout);
    return out;
}

DeviceReports reportsOfFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        DeviceReports out;
        out.detail = "report descriptor cannot be read (" + std::string(std::strerror(errno)) +
                     "): " + layoutText(out.layout) + " assumed";
        return out;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kMaxDescriptorBytes);
    char c;
    // Reads at most one byte past the limit, which is enough to tell a file that is too long: 4096
    // bytes pass and 4097 are refused.
    while (bytes.size() <= kMaxDescriptorBytes && file.get(c))
        bytes.push_back(static_cast<std::uint8_t>(c));
    if (bytes.size() > kMaxDescriptorBytes) {
        DeviceReports out;
        out.detail = "report descriptor longer than " + std::to_string(kMaxDescriptorBytes) +
                     " bytes: " + layoutText(out.layout) + " assumed";
        return out;
    }
    // An empty file goes through here too; the parser calls it malformed and the result is
    // Unknown.
    return reportsOf(parseDescriptor(bytes.data(), bytes.size()));
}

} // namespace rfid::reader::hid
