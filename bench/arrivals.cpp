// How many arrivals a second one rfidctl watch keeps up with on N virtual
// readers of a state file. This program changes the readers' cards through
// that file (each reader's card a 4K one in place of the 1K one, and back)
// as soon as the reader's last arrival reached it, and reads watch's --jsonl
// lines. Two ways of changing:
//   - "a write a round": every reader whose arrival came in changed, then
//     the file written once (state_defer and save), as a script that sets
//     many readers does;
//   - "a write a change": the file written after each reader's change.
// For each: arrivals a second, the time from the start of the change's write
// to the arrival (median, 99th percentile), watch's CPU time an arrival and
// the file's writes a second.
//
//   arrivals [--readers 1,16,64] [--seconds 10] [--interval 0] [--delay-us 0]
#include "benchutil.h"
#include "readerlibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using bench::Clock;
using bench::ms;
using bench::Spread;
using bench::spread;

// User and system CPU time of a process so far, ms.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::number(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's name in parentheses, which may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / ::sysconf(_SC_CLK_TCK);
}

struct Figures {
    int arrivals = 0;
    double perSecond = 0;
    Spread latency; // ms, from the start of the change's write to the arrival
    double cpuMsPerArrival = 0;
    double writesPerSecond = 0;
    bool ok = false;
};

Figures run(rfid::ReaderLibrary &library, const QString &state, int readers, int seconds,
            int intervalMs, long delayUs, bool oneWriteARound) {
    Figures f;
    QFile::remove(state);
    library.control("state_defer", "0");
    library.control("state", state.toLocal8Bit().constData());
    library.control("readers", std::to_string(readers).c_str());
    // Every reader's card in the file before watch reads it.
    library.control("mifare", "1k");
    library.control("state_defer", oneWriteARound ? "1" : "0");

    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("RFID_VIRTUAL"),
               QStringLiteral("delay_us=%1,state=%2").arg(QString::number(delayUs), state));
    env.remove(QStringLiteral("RFID_READER_TRACE"));
    watch.setProcessEnvironment(env);
    watch.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"),
                {QStringLiteral("watch"), QStringLiteral("--all"), QStringLiteral("--family"),
                 QStringLiteral("mifare"), QStringLiteral("--interval"),
                 QString::number(intervalMs), QStringLiteral("--jsonl")});
    if (!watch.waitForStarted())
        return f;

    QByteArray pending;
    std::vector<int> arrived; // the readers of the lines read now
    const auto read = [&](int waitMs) {
        arrived.clear();
        if (watch.bytesAvailable() == 0)
            watch.waitForReadyRead(waitMs);
        pending += watch.readAllStandardOutput();
        qsizetype end;
        qsizetype from = 0;
        static const QByteArray kReader = "\"reader\":\"virtual:";
        while ((end = pending.indexOf('\n', from)) >= 0) {
            const qsizetype at = pending.indexOf(kReader, from);
            if (at >= 0 && at < end) {
                int r = 0;
                for (qsizetype i = at + kReader.size(); i < end && std::isdigit(pending[i]); ++i)
                    r = r * 10 + (pending[i] - '0');
                arrived.push_back(r);
            }
            from = end + 1;
        }
        pending.remove(0, from);
    };

    // Each reader's first card.
    int first = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (first < readers && Clock::now() < until) {
        read(100);
        first += static_cast<int>(arrived.size());
    }
    if (first < readers) {
        watch.kill();
        watch.waitForFinished();
        return f;
    }

    std::vector<bool> waiting(static_cast<std::size_t>(readers), false);
    std::vector<bool> big(static_cast<std::size_t>(readers), false);
    std::vector<Clock::time_point> changed(static_cast<std::size_t>(readers));
    std::vector<double> latencies;
    std::vector<int> round;
    int writes = 0;
    const double cpuBefore = cpuMs(watch.processId());
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        round.clear();
        for (int r = 0; r < readers; ++r) {
            const auto i = static_cast<std::size_t>(r);
            if (waiting[i])
                continue;
            big[i] = !big[i];
            // From the write's start: watch may see the file renamed into
            // place before the write has synced the folder and returned.
            changed[i] = Clock::now();
            library.control((std::to_string(r) + ".mifare").c_str(), big[i] ? "4k" : "1k");
            writes += !oneWriteARound;
            waiting[i] = true;
            round.push_back(r);
        }
        if (oneWriteARound && !round.empty()) {
            const auto now = Clock::now();
            library.control("save", "");
            ++writes;
            for (const int r : round)
                changed[static_cast<std::size_t>(r)] = now;
        }
        read(1);
        const auto now = Clock::now();
        for (const int r : arrived) {
            if (r < 0 || r >= readers || !waiting[static_cast<std::size_t>(r)])
                continue;
            waiting[static_cast<std::size_t>(r)] = false;
            ++f.arrivals;
            latencies.push_back(ms(now - changed[static_cast<std::size_t>(r)]));
        }
    }
    const double elapsedS = ms(Clock::now() - start) / 1000;
    const double cpu = cpuMs(watch.processId()) - cpuBefore;
    watch.terminate();
    watch.waitForFinished(30000);
    library.control("state_defer", "0");
    f.perSecond = f.arrivals / elapsedS;
    f.latency = spread(latencies);
    f.cpuMsPerArrival = f.arrivals ? cpu / f.arrivals : 0;
    f.writesPerSecond = writes / elapsedS;
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::parseOptions(parser, app,
                        {
                            {"readers", "numbers of readers", "N,N", "1,16,64"},
                            {"seconds", "seconds a measurement", "S", "10"},
                            {"interval", "watch's --interval", "MS", "0"},
                            {"delay-us", "link time per HID report", "US", "0"},
                        });
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    const int intervalMs = std::max(0, parser.value(QStringLiteral("interval")).toInt());
    const long delayUs = std::max(0L, parser.value(QStringLiteral("delay-us")).toLong());

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString state = dir.filePath(QStringLiteral("readers.state"));
    qputenv("RFID_READER", "virtual");
    qputenv("RFID_VIRTUAL", QByteArray("delay_us=0"));
    rfid::ReaderLibrary library;
    if (!library.load())
        return 1;

    std::printf("watch --interval %d --jsonl on N virtual readers of a state file, %ld us per "
                "HID report, %d s each\n",
                intervalMs, delayUs, seconds);
    std::printf("%8s %-20s %10s %12s %14s %14s %12s %10s\n", "readers", "changes", "arrivals",
                "arrivals/s", "latency med ms", "latency p99 ms", "CPU ms/arr", "writes/s");
    bool ok = true;
    for (const QString &n : parser.value(QStringLiteral("readers")).split(QLatin1Char(','))) {
        const int readers = n.toInt();
        if (readers < 1 || readers > 256)
            continue;
        for (const bool round : {true, false}) {
            const Figures f = run(library, state, readers, seconds, intervalMs, delayUs, round);
            ok = ok && f.ok;
            std::printf("%8d %-20s %10d %12.0f %14.2f %14.2f %12.3f %10.0f%s\n", readers,
                        round ? "a write a round" : "a write a change", f.arrivals, f.perSecond,
                        f.latency.median, f.latency.p99, f.cpuMsPerArrival, f.writesPerSecond,
                        f.ok ? "" : "  FAILED");
            std::fflush(stdout);
        }
    }
    return ok ? 0 : 1;
}
