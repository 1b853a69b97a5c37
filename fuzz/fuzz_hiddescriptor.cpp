// The HID report descriptor parser on any bytes: no crash, no overrun, and an
// answer that holds together. A layout it gives fits the transport; a
// descriptor it refuses gives the 64-byte layout and no reports.
#include "fuzzing.h"
#include "hiddescriptor.h"

using namespace rfid::reader::hid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Exactly the bytes given, on the heap, so a read past them is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const Descriptor d = parseDescriptor(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    const DeviceReports r = reportsOf(d);
    FUZZ_CHECK(!r.detail.empty());
    if (d.outcome != Descriptor::Outcome::Ok) {
        FUZZ_CHECK(!d.error.empty());
        FUZZ_CHECK(d.reports.empty());
        FUZZ_CHECK(r.kind == DeviceReports::Kind::Unknown);
    }
    for (const ReportInfo &report : d.reports) {
        FUZZ_CHECK(report.id >= 0 && report.id <= 255);
        FUZZ_CHECK((report.id != 0) == d.numbered);
    }
    if (r.kind != DeviceReports::Kind::Command) {
        FUZZ_CHECK(r.layout == ReportLayout{});
        return 0;
    }
    const ReportLayout &l = r.layout;
    FUZZ_CHECK(l.outputBytes >= 2 && l.outputBytes <= kMaxReportBytes);
    FUZZ_CHECK(l.inputBytes >= 2 && l.inputBytes <= kMaxReportBytes);
    FUZZ_CHECK(l.outputPayload() >= 1 && l.outputPayload() <= 255);
    FUZZ_CHECK((l.outputId != 0) == d.numbered && (l.inputId != 0) == d.numbered);
    return 0;
}
