#include "journal.h"
#include "mainwindow.h"
#include "options.h"
#include "settings.h"
#include "skins.h"
#include "translation.h"

#include <QApplication>
#include <QFont>

#include <iostream>

int main(int argc, char *argv[]) {
    if (app::asksForInfo(argc, argv)) {
        // Printed without a display: a core application is enough to take
        // the language as the window would.
        QCoreApplication core(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("rfid"));
        QCoreApplication::setApplicationName(QStringLiteral("rfid"));
        language::install(windowLanguage());
        if (const std::optional<int> status = app::infoOption(argc, argv, std::cout))
            return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfid"));
    // Settings the window remembers (the reader chosen) go to ~/.config/rfid/.
    QApplication::setOrganizationName(QStringLiteral("rfid"));
    QApplication::setApplicationDisplayName(QStringLiteral("RFID"));
    QApplication::setFont(skins::font(11));
    // The window's texts and Qt's dialog texts in one language, chosen before
    // the window takes its texts: RFID_LANG, the menu's choice, the locale.
    installWindowLanguage(windowLanguage());
    // The window puts its start skin on as it is built, before it is first
    // shown. Its sheet goes on the application before the widgets are built,
    // so that each is styled once, in it, and the window's own selection of
    // it then repaints nothing.
    skins::select(skins::kStartSkin);
    // One settings file: what an older version kept in a second one is moved in.
    settings::takeOldFile();

    // The window builds the about window as it finishes.
    MainWindow Form1;
    Form1.show();
    // The journal file of the last run, if there was one.
    if (auto *journal = Form1.findChild<Journal *>(QStringLiteral("Journal")))
        journal->openRemembered();
    return app.exec();
}
