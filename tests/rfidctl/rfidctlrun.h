// Runs rfidctl, built beside the test program, against the virtual reader
// with no link delay: its exit status, its output and the frames it wrote
// (from the wire trace). Shared by the rfidctl tests.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

struct Run {
    int exit = -1;
    QString out;
    QString err;
    QStringList sent; // frames of the wire trace, "AA 00 01 83 82 BB"
};

// The trace goes to a file in folder; virtualSettings are further keys of
// RFID_VIRTUAL ("fault=silent", "state=FILE").
inline Run runRfidctl(const QString &folder, const QStringList &arguments,
                      const QString &virtualSettings = QString()) {
    const QString trace = QDir(folder).filePath(QStringLiteral("trace.txt"));
    QFile::remove(trace);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RFID_READER"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("RFID_READER_TRACE"), trace);
    env.insert(QStringLiteral("RFID_VIRTUAL"),
               QStringLiteral("delay_us=0") +
                   (virtualSettings.isEmpty() ? QString() : QLatin1Char(',') + virtualSettings));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"), arguments);
    Run run;
    if (!p.waitForFinished(20000))
        return run;
    run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    QFile file(trace);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.mid(12, 3) == " > ")
                run.sent << QString::fromLatin1(line.mid(15));
    return run;
}
