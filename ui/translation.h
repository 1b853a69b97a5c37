// The window's language: its own texts (the English translation, or the
// Chinese source texts) and Qt's own texts in the window (the buttons of
// message and input boxes, the file dialogs) in the same language. The
// English error box messages are the same in both.
#pragma once

#include "language.h"

#include <optional>

// Installs Qt's translation for language into the application: for Chinese
// qtbase_zh_CN from Qt's translations folder (Debian package
// qt6-translations-l10n), for English none, Qt's texts being English. False
// when the Chinese one is not there, and Qt's texts stay English.
bool installQtTranslation(language::Language language = language::Language::Chinese);

// The operator's choice in the menu "语言 Language", as the window's
// settings remember it; nullopt when none was made.
std::optional<language::Language> rememberedLanguage();
void rememberLanguage(language::Language language);

// The language the window starts in: RFID_LANG, the remembered choice, the locale.
language::Language windowLanguage();

// Puts the window's texts and Qt's into language; done before the window is
// built, which takes its texts as it is built. False when a translation
// could not be loaded.
bool installWindowLanguage(language::Language language);
