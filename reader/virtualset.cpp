#include "virtualset.h"

#include "statefile.h"

#include "hex.h"
#include "hidlayout.h"
#include "rfidreader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace rfid::reader {
namespace {

// A link delay beyond this is a mistake, not a slow reader.
constexpr long kMaxDelayUs = 60'000'000;
constexpr long kMaxSlowMs = 600'000;
constexpr long kMaxWaitMs = 600'000;

} // namespace

long numberOf(const std::string &text, long max) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value <= max ? value : -1;
}

namespace {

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

} // namespace rfid::reader
