#include "systemcommands.h"

#include "errorbox.h"
#include "road.h"
#include "systemcommandslines.h"
#include "widgets.h"

#include <QPalette>

namespace {

// Rows of GroupBox3: label at x 16, inputs from x 160, button at the right.
constexpr int rowY(int row) {
    return 24 + 48 * (row - 1);
}
constexpr int kInputX = 160;
constexpr int kButtonX = 376;

const QString kDefaultWaitTime = QStringLiteral("100");

// A button whose caption takes the highlight colour.
void highlightText(QPushButton *button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    button->setPalette(palette);
}

} // namespace

SystemCommandsPage::SystemCommandsPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void SystemCommandsPage::build() {
    GroupBox3 = form::group(m_sheet, "GroupBox3", QStringLiteral("系统命令"), 1, 1, 489, 418);

    form::label(GroupBox3, QStringLiteral("设置波特率:      "), 16, rowY(1) + 4);
    ComboBox5 = form::combo(GroupBox3, "ComboBox5", systemcommands::baudRates(), true, kInputX,
                            rowY(1) + 2, 89);
    ComboBox5->setCurrentIndex(0);
    ComboBox5->setToolTip(QStringLiteral("待设置的波特率"));
    form::label(GroupBox3, QStringLiteral("（要设置的波特率）              "), 254, rowY(1) + 4);
    Button12 = form::button(GroupBox3, "Button12", QStringLiteral("设置"), kButtonX, rowY(1));

    form::label(GroupBox3, QStringLiteral("读取机器ID号:         "), 16, rowY(2) + 4);
    Button4 = form::button(GroupBox3, "Button4", QStringLiteral("读取"), kButtonX, rowY(2));

    form::label(GroupBox3, QStringLiteral("重设置机器ID号：    "), 16, rowY(3) + 4);
    Edit4 = form::edit(GroupBox3, "Edit4", QStringLiteral("00"), kInputX, rowY(3) + 2, 89);
    Edit4->setToolTip(QStringLiteral("要设置的新地址 ,十六进制表示。"));
    form::label(GroupBox3, QStringLiteral("（范围0~FF）  "), 254, rowY(3) + 4);
    Button11 = form::button(GroupBox3, "Button11", QStringLiteral("设置"), kButtonX, rowY(3));

    form::label(GroupBox3, QStringLiteral("读取机器的序列号：    "), 16, rowY(4) + 4);
    Button14 = form::button(GroupBox3, "Button14", QStringLiteral("读取"), kButtonX, rowY(4));

    form::label(GroupBox3, QStringLiteral("重设置机器序列号：     "), 16, rowY(5) + 4);
    Edit9 = form::edit(GroupBox3, "Edit9", QStringLiteral("FF FF FF FF FF FF FF FF"), kInputX,
                       rowY(5) + 2, 130);
    Edit9->setCursorPosition(0); // the record reads from its first byte
    form::label(GroupBox3, QStringLiteral("8个字节     "), 296, rowY(5) + 4);
    Button13 = form::button(GroupBox3, "Button13", QStringLiteral("设置"), kButtonX, rowY(5));

    // Rows 6 to 8: the period edit stands before "周期", the count edit before "次数".
    struct Pattern {
        const char *label;
        const char *periodName;
        const char *periodLabel;
        const char *countName;
        const char *buttonName;
        QLineEdit **period;
        QLineEdit **count;
        QPushButton **button;
    };
    const Pattern patterns[] = {
        {"led的控制：", "Edit30", "  周期      ", "Edit31", "Button20", &Edit30, &Edit31,
         &Button20},
        {"led-R 的控制：", "Edit11", "  周期      ", "Edit12", "Button23", &Edit11, &Edit12,
         &Button23},
        {"buzzer的控制：", "Edit33", "  周期        ", "Edit34", "Button21", &Edit33, &Edit34,
         &Button21},
    };
    for (int i = 0; i < 3; ++i) {
        const Pattern &p = patterns[i];
        const int y = rowY(6 + i);
        form::label(GroupBox3, QString::fromUtf8(p.label), 16, y + 4);
        *p.period = form::edit(GroupBox3, p.periodName, QStringLiteral("16"), kInputX, y + 2, 33);
        form::label(GroupBox3, QString::fromUtf8(p.periodLabel), kInputX + 36, y + 4);
        *p.count = form::edit(GroupBox3, p.countName, QStringLiteral("03"), 262, y + 2, 33);
        form::label(GroupBox3, QStringLiteral("次数     "), 298, y + 4);
        *p.button = form::button(GroupBox3, p.buttonName, QStringLiteral("设置"), kButtonX + 2, y);
    }

    GroupBox11 =
        form::group(m_sheet, "GroupBox11", QStringLiteral("读卡器硬件状态切换"), 1, 424, 489, 107);
    form::label(GroupBox11, QStringLiteral("读卡器硬件状态切换：      "), 16, 28);
    Button52 = form::button(GroupBox11, "Button52", QStringLiteral("主动读卡"), 216, 24);
    Button53 = form::button(GroupBox11, "Button53", QStringLiteral("被动读卡"), 320, 24);
    highlightText(Button52);
    highlightText(Button53);
    form::label(GroupBox11, QStringLiteral("程序等待时间：   "), 16, 70);
    Edit22 = form::edit(GroupBox11, "Edit22", kDefaultWaitTime, 128, 66, 65);
    form::label(GroupBox11, QStringLiteral("毫秒（ms）"), 200, 70);
}

