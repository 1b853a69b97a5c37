#include "hidtransport.h"

#include "frame.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rfid::reader::hid {

int writeFrame(Device &device, const std::uint8_t *frame, int count) {
    int sent = 0;
    while (sent < count) {
        std::array<std::uint8_t, kReportBytes> report{};
        const int chunk = std::min(kPayloadBytes, count - sent);
        report[0] = static_cast<std::uint8_t>(chunk);
        std::memcpy(report.data() + 1, frame + sent, static_cast<std::size_t>(chunk));
        if (device.writeReport(report.data()) != kReportBytes)
            return sent == 0 ? -1 : sent;
        sent += chunk;
    }
    return sent;
}

int readFrame(Device &device, std::uint8_t *buffer, int count, bool *failed) {
    if (failed)
        *failed = false;
    int got = 0;
    int timeout = kFirstReportTimeoutMs;
    while (got < count) {
        std::array<std::uint8_t, kReportBytes> report{};
        const int n = device.readReport(report.data(), timeout);
        if (n < 0) {
            if (failed)
                *failed = true;
            return got == 0 ? -1 : got;
        }
        if (n == 0)
            break; // time-out: the reader has said all it will
        const int carried = std::min<int>(report[0], std::min(kPayloadBytes, n - 1));
        const int take = std::min(carried, count - got);
        std::memcpy(buffer + got, report.data() + 1, static_cast<std::size_t>(std::max(take, 0)));
        got += std::max(take, 0);
        if (holdsDeclaredFrame(buffer, static_cast<std::size_t>(got)))
            break;
        if (carried < kPayloadBytes)
            break;
        timeout = kNextReportTimeoutMs;
    }
    return got;
}

} // namespace rfid::reader::hid
