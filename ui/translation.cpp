#include "translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace {

// Qt's translation, for the texts of dialogs, menus and controls only. The
// reasons Qt gives for a failed file or port ("No such file or directory")
// are part of the system's error texts and stay as the system writes them.
class DialogTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        static const char *const kTranslated[] = {
            "QPlatformTheme",
            "QGnomeTheme",
            "QDialogButtonBox",
            "QDialog",
            "QMessageBox",
            "QInputDialog",
            "QFileDialog",
            "QFileSystemModel",
            "QDirModel",
            "QStandardPaths",
            "QLineEdit",
            "QWidgetTextControl",
            "QUnicodeControlCharacterMenu",
            "QAbstractSpinBox",
            "QScrollBar",
            "QComboBox",
            "QTabBar",
            "QShortcut",
            "QWhatsThisAction",
            "QProgressDialog",
            "QAccessibleActionInterface",
        };
        for (const char *translated : kTranslated)
            if (context && std::strcmp(context, translated) == 0)
                return QTranslator::translate(context, sourceText, disambiguation, n);
        return {};
    }
};

} // namespace

bool installQtTranslation() {
    auto *translator = new DialogTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
