// rfid-tour: the main window on the virtual reader, every page in turn. With
// no display it runs offscreen.
//
//   rfid-tour [FOLDER]
//
// FOLDER receives a screenshot of each page (default: tour-screenshots in the
// current folder). The exit status is 0 when every step succeeded.
#include "mainwindow.h"
#include "skins.h"
#include "tour.h"
#include "translation.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

namespace {
// Notes of the offscreen platform about what it cannot do (raise a window)
// and where it keeps its runtime files say nothing about the tour.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}
} // namespace

int main(int argc, char *argv[]) {
    qInstallMessageHandler(quietPlatformNotes);
    // Both are read once: the platform when the application starts, the
    // reader kind when the reader library is first loaded.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tour writes to the cards it finds: never to a real reader's.
    qputenv("RFID_READER", "virtual");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfid-tour"));
    QApplication::setApplicationDisplayName(QStringLiteral("RFID"));
    QApplication::setFont(skins::font(11));
    // As the window starts: its start skin on before its widgets are built.
    skins::select(skins::kStartSkin);
    // The window's language, as the window chooses it.
    installWindowLanguage(windowLanguage());

    const QStringList args = QApplication::arguments();
    if (args.size() > 2 || (args.size() == 2 && args[1].startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: rfid-tour [FOLDER]\n"
                             "Clicks through every page of the window on the virtual reader,\n"
                             "prints the operation log and saves a screenshot of each page\n"
                             "into FOLDER (default: tour-screenshots).\n");
        return 2;
    }
    const QString folder = args.size() == 2 ? args[1] : QStringLiteral("tour-screenshots");

    MainWindow Form1;
    Form1.show();
    if (!QTest::qWaitForWindowExposed(&Form1)) {
        std::fprintf(stderr, "rfid-tour: the window did not come up\n");
        return 1;
    }
    Tour tour(Form1, folder);
    return tour.run();
}
