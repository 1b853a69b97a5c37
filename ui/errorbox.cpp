#include "errorbox.h"

#include <QApplication>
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

void showErrorBox(const QString &message) {
    if (handler()) {
        handler()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void setErrorBoxHandler(std::function<void(const QString &)> h) { handler() = std::move(h); }
