// Shared pieces of the timing programs: CPU time, resident memory, the
// window on the virtual reader without a display, and the reader library
// alone.
#pragma once

#include "exchange.h"
#include "readerlibrary.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <sys/resource.h>
#include <vector>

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

// What the delay alone allows on this machine: the frames written in turn,
// each reply read at once through the reader library, as sendHex does, for
// the given time without the window. Seconds per exchange.
inline double libraryAloneSeconds(rfid::ReaderLibrary &reader,
                                  const std::vector<std::vector<std::uint8_t>> &frames,
                                  double seconds) {
    if (frames.empty())
        return 0;
    std::uint8_t reply[rfid::kReadRequestBytes];
    long exchanges = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < seconds * 1e9) {
        const std::vector<std::uint8_t> &frame = frames[exchanges % frames.size()];
        reader.write(0, frame.data(), static_cast<int>(frame.size()));
        reader.read(0, reply, sizeof reply);
        ++exchanges;
    }
    return clock.nsecsElapsed() / 1e9 / exchanges;
}

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The median and the 99th percentile of a set of times.
struct Spread {
    double median = 0;
    double p99 = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// One option of a timing program: a value option (valueName given, with its
// default if any) or a flag (no valueName).
struct Option {
    const char *name;
    const char *description;
    const char *valueName = nullptr;
    const char *defaultValue = nullptr;
};

// The program's command line: --help and the options given.
inline void parseOptions(QCommandLineParser &parser, const QCoreApplication &app,
                         std::initializer_list<Option> options) {
    parser.addHelpOption();
    for (const Option &o : options)
        parser.addOption({QString::fromUtf8(o.name), QString::fromUtf8(o.description),
                          QString::fromUtf8(o.valueName), QString::fromUtf8(o.defaultValue)});
    parser.process(app);
}

} // namespace bench
