// The virtual readers: N software readers (virtual:0 ... virtual:N-1), each
// with its own cards, settings, link delay and faults, and optionally one
// state file that keeps all of them across runs (statefile.cpp).
#pragma once

#include "backend.h"
#include "files.h"
#include "virtualreader.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rfid::reader {

// Readers are numbered 0 to 255: reader n's UIDs are reader 0's with n added
// to one byte, so this many stay apart.
constexpr int kMaxVirtualReaders = 256;

// How a virtual reader behaves on the link, for tests and benchmarks.
struct VirtualLink {
    // Unstored: a write is answered as done, and what it wrote is not kept.
    enum class Fault { None, Silent, ShortWrite, Raw, Slow, Unstored };
    long delayUs = 1000; // per HID report
    Fault fault = Fault::None;
    int slowMs = 0;
    virt::Bytes raw;
    // Silent to this command code only ("silent:E3"); every command when unset.
    std::optional<std::uint8_t> silentCode;

    // Whether the reader stays silent to a command frame.
    bool silentTo(const virt::Bytes &frame) const {
        return fault == Fault::Silent &&
               (!silentCode || (frame.size() > 3 && frame[3] == *silentCode));
    }
};

// The faults a virtual reader can be given ("fault=NAME" or "fault=NAME:ARG"),
// the one list that settings are checked against.
struct FaultKind {
    const char *name;
    VirtualLink::Fault fault;
    const char *argument; // what follows "NAME:", nullptr when nothing does
    const char *meaning;
};
const std::vector<FaultKind> &faultKinds();

class VirtualSet {
public:
    VirtualSet();
    // Changes not written yet (state_defer) are written now.
    ~VirtualSet();
    VirtualSet(const VirtualSet &) = delete;
    VirtualSet &operator=(const VirtualSet &) = delete;

    // RFID_VIRTUAL: "key=value,key=value" (a bare key has an empty value).
    // "readers" is taken first and "state" next, wherever they stand, so the
    // other keys reach every reader. A setting that is not taken is said
    // once on standard error, with its value and what is allowed, and kept
    // in errors().
    void configureFrom(const std::string &settings);
    const std::vector<std::string> &errors() const { return m_errors; }

    // One setting: "key" for every reader, "N.key" for reader N. 0 when
    // taken, -1 when not (unknown key, value that does not fit, no reader N,
    // a state file that cannot be read or locked); then *why says why and
    // what is allowed.
    int control(const std::string &key, const std::string &value, std::string *why = nullptr);

    int count();

    // One exchange of reader n, in two steps around the link's time: the
    // link settings, then the reply frame for the command frame (the state
    // file is written when a storing command changed anything, or later
    // with state_defer; it is read again when another program changed it).
    // nullopt when there is no reader n (any more), or when the state file
    // cannot be locked in time (then *why says so).
    std::optional<VirtualLink> link(int n);
    std::optional<virt::Bytes> exchange(int n, const virt::Bytes &frame, std::string *why);

private:
    struct Unit {
        Unit(int number, const VirtualLink &link);
        std::unique_ptr<virt::VirtualReader> reader;
        VirtualLink link;
    };

    // The keys of how the state file is kept (state, save, state_defer,
    // state_wait_ms), and those that change readers: "" when taken, else
    // why not and what is allowed.
    std::string setUp(std::unique_lock<std::mutex> &lock, const std::string &key,
                      const std::string &value);
    std::string change(const std::string &key, const std::string &value);
    std::string apply(Unit &unit, int number, const std::string &key, const std::string &value);
    std::string applyAll(const std::string &key, const std::string &value);
    std::string keysText() const;
    void resize(int readers);

    // The state file (statefile.cpp): taken in from path.
    std::string loadState(std::unique_lock<std::mutex> &lock, const std::string &path);

