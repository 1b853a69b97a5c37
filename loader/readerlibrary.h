// Loads the reader library (usb.so) from the program's own folder by full
// path, never through the library search path or the current directory. The
// folder is the one of the program file itself (/proc/self/exe), so a link to
// the program elsewhere (/usr/bin/rfid) still finds the library beside it.
#pragma once

#include "exchange.h"
#include "rfidreader.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rfid {

class ReaderLibrary {
public:
    // The library at path; by default usb.so in the program's folder.
    explicit ReaderLibrary(std::string path = defaultPath());
    ~ReaderLibrary();
    ReaderLibrary(const ReaderLibrary &) = delete;
    ReaderLibrary &operator=(const ReaderLibrary &) = delete;

    // Loads the library on first use; a failed load is not retried, as the
    // file does not appear while the program runs. False when it cannot be
    // loaded: loadError() says why, and it is printed once on standard error.
    bool load();
    const std::string &loadError() const { return m_error; }
    // Whether the library has been loaded (nothing is loaded by asking).
    bool isLoaded() const { return m_handle != nullptr; }
    // Runs once, right after the library is loaded (settings the program
    // keeps for it, say).
    void setOnLoad(std::function<void()> onLoad) { m_onLoad = std::move(onLoad); }
    const std::string &path() const { return m_path; }

    // A function of the library, looked up by its name on every call; null
    // when the library or the function cannot be found.
    void *symbol(const char *name);

    // The calls of the library; write gives nullopt and read -1 when the
    // library or the function cannot be found.
    std::optional<int> write(int device, const std::uint8_t *data, int count);
    int read(int device, std::uint8_t *buffer, int count);
    // rfidReaderControl; -1 when it cannot be reached.
    int control(const char *key, const char *value);

    // The readers the library lists (rfidReaderList); nullopt when the
    // library or the function cannot be reached or the HID layer cannot start.
    std::optional<std::vector<rfid_reader_info>> readers();
    // The list of another list function of the library: "rfidHidDeviceList",
    // "rfidSkippedList", "rfidCandidateList"; nullopt as for readers().
    std::optional<std::vector<rfid_reader_info>> listOf(const char *function);
    // rfidHidDeviceLayout of a HID device's path; nullopt when the library
    // cannot say (an older one).
    std::optional<rfid_hid_layout> layout(const char *path);
    // rfidReaderQuery's text for key; nullopt when it cannot say.
    std::optional<std::string> query(const char *key);
    // rfidReaderOpen: a device number for the reader id; -1 when there is none.
    int open(const char *id);
    // rfidReaderError of device: its code (RFID_ERROR_...) and the detail;
    // nullopt when the library or the function cannot be reached.
    struct Error {
        int code = RFID_ERROR_NONE;
        std::string detail;
    };
    std::optional<Error> error(int device);

    // The folder of the running program file, links resolved.
    static std::string programFolder();
    static std::string defaultPath();

private:
    std::string m_path;
    std::string m_error;
    void *m_handle = nullptr;
    bool m_tried = false;
    std::function<void()> m_onLoad;
};

// One reader of the library as the exchange sees it: device 0 is the chosen
// reader, further numbers come from rfidReaderOpen.
class ReaderDevice : public ReaderPort {
public:
    explicit ReaderDevice(ReaderLibrary &library, int device = 0)
        : m_library(library), m_device(device) {}

    std::optional<int> write(const std::uint8_t *data, int count) override {
        return m_library.write(m_device, data, count);
    }
    int read(std::uint8_t *buffer, int count) override {
        return m_library.read(m_device, buffer, count);
    }
    // The detail of a read that went well: the reader's limit, if it named one.
    std::string limit() override {
        const std::optional<ReaderLibrary::Error> error = m_library.error(m_device);
        return error && error->code == RFID_ERROR_NONE ? error->detail : std::string();
    }
    int device() const { return m_device; }
    ReaderLibrary &library() const { return m_library; }

private:
    ReaderLibrary &m_library;
    int m_device;
};

} // namespace rfid
