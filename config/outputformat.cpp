#include "outputformat.h"

#include "outputformatlines.h"
#include "road.h"
#include "widgets.h"

namespace {

// Two columns at x 16 and 232, seven rows from the top; two more formats sit
// below the first thin line. Each format's place, in the order of
// outputformat::formats(); the width runs up to the next control in the row
// or the group's edge.
constexpr int kLeft = 16;
constexpr int kRight = 232;
constexpr int rowY(int row) {
    return 24 + 42 * (row - 1);
}
constexpr int kBelowFirstLine = 328;
constexpr int kBelowSecondLine = 370;

struct Place {
    int x;
    int y;
    int width;
};
constexpr Place kPlaces[] = {
    {kLeft, rowY(1), 212},  {kRight, rowY(1), 249},    {kLeft, rowY(2), 212},
    {kRight, rowY(2), 249}, {kLeft, rowY(3), 212},     {kRight, rowY(3), 249},
    {kLeft, rowY(4), 212},  {kRight, rowY(4), 249},    {kLeft, rowY(5), 212},
    {kRight, rowY(5), 249}, {kLeft, rowY(6), 212},     {kLeft, rowY(7), 212},
    {kRight, rowY(7), 249}, {8, kBelowFirstLine, 130}, {144, kBelowFirstLine, 180},
};

} // namespace

OutputFormatPage::OutputFormatPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void OutputFormatPage::build() {
    GroupBox27 =
        form::group(m_sheet, "GroupBox27", QStringLiteral(" 输出格式设置 "), 8, 5, 489, 409);
    const QList<outputformat::Format> &formats = outputformat::formats();
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const Place &at = kPlaces[i];
        QRadioButton *radio =
            form::radio(GroupBox27, formats[i].radio, QString::fromUtf8(formats[i].caption), at.x,
                        at.y, at.width);
        m_formats.emplace_back(radio, QLatin1String(formats[i].code));
    }
    m_formats.front().first->setChecked(true); // RadioButton16, code 0F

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
}

void OutputFormatPage::connectHandlers() {
    m_road.onClick(Button24, [this] { Button24Click(); });
    m_road.onClick(Button25, [this] { Button25Click(); });
}

outputformat::Choice OutputFormatPage::choice() const {
    outputformat::Choice c;
    c.code.clear();
    for (const auto &[radio, code] : m_formats)
        if (radio->isChecked())
            c.code = code;
    c.semicolonBefore = CheckBox16->isChecked();
    c.questionAfter = CheckBox17->isChecked();
    c.commaMiddle = CheckBox18->isChecked();
    c.enterAfter = CheckBox15->isChecked();
    c.bigBuzzer = RadioButton18->isChecked();
    c.customOn = CheckBox19->isChecked();
    c.customByte = Edit23->text();
    return c;
}

void OutputFormatPage::Button24Click() {
    m_road.run(outputformat::set(choice()));
}

void OutputFormatPage::Button25Click() {
    m_road.run(outputformat::read());
}
