#include "devices.h"

#include "readerlibrary.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rfid::doctor {
namespace fs = std::filesystem;

namespace {

// A text a device reports, shown on a terminal: control characters are not
// passed through.
std::string printable(const char *field, std::size_t room) {
    std::string text(field, strnlen(field, room));
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

Device deviceOf(const rfid_reader_info &info) {
    Device d;
    d.id = printable(info.id, sizeof info.id);
    d.path = printable(info.path, sizeof info.path);
    d.serial = printable(info.serial, sizeof info.serial);
    d.manufacturer = printable(info.manufacturer, sizeof info.manufacturer);
    d.product = printable(info.product, sizeof info.product);
    d.ids = {info.vendor_id, info.product_id};
    return d;
}

std::string userName(uid_t uid) {
    if (const passwd *pw = getpwuid(uid))
        return pw->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    if (const group *gr = getgrgid(gid))
        return gr->gr_name;
    return std::to_string(gid);
}

} // namespace

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xffffu);
    return text;
}

std::string idText(const UsbId &id) {
    return hex4(id.vendor) + ':' + hex4(id.product);
}

bool isVirtual(const Device &d) {
    return d.id.rfind("virtual:", 0) == 0;
}

std::optional<std::vector<Device>> listOf(const std::function<int(rfid_reader_info *, int)> &list) {
    std::vector<rfid_reader_info> room(32);
    int n = list(room.data(), static_cast<int>(room.size()));
    if (n > static_cast<int>(room.size())) {
        room.resize(static_cast<std::size_t>(n));
        n = list(room.data(), n);
    }
    if (n < 0)
        return std::nullopt;
    std::vector<Device> devices;
    for (int i = 0; i < n && i < static_cast<int>(room.size()); ++i)
        devices.push_back(deviceOf(room[static_cast<std::size_t>(i)]));
    return devices;
}

std::optional<std::string> query(const ReaderFunctions &lib, const char *key) {
    if (!lib.query)
        return std::nullopt;
    std::vector<char> buffer(256);
    int n = lib.query(key, buffer.data(), static_cast<int>(buffer.size()));
    if (n >= static_cast<int>(buffer.size())) {
        buffer.resize(static_cast<std::size_t>(n) + 1);
        n = lib.query(key, buffer.data(), static_cast<int>(buffer.size()));
    }
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::vector<UsbId> parseIds(const std::string &text) {
    std::vector<UsbId> ids;
    std::istringstream words(text);
    std::string word;
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})")));
    while (words >> word) {
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(word));
        if (!m.hasMatch())
            continue;
        const UsbId id{m.captured(1).toUInt(nullptr, 16), m.captured(2).toUInt(nullptr, 16)};
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

std::string idsText(const std::vector<UsbId> &ids) {
    std::string text;
    for (const UsbId &id : ids)
        text += (text.empty() ? "" : " ") + idText(id);
    return text;
}

std::string firstLine(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

std::string inDev(const DoctorOptions &o, const std::string &path) {
    if (path.rfind("/dev/", 0) == 0)
        return o.devDir + path.substr(4);
    return path;
}

bool contains(const std::vector<gid_t> &groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

Node inspect(const DoctorOptions &o, const std::string &file) {
    Node n;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        n.error = std::strerror(errno);
        return n;
    }
    n.exists = true;
    n.owner = userName(st.st_uid);
    n.group = groupName(st.st_gid);
    n.gid = st.st_gid;
    n.mode = st.st_mode;
    n.acl = ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
    n.mayOpen = o.mayOpen ? o.mayOpen(file)
                          : ::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    return n;
}

std::optional<std::string> groupFix(const Node &n, const User &user) {
    if (n.gid == 0 || (n.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) ||
        contains(user.groups, n.gid))
        return std::nullopt;
    if (contains(user.groupsOnFile, n.gid))
        return "this user is in group " + n.group +
               " but this login is not yet: log out and in again";
    return "add this user to group " + n.group + ": sudo usermod -aG " + n.group +
           " $USER, then log in again";
}

std::vector<std::string> usbDevicesWith(const DoctorOptions &o, const std::vector<UsbId> &ids) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(fs::path(o.sysDir) / "bus/usb/devices", ec)) {
        const std::vector<UsbId> here = parseIds(firstLine(entry.path() / "idVendor") + ':' +
                                                 firstLine(entry.path() / "idProduct"));
        if (here.size() == 1 && std::find(ids.begin(), ids.end(), here[0]) != ids.end())
            found.push_back(entry.path().filename().string() + " (" + idText(here[0]) + ")");
    }
    std::sort(found.begin(), found.end());
    return found;
}

QJsonObject deviceJson(const Device &d) {
    return {{"id", QString::fromStdString(d.id)},
            {"path", QString::fromStdString(d.path)},
            {"vendor_id", QString::fromStdString(hex4(d.ids.vendor))},
            {"product_id", QString::fromStdString(hex4(d.ids.product))},
            {"serial", QString::fromStdString(d.serial)},
            {"manufacturer", QString::fromStdString(d.manufacturer)},
            {"product", QString::fromStdString(d.product)}};
}

std::string deviceText(const Device &d) {
    std::string text = idText(d.ids);
    for (const std::string *s : {&d.manufacturer, &d.product})
        if (!s->empty())
            text += " \"" + *s + '"';
    if (!d.serial.empty())
        text += " serial " + d.serial;
    if (!d.path.empty())
        text += ", " + d.path;
    return text;
}

ReaderFunctions loadReaderFunctions(const std::string &path) {
    ReaderFunctions f;
    f.path = path;
    // The loader never unloads the library, so its functions stay valid
    // after the loader object is gone.
    ReaderLibrary library(path);
    if (!library.load()) {
        f.loadError = library.loadError();
        return f;
    }
    using ListFn = int (*)(rfid_reader_info *, int);
    using QueryFn = int (*)(const char *, char *, int);
    if (auto fn = reinterpret_cast<ListFn>(library.symbol("rfidReaderList")))
        f.readerList = fn;
    if (auto fn = reinterpret_cast<ListFn>(library.symbol("rfidHidDeviceList")))
        f.hidDeviceList = fn;
    if (auto fn = reinterpret_cast<QueryFn>(library.symbol("rfidReaderQuery")))
        f.query = fn;
    if (auto fn = reinterpret_cast<ListFn>(library.symbol("rfidSkippedList")))
        f.skippedList = fn;
    if (auto fn = reinterpret_cast<ListFn>(library.symbol("rfidCandidateList")))
        f.candidateList = fn;
    using LayoutFn = int (*)(const char *, rfid_hid_layout *);
    if (auto fn = reinterpret_cast<LayoutFn>(library.symbol("rfidHidDeviceLayout")))
        f.layout = fn;
    return f;
}

User currentUser() {
    User u;
    u.uid = getuid();
    u.name = userName(u.uid);
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        u.groups.resize(static_cast<std::size_t>(n));
        const int got = getgroups(n, u.groups.data());
        u.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    u.groups.push_back(getegid());
    if (const passwd *pw = getpwuid(u.uid)) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
                count = 0;
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        u.groupsOnFile = std::move(groups);
    }
    return u;
}

} // namespace rfid::doctor
