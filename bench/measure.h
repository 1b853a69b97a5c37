// What road and soak measure with: the real main window on the virtual
// reader without a display, its error boxes collected instead of shown, and
// a stopwatch of wall and CPU time.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

class MainWindow;
namespace rfid {
class ReaderLibrary;
}

namespace bench {

class Window {
public:
    Window(int &argc, char **argv);
    ~Window();

    MainWindow &form() { return *m_form; }
    rfid::ReaderLibrary &reader();
    // The messages of the error boxes so far, in order.
    QStringList &errors() { return m_errors; }
    // Gives the reader library its settings in turn; false, said on standard
    // error, when it cannot be used.
    bool useReader(std::initializer_list<std::pair<const char *, const char *>> settings);

private:
    QApplication m_app;
    QStringList m_errors;
    std::unique_ptr<MainWindow> m_form;
};

// Wall and CPU seconds since it was started.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart();
    double wallSeconds() const { return m_clock.nsecsElapsed() / 1e9; }
    qint64 wallMs() const { return m_clock.elapsed(); }
    double cpuSeconds() const;

private:
    QElapsedTimer m_clock;
    double m_cpuStart = 0;
};

} // namespace bench
