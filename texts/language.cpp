#include "language.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include <cstdio>

namespace language {

namespace {

// The translation qt_add_translations builds into the program.
const QString kEnglishFile = QStringLiteral(":/i18n/rfid_en.qm");

// Between calls this is non-null exactly when g_installed is English.
QTranslator *g_translator = nullptr;
Language g_installed = Language::Chinese;

// "C", "C.UTF-8", "POSIX", or no locale at all.
bool isCLocale(const QString &name) {
    // The dot and the @ keep the prefix tests from catching longer names that merely begin with C.
    return name.isEmpty() || name == QLatin1String("C") || name.startsWith(QLatin1String("C.")) ||
           name.startsWith(QLatin1String("C@")) || name == QLatin1String("POSIX");
}

// The language part of a locale name: "zh" of "zh_CN.UTF-8", "en" of "en@quot".
QString languagePart(const QString &name) {
    // Stops at the first non-letter, so "eng_US" gives "eng", which matches neither language.
    qsizetype end = 0;
    while (end < name.size() && name[end].isLetter())
        ++end;
    return name.left(end).toLower();
}

std::optional<Language> fromLocaleName(const QString &name) {
    const QString part = languagePart(name);
    if (part == QLatin1String("zh"))
        return Language::Chinese;
    if (part == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

} // namespace

QString code(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

// An exact match, unlike fromLocaleName(): "ZH" and "en_US" both give nullopt.
std::optional<Language> fromCode(const QString &text) {
    if (text == QLatin1String("zh"))
        return Language::Chinese;
    if (text == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

std::optional<Language> fromEnvironment() {
    const QString value = qEnvironmentVariable("RFID_LANG");
    if (value.isEmpty())
        return std::nullopt;
    if (const std::optional<Language> language = fromCode(value))
        return language;
    static bool named = false;
    if (!named) {
        named = true;
        std::fprintf(stderr,
                     "RFID_LANG=%s is neither zh nor en: the language follows the "
                     "remembered choice or the locale\n",
                     value.toLocal8Bit().constData());
    }
    return std::nullopt;
}

Language fromLocale(Language underC) {
    // The C library's order for the messages category.
    QString messages = qEnvironmentVariable("LC_ALL");
    if (messages.isEmpty())
        messages = qEnvironmentVariable("LC_MESSAGES");
    if (messages.isEmpty())
        messages = qEnvironmentVariable("LANG");
    // As gettext does, LANGUAGE counts only when the locale is not C.
    if (isCLocale(messages))
        return underC;
    QStringList names =
        qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    names << messages;
    for (const QString &name : std::as_const(names))
        if (const std::optional<Language> language = fromLocaleName(name))
            return *language;
    return Language::English;
}

Language choose(std::optional<Language> remembered) {
    if (const std::optional<Language> chosen = fromEnvironment())
        return *chosen;
    if (remembered)
        return *remembered;
    return fromLocale();
}

Language chooseForScripts() {
    if (const std::optional<Language> chosen = fromEnvironment())
        return *chosen;
    return fromLocale(Language::English);
}

bool install(Language language) {
    // Taken out even when the language stays the same, so repeated calls do not stack translators.
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_translator = nullptr;
    }
    // Set before the load, so that a failure leaves installed() agreeing with the source texts now
    // showing.
    g_installed = Language::Chinese;
    if (language == Language::Chinese)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(kEnglishFile) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    g_translator = translator;
    g_installed = language;
    return true;
}

Language installed() {
    return g_installed;
}

} // namespace language
