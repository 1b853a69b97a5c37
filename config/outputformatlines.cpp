/*
 * Translates between the operator's output choices and the reader's eight-byte record, in both
 * directions. For setting, a Choice becomes the hex text of command 82; for reading, the reply to
 * command 83 becomes report lines and JSON fields. The table from formats() serves both ways: its
 * codes go into the record, and a code read back is looked up in it. The record's order is fixed
 * in setCommandText, and the readers find the same bytes at positions 5 to 12 of the reply, so a
 * change of layout has to be made in all three functions.
 */
#include "outputformatlines.h"

#include "texts.h"

#include <QCoreApplication>

namespace outputformat {

namespace {
// The page's texts, translated under the name of this class, which is
// the project's only one of that name: lupdate finds the context by it.
struct OutputFormatLines {
    Q_DECLARE_TR_FUNCTIONS(OutputFormatLines)
};
} // namespace

using texts::field;

const QList<Format> &formats() {
    // The order matters outside this function: the page takes each format's position on the form
    // from a table with the same index, and ticks the first entry at the start. A new or moved
    // entry needs its place changed there too. Caption and read-back text are separate because
    // they differ for codes 05 and 07. The texts are only marked here and translated on use.
    static const QList<Format> all{
        {"RadioButton16", "0F",
         QT_TRANSLATE_NOOP("OutputFormatLines", "10位10进制（id后4字节转换）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "10位10进制（id后4字节转换）")},
        {"RadioButton14", "0A",
         QT_TRANSLATE_NOOP("OutputFormatLines", "10位10进制反向输出（id后4字节转换）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "10位10进制反向输出（id后4字节转换）")},
        {"RadioButton6", "0C", QT_TRANSLATE_NOOP("OutputFormatLines", "8位16进制"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位16进制")},
        {"RadioButton8", "03", QT_TRANSLATE_NOOP("OutputFormatLines", "8位16进制反向输出"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位16进制反向输出")},
        {"RadioButton9", "0B", QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（id后3字节转换）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（id后3字节转换）")},
        {"RadioButton7", "0d",
         QT_TRANSLATE_NOOP("OutputFormatLines", "00+8位10进制（id后3字节转换）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "00+8位10进制（id后3字节转换）")},
        {"RadioButton13", "09",
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（id后4字节转换）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（id后4字节转换）")},
        {"RadioButton12", "08", QT_TRANSLATE_NOOP("OutputFormatLines", "5位10进制（卡上后5位）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "5位10进制（卡上后5位）")},
        {"RadioButton10", "06",
         QT_TRANSLATE_NOOP("OutputFormatLines", "18位10进制（卡上全部数字）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "18位10进制（卡上全部数字）")},
        {"RadioButton15", "05",
         QT_TRANSLATE_NOOP("OutputFormatLines", "13位10进制（id5字节转10进制）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "13位10进制（id5字节转换）")},
        {"RadioButton5", "07", QT_TRANSLATE_NOOP("OutputFormatLines", "10位16进制（5字节16进制）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "10位16进制")},
        {"RadioButton21", "01", QT_TRANSLATE_NOOP("OutputFormatLines", "7字节 AND 4字节 16进制"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "7字节 AND 4字节 16进制")},
        {"RadioButton22", "02",
         QT_TRANSLATE_NOOP("OutputFormatLines", "反向 7字节 AND 4字节 16进制"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "反向 7字节 AND 4字节 16进制")},
        {"RadioButton17", "00", QT_TRANSLATE_NOOP("OutputFormatLines", "2H4D + 2H4D "),
         QT_TRANSLATE_NOOP("OutputFormatLines", "2H4D + 2H4D ")},
        {"RadioButton11", "0E", QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（卡上后8位）"),
         QT_TRANSLATE_NOOP("OutputFormatLines", "8位10进制（卡上后8位）")},
    };
    return all;
}

namespace {

QString flag(bool on) {
    // Always two digits, so that each flag fills exactly one byte of the record.
    return on ? QStringLiteral("01") : QStringLiteral("00");
}

// A record byte counts as set unless its two digits read "00"; a byte the
// reply does not reach reads as empty text and so counts as set.
bool isSet(const rfid::Reply &reply, std::size_t k) {
    return field(reply, k) != QLatin1String("00");
}

QString optionLabel() {
    return OutputFormatLines::tr("输出格式：  ");
}

const char *readTextOf(const QString &code) {
    // The table's code is raised to upper case for the comparison, so "0d" matches a reply's "0D".
    // The code passed in is compared as it is and must already be in upper case.
    for (const Format &format : formats())
        if (QString::fromLatin1(format.code).toUpper() == code)
            return format.readText;
    // Null stands for a code outside the table, which includes the empty text of a byte the reply
    // does not reach.
    return nullptr;
}

} // namespace

QString setCommandText(const Choice &c) {
    // Record order: format code, semicolon, question mark, comma, carriage return, buzzer, a
    // constant 01, custom byte. Code 0F with the options off, the big buzzer and no custom byte
    // gives "820F00000000010100"; with custom byte 2B the last two digits become "2B". The custom
    // text goes in as typed, so it must be two digits for the record to stay eight bytes long. A
    // custom byte of 00 cannot be told from none when read back.
    return QStringLiteral("82") + c.code + flag(c.semicolonBefore) + flag(c.questionAfter) +
           flag(c.commaMiddle) + flag(c.enterAfter) + flag(c.bigBuzzer) + QStringLiteral("01") +
           (c.customOn ? c.customByte : QStringLiteral("00"));
}

texts::Command set(const Choice &choice) {
    // Success is reported by one fixed line, so unlike read() this command needs no function that
    // takes the reply apart.
    return {setCommandText(choice),
            kWaitMs,
            OutputFormatLines::tr(kSetFailed),
            texts::doneLine(OutputFormatLines::tr(kSetDone)),
            {},
            {},
            false};
}

texts::Command read() {
    return {QStringLiteral("83"),
            kWaitMs,
            OutputFormatLines::tr(kReadFailed),
            texts::lines(readLines),
            readFields,
            {},
            false};
}

QString formatText(const QString &code) {
    const char *text = readTextOf(code);
    // The null test keeps an unknown code from reaching tr; the caller gets an empty text instead
    // and its line still appears.
    return text ? OutputFormatLines::tr(text) : QString();
}

QStringList readLines(const rfid::Reply &reply, const QString &t) {
    QStringList lines;
    lines << OutputFormatLines::tr("读取输出格式成功   ") + t;
    // Byte 5 is the first byte of the record, so record byte n stands at reply byte n + 4.
    lines << OutputFormatLines::tr("输出格式为：  ") + formatText(field(reply, 5));
    // Semicolon, comma, question mark, carriage return: not the record's order.
    lines << optionLabel() + (isSet(reply, 6) ? OutputFormatLines::tr("前面加分号")
                                              : OutputFormatLines::tr("前面不加分号 "));
    // The comma is byte 8 and the question mark byte 7, as setCommandText writes them. Putting
    // these numbers into rising order without moving the texts would swap the two meanings.
    lines << optionLabel() + (isSet(reply, 8) ? OutputFormatLines::tr("中间加逗号")
                                              : OutputFormatLines::tr("中间不加逗号 "));
    lines << optionLabel() + (isSet(reply, 7) ? OutputFormatLines::tr("后面加问号")
                                              : OutputFormatLines::tr("后面不加问号 "));
    lines << optionLabel() + (isSet(reply, 9) ? OutputFormatLines::tr("最后面加回车")
                                              : OutputFormatLines::tr("最后面不加回车 "));
    // Byte 12 is both switch and value: "00" means no custom byte, and another value such as "2B"
    // is itself the byte put out.
    if (isSet(reply, 12))
        lines << OutputFormatLines::tr("自定义字节输出数据为：  ") + field(reply, 12) +
                     texts::kLineEnd;
    else
        lines << OutputFormatLines::tr("没有增加自定义字节输出。   \r\n");
    return lines;
}

QJsonObject readFields(const rfid::Reply &reply) {
    const QString code = field(reply, 5);
    QJsonObject format{{QStringLiteral("code"), code}, {QStringLiteral("text"), formatText(code)}};
    // Decides between value and null below: "2B" is passed on as text, while "00" becomes a JSON
    // null, so a reader of the fields need not know that 00 means off.
    const bool custom = isSet(reply, 12);
    // Byte 4, the address, stands before the record and is given only here, not in the report
    // lines. Byte 11, the constant 01 of setCommandText, has no field of its own but is contained
    // in "record", which holds all eight bytes from 5 to 12.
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
