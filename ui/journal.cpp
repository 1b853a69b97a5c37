#include "journal.h"

#include "errorbox.h"
#include "files.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fileError(const char *what, const QString &path, const rfid::files::Error &why) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path),
             QString::fromLocal8Bit(why.reason.c_str()));
}

const QString kKey = QStringLiteral("journal/file");

} // namespace

Journal::Journal(QObject *parent) : QObject(parent) {
    dialog.title = tr("日志文件");
}

Journal::~Journal() {
    off();
}

QString Journal::openFile(const QString &path) {
    off();
    m_path = QFileInfo(path).absoluteFilePath();
    rfid::files::Error why;
    m_fd = rfid::files::openAppend(QFile::encodeName(m_path).toStdString(), why);
    return isOn() ? QString() : fileError("Cannot open file", m_path, why);
}

void Journal::open(const QString &path) {
    const QString message = openFile(path);
    if (!message.isEmpty()) {
        remember(QString());
        emit changed(false);
        throw SystemError(message);
    }
    remember(m_path);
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
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool Journal::lostItsName() const {
    struct stat open {
    }, named{};
    if (::fstat(m_fd, &open) != 0 || open.st_nlink == 0)
        return true;
    return ::stat(QFile::encodeName(m_path).constData(), &named) != 0 ||
           named.st_dev != open.st_dev || named.st_ino != open.st_ino;
}

void Journal::write(const QString &entry) {
    if (!isOn())
        return;
    if (lostItsName()) {
        const QString path = m_path;
        const QString message = openFile(path);
        if (!message.isEmpty()) {
            emit changed(false);
            emit failed(message);
            return;
        }
        emit reopened(tr("日志文件 \"%1\" 已被删除或替换：日志写入该名称的新文件。")
                          .arg(QDir::toNativeSeparators(path)));
    }
    const QByteArray bytes = entry.toUtf8() + '\n';
    const rfid::files::Error why =
        rfid::files::writeAll(m_fd, std::string_view(bytes.constData(), bytes.size()));
    if (!why)
        return;
    // Off for this run; the choice stays for the next start.
    const QString message = fileError("Cannot write file", m_path, why);
    off();
    emit changed(false);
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
    const QString message = openFile(path);
    emit changed(isOn());
    if (!message.isEmpty())
        emit failed(message);
}

QString Journal::remembered() {
    return settings::file().value(kKey).toString();
}

void Journal::remember(const QString &path) {
    QSettings s = settings::file();
    if (path.isEmpty())
        s.remove(kKey);
    else
        s.setValue(kKey, path);
}
