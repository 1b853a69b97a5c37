// Soak: the repeat boxes of the pages run in turn in the real main window,
// without a display, against the virtual reader with its realistic delay of
// 1 ms per HID report, for a set time. The log is cleared whenever it fills
// (the error box "RichEdit line insertion error" ends the loop with its box
// ticked, as it does for the operator, who clears the log and ticks again).
//
//   soak [--seconds S | --minutes M] [--slice S] [--boxes CheckBox4,CheckBox5,...]
//
// Default: 10 minutes, 20 s per box. Reports commands sent, outcomes by kind,
// the rate of each box against what the delay alone allows (nominally, 1 ms
// per report; and as the reader library alone achieves it on this machine,
// the box's frames exchanged back to back without the window), resident
// memory over time (VmRSS, VmHWM) and CPU per command.
#include "benchutil.h"
#include "measure.h"

#include "hidlayout.h"
#include "mainwindow.h"
#include "operationlog.h"
#include "outcome.h"
#include "pagecontrol.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// A repeat box and how its loop paces itself: the wait routine and the ms it
// adds to the wait time of Edit22 after each click.
struct Box {
    const char *name;
    Road::Wait wait;
    int addedMs;
    int clicksPerPass;
};

const Box kBoxes[] = {
    {"CheckBox4", Road::Wait::ForReply, 10, 1},  // S50/S70 card number
    {"CheckBox8", Road::Wait::ForReply, 10, 1},  // Ultralight card number
    {"CheckBox9", Road::Wait::ForReply, 50, 1},  // Ultralight read
    {"CheckBox11", Road::Wait::ForReply, 10, 1}, // Type B card request
    {"CheckBox5", Road::Wait::ForReply, 10, 1},  // ISO15693 inventory
    {"CheckBox6", Road::Wait::ForReply, 10, 1},  // ISO15693 read
    {"CheckBox7", Road::Wait::ForReply, 10, 1},  // ISO15693 write
    {"CheckBox2", Road::Wait::Full, 0, 1},       // S50/S70 read
    {"CheckBox1", Road::Wait::Full, 10, 1},      // S50/S70 write
    {"CheckBox12", Road::Wait::Full, 10, 2},     // S50/S70 write, then read
    {"CheckBox10", Road::Wait::Full, 100, 1},    // Ultralight write
    {"CheckBox13", Road::Wait::Full, 0, 1},      // resident ID card ID
    {"CheckBox14", Road::Wait::Full, 0, 1},      // resident ID card file ID
};

constexpr double kReportMs = 1.0; // the virtual reader's realistic delay per HID report

struct BoxStats {
    long commands = 0;
    double seconds = 0;
    double reportsPerCommand = 0; // out and in, from a traced pass
    double aloneSeconds = 0;      // one exchange of its frames through the library alone
    double nominalSeconds = 0;    // what 1 ms per report and the box's own pacing allow
    double allowedSeconds = 0;    // what the library alone and the box's own pacing allow
};

struct Sample {
    double seconds;
    long commands;
    long rssKb;
};

// What one traced pass of a box wrote: its frames, and the HID reports per
// command, each frame out and its reply in. Trace lines are
// "HH:MM:SS.mmm > AA 00 ..." and "HH:MM:SS.mmm < AA 00 ...".
struct TracedPass {
    std::vector<std::vector<std::uint8_t>> frames;
    double reportsPerCommand = 0;
};

