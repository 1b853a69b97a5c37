// rfidctl provision on N virtual readers at once: the wall time of the whole
// run (program start, library, one thread a reader, the exchanges) and of
// each reader's part, against the same for one reader. Each run starts with
// readers as shipped, so every reader is read, set and read back: three
// exchanges of one report each way.
//
// With --state, the readers are kept in a state file, new for each run.
//
//   build-bench/bin/fleet [--readers 1,4,16,64] [--runs 20] [--delay-us 1000] [--state]
#include "benchutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Written once to a file that every run of every reader count is given, so the runs differ only in
// readers and delay.
const QByteArray kProfile = R"({"format": "0A", "semicolon_before": true, "question_after": false,
    "comma_middle": false, "enter_after": true, "buzzer": "small", "custom_byte": "2B"})";

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: of 4, the one at index 2. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
    double wallMs = 0;    // median over the runs
    double slowestMs = 0; // median of the slowest reader's part
    double readerMs = 0;  // median of every reader's part
    int failed = 0;
};

// Each run is a new rfidctl process set up through its environment. The wall time is taken here,
// around the process; the readers' own times come from the JSON it prints. With 4 readers and 20
// runs, walls and slowest hold 20 values each and parts up to 80.
Figures measure(const QString &profile, int readers, int runs, long delayUs, const QString &state) {
    Figures f;
    std::vector<double> walls, slowest, parts;
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
        // The child gets a copy of this program's environment, so a trace asked for in the calling
        // shell would otherwise be passed on to the runs being timed.
        env.remove(QStringLiteral("RFID_READER_TRACE"));
        QString settings = QStringLiteral("readers=%1,delay_us=%2")
                               .arg(QString::number(readers), QString::number(delayUs));
        if (!state.isEmpty()) {
            // The same path serves every run and both measurements of a row; a file left in place
            // would carry one run's reader settings into the next.
            QFile::remove(state);
            settings += QStringLiteral(",state=") + state;
        }
        env.insert(QStringLiteral("RFID_VIRTUAL"), settings);
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"),
                {QStringLiteral("--json"), QStringLiteral("provision"), profile,
                 QStringLiteral("--all")});
        p.waitForFinished(60000);
        // Read before the output is parsed, so the parsing below is not in the figure. A run that
        // fails still adds its time here and is counted in failed as well.
        walls.push_back(clock.nsecsElapsed() / 1e6);
        if (p.exitCode() != 0)
            ++f.failed;
        double slow = 0;
        // This array hides the parameter of the same name inside the loop. Output that is not the
        // expected JSON gives an empty array: parts gains nothing and slow stays 0.
        const QJsonArray readers = QJsonDocument::fromJson(p.readAllStandardOutput())
                                       .object()
                                       .value(QStringLiteral("readers"))
                                       .toArray();
        for (const QJsonValue &r : readers) {
            const double ms = r.toObject().value(QStringLiteral("ms")).toDouble();
            parts.push_back(ms);
            slow = std::max(slow, ms);
        }
        slowest.push_back(slow);
    }
    f.wallMs = median(walls);
    f.slowestMs = median(slowest);
    f.readerMs = median(parts);
    return f;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::parseOptions(parser, app,
                        {
                            {"readers", "numbers of readers", "N,N", "1,4,16,64"},
                            {"runs", "runs per number (median)", "R", "20"},
                            {"delay-us", "link time per HID report", "US", "1000"},
                            {"state", "keep the readers in a state file"},
                        });
    // Text that is not a number converts to 0 and becomes 1 run, so measure always has a wall time
    // to take the median of.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const long delayUs = parser.value(QStringLiteral("delay-us")).toLong();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("profile.json")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(kProfile) < 0)
        return 1;
    // Closing flushes what QFile has buffered, so the child processes find the whole profile on
    // disk.
    file.close();
    const QString state = parser.isSet(QStringLiteral("state"))
                              ? dir.filePath(QStringLiteral("readers.state"))
                              : QString();

    std::printf("provision on N virtual readers, %ld us per HID report, %u cores, median of %d "
                "runs%s\n",
                delayUs, std::thread::hardware_concurrency(), runs,
                state.isEmpty() ? "" : ", readers kept in a state file");
    std::printf("%8s %10s %10s %12s %12s %10s %12s %8s\n", "readers", "wall ms", "x one",
                "readers/s", "slowest ms", "reader ms", "no-delay ms", "failed");
    // The base of the "x one" column is the wall time of the first count measured, whichever that
    // is: with --readers 4,16 the ratios are against 4 readers.
    double one = 0;
    for (const QString &n : parser.value(QStringLiteral("readers")).split(QLatin1Char(','))) {
        const int readers = n.toInt();
        if (readers < 1)
            continue;
        const Figures f = measure(file.fileName(), readers, runs, delayUs, state);
        // The same runs without link delay, which show how much of the wall time is left to the
        // program itself.
        const Figures bare = measure(file.fileName(), readers, runs, 0, state);
        if (one == 0)
            one = f.wallMs;
        // The wall time is in ms, hence the division for readers a second: 16 readers in 80 ms
        // give 16 / 0.08 = 200. The last column adds the failures of the delayed and the undelayed
        // runs.
        std::printf("%8d %10.1f %10.2f %12.0f %12.1f %10.1f %12.1f %8d\n", readers, f.wallMs,
                    f.wallMs / one, readers / (f.wallMs / 1000), f.slowestMs, f.readerMs,
                    bare.wallMs, f.failed + bare.failed);
    }
    return 0;
}
