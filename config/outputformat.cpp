#include "outputformat.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

namespace {

struct Format {
    const char *name;
    // The code as the set handler writes it into the command text.
    const char *code;
    const char *caption;
    // What a read shows for the code; two differ from the caption.
    const char *readText;
    int x;
    int y;
    int width; // up to the next control in the row, or the group's edge
};

// Two columns at x 16 and 232, seven rows from the top; two more formats sit
// below the first thin line.
constexpr int kLeft = 16;
constexpr int kRight = 232;
constexpr int rowY(int row) {
    return 24 + 42 * (row - 1);
}
constexpr int kBelowFirstLine = 328;
constexpr int kBelowSecondLine = 370;

const Format kFormats[] = {
    {"RadioButton16", "0F", "10位10进制（id后4字节转换）", "10位10进制（id后4字节转换）", kLeft,
     rowY(1), 212},
    {"RadioButton14", "0A", "10位10进制反向输出（id后4字节转换）",
     "10位10进制反向输出（id后4字节转换）", kRight, rowY(1), 249},
    {"RadioButton6", "0C", "8位16进制", "8位16进制", kLeft, rowY(2), 212},
    {"RadioButton8", "03", "8位16进制反向输出", "8位16进制反向输出", kRight, rowY(2), 249},
    {"RadioButton9", "0B", "8位10进制（id后3字节转换）", "8位10进制（id后3字节转换）", kLeft,
     rowY(3), 212},
    // This code is held with a lower-case d; the frame byte is 0x0D either way,
    // only the debug echo shows the difference.
    {"RadioButton7", "0d", "00+8位10进制（id后3字节转换）", "00+8位10进制（id后3字节转换）", kRight,
     rowY(3), 249},
    {"RadioButton13", "09", "8位10进制（id后4字节转换）", "8位10进制（id后4字节转换）", kLeft,
     rowY(4), 212},
    {"RadioButton12", "08", "5位10进制（卡上后5位）", "5位10进制（卡上后5位）", kRight, rowY(4),
     249},
    {"RadioButton10", "06", "18位10进制（卡上全部数字）", "18位10进制（卡上全部数字）", kLeft,
     rowY(5), 212},
    {"RadioButton15", "05", "13位10进制（id5字节转10进制）", "13位10进制（id5字节转换）", kRight,
     rowY(5), 249},
    {"RadioButton5", "07", "10位16进制（5字节16进制）", "10位16进制", kLeft, rowY(6), 212},
    {"RadioButton21", "01", "7字节 AND 4字节 16进制", "7字节 AND 4字节 16进制", kLeft, rowY(7),
     212},
    {"RadioButton22", "02", "反向 7字节 AND 4字节 16进制", "反向 7字节 AND 4字节 16进制", kRight,
     rowY(7), 249},
    {"RadioButton17", "00", "2H4D + 2H4D ", "2H4D + 2H4D ", 8, kBelowFirstLine, 130},
    {"RadioButton11", "0E", "8位10进制（卡上后8位）", "8位10进制（卡上后8位）", 144,
     kBelowFirstLine, 180},
};

QString u8(const char *text) {
    return QString::fromUtf8(text);
}
QString field(const rfid::Reply &reply, std::size_t k) {
    return QString::fromStdString(reply.byte(k));
}

// A record byte counts as set unless its two digits read "00"; a byte the
// reply does not reach reads as empty text and so counts as set.
bool isSet(const rfid::Reply &reply, std::size_t k) {
    return reply.byte(k) != "00";
}

QString flag(bool on) {
    return on ? QStringLiteral("01") : QStringLiteral("00");
}

} // namespace

