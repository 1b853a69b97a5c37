// watch's spool on disk: what keeping an event costs (each commit synced)
// with one reader's thread and with many writing at once, what the
// acknowledgements' removals cost, and the bytes on disk an event.
//
//   build/bin/spool [--events 2000] [--threads 16] [--dir DIR]
//
// DIR: where the spool is made (default a temporary folder); its file
// system decides the cost of a sync.
#include "spool.h"
#include "benchutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// A card message as watch publishes it.
QByteArray event(int reader, int i) {
    return QStringLiteral(
               R"({"dec10":"0981242341","dec10_reversed":"3851516986","dec8":"08163813",)"
               R"("event_id":"bench/desk/virtual:%1/9f86d081884c7d659a2feaa0c55ad015/%2",)"
               R"("facility_card":"124,37349","family":"mifare","reader":"virtual:%1",)"
               R"("run":"9f86d081884c7d659a2feaa0c55ad015","seq":%2,)"
               R"("time":"2026-12-22T10:25:07.746+01:00","uid":"3A7C91E5"})")
        .arg(QString::number(reader), QString::number(i + 1))
        .toUtf8();
}

struct Figures {
    double keepUs = 0;   // wall time per event kept
    double forgetUs = 0; // wall time per event removed
    double bytes = 0;    // on disk per event, before the removals
};

Figures run(const QString &folder, int threads, int events) {
    Figures f;
    rfidctl::Spool spool;
    QString why;
    if (!spool.open(folder, &why)) {
        std::fprintf(stderr, "%s\n", why.toUtf8().constData());
        std::exit(1);
    }
    const QString run = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015");
    std::vector<std::vector<qint64>> rows(threads);
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const QByteArray link = "rfidctl-bench " + QByteArray::number(t);
            const QByteArray topic = "bench/desk/virtual:" + QByteArray::number(t) + "/card";
            for (int i = t; i < events; i += threads) {
                QString error;
                rows[t].push_back(spool.keep(link, topic, event(t, i), run, i + 1, &error));
            }
        });
    for (std::thread &w : workers)
        w.join();
    f.keepUs = us(Clock::now() - start) / events;
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    f.bytes = double(bytes) / events;
    const auto removing = Clock::now();
    for (const std::vector<qint64> &r : rows)
        for (qint64 id : r)
            spool.forget(id);
    spool.flush();
    f.forgetUs = us(Clock::now() - removing) / events;
    return f;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::parseOptions(parser, app,
                        {
                            {"events", "events to keep", "N", "2000"},
                            {"threads", "readers writing at once", "N", "16"},
                            {"dir", "where the spool is made", "DIR"},
                        });
    const int events = std::max(1, parser.value(QStringLiteral("events")).toInt());
    const int threads = std::max(1, parser.value(QStringLiteral("threads")).toInt());
    QTemporaryDir temporary(parser.isSet(QStringLiteral("dir"))
                                ? parser.value(QStringLiteral("dir")) +
                                      QStringLiteral("/spool-bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/spool-bench-XXXXXX"));
    std::printf("watch's spool, %d events of %lld bytes, in %s\n", events,
                static_cast<long long>(event(0, 0).size()), temporary.path().toUtf8().constData());
    std::printf("%-12s %14s %14s %12s %10s\n", "threads", "keep us/ev", "events/s", "forget us/ev",
                "disk B/ev");
    for (const int n : {1, threads}) {
        const Figures f = run(temporary.filePath(QString::number(n)), n, events);
        std::printf("%-12d %14.1f %14.0f %12.1f %10.0f\n", n, f.keepUs, 1e6 / f.keepUs, f.forgetUs,
                    f.bytes);
    }
    return 0;
}