void SystemCommandsPage::connectHandlers() {
    m_road.onClick(Button12, [this] { Button12Click(); });
    m_road.onClick(Button4, [this] { Button4Click(); });
    m_road.onClick(Button11, [this] { Button11Click(); });
    m_road.onClick(Button14, [this] { Button14Click(); });
    m_road.onClick(Button13, [this] { Button13Click(); });
    m_road.onClick(Button20, [this] { Button20Click(); });
    m_road.onClick(Button23, [this] { Button23Click(); });
    m_road.onClick(Button21, [this] { Button21Click(); });
    m_road.onClick(Button52, [this] { Button52Click(); });
    m_road.onClick(Button53, [this] { Button53Click(); });
    QObject::connect(Edit22, &QLineEdit::textChanged, Edit22, [this] { Edit22Change(); });
    m_road.setWaitTime([this] { return waitTime(); });
}

void SystemCommandsPage::Button12Click() {
    m_road.run(systemcommands::setBaudRate(ComboBox5->currentText()));
}
void SystemCommandsPage::Button4Click() {
    m_road.run(systemcommands::readAddress());
}
void SystemCommandsPage::Button11Click() {
    m_road.run(systemcommands::setAddress(Edit4->text()));
}
void SystemCommandsPage::Button14Click() {
    m_road.run(systemcommands::readSerial());
}
void SystemCommandsPage::Button13Click() {
    m_road.run(systemcommands::setSerial(Edit9->text()));
}
void SystemCommandsPage::Button20Click() {
    m_road.run(systemcommands::setLed(Edit30->text(), Edit31->text()));
}
void SystemCommandsPage::Button23Click() {
    m_road.run(systemcommands::setLedR(Edit11->text(), Edit12->text()));
}
void SystemCommandsPage::Button21Click() {
    m_road.run(systemcommands::setBuzzer(Edit33->text(), Edit34->text()));
}
void SystemCommandsPage::Button52Click() {
    m_road.run(systemcommands::readingMode(true));
}
void SystemCommandsPage::Button53Click() {
    m_road.run(systemcommands::readingMode(false));
}

void SystemCommandsPage::Edit22Change() {
    bool ok = false;
    const int value = Edit22->text().toInt(&ok);
    if (!ok || value < 0)
        Edit22->setText(kDefaultWaitTime);
}

int SystemCommandsPage::waitTime() const {
    return strToInt(Edit22->text());
}
