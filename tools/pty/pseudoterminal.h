// One pseudo-terminal pair standing in for a reader on a serial line: the
// window opens the far end by its path, and whoever plays the reader writes
// into the near end. Used by the tour and the tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[128] = {};
        if (openpty(&m_near, &m_far, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Writes the bytes in one write, so that they arrive back to back.
    bool write(const QByteArray &bytes) const {
        return ::write(m_near, bytes.constData(), static_cast<size_t>(bytes.size())) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The line speed the far end was set to.
    speed_t farSpeed() const {
        termios settings{};
        tcgetattr(m_far, &settings);
        return cfgetispeed(&settings);
    }
    // Both ends closed: the port the window holds is gone.
    void hangUp() {
        if (m_near >= 0)
            ::close(m_near);
        if (m_far >= 0)
            ::close(m_far);
        m_near = m_far = -1;
    }

    // The far end's path; empty when no pair could be opened.
    QString path;

private:
    int m_near = -1;
    int m_far = -1;
};
