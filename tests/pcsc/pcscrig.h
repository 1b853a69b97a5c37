// A real pcscd of the test's own with the virtual reader driver (vpcd) on a
// free loopback port, and the test card (pcsccard) in it. Runs inside
// namespace.sh, where /run/pcscd is a tmpfs of the test's own.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <PCSC/winscard.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class PcscRig {
public:
    PcscRig() = default;
    PcscRig(const PcscRig &) = delete;
    PcscRig &operator=(const PcscRig &) = delete;
    ~PcscRig() {
        stopCard();
        stopPcscd();
    }

    static QString cardProgram() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/pcsccard");
    }

    // pcscd started on a configuration folder of its own; "" or why not.
    QString startPcscd() {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (m_port == 0) {
            m_port = freePortPair();
            // pcscd reads every file of the folder as a reader's configuration.
            QDir(m_dir.path()).mkdir(QStringLiteral("conf"));
            QFile conf(m_dir.filePath(QStringLiteral("conf/vpcd")));
            if (m_port == 0 || !conf.open(QIODevice::WriteOnly))
                return QStringLiteral("no free loopback port or no configuration file");
            const QByteArray port = "0x" + QByteArray::number(m_port, 16).toUpper();
            conf.write("FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" + port +
                       "\nLIBPATH /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID " + port +
                       "\n");
        }
        m_pcscd.setProcessChannelMode(QProcess::MergedChannels);
        m_pcscd.setStandardOutputFile(m_dir.filePath(QStringLiteral("pcscd.log")),
                                      QIODevice::Append);
        m_pcscd.start(QStringLiteral("pcscd"), {QStringLiteral("-f"), QStringLiteral("-c"),
                                                m_dir.filePath(QStringLiteral("conf"))});
        if (!m_pcscd.waitForStarted())
            return QStringLiteral("pcscd does not start: ") + m_pcscd.errorString();
        // Up once it takes a context and lists the virtual reader.
        for (int i = 0; i < 200; ++i) {
            SCARDCONTEXT context = 0;
            if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) ==
                SCARD_S_SUCCESS) {
                DWORD size = 0;
                const LONG listed = SCardListReaders(context, nullptr, nullptr, &size);
                SCardReleaseContext(context);
                if (listed == SCARD_S_SUCCESS)
                    return {};
            }
            QThread::msleep(25);
        }
        return QStringLiteral("pcscd lists no reader: ") + log();
    }

    qint64 pcscdPid() const { return m_pcscd.processId(); }

    void stopPcscd() {
        if (m_pcscd.state() == QProcess::NotRunning)
            return;
        m_pcscd.terminate();
        if (!m_pcscd.waitForFinished(5000))
            m_pcscd.kill();
        m_pcscd.waitForFinished();
    }

    // The card program started with a card of this kind in the field, and
    // pcscd seeing it; "" or why not.
    QString startCard(const QString &kind = QStringLiteral("mifare1k")) {
        m_card.setProgram(cardProgram());
        m_card.setArguments({QString::number(m_port), kind});
        m_card.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_card.start();
        if (!m_card.waitForStarted())
            return QStringLiteral("pcsccard does not start: ") + m_card.errorString();
        if (!awaitLine("in"))
            return QStringLiteral("pcsccard does not reach vpcd");
        return awaitCard(true) ? QString() : QStringLiteral("pcscd does not see the card");
    }

    void stopCard() {
        if (m_card.state() == QProcess::NotRunning)
            return;
        m_card.write("quit\n");
        m_card.closeWriteChannel();
        if (!m_card.waitForFinished(5000))
            m_card.kill();
        m_card.waitForFinished();
    }

    // A line to the card program ("out", "in", "card ultralight", "leave 5"),
    // with the line it answers.
    bool tell(const QByteArray &line, const QByteArray &answer) {
        m_card.write(line + '\n');
        return awaitLine(answer);
    }

    // A line the card program is to write later (after "leave N"), and
    // waiting for it.
    void expectLine(const QByteArray &line) { m_expected = line; }
    bool awaitExpected() { return awaitLine(m_expected); }

    // Until pcscd reports the card in (or out of) the reader, at most 5 s.
    static bool awaitCard(bool present) {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) !=
            SCARD_S_SUCCESS)
            return false;
        SCARD_READERSTATE state{};
        state.szReader = "Virtual PCD 00 00";
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        bool reached = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!reached && std::chrono::steady_clock::now() < end) {
            if (SCardGetStatusChange(context, 500, &state, 1) == SCARD_S_SUCCESS) {
                reached = ((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
            }
        }
        SCardReleaseContext(context);
        return reached;
    }

    QString log() const {
        QFile file(m_dir.filePath(QStringLiteral("pcscd.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    bool awaitLine(const QByteArray &line) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            while (m_card.canReadLine())
                if (m_card.readLine().trimmed() == line)
                    return true;
            m_card.waitForReadyRead(100);
        }
        return false;
    }

    static bool bindable(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    // vpcd takes a port for its first reader and the next for its second.
    static int freePortPair() {
        for (int port = 20000 + (::getpid() * 7) % 20000; port < 60000; port += 2)
            if (bindable(port) && bindable(port + 1))
                return port;
        return 0;
    }

    QTemporaryDir m_dir;
    int m_port = 0;
    QProcess m_pcscd;
    QProcess m_card;
    QByteArray m_expected;
};
