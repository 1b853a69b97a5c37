#include "virtualset.h"

#include "hex.h"
#include "hidlayout.h"
#include "rfidreader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rfid::reader {
namespace {

// A link delay beyond this is a mistake, not a slow reader.
constexpr long kMaxDelayUs = 60'000'000;

constexpr const char *kStateHeader =
    "# Virtual readers of the RFID reader library: cards and settings";

// A whole decimal number within 0..max, or -1.
long numberOf(const std::string &text, long max) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value <= max ? value : -1;
}

std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The link keys: 0 taken, -1 refused, 1 not a link key.
int applyLink(VirtualLink &link, const std::string &key, const std::string &value) {
    if (key == "delay_us") {
        const long us = numberOf(value, kMaxDelayUs);
        if (us < 0)
            return -1;
        link.delayUs = us;
        return 0;
    }
    if (key != "fault")
        return 1;
    // "none", "silent", "short", "slow:MS", "raw:HEX" (the raw reply frame).
    using Fault = VirtualLink::Fault;
    if (value == "none" || value.empty()) {
        link.fault = Fault::None;
    } else if (value == "silent") {
        link.fault = Fault::Silent;
    } else if (value == "short") {
        link.fault = Fault::ShortWrite;
    } else if (value.rfind("slow:", 0) == 0) {
        link.slowMs = std::atoi(value.c_str() + 5);
        link.fault = Fault::Slow;
    } else if (value.rfind("raw:", 0) == 0) {
        link.raw = hexToBytes(checkdata(value.substr(4)));
        link.fault = Fault::Raw;
    } else {
        return -1;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

// A thread that sleeps for the link wakes when its reports are through, not
// up to the kernel's default 50 us of timer slack later: twice an exchange,
// that would be up to a twentieth of a 2-report command. Set once per thread
// that waits here.
void wakeOnTime() {
    thread_local const bool set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)set;
}

// About one millisecond per HID report by default, as a real reader takes:
// the reports take their time on the link from `from`, and the caller wakes
// when they are through. Counting from the link's times, not from when the
// thread woke, keeps the wake-up latency of one wait out of the next.
Clock::time_point pauseUntil(Clock::time_point from, int reports, long delayUs) {
    const Clock::time_point done = from + std::chrono::microseconds(delayUs * reports);
    if (delayUs > 0) {
        wakeOnTime();
        std::this_thread::sleep_until(done);
    }
    return done;
}

class VirtualDevice : public Reader {
public:
    VirtualDevice(VirtualSet &set, int number) : m_set(set), m_number(number) {}

    std::string id() const override { return "virtual:" + std::to_string(m_number); }

    int write(const unsigned char *data, int count, ReaderError &why) override {
        std::lock_guard lock(m_mutex);
        const std::optional<VirtualLink> link = m_set.link(m_number);
        if (!link)
            return gone(why);
        m_linkFree = pauseUntil(Clock::now(), hid::reportsFor(count), link->delayUs);
        if (link->fault == VirtualLink::Fault::ShortWrite) {
            why = {RFID_ERROR_IO, id() + ": took " + std::to_string(count - 1) + " of " +
                                      std::to_string(count) + " bytes"};
            return count - 1;
        }
        std::optional<virt::Bytes> reply =
            m_set.exchange(m_number, virt::Bytes(data, data + count));
        if (!reply)
            return gone(why);
        m_pending = std::move(*reply);
        if (link->fault == VirtualLink::Fault::Raw)
            m_pending = link->raw;
        if (link->fault == VirtualLink::Fault::Silent)
            m_pending.clear();
        why = {};
        return count;
    }

    int read(unsigned char *buffer, int count, ReaderError &why) override {
        std::lock_guard lock(m_mutex);
        const std::optional<VirtualLink> link = m_set.link(m_number);
        if (!link)
            return gone(why);
        why = {};
        if (link->fault == VirtualLink::Fault::Slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(link->slowMs));
        if (m_pending.empty())
            return 0;
        const int n = std::min<int>(count, static_cast<int>(m_pending.size()));
        // The reply's reports follow the command's on the link, whenever the
        // caller comes to read them; a reply already sent waits in the buffer.
        pauseUntil(m_linkFree, hid::reportsFor(n), link->delayUs);
        std::memcpy(buffer, m_pending.data(), static_cast<std::size_t>(n));
        m_pending.clear();
        return n;
    }

    void close() override {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
    }

private:
    int gone(ReaderError &why) {
        m_pending.clear();
        why = {RFID_ERROR_NO_READER, id() + ": no such virtual reader (see the key readers)"};
        return -1;
    }

    VirtualSet &m_set;
    const int m_number;
    std::mutex m_mutex; // one call at a time
    virt::Bytes m_pending;
    Clock::time_point m_linkFree{}; // when the last command's reports were through
};

} // namespace

