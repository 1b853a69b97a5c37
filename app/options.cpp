/*
 * Scans argv for the help and version words and prints the answer. asksForInfo only compares
 * strings, so it can run before an application object exists; infoOption repeats the scan and
 * prints, and comes after the translator is installed because usage() looks up menu words through
 * it. Both scans step over option values with takesValue, so they agree on whether argv asks for
 * anything.
 */
#include "options.h"

#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <string>

namespace app {
namespace {

// Qt options that take the next word as their value.
bool takesValue(const char *option) {
    // Names are kept with one dash; option + 1 drops the first of two, so "--style" matches
    // "-style". "-style=x" matches nothing here and so skips no word. "-reverse" is matched but
    // answers false, leaving the word after it to be looked at.
    for (const char *name : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                             "-qmljsdebugger", "-style", "-stylesheet", "-session", "-display",
                             "-geometry", "-title", "-name", "-visual", "-reverse"})
        if (std::strcmp(option, name) == 0 ||
            (option[0] == '-' && option[1] == '-' && std::strcmp(option + 1, name) == 0))
            return std::strcmp(name, "-reverse") != 0;
    return false;
}

// The usage, with the window's menu words as its menus show them in the
// language the program runs in.
std::string usage() {
    const QString virtualReader = QCoreApplication::translate("MainWindow", "设备") +
                                  QStringLiteral(" → ") +
                                  QCoreApplication::translate("ReaderMenu", "虚拟读卡器");
    return "usage: rfid [Qt options]\n"
           "\n"
           "The window with which an operator sets up and exercises a USB RFID card reader.\n"
           "Without a reader, the menu " +
           virtualReader.toStdString() +
           " tries every page.\n"
           "\n"
           "  --help      this help\n"
           "  --version   the version\n"
           "\n"
           "Qt options such as -platform NAME and -style NAME are taken as Qt takes them.\n"
           "Environment: RFID_READER (hid, virtual or pcsc), RFID_READER_DEVICE,\n"
           "RFID_READER_TRACE, RFID_LANG (zh or en); see rfid(1). The command line:\n"
           "rfidctl(1); what a reader needs: rfidctl doctor.\n";
}

} // namespace

std::optional<int> infoOption(int argc, char *const argv[], std::ostream &out) {
    // The first matching word decides. In "rfid -title --help" the word after -title is its value,
    // so the loop passes over it and the result is nullopt.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *word = argv[i];
        if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
            out << usage();
            return 0;
        }
        if (std::strcmp(word, "--version") == 0 || std::strcmp(word, "-v") == 0) {
            out << "rfid " << RFID_VERSION << '\n';
            return 0;
        }
        if (takesValue(word))
            ++i;
    }
    return std::nullopt;
}

bool asksForInfo(int argc, char *const argv[]) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *word = argv[i];
        for (const char *info : {"--help", "-h", "--version", "-v"})
            if (std::strcmp(word, info) == 0)
                return true;
        if (takesValue(word))
            ++i;
    }
    return false;
}

} // namespace app
