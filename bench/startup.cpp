// Time to the main window's first paint, without a display: each run a
// program of its own started afresh, as the operator starts the window.
//
//   startup [--runs N]     N runs of each way (default 20)
//
// Two ways of putting the start skin on, run in turn: "before", its style
// sheet on the application before the window's widgets are built, as the
// program starts; "after", the built-in sheet first and the start skin put on
// once the widgets are built, which styles every widget twice. Prints the
// median and the range of each way, in the child from the start of main to
// the window's first paint, and in this program from starting the child to
// its report (the program's loading included).
#include "benchutil.h"

#include "mainwindow.h"
#include "skins.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The time of the window's first paint; the event loop ends after it.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *window, const QElapsedTimer &clock) : m_window(window), m_clock(clock) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Paint && m_us < 0) {
            m_us = m_clock.nsecsElapsed() / 1000;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
    qint64 us() const { return m_us; }

private:
    QWidget *m_window;
    const QElapsedTimer &m_clock;
    qint64 m_us = -1;
};

int child(int argc, char **argv, bool sheetFirst) {
    QElapsedTimer clock;
    clock.start();
    bench::useVirtualReaderOffscreen();
    QApplication app(argc, argv);
    QApplication::setFont(skins::font(11));
    if (sheetFirst)
        skins::select(skins::kStartSkin);
    else
        skins::useBuiltIn();
    MainWindow form;
    FirstPaint painted(&form, clock);
    form.installEventFilter(&painted);
    form.show();
    app.exec();
    if (painted.us() < 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(painted.us()));
    return 0;
}

struct Way {
    const char *name;
    std::vector<double> inChild, whole; // ms
};

void print(Way &w) {
    for (std::vector<double> *v : {&w.inChild, &w.whole})
        std::sort(v->begin(), v->end());
    const auto median = [](const std::vector<double> &v) { return v[v.size() / 2]; };
    std::printf("  %-7s main to first paint %6.1f ms (%.1f to %.1f); "
                "started to painted %6.1f ms (%.1f to %.1f)\n",
                w.name, median(w.inChild), w.inChild.front(), w.inChild.back(), median(w.whole),
                w.whole.front(), w.whole.back());
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, std::strcmp(argv[2], "before") == 0);
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication app(argc, argv);
    Way ways[] = {{"before", {}, {}}, {"after", {}, {}}};
    for (int run = 0; run < runs; ++run)
        for (Way &w : ways) {
            QElapsedTimer clock;
            clock.start();
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::fromLatin1(w.name)});
            if (!p.waitForFinished(60000) || p.exitCode() != 0) {
                std::fprintf(stderr, "the window did not start\n");
                return 1;
            }
            const double whole = clock.nsecsElapsed() / 1e6;
            bool ok = false;
            const double inChild = p.readAllStandardOutput().trimmed().toLongLong(&ok) / 1e3;
            if (!ok) {
                std::fprintf(stderr, "the window did not say when it was painted\n");
                return 1;
            }
            w.inChild.push_back(inChild);
            w.whole.push_back(whole);
        }
    std::printf("the window's start-up to its first paint, %d runs each way\n", runs);
    for (Way &w : ways)
        print(w);
    return 0;
}