std::unique_ptr<Reader> makeVirtualReader(VirtualSet &set, int number) {
    return std::make_unique<VirtualDevice>(set, number);
}

VirtualSet::VirtualSet() {
    resize(1);
}

void VirtualSet::configureFrom(const std::string &settings) {
    std::vector<std::pair<std::string, std::string>> items;
    std::size_t start = 0;
    while (start <= settings.size()) {
        std::size_t end = settings.find(',', start);
        if (end == std::string::npos)
            end = settings.size();
        const std::string item = settings.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (!item.empty())
            items.emplace_back(item.substr(0, eq),
                               eq == std::string::npos ? std::string() : item.substr(eq + 1));
        start = end + 1;
    }
    for (const char *first : {"readers", "state"})
        for (const auto &[key, value] : items)
            if (key == first)
                control(key, value);
    for (const auto &[key, value] : items)
        if (key != "readers" && key != "state")
            control(key, value);
}

int VirtualSet::control(const std::string &key, const std::string &value) {
    std::lock_guard lock(m_mutex);
    if (key != "state")
        reloadIfReplaced();
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos && dot > 0) {
        const long n = numberOf(key.substr(0, dot), static_cast<long>(m_units.size()) - 1);
        const std::string own = key.substr(dot + 1);
        if (n < 0 || own == "readers" || own == "state")
            return -1;
        const int result =
            apply(*m_units[static_cast<std::size_t>(n)], static_cast<int>(n), own, value);
        saveState();
        return result;
    }
    if (key == "readers") {
        const long n = numberOf(value, kMaxVirtualReaders);
        if (n < 1)
            return -1;
        resize(static_cast<int>(n));
        saveState();
        return 0;
    }
    if (key == "state")
        return loadState(value);

    int result = 0;
    for (std::size_t i = 0; i < m_units.size(); ++i)
        if (apply(*m_units[i], static_cast<int>(i), key, value) != 0)
            result = -1;
    if (result == 0) {
        if (key == "reset")
            m_shared.fault = VirtualLink::Fault::None;
        else
            applyLink(m_shared, key, value);
    }
    saveState();
    return result;
}

int VirtualSet::count() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_units.size());
}

std::optional<VirtualLink> VirtualSet::link(int n) {
    std::lock_guard lock(m_mutex);
    if (n < 0 || n >= static_cast<int>(m_units.size()))
        return std::nullopt;
    return m_units[static_cast<std::size_t>(n)]->link;
}

std::optional<virt::Bytes> VirtualSet::exchange(int n, const virt::Bytes &frame) {
    std::lock_guard lock(m_mutex);
    reloadIfReplaced();
    if (n < 0 || n >= static_cast<int>(m_units.size()))
        return std::nullopt;
    virt::Bytes reply = m_units[static_cast<std::size_t>(n)]->reader->exchange(frame);
    saveState();
    return reply;
}

int VirtualSet::apply(Unit &unit, int number, const std::string &key, const std::string &value) {
    if (key == "reset") {
        // A new reader with its cards as shipped; the link delay stays.
        unit.reader = std::make_unique<virt::VirtualReader>(number);
        unit.link.fault = VirtualLink::Fault::None;
        return 0;
    }
    const int link = applyLink(unit.link, key, value);
    if (link != 1)
        return link;
    return unit.reader->configure(key, value) ? 0 : -1;
}

void VirtualSet::resize(int readers) {
    if (readers < static_cast<int>(m_units.size()))
        m_units.resize(static_cast<std::size_t>(readers));
    while (static_cast<int>(m_units.size()) < readers)
        m_units.push_back(std::make_unique<Unit>(static_cast<int>(m_units.size()), m_shared));
}

VirtualSet::Unit::Unit(int number, const VirtualLink &link)
    : reader(std::make_unique<virt::VirtualReader>(number)), link(link) {}

std::string VirtualSet::stateText() const {
    std::string text = kStateHeader;
    text += "\nreaders " + std::to_string(m_units.size()) + '\n';
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        text += "reader " + std::to_string(i) + '\n';
        for (const std::string &line : m_units[i]->reader->saveState())
            text += line + '\n';
    }
    return text;
}

