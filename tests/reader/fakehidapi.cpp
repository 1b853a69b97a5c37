/*
 * Replaces the hidapi functions with ones that play devices described in a shared script, so
 * reader code can be run without hardware. Enumeration lists the present devices and notes their
 * paths, and just those paths can then be opened. Writes gather reports into a command frame; a
 * complete frame goes to the device's answer function, whose reply is cut into input reports that
 * reads take off one by one. Along the way the script counts opens, reads, ignored writes and open
 * handles for the tests to check.
 */
#include "fakehidapi.h"

#include "frame.h"
#include "hex.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>

namespace fakehid {

Script &script() {
    static Script instance;
    return instance;
}

// Close all handles first: hid_close counts openHandles down, and would take the fresh count below
// zero. References got from device() do not outlive this call.
void reset() {
    script() = Script{};
}

// Finds absent devices too, unlike findPresent, so a test can plug one back in. An unknown path
// throws instead of returning null.
Device &device(const std::string &path) {
    for (Device &d : script().devices)
        if (d.path == path)
            return d;
    throw std::runtime_error("no scripted device " + path);
}

Bytes replyFrame(std::uint8_t status, const Bytes &data) {
    // The status takes the place a command byte has in a frame sent, so the length is the data
    // size plus one.
    return rfid::buildFrame(0x00, status, data);
}

namespace {

// What the reader library's own hidapi device does, without keeping errors.
class Opened : public rfid::reader::hid::Device {
public:
    explicit Opened(hid_device *handle) : m_handle(handle) {}
    // The object owns the handle, and copying is deleted so that it is closed once.
    ~Opened() override { hid_close(m_handle); }
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;

    int writeReport(const std::uint8_t *report) override {
        unsigned char out[rfid::reader::hid::kReportBytes + 1] = {0}; // unnumbered report
        std::copy(report, report + rfid::reader::hid::kReportBytes, out + 1);
        // hid_write counts the leading ID byte as well; callers are told the size of the report
        // without it.
        return hid_write(m_handle, out, sizeof out) < 0 ? -1 : rfid::reader::hid::kReportBytes;
    }
    int readReport(std::uint8_t *report, int timeoutMs) override {
        return hid_read_timeout(m_handle, report, rfid::reader::hid::kReportBytes, timeoutMs);
    }

private:
    hid_device *m_handle;
};

} // namespace

std::unique_ptr<rfid::reader::hid::Device> open(const std::string &path) {
    // hid_open_path refuses a path that the latest enumeration did not list. The list can be freed
    // at once, as the script keeps its own copy of the paths.
    hid_free_enumeration(hid_enumerate(0, 0));
    hid_device *handle = hid_open_path(path.c_str());
    if (!handle)
        return nullptr;
    return std::make_unique<Opened>(handle);
}

} // namespace fakehid

using fakehid::Bytes;
using fakehid::script;

// hidapi declares this struct but leaves it opaque, so it can be defined here. It keeps the path
// rather than a pointer to the scripted device, and each read or write looks the device up again
// and notices when it has gone.
struct hid_device_ {
    std::string path;
    Bytes command;                   // reports of a command frame so far
    std::deque<Bytes> input;         // reports of the reply, waiting
    std::wstring error = L"Success"; // what hid_error(device) says
    // Stays set once a read has unplugged the device, so an old handle remains dead even if the
    // device is made present again.
    bool unplugged = false;
};

