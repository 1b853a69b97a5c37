// How long rfidctl takes to dump a Mifare 1K card from the virtual reader at
// its realistic 1 ms per HID report, against what the link allows.
//
//   dump [--runs N]     N runs of each command line (default 20)
//
// Runs build/bin/rfidctl (beside this program) as a user does, each run a
// process of its own: the dump at 1 ms per report and with an instant reader,
// and one exchange (the address read) both ways for the process's start-up.
// From a traced dump it counts the exchanges and the HID reports of each frame
// (63 frame bytes a report) for the link's bound, and it exchanges the same
// frames through usb.so in this process, without rfidctl, for what the delay
// lets through on this machine.
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFrameBytesPerReport = 63;
const QString kKey = QStringLiteral("5C3E9107D46A");

QString rfidctlPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl");
}

// Wall seconds of one rfidctl run on the virtual reader with the delay given.
double timed(const QStringList &arguments, int delayUs, int *exit) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("RFID_VIRTUAL"), QStringLiteral("delay_us=%1").arg(delayUs));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(rfidctlPath(), arguments);
    p.waitForFinished(60000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    *exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return seconds;
}

struct Times {
    double median = 0;
    double least = 0;
};

Times timesOf(const QStringList &arguments, int delayUs, int runs) {
    std::vector<double> all;
    for (int i = 0; i < runs; ++i) {
        int exit = 0;
        all.push_back(timed(arguments, delayUs, &exit));
        if (exit != 0) {
            std::fprintf(stderr, "dump: rfidctl %s: exit %d\n",
                         arguments.join(' ').toUtf8().constData(), exit);
            std::exit(1);
        }
    }
    std::sort(all.begin(), all.end());
    return {all[all.size() / 2], all.front()};
}

} // namespace

int main(int argc, char *argv[]) {
    bench::useVirtualReaderOffscreen();
    QCoreApplication app(argc, argv);
    int runs = 20;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("card.bin"));
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    const QStringList dump{QStringLiteral("mifare"), QStringLiteral("dump"),
                           QStringLiteral("--key"),  kKey,
                           QStringLiteral("--out"),  out};
    const QStringList one{QStringLiteral("system"), QStringLiteral("address")};

    // One traced dump: its frames, exchanges and reports.
    int exit = 0;
    timed(QStringList{QStringLiteral("--trace"), trace} + dump, 0, &exit);
    QFile file(trace);
    if (exit != 0 || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "dump: the traced dump failed (exit %d)\n", exit);
        return 1;
    }
    std::vector<std::vector<std::uint8_t>> frames;
    int exchanges = 0, reports = 0, replyReports = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray direction = line.mid(12, 3);
        if (direction != " > " && direction != " < ")
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(15));
        const int n = int((bytes.size() + kFrameBytesPerReport - 1) / kFrameBytesPerReport);
        reports += n;
        if (direction == " < ")
            replyReports += n;
        if (direction == " > ") {
            ++exchanges;
            frames.emplace_back(bytes.begin(), bytes.end());
        }
    }

    const Times slow = timesOf(dump, 1000, runs);
    const Times instant = timesOf(dump, 0, runs);
    const Times oneSlow = timesOf(one, 1000, runs);
    const Times oneInstant = timesOf(one, 0, runs);

    rfid::ReaderLibrary reader;
    if (!reader.load() || reader.control("delay_us", "1000") != 0) {
        std::fprintf(stderr, "dump: the reader library does not load\n");
        return 1;
    }
    const double alone = bench::libraryAloneSeconds(reader, frames, 2) * exchanges;

    const double link = slow.median - instant.median;
    std::printf("rfidctl mifare dump of a 1K card, virtual reader, %d runs each (median, least)\n",
                runs);
    std::printf("exchanges %d, HID reports %d: %d out, %d in\n", exchanges, reports,
                reports - replyReports, replyReports);
    std::printf("dump at 1 ms per report     %6.1f ms  %6.1f ms\n", slow.median * 1e3,
                slow.least * 1e3);
    std::printf("dump, instant reader        %6.1f ms  %6.1f ms\n", instant.median * 1e3,
                instant.least * 1e3);
    std::printf("one exchange at 1 ms        %6.1f ms  %6.1f ms\n", oneSlow.median * 1e3,
                oneSlow.least * 1e3);
    std::printf("one exchange, instant       %6.1f ms  %6.1f ms\n", oneInstant.median * 1e3,
                oneInstant.least * 1e3);
    std::printf("the link's part of the dump %6.1f ms (1 ms against instant)\n", link * 1e3);
    std::printf("bound, reports x 1 ms       %6.1f ms: ratio %.3f\n", reports * 1.0,
                reports * 1e-3 / link);
    std::printf("exchanges x 2 reports x 1ms %6.1f ms\n", exchanges * 2.0);
    std::printf("the same frames, library alone %6.1f ms: ratio %.3f\n", alone * 1e3, alone / link);
    return 0;
}
