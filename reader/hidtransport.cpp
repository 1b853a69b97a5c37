/*
 * Cuts a frame into count-prefixed reports on the way out and joins such reports into a reply on
 * the way in. Both directions take their sizes from the device's layout() and keep no state
 * between calls.
 */
#include "hidtransport.h"

#include "frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rfid::reader::hid {

namespace {
// At least 2 leaves room for the count byte and one frame byte, so the payload is never 0 and the
// write loop moves on with each report.
int clampedBytes(int bytes) {
    return std::clamp(bytes, 2, kMaxReportBytes);
}
} // namespace

int writeFrame(Device &device, const std::uint8_t *frame, int count) {
    const ReportLayout layout = device.layout();
    const int bytes = clampedBytes(layout.outputBytes);
    const int payload = std::min(bytes - 1, 255);
    std::vector<std::uint8_t> report(static_cast<std::size_t>(bytes));
    int sent = 0;
    while (sent < count) {
        std::fill(report.begin(), report.end(), 0);
        const int chunk = std::min(payload, count - sent);
        report[0] = static_cast<std::uint8_t>(chunk);
        std::memcpy(report.data() + 1, frame + sent, static_cast<std::size_t>(chunk));
        if (device.writeReport(report.data()) != bytes)
            return sent == 0 ? -1 : sent;
        sent += chunk;
    }
    return sent;
}

int readFrame(Device &device, std::uint8_t *buffer, int count, bool *failed) {
    if (failed)
        *failed = false;
    const ReportLayout layout = device.layout();
    const int bytes = clampedBytes(layout.inputBytes);
    const int payload = std::min(bytes - 1, 255);
    std::vector<std::uint8_t> report(static_cast<std::size_t>(bytes));
    int got = 0;
    int timeout = kFirstReportTimeoutMs;
    while (got < count) {
        std::fill(report.begin(), report.end(), 0);
        const int n = std::min(device.readReport(report.data(), timeout), bytes);
        if (n < 0) {
            if (failed)
                *failed = true;
            return got == 0 ? -1 : got;
        }
        if (n == 0)
            break; // time-out: the reader has said all it will
        // The count byte is capped by what a report holds and by what arrived: 200 in a 64-byte
        // report gives 63, and n = 1 gives 0.
        const int carried = std::min<int>(report[0], std::min(payload, n - 1));
        const int take = std::min(carried, count - got);
        std::memcpy(buffer + got, report.data() + 1, static_cast<std::size_t>(std::max(take, 0)));
        got += std::max(take, 0);
        if (holdsDeclaredFrame(buffer, static_cast<std::size_t>(got)))
            break;
        // A reply of 63 and then 37 bytes ends here at the latest, without waiting for another
        // time-out.
        if (carried < payload)
            break;
        timeout = kNextReportTimeoutMs;
    }
    return got;
}

} // namespace rfid::reader::hid
