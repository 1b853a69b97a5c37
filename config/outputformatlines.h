// The output format page without widgets: the fifteen formats, the serial
// record that "设置" writes (command 0x82) and what "读取" (0x83) shows of it.
#pragma once

#include "command.h"
#include "reply.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace outputformat {

// Both commands wait this long for their reply.
constexpr int kWaitMs = 300;

// The page's texts are translated under "OutputFormatLines".
inline constexpr char kSetDone[] = QT_TRANSLATE_NOOP("OutputFormatLines", "输出格式设置成功   ");
inline constexpr char kSetFailed[] = QT_TRANSLATE_NOOP("OutputFormatLines", "输出格式设置失败   ");
inline constexpr char kReadFailed[] = QT_TRANSLATE_NOOP("OutputFormatLines", "读取输出格式失败   ");

struct Format {
    const char *radio; // the format's radio button
    // The code as the set command writes it into the command text; one is
    // held with a lower-case d: the frame byte is the same, only the debug
    // echo shows the difference.
    const char *code;
    const char *caption; // source text, translated where it is shown
    // What a read shows for the code; two differ from the caption.
    const char *readText;
};

// The formats in the order the page lays them out.
const QList<Format> &formats();

// The operator's choices, as the page's controls or rfidctl's options give them.
struct Choice {
    QString code = QStringLiteral("0F"); // the format's code text
    bool semicolonBefore = false;
    bool questionAfter = false;
    bool commaMiddle = false;
    bool enterAfter = false;
    bool bigBuzzer = true;
    bool customOn = false;
    QString customByte; // taken as typed when customOn
};

// "设置": "82", the format code, the four option bytes (semicolon, question
// mark, comma, carriage return), the buzzer byte, the fixed 01 and the
// custom byte (or 00).
QString setCommandText(const Choice &choice);
texts::Command set(const Choice &choice);
// "读取".
texts::Command read();

// The text a read shows for a format code (two upper-case digits, as in
// the reply text), in the program's language; empty for a code that is not
// one of the fifteen.
QString formatText(const QString &code);
// The seven entries of a successful read.
QStringList readLines(const rfid::Reply &reply, const QString &t);
// The record's meaning by name: format (code and text), the four options,
// buzzer, custom byte.
QJsonObject readFields(const rfid::Reply &reply);

} // namespace outputformat
