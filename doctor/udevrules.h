// The udev rules as udev reads them and what they do for a reader's ids: the
// rule files by name across udev's folders, the lines that name USB ids, and
// udev's matching of their patterns.
#pragma once

#include "devices.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rfid::doctor {

inline constexpr const char *kRuleFile = "70-rfid-reader.rules";
// The seat rules turn the uaccess tag into an ACL in this file; a rule
// file that sorts after it tags the node too late.
inline constexpr const char *kSeatLate = "73-seat-late.rules";
inline constexpr const char *kReload =
    "sudo udevadm control --reload-rules && sudo udevadm trigger";

struct RuleFile {
    std::string name;
    std::filesystem::path path;
    bool masked = false;
};

// How the rules stand for one reader's ids.
struct RuleVerdict {
    bool ok = false;
    std::string text; // where the ids are named, or what is wrong and what to do
};

class Rules {
public:
    explicit Rules(const DoctorOptions &o);

    // Our own file, when udev reads it.
    const RuleFile *ours() const;
    RuleVerdict verdict(const UsbId &id) const;

private:
    struct Line {
        const RuleFile *file;
        int number;
        std::string vendor, product; // the patterns, as written
        bool grants = false, uaccess = false, usbOnly = false;
    };

    static bool names(const Line &l, const std::string &vendor, const std::string &product,
                      int flags);
    static std::string where(const Line &l);
    void read(const RuleFile &f);
    void take(const RuleFile &f, int number, const std::string &text);

    std::vector<std::string> m_dirs;
    std::vector<RuleFile> m_files;
    std::vector<Line> m_lines;
};

} // namespace rfid::doctor
