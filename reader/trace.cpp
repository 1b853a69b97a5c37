#include "trace.h"

#include "files.h"
#include "hex.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace rfid::reader {

void Trace::open(const std::string &path) {
    std::lock_guard lock(m_mutex);
    m_path = path;
}

void Trace::frame(char direction, const unsigned char *data, int count) {
    if (count <= 0)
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

    std::lock_guard lock(m_mutex);
    if (m_path.empty())
        return;
    // Opened per line and closed at once, so the line is on disk even if the
    // program is killed right after; by the rules of files.h (a planted
    // link is refused, a FIFO without a reader is not waited for).
    files::Error why;
    const int fd = files::openAppend(m_path, why);
    if (fd >= 0) {
        why = files::writeAll(fd, line);
        ::close(fd);
    }
    if (why && !m_failed)
        std::fprintf(stderr, "rfid: trace not written to %s: %s\n", m_path.c_str(),
                     why.reason.c_str());
    m_failed = m_failed || why;
}

bool Trace::failed() {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

} // namespace rfid::reader
