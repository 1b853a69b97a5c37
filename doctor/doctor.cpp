#include "doctor.h"
#include "pcsc.h"

#include "readerlibrary.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rfid::doctor {
namespace fs = std::filesystem;

namespace {

// The ids the reader library searches when it does not say.
constexpr const char *kDefaultIds = "1209:0001";
constexpr const char *kRuleFile = "70-rfid-reader.rules";
// The seat rules turn the uaccess tag into an ACL in this file; a rule
// file that sorts after it tags the node too late.
constexpr const char *kSeatLate = "73-seat-late.rules";
constexpr const char *kReload = "sudo udevadm control --reload-rules && sudo udevadm trigger";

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

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xffffu);
    return text;
}

std::string idText(const UsbId &id) {
    return hex4(id.vendor) + ':' + hex4(id.product);
}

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

bool isVirtual(const Device &d) {
    return d.id.rfind("virtual:", 0) == 0;
}

// A list from the library, however many entries it has; nullopt when the
// library says the HID layer cannot be started.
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

// "1209:0001 16c0:05df" → ids; malformed words are passed over.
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

// A /dev path the library gives, in the dev folder of the options.
std::string inDev(const DoctorOptions &o, const std::string &path) {
    if (path.rfind("/dev/", 0) == 0)
        return o.devDir + path.substr(4);
    return path;
}

bool contains(const std::vector<gid_t> &groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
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

// What to do when a node's group may read and write it but the user is
// not in that group; nullopt when membership is not the matter.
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

// ---- udev rules

struct RuleFile {
    std::string name;
    fs::path path;
    bool masked = false;
};

// The rule files udev reads, by name: the first folder that has a name
// wins, and a link to /dev/null masks it.
std::vector<RuleFile> ruleFiles(const std::vector<std::string> &dirs) {
    std::vector<RuleFile> files;
    for (const std::string &dir : dirs) {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".rules")
                continue;
            if (std::any_of(files.begin(), files.end(),
                            [&](const RuleFile &f) { return f.name == name; }))
                continue;
            RuleFile f{name, entry.path(), false};
            std::error_code lec;
            if (fs::is_symlink(entry.symlink_status(lec)) &&
                fs::read_symlink(entry.path(), lec) == "/dev/null")
                f.masked = true;
            files.push_back(std::move(f));
        }
    }
    std::sort(files.begin(), files.end(),
              [](const RuleFile &a, const RuleFile &b) { return a.name < b.name; });
    return files;
}

struct Assignment {
    std::string key, op, value;
};

std::vector<Assignment> parseRule(const std::string &line) {
    static const QRegularExpression pair(
        QStringLiteral(R"re(([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)")re"));
    // Latin-1 both ways: every byte of the rule comes back as it was.
    std::vector<Assignment> out;
    for (auto it = pair.globalMatch(QString::fromLatin1(line)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(1).toLatin1().toStdString(),
                       m.captured(2).toLatin1().toStdString(),
                       m.captured(3).toLatin1().toStdString()});
    }
    return out;
}

