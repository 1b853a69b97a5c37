#include "errorbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

namespace {
std::function<void(const QString &)> &handler() {
    static std::function<void(const QString &)> h;
    return h;
}
} // namespace

int strToInt(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || text.isEmpty())
        throw SystemError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

namespace {
QString fileError(const char *what, const QString &path, const QFile &file) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path), file.errorString());
}
} // namespace

QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(fileError("Cannot open file", path, file));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SystemError(fileError("Cannot open file", path, file));
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SystemError(fileError("Cannot create file", path, file));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw SystemError(fileError("Cannot write file", path, file));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw SystemError(fileError("Cannot write file", path, file));
}

void showErrorBox(const QString &message) {
    if (handler()) {
        handler()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void setErrorBoxHandler(std::function<void(const QString &)> h) {
    handler() = std::move(h);
}