OutputFormatPage::OutputFormatPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {
    GroupBox27 =
        form::group(m_sheet, "GroupBox27", QStringLiteral(" 输出格式设置 "), 8, 5, 489, 409);
    for (const Format &format : kFormats) {
        QRadioButton *radio = form::radio(GroupBox27, format.name, u8(format.caption), format.x,
                                          format.y, format.width);
        m_formats.emplace_back(radio, QLatin1String(format.code));
    }
    GroupBox27->findChild<QRadioButton *>(QStringLiteral("RadioButton16"))->setChecked(true);

    form::line(GroupBox27, 8, 315, 473);
    CheckBox18 = form::checkBox(GroupBox27, "CheckBox18", QStringLiteral("中间加逗号"), 328,
                                kBelowFirstLine);
    form::line(GroupBox27, 8, 356, 473);
    CheckBox16 = form::checkBox(GroupBox27, "CheckBox16", QStringLiteral("数据前面加 ; 号  "), 8,
                                kBelowSecondLine);
    CheckBox17 = form::checkBox(GroupBox27, "CheckBox17", QStringLiteral("数据后面加 ？ 号  "), 146,
                                kBelowSecondLine);
    CheckBox15 = form::checkBox(GroupBox27, "CheckBox15", QStringLiteral("数据后面加回车"), 328,
                                kBelowSecondLine);

    // The buzzer radios are a group of their own: their own group box.
    GroupBox28 = form::group(m_sheet, "GroupBox28", QStringLiteral("蜂鸣器 "), 8, 417, 489, 49);
    RadioButton18 = form::radio(GroupBox28, "RadioButton18", QStringLiteral("大蜂鸣器"), 16, 20);
    RadioButton20 = form::radio(GroupBox28, "RadioButton20", QStringLiteral("小蜂鸣器"), 128, 20);
    RadioButton18->setChecked(true);
    Edit23 = form::edit(GroupBox28, "Edit23", QStringLiteral("2B"), 248, 18, 49);
    CheckBox19 =
        form::checkBox(GroupBox28, "CheckBox19", QStringLiteral("增加自定义字节    "), 320, 20);

    Button25 = form::button(m_sheet, "Button25", QStringLiteral("读取"), 104, 488);
    Button24 = form::button(m_sheet, "Button24", QStringLiteral("设置"), 296, 488);
    f.onClick(Button24, [this] { Button24Click(); });
    f.onClick(Button25, [this] { Button25Click(); });
}

QString OutputFormatPage::setCommandText() const {
    QString code;
    for (const auto &[radio, text] : m_formats)
        if (radio->isChecked())
            code = text;
    return QStringLiteral("82") + code + flag(CheckBox16->isChecked()) +
           flag(CheckBox17->isChecked()) + flag(CheckBox18->isChecked()) +
           flag(CheckBox15->isChecked()) + flag(RadioButton18->isChecked()) + QStringLiteral("01") +
           (CheckBox19->isChecked() ? Edit23->text() : QStringLiteral("00"));
}

void OutputFormatPage::Button24Click() {
    f.road(setCommandText(), 300, QStringLiteral("输出格式设置失败   "),
           [this](const rfid::Reply &) {
               f.addEntry(QStringLiteral("输出格式设置成功   ") + TForm1::t() +
                          QStringLiteral("\r\n"));
           });
}

void OutputFormatPage::Button25Click() {
    f.road(QStringLiteral("83"), 300, QStringLiteral("读取输出格式失败   "), readLines);
}

QString OutputFormatPage::formatText(const QString &code) {
    for (const Format &format : kFormats)
        if (QString::fromLatin1(format.code).toUpper() == code)
            return u8(format.readText);
    return {};
}

QStringList OutputFormatPage::readLines(const rfid::Reply &reply, const QString &t) {
    const QString label = QStringLiteral("输出格式：  ");
    QStringList lines;
    lines << QStringLiteral("读取输出格式成功   ") + t;
    lines << QStringLiteral("输出格式为：  ") + formatText(field(reply, 5));
    // Semicolon, comma, question mark, carriage return: not the record's order.
    lines << label +
                 (isSet(reply, 6) ? QStringLiteral("前面加分号") : QStringLiteral("前面不加分号 "));
    lines << label +
                 (isSet(reply, 8) ? QStringLiteral("中间加逗号") : QStringLiteral("中间不加逗号 "));
    lines << label +
                 (isSet(reply, 7) ? QStringLiteral("后面加问号") : QStringLiteral("后面不加问号 "));
    lines << label + (isSet(reply, 9) ? QStringLiteral("最后面加回车")
                                      : QStringLiteral("最后面不加回车 "));
    if (isSet(reply, 12))
        lines << QStringLiteral("自定义字节输出数据为：  ") + field(reply, 12) +
                     QStringLiteral("\r\n");
    else
        lines << QStringLiteral("没有增加自定义字节输出。   \r\n");
    return lines;
}
