/*
 * Opens the per-user settings under fixed names and merges an older INI file into them, existing
 * values winning.
 */
#include "settings.h"

#include <QFile>

namespace settings {

QSettings file() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("rfid"),
                     QStringLiteral("rfid"));
}

void takeOldFile() {
    QSettings old(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("rfid"),
                  QStringLiteral("rfid"));
    // If both names meant one file, the removal below would delete the live settings.
    if (old.fileName() == file().fileName() || !QFile::exists(old.fileName()))
        return;
    QSettings one = file();
    for (const QString &key : old.allKeys())
        if (!one.contains(key))
            one.setValue(key, old.value(key));
    // Forces the write now, so status() can report its failure before the removal.
    one.sync();
    // Kept when the one file could not be written: nothing is lost.
    if (one.status() == QSettings::NoError && old.status() == QSettings::NoError)
        QFile::remove(old.fileName());
}

} // namespace settings
