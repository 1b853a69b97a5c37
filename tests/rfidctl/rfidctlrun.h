// rfidctl run as a program against the virtual reader, as the rfidctl tests
// do: its exit status, what it printed and the frames of the wire trace.
#pragma once

#include "hex.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The frame for the address byte and the command's code and data bytes, as
// the trace shows it.
inline QString frameOf(std::uint8_t address, const char *codeAndData) {
    const auto bytes = rfid::hexToBytes(rfid::evenHexDigits(codeAndData));
    const auto frame = rfid::buildFrame(address, bytes.at(0),
                                        std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()));
    return QString::fromStdString(rfid::bytesToSpacedHex(frame.data(), frame.size())).mid(1);
}

struct Run {
    int exit = -1;
    QString out;
    QString err;
    QStringList sent; // frames of the wire trace, "AA 00 01 83 82 BB"
};

inline QString rfidctlProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl");
}

// The virtual reader at no link delay, with its further settings, and the
// wire trace into trace.
inline QProcessEnvironment rfidctlEnvironment(const QString &trace,
                                              const QString &virtualSettings = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("RFID_READER_TRACE"), trace);
    env.insert(QStringLiteral("RFID_VIRTUAL"),
               QStringLiteral("delay_us=0") +
                   (virtualSettings.isEmpty() ? QString() : QLatin1Char(',') + virtualSettings));
    return env;
}

// The frames of a wire trace going one way: " > " written, " < " read.
inline QStringList traceFrames(const QString &trace, const char *direction = " > ") {
    QStringList frames;
    QFile file(trace);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.mid(12, 3) == direction)
                frames << QString::fromLatin1(line.mid(15));
    return frames;
}

// A started run waited for to its end (20 s at most, then killed and empty):
// its exit, its output and the frames it sent.
inline Run finishedRun(QProcess &p, const QString &trace) {
    Run run;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    run.sent = traceFrames(trace);
    return run;
}

// One run to its end, the trace file new for it.
inline Run runRfidctl(const QString &trace, const QStringList &arguments,
                      const QString &virtualSettings = QString()) {
    QFile::remove(trace);
    QProcess p;
    p.setProcessEnvironment(rfidctlEnvironment(trace, virtualSettings));
    p.start(rfidctlProgram(), arguments);
    return finishedRun(p, trace);
}
