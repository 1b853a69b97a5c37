#include "translation.h"

#include "settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace {

// The key of the language chosen in the menu, in the window's settings file.
const QString kLanguageKey = QStringLiteral("window/language");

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

QTranslator *g_qtTranslator = nullptr;

} // namespace

bool installQtTranslation(language::Language language) {
    if (g_qtTranslator) {
        QCoreApplication::removeTranslator(g_qtTranslator);
        delete g_qtTranslator;
        g_qtTranslator = nullptr;
    }
    if (language == language::Language::English)
        return true;
    auto *translator = new DialogTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    g_qtTranslator = translator;
    return true;
}

std::optional<language::Language> rememberedLanguage() {
    return language::fromCode(settings::file().value(kLanguageKey).toString());
}

void rememberLanguage(language::Language chosen) {
    settings::file().setValue(kLanguageKey, language::code(chosen));
}

language::Language windowLanguage() {
    return language::choose(rememberedLanguage());
}

bool installWindowLanguage(language::Language chosen) {
    const bool texts = language::install(chosen);
    const bool qt = installQtTranslation(texts ? chosen : language::Language::Chinese);
    return texts && qt;
}
