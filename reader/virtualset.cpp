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
#include <string_view>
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
constexpr long kMaxSlowMs = 600'000;
constexpr long kMaxWaitMs = 600'000;

// A state file of 256 readers, each with a 4K card and both tags, is about
// 6 MB; one larger than this is not one.
constexpr std::size_t kStateLimit = 32 * files::kMiB;

constexpr const char *kStateHeader =
    "# Virtual readers of the RFID reader library: cards and settings";
// The last line of a whole state file: a file cut short lacks it.
constexpr const char *kStateEnd = "end";

// A whole decimal number within 0..max, or -1.
long numberOf(const std::string &text, long max) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value <= max ? value : -1;
}

std::string range(long low, long high) {
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string faultsText() {
    std::string text;
    for (const FaultKind &kind : faultKinds())
        text += (text.empty() ? "" : ", ") + std::string(kind.name) +
                (kind.argument ? std::string(":") + kind.argument : "");
    return text;
}

// The link keys: "" taken, else why not; nullopt when not a link key.
std::optional<std::string> applyLink(VirtualLink &link, const std::string &key,
                                     const std::string &value) {
    if (key == "delay_us") {
        const long us = numberOf(value, kMaxDelayUs);
        if (us < 0)
            return "delay_us is " + range(0, kMaxDelayUs) + " (microseconds per HID report)";
        link.delayUs = us;
        return "";
    }
    if (key != "fault")
        return std::nullopt;
    if (value.empty()) {
        link.fault = VirtualLink::Fault::None;
        link.silentCode.reset();
        return "";
    }
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : value.substr(colon + 1);
    const auto &kinds = faultKinds();
    // A name may come with an argument and without ("silent", "silent:HH").
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const FaultKind &k) {
        return name == k.name && (colon == std::string::npos) == (k.argument == nullptr);
    });
    if (kind == kinds.end())
        return "fault is one of " + faultsText();
    VirtualLink changed = link;
    changed.fault = kind->fault;
    changed.silentCode.reset();
    if (kind->fault == VirtualLink::Fault::Silent && kind->argument) {
        if (argument.size() != 2 || !isHexDigit(argument[0]) || !isHexDigit(argument[1]))
            return "fault=silent:HH takes HH a command code, two hex digits";
        changed.silentCode = hexToBytes(argument).at(0);
    } else if (kind->fault == VirtualLink::Fault::Slow) {
        const long ms = numberOf(argument, kMaxSlowMs);
        if (ms < 0)
            return "fault=slow:MS takes MS " + range(0, kMaxSlowMs);
        changed.slowMs = static_cast<int>(ms);
    } else if (kind->fault == VirtualLink::Fault::Raw) {
        const bool hex = std::all_of(argument.begin(), argument.end(),
                                     [](char c) { return isHexDigit(c) || c == ' '; });
        const auto digits =
            std::count_if(argument.begin(), argument.end(), [](char c) { return isHexDigit(c); });
        if (!hex || digits == 0 || digits % 2 != 0 || digits > 2 * 255)
            return "fault=raw:HEX takes 1 to 255 bytes in hex, two digits each";
        changed.raw = hexToBytes(evenHexDigits(argument));
    }
    link = changed;
    return "";
}

// The commands that store what they are given: the address, the serial
// record, Mifare blocks and values, Ultralight pages, ISO 15693 blocks, AFI
// and DSFID and their locks.
bool isStoringCommand(std::uint8_t code) {
    static constexpr std::uint8_t kStoring[] = {0x80, 0x82, 0x21, 0x22, 0x23, 0x24, 0xE1,
                                                0x12, 0x13, 0x17, 0x18, 0x19, 0x1A};
    return std::find(std::begin(kStoring), std::end(kStoring), code) != std::end(kStoring);
}