namespace {

std::wstring globalError = L"Success";

wchar_t *copyWide(const std::wstring &text) {
    // Uses malloc because hid_free_enumeration releases these strings with free.
    auto *out = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

fakehid::Device *findPresent(const std::string &path) {
    for (fakehid::Device &d : script().devices)
        if (d.path == path && d.present)
            return &d;
    return nullptr;
}

std::wstring wide(const std::string &text) {
    // Widens byte by byte, which is right for ASCII; multibyte text is not decoded.
    return std::wstring(text.begin(), text.end());
}

} // namespace

extern "C" {

int hid_init(void) {
    return script().initFails ? -1 : 0;
}

int hid_exit(void) {
    return 0;
}

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto &s = script();
    ++s.enumerations;
    // Each enumeration replaces the list, so a path seen earlier but filtered out or absent now
    // can no longer be opened.
    s.enumerated.clear();
    hid_device_info *first = nullptr;
    hid_device_info **next = &first;
    for (const fakehid::Device &d : s.devices) {
        // A vendor or product ID of 0 matches every device.
        if (!d.present || (vendor_id && vendor_id != d.vendor) ||
            (product_id && product_id != d.product))
            continue;
        s.enumerated.push_back(d.path);
        // One entry is made per usage, all with the same path, so a device with two usages appears
        // twice in the list.
        for (int usage = 0; usage < d.usages; ++usage) {
            // calloc leaves next null, which ends the list at the newest entry.
            auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
            info->path = strdup(d.path.c_str());
            info->vendor_id = d.vendor;
            info->product_id = d.product;
            info->serial_number = copyWide(d.serial);
            info->manufacturer_string = copyWide(d.manufacturer);
            info->product_string = copyWide(d.product_name);
            info->usage_page = 0xFF00;
            info->usage = static_cast<unsigned short>(usage + 1);
            *next = info;
            next = &info->next;
        }
    }
    if (!first)
        globalError = L"No HID devices with requested VID/PID found in the system.";
    return first;
}

void hid_free_enumeration(struct hid_device_info *devs) {
    while (devs) {
        // Read before the entry is freed.
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device *hid_open_path(const char *path) {
    auto &s = script();
    if (std::find(s.enumerated.begin(), s.enumerated.end(), path) == s.enumerated.end()) {
        s.strayOpens.push_back(path);
        errno = ENOENT;
        return nullptr;
    }
    fakehid::Device *d = findPresent(path);
    // Absence comes before missing permission: a device unplugged after it was enumerated gives
    // ENOENT even if it would also deny access.
    const int error = !d ? ENOENT : d->permissionDenied ? EACCES : 0;
    if (error) {
        globalError = L"Failed to open a device with path '" + wide(path) + L"': " +
                      wide(std::strerror(error));
        // Set last, since building the message above may itself change errno.
        errno = error;
        return nullptr;
    }
    ++d->opens;
    ++s.openHandles;
    auto *handle = new hid_device_;
    handle->path = path;
    return handle;
}

hid_device *hid_open(unsigned short, unsigned short, const wchar_t *) {
    std::abort(); // the library opens readers by the path it enumerated
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length) {
    fakehid::Device *d = dev->unplugged ? nullptr : findPresent(dev->path);
    if (!d) {
        dev->error = L"No such device";
        errno = ENODEV;
        return -1;
    }
    // The buffer must be one ID byte and a full report. A wrong size or ID is counted and dropped,
    // yet reported as written, so the sender gets no error and simply no answer.
    if (length != static_cast<std::size_t>(d->outputBytes) + 1 || data[0] != d->outputId) {
        ++d->ignoredWrites;
        return static_cast<int>(length);
    }
    // Counts accepted reports from 1. The failing report is not stored, so the count stands still
    // and later writes fail too.
    if (static_cast<int>(d->reports.size()) + 1 == d->failWriteAt) {
        dev->error = L"Broken pipe";
        errno = EPIPE;
        return -1;
    }
    d->reports.emplace_back(data + 1, data + 1 + d->outputBytes);
    // The first byte of a report tells how many frame bytes follow: a 64-byte report carries up to
    // 63, and one byte can count no higher than 255.
    const int payload = std::min(d->outputBytes - 1, 255);
    // Limited to the payload, so that a count too large does not read past the report.
    const int carried = std::min<int>(data[1], payload);
    dev->command.insert(dev->command.end(), data + 2, data + 2 + carried);
    // The reader takes a frame as complete when its header says so, or at a
    // report that is not full.
    if (rfid::holdsDeclaredFrame(dev->command.data(), dev->command.size()) || carried < payload) {
        d->frames.push_back(dev->command);
        // Without an answer function, or with an empty reply, no report is queued and reads come
        // back with 0.
        const Bytes reply = d->answer ? d->answer(dev->command) : Bytes{};
        dev->command.clear();
        const std::size_t room = static_cast<std::size_t>(std::min(d->inputBytes - 1, 255));
        // A device with numbered reports puts the ID in front, and inputBytes does not include it.
        const std::size_t head = d->inputId ? 1 : 0;
        // With 64-byte reports a 70-byte reply becomes two, of 63 and 7 bytes, the rest filled
        // with zeros. Reports join the end of the queue, so unread ones from an earlier reply are
        // delivered first.
        for (std::size_t at = 0; at < reply.size(); at += room) {
            Bytes report(head + static_cast<std::size_t>(d->inputBytes), 0);
            const std::size_t n = std::min(room, reply.size() - at);
            if (head)
                report[0] = d->inputId;
            report[head] = static_cast<std::uint8_t>(n);
            std::copy(reply.begin() + static_cast<long>(at),
                      reply.begin() + static_cast<long>(at + n), report.begin() + 1 + head);
            dev->input.push_back(report);
        }
    }
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds) {
    fakehid::Device *d = dev->unplugged ? nullptr : findPresent(dev->path);
    if (d) {
        d->timeouts.push_back(milliseconds);
        // Reads are counted from 1, and the read that reaches the number already fails, in the
        // check below. The device also drops out of later enumerations.
        if (++d->reads == d->unplugAtRead) {
            d->present = false;
            dev->unplugged = true;
        }
    }
    if (!d || dev->unplugged) {
        dev->error = L"hid_read_timeout: unexpected poll error (device disconnected)";
        return -1;
    }
    // nextReport, when set, takes over from the queue. It is not told the length, so it has to
    // keep within the caller's buffer; just its returned count is limited here.
    if (d->nextReport) {
        const int n = d->nextReport(data, milliseconds);
        if (n < 0)
            dev->error = L"hid_read_timeout: error reading from device";
        return n < 0 ? -1
                     : static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), length));
    }
    if (dev->input.empty())
        return 0;
    const std::size_t n = std::min(length, dev->input.front().size());
    std::memcpy(data, dev->input.front().data(), n);
    // A report longer than the caller's buffer is cut, and its rest goes with it.
    dev->input.pop_front();
    return static_cast<int>(n);
}

void hid_close(hid_device *dev) {
    --script().openHandles;
    delete dev;
}

const wchar_t *hid_error(hid_device *dev) {
    // A null device asks for the global error, which failed opens and empty enumerations set. The
    // pointer is good until that text changes or the handle is closed.
    return dev ? dev->error.c_str() : globalError.c_str();
}

const char *hid_version_str(void) {
    return "0.13.1";
}

} // extern "C"
