#include "checks.h"

#include "readerlibrary.h"
#include "serialports.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include <sys/stat.h>

namespace rfid::doctor {
namespace fs = std::filesystem;

namespace {

// The ids the reader library searches when it does not say.
constexpr const char *kDefaultIds = "1209:0001";
const std::string kReinstall = "reinstall the program (sudo apt install --reinstall rfid)";
// A menu item of the window under its menu "设备".
std::string menuPath(const char *context, const char *item) {
    return QCoreApplication::translate("MainWindow", "设备").toStdString() + " → " +
           QCoreApplication::translate(context, item).toStdString();
}

// The line that gives a reader's HID node to the user at the seat.
std::string udevRuleLine(const UsbId &id) {
    return "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"" + hex4(id.vendor) +
           "\", ATTRS{idProduct}==\"" + hex4(id.product) + "\", TAG+=\"uaccess\"";
}

// A device that names itself like a card reader.
bool namedLikeAReader(const Device &d) {
    std::string name = d.manufacturer + ' ' + d.product;
    for (char &ch : name)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char *word : {"rfid", "card", "reader", "nfc", "mifare"})
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

Context::Context(const DoctorOptions &o)
    : options(o), user(o.user ? *o.user : currentUser()),
      lib(o.library ? *o.library
                    : loadReaderFunctions(o.libraryPath.empty() ? ReaderLibrary::defaultPath()
                                                                : o.libraryPath)),
      loaded(lib.loadError.empty()), rules(o) {
    if (const auto text = query(lib, "ids"))
        ids = parseIds(*text);
    if (ids.empty()) {
        ids = parseIds(kDefaultIds);
        idsNote = " (the default; the library does not say which ids it searches)";
    }
    settingsFiles = "/etc/rfid/readers or ~/.config/rfid/readers";
    if (const auto files = query(lib, "settings_files"); files && !files->empty()) {
        settingsFiles.clear();
        std::istringstream lines(*files);
        for (std::string file; std::getline(lines, file);)
            if (!file.empty())
                settingsFiles += (settingsFiles.empty() ? "" : " or ") + file;
    }
    if (const auto file = query(lib, "readers_file"); file && !file->empty())
        userReadersFile = *file;
    backend = query(lib, "reader").value_or([] {
        const char *env = std::getenv("RFID_READER");
        return std::string(env ? env : "hid");
    }());
    if (loaded && lib.hidDeviceList)
        allHid = listOf(lib.hidDeviceList);
}

Reports Context::reportsOf(const Device &d) const {
    Reports r;
    if (lib.layout && !d.path.empty())
        r.known = lib.layout(d.path.c_str(), &r.layout) == 0;
    r.layout.detail[sizeof r.layout.detail - 1] = '\0';
    return r;
}

std::string Context::ruleFile() const {
    return (fs::path(options.udevRuleDirs.empty() ? "/etc/udev/rules.d"
                                                  : options.udevRuleDirs.front()) /
            kRuleFile)
        .string();
}

std::string virtualReaderItem() {
    return menuPath("ReaderMenu", QT_TRANSLATE_NOOP("ReaderMenu", "虚拟读卡器"));
}

std::string possibleReadersItem() {
    return menuPath("ReaderMenu", QT_TRANSLATE_NOOP("ReaderMenu", "可能的读卡器"));
}

std::string withoutReader() {
    return "without a reader: the window's " + virtualReaderItem() +
           " and rfidctl --reader virtual try every page";
}

Check checkLibrary(const Context &c) {
    Check check{"library"};
    if (c.loaded) {
        check.add("library: ok, " + c.lib.path);
        return check;
    }
    std::string fix = kReinstall;
    if (c.lib.loadError.find("libhidapi") != std::string::npos)
        fix = "install hidapi (sudo apt install libhidapi-hidraw0)";
    check.problem("library: " + c.lib.path + " cannot be loaded: " + c.lib.loadError + "; " + fix);
    return check;
}

Check checkHidapi(const Context &c) {
    Check check{"hidapi"};
    if (!c.loaded)
        check.problem("hidapi: unknown, the reader library is not loaded");
    else if (const auto version = query(c.lib, "hidapi_version"); version && !version->empty())
        check.add("hidapi: ok, version " + *version);
    else
        check.problem("hidapi: the reader library does not give hidapi's version; it may be "
                      "older than this program: " +
                      kReinstall);
    return check;
}

namespace {

// Why no reader with the ids is there.
std::string noReaderWhy(const Context &c) {
    const std::vector<std::string> usb = usbDevicesWith(c.options, c.ids);
    if (!usb.empty())
        return "a USB device with the ids is attached (" + usb.front() +
               ") but has no HID node: it may be set to another interface, or the "
               "kernel's HID driver did not take it; replug it and look at sudo dmesg";
    // Those of other ids: a keyboard interface of the reader is said on its own.
    const std::size_t others =
        c.allHid ? static_cast<std::size_t>(std::count_if(
                       c.allHid->begin(), c.allHid->end(),
                       [&c](const Device &d) {
                           return std::find(c.ids.begin(), c.ids.end(), d.ids) == c.ids.end();
                       }))
                 : 0;
    if (others == 0)
        return "nor any other HID device: plug the reader in";
    return std::to_string(others) + " other HID device" + (others == 1 ? " is" : "s are") +
           " (below, and rfidctl readers --all-hid): if the reader is one of them, add its "
           "ids (VVVV:PPPP) to " +
           c.settingsFiles + ", and to the udev rule";
}

} // namespace

namespace {

// The reader's interfaces that are left out: a keyboard interface is the
// reader typing card numbers, its output-format mode.
void sayKeyboardInterfaces(const Context &c, const Findings &f, Check &check) {
    if (!c.lib.skippedList)
        return;
    const auto skipped = listOf(c.lib.skippedList);
    for (const Device &d : skipped.value_or(std::vector<Device>{})) {
        const Reports r = c.reportsOf(d);
        const bool keyboard = r.known && r.layout.keyboard;
        std::string line = "reader's " + std::string(keyboard ? "keyboard" : "other") +
                           " interface " + d.path + " (" + idText(d.ids) + "): skipped, ";
        line += keyboard ? "it types card numbers as a keyboard (the reader's output-format "
                           "mode), so the reader is attached"
                         : std::string(r.known ? r.layout.detail : "not a command interface");
        if (f.hid.empty()) {
            line += "; its command interface is missing: replug the reader; a reader that "
                    "only types card numbers cannot be set up from here";
        }
        check.add(line);
        check.items.append(deviceJson(d));
    }
}

} // namespace

Check checkReaders(const Context &c, Findings &f) {
    Check check{"readers"};
    if (!c.loaded) {
        check.problem("readers: unknown, the reader library is not loaded");
        return check;
    }
    if (!c.lib.readerList) {
        check.problem("readers: the reader library cannot list readers (no rfidReaderList); "
                      "it is older than this program: " +
                      kReinstall);
        return check;
    }
    const auto list = listOf(c.lib.readerList);
    if (!list) {
        check.problem("readers: the HID layer (hidapi) could not be started, so no reader "
                      "can be found; is /dev mounted and udev running?");
        return check;
    }
    for (const Device &d : *list) {
        if (d.id.rfind("pcsc:", 0) == 0)
            continue; // the PC/SC check's
        if (!isVirtual(d)) {
            f.hid.push_back(d);
        } else if (c.backend == "virtual") {
            check.add("reader " + d.id + ": ok, the virtual reader (RFID_READER=virtual)");
            check.items.append(deviceJson(d));
            f.canUse(d.id);
        }
    }
    if (f.hid.empty() && !f.usable)
        check.problem("readers: none with the ids " + idsText(c.ids) + c.idsNote +
                      " is attached as a command interface; " + noReaderWhy(c));
    else if (!f.hid.empty())
        check.add("readers: " + std::to_string(f.hid.size()) + " with the ids " + idsText(c.ids) +
                  c.idsNote);
    for (const Device &d : f.hid) {
        check.add("reader " + d.id + ": " + deviceText(d));
        // The reports frames travel in; today's 64 bytes when the
        // descriptor does not say.
        if (const Reports r = c.reportsOf(d); r.known)
            check.add("  reports: " + std::string(r.layout.detail));
        check.items.append(deviceJson(d));
    }
    sayKeyboardInterfaces(c, f, check);
    return check;
}

// Every HID device, so that a reader with other ids can be found.
Check checkHidDevices(const Context &c) {
    Check check{"hid_devices"};
    if (!c.loaded) {
        check.problem("hid devices: unknown, the reader library is not loaded");
    } else if (!c.lib.hidDeviceList) {
        check.problem("hid devices: the reader library cannot list HID devices (no "
                      "rfidHidDeviceList): " +
                      kReinstall);
    } else if (!c.allHid) {
        check.problem("hid devices: the HID layer (hidapi) could not be started");
    } else if (c.allHid->empty()) {
        check.add("hid devices: none present");
    } else {
        for (const Device &d : *c.allHid) {
            std::string line = "hid device: " + deviceText(d);
            const Reports r = c.reportsOf(d);
            if (r.known && r.layout.keyboard && namedLikeAReader(d))
                line += "; a keyboard interface named like a card reader: it may be the "
                        "reader typing card numbers (its output-format mode)";
            check.add(line);
            check.items.append(deviceJson(d));
        }
    }
    return check;
}

// HID devices of other ids with a reader's command interface: how to use
// one, and the udev line that gives it to the user at the seat.
Check checkCandidates(const Context &c) {
    Check check{"candidates"};
    if (!c.loaded || !c.lib.candidateList)
        return check;
    const auto list = listOf(c.lib.candidateList);
    if (!list)
        return check;
    if (list->empty())
        check.add("candidates: no HID device of other ids has a reader's command interface");
    for (const Device &d : *list) {
        const Reports r = c.reportsOf(d);
        check.add("candidate " + d.id + ": " + deviceText(d) +
                  (r.known ? " (" + std::string(r.layout.detail) + ")" : std::string()));
        check.add("  to use it: in the window " + possibleReadersItem() + ", or add " +
                  idText(d.ids) + " to " + c.userReadersFile);
        check.add("  to give it to the user at the seat, put this line into " + c.ruleFile() + ":");
        check.add("  " + udevRuleLine(d.ids));
        check.add("  then run " + std::string(kReload));
        check.items.append(deviceJson(d));
    }
    return check;
}

namespace {

// What to do when the user cannot open a reader's node.
std::string nodeFix(const Context &c, const Device &d, const Node &n) {
    if (const auto group = groupFix(n, c.user))
        return *group;
    const RuleVerdict rule = c.rules.verdict(d.ids);
    if (!rule.ok)
        return rule.text;
    return rule.text + ", yet the node was not given to " + c.user.name +
           ": replug the reader or run " + kReload +
           "; the uaccess tag gives the node to the user logged in at this machine's "
           "seat, not to a login over ssh (for that, a rule with GROUP and MODE)";
}

} // namespace

Check checkNodes(const Context &c, Findings &f) {
    Check check{"nodes"};
    for (const Device &d : f.hid) {
        const std::string label = "node " + (d.path.empty() ? d.id : d.path) + ": ";
        if (d.path.empty()) {
            check.problem(label + "the reader library gives no device node for " + d.id);
            continue;
        }
        const Node n = inspect(c.options, inDev(c.options, d.path));
        check.items.append(n.json(d.path));
        if (!n.exists) {
            check.problem(label + n.error + "; replug the reader");
        } else if (n.mayOpen) {
            check.add(label + "ok, " + n.text() + ", " + c.user.name + " may read and write it");
            f.canUse(d.id);
        } else {
            check.problem(label + n.text() + ", " + c.user.name +
                          " cannot open it for reading and writing: " + nodeFix(c, d, n));
        }
    }
    if (f.hid.empty())
        check.add("nodes: no reader, nothing to look at");
    return check;
}

Check checkUdevRule(const Context &c) {
    Check check{"udev_rule"};
    if (const RuleFile *f = c.rules.ours(); f && f->masked)
        check.add("udev rule: " + f->path.string() + " is masked (a link to /dev/null)");
    for (const UsbId &id : c.ids) {
        const RuleVerdict v = c.rules.verdict(id);
        if (v.ok)
            check.add("udev rule: ok, " + v.text);
        else
            check.problem("udev rule: " + v.text);
        check.items.append(QJsonObject{{"ids", QString::fromStdString(idText(id))},
                                       {"ok", v.ok},
                                       {"text", QString::fromStdString(v.text)}});
    }
    return check;
}

Check checkSerialPorts(const Context &c) {
    Check check{"serial_ports"};
    const std::vector<std::string> ports = serialPorts(c.options);
    if (ports.empty())
        check.add("serial ports: no USB serial device attached");
    for (const std::string &port : ports) {
        const std::string path = "/dev/" + port;
        const Node n = inspect(c.options, inDev(c.options, path));
        check.items.append(n.json(path));
        const std::string label = "serial port " + path + ": ";
        if (!n.exists) {
            check.problem(label + "no device node: " + n.error);
        } else if (n.mayOpen) {
            check.add(label + "ok, " + n.text());
        } else {
            const auto group = groupFix(n, c.user);
            check.problem(label + n.text() + ", " + c.user.name + " cannot open it: " +
                          group.value_or("its permissions leave this user out; a udev rule "
                                         "can give it GROUP=\"dialout\", MODE=\"0660\""));
        }
    }
    return check;
}

Check checkModemManager(const Context &c) {
    Check check{"modemmanager"};
    if (modemManagerRunning(c.options))
        check.problem("modemmanager: ModemManager is running; it probes new ttyACM and ttyUSB "
                      "ports for a while after they appear and may hold them or send them "
                      "modem commands. Stop it (sudo systemctl stop ModemManager) or exclude "
                      "the device with ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a udev rule for it");
    else
        check.add("modemmanager: ok, not running");
    return check;
}

} // namespace rfid::doctor
