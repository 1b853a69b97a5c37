// The system command page without widgets: address, serial record, baud
// rate, LEDs, buzzer and reading mode. Every parameter is hex text as typed;
// only the baud rate is looked up in a table.
#pragma once

#include "command.h"
#include "reply.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace systemcommands {

// Every system command but the reading mode waits this long for its reply.
constexpr int kWaitMs = 300;

// The baud rates of ComboBox5 in their order; the code sent is the index.
QStringList baudRates();
// The code byte for a ComboBox5 text, compared whole, character for
// character; empty for any other text, which then sends 0x81 alone.
QString baudCode(const QString &text);

texts::Command setBaudRate(const QString &rateText);                   // 0x81
texts::Command readAddress();                                          // 0x83, byte 4 shown
texts::Command setAddress(const QString &addressText);                 // 0x80
texts::Command readSerial();                                           // 0x83, bytes 4 to 12 shown
texts::Command setSerial(const QString &recordText);                   // 0x82
texts::Command setLed(const QString &period, const QString &count);    // 0x88
texts::Command setLedR(const QString &period, const QString &count);   // 0x87
texts::Command setBuzzer(const QString &period, const QString &count); // 0x89
// 0x0F 01 active, 0x0F 02 passive reading: sent, not waited for nor reported.
texts::Command readingMode(bool active);

// The success entry of the address read.
QString addressLine(const rfid::Reply &reply, const QString &t);
// The three success entries of the serial record read.
QStringList serialLines(const rfid::Reply &reply, const QString &t);
// address (byte 4); serial (bytes 5 to 12).
QJsonObject addressFields(const rfid::Reply &reply);
QJsonObject serialFields(const rfid::Reply &reply);

} // namespace systemcommands
