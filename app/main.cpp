#include "journal.h"
#include "options.h"
#include "settings.h"
#include "skins.h"
#include "tform1.h"
#include "translation.h"

#include <QApplication>
#include <QFont>

#include <iostream>

int main(int argc, char *argv[]) {
    if (const std::optional<int> status = app::infoOption(argc, argv, std::cout))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rfid"));
    // Settings the window remembers (the reader chosen) go to ~/.config/rfid/.
    QApplication::setOrganizationName(QStringLiteral("rfid"));
    QApplication::setApplicationDisplayName(QStringLiteral("RFID"));
    QApplication::setFont(skins::font(11));
    // The window's texts and Qt's dialog texts in one language, chosen before
    // the window takes its texts: RFID_LANG, the menu's choice, the locale.
    installWindowLanguage(windowLanguage());
    // The skin is active from the start with its built-in look; the window
    // puts its own on as it is built, before it is first shown.
    skins::useBuiltIn();
    // One settings file: what an older version kept in a second one is moved in.
    settings::takeOldFile();

    // The window builds the about window as it finishes.
    TForm1 Form1;
    Form1.show();
    // The journal file of the last run, if there was one.
    if (auto *journal = Form1.findChild<Journal *>(QStringLiteral("Journal")))
        journal->openRemembered();
    return app.exec();
}
