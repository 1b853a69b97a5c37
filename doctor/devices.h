// What the doctor's checks share: a check's lines, USB ids, the devices the
// reader library lists, and device nodes with who may open them.
#pragma once

#include "doctor.h"

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rfid::doctor {

struct Check {
    explicit Check(std::string key) : name(std::move(key)) {}

    std::string name;
    bool ok = true;
    std::vector<std::string> lines;
    QJsonArray items;

    void add(std::string line) { lines.push_back(std::move(line)); }
    void problem(std::string line) {
        ok = false;
        add(std::move(line));
    }
};

struct UsbId {
    unsigned vendor = 0;
    unsigned product = 0;
    bool operator==(const UsbId &o) const { return vendor == o.vendor && product == o.product; }
};

struct Device {
    std::string id, path, serial, manufacturer, product;
    UsbId ids;
};

std::string hex4(unsigned value);
std::string idText(const UsbId &id);
bool isVirtual(const Device &d);
// A list from the library, however many entries it has; nullopt when the
// library says the HID layer cannot be started.
std::optional<std::vector<Device>> listOf(const std::function<int(rfid_reader_info *, int)> &list);
// The library's answer to a query; nullopt when it has none.
std::optional<std::string> query(const ReaderFunctions &lib, const char *key);
// "1209:0001 16c0:05df" → ids; malformed words are passed over.
std::vector<UsbId> parseIds(const std::string &text);
std::string idsText(const std::vector<UsbId> &ids);
std::string firstLine(const std::filesystem::path &file);
// A /dev path the library gives, in the dev folder of the options.
std::string inDev(const DoctorOptions &o, const std::string &path);
bool contains(const std::vector<gid_t> &groups, gid_t gid);

// A device node as ls shows it, and whether the user may open it.
struct Node {
    bool exists = false;
    std::string error;
    std::string owner, group;
    gid_t gid = 0;
    mode_t mode = 0;
    bool acl = false;
    bool mayOpen = false;

    std::string text() const {
        char mode_[8];
        std::snprintf(mode_, sizeof mode_, "%04o", static_cast<unsigned>(mode & 07777));
        return owner + ' ' + group + ' ' + mode_ + (acl ? " +acl" : "");
    }
    QJsonObject json(const std::string &path) const {
        QJsonObject o{{"path", QString::fromStdString(path)}, {"exists", exists}};
        if (exists) {
            char mode_[8];
            std::snprintf(mode_, sizeof mode_, "%04o", static_cast<unsigned>(mode & 07777));
            o.insert("owner", QString::fromStdString(owner));
            o.insert("group", QString::fromStdString(group));
            o.insert("mode", QString::fromLatin1(mode_));
            o.insert("acl", acl);
            o.insert("may_open", mayOpen);
        }
        return o;
    }
};

Node inspect(const DoctorOptions &o, const std::string &file);
// What to do when a node's group may read and write it but the user is
// not in that group; nullopt when membership is not the matter.
std::optional<std::string> groupFix(const Node &n, const User &user);

// USB devices with one of the ids in sysfs, for a reader the HID layer
// does not see.
std::vector<std::string> usbDevicesWith(const DoctorOptions &o, const std::vector<UsbId> &ids);

QJsonObject deviceJson(const Device &d);
std::string deviceText(const Device &d);

} // namespace rfid::doctor
