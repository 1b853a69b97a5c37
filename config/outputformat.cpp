#include "outputformat.h"

#include "outputformatlines.h"
#include "road.h"
#include "widgets.h"

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it. The format radios take theirs from outputformat::formats().
namespace name {
constexpr char formatGroup[] = "GroupBox27";
constexpr char commaMiddleBox[] = "CheckBox18";
constexpr char semicolonBeforeBox[] = "CheckBox16";
constexpr char questionAfterBox[] = "CheckBox17";
constexpr char enterAfterBox[] = "CheckBox15";
constexpr char buzzerGroup[] = "GroupBox28";
constexpr char bigBuzzerRadio[] = "RadioButton18";
constexpr char smallBuzzerRadio[] = "RadioButton20";
constexpr char customByteEdit[] = "Edit23";
constexpr char customByteBox[] = "CheckBox19";
constexpr char readFormatButton[] = "Button25";
constexpr char setFormatButton[] = "Button24";
} // namespace name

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
    formatGroup = form::group(m_sheet, name::formatGroup, tr(" 输出格式设置 "), 8, 5, 489, 409);
    const QList<outputformat::Format> &formats = outputformat::formats();
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const Place &at = kPlaces[i];
        QRadioButton *radio =
            form::radio(formatGroup, formats[i].radio,
                        QCoreApplication::translate("OutputFormatLines", formats[i].caption), at.x,
                        at.y, at.width);
        m_formats.emplace_back(radio, QLatin1String(formats[i].code));
    }
    m_formats.front().first->setChecked(true); // RadioButton16, code 0F

    form::line(formatGroup, 8, 315, 473);
    commaMiddleBox =
        form::checkBox(formatGroup, name::commaMiddleBox, tr("中间加逗号"), 328, kBelowFirstLine);
    form::line(formatGroup, 8, 356, 473);
    semicolonBeforeBox = form::checkBox(formatGroup, name::semicolonBeforeBox,
                                        tr("数据前面加 ; 号  "), 8, kBelowSecondLine);
    questionAfterBox = form::checkBox(formatGroup, name::questionAfterBox, tr("数据后面加 ？ 号  "),
                                      146, kBelowSecondLine);
    enterAfterBox = form::checkBox(formatGroup, name::enterAfterBox, tr("数据后面加回车"), 328,
                                   kBelowSecondLine);

    // The buzzer radios are a group of their own: their own group box.
    buzzerGroup = form::group(m_sheet, name::buzzerGroup, tr("蜂鸣器 "), 8, 417, 489, 49);
    bigBuzzerRadio = form::radio(buzzerGroup, name::bigBuzzerRadio, tr("大蜂鸣器"), 16, 20);
    smallBuzzerRadio = form::radio(buzzerGroup, name::smallBuzzerRadio, tr("小蜂鸣器"), 128, 20);
    bigBuzzerRadio->setChecked(true);
    customByteEdit =
        form::edit(buzzerGroup, name::customByteEdit, QStringLiteral("2B"), 248, 18, 49);
    customByteBox =
        form::checkBox(buzzerGroup, name::customByteBox, tr("增加自定义字节    "), 320, 20);

    readFormatButton = form::button(m_sheet, name::readFormatButton, tr("读取"), 104, 488);
    setFormatButton = form::button(m_sheet, name::setFormatButton, tr("设置"), 296, 488);
}

void OutputFormatPage::connectHandlers() {
    m_road.onClick(setFormatButton, [this] { onSetFormat(); });
    m_road.onClick(readFormatButton, [this] { onReadFormat(); });
}

outputformat::Choice OutputFormatPage::choice() const {
    outputformat::Choice c;
    c.code.clear();
    for (const auto &[radio, code] : m_formats)
        if (radio->isChecked())
            c.code = code;
    c.semicolonBefore = semicolonBeforeBox->isChecked();
    c.questionAfter = questionAfterBox->isChecked();
    c.commaMiddle = commaMiddleBox->isChecked();
    c.enterAfter = enterAfterBox->isChecked();
    c.bigBuzzer = bigBuzzerRadio->isChecked();
    c.customOn = customByteBox->isChecked();
    c.customByte = customByteEdit->text();
    return c;
}

void OutputFormatPage::onSetFormat() {
    m_road.run(outputformat::set(choice()));
}

void OutputFormatPage::onReadFormat() {
    m_road.run(outputformat::read());
}
