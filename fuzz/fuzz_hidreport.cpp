// HID report reassembly through hidapi with a device that answers the fuzz
// input: any report contents, any byte count per report (errors and
// time-outs included), any room in the buffer; and a frame cut into reports
// on a device that fails midway.
#include "fakehidapi.h"
#include "fuzzing.h"
#include "hidtransport.h"

#include <algorithm>
#include <cstring>

using namespace rfid::reader::hid;

namespace {

// The scripted hidapi of the reader library's tests, its device answering
// the fuzz input report by report.
fakehid::Device &scriptedDevice(fuzz::Input &in) {
    fakehid::reset();
    fakehid::Device device;
    device.nextReport = [&in](std::uint8_t *report, int) {
        if (in.empty())
            return 0;
        // 0: time-out, 1..64: bytes read (the report as given), else a device error.
        const std::uint8_t said = in.byte();
        const std::vector<std::uint8_t> bytes = in.take(kReportBytes);
        if (!bytes.empty())
            std::memcpy(report, bytes.data(), bytes.size());
        return said <= kReportBytes ? int(said) : -1;
    };
    fakehid::script().devices.push_back(std::move(device));
    return fakehid::script().devices.back();
}

void checkRead(fuzz::Input &in) {
    const int count = in.byte() | (in.byte() & 1) << 8; // room for 0 to 511 bytes
    fakehid::Device &device = scriptedDevice(in);
    const std::unique_ptr<Device> opened = fakehid::open(device.path);
    FUZZ_CHECK(opened);
    // Exactly the room given, on the heap, so a byte too many is caught.
    std::vector<std::uint8_t> room(static_cast<std::size_t>(count));
    std::uint8_t *buffer = room.empty() ? nullptr : room.data();
    const int got = readFrame(*opened, buffer, count);
    FUZZ_CHECK(got >= -1 && got <= count);
    FUZZ_CHECK(!device.timeouts.empty() || count == 0);
    if (!device.timeouts.empty())
        FUZZ_CHECK(device.timeouts[0] == kFirstReportTimeoutMs);
    for (std::size_t i = 1; i < device.timeouts.size(); ++i)
        FUZZ_CHECK(device.timeouts[i] == kNextReportTimeoutMs);
    // A complete frame ends the read: no report is asked for after it.
    if (got >= 3 && room[0] == 0xAA && got >= room[2] + 5)
        FUZZ_CHECK(got <= room[2] + 5 + kPayloadBytes);
}

void checkWrite(fuzz::Input &in) {
    fakehid::Device &device = scriptedDevice(in);
    device.failWriteAt = in.byte() % 8; // 0: every report goes out
    const std::unique_ptr<Device> opened = fakehid::open(device.path);
    FUZZ_CHECK(opened);
    const std::vector<std::uint8_t> frame = in.piece();
    const int count = static_cast<int>(frame.size());
    const int sent = writeFrame(*opened, frame.data(), count);
    const int reports = reportsFor(count);
    if (device.failWriteAt == 0 || device.failWriteAt > reports) {
        FUZZ_CHECK(sent == count);
        FUZZ_CHECK(static_cast<int>(device.reports.size()) == reports);
    } else {
        FUZZ_CHECK(sent ==
                   (device.failWriteAt == 1 ? -1 : (device.failWriteAt - 1) * kPayloadBytes));
    }
    // The reports carry the frame in order, their count byte 1 to 63, zeros behind.
    std::vector<std::uint8_t> carried;
    for (const auto &report : device.reports) {
        FUZZ_CHECK(report[0] >= 1 && report[0] <= kPayloadBytes);
        carried.insert(carried.end(), report.begin() + 1, report.begin() + 1 + report[0]);
        FUZZ_CHECK(std::all_of(report.begin() + 1 + report[0], report.end(),
                               [](std::uint8_t b) { return b == 0; }));
    }
    FUZZ_CHECK(std::equal(carried.begin(), carried.end(), frame.begin()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Input in(data, size);
    if (in.byte() & 1)
        checkWrite(in);
    else
        checkRead(in);
    return 0;
}
