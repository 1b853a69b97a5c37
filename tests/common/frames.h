// Reply frames and log lines as the tests write them, without widgets.
#pragma once

#include "hex.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

// A reply frame at address 00 around a status and data given as hex text
// ("00 3A7C91E5 ..."), as the reply text holds it.
inline QString replyFrame(const char *statusAndData) {
    const auto bytes = rfid::hexToBytes(rfid::evenHexDigits(statusAndData));
    return QString::fromStdString(rfid::bytesToHex(rfid::buildFrame(
        0x00, bytes.at(0), std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()))));
}

// The same frame as the virtual reader's raw-answer fault ("raw:AA00...").
inline QByteArray rawReply(const char *statusAndData) {
    return "raw:" + replyFrame(statusAndData).toLatin1();
}

// Each log line with the time stamps replaced by "t", for exact comparisons.
inline QStringList withoutTimeStamps(const QStringList &lines) {
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [AP]M"));
    QStringList out;
    for (QString line : lines)
        out << line.replace(stamp, QStringLiteral("t"));
    return out;
}