void VirtualSet::saveState() {
    if (m_statePath.empty())
        return;
    std::string text = stateText();
    if (text == m_savedText)
        return;
    // A whole new file beside the old one, then renamed over it: a reader of
    // the file, or a run killed midway, never sees half of it.
    static std::atomic<int> serial{0};
    const std::string temporary =
        m_statePath + ".tmp." + std::to_string(::getpid()) + '.' + std::to_string(++serial);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool written = fd >= 0;
    int error = written ? 0 : errno;
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = errno;
            written = false;
        } else {
            at += static_cast<std::size_t>(n);
        }
    }
    // The new file as it will stand under the state path (a rename keeps the
    // file's identity and times), taken from the file itself, so another
    // program's file renamed in meanwhile is not taken for this one's.
    struct stat st {};
    const bool marked = written && ::fstat(fd, &st) == 0;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written && std::rename(temporary.c_str(), m_statePath.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        if (fd >= 0)
            ::unlink(temporary.c_str());
        // Said once until a write succeeds again; the readers go on as they are.
        if (!m_saveFailed)
            std::fprintf(stderr, "rfid: virtual reader state not written to %s: %s\n",
                         m_statePath.c_str(), systemMessage(error).c_str());
        m_saveFailed = true;
        return;
    }
    m_saveFailed = false;
    m_savedText = std::move(text);
    m_savedMark = marked ? markOf(st) : FileMark{};
}

VirtualSet::FileMark VirtualSet::markOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return markOf(st);
}

VirtualSet::FileMark VirtualSet::markOf(const struct stat &st) {
    return {true, static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void VirtualSet::reloadIfReplaced() {
    if (m_statePath.empty())
        return;
    const FileMark now = markOf(m_statePath);
    if (now == m_savedMark)
        return;
    // Whatever comes of it, the same file is not looked at again: a file that
    // is not understood is said once, and the readers stay as they are. A
    // file that went away leaves them as they are too; the next change
    // writes it anew.
    m_savedMark = now;
    if (now.exists)
        loadState(std::string(m_statePath));
}

int VirtualSet::loadState(const std::string &path) {
    if (path.empty()) {
        m_statePath.clear();
        m_savedText.clear();
        m_savedMark = {};
        return 0;
    }
    const auto refuse = [&](const std::string &why) {
        std::fprintf(stderr, "rfid: virtual reader state %s not loaded: %s\n", path.c_str(),
                     why.c_str());
        return -1;
    };

    std::vector<std::unique_ptr<virt::VirtualReader>> loaded;
    std::FILE *file = std::fopen(path.c_str(), "re");
    if (!file && errno != ENOENT)
        return refuse(systemMessage(errno));
    if (file) {
        std::string text;
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        const bool failed = std::ferror(file);
        const int error = errno;
        std::fclose(file);
        if (failed)
            return refuse(systemMessage(error));

        std::istringstream lines(text);
        std::string line;
        int lineNumber = 0;
        long readers = -1;
        long current = -1;
        std::vector<bool> seen;
        while (std::getline(lines, line)) {
            ++lineNumber;
            const std::string at = "line " + std::to_string(lineNumber) + ": ";
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream in(line);
            std::string key, word, extra;
            in >> key >> word;
            if (key.empty() || key[0] == '#')
                continue;
            const bool twoWords = !(in >> extra);
            if (readers < 0) {
                readers = key == "readers" && twoWords ? numberOf(word, kMaxVirtualReaders) : -1;
                if (readers < 1)
                    return refuse(at + "the first line must be \"readers N\", N from 1 to " +
                                  std::to_string(kMaxVirtualReaders));
                for (int i = 0; i < readers; ++i)
                    loaded.push_back(std::make_unique<virt::VirtualReader>(i));
                seen.assign(static_cast<std::size_t>(readers), false);
            } else if (key == "reader") {
                current = twoWords ? numberOf(word, readers - 1) : -1;
                if (current < 0 || seen[static_cast<std::size_t>(current)])
                    return refuse(at + "\"reader N\" for each N below " + std::to_string(readers) +
                                  ", once: " + line);
                seen[static_cast<std::size_t>(current)] = true;
            } else if (current < 0) {
                return refuse(at + "a setting before the first \"reader N\": " + line);
            } else if (!loaded[static_cast<std::size_t>(current)]->loadState(line)) {
                return refuse(at + "not understood: " + line);
            }
        }
        if (readers < 0)
            return refuse("no \"readers N\" line");
    }

    // The file's readers as it holds them; readers it does not hold as
    // shipped. Each reader keeps its link settings.
    const std::size_t count = std::max(m_units.size(), loaded.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int number = static_cast<int>(i);
        if (i >= m_units.size())
            m_units.push_back(std::make_unique<Unit>(number, m_shared));
        m_units[i]->reader = i < loaded.size() ? std::move(loaded[i])
                                               : std::make_unique<virt::VirtualReader>(number);
    }
    m_statePath = path;
    m_savedText = stateText();
    m_savedMark = markOf(path);
    m_saveFailed = false;
    return 0;
}

} // namespace rfid::reader