// The reader whose kept state a setting may change: N for "N.key", -1 for
// every reader, -2 for none (the link's settings are not kept in the file).
int readerOfKey(const std::string &key) {
    const std::size_t dot = key.find('.');
    const std::string own = dot == std::string::npos ? key : key.substr(dot + 1);
    if (own == "delay_us" || own == "fault")
        return -2;
    if (dot == std::string::npos || dot == 0)
        return -1;
    const long n = numberOf(key.substr(0, dot), kMaxVirtualReaders - 1);
    return n < 0 ? -2 : static_cast<int>(n);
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
        // The read of the reply takes the link as the command found it.
        m_link = link;
        m_linkFree = pauseUntil(Clock::now(), hid::reportsFor(count), link->delayUs);
        if (link->fault == VirtualLink::Fault::ShortWrite) {
            why = {RFID_ERROR_IO, id() + ": took " + std::to_string(count - 1) + " of " +
                                      std::to_string(count) + " bytes"};
            return count - 1;
        }
        std::string locked;
        std::optional<virt::Bytes> reply =
            m_set.exchange(m_number, virt::Bytes(data, data + count), &locked);
        if (!reply && !locked.empty()) {
            m_pending.clear();
            why = {RFID_ERROR_IO, id() + ": " + locked};
            return -1;
        }
        if (!reply)
            return gone(why);
        m_pending = std::move(*reply);
        if (link->fault == VirtualLink::Fault::Raw)
            m_pending = link->raw;
        if (link->silentTo(virt::Bytes(data, data + count)))
            m_pending.clear();
        why = {};
        return count;
    }

    int read(unsigned char *buffer, int count, ReaderError &why) override {
        std::lock_guard lock(m_mutex);
        const std::optional<VirtualLink> link = m_link ? m_link : m_set.link(m_number);
        m_link.reset();
        if (!link)
            return gone(why);
        why = {};
        if (link->fault == VirtualLink::Fault::Slow) {
            // A read waits for the reply's first report as long as the HID
            // path does, and no longer: a reply later than that is not had.
            const bool late = link->slowMs >= hid::kFirstReportTimeoutMs;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(late ? hid::kFirstReportTimeoutMs : link->slowMs));
            if (late)
                m_pending.clear();
        }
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
    std::optional<VirtualLink> m_link; // as the last command found it
    Clock::time_point m_linkFree{};    // when the last command's reports were through
};

} // namespace

const std::vector<FaultKind> &faultKinds() {
    using Fault = VirtualLink::Fault;
    static const std::vector<FaultKind> kinds{
        {"none", Fault::None, nullptr, "no fault"},
        {"silent", Fault::Silent, nullptr, "no answer"},
        {"silent", Fault::Silent, "HH", "no answer to command code HH, the others answered"},
        {"short", Fault::ShortWrite, nullptr, "accepts one byte fewer than given"},
        {"slow", Fault::Slow, "MS", "answers after MS; a read gives up after 1000 ms"},
        {"raw", Fault::Raw, "HEX", "answers this raw frame"},
        {"unstored", Fault::Unstored, nullptr, "a write is answered as done and not kept"},
    };
    return kinds;
}

std::unique_ptr<Reader> makeVirtualReader(VirtualSet &set, int number) {
    return std::make_unique<VirtualDevice>(set, number);
}

VirtualSet::VirtualSet() {
    resize(1);
}

