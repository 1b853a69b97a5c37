#include "journal.h"

#include "errorbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString fileError(const char *what, const QFile &file) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(file.fileName()), file.errorString());
}

QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("rfid"),
                     QStringLiteral("rfid"));
}

const QString kKey = QStringLiteral("journal/file");

} // namespace

Journal::Journal(QObject *parent) : QObject(parent) {
    dialog.title = tr("日志文件");
}

void Journal::open(const QString &path) {
    off();
    m_file.setFileName(QFileInfo(path).absoluteFilePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString message = fileError("Cannot open file", m_file);
        remember(QString());
        emit changed(false);
        throw SystemError(message);
    }
    remember(m_file.fileName());
    emit changed(true);
}

void Journal::close() {
    const bool was = isOn();
    off();
    remember(QString());
    if (was)
        emit changed(false);
}

void Journal::off() {
    if (m_file.isOpen())
        m_file.close();
}

void Journal::write(const QString &entry) {
    if (!isOn())
        return;
    const QByteArray bytes = entry.toUtf8() + '\n';
    if (m_file.write(bytes) == bytes.size() && m_file.flush())
        return;
    const QString message = fileError("Cannot write file", m_file);
    close();
    emit failed(message);
}

void Journal::choose(QWidget *parent) {
    if (!dialog.execute(parent))
        return;
    open(dialog.fileName());
}

void Journal::openRemembered() {
    const QString path = remembered();
    if (path.isEmpty())
        return;
    try {
        open(path);
    } catch (const SystemError &error) {
        emit failed(error.message());
    }
}

QString Journal::remembered() {
    return settings().value(kKey).toString();
}

void Journal::remember(const QString &path) {
    QSettings s = settings();
    if (path.isEmpty())
        s.remove(kKey);
    else
        s.setValue(kKey, path);
}
