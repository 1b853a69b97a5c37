/*
 * Judges whether the udev rules give access to the HID node of a USB id, and words the remedy when
 * they do not. The constructor lists the rule files in name order and reads those not masked,
 * keeping one Line for each rule that names both a vendor and a product. verdict then goes through
 * these lines for one id and needs no further file access. Each Line points to its RuleFile in
 * m_files, so that list must not change once reading has begun.
 */
#include "udevrules.h"

#include <QRegularExpression>

#include <algorithm>
#include <fstream>

#include <fnmatch.h>

namespace rfid::doctor {
namespace fs = std::filesystem;

namespace {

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
            // Depends on dirs being in order of precedence: a name already taken from an earlier
            // folder is passed over here, even if that file is a mask.
            if (std::any_of(files.begin(), files.end(),
                            [&](const RuleFile &f) { return f.name == name; }))
                continue;
            RuleFile f{name, entry.path(), false};
            std::error_code lec;
            // The status of the link itself is needed, since following it would show the device. A
            // masked file stays in the list, so that it hides later ones and ours() can still find
            // it.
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

// Splits a rule into its parts: ATTRS{idVendor}=="1209" gives the key ATTRS{idVendor}, the op ==
// and the value 1209. Text that does not fit the form is passed over.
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
bool udevMatch(const std::string &pattern, const std::string &text, int flags) {
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = pattern.find('|', start);
        // For "1209|16c0" the first round takes 4 characters from 0, the second starts at 5. With
        // no further bar the length is huge, and substr cuts it at the end of the pattern.
        const std::string alt = pattern.substr(start, bar - start);
        if (fnmatch(alt.c_str(), text.c_str(), flags) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

} // namespace

// ruleFiles reads m_dirs, so m_dirs has to be declared before m_files in the class.
Rules::Rules(const DoctorOptions &o) : m_dirs(o.udevRuleDirs), m_files(ruleFiles(m_dirs)) {
    for (const RuleFile &f : m_files)
        if (!f.masked)
            read(f);
}

const RuleFile *Rules::ours() const {
    for (const RuleFile &f : m_files)
        if (f.name == kRuleFile)
            return &f;
    return nullptr;
}

RuleVerdict Rules::verdict(const UsbId &id) const {
    const std::string vendor = hex4(id.vendor), product = hex4(id.product);
    // Holds the last near miss. It is returned only when no line fits, so a faulty rule does not
    // hide a good one, before or after it.
    std::string trouble;
    for (const Line &l : m_lines) {
        const bool exact = names(l, vendor, product, 0);
        // Tried a second time without regard to case, to tell a wrongly written id from an absent
        // one: 16C0 does not match 16c0 exactly but does here.
        if (!exact && names(l, vendor, product, FNM_CASEFOLD)) {
            trouble = where(l) + " names " + idText(id) +
                      " in upper case, and the kernel writes the ids in lower case, so it "
                      "never matches: write them in lower case, then " +
                      kReload;
            continue;
        }
        if (!exact)
            continue;
        // Reached only by lines that match exactly. The first fault found is the one reported, and
        // a line with none of them settles the verdict.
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
            // File names are compared as text, the order ruleFiles sorts them in.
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
    // The mask is tested first because a masking link may itself lie in the first folder, where
    // its path equals copy; advice to add a line to it would be no use. A file already at copy is
    // extended, one elsewhere is copied there, and with no file at all one is to be installed or
    // written.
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

bool Rules::names(const Line &l, const std::string &vendor, const std::string &product, int flags) {
    return udevMatch(l.vendor, vendor, flags) && udevMatch(l.product, product, flags);
}

std::string Rules::where(const Line &l) {
    return l.file->path.string() + " line " + std::to_string(l.number);
}

void Rules::read(const RuleFile &f) {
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
    // A last line that ends in a backslash has nothing to join, so what was gathered is taken
    // here.
    if (!joined.empty())
        take(f, first, joined);
}

void Rules::take(const RuleFile &f, int number, const std::string &text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#' ||
        text.find("idVendor") == std::string::npos)
        return;
    Line l{&f, number, {}, {}};
    // The parts of a rule may come in any order, so these are gathered over the whole rule and
    // weighed after the loop.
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
    // names() compares both ids, so a rule that lacks one of them is not kept.
    if (l.vendor.empty() || l.product.empty())
        return;
    // A rule with SUBSYSTEM=="usb" alone is for the USB device; with a hidraw match in it as well
    // it does not count as such.
    l.usbOnly = usb && !hidraw;
    m_lines.push_back(std::move(l));
}

} // namespace rfid::doctor
