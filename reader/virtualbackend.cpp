// The virtual reader as a backend of the reader library, with its realistic
// delay and the faults that tests ask for.
#include "backend.h"

#include "hex.h"
#include "hidlayout.h"
#include "virtualreader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace rfid::reader {
namespace {

class VirtualBackend : public Backend {
public:
    VirtualBackend() {
        reset();
        // RFID_VIRTUAL="key=value,key=value" sets the reader up at load time.
        if (const char *settings = std::getenv("RFID_VIRTUAL")) {
            std::string all = settings;
            std::size_t start = 0;
            while (start <= all.size()) {
                std::size_t end = all.find(',', start);
                if (end == std::string::npos)
                    end = all.size();
                const std::string item = all.substr(start, end - start);
                const std::size_t eq = item.find('=');
                if (eq != std::string::npos)
                    control(item.substr(0, eq), item.substr(eq + 1));
                start = end + 1;
            }
        }
    }

    int write(const unsigned char *data, int count) override {
        m_linkFree = pauseUntil(Clock::now(), hid::reportsFor(count));
        if (m_fault == Fault::ShortWrite)
            return count - 1;
        m_pending = m_reader->exchange(virt::Bytes(data, data + count));
        if (m_fault == Fault::Raw)
            m_pending = m_raw;
        if (m_fault == Fault::Silent)
            m_pending.clear();
        return count;
    }

    int read(unsigned char *buffer, int count) override {
        if (m_fault == Fault::Slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_slowMs));
        if (m_pending.empty())
            return 0;
        const int n = std::min<int>(count, static_cast<int>(m_pending.size()));
        // The reply's reports follow the command's on the link, whenever the
        // caller comes to read them; a reply already sent waits in the buffer.
        pauseUntil(m_linkFree, hid::reportsFor(n));
        std::memcpy(buffer, m_pending.data(), static_cast<std::size_t>(n));
        m_pending.clear();
        return n;
    }

    int control(const std::string &key, const std::string &value) override {
        if (key == "reset") {
            reset();
            return 0;
        }
        if (key == "delay_us") {
            char *end = nullptr;
            const long us = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || us < 0)
                return -1;
            m_delayUs = us;
            return 0;
        }
        if (key == "fault")
            return setFault(value) ? 0 : -1;
        return m_reader->configure(key, value) ? 0 : -1;
    }

private:
    enum class Fault { None, Silent, ShortWrite, Raw, Slow };

    void reset() {
        m_reader = std::make_unique<virt::VirtualReader>();
        m_fault = Fault::None;
        m_pending.clear();
    }

    // "none", "silent", "short", "slow:MS", "raw:HEX" (the raw reply frame).
    bool setFault(const std::string &value) {
        if (value == "none" || value.empty()) {
            m_fault = Fault::None;
        } else if (value == "silent") {
            m_fault = Fault::Silent;
        } else if (value == "short") {
            m_fault = Fault::ShortWrite;
        } else if (value.rfind("slow:", 0) == 0) {
            m_slowMs = std::atoi(value.c_str() + 5);
            m_fault = Fault::Slow;
        } else if (value.rfind("raw:", 0) == 0) {
            m_raw = hexToBytes(checkdata(value.substr(4)));
            m_fault = Fault::Raw;
        } else {
            return false;
        }
        return true;
    }

    using Clock = std::chrono::steady_clock;

    // About one millisecond per HID report by default, as a real reader
    // takes: the reports take their time on the link from `from`, and the
    // caller wakes when they are through. Counting from the link's times,
    // not from when the thread woke, keeps the wake-up latency of one wait
    // out of the next.
    Clock::time_point pauseUntil(Clock::time_point from, int reports) const {
        const Clock::time_point done = from + std::chrono::microseconds(m_delayUs * reports);
        if (m_delayUs > 0)
            std::this_thread::sleep_until(done);
        return done;
    }

    std::unique_ptr<virt::VirtualReader> m_reader;
    virt::Bytes m_pending;
    Clock::time_point m_linkFree{}; // when the last command's reports were through
    virt::Bytes m_raw;
    Fault m_fault = Fault::None;
    int m_slowMs = 0;
    long m_delayUs = 1000;
};

} // namespace

std::unique_ptr<Backend> makeVirtualBackend() { return std::make_unique<VirtualBackend>(); }

} // namespace rfid::reader
