// The reader library behind its exported C interface (rfidreader.h): the
// readers it knows, the device numbers given out, device 0's choice, the
// trace. usb.so holds one Library made from the process's environment; the
// tests make their own.
#pragma once

#include "backend.h"
#include "hidbus.h"
#include "hidreader.h"
#include "rfidreader.h"
#include "trace.h"
#include "virtualset.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rfid::reader {

// What the library takes from its surroundings.
struct Environment {
    std::string backend;            // RFID_READER: "hid" (also when empty), "virtual" or "pcsc"
    std::string device;             // RFID_READER_DEVICE: device 0's reader id
    std::string trace;              // RFID_READER_TRACE
    std::string vendorId;           // RFID_HID_VID (hex)
    std::string productId;          // RFID_HID_PID (hex)
    std::string virtualSettings;    // RFID_VIRTUAL
    std::string sysfsRoot = "/sys"; // RFID_SYSFS_ROOT
    std::vector<std::string> readerFiles; // further ids, one "VVVV:PPPP" a line
    std::string userReadersFile;          // of them the user's, where remembered ids go
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;

    // From the process: the variables above, /etc/rfid/readers and
    // $XDG_CONFIG_HOME/rfid/readers (~/.config/rfid/readers).
    static Environment fromProcess();
};

// "VVVV:PPPP", four hex digits each, neither 0000.
std::optional<UsbIds> idPairOf(const std::string &text);

// The reader's USB ids: 1209:0001, RFID_HID_VID/RFID_HID_PID, then the ids
// of the files, each once. A line of a file that is not an id is said on
// standard error and skipped.
std::vector<UsbIds> readerIdsOf(const Environment &environment);

class Library {
public:
    explicit Library(Environment environment);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // The exported functions, argument for argument.
    int write(int device, int count, const unsigned char *data);
    int read(int device, int count, unsigned char *buffer);
    int control(const char *key, const char *value);
    int list(rfid_reader_info *readers, int max);
    int listHid(rfid_reader_info *devices, int max);
    int listSkipped(rfid_reader_info *devices, int max);
    int listCandidates(rfid_reader_info *candidates, int max);
    int layout(const char *path, rfid_hid_layout *layout);
    int open(const char *id);
    int close(int device);
    int waitCard(int device, int timeoutMs);
    void cancelWaits();
    int error(int device, char *text, int size);
    int query(const char *key, char *buffer, int size);

private:
    struct Slot {
        std::shared_ptr<Reader> reader; // null for device 0, whose reader is chosen per call
        std::mutex errorMutex;
        ReaderError error;
        void setError(const ReaderError &why);
    };

    Slot *slotOf(int device);
    // A valid id ("usb:...", "hid:...", "virtual:N" with reader N there).
    bool isReaderId(const std::string &id);
    std::shared_ptr<Reader> readerFor(const std::string &id);
    // Device 0's reader for a write (the first reader found is looked for
    // when none is chosen), or for a read (the one written to).
    std::shared_ptr<Reader> deviceZeroForWrite(ReaderError &why);
    std::shared_ptr<Reader> deviceZero();
    std::shared_ptr<Reader> deviceZeroLocked();
    int chooseDevice(const std::string &id);
    std::string deviceZeroId();
    std::string idsText();
    // Searches ids from now on and appends them to the user's readers file.
    int remember(const std::string &ids);

    Environment m_environment;
    std::vector<std::string> m_settingErrors; // of the environment, as said
    Trace m_trace;
    HidBus m_bus;
    VirtualSet m_virtual;

    std::mutex m_mutex; // the readers, the slots and the numbers
    std::map<std::string, std::shared_ptr<Reader>> m_readers;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::map<std::string, int> m_numbers;

    std::mutex m_zeroMutex; // device 0's choice
    bool m_virtualBackend = false;
    bool m_pcscBackend = false;
    std::string m_pcscChoice; // "" = pcsc:0
    std::string m_hidChoice;  // "" = the first reader found
    int m_virtualChoice = 0;
    std::shared_ptr<HidReader> m_firstFound;
    bool m_firstMissing = false;
    std::chrono::steady_clock::time_point m_nextLook{};
    ReaderError m_missingWhy;
};

} // namespace rfid::reader
