#include "errorbox.h"

#include "files.h"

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
QString fileError(const char *what, const QString &path, const rfid::files::Error &why) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path),
             QString::fromLocal8Bit(why.reason.c_str()));
}

// A text file the window loads is a few frames: anything larger is not one.
constexpr std::size_t kLoadLimit = rfid::files::kMiB;
} // namespace

QByteArray readFile(const QString &path) {
    std::string bytes;
    if (const rfid::files::Error why =
            rfid::files::readFile(QFile::encodeName(path).toStdString(), kLoadLimit, bytes))
        throw SystemError(fileError("Cannot open file", path, why));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    // Replaced whole or not at all: on a full disk the old file stays.
    const rfid::files::Error why = rfid::files::writeFile(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
    if (why)
        throw SystemError(fileError(why.stage == rfid::files::Error::Stage::Write
                                        ? "Cannot write file"
                                        : "Cannot create file",
                                    path, why));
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
