// Qt's own texts in the window (the buttons of message and input boxes, the
// file dialogs) in Chinese, as the rest of the window is. The system's own
// texts, the error box messages included, are not translated.
#pragma once

// Installs Qt's Chinese translation from Qt's translations folder (Debian
// package qt6-translations-l10n) into the application; false when it is not
// there, and Qt's texts stay English.
bool installQtTranslation();
