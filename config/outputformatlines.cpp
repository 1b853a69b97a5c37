#include "outputformatlines.h"

#include "texts.h"

namespace outputformat {

using texts::field;

const QList<Format> &formats() {
    static const QList<Format> all{
        {"RadioButton16", "0F", "10位10进制（id后4字节转换）", "10位10进制（id后4字节转换）"},
        {"RadioButton14", "0A", "10位10进制反向输出（id后4字节转换）",
         "10位10进制反向输出（id后4字节转换）"},
        {"RadioButton6", "0C", "8位16进制", "8位16进制"},
        {"RadioButton8", "03", "8位16进制反向输出", "8位16进制反向输出"},
        {"RadioButton9", "0B", "8位10进制（id后3字节转换）", "8位10进制（id后3字节转换）"},
        {"RadioButton7", "0d", "00+8位10进制（id后3字节转换）", "00+8位10进制（id后3字节转换）"},
        {"RadioButton13", "09", "8位10进制（id后4字节转换）", "8位10进制（id后4字节转换）"},
        {"RadioButton12", "08", "5位10进制（卡上后5位）", "5位10进制（卡上后5位）"},
        {"RadioButton10", "06", "18位10进制（卡上全部数字）", "18位10进制（卡上全部数字）"},
        {"RadioButton15", "05", "13位10进制（id5字节转10进制）", "13位10进制（id5字节转换）"},
        {"RadioButton5", "07", "10位16进制（5字节16进制）", "10位16进制"},
        {"RadioButton21", "01", "7字节 AND 4字节 16进制", "7字节 AND 4字节 16进制"},
        {"RadioButton22", "02", "反向 7字节 AND 4字节 16进制", "反向 7字节 AND 4字节 16进制"},
        {"RadioButton17", "00", "2H4D + 2H4D ", "2H4D + 2H4D "},
        {"RadioButton11", "0E", "8位10进制（卡上后8位）", "8位10进制（卡上后8位）"},
    };
    return all;
}

namespace {

QString flag(bool on) {
    return on ? QStringLiteral("01") : QStringLiteral("00");
}

// A record byte counts as set unless its two digits read "00"; a byte the
// reply does not reach reads as empty text and so counts as set.
bool isSet(const rfid::Reply &reply, std::size_t k) {
    return field(reply, k) != QLatin1String("00");
}

const QString kOptionLabel = QStringLiteral("输出格式：  ");

} // namespace

QString setCommandText(const Choice &c) {
    return QStringLiteral("82") + c.code + flag(c.semicolonBefore) + flag(c.questionAfter) +
           flag(c.commaMiddle) + flag(c.enterAfter) + flag(c.bigBuzzer) + QStringLiteral("01") +
           (c.customOn ? c.customByte : QStringLiteral("00"));
}

texts::Command set(const Choice &choice) {
    return {setCommandText(choice), kWaitMs, kSetFailed, texts::doneLine(kSetDone), {}, {}, false};
}

texts::Command read() {
    return {QStringLiteral("83"), kWaitMs, kReadFailed, texts::lines(readLines),
            readFields,           {},      false};
}

QString formatText(const QString &code) {
    for (const Format &format : formats())
        if (QString::fromLatin1(format.code).toUpper() == code)
            return QString::fromUtf8(format.readText);
    return {};
}

QStringList readLines(const rfid::Reply &reply, const QString &t) {
    QStringList lines;
    lines << QStringLiteral("读取输出格式成功   ") + t;
    lines << QStringLiteral("输出格式为：  ") + formatText(field(reply, 5));
    // Semicolon, comma, question mark, carriage return: not the record's order.
    lines << kOptionLabel +
                 (isSet(reply, 6) ? QStringLiteral("前面加分号") : QStringLiteral("前面不加分号 "));
    lines << kOptionLabel +
                 (isSet(reply, 8) ? QStringLiteral("中间加逗号") : QStringLiteral("中间不加逗号 "));
    lines << kOptionLabel +
                 (isSet(reply, 7) ? QStringLiteral("后面加问号") : QStringLiteral("后面不加问号 "));
    lines << kOptionLabel + (isSet(reply, 9) ? QStringLiteral("最后面加回车")
                                             : QStringLiteral("最后面不加回车 "));
    if (isSet(reply, 12))
        lines << QStringLiteral("自定义字节输出数据为：  ") + field(reply, 12) + texts::kLineEnd;
    else
        lines << QStringLiteral("没有增加自定义字节输出。   \r\n");
    return lines;
}

QJsonObject readFields(const rfid::Reply &reply) {
    const QString code = field(reply, 5);
    QJsonObject format{{QStringLiteral("code"), code}, {QStringLiteral("text"), formatText(code)}};
    const bool custom = isSet(reply, 12);
    return {
        {QStringLiteral("address"), field(reply, 4)},
        {QStringLiteral("format"), format},
        {QStringLiteral("semicolon_before"), isSet(reply, 6)},
        {QStringLiteral("question_after"), isSet(reply, 7)},
        {QStringLiteral("comma_middle"), isSet(reply, 8)},
        {QStringLiteral("enter_after"), isSet(reply, 9)},
        {QStringLiteral("buzzer"),
         isSet(reply, 10) ? QStringLiteral("big") : QStringLiteral("small")},
        {QStringLiteral("custom_byte"), custom ? QJsonValue(field(reply, 12)) : QJsonValue()},
        {QStringLiteral("record"), field(reply, 5, 12)},
    };
}

} // namespace outputformat