VirtualSet::~VirtualSet() {
    std::unique_lock lock(m_mutex);
    if ((m_changed || m_touched) && !m_statePath.empty()) {
        if (const std::string why = beginStep(true); !why.empty()) {
            std::fprintf(stderr, "rfid: virtual reader state not written to %s: %s\n",
                         m_statePath.c_str(), why.c_str());
            return;
        }
        saveState(lock);
        --m_lockUsers;
    }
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
    std::unique_lock lock(m_mutex);
    const auto said = [&](const std::string &key, const std::string &value,
                          const std::string &refused) {
        if (refused.empty())
            return;
        const std::string item = value.empty() ? key : key + '=' + value;
        m_errors.push_back("RFID_VIRTUAL: '" + item + "' not taken: " + refused);
        std::fprintf(stderr, "rfid: %s\n", m_errors.back().c_str());
    };
    // How many readers, how the state file is kept, the file: then the
    // other settings, as one change of the readers the file sees.
    const std::vector<std::string> first{"readers", "state_wait_ms", "state_defer", "state"};
    for (const std::string &key : first)
        for (const auto &[k, value] : items)
            if (k == key)
                said(k, value, key == "readers" ? change(k, value) : setUp(lock, k, value));
    std::vector<std::pair<std::string, std::string>> rest;
    for (const auto &item : items)
        if (std::find(first.begin(), first.end(), item.first) == first.end())
            rest.push_back(item);
    if (rest.empty())
        return;
    const std::string locked = beginStep(true);
    for (const auto &[key, value] : rest) {
        const std::string refused = locked.empty() ? change(key, value) : locked;
        said(key, value, refused);
        if (refused.empty())
            markChanged(readerOfKey(key));
    }
    if (!locked.empty()) {
        m_failed = true;
        return;
    }
    endStep(lock, true);
}

std::string VirtualSet::keysText() const {
    std::string text = "readers, state, state_defer, state_wait_ms, save, delay_us, fault, reset";
    for (const virt::Setting &setting : m_units.front()->reader->settings())
        text += ", " + setting.key;
    return text + ", or N.key for reader N";
}

int VirtualSet::control(const std::string &key, const std::string &value, std::string *why) {
    std::unique_lock lock(m_mutex);
    std::string refused;
    if (key == "state" || key == "save" || key == "state_defer" || key == "state_wait_ms") {
        refused = setUp(lock, key, value);
    } else if (const std::string locked = beginStep(true); !locked.empty()) {
        refused = locked;
        m_failed = true;
    } else {
        refused = change(key, value);
        if (refused.empty())
            markChanged(readerOfKey(key));
        endStep(lock, true);
    }
    if (why)
        *why = refused;
    return refused.empty() ? 0 : -1;
}

std::string VirtualSet::setUp(std::unique_lock<std::mutex> &lock, const std::string &key,
                              const std::string &value) {
    std::string refused;
    if (key == "state") {
        refused = loadState(lock, value);
    } else if (key == "save") {
        if ((m_changed || m_touched) && !m_statePath.empty()) {
            refused = beginStep(true);
            if (refused.empty()) {
                if (!saveState(lock))
                    refused = "the state file " + m_statePath + " could not be written";
                --m_lockUsers;
            }
            if (m_lockUsers == 0)
                m_lock.release();
        }
        if (refused.empty() && m_failed)
            refused = "a change of the readers was not written to " + m_statePath;
        if (!refused.empty())
            m_failed = true;
    } else if (key == "state_defer") {
        if (value != "1" && value != "0") {
            refused = "state_defer is 1 (written at \"save\" or at the end) or 0 (after each "
                      "command)";
        } else {
            m_defer = value == "1";
            // Changes that waited are written now.
            if (!m_defer && m_changed) {
                refused = beginStep(true);
                if (refused.empty())
                    endStep(lock, true);
            }
        }
    } else if (key == "state_wait_ms") {
        const long ms = numberOf(value, kMaxWaitMs);
        if (ms < 0)
            refused = "state_wait_ms is " + range(0, kMaxWaitMs);
        else
            m_waitMs = static_cast<int>(ms);
    }
    return refused;
}

std::string VirtualSet::change(const std::string &key, const std::string &value) {
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos && dot > 0) {
        const std::string own = key.substr(dot + 1);
        const long n = numberOf(key.substr(0, dot), static_cast<long>(m_units.size()) - 1);
        if (n < 0)
            return "there is no reader " + key.substr(0, dot) + " (readers 0 to " +
                   std::to_string(m_units.size() - 1) + "; give \"readers\" first)";
        if (own == "readers" || own.rfind("state", 0) == 0 || own == "save")
            return own + " is for all readers, not one";
        return apply(*m_units[static_cast<std::size_t>(n)], static_cast<int>(n), own, value);
    }
    if (key == "readers") {
        const long n = numberOf(value, kMaxVirtualReaders);
        if (n < 1)
            return "readers is " + range(1, kMaxVirtualReaders);
        resize(static_cast<int>(n));
        return "";
    }
    return applyAll(key, value);
}

