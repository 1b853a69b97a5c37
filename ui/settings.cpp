#include "settings.h"

#include "files.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

namespace settings {
namespace {

// A few keys take a few hundred bytes; anything near this is not ours.
constexpr std::size_t kSettingsLimit = rfid::files::kMiB;

QString inConfig(const QString &name) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/rfid/") + name;
}

// The settings at path, when it may be read: not there yet, or a regular
// file within the bound. Otherwise settings of no file at all, which keep
// what is set in memory and write nothing, so that the file stays as it is.
// Said once for each file and reason.
// QSettings opens and reads the whole file itself, a FIFO with no writer
// too: hence the look before.
QSettings bounded(const QString &path, QSettings::Format format) {
    const rfid::files::Error why =
        rfid::files::checkReadable(QFile::encodeName(path).toStdString(), kSettingsLimit);
    if (!why || why.code == ENOENT)
        return QSettings(path, format);
    static QMutex mutex;
    static QSet<QString> said;
    QMutexLocker lock(&mutex);
    const QString what = path + QLatin1Char('\n') + QString::fromStdString(why.reason);
    if (!said.contains(what)) {
        said.insert(what);
        std::fprintf(stderr, "rfid: settings not read from %s: %s\n",
                     QFile::encodeName(path).constData(), why.reason.c_str());
    }
    return QSettings(QString(), format);
}

} // namespace

QString path() {
    return inConfig(QStringLiteral("rfid.conf"));
}

QSettings file() {
    return bounded(path(), QSettings::NativeFormat);
}

void takeOldFile() {
    const QString oldPath = inConfig(QStringLiteral("rfid.ini"));
    if (oldPath == path() || !QFile::exists(oldPath))
        return;
    QSettings old = bounded(oldPath, QSettings::IniFormat);
    if (old.fileName().isEmpty())
        return;
    QSettings one = file();
    for (const QString &key : old.allKeys())
        if (!one.contains(key))
            one.setValue(key, old.value(key));
    one.sync();
    // Kept when the one file could not be written: nothing is lost.
    if (!one.fileName().isEmpty() && one.status() == QSettings::NoError &&
        old.status() == QSettings::NoError)
        QFile::remove(oldPath);
}

} // namespace settings
