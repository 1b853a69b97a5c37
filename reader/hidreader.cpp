#include "hidreader.h"

#include "hidtransport.h"
#include "rfidreader.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace rfid::reader {

// How often an absent reader is looked for.
constexpr auto kLookAgainAfter = std::chrono::seconds(1);

// One opened hidraw device as the HID transport sees it, in the layout its
// report descriptor gives; keeps what hidapi said when a report failed.
class HidapiDevice : public hid::Device {
public:
    HidapiDevice(hid_device *handle, const hid::ReportLayout &layout)
        : m_handle(handle), m_layout(layout),
          m_buffer(static_cast<std::size_t>(std::max(layout.outputBytes, layout.inputBytes)) + 1) {}

    hid::ReportLayout layout() const override { return m_layout; }

    int writeReport(const std::uint8_t *report) override {
        // hidapi takes the report ID first, 0 for unnumbered reports.
        m_buffer[0] = m_layout.outputId;
        std::copy(report, report + m_layout.outputBytes, m_buffer.begin() + 1);
        errno = 0;
        if (hid_write(m_handle, m_buffer.data(),
                      static_cast<std::size_t>(m_layout.outputBytes) + 1) < 0) {
            failed();
            return -1;
        }
        return m_layout.outputBytes;
    }

    int readReport(std::uint8_t *report, int timeoutMs) override {
        const auto room = static_cast<std::size_t>(m_layout.inputBytes);
        if (!m_layout.inputId) {
            errno = 0;
            const int n = hid_read_timeout(m_handle, report, room, timeoutMs);
            if (n < 0)
                failed();
            return n;
        }
        // Numbered reports come with their ID first; a report of another ID
        // is none of the reply's.
        for (int other = 0; other < kOtherReportsPassed; ++other) {
            errno = 0;
            const int n = hid_read_timeout(m_handle, m_buffer.data(), room + 1, timeoutMs);
            if (n < 0)
                failed();
            if (n <= 0)
                return n;
            if (m_buffer[0] != m_layout.inputId)
                continue;
            std::copy(m_buffer.begin() + 1, m_buffer.begin() + n, report);
            return n - 1;
        }
        return 0;
    }

    hid_device *handle() const { return m_handle; }
    int lastErrno() const { return m_errno; }
    const std::string &lastMessage() const { return m_message; }

private:
    void failed() {
        m_errno = errno;
        m_message = utf8Of(hid_error(m_handle));
    }

    // Reports of other IDs passed over in one read before it counts as silence.
    static constexpr int kOtherReportsPassed = 16;

    hid_device *m_handle;
    hid::ReportLayout m_layout;
    std::vector<std::uint8_t> m_buffer; // a report with its ID
    int m_errno = 0;
    std::string m_message;
};

HidReader::HidReader(HidBus &bus, std::string id, std::function<Clock::time_point()> now)
    : m_bus(bus), m_id(std::move(id)), m_now(std::move(now)) {}

HidReader::~HidReader() {
    closeLocked();
}

int HidReader::write(const unsigned char *data, int count, ReaderError &why) {
    std::lock_guard lock(m_mutex);
    if (!m_device && !openLocked(nullptr, why))
        return -1;
    const int sent = hid::writeFrame(*m_device, data, count);
    if (sent != count) {
        // A reader pulled out answers writes with "No such device".
        const bool gone = m_device->lastErrno() == ENODEV;
        why = {gone ? RFID_ERROR_DISCONNECTED : RFID_ERROR_IO,
               m_path + ": " + m_device->lastMessage()};
        closeLocked();
        return sent;
    }
    why = {};
    return sent;
}

int HidReader::read(unsigned char *buffer, int count, ReaderError &why) {
    std::lock_guard lock(m_mutex);
    if (!m_device) {
        why = {RFID_ERROR_NO_READER, m_id + ": not open"};
        return -1;
    }
    bool failed = false;
    const int got = hid::readFrame(*m_device, buffer, count, &failed);
    if (failed) {
        // hidapi fails a read when the reader goes away; whatever part of the
        // reply came stays in the buffer.
        why = {RFID_ERROR_DISCONNECTED, m_path + ": " + m_device->lastMessage()};
        closeLocked();
        return -1;
    }
    why = {};
    return got;
}

void HidReader::close() {
    std::lock_guard lock(m_mutex);
    closeLocked();
}

bool HidReader::isAmong(const std::vector<HidEntry> &found) {
    std::lock_guard lock(m_mutex);
    return m_device || matchLocked(found);
}

bool HidReader::attach(const std::vector<HidEntry> &found, ReaderError &why) {
    std::lock_guard lock(m_mutex);
    return m_device || openLocked(&found, why);
}

bool HidReader::openLocked(const std::vector<HidEntry> *found, ReaderError &why) {
    const Clock::time_point now = m_now();
    std::optional<std::vector<HidEntry>> scanned;
    if (!found) {
        if (m_missing && now < m_nextLook) {
            why = m_missingWhy;
            return false;
        }
        scanned = m_bus.readers();
        if (scanned)
            found = &*scanned;
    }
    const HidEntry *entry = found ? matchLocked(*found) : nullptr;
    std::string reason;
    hid_device *handle = entry ? m_bus.open(entry->path, reason) : nullptr;
    if (!handle) {
        if (!found)
            m_missingWhy = {RFID_ERROR_NO_READER, "the USB HID layer cannot be started"};
        else if (!entry)
            m_missingWhy = {RFID_ERROR_NO_READER, m_id + ": not attached"};
        else
            m_missingWhy = {RFID_ERROR_OPEN_FAILED, entry->path + ": " + reason};
        m_missing = true;
        m_nextLook = now + kLookAgainAfter;
        why = m_missingWhy;
        return false;
    }
    m_device = std::make_unique<HidapiDevice>(handle, entry->reports.layout);
    m_open = true;
    m_path = entry->path;
    if (!entry->serial.empty())
        m_serial = entry->serial;
    m_ids = {entry->vendor, entry->product};
    m_missing = false;
    return true;
}

const HidEntry *HidReader::matchLocked(const std::vector<HidEntry> &found) const {
    // Its port first; then its serial number, when it has one and no other
    // device shares it.
    for (const HidEntry &entry : found)
        if (entry.id == m_id && !m_bus.isOpen(entry.path))
            return &entry;
    if (m_serial.empty())
        return nullptr;
    const HidEntry *match = nullptr;
    for (const HidEntry &entry : found) {
        if (entry.serial != m_serial || !(UsbIds{entry.vendor, entry.product} == m_ids))
            continue;
        if (match)
            return nullptr;
        match = &entry;
    }
    return match && !m_bus.isOpen(match->path) ? match : nullptr;
}

void HidReader::closeLocked() {
    if (!m_device)
        return;
    m_bus.close(m_device->handle(), m_path);
    m_device.reset();
    m_open = false;
}

} // namespace rfid::reader