std::string VirtualSet::applyAll(const std::string &key, const std::string &value) {
    // Checked on a reader of its own first, so that a value that does not
    // fit changes no reader.
    Unit trial(0, m_shared);
    const std::string refused = apply(trial, 0, key, value);
    if (!refused.empty())
        return refused;
    for (std::size_t i = 0; i < m_units.size(); ++i)
        apply(*m_units[i], static_cast<int>(i), key, value);
    if (key == "reset")
        m_shared.fault = VirtualLink::Fault::None;
    else
        applyLink(m_shared, key, value);
    return "";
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

std::optional<virt::Bytes> VirtualSet::exchange(int n, const virt::Bytes &frame, std::string *why) {
    // Only a storing command changes what the file keeps; the others (a
    // watch's polls, the reads of a provisioning) change at most whether a
    // card is halted, which is not worth a write.
    const bool storing = frame.size() > 3 && isStoringCommand(frame[3]);
    if (!storing)
        refresh();
    std::unique_lock lock(m_mutex);
    if (const std::string locked = beginStep(storing); !locked.empty()) {
        m_failed = true;
        *why = locked;
        return std::nullopt;
    }
    if (n < 0 || n >= static_cast<int>(m_units.size())) {
        endStep(lock, storing);
        return std::nullopt;
    }
    Unit &unit = *m_units[static_cast<std::size_t>(n)];
    // A write the reader acknowledges but does not keep: its cards and
    // settings as they were before it.
    const bool unstored = unit.link.fault == VirtualLink::Fault::Unstored && storing;
    const std::vector<std::string> before =
        unstored ? unit.reader->saveState() : std::vector<std::string>();
    virt::Bytes reply = unit.reader->exchange(frame);
    if (unstored) {
        auto kept = std::make_unique<virt::VirtualReader>(n);
        for (const std::string &line : before)
            kept->loadState(line);
        unit.reader = std::move(kept);
    }
    markChanged(n, storing ? kStored : kTouched);
    endStep(lock, storing);
    return reply;
}

std::string VirtualSet::apply(Unit &unit, int number, const std::string &key,
                              const std::string &value) {
    if (key == "reset") {
        if (!value.empty())
            return "reset takes no value";
        // A new reader with its cards as shipped; the link delay stays.
        unit.reader = std::make_unique<virt::VirtualReader>(number);
        unit.link.fault = VirtualLink::Fault::None;
        return "";
    }
    if (const std::optional<std::string> link = applyLink(unit.link, key, value))
        return *link;
    if (unit.reader->configure(key, value))
        return "";
    for (const virt::Setting &setting : unit.reader->settings())
        if (setting.key == key)
            return key + " is " + setting.values;
    return "no such key; the keys are " + keysText();
}

void VirtualSet::resize(int readers) {
    if (readers < static_cast<int>(m_units.size()))
        m_units.resize(static_cast<std::size_t>(readers));
    while (static_cast<int>(m_units.size()) < readers)
        m_units.push_back(std::make_unique<Unit>(static_cast<int>(m_units.size()), m_shared));
}

VirtualSet::Unit::Unit(int number, const VirtualLink &link)
    : reader(std::make_unique<virt::VirtualReader>(number)), link(link) {}

std::string VirtualSet::beginStep(bool storing) {
    // A read has had the file taken in by refresh, when it changed.
    if (m_statePath.empty() || !storing)
        return "";
    if (m_lock.held()) {
        // This program's: no other wrote the file since it was last seen.
        ++m_lockUsers;
        return "";
    }
    if (const files::Error why = m_lock.take(m_lockPath, m_waitMs)) {
        // A folder that cannot be written to: no program can replace the
        // file there either, so there is nothing to take turns for. Its
        // cards are read, and a change is said when it cannot be written.
        const bool readOnly = why.code == EACCES || why.code == EROFS || why.code == EPERM;
        if (!readOnly)
            return "the state file " + m_statePath + " cannot be locked (" + m_lockPath +
                   "): " + why.reason;
    }
    reloadIfReplaced();
    ++m_lockUsers;
    return "";
}

void VirtualSet::endStep(std::unique_lock<std::mutex> &lock, bool storing) {
    if (m_statePath.empty() || !storing)
        return;
    if (m_changed && !m_defer)
        saveState(lock);
    --m_lockUsers;
    // Deferred changes keep the lock until they are written, so that no
    // other program writes the file in between and loses them.
    if (m_lockUsers == 0 && !(m_changed && m_defer))
        m_lock.release();
}

void VirtualSet::markChanged(int n, char how) {
    if (m_statePath.empty() || n < -1)
        return;
    m_dirty.resize(m_units.size(), kSame);
    if (n < 0)
        for (char &d : m_dirty)
            d = std::max(d, how);
    else if (static_cast<std::size_t>(n) < m_dirty.size())
        m_dirty[static_cast<std::size_t>(n)] = std::max(m_dirty[static_cast<std::size_t>(n)], how);
    (how == kStored ? m_changed : m_touched) = true;
}

std::string VirtualSet::readerText(std::size_t n) const {
    std::string text;
    for (const std::string &line : m_units[n]->reader->saveState())
        text += line + '\n';
    return text;
}

bool VirtualSet::saveState(std::unique_lock<std::mutex> &lock) {
    // One write at a time; one that waited for another takes in what
    // changed meanwhile, or finds it written already.
    lock.unlock();
    std::lock_guard saving(m_saveMutex);
    lock.lock();
    if ((!m_changed && !m_touched) || m_statePath.empty())
        return !m_saveFailed;
    const std::size_t readers = m_units.size();
    m_fileTexts.resize(std::max(m_fileTexts.size(), readers));
    m_dirty.resize(readers, kSame);
    // The readers' parts: a reader that changed, or that the file does not
    // hold, as it is now; the others as the file holds them.
    std::vector<std::string> texts(readers);
    bool differs = readers != m_fileReaders;
    for (std::size_t i = 0; i < readers; ++i) {
        if (m_dirty[i] != kSame || !m_fileTexts[i])
            texts[i] = readerText(i);
        else
            texts[i] = *m_fileTexts[i];
        differs = differs || !m_fileTexts[i] || texts[i] != *m_fileTexts[i];
    }
    std::fill(m_dirty.begin(), m_dirty.end(), kSame);
    m_changed = m_touched = false;
    if (!differs)
        return true;
    const std::string path = m_statePath;
    // The file's text is made and written while the other readers go on.
    lock.unlock();
    std::size_t size = 0;
    for (const std::string &t : texts)
        size += t.size() + 16;
    std::string text;
    text.reserve(size + 128);
    text += kStateHeader;
    text += "\nreaders " + std::to_string(readers) + '\n';
    for (std::size_t i = 0; i < readers; ++i)
        text.append("reader ").append(std::to_string(i)).append("\n").append(texts[i]);
    text.append(kStateEnd).append("\n");
    // A whole new file beside the old one, then renamed over it: a reader of
    // the file, or a run killed midway, never sees half of it. It holds the
    // cards' keys: a new file is the user's alone, one that is there keeps
    // its mode.
    const files::Error why = files::writeFile(path, text,
                                              {/*secret=*/true,
                                               /*intoSpecial=*/false});
    const FileMark mark = why ? FileMark{} : markOf(path);
    lock.lock();
    if (path != m_statePath)
        return !why; // another state file was taken meanwhile
    if (why) {
        // Said once until a write succeeds again; the readers go on as they
        // are, and what was not written is written with the next change.
        if (!m_saveFailed)
            std::fprintf(stderr, "rfid: virtual reader state not written to %s: %s\n", path.c_str(),
                         why.reason.c_str());
        m_saveFailed = true;
        m_failed = true;
        markChanged(-1);
        return false;
    }
    m_saveFailed = false;
    for (std::size_t i = 0; i < readers; ++i)
        m_fileTexts[i] = std::move(texts[i]);
    for (std::size_t i = readers; i < m_fileTexts.size(); ++i)
        m_fileTexts[i].reset();
    m_fileReaders = readers;
    m_savedMark = mark;
    return true;
}

VirtualSet::FileMark VirtualSet::markOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void VirtualSet::reloadIfReplaced() {
    // Changes of this program that wait to be written are newer than the file.
    if (m_statePath.empty() || (m_changed && m_defer))
        return;
    const FileMark now = markOf(m_statePath);
    if (now == m_savedMark)
        return;
    // Whatever comes of it, the same file is not looked at again: a file that
    // is not understood is said once, and the readers stay as they are. A
    // file that went away leaves them as they are too; the next change
    // writes it anew.
    m_savedMark = now;
    if (!now.exists)
        return;
    if (const std::string why = readState(m_statePath, /*whole=*/false); !why.empty())
        std::fprintf(stderr, "rfid: virtual reader state %s not loaded: %s\n", m_statePath.c_str(),
                     why.c_str());
}

std::string VirtualSet::loadState(std::unique_lock<std::mutex> &lock, const std::string &path) {
    if (path.empty()) {
        m_lock.release();
        m_statePath.clear();
        m_lockPath.clear();
        m_fileTexts.clear();
        m_fileReaders = 0;
        m_dirty.clear();
        m_savedMark = {};
        m_changed = m_touched = false;
        return "";
    }
    // Changes that wait for the file given before are written to it first.
    if (m_changed && m_defer && m_lock.held() && path != m_statePath)
        saveState(lock);
    // A link is followed to the file it names, by the rule of files.h; the
    // lock lies beside that file, whatever name the programs give it.
    files::Error unreachable;
    const std::optional<std::string> target = files::resolve(path, unreachable);
    if (!target)
        return unreachable.reason;
    const FileMark mark = markOf(path);
    if (const std::string why = readState(path, /*whole=*/true); !why.empty())
        return why;
    if (m_statePath != path)
        m_lock.release();
    m_statePath = path;
    m_lockPath = *target + ".lock";
    m_dirty.assign(m_units.size(), kSame);
    m_changed = m_touched = false;
    m_savedMark = mark;
    m_saveFailed = false;
    return "";
}

std::string VirtualSet::splitState(const std::string &path, StateParts &out) {
    const files::Error unread = files::readFile(path, kStateLimit, out.text);
    if (unread && unread.code != ENOENT)
        return unread.reason;
    out.readers = 0;
    if (unread)
        return "";
    // The file's parts, one a reader: its lines as they stand, without the
    // comments and blank lines.
    const std::string &text = out.text;
    long readers = -1;
    long current = -1;
    bool ended = false;
    std::vector<bool> seen;
    int lineNumber = 0;
    std::size_t at = 0;
    // A part is the file's text from its first setting to the end of its
    // last, as this library writes it; when something else stands between
    // them (a comment, a line end of another system), its lines are copied.
    std::vector<std::string> copied;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // [from, to) in text
    std::vector<bool> contiguous;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t lineAt = at;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        const auto where = [&] { return "line " + std::to_string(lineNumber) + ": "; };
        const std::size_t keyEnd = std::min(line.find_first_of(" \t", first), line.size());
        const std::string_view key = line.substr(first, keyEnd - first);
        // The second word, and whether there is more, of the lines that
        // shape the file; a reader's settings are its own to understand.
        std::string word;
        bool twoWords = false;
        if (readers < 0 || key == "reader" || key == kStateEnd) {
            const std::size_t wordAt = std::min(line.find_first_not_of(" \t", keyEnd), line.size());
            const std::size_t wordEnd = std::min(line.find_first_of(" \t", wordAt), line.size());
            word = line.substr(wordAt, wordEnd - wordAt);
            twoWords = line.find_first_not_of(" \t", wordEnd) == std::string_view::npos;
        }
        if (ended)
            return where() + "a setting after the \"end\" line: " + std::string(line);
        if (readers < 0) {
            readers = key == "readers" && twoWords ? numberOf(word, kMaxVirtualReaders) : -1;
            if (readers < 1)
                return where() + "the first line must be \"readers N\", N from 1 to " +
                       std::to_string(kMaxVirtualReaders);
            const auto n = static_cast<std::size_t>(readers);
            copied.assign(n, std::string());
            spans.assign(n, {0, 0});
            contiguous.assign(n, true);
            out.numbers.assign(n, {});
            seen.assign(n, false);
        } else if (key == kStateEnd && word.empty()) {
            ended = true;
        } else if (key == "reader") {
            current = twoWords ? numberOf(word, readers - 1) : -1;
            if (current < 0 || seen[static_cast<std::size_t>(current)])
                return where() + "\"reader N\" for each N below " + std::to_string(readers) +
                       ", once: " + std::string(line);
            seen[static_cast<std::size_t>(current)] = true;
            spans[static_cast<std::size_t>(current)] = {at, at};
        } else if (current < 0) {
            return where() + "a setting before the first \"reader N\": " + std::string(line);
        } else {
            const auto c = static_cast<std::size_t>(current);
            const bool follows =
                !cr && first == 0 && end < text.size() && spans[c].second == lineAt;
            if (contiguous[c] && follows) {
                spans[c].second = at;
            } else {
                if (contiguous[c])
                    copied[c].assign(text, spans[c].first, spans[c].second - spans[c].first);
                contiguous[c] = false;
                copied[c].append(line).append("\n");
            }
            out.numbers[c].push_back(lineNumber);
        }
    }
    if (readers < 0)
        return "no \"readers N\" line";
    if (!ended)
        return "damaged: it ends before its \"end\" line (cut short?)";
    out.readers = readers;
    out.copies = std::move(copied);
    out.parts.resize(static_cast<std::size_t>(readers));
    for (std::size_t i = 0; i < out.parts.size(); ++i)
        out.parts[i] = contiguous[i] ? std::string_view(text.data() + spans[i].first,
                                                        spans[i].second - spans[i].first)
                                     : std::string_view(out.copies[i]);
    return "";
}

