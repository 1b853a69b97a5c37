// How a frame travels in HID reports. A report is 64 bytes: byte 0 holds the
// number of frame bytes it carries (1 to 63), bytes 1 to 63 carry them. A
// frame of m bytes takes ceil(m / 63) reports, a 255-byte frame five.
#pragma once

namespace rfid::reader::hid {

constexpr int kReportBytes = 64;
constexpr int kPayloadBytes = kReportBytes - 1;
// Time-outs of a read: the first report of the reply, then each further one.
constexpr int kFirstReportTimeoutMs = 1000;
constexpr int kNextReportTimeoutMs = 100;

constexpr int reportsFor(int frameBytes) {
    return frameBytes <= 0 ? 0 : (frameBytes + kPayloadBytes - 1) / kPayloadBytes;
}

} // namespace rfid::reader::hid
