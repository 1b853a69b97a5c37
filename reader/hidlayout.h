// How a frame travels in HID reports. Byte 0 of a report holds the number of
// frame bytes it carries, the bytes after it carry them; a reader whose
// reports carry an ID has it in front of byte 0. Without a report descriptor
// that says otherwise, a report is 64 bytes without an ID: 1 to 63 frame
// bytes each, so a frame of m bytes takes ceil(m / 63) reports, a 255-byte
// frame five.
#pragma once

#include <algorithm>
#include <cstdint>

namespace rfid::reader::hid {

constexpr int kReportBytes = 64;
constexpr int kPayloadBytes = kReportBytes - 1;
// The largest report the library exchanges frames in (HID allows larger).
constexpr int kMaxReportBytes = 4096;
// Time-outs of a read: the first report of the reply, then each further one.
constexpr int kFirstReportTimeoutMs = 1000;
constexpr int kNextReportTimeoutMs = 100;

// The sizes of a reader's output and input reports, their IDs not counted,
// and the IDs (0: the reports carry none).
struct ReportLayout {
    int outputBytes = kReportBytes;
    int inputBytes = kReportBytes;
    std::uint8_t outputId = 0;
    std::uint8_t inputId = 0;

    // Frame bytes a report carries at most: the count in byte 0 goes to 255.
    int outputPayload() const { return std::min(outputBytes - 1, 255); }
    int inputPayload() const { return std::min(inputBytes - 1, 255); }
    bool operator==(const ReportLayout &o) const {
        return outputBytes == o.outputBytes && inputBytes == o.inputBytes &&
               outputId == o.outputId && inputId == o.inputId;
    }
};

constexpr int reportsFor(int frameBytes, int payloadBytes = kPayloadBytes) {
    return frameBytes <= 0 || payloadBytes <= 0 ? 0
                                                : (frameBytes + payloadBytes - 1) / payloadBytes;
}

} // namespace rfid::reader::hid
