// Shared pieces of the timing programs: CPU time, resident memory, and the
// window on the virtual reader without a display.
#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <sys/resource.h>

namespace bench {

// User + system CPU seconds of the process so far.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// A line of /proc/self/status in kB: "VmRSS" (resident now), "VmHWM" (peak).
inline long statusKb(const char *key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Before the application and the reader library start: no display, the
// virtual reader (the library reads RFID_READER when it is first used).
inline void useVirtualReaderOffscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("RFID_READER", "virtual", 1);
}

} // namespace bench
