// The window's standard error box: errors the system does not handle itself
// (a number field holding text, a file that cannot be opened, a full log, a
// serial port that cannot be opened) end here and the window goes on.
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

class SystemError : public std::runtime_error {
public:
    explicit SystemError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The number in a text, or SystemError "'%s' is not a valid integer value".
int strToInt(const QString &text);

// A whole regular file's bytes, at most 1 MiB, or SystemError "Cannot open
// file "%s". %s" (also when it cannot be read, is no regular file or is
// larger) with the reason.
QByteArray readFile(const QString &path);
// Creates or replaces a file with the bytes, whole or not at all (a file
// that is there stays as it was when the new one cannot be written; a FIFO
// or a device is written into), or SystemError "Cannot create file "%s". %s"
// with the reason ("Cannot write file ..." when the bytes did not all reach
// the disk).
void writeFile(const QString &path, const QByteArray &bytes);

// Shows the error box (modal, one OK button).
void showErrorBox(const QString &message);

// Tests replace the modal box with their own handler; an empty one restores it.
void setErrorBoxHandler(std::function<void(const QString &)> handler);