std::vector<std::size_t> VirtualSet::changedParts(const StateParts &parts, bool whole) const {
    const std::size_t held = static_cast<std::size_t>(parts.readers);
    const std::size_t count = std::max(m_units.size(), held);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string> *seen = i < m_fileTexts.size() ? &m_fileTexts[i] : nullptr;
        const bool same = i < held ? seen && *seen && **seen == parts.parts[i] : !seen || !*seen;
        if (whole || !same || i >= m_units.size())
            changed.push_back(i);
    }
    return changed;
}

std::string VirtualSet::parseParts(const StateParts &parts, const std::vector<std::size_t> &which,
                                   std::vector<std::unique_ptr<virt::VirtualReader>> &loaded) {
    loaded.clear();
    for (const std::size_t i : which) {
        loaded.push_back(std::make_unique<virt::VirtualReader>(static_cast<int>(i)));
        if (i >= static_cast<std::size_t>(parts.readers))
            continue; // not held: as shipped
        const std::string_view part = parts.parts[i];
        std::size_t from = 0;
        for (const int lineNumber : parts.numbers[i]) {
            const std::size_t end = part.find('\n', from);
            const std::string line(part.substr(from, end - from));
            from = end + 1;
            if (!loaded.back()->loadState(line))
                return "line " + std::to_string(lineNumber) + ": not understood: " + line;
        }
    }
    return "";
}