TracedPass readTrace(const QString &tracePath) {
    TracedPass pass;
    QFile file(tracePath);
    if (!file.open(QIODevice::ReadOnly))
        return pass;
    long reports = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.size() < 16)
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(15));
        reports += rfid::reader::hid::reportsFor(static_cast<int>(bytes.size()));
        if (line[13] == '>')
            pass.frames.emplace_back(bytes.begin(), bytes.end());
    }
    if (!pass.frames.empty())
        pass.reportsPerCommand = double(reports) / pass.frames.size();
    return pass;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 600, slice = 20;
    QStringList only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--minutes"))
            seconds = std::atof(argv[i + 1]) * 60;
        else if (!std::strcmp(argv[i], "--slice"))
            slice = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--boxes"))
            only = QString::fromLatin1(argv[i + 1]).split(QLatin1Char(','));
    }
    bench::Window window(argc, argv);
    MainWindow &form = window.form();
    QStringList &errors = window.errors();
    rfid::ReaderLibrary &reader = window.reader();
    if (!window.useReader({{"reset", ""}, {"delay_us", "1000"}}))
        return 1;
    const int waitMs = form.waitTime();

    // Every reply the window gets, judged as its outcome report judges it.
    std::map<rfid::Outcome, long> outcomes;
    long replies = 0;
    QObject::connect(&form.road(), &Road::replyChanged, [&] {
        ++replies;
        ++outcomes[rfid::judge(form.receivedHex().toStdString())];
    });
    // No reply leaves no reply text: those reports are counted in the log.
    const QString noReplyText = QString::fromStdString(std::string(rfid::kNoReplyText));
    const QString noDeviceText = QString::fromStdString(std::string(rfid::kNoDeviceText));
    long noReplyLines = 0, noDeviceLines = 0, logClears = 0;
    auto tallyLog = [&] {
        for (const QString &line : form.log()->lines()) {
            noReplyLines += line.startsWith(noReplyText);
            noDeviceLines += line.startsWith(noDeviceText);
        }
    };

    std::vector<const Box *> boxes;
    for (const Box &box : kBoxes)
        if (only.isEmpty() || only.contains(QLatin1String(box.name)))
            boxes.push_back(&box);
    std::map<const Box *, BoxStats> stats;

    auto checkBox = [&](const Box &box) { return form.findChild<QCheckBox *>(box.name); };
    // Shows the box's page, as the operator would, then ticks it: the loop
    // runs inside until the box is unticked or the log is full.
    auto tick = [&](const Box &box) {
        QCheckBox *b = checkBox(box);
        for (int page = 0; page < form.pageControl->count(); ++page)
            if (form.pageControl->page(page)->isAncestorOf(b) &&
                form.pageControl->activePageIndex() != page)
                form.pageControl->setActivePageIndex(page);
        b->setChecked(true);
    };

    // One traced pass per box: HID reports per command.
    QTemporaryDir dir;
    for (const Box *box : boxes) {
        if (!checkBox(*box)) {
            std::fprintf(stderr, "no box %s in the window\n", box->name);
            return 1;
        }
        const QString trace = dir.filePath(QString::fromLatin1(box->name));
        reader.control("trace", QFile::encodeName(trace).constData());
        QTimer::singleShot(0, [&] { checkBox(*box)->setChecked(false); });
        tick(*box);
        reader.control("trace", "");
        const TracedPass pass = readTrace(trace);
        stats[box].reportsPerCommand = pass.reportsPerCommand;
        stats[box].aloneSeconds = bench::libraryAloneSeconds(reader, pass.frames, 2);
    }
    reader.control("reset", "");
    form.onClearLog();
    tallyLog();
    noReplyLines = noDeviceLines = 0;
    outcomes.clear();
    replies = 0;
    errors.clear();

    std::vector<Sample> samples;
    bench::Stopwatch clock;
    auto commandsNow = [&] {
        long n = replies;
        for (const QString &line : form.log()->lines())
            n += line.startsWith(noReplyText);
        return n + noReplyLines;
    };
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        samples.push_back({clock.wallMs() / 1e3, commandsNow(), bench::statusKb("VmRSS")});
    });
    sampler.start(10000);
    samples.push_back({0, 0, bench::statusKb("VmRSS")});

    for (std::size_t turn = 0; clock.wallMs() < seconds * 1e3; ++turn) {
        const Box &box = *boxes[turn % boxes.size()];
        const qint64 sliceEnd = std::min<qint64>(clock.wallMs() + slice * 1e3, seconds * 1e3);
        const long before = replies;
        const long noReplyBefore = noReplyLines;
        const qint64 start = clock.wallMs();
        while (clock.wallMs() < sliceEnd) {
            QTimer untick;
            untick.setSingleShot(true);
            QObject::connect(&untick, &QTimer::timeout, [&] { checkBox(box)->setChecked(false); });
            untick.start(static_cast<int>(sliceEnd - clock.wallMs()));
            tick(box);
            untick.stop();
            if (checkBox(box)->isChecked()) {
                // The log is full: the loop ended at the entry that did not fit.
                if (!errors.isEmpty() &&
                    errors.last() != QLatin1String("RichEdit line insertion error")) {
                    std::fprintf(stderr, "error box: %s\n", qPrintable(errors.last()));
                    return 1;
                }
                tallyLog();
                form.onClearLog();
                ++logClears;
                checkBox(box)->setChecked(false);
            }
        }
        tallyLog();
        form.onClearLog();
        BoxStats &s = stats[&box];
        const long sent = replies - before + (noReplyLines - noReplyBefore);
        s.commands += sent;
        s.seconds += (clock.wallMs() - start) / 1e3;
        const double pacingMs = box.wait == Road::Wait::Full ? waitMs + box.addedMs : 0;
        s.nominalSeconds += sent * (s.reportsPerCommand * kReportMs + pacingMs) / 1e3;
        s.allowedSeconds += sent * (s.aloneSeconds + pacingMs / 1e3);
    }
    sampler.stop();
    const double elapsed = clock.wallMs() / 1e3;
    const double cpu = clock.cpuSeconds();
    samples.push_back({elapsed, replies + noReplyLines, bench::statusKb("VmRSS")});
    const long commands = replies + noReplyLines;

    std::printf("soak: %.0f s of repeat loops, %.0f s per box, virtual reader at 1 ms per HID "
                "report, wait time %d ms\n",
                elapsed, slice, waitMs);
    std::printf("%-11s %-7s %9s %8s %9s %6s %9s %6s\n", "box", "pacing", "commands", "per s",
                "nominal/s", "ratio", "alone/s", "ratio");
    for (const Box *box : boxes) {
        const BoxStats &s = stats[box];
        if (!s.commands)
            continue;
        const QString pacing = box->wait == Road::Wait::ForReply
                                   ? QStringLiteral("waitForReply")
                                   : QStringLiteral("+%1 ms").arg(waitMs + box->addedMs);
        std::printf("%-11s %-7s %9ld %8.1f %9.1f %6.3f %9.1f %6.3f\n", box->name,
                    qPrintable(pacing), s.commands, s.commands / s.seconds,
                    s.commands / s.nominalSeconds, s.nominalSeconds / s.seconds,
                    s.commands / s.allowedSeconds, s.allowedSeconds / s.seconds);
    }
    std::printf("commands sent: %ld (%.1f per s)\n", commands, commands / elapsed);
    std::printf("outcomes: success %ld, failure %ld, lost packet %ld, no reply %ld; "
                "failed writes %ld\n",
                outcomes[rfid::Outcome::Success], outcomes[rfid::Outcome::Failure],
                outcomes[rfid::Outcome::LostPacket], noReplyLines, noDeviceLines);
    std::printf("log full and cleared: %ld times; other error boxes: %lld\n", logClears,
                static_cast<long long>(
                    errors.size() - errors.count(QStringLiteral("RichEdit line insertion error"))));
    std::printf("CPU: %.1f s, %.1f us per command\n", cpu, cpu / commands * 1e6);
    std::printf("memory: VmRSS first %ld kB, final %ld kB, peak VmHWM %ld kB\n",
                samples.front().rssKb, samples.back().rssKb, bench::statusKb("VmHWM"));
    // Resident memory against commands after the first minute: the slope of
    // a least-squares line, in kB per 100,000 commands.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        if (s.seconds < 60)
            continue;
        n += 1;
        sx += s.commands;
        sy += s.rssKb;
        sxx += double(s.commands) * s.commands;
        sxy += double(s.commands) * s.rssKb;
    }
    if (n >= 2 && n * sxx - sx * sx > 0)
        std::printf("VmRSS after the first minute: %.1f kB per 100,000 commands (%g samples)\n",
                    (n * sxy - sx * sy) / (n * sxx - sx * sx) * 1e5, n);
    std::printf("samples (s, commands, VmRSS kB):");
    for (std::size_t i = 0; i < samples.size(); i += std::max<std::size_t>(1, samples.size() / 12))
        std::printf(" %.0f/%ld/%ld", samples[i].seconds, samples[i].commands, samples[i].rssKb);
    std::printf(" %.0f/%ld/%ld\n", samples.back().seconds, samples.back().commands,
                samples.back().rssKb);
    return 0;
}
