// Frames over HID reports (layout in hidlayout.h), on any device that can
// write and read reports: hidapi in the program, a fake one in the tests.
#pragma once

#include "hidlayout.h"

#include <cstdint>

namespace rfid::reader::hid {

class Device {
public:
    virtual ~Device() = default;
    // The device's report sizes and IDs; 64-byte reports without an ID
    // unless the device says otherwise.
    virtual ReportLayout layout() const { return {}; }
    // One output report of layout().outputBytes, its ID not included; the
    // number of bytes written (outputBytes) or -1.
    virtual int writeReport(const std::uint8_t *report) = 0;
    // One input report into report (room for layout().inputBytes), its ID
    // not included; bytes read, 0 on time-out, -1 on error.
    virtual int readReport(std::uint8_t *report, int timeoutMs) = 0;
};

// Cuts a frame into reports; returns count when all went out, the bytes of
// the reports that did go out when one failed, -1 when the first failed.
int writeFrame(Device &device, const std::uint8_t *frame, int count);

// Puts a reply frame back together in buffer (room for count bytes). Stops
// when the frame is complete (the L + 5 bytes its header declares), when a
// report carries fewer bytes than a full one, or on time-out. Returns the
// bytes placed, 0 when the reader said nothing, -1 on a device error before
// any byte. When failed is given, it tells whether the device failed at all,
// before or in the middle of the reply.
int readFrame(Device &device, std::uint8_t *buffer, int count, bool *failed = nullptr);

} // namespace rfid::reader::hid
