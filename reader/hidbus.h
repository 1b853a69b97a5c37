// The USB HID side of the reader library: which readers are attached, by
// which id, and opening them. Everything that calls into hidapi's global
// state (init, enumerate, open, the global error, exit) goes through here,
// under one lock for the whole process: hidapi's init and enumerate are not
// thread-safe.
#pragma once

#include "hiddescriptor.h"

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
    // Its reports, from its report descriptor.
    hid::DeviceReports reports;
};

// The reader's id from its hidraw path: the USB device part of the path that
// <sysfsRoot>/class/hidraw/<node>/device leads to, e.g. "usb:1-1.4" for
// .../usb1/1-1/1-1.4/1-1.4:1.0/0003:1209:0001.0005. A second HID interface of
// the same USB device gets the interface too, "usb:1-1.4:1.1". "hid:<path>"
// when the path is not a hidraw node or sysfs shows no USB port.
std::string readerIdOf(const std::string &sysfsRoot, const std::string &path);

// Whether an id has the shape readerIdOf gives a USB reader: "usb:" and a
// USB device as sysfs names it ("1-1.4"), optionally its interface
// (":1.1"). "usb:zz" is no reader id at all.
bool isUsbReaderId(const std::string &id);

// The reports of a hidraw node's device, from the report descriptor that
// <sysfsRoot>/class/hidraw/<node>/device/report_descriptor holds (any user
// may read it; nothing is opened). Unknown when the path is not a hidraw
// node or the file cannot be read.
hid::DeviceReports reportsOfNode(const std::string &sysfsRoot, const std::string &path);

// hidapi's wide texts as UTF-8.
std::string utf8Of(const wchar_t *text);

class HidBus {
public:
    HidBus(std::vector<UsbIds> ids, std::string sysfsRoot);
    ~HidBus();
    HidBus(const HidBus &) = delete;
    HidBus &operator=(const HidBus &) = delete;

    std::vector<UsbIds> ids();
    // Searches these ids too from now on.
    void addIds(UsbIds ids);

    // The attached devices with one of the reader's ids, in hidapi's order,
    // one entry per path, less those whose descriptor shows no command
    // interface (a reader's keyboard interface); nullopt when hidapi cannot
    // be started.
    std::optional<std::vector<HidEntry>> readers();
    // The devices with one of the reader's ids that readers() leaves out.
    std::optional<std::vector<HidEntry>> skipped();
    // Every attached HID device, whatever its ids.
    std::optional<std::vector<HidEntry>> allDevices();
    // The devices with other ids whose descriptor shows a command interface
    // (vendor-defined input and output reports): readers whose ids the
    // library does not know yet. Nothing is opened.
    std::optional<std::vector<HidEntry>> candidates();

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
    // The devices with one of the reader's ids, descriptors read: those
    // whose descriptor shows a command interface, or (false) those that show
    // none; nullopt when hidapi cannot be started.
    std::optional<std::vector<HidEntry>> withIds(bool commandInterfaces);

    std::vector<UsbIds> m_ids;
    std::string m_sysfsRoot;
    bool m_started = false;
    std::set<std::string> m_openPaths;
};

} // namespace rfid::reader
