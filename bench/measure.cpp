#include "measure.h"

#include "benchutil.h"
#include "errorbox.h"
#include "mainwindow.h"

#include <cstdio>

namespace bench {
namespace {
// Before the application starts: the environment it and the library read.
int &offscreenOnTheVirtualReader(int &argc) {
    useVirtualReaderOffscreen();
    return argc;
}
} // namespace

Window::Window(int &argc, char **argv) : m_app(offscreenOnTheVirtualReader(argc), argv) {
    setErrorBoxHandler([this](const QString &message) { m_errors << message; });
    m_form = std::make_unique<MainWindow>();
    m_form->show();
}

Window::~Window() = default;

rfid::ReaderLibrary &Window::reader() {
    return m_form->readerLibrary();
}

bool Window::useReader(std::initializer_list<std::pair<const char *, const char *>> settings) {
    for (const auto &[key, value] : settings)
        if (reader().control(key, value) != 0) {
            std::fprintf(stderr, "the reader library %s could not be used\n",
                         rfid::ReaderLibrary::defaultPath().c_str());
            return false;
        }
    return true;
}

void Stopwatch::restart() {
    m_cpuStart = bench::cpuSeconds();
    m_clock.start();
}

double Stopwatch::cpuSeconds() const {
    return bench::cpuSeconds() - m_cpuStart;
}

} // namespace bench
