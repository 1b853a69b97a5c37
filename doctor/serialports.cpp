/*
 * Finds serial ports by walking sysfs and ModemManager by walking the process folders, both below
 * the roots given in the options. A root that cannot be opened yields no entries, so the answer is
 * then an empty list or false, not an error.
 */
#include "serialports.h"

#include "devices.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rfid::doctor {
namespace fs = std::filesystem;

namespace {

bool isSerialName(const std::string &name) {
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("tty(S|USB|ACM)[0-9]+")));
    return form.match(QString::fromLatin1(name)).hasMatch();
}

// ttyS2 before ttyS10.
bool portOrder(const std::string &a, const std::string &b) {
    const auto split = [](const std::string &s) {
        // Needs a digit in the name, which isSerialName has made sure of; without one the pointer
        // below would be out of range.
        const std::size_t digit = s.find_first_of("0123456789");
        return std::make_pair(s.substr(0, digit), std::atol(s.c_str() + digit));
    };
    return split(a) < split(b);
}

} // namespace

std::vector<std::string> serialPorts(const DoctorOptions &o) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(fs::path(o.sysDir) / "class/tty", ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialName(name))
            continue;
        std::error_code lec;
        // symlink_status looks at the link itself; a port without a device entry has no hardware
        // behind it.
        if (!fs::exists(fs::symlink_status(entry.path() / "device", lec)))
            continue;
        // The resolved path shows the bus. If it cannot be resolved it is empty, which drops a
        // ttyS port but keeps ttyUSB and ttyACM, accepted by name.
        const std::string device = fs::canonical(entry.path() / "device", lec).string();
        const bool onUsb = name.rfind("ttyS", 0) != 0 || device.find("/usb") != std::string::npos;
        if (onUsb)
            ports.push_back(name);
    }
    std::sort(ports.begin(), ports.end(), portOrder);
    return ports;
}

bool modemManagerRunning(const DoctorOptions &o) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(o.procDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (firstLine(entry.path() / "comm") == "ModemManager")
            return true;
    }
    return false;
}

} // namespace rfid::doctor
