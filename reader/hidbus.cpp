/*
 * Lists HID devices through hidapi, names them by their USB port as sysfs shows it, and opens and
 * closes them. collect turns hidapi's entries into HidEntry values, and the report descriptor then
 * decides whether a device is listed as a reader, skipped or a candidate. The id pairs, the
 * started flag and the open paths are shared state under one process-wide mutex. start and collect
 * do not lock it themselves, so their caller must hold it. A path given to open stays taken until
 * close is called with the same path.
 */
#include "hidbus.h"

#include "files.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <limits.h>

namespace rfid::reader {
namespace {

// hidapi's global state is the process's, whatever library instance uses it.
std::mutex &hidapiMutex() {
    // Built on first use, so it is ready even for a HidBus made during static initialization.
    static std::mutex mutex;
    return mutex;
}

// A USB device as sysfs names it: bus number, '-', port numbers joined by '.'
// ("1-1", "3-2.4.1").
bool isUsbDeviceName(const std::string &name) {
    const std::size_t dash = name.find('-');
    // Both sides of the dash must hold something: "usb1", "-1" and "1-" are refused.
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size())
        return false;
    // Each separator needs a digit before it and the name must end in one, so "1-1..2" and "1-1."
    // fail. An interface folder such as "1-1.4:1.0" fails at its colon.
    bool digitBefore = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if ((c == '-' && i == dash) || (c == '.' && i > dash)) {
            if (!digitBefore)
                return false;
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

std::string realPathOf(const std::string &path) {
    // Given a null buffer, realpath allocates the result, which has to be freed here. A path that
    // does not exist gives an empty text.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The hidraw node of a path ("hidraw3" of "/dev/hidraw3"); "" when it is none.
std::string hidrawNodeOf(const std::string &path) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text is taken as the node.
    const std::string node = path.substr(path.rfind('/') + 1);
    if (node.size() <= 6 || node.compare(0, 6, "hidraw") != 0 ||
        !std::all_of(node.begin() + 6, node.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return node;
}

HidEntry entryOf(const hid_device_info &info, const std::string &sysfsRoot) {
    HidEntry entry;
    // info.path must not be null; collect leaves such entries out. It is stored first because the
    // id and the reports are looked up through entry.path.
    entry.path = info.path;
    entry.id = readerIdOf(sysfsRoot, entry.path);
    entry.vendor = info.vendor_id;
    entry.product = info.product_id;
    entry.serial = utf8Of(info.serial_number);
    entry.manufacturer = utf8Of(info.manufacturer_string);
    entry.product_name = utf8Of(info.product_string);
    entry.reports = reportsOfNode(sysfsRoot, entry.path);
    return entry;
}

} // namespace

// Follows the node's sysfs link to the device and searches the resolved path for USB names. A path
// ending in "usb1/1-1/1-1.4/1-1.4:1.0/..." gives "usb:1-1.4". When the path is no hidraw node, the
// link does not resolve or no USB device is in it, the id is "hid:" and the path.
std::string readerIdOf(const std::string &sysfsRoot, const std::string &path) {
    const std::string fallback = "hid:" + path;
    const std::string node = hidrawNodeOf(path);
    if (node.empty())
        return fallback;
    std::string device = realPathOf(sysfsRoot + "/class/hidraw/" + node + "/device");
    if (device.empty())
        return fallback;
    // Only what lies below the root names the device.
    const std::string root = realPathOf(sysfsRoot);
    // The added slash keeps a root "/sys" from matching "/system". Cutting the root off stops a
    // folder above it, named like a port, from being taken for a device.
    if (!root.empty() && device.compare(0, root.size() + 1, root + "/") == 0)
        device.erase(0, root.size());

    const std::vector<std::string> parts = files::pathComponents(device);
    std::string port;
    std::string interface;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!isUsbDeviceName(parts[i]))
            continue;
        // The deepest USB device is the reader; the hubs come before it.
        port = parts[i];
        // An interface belongs to the port just found, so one from an earlier port must not be
        // carried over.
        interface.clear();
        const std::string prefix = port + ':';
        // The interface folder repeats the port: "1-1.4:1.2" after "1-1.4" leaves "1.2", and the
        // id becomes "usb:1-1.4:1.2".
        if (i + 1 < parts.size() && parts[i + 1].compare(0, prefix.size(), prefix) == 0)
            interface = parts[i + 1].substr(prefix.size());
    }
    if (port.empty())
        return fallback;
    // Configuration 1, interface 0 is the usual one; another interface of
    // the same device would otherwise share its id.
    if (!interface.empty() && interface != "1.0")
        return "usb:" + port + ':' + interface;
    return "usb:" + port;
}

bool isUsbReaderId(const std::string &id) {
    static const std::string prefix = "usb:";
    if (id.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = id.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    // Without a colon, substr(0, npos) takes all of the rest.
    if (!isUsbDeviceName(rest.substr(0, colon)))
        return false;
    if (colon == std::string::npos)
        return true;
    // The interface: configuration '.' interface, both numbers.
    const std::string interface = rest.substr(colon + 1);
    const std::size_t dot = interface.find('.');
    const auto digits = [](const std::string &text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // This checks the form alone, not whether such a device is present: "1.2" passes, while "1."
    // and "1" do not.
    return dot != std::string::npos && digits(interface.substr(0, dot)) &&
           digits(interface.substr(dot + 1));
}

hid::DeviceReports reportsOfNode(const std::string &sysfsRoot, const std::string &path) {
    const std::string node = hidrawNodeOf(path);
    if (node.empty()) {
        // The default layout stays in place, and the detail tells the user that it is an
        // assumption.
        hid::DeviceReports out;
        out.detail =
            "no report descriptor (not a hidraw node): " + hid::layoutText(out.layout) + " assumed";
        return out;
    }
    return hid::reportsOfFile(sysfsRoot + "/class/hidraw/" + node + "/device/report_descriptor");
}

std::string utf8Of(const wchar_t *text) {
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        // wchar_t has 32 bits on Linux, so each element is a whole code point and no surrogate
        // pairs need joining.
        auto c = static_cast<std::uint32_t>(*text);
        // Surrogates and values above the Unicode range have no valid UTF-8 form, so the
        // replacement character U+FFFD stands in for them.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 takes this branch: its upper bits give C3 and its low six bits A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

HidBus::HidBus(std::vector<UsbIds> ids, std::string sysfsRoot)
    : m_ids(std::move(ids)), m_sysfsRoot(std::move(sysfsRoot)) {}

HidBus::~HidBus() {
    std::lock_guard lock(hidapiMutex());
    // hid_exit is called only after a successful hid_init, so a bus that never started leaves
    // hidapi alone.
    if (m_started)
        hid_exit();
}

bool HidBus::start() {
    // After a failure m_started stays false, so the next call tries hid_init again.
    if (!m_started)
        m_started = hid_init() == 0;
    return m_started;
}

// Adds to the list it is given and compares paths with what is already there, so several id pairs
// can fill one list without repeating a device. hidapi takes 0 as a match for any vendor or
// product.
void HidBus::collect(unsigned short vendor, unsigned short product, std::vector<HidEntry> &into) {
    hid_device_info *list = hid_enumerate(vendor, product);
    for (const hid_device_info *info = list; info; info = info->next) {
        // The hidraw backend lists one entry per top-level usage, all with
        // the same path: one device.
        if (!info->path || std::any_of(into.begin(), into.end(),
                                       [&](const HidEntry &e) { return e.path == info->path; }))
            continue;
        into.push_back(entryOf(*info, m_sysfsRoot));
    }
    hid_free_enumeration(list);
}

std::vector<UsbIds> HidBus::ids() {
    std::lock_guard lock(hidapiMutex());
    // The copy is made under the lock, so the caller can walk it while addIds changes the member.
    return m_ids;
}

void HidBus::addIds(UsbIds ids) {
    std::lock_guard lock(hidapiMutex());
    // A pair already listed is not added again, which spares withIds a second enumeration of the
    // same devices.
    if (std::find(m_ids.begin(), m_ids.end(), ids) == m_ids.end())
        m_ids.push_back(ids);
}

// nullopt means that hidapi could not start; an empty list means that it started but nothing
// matched.
std::optional<std::vector<HidEntry>> HidBus::withIds(bool commandInterfaces) {
    std::lock_guard lock(hidapiMutex());
    if (!start())
        return std::nullopt;
    std::vector<HidEntry> found;
    for (const UsbIds &ids : m_ids)
        collect(ids.vendor, ids.product, found);
    // Only the kind NotCommand counts as skipped, and any other kind stays with the readers. For
    // the same devices, the two values of commandInterfaces thus give lists that do not overlap.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [commandInterfaces](const HidEntry &e) {
                                   const bool command =
                                       e.reports.kind != hid::DeviceReports::Kind::NotCommand;
                                   return command != commandInterfaces;
                               }),
                found.end());
    return found;
}

std::optional<std::vector<HidEntry>> HidBus::readers() {
    return withIds(true);
}

std::optional<std::vector<HidEntry>> HidBus::skipped() {
    return withIds(false);
}

std::optional<std::vector<HidEntry>> HidBus::candidates() {
    std::lock_guard lock(hidapiMutex());
    if (!start())
        return std::nullopt;
    std::vector<HidEntry> all;
    collect(0, 0, all);
    std::vector<HidEntry> found;
    // This is stricter than withIds: the kind must be exactly Command, and the id pair must not be
    // listed yet. m_ids is read directly because ids() would lock the mutex already held here,
    // which is not recursive.
    for (HidEntry &e : all)
        if (e.reports.kind == hid::DeviceReports::Kind::Command &&
            std::find(m_ids.begin(), m_ids.end(), UsbIds{e.vendor, e.product}) == m_ids.end())
            found.push_back(std::move(e));
    return found;
}

std::optional<std::vector<HidEntry>> HidBus::allDevices() {
    std::lock_guard lock(hidapiMutex());
    if (!start())
        return std::nullopt;
    std::vector<HidEntry> found;
    collect(0, 0, found);
    return found;
}

hid_device *HidBus::open(const std::string &path, std::string &reason) {
    std::lock_guard lock(hidapiMutex());
    // The check and the insert below happen under one lock, so two threads cannot both open the
    // same path.
    if (m_openPaths.count(path)) {
        reason = "open through another device number";
        return nullptr;
    }
    if (!start()) {
        reason = utf8Of(hid_error(nullptr));
        return nullptr;
    }
    // errno may hold an old value, and a successful system call does not clear it. With 0 set
    // here, a value found after the failure does not come from before the call.
    errno = 0;
    hid_device *device = hid_open_path(path.c_str());
    if (!device) {
        // The system's reason ("Permission denied") when open(2) gave one;
        // hidapi's message otherwise.
        const int error = errno;
        reason = error ? std::error_code(error, std::generic_category()).message()
                       : utf8Of(hid_error(nullptr));
        // utf8Of gives an empty text for null, so hidapi may leave no reason at all.
        if (reason.empty())
            reason = "cannot be opened";
        return nullptr;
    }
    // The path is recorded only after success, so a failed open can be tried again.
    m_openPaths.insert(path);
    return device;
}

void HidBus::close(hid_device *device, const std::string &path) {
    std::lock_guard lock(hidapiMutex());
    // Closing and forgetting the path share one lock, so no open sees the path as free while the
    // device is still held. The path must be the one given to open, or the old entry stays and
    // blocks it.
    hid_close(device);
    m_openPaths.erase(path);
}

bool HidBus::isOpen(const std::string &path) {
    std::lock_guard lock(hidapiMutex());
    return m_openPaths.count(path) > 0;
}

std::string HidBus::version() {
    const char *text = hid_version_str();
    // Building a std::string from a null pointer is undefined, hence the empty text.
    return text ? text : "";
}

} // namespace rfid::reader
