// Commands per second through the whole road of a command: MainWindow::road on the
// address read (0x83) in the real main window, through the reader library
// usb.so loaded at run time, against the virtual reader, without a display.
//
//   road [--seconds S]     S seconds per measurement (default 5)
//
// Prints: the rate with an instant reader (delay_us 0); the rate with the
// reader's realistic 1 ms per HID report (a 6-byte frame out and its 15-byte
// reply in are one report each, so the delay alone allows 500 commands a
// second), as a ratio of that and of what the library alone achieves here,
// the two measured side by side in turns of a second, so that what else the
// machine does meanwhile weighs on both alike; and the CPU time that
// pause(1000) spends.
#include "benchutil.h"
#include "measure.h"

#include "hex.h"
#include "mainwindow.h"
#include "operationlog.h"
#include "outcome.h"
#include "systemcommandslines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Run {
    long commands = 0;
    long notSuccess = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double rate() const { return commands / wallSeconds; }
};

// The system page's address read, with its success line.
void readAddress(MainWindow &form) {
    form.road().run(systemcommands::readAddress());
}

Run roadFor(MainWindow &form, double seconds) {
    // The last measurement may have left the log nearly full.
    form.onClearLog();
    for (int i = 0; i < 50; ++i) // warm-up: library loaded, caches filled
        readAddress(form);
    form.onClearLog();
    Run run;
    const bench::Stopwatch clock;
    while (clock.wallSeconds() < seconds) {
        // The operator's "清空" before the log fills, as a long session needs.
        if (form.log()->used() > OperationLog::kCapacity - 200)
            form.onClearLog();
        readAddress(form);
        ++run.commands;
        if (rfid::judge(form.receivedHex().toStdString()) != rfid::Outcome::Success)
            ++run.notSuccess;
    }
    run.wallSeconds = clock.wallSeconds();
    run.cpuSeconds = clock.cpuSeconds();
    return run;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    bench::Window window(argc, argv);
    MainWindow &form = window.form();
    if (!window.useReader({{"delay_us", "0"}}))
        return 1;

    const Run instant = roadFor(form, seconds);
    form.readerLibrary().control("delay_us", "1000");
    // The road and the library alone in turns of a second each.
    Run realistic;
    double aloneExchanges = 0, aloneSeconds = 0;
    for (double done = 0; done < seconds; done += 1) {
        const double turn = std::min(1.0, seconds - done);
        const Run part = roadFor(form, turn);
        realistic.commands += part.commands;
        realistic.notSuccess += part.notSuccess;
        realistic.wallSeconds += part.wallSeconds;
        realistic.cpuSeconds += part.cpuSeconds;
        aloneExchanges +=
            turn / bench::libraryAloneSeconds(form.readerLibrary(),
                                              {rfid::buildFrame(0x00, 0x83, {})}, turn);
        aloneSeconds += turn;
    }
    const double allowed = 1000.0 / 2; // 2 reports of 1 ms each per command
    const double aloneRate = aloneExchanges / aloneSeconds;

    // pause(1000) waits in the event loop; it should cost next to no CPU.
    double delayyCpu = 0, delayyWall = 0;
    const int delayyCalls = 3;
    for (int i = 0; i < delayyCalls; ++i) {
        const bench::Stopwatch clock;
        form.pause(1000);
        delayyWall += clock.wallSeconds();
        delayyCpu += clock.cpuSeconds();
    }

    std::printf("road of the address read (0x83), %.0f s per measurement\n", seconds);
    std::printf("  instant reader:   %8.0f commands/s  (%ld commands, %.1f us CPU each)\n",
                instant.rate(), instant.commands, instant.cpuSeconds / instant.commands * 1e6);
    std::printf("  1 ms per report:  %8.1f commands/s  (%ld commands, %.1f us CPU each)\n",
                realistic.rate(), realistic.commands,
                realistic.cpuSeconds / realistic.commands * 1e6);
    std::printf("    delay alone allows %.0f/s: ratio %.3f\n", allowed, realistic.rate() / allowed);
    std::printf("    the library alone on this machine: %.1f/s: ratio %.3f\n", aloneRate,
                realistic.rate() / aloneRate);
    std::printf("  pause(1000): %.4f s CPU per call (%.3f s wall), %d calls\n",
                delayyCpu / delayyCalls, delayyWall / delayyCalls, delayyCalls);
    const long bad = instant.notSuccess + realistic.notSuccess;
    if (bad || !window.errors().isEmpty()) {
        std::printf("  %ld commands without success, %lld error boxes\n", bad,
                    static_cast<long long>(window.errors().size()));
        return 1;
    }
    return 0;
}
