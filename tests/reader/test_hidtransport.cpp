/*
 * Checks how frames are cut into HID reports and joined again, with an in-memory device in place
 * of a reader. A test sets the report sizes, the queued input or a failing call, runs writeFrame
 * or readFrame, then compares the result with what the device recorded. Byte 0 of a report counts
 * the frame bytes behind it, so a 64-byte report carries 63. Report sizes must be set before
 * queue() is called, because it cuts the frame by them.
 */
#include "hidtransport.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace rfid::reader::hid;

namespace {
// A HID device that keeps the reports written and hands out queued ones.
struct FakeDevice : Device {
    // Whole reports with their count byte; the size is also the index of the next write, which
    // failWriteAt is compared with.
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<std::vector<std::uint8_t>> toRead;
    // Zero-based index of the call that fails; -1 matches no index, so nothing fails by default.
    int failWriteAt = -1;
    int failReadAt = -1;
    std::vector<int> timeouts;
    ReportLayout reports; // 64 bytes each way unless a test says otherwise

    ReportLayout layout() const override { return reports; }
    int writeReport(const std::uint8_t *report) override {
        // A refused report is not recorded, so the size stays the same and a repeated write would
        // fail too.
        if (static_cast<int>(written.size()) == failWriteAt)
            return -1;
        // Copies the full report length, so the caller must pass a full-size buffer even for a
        // partly filled last report.
        written.emplace_back(report, report + reports.outputBytes);
        return reports.outputBytes;
    }
    int readReport(std::uint8_t *report, int timeoutMs) override {
        // Recorded before the outcome is known, so failed and timed-out reads count as well, and
        // size - 1 is this call's index.
        timeouts.push_back(timeoutMs);
        if (static_cast<int>(timeouts.size()) - 1 == failReadAt)
            return -1;
        // An empty queue plays a timeout: 0 at once, with no real waiting.
        if (toRead.empty())
            return 0;
        std::copy(toRead.front().begin(), toRead.front().end(), report);
        toRead.pop_front();
        return reports.inputBytes;
    }
    // Cuts a frame the way a device would: with 64-byte reports, 125 bytes become one report of 63
    // and one of 62, the rest of it zero.
    void queue(const std::vector<std::uint8_t> &frame) {
        const auto payload = static_cast<std::size_t>(reports.inputPayload());
        for (std::size_t at = 0; at < frame.size(); at += payload) {
            std::vector<std::uint8_t> report(static_cast<std::size_t>(reports.inputBytes), 0);
            const std::size_t n = std::min(payload, frame.size() - at);
            report[0] = static_cast<std::uint8_t>(n);
            std::copy(frame.begin() + at, frame.begin() + at + n, report.begin() + 1);
            toRead.push_back(report);
        }
    }
};

// Byte 2 holds the length, and the whole frame is 5 bytes longer. The remaining bytes are plain
// filler, so these frames are complete by length alone.
std::vector<std::uint8_t> frameOf(int length) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(length) + 5, 0x5A);
    f[0] = 0xAA;
    f[2] = static_cast<std::uint8_t>(length);
    return f;
}
} // namespace

TEST(HidTransport, FrameIsCutIntoReports) {
    const struct {
        int bytes;
        // At 63 bytes a report, 63 just fit in one, 64 need a second for a single byte, and 255
        // are 4 * 63 + 3, so five.
        int reports;
    } cases[] = {{6, 1}, {63, 1}, {64, 2}, {126, 2}, {255, 5}};
    for (const auto &c : cases) {
        FakeDevice device;
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.bytes));
        // Counting bytes do not repeat within 255, so swapped or doubled pieces would show in the
        // joined frame.
        for (int i = 0; i < c.bytes; ++i)
            frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(writeFrame(device, frame.data(), c.bytes), c.bytes);
        ASSERT_EQ(static_cast<int>(device.written.size()), c.reports);
        std::vector<std::uint8_t> joined;
        for (const auto &r : device.written)
            joined.insert(joined.end(), r.begin() + 1, r.begin() + 1 + r[0]);
        EXPECT_EQ(joined, frame);
    }
}

TEST(HidTransport, FailedReportGivesShortWrite) {
    FakeDevice device;
    // The first report has taken 63 bytes when the second fails, so the result is 63; -1 is kept
    // for a failure before anything went out.
    device.failWriteAt = 1;
    std::vector<std::uint8_t> frame(100, 1);
    EXPECT_EQ(writeFrame(device, frame.data(), 100), 63);
    FakeDevice dead;
    dead.failWriteAt = 0;
    EXPECT_EQ(writeFrame(dead, frame.data(), 100), -1);
}

