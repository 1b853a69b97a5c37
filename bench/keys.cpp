// Keys tried per second by rfidctl mifare keys on the virtual reader, at its
// realistic 1 ms per HID report and with an instant reader, against what the
// link allows.
//
//   keys [--runs N] [--dict N]     N runs (default 3); a dictionary of N keys
//                                  (default and least 200)
//
// The card, put into a state file, has a key A and a key B of its own in
// every sector, spread over the dictionary, and access bits that hide key B
// from key A, so that both are searched for: a try is one read of a trailer,
// one HID report each way.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSectors = 16;
constexpr int kReportsPerTry = 2; // the read's frame and its reply, 63 bytes a report or less

QByteArray keyAt(int i) {
    return QByteArray::number(0x4B1D00000000LL + i * 0x10203LL, 16).toUpper();
}

struct Result {
    double seconds = 0;
    int tried = 0;
    int exchanges = 0;
};

Result search(const QString &dir, int delayUs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("RFID_VIRTUAL"),
               QStringLiteral("delay_us=%1,state=%2/state.txt").arg(QString::number(delayUs), dir));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"),
            {QStringLiteral("--json"), QStringLiteral("mifare"), QStringLiteral("keys"),
             QStringLiteral("--dict"), dir + QStringLiteral("/keys.dic"), QStringLiteral("--size"),
             QStringLiteral("1k")});
    p.waitForFinished(600000);
    Result r;
    r.seconds = clock.nsecsElapsed() / 1e9;
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    if (p.exitCode() != 0 || o.value(QStringLiteral("found")).toInt() != 2 * kSectors) {
        std::fprintf(stderr, "keys: the search failed (exit %d): %s\n", p.exitCode(),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    r.tried = o.value(QStringLiteral("tried")).toInt();
    r.exchanges = o.value(QStringLiteral("exchanges")).toInt();
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int runs = 3, keys = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dict") == 0)
            keys = std::max(200, std::atoi(argv[++i]));
    }
    QTemporaryDir dir;
    QByteArray dic = "# keys to try\n";
    for (int i = 0; i < keys; ++i)
        dic += keyAt(i) + '\n';
    // Sector s: key A the (10 s + 20)-th key, key B the (keys - 1 - 5 s)-th.
    QByteArray state = "readers 1\nreader 0\nmifare 1k in awake\n";
    for (int s = 0; s < kSectors; ++s)
        state += "mifare.block " +
                 QByteArray::number(4 * s + 3, 16).rightJustified(2, '0').toUpper() + ' ' +
                 keyAt(10 * s + 20) + "7F078869" + keyAt(keys - 1 - 5 * s) + '\n';
    state += "end\n";
    for (const auto &[name, bytes] : {std::pair{"keys.dic", dic}, std::pair{"state.txt", state}}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }

    std::vector<double> slow, instant;
    Result last;
    for (int i = 0; i < runs; ++i) {
        last = search(dir.path(), 1000);
        slow.push_back(last.seconds);
        instant.push_back(search(dir.path(), 0).seconds);
    }
    const double perSecond = last.tried / median(slow);
    std::printf("rfidctl mifare keys, 1K card, dictionary of %d keys, %d runs (median)\n", keys,
                runs);
    std::printf("keys tried %d in %d exchanges\n", last.tried, last.exchanges);
    std::printf("at 1 ms per report   %7.2f s  %7.1f keys/s\n", median(slow), perSecond);
    std::printf("instant reader       %7.2f s  %7.1f keys/s\n", median(instant),
                last.tried / median(instant));
    std::printf("bound, %d reports x 1 ms a try: %.1f keys/s; ratio %.3f\n", kReportsPerTry,
                1000.0 / kReportsPerTry, perSecond / (1000.0 / kReportsPerTry));
    return 0;
}