    // A command or setting that may change the readers (storing), or one
    // that only reads them. Before a storing one, the lock on the state file
    // (waited for at most m_waitMs) and the file as another program may have
    // left it; after it, the file written (at once, or at "save" when
    // deferred) and the lock let go unless deferred changes wait. One that
    // reads has had the file taken in by refresh, outside m_mutex. beginStep
    // gives why the lock was not had, "" when it was.
    std::string beginStep(bool storing);
    void endStep(std::unique_lock<std::mutex> &lock, bool storing);
    // Reader n (all readers when n < 0) may differ from the file now: by a
    // change to keep (kStored: written at once unless deferred), or only by
    // what a read leaves, a card halted or selected (kTouched: written with
    // the next change, at "save" or at the end; a change of the file by
    // another program replaces it).
    static constexpr char kSame = 0, kTouched = 1, kStored = 2;
    void markChanged(int n, char how = kStored);
    std::string readerText(std::size_t n) const;
    // Writes the file when the readers differ from what it holds; false
    // when it could not be written. m_mutex (held in lock) is let go while
    // the file is written, so that the other readers go on meanwhile.
    bool saveState(std::unique_lock<std::mutex> &lock);
    // The state file as another program left it: read again when it was
    // replaced or changed since this one last wrote or read it, and of it
    // only the readers whose part differs from what this one saw.
    void reloadIfReplaced();
    std::string readState(const std::string &path, bool whole);
    // What an exchange that only reads does first: the file taken in when
    // another program changed it, read and understood outside m_mutex.
    void refresh();

    // The state file split into its readers' parts, in steps that need no
    // lock (split, parse) and steps under m_mutex (what changed, taking in).
    struct StateParts {
        std::string text;
        long readers = 0;                      // the readers the file holds
        std::vector<std::string_view> parts;   // into text, or into copies
        std::vector<std::string> copies;       // parts not as this library writes them
        std::vector<std::vector<int>> numbers; // each part's line numbers
    };
    static std::string splitState(const std::string &path, StateParts &out);
    std::vector<std::size_t> changedParts(const StateParts &parts, bool whole) const;
    static std::string parseParts(const StateParts &parts, const std::vector<std::size_t> &which,
                                  std::vector<std::unique_ptr<virt::VirtualReader>> &loaded);
    void applyParts(const StateParts &parts, const std::vector<std::size_t> &which,
                    std::vector<std::unique_ptr<virt::VirtualReader>> &loaded, bool whole);

    // Which file the state path names now, to tell when another program
    // replaced it (a new file is renamed over the old one).
    struct FileMark {
        bool exists = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long mtimeNs = 0;
        bool operator==(const FileMark &o) const {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
                   mtimeNs == o.mtimeNs;
        }
    };
    static FileMark markOf(const std::string &path);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Unit>> m_units;
    VirtualLink m_shared; // what readers added later start with
    std::vector<std::string> m_errors;

    std::string m_statePath;
    std::string m_lockPath; // beside the file the state path names
    // Each reader's part of the file as last written or read; none for a
    // reader the file does not hold.
    std::vector<std::optional<std::string>> m_fileTexts;
    std::size_t m_fileReaders = 0; // the readers the file holds
    std::vector<char> m_dirty;     // kSame, kTouched or kStored, a reader
    bool m_changed = false;        // a reader is kStored
    bool m_touched = false;        // a reader is kTouched
    FileMark m_savedMark;          // the file as last written or read
    bool m_saveFailed = false;     // said once until a write succeeds
    bool m_failed = false;         // a change was not written, for "save"
    bool m_defer = false;          // written at "save" or at the end
    int m_waitMs = 10000;          // for another program's lock
    int m_lockUsers = 0;           // storing steps between their lock and their write
    files::Lock m_lock;
    std::mutex m_saveMutex; // one write or refresh of the file at a time, outside m_mutex
    // When and by which thread the file was last looked at by refresh.
    static constexpr long long kLookAgainNs = 200'000;
    std::atomic<long long> m_lookedAt{0};
    std::atomic<std::size_t> m_lookedBy{0};
};

// A virtual reader behind a device number.
std::unique_ptr<Reader> makeVirtualReader(VirtualSet &set, int number);

} // namespace rfid::reader
