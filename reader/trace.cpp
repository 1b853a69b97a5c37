#include "trace.h"

#include "files.h"
#include "hex.h"

#include <cstdio>

#include <unistd.h>

namespace rfid::reader {

void Trace::open(const std::string &path) {
    std::lock_guard lock(m_mutex);
    m_path = path;
    m_on = !path.empty();
}

void Trace::frame(char direction, const unsigned char *data, int count) {
    // Without a trace no line is made: its time stamp takes the C library's
    // lock of the local time, which every reader's thread would wait for.
    if (count <= 0 || !m_on.load(std::memory_order_relaxed))
        return;
    const std::string line = rfid::traceLine(direction, data, static_cast<std::size_t>(count));

    std::lock_guard lock(m_mutex);
    if (m_path.empty())
        return;
    // Opened per line and closed at once, so the line is on disk even if the
    // program is killed right after; by the rules of files.h (a planted
    // link is refused, a FIFO without a reader is not waited for). The
    // frames carry keys: the file is the user's alone.
    files::Error why;
    const int fd = files::openAppend(m_path, why, {/*secret=*/true, /*intoSpecial=*/true});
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
