// rfid-skinshots: the main window on the virtual reader, as the operator sees
// it on a real display, photographed for docs/window.md: pages 1, 3 and 6 under
// skins 3 and 5, each after its first read button.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" rfid-skinshots [FOLDER]
//
// FOLDER (default docs/skins) receives page<P>-skin<S>.png, each the window's
// frame cut from the screen.
#include "mainwindow.h"
#include "operationlog.h"
#include "skins.h"
#include "translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace {

void pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <class T> T *named(MainWindow &f, const char *name) {
    T *found = f.findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "rfid-skinshots: no %s in the window\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "rfid-skinshots: needs an X display, for example under xvfb-run\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The read buttons write to the cards they find: never to a real reader's.
    qputenv("RFID_READER", "virtual");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfid"));
    QApplication::setApplicationDisplayName(QStringLiteral("RFID"));
    QApplication::setFont(skins::font(11));
    installQtTranslation();
    skins::useBuiltIn();
    const QStringList args = QApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral("docs/skins");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "rfid-skinshots: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    MainWindow Form1;
    Form1.show();
    QElapsedTimer clock;
    clock.start();
    while (!(Form1.windowHandle() && Form1.windowHandle()->isExposed()) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    pause(1100); // the clock's first tick

    // The menu items as the operator chooses them, the page's read button.
    const std::pair<int, const char *> skinItems[] = {{3, "N13"}, {5, "N51"}};
    const std::tuple<int, const char *, const char *> pages[] = {
        {1, "COM1", "Button25"}, {3, "S50S701", "Button29"}, {6, "ISO156931", "Button37"}};
    for (const auto &[skin, skinItem] : skinItems) {
        named<QAction>(Form1, skinItem)->trigger();
        for (const auto &[page, pageItem, button] : pages) {
            named<QAction>(Form1, "MenuItem1")->trigger(); // "清空"
            named<QAction>(Form1, pageItem)->trigger();
            pause(200);
            named<QAbstractButton>(Form1, button)->click();
            pause(600); // the log shows its entries within 200 ms
            const QRect frame = Form1.frameGeometry();
            const QPixmap shot =
                Form1.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            const QString path =
                QDir(folder).filePath(QStringLiteral("page%1-skin%2.png")
                                          .arg(QString::number(page), QString::number(skin)));
            if (!shot.save(path)) {
                std::fprintf(stderr, "rfid-skinshots: cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}