void VirtualSet::applyParts(const StateParts &parts, const std::vector<std::size_t> &which,
                            std::vector<std::unique_ptr<virt::VirtualReader>> &loaded, bool whole) {
    // The file's readers as it holds them; readers it does not hold as
    // shipped. Each reader keeps its link settings.
    const std::size_t held = static_cast<std::size_t>(parts.readers);
    const std::size_t count = std::max(m_units.size(), held);
    if (whole)
        m_fileTexts.assign(count, std::nullopt);
    m_fileTexts.resize(std::max(m_fileTexts.size(), count));
    for (std::size_t k = 0; k < which.size(); ++k) {
        const std::size_t i = which[k];
        while (i >= m_units.size())
            m_units.push_back(std::make_unique<Unit>(static_cast<int>(m_units.size()), m_shared));
        // A stored change of this program not written yet is newer than the
        // file's; a card halted here is not.
        if (whole || i >= m_dirty.size() || m_dirty[i] != kStored) {
            m_units[i]->reader = std::move(loaded[k]);
            if (i < m_dirty.size())
                m_dirty[i] = kSame;
        }
        if (i < held)
            m_fileTexts[i] = std::string(parts.parts[i]);
        else
            m_fileTexts[i].reset();
    }
    m_fileReaders = held;
}