TEST(HidTransport, ReplyIsPutBackTogether) {
    // Length 58 makes a 63-byte frame that fills one report, 59 spills one byte into a second, and
    // 240 makes 245 bytes, exactly the room given.
    for (int length : {1, 2, 58, 59, 120, 240}) {
        FakeDevice device;
        const auto frame = frameOf(length);
        device.queue(frame);
        std::vector<std::uint8_t> buffer(256, 0);
        ASSERT_EQ(readFrame(device, buffer.data(), 245), static_cast<int>(frame.size()));
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
        // Complete at its last report: no further report is waited for.
        EXPECT_EQ(static_cast<int>(device.timeouts.size()),
                  reportsFor(static_cast<int>(frame.size())))
            << length;
    }
}

TEST(HidTransport, DeviceErrorIsToldAlsoInTheMiddleOfAReply) {
    const struct {
        int failAt; // read report that fails
        // With 63 bytes already received the count is returned rather than -1, so only the flag
        // tells the error from a timeout.
        int result;
    } cases[] = {{0, -1}, {1, 63}};
    for (const auto &c : cases) {
        FakeDevice device;
        device.queue(frameOf(120));
        device.failReadAt = c.failAt;
        std::vector<std::uint8_t> buffer(256, 0);
        bool failed = false;
        EXPECT_EQ(readFrame(device, buffer.data(), 245, &failed), c.result);
        EXPECT_TRUE(failed);
    }
    FakeDevice device;
    device.queue(frameOf(120));
    std::vector<std::uint8_t> buffer(256, 0);
    // Starts as true to show that a good read clears the flag.
    bool failed = true;
    EXPECT_EQ(readFrame(device, buffer.data(), 245, &failed), 125);
    EXPECT_FALSE(failed);
}

TEST(HidTransport, SilenceTimesOutAndLeavesTheBufferAlone) {
    FakeDevice device;
    std::vector<std::uint8_t> buffer(256, 0);
    EXPECT_EQ(readFrame(device, buffer.data(), 245), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(device.timeouts, std::vector<int>{kFirstReportTimeoutMs});
}

TEST(HidTransport, ReplyCutShortStopsAtTheNextTimeout) {
    FakeDevice device;
    auto frame = frameOf(120); // two reports; only the first arrives
    device.queue(frame);
    device.toRead.pop_back();
    std::vector<std::uint8_t> buffer(256, 0);
    // The length byte promised 125 bytes, so the read waits once more and then returns the 63 it
    // has.
    EXPECT_EQ(readFrame(device, buffer.data(), 245), 63);
    EXPECT_EQ(device.timeouts, (std::vector<int>{kFirstReportTimeoutMs, kNextReportTimeoutMs}));
}

TEST(HidTransport, NeverWritesPastTheRoomGiven) {
    FakeDevice device;
    device.queue(frameOf(255)); // claims 260 bytes
    // Sixteen guard bytes follow the room. Their 0xEE differs from the 0x5A filler, so an overrun
    // shows. Three reports give 189 bytes, and the fourth may add only 56 of its 63.
    std::vector<std::uint8_t> buffer(245 + 16, 0xEE);
    EXPECT_EQ(readFrame(device, buffer.data(), 245), 245);
    EXPECT_EQ(buffer[245], 0xEE);
}

// Readers with smaller reports: the frame goes out and comes back in as many
// reports as their size needs, byte 0 the count each time.
TEST(HidTransport, ReportsOfTheDevicesSize) {
    for (const int size : {8, 16, 32, 64}) {
        SCOPED_TRACE(size);
        FakeDevice device;
        device.reports = {size, size, 0, 0};
        const std::vector<std::uint8_t> frame = frameOf(40); // 45 bytes
        ASSERT_EQ(writeFrame(device, frame.data(), static_cast<int>(frame.size())), 45);
        // For 45 bytes, reports of 8, 16, 32 and 64 bytes carry 7, 15, 31 and 63 each, which makes
        // 7, 3, 2 and 1 reports.
        ASSERT_EQ(device.written.size(), static_cast<std::size_t>(reportsFor(45, size - 1)));
        std::vector<std::uint8_t> carried;
        for (const auto &report : device.written) {
            ASSERT_EQ(report.size(), static_cast<std::size_t>(size));
            carried.insert(carried.end(), report.begin() + 1, report.begin() + 1 + report[0]);
        }
        EXPECT_EQ(carried, frame);

        device.queue(frame);
        std::vector<std::uint8_t> buffer(245, 0);
        EXPECT_EQ(readFrame(device, buffer.data(), static_cast<int>(buffer.size())), 45);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    }
}

// Reports longer than 256 bytes still carry at most 255 frame bytes: the
// count in byte 0 goes no further.
TEST(HidTransport, LargeReportsCarryAtMost255Bytes) {
    FakeDevice device;
    device.reports = {512, 512, 0, 0};
    const std::vector<std::uint8_t> frame = frameOf(250);
    // Length 250 plus 5 is 255 bytes, the largest frame that still fits one report.
    ASSERT_EQ(writeFrame(device, frame.data(), static_cast<int>(frame.size())), 255);
    ASSERT_EQ(device.written.size(), 1u);
    EXPECT_EQ(device.written[0][0], 255);
}