// udev's match: shell globs, alternatives split by '|'.
bool udevMatch(const std::string &pattern, const std::string &text, int flags = 0) {
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = pattern.find('|', start);
        const std::string alt = pattern.substr(start, bar - start);
        if (fnmatch(alt.c_str(), text.c_str(), flags) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

// How the rules stand for one reader's ids.
struct RuleVerdict {
    bool ok = false;
    std::string text; // where the ids are named, or what is wrong and what to do
};

class Rules {
public:
    explicit Rules(const DoctorOptions &o) : m_dirs(o.udevRuleDirs), m_files(ruleFiles(m_dirs)) {
        for (const RuleFile &f : m_files)
            if (!f.masked)
                read(f);
    }

    // Our own file, when udev reads it.
    const RuleFile *ours() const {
        for (const RuleFile &f : m_files)
            if (f.name == kRuleFile)
                return &f;
        return nullptr;
    }

    RuleVerdict verdict(const UsbId &id) const {
        const std::string vendor = hex4(id.vendor), product = hex4(id.product);
        std::string trouble;
        for (const Line &l : m_lines) {
            const bool exact = names(l, vendor, product, 0);
            if (!exact && names(l, vendor, product, FNM_CASEFOLD)) {
                trouble = where(l) + " names " + idText(id) +
                          " in upper case, and the kernel writes the ids in lower case, so it "
                          "never matches: write them in lower case, then " +
                          kReload;
                continue;
            }
            if (!exact)
                continue;
            if (!l.grants) {
                trouble = where(l) + " names " + idText(id) +
                          " but gives no access (no TAG+=\"uaccess\", GROUP or MODE): add "
                          "TAG+=\"uaccess\" to it, then " +
                          kReload;
            } else if (l.usbOnly) {
                trouble = where(l) + " names " + idText(id) +
                          " for the USB device, not its HID node: match KERNEL==\"hidraw*\", "
                          "SUBSYSTEM==\"hidraw\" instead, then " +
                          kReload;
            } else if (l.uaccess && !l.file->name.empty() && !(l.file->name < kSeatLate)) {
                trouble = where(l) + " names " + idText(id) + ", but the file sorts after " +
                          kSeatLate +
                          ", so its uaccess tag is never applied: give the file a "
                          "number below 73 (e.g. " +
                          kRuleFile + "), then " + kReload;
            } else {
                return {true, where(l) + " names " + idText(id)};
            }
        }
        if (!trouble.empty())
            return {false, trouble};
        // The administrator's copy goes into the first folder, which masks
        // the package's file of the same name.
        const std::string copy =
            (fs::path(m_dirs.empty() ? "/etc/udev/rules.d" : m_dirs.front()) / kRuleFile).string();
        std::string fix;
        const RuleFile *f = ours();
        if (f && f->masked)
            fix = f->path.string() + " masks the package's rule: remove it, then " + kReload;
        else if (f && f->path.string() == copy)
            fix = "add a line for " + idText(id) + " to " + copy +
                  " (a copy of its line with the ids changed), then " + kReload;
        else if (f)
            fix = "copy " + f->path.string() + " to " + copy +
                  ", put the reader's ids into its line (lower-case hex), then " + kReload;
        else
            fix = "install the package's rule (" + std::string(kRuleFile) +
                  " in /lib/udev/rules.d), or write one with the reader's ids into " + copy +
                  ", then " + kReload;
        return {false, "no rule names " + idText(id) + ": " + fix};
    }

private:
    struct Line {
        const RuleFile *file;
        int number;
        std::string vendor, product; // the patterns, as written
        bool grants = false, uaccess = false, usbOnly = false;
    };

    static bool names(const Line &l, const std::string &vendor, const std::string &product,
                      int flags) {
        return udevMatch(l.vendor, vendor, flags) && udevMatch(l.product, product, flags);
    }
    static std::string where(const Line &l) {
        return l.file->path.string() + " line " + std::to_string(l.number);
    }

    void read(const RuleFile &f) {
        std::ifstream in(f.path);
        std::string line, joined;
        int number = 0, first = 0;
        while (std::getline(in, line)) {
            ++number;
            if (joined.empty())
                first = number;
            // A line ended by a backslash goes on on the next one.
            if (!line.empty() && line.back() == '\\') {
                line.pop_back();
                joined += line;
                continue;
            }
            joined += line;
            take(f, first, joined);
            joined.clear();
        }
        if (!joined.empty())
            take(f, first, joined);
    }

    void take(const RuleFile &f, int number, const std::string &text) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#' ||
            text.find("idVendor") == std::string::npos)
            return;
        Line l{&f, number, {}, {}};
        bool hidraw = false, usb = false;
        for (const Assignment &a : parseRule(text)) {
            if (a.op == "==" && (a.key == "ATTRS{idVendor}" || a.key == "ATTR{idVendor}"))
                l.vendor = a.value;
            else if (a.op == "==" && (a.key == "ATTRS{idProduct}" || a.key == "ATTR{idProduct}"))
                l.product = a.value;
            else if (a.key == "TAG" && a.op != "-=" && a.value == "uaccess")
                l.grants = l.uaccess = true;
            else if ((a.key == "MODE" || a.key == "GROUP" || a.key == "OWNER") &&
                     (a.op == "=" || a.op == ":="))
                l.grants = true;
            else if (a.op == "==" && (a.key == "KERNEL" || a.key == "SUBSYSTEM") &&
                     a.value.find("hidraw") != std::string::npos)
                hidraw = true;
            else if (a.op == "==" && a.key == "SUBSYSTEM" && a.value == "usb")
                usb = true;
        }
        if (l.vendor.empty() || l.product.empty())
            return;
        l.usbOnly = usb && !hidraw;
        m_lines.push_back(std::move(l));
    }

    std::vector<std::string> m_dirs;
    std::vector<RuleFile> m_files;
    std::vector<Line> m_lines;
};

