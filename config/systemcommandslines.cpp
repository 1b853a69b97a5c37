/*
 * Describes the system commands as data: the hex text to send, the wait, the messages for failure
 * and success, and for the two reads the functions that turn a reply into lines and JSON fields.
 * Nothing is sent here; the caller runs the texts::Command it gets. The set commands share
 * simple(), while both reads send 83 and differ in which bytes of the reply they take, by
 * position.
 */
#include "systemcommandslines.h"

#include "texts.h"

#include <QCoreApplication>

namespace systemcommands {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct SystemCommandsLines {
    Q_DECLARE_TR_FUNCTIONS(SystemCommandsLines)
};
} // namespace

using texts::field;
using texts::kLineEnd;

namespace {

// The success text comes first in the arguments, but the command holds the failure text before the
// success line; the swap happens here. The values follow the member order of texts::Command.
texts::Command simple(const QString &text, const QString &successText, const QString &failureText) {
    return {text, kWaitMs, failureText, texts::doneLine(successText), {}, {}, false};
}

} // namespace

QStringList baudRates() {
    // The place in this list is the code the reader gets, so no rate may be moved, and a new one
    // belongs at the end.
    return {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
            QStringLiteral("57600"), QStringLiteral("115200")};
}

QString baudCode(const QString &text) {
    const QStringList rates = baudRates();
    const qsizetype code = rates.indexOf(text);
    // Two digits, filled up with a zero: 115200 stands at index 4 and gives 04, so setBaudRate()
    // sends 8104. The digits are decimal, which equals hex as long as the index is below 10.
    return code < 0 ? QString() : QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
}

texts::Command setBaudRate(const QString &rateText) {
    return simple(QStringLiteral("81") + baudCode(rateText),
                  SystemCommandsLines::tr("波特率设置成功   "),
                  SystemCommandsLines::tr("波特率设置失败   "));
}

texts::Command readAddress() {
    return {QStringLiteral("83"),
            kWaitMs,
            SystemCommandsLines::tr("操作失败        "),
            texts::lines([](const rfid::Reply &r, const QString &t) {
                // addressLine() gives a single text, but the callback must return a list;
                // serialLines() already returns one and is passed directly.
                return QStringList{addressLine(r, t)};
            }),
            addressFields,
            {},
            false};
}

// The reader takes the new address; later frames still carry setadd's.
texts::Command setAddress(const QString &addressText) {
    return simple(QStringLiteral("80") + addressText,
                  SystemCommandsLines::tr("读写器地址设置成功   "),
                  SystemCommandsLines::tr("读写器地址设置失败   "));
}

texts::Command readSerial() {
    return {QStringLiteral("83"),
            kWaitMs,
            SystemCommandsLines::tr("读序列号失败   "),
            texts::lines(serialLines),
            serialFields,
            {},
            false};
}

texts::Command setSerial(const QString &recordText) {
    return simple(QStringLiteral("82") + recordText,
                  SystemCommandsLines::tr("机器序列号设置成功   "),
                  SystemCommandsLines::tr("机器序列号设置失败   "));
}

texts::Command setLed(const QString &period, const QString &count) {
    // Period first, then count, with nothing between them: 16 and 03 give 881603. setLedR() and
    // setBuzzer() build their texts the same way.
    return simple(QStringLiteral("88") + period + count,
                  SystemCommandsLines::tr("设置LED操作成功   "),
                  SystemCommandsLines::tr("设置LED操作失败   "));
}

texts::Command setLedR(const QString &period, const QString &count) {
    return simple(QStringLiteral("87") + period + count,
                  SystemCommandsLines::tr("设置LED-R操作成功   "),
                  SystemCommandsLines::tr("设置LED-R操作失败   "));
}

texts::Command setBuzzer(const QString &period, const QString &count) {
    return simple(QStringLiteral("89") + period + count,
                  SystemCommandsLines::tr("设置BUZ操作成功   "),
                  SystemCommandsLines::tr("设置BUZ操作失败   "));
}

texts::Command readingMode(bool active) {
    // Starts from an empty command and sets just the text and sendOnly: with no reply awaited,
    // messages and reply functions have no use.
    texts::Command c;
    c.text = active ? QStringLiteral("0f01") : QStringLiteral("0f02");
    c.sendOnly = true;
    return c;
}

QString addressLine(const rfid::Reply &reply, const QString &t) {
    return SystemCommandsLines::tr("系统地址为 : ") + field(reply, 4) + QStringLiteral("   ") + t +
           kLineEnd;
}

QStringList serialLines(const rfid::Reply &reply, const QString &t) {
    // The first entry carries t and the last one the line end, so the three read as one block.
    return {SystemCommandsLines::tr("读序列号成功   ") + t,
            SystemCommandsLines::tr("地址为：") + field(reply, 4),
            SystemCommandsLines::tr("序列号为：") + field(reply, 5, 12) + kLineEnd};
}

QJsonObject addressFields(const rfid::Reply &reply) {
    return {{QStringLiteral("address"), field(reply, 4)}};
}

QJsonObject serialFields(const rfid::Reply &reply) {
    // Bytes 5 to 12 with both ends included are 12 - 5 + 1 = 8 bytes, the length of the serial
    // record.
    return {{QStringLiteral("address"), field(reply, 4)},
            {QStringLiteral("serial"), field(reply, 5, 12)}};
}

} // namespace systemcommands
