// The real reader over USB HID through hidapi.
#include "backend.h"

#include "hidtransport.h"

#include <hidapi.h>

#include <cstdlib>

namespace rfid::reader {
namespace {

// The reader's USB ids unless RFID_HID_VID / RFID_HID_PID (hex) say otherwise.
constexpr unsigned short kDefaultVendorId = 0x1209;
constexpr unsigned short kDefaultProductId = 0x0001;

// The whole text must be hex and fit 16 bits: "1209" and "0x1209" both give 0x1209, while "12g9"
// stops at the g and "12345" is too large, so both give the fallback.
unsigned short idFrom(const char *name, unsigned short fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    return (*end || value > 0xFFFF) ? fallback : static_cast<unsigned short>(value);
}

// Owns the handle: destroying the object closes the device, which is how HidBackend lets go of it.
class HidapiDevice : public hid::Device {
public:
    explicit HidapiDevice(hid_device *handle) : m_handle(handle) {}
    ~HidapiDevice() override { hid_close(m_handle); }

    int writeReport(const std::uint8_t *report) override {
        // hidapi takes the report id first; the reader uses unnumbered reports.
        unsigned char out[hid::kReportBytes + 1] = {0};
        std::copy(report, report + hid::kReportBytes, out + 1);
        const int n = hid_write(m_handle, out, sizeof out);
        // hid_write counts the id byte too, so its result is not passed on; callers get the report
        // size without that byte.
        return n < 0 ? -1 : hid::kReportBytes;
    }

    int readReport(std::uint8_t *report, int timeoutMs) override {
        // hidapi returns 0 when the time runs out with no report and -1 on an error, and both
        // reach the caller unchanged.
        return hid_read_timeout(m_handle, report, hid::kReportBytes, timeoutMs);
    }

private:
    hid_device *m_handle;
};

// Keeps one device open between calls. Only write() opens it, so a read() before the first write,
// or after a failure dropped the device, returns -1.
class HidBackend : public Backend {
public:
    HidBackend()
        : m_vendor(idFrom("RFID_HID_VID", kDefaultVendorId)),
          m_product(idFrom("RFID_HID_PID", kDefaultProductId)) {}
    ~HidBackend() override {
        // The handle must be closed before hid_exit() ends hidapi, so the member is not left to
        // its own destructor, which would run later.
        m_device.reset();
        hid_exit();
    }

    int write(const unsigned char *data, int count) override {
        if (!open())
            return -1;
        const int sent = hid::writeFrame(*m_device, data, count);
        if (sent < 0)
            m_device.reset(); // unplugged: try to find it again next time
        return sent;
    }

    int read(unsigned char *buffer, int count) override {
        if (!m_device)
            return -1;
        const int got = hid::readFrame(*m_device, buffer, count);
        if (got < 0)
            m_device.reset();
        return got;
    }

    int control(const std::string &, const std::string &) override { return -1; }

private:
    bool open() {
        if (m_device)
            return true;
        // A null serial number takes the first device that has these ids.
        if (hid_device *handle = hid_open(m_vendor, m_product, nullptr))
            m_device = std::make_unique<HidapiDevice>(handle);
        return m_device != nullptr;
    }

    unsigned short m_vendor;
    unsigned short m_product;
    std::unique_ptr<HidapiDevice> m_device;
};

} // namespace

std::unique_ptr<Backend> makeHidBackend() { return std::make_unique<HidBackend>(); }

} // namespace rfid::reader