// ---- serial ports and ModemManager

bool isSerialName(const std::string &name) {
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("tty(S|USB|ACM)[0-9]+")));
    return form.match(QString::fromLatin1(name)).hasMatch();
}

// ttyS2 before ttyS10.
bool portOrder(const std::string &a, const std::string &b) {
    const auto split = [](const std::string &s) {
        const std::size_t digit = s.find_first_of("0123456789");
        return std::make_pair(s.substr(0, digit), std::atol(s.c_str() + digit));
    };
    return split(a) < split(b);
}

// The serial ports with a device behind them: USB serial adapters and
// readers (ttyUSB, ttyACM, or any port whose device is on the USB). A port
// of the machine's own UART (ttyS) has hardware, but whether anything is
// plugged into it cannot be seen, so it is not among them.
std::vector<std::string> serialPorts(const DoctorOptions &o) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(fs::path(o.sysDir) / "class/tty", ec)) {
        const std::string name = entry.path().filename().string();
        if (!isSerialName(name))
            continue;
        std::error_code lec;
        if (!fs::exists(fs::symlink_status(entry.path() / "device", lec)))
            continue;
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

// USB devices with one of the ids in sysfs, for a reader the HID layer
// does not see.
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

} // namespace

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

namespace {

const std::string kReinstall = "reinstall the program (sudo apt install --reinstall rfid)";
// The window's menu words as its menus show them, in the language the
// program runs in.
std::string menuPath(const char *context, const char *item) {
    return QCoreApplication::translate("TForm1", "设备").toStdString() + " → " +
           QCoreApplication::translate(context, item).toStdString();
}
std::string virtualReaderItem() {
    return menuPath("ReaderMenu", QT_TRANSLATE_NOOP("ReaderMenu", "虚拟读卡器"));
}
std::string possibleReadersItem() {
    return menuPath("ReaderMenu", QT_TRANSLATE_NOOP("ReaderMenu", "可能的读卡器"));
}

// What works without a reader.
std::string withoutReader() {
    return "without a reader: the window's " + virtualReaderItem() +
           " and rfidctl --reader virtual try every page";
}
// Lines stay shorter than this; longer ones go on on indented lines.
constexpr std::size_t kLineWidth = 100;

// What a HID device's report descriptor makes of it, as the library says.
struct Reports {
    bool known = false; // the library could say
    rfid_hid_layout layout{};
};

// What every check reads: the options, the user, the library and what it
// says about itself and the devices.
struct Context {
    const DoctorOptions &options;
    User user;
    ReaderFunctions lib;
    bool loaded = false;
    std::vector<UsbId> ids; // the ids the library searches
    std::string idsNote;    // said after them when they are only the default
    std::string settingsFiles;
    std::string userReadersFile = "~/.config/rfid/readers";
    std::string backend;
    Rules rules;
    // Every HID device; nullopt when the library cannot list them.
    std::optional<std::vector<Device>> allHid;

    explicit Context(const DoctorOptions &o)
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

    Reports reportsOf(const Device &d) const {
        Reports r;
        if (lib.layout && !d.path.empty())
            r.known = lib.layout(d.path.c_str(), &r.layout) == 0;
        r.layout.detail[sizeof r.layout.detail - 1] = '\0';
        return r;
    }
    std::string ruleFile() const {
        return (fs::path(options.udevRuleDirs.empty() ? "/etc/udev/rules.d"
                                                      : options.udevRuleDirs.front()) /
                kRuleFile)
            .string();
    }
};

// What the checks find out for the ones after them, and advice for the end.
struct Findings {
    std::vector<Device> hid; // the HID readers listed
    bool usable = false;
    std::string usableId;

