// The virtual readers: N software readers (virtual:0 ... virtual:N-1), each
// with its own cards, settings, link delay and faults, and optionally one
// state file that keeps all of them across runs.
#pragma once

#include "backend.h"
#include "virtualreader.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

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

class VirtualSet {
public:
    VirtualSet();

    // RFID_VIRTUAL: "key=value,key=value" (a bare key has an empty value).
    // "readers" is taken first and "state" next, wherever they stand, so the
    // other keys reach every reader.
    void configureFrom(const std::string &settings);

    // One setting: "key" for every reader, "N.key" for reader N. 0 when
    // taken, -1 when not (unknown key, value that does not fit, no reader N,
    // a state file that cannot be read).
    int control(const std::string &key, const std::string &value);

    int count();

    // One exchange of reader n, in two steps around the link's time: the
    // link settings, then the reply frame for the command frame (the state
    // file is written when the command changed anything). nullopt when there
    // is no reader n (any more).
    std::optional<VirtualLink> link(int n);
    std::optional<virt::Bytes> exchange(int n, const virt::Bytes &frame);

private:
    struct Unit {
        Unit(int number, const VirtualLink &link);
        std::unique_ptr<virt::VirtualReader> reader;
        VirtualLink link;
    };

    int apply(Unit &unit, int number, const std::string &key, const std::string &value);
    void resize(int readers);
    int loadState(const std::string &path);
    std::string stateText() const;
    void saveState();
    // The state file as another program left it: read again when it was
    // replaced or changed since this one last wrote or read it.
    void reloadIfReplaced();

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
    static FileMark markOf(const struct stat &st);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Unit>> m_units;
    VirtualLink m_shared; // what readers added later start with
    std::string m_statePath;
    std::string m_savedText; // what the file holds, as last written or read
    FileMark m_savedMark;    // the file as last written or read
    bool m_saveFailed = false;
};

// A virtual reader behind a device number.
std::unique_ptr<Reader> makeVirtualReader(VirtualSet &set, int number);

} // namespace rfid::reader
