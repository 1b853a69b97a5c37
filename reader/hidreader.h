// A USB HID reader, known by its id (its USB port). It opens on the first
// write, closes when an exchange fails, and is looked for again on the next
// write: at the same port, or by its serial number at another one. While it
// is absent it is looked for at most once a second; a write in between fails
// at once.
#pragma once

#include "backend.h"
#include "hidbus.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace rfid::reader {

class HidapiDevice;

class HidReader : public Reader {
public:
    using Clock = std::chrono::steady_clock;

    HidReader(HidBus &bus, std::string id, std::function<Clock::time_point()> now);
    ~HidReader() override;

    std::string id() const override { return m_id; }
    int write(const unsigned char *data, int count, ReaderError &why) override;
    int read(unsigned char *buffer, int count, ReaderError &why) override;
    void close() override;

    bool isOpen() const { return m_open.load(); }
    // Whether the reader is among devices just enumerated.
    bool isAmong(const std::vector<HidEntry> &found);
    // Opens the reader from devices just enumerated, if it is not open yet.
    bool attach(const std::vector<HidEntry> &found, ReaderError &why);

private:
    // Lock held. found: devices just enumerated, or null to enumerate now
    // (unless the reader was missing less than a second ago).
    bool openLocked(const std::vector<HidEntry> *found, ReaderError &why);
    const HidEntry *matchLocked(const std::vector<HidEntry> &found) const;
    void closeLocked();

    HidBus &m_bus;
    const std::string m_id;
    std::function<Clock::time_point()> m_now;

    std::mutex m_mutex; // one call at a time
    std::unique_ptr<HidapiDevice> m_device;
    std::atomic<bool> m_open{false};
    std::string m_path;
    // Last seen: to know it again at another port.
    std::string m_serial;
    UsbIds m_ids;
    // After a failed open: when to enumerate again, and what to say until then.
    bool m_missing = false;
    Clock::time_point m_nextLook{};
    ReaderError m_missingWhy;
};

} // namespace rfid::reader