    void canUse(const std::string &id) {
        if (!usable)
            usableId = id;
        usable = true;
    }
};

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

std::size_t charactersOf(const std::string &text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// A line as printed: under kLineWidth characters, broken at blanks onto
// lines indented two more than it. Commands and rule lines stay whole on
// one line, to be copied as they stand.
std::string wrapped(const std::string &line) {
    const std::vector<std::string> whole = {
        "rfidctl readers --all-hid",
        "rfidctl --reader virtual",
        virtualReaderItem(),
        possibleReadersItem(),
    };
    constexpr char kKeep = '\x01'; // a blank not to break at
    std::string text = line;
    const auto keep = [&text](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < text.size(); ++i)
            if (text[i] == ' ')
                text[i] = kKeep;
    };
    for (const std::string &phrase : whole)
        for (std::size_t at = text.find(phrase); at != std::string::npos;
             at = text.find(phrase, at + phrase.size()))
            keep(at, at + phrase.size());
    // A command to run, up to the end of its clause.
    for (std::size_t at = text.find("sudo "); at != std::string::npos;
         at = text.find("sudo ", at + 1)) {
        const std::size_t end = text.find_first_of(",;)", at);
        keep(at, end == std::string::npos ? text.size() : end);
    }
    const std::size_t depth = text.find_first_not_of(' ');
    const std::string indent(depth == std::string::npos ? 0 : depth + 2, ' ');
    // A rule line keeps its blanks: it is copied into a file whole.
    if (text.find("ATTRS{idVendor}") == std::string::npos || text.rfind("  KERNEL", 0) != 0) {
        std::string out, current;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            const std::string lead =
                current.empty() ? (out.empty() ? text.substr(0, depth) : indent) : std::string();
            if (!current.empty() && charactersOf(current + ' ' + word) >= kLineWidth) {
                out += current + '\n';
                current = indent + word;
            } else {
                current += current.empty() ? lead + word : ' ' + word;
            }
        }
        text = out + current;
    }
    std::replace(text.begin(), text.end(), kKeep, ' ');
    return text;
}

std::string trimmedLeft(const std::string &line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

void printJson(const std::vector<const Check *> &checks, const Findings &f,
               const std::vector<std::string> &advice, std::ostream &out) {
    QJsonObject all;
    for (const Check *c : checks) {
        QJsonArray details;
        for (const std::string &line : c->lines)
            details.append(QString::fromStdString(trimmedLeft(line)));
        if (c->name == "readers")
            for (const std::string &line : advice)
                details.append(QString::fromStdString(line));
        QJsonObject o{{"ok", c->ok}, {"details", details}};
        if (!c->items.isEmpty())
            o.insert("items", c->items);
        all.insert(QString::fromStdString(c->name), o);
    }
    const QJsonObject top{
        {"ok", f.usable}, {"reader", QString::fromStdString(f.usableId)}, {"checks", all}};
    out << QJsonDocument(top).toJson(QJsonDocument::Compact).toStdString() << '\n';
}

} // namespace

int runDoctor(const DoctorOptions &options, std::ostream &out) {
    const Context c(options);
    Findings f;
    const Check library = checkLibrary(c);
    const Check hidapi = checkHidapi(c);
    const Check readers = checkReaders(c, f);
    const Check devices = checkHidDevices(c);
    const Check candidates = checkCandidates(c);
    const Check nodes = checkNodes(c, f);
    const Check udev = checkUdevRule(c);
    const Check serial = checkSerialPorts(c);
    const Check modem = checkModemManager(c);
    Check pcsc{"pcsc"};
    const PcscFindings found = checkPcsc(c.backend == "pcsc");
    pcsc.ok = found.ok;
    pcsc.lines = found.lines;
    if (!found.usableId.empty())
        f.canUse(found.usableId);

    // With no reader to use: what works without one.
    std::vector<std::string> advice;
    if (!f.usable)
        advice.push_back(withoutReader());

    std::vector<const Check *> checks = {&library, &hidapi, &readers, &devices, &nodes,
                                         &udev,    &serial, &modem,   &pcsc};
    if (!candidates.lines.empty()) // not from an older library
        checks.insert(checks.begin() + 4, &candidates);
    if (options.json) {
        printJson(checks, f, advice, out);
        return f.usable ? 0 : 1;
    }
    for (const Check *check : checks) {
        // The HID devices and the candidates only when no reader was found,
        // and the candidates only when there are some; the nodes only of readers.
        if (((check == &devices || check == &candidates) && (!c.loaded || !f.hid.empty())) ||
            (check == &candidates && candidates.items.isEmpty()) ||
            (check == &nodes && f.hid.empty()))
            continue;
        for (const std::string &line : check->lines)
            out << wrapped(line) << '\n';
    }
    out << (f.usable ? "result: ok, a reader can be used (" + f.usableId + ")"
                     : std::string("result: no reader can be used"))
        << '\n';
    for (const std::string &line : advice)
        out << wrapped(line) << '\n';
    return f.usable ? 0 : 1;
}

} // namespace rfid::doctor