std::string VirtualSet::readState(const std::string &path, bool whole) {
    StateParts parts;
    if (std::string why = splitState(path, parts); !why.empty())
        return why;
    const std::vector<std::size_t> which = changedParts(parts, whole);
    std::vector<std::unique_ptr<virt::VirtualReader>> loaded;
    if (std::string why = parseParts(parts, which, loaded); !why.empty())
        return why;
    applyParts(parts, which, loaded, whole);
    return "";
}

void VirtualSet::refresh() {
    // Of many threads polling, one looks at the file at a time, and not
    // again within a fraction of a millisecond of another's look: a thread
    // looks each time when none other does (one program's own exchanges
    // in turn see every change of another program).
    const long long now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    const std::size_t self = std::hash<std::thread::id>()(std::this_thread::get_id());
    if (m_lookedBy.load(std::memory_order_relaxed) != self &&
        now - m_lookedAt.load(std::memory_order_relaxed) < kLookAgainNs)
        return;
    m_lookedAt.store(now, std::memory_order_relaxed);
    m_lookedBy.store(self, std::memory_order_relaxed);
    // One thread reads the changed file while the others go on with the
    // readers as they were; nor is it read while this program writes it.
    std::unique_lock saving(m_saveMutex, std::try_to_lock);
    if (!saving)
        return;
    std::unique_lock lock(m_mutex);
    // While this program holds the lock, no other changes the file; changes
    // that wait to be written are newer than it.
    if (m_statePath.empty() || m_lock.held() || (m_changed && m_defer))
        return;
    const std::string path = m_statePath;
    const FileMark seen = m_savedMark;
    lock.unlock();
    const FileMark mark = markOf(path);
    if (mark == seen)
        return;
    // A file is replaced whole by rename, so it is read as one or the other
    // without its lock, which is for those that change it.
    StateParts parts;
    std::string why = mark.exists ? splitState(path, parts) : std::string();
    std::vector<std::size_t> which;
    std::vector<std::unique_ptr<virt::VirtualReader>> loaded;
    if (mark.exists && why.empty()) {
        lock.lock();
        which = changedParts(parts, false);
        lock.unlock();
        why = parseParts(parts, which, loaded);
    }
    lock.lock();
    // Another thread's storing command took the file in meanwhile, or the
    // readers grew or shrank: the next exchange looks again.
    if (m_statePath != path || !(m_savedMark == seen) ||
        (why.empty() && mark.exists && changedParts(parts, false) != which))
        return;
    // Whatever comes of it, the same file is not looked at again: a file that
    // is not understood is said once, and the readers stay as they are. A
    // file that went away leaves them as they are too; the next change
    // writes it anew.
    m_savedMark = mark;
    if (!mark.exists)
        return;
    if (!why.empty()) {
        std::fprintf(stderr, "rfid: virtual reader state %s not loaded: %s\n", path.c_str(),
                     why.c_str());
        return;
    }
    applyParts(parts, which, loaded, false);
}

} // namespace rfid::reader
