// The language of the programs' texts. Every text is written in Chinese, the
// source language; English comes from the translation built into the
// programs (translations/rfid_en.ts). Qt Core only: rfidctl chooses and
// installs its language the same way the window does.
#pragma once

#include <QString>

#include <optional>

namespace language {

enum class Language { Chinese, English };

// "zh" and "en", as RFID_LANG and the window's settings write them.
QString code(Language language);
std::optional<Language> fromCode(const QString &code);

// RFID_LANG when it is zh or en; nullopt when it is unset or empty. Any other
// value is named on standard error, once, and left aside.
std::optional<Language> fromEnvironment();

// The language of the locale's messages. A C or POSIX locale (or none) is
// underC: Chinese for the window. Otherwise LANGUAGE's list, then the messages locale (LC_ALL, else
// LC_MESSAGES, else LANG): the first Chinese or English entry decides; a
// locale with neither, such as de_DE, reads English.
Language fromLocale(Language underC = Language::Chinese);

// RFID_LANG first, then the operator's remembered choice, then the locale.
Language choose(std::optional<Language> remembered = std::nullopt);
// rfidctl's language: RFID_LANG first, then the locale, where C and POSIX
// (cron, systemd units, CI) read English; Chinese under a zh locale.
Language chooseForScripts();

// Puts the program's texts into language: English installs the built-in
// translation, Chinese takes it away again (the source texts show). Needs
// the application object. False when the translation cannot be loaded; the
// texts stay Chinese then.
bool install(Language language);

// The language install() last put in; Chinese before the first call.
Language installed();

} // namespace language
