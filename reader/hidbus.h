// The USB HID side of the reader library: which readers are attached, by
// which id, and opening them. Everything that calls into hidapi's global
// state (init, enumerate, open, the global error, exit) goes through here,
// under one lock for the whole process: hidapi's init and enumerate are not
// thread-safe.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

struct hid_device_;

namespace rfid::reader {

struct UsbIds {
    unsigned short vendor = 0;
    unsigned short product = 0;
    bool operator==(const UsbIds &o) const { return vendor == o.vendor && product == o.product; }
};

// One attached HID device (one per path, however many usages it lists).
struct HidEntry {
    std::string id; // "usb:<port>" from sysfs, or "hid:<path>" when no port is found
    std::string path;
    unsigned short vendor = 0;
    unsigned short product = 0;
    std::string serial; // UTF-8, "" when the device has none
    std::string manufacturer;
    std::string product_name;
};

// The reader's id from its hidraw path: the USB device part of the path that
// <sysfsRoot>/class/hidraw/<node>/device leads to, e.g. "usb:1-1.4" for
// .../usb1/1-1/1-1.4/1-1.4:1.0/0003:1209:0001.0005. A second HID interface of
// the same USB device gets the interface too, "usb:1-1.4:1.1". "hid:<path>"
// when the path is not a hidraw node or sysfs shows no USB port.
std::string readerIdOf(const std::string &sysfsRoot, const std::string &path);

// hidapi's wide texts as UTF-8.
std::string utf8Of(const wchar_t *text);

class HidBus {
public:
    HidBus(std::vector<UsbIds> ids, std::string sysfsRoot);
    ~HidBus();
    HidBus(const HidBus &) = delete;
    HidBus &operator=(const HidBus &) = delete;

    const std::vector<UsbIds> &ids() const { return m_ids; }

    // The attached devices with one of the reader's ids, in hidapi's order,
    // one entry per path; nullopt when hidapi cannot be started.
    std::optional<std::vector<HidEntry>> readers();
    // Every attached HID device, whatever its ids.
    std::optional<std::vector<HidEntry>> allDevices();

    // Opens a path that readers() has just given (hidapi must not be handed
    // any other). Null with the reason ("Permission denied") when it cannot
    // be opened, or when another reader of the library holds it open.
    hid_device_ *open(const std::string &path, std::string &reason);
    void close(hid_device_ *device, const std::string &path);
    bool isOpen(const std::string &path);

    std::string version();

private:
    bool start(); // lock held
    // Appends the devices hid_enumerate gives for the ids, skipping paths
    // already there. Lock held.
    void collect(unsigned short vendor, unsigned short product, std::vector<HidEntry> &into);

    std::vector<UsbIds> m_ids;
    std::string m_sysfsRoot;
    bool m_started = false;
    std::set<std::string> m_openPaths;
};

} // namespace rfid::reader
