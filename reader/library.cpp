// The exported C interface: picks the backend once, keeps the wire trace.
#include "rfidreader.h"

#include "backend.h"
#include "hex.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace rfid::reader {

void Trace::open(const std::string &path) {
    m_path = path;
}

void Trace::frame(char direction, const unsigned char *data, int count) {
    if (m_path.empty() || count <= 0)
        return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d %c", local.tm_hour, local.tm_min,
                  local.tm_sec, millis, direction);
    const std::string line =
        stamp + rfid::bytesToSpacedHex(data, static_cast<std::size_t>(count)) + '\n';
    // Opened per line and closed at once, so the line is on disk even if the
    // program is killed right after.
    if (std::FILE *file = std::fopen(m_path.c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

namespace {

struct Library {
    std::mutex mutex;
    std::unique_ptr<Backend> backend;
    Trace trace;

    Library() {
        const char *choice = std::getenv("RFID_READER");
        const std::string name = choice ? choice : "hid";
        backend = name == "virtual" ? makeVirtualBackend() : makeHidBackend();
        if (const char *path = std::getenv("RFID_READER_TRACE"))
            trace.open(path);
    }
};

Library &library() {
    static Library instance;
    return instance;
}

} // namespace
} // namespace rfid::reader

using rfid::reader::library;

extern "C" int hidWriteData(int device, int count, const unsigned char *data) {
    (void)device;
    if (count <= 0 || !data)
        return -1;
    auto &lib = library();
    std::lock_guard lock(lib.mutex);
    lib.trace.frame('>', data, count);
    return lib.backend->write(data, count);
}

extern "C" int hidReadData(int device, int count, unsigned char *buffer) {
    (void)device;
    if (count <= 0 || !buffer)
        return -1;
    auto &lib = library();
    std::lock_guard lock(lib.mutex);
    const int got = lib.backend->read(buffer, count);
    lib.trace.frame('<', buffer, got);
    return got;
}

extern "C" int rfidReaderControl(const char *key, const char *value) {
    if (!key)
        return -1;
    auto &lib = library();
    std::lock_guard lock(lib.mutex);
    const std::string k = key;
    const std::string v = value ? value : "";
    if (k == "trace") {
        lib.trace.open(v);
        return 0;
    }
    return lib.backend->control(k, v);
}

// Placeholders until the reader list and per-device state are built: device 0
// only, no readers listed.
extern "C" int rfidReaderList(struct rfid_reader_info *, int) { return 0; }
extern "C" int rfidHidDeviceList(struct rfid_reader_info *, int) { return 0; }
extern "C" int rfidReaderOpen(const char *) { return -1; }
extern "C" int rfidReaderClose(int) { return -1; }
extern "C" int rfidReaderError(int device, char *text, int size) {
    if (device != 0)
        return -1;
    if (text && size > 0)
        text[0] = '\0';
    return RFID_ERROR_NONE;
}
extern "C" int rfidReaderQuery(const char *, char *buffer, int size) {
    if (buffer && size > 0)
        buffer[0] = '\0';
    return -1;
}
