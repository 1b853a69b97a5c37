#include "systemcommands.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

#include <QPalette>

namespace {

// Every system command but the reading mode waits this long for its reply.
constexpr int kWaitMs = 300;

// Rows of GroupBox3: label at x 16, inputs from x 160, button at the right.
constexpr int rowY(int row) {
    return 24 + 48 * (row - 1);
}
constexpr int kInputX = 160;
constexpr int kButtonX = 376;

QString digits(const std::string &text) {
    return QString::fromStdString(text);
}

// A button whose caption takes the highlight colour.
void highlightText(QPushButton *button) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    button->setPalette(palette);
}

} // namespace

SystemCommandsPage::SystemCommandsPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {
    GroupBox3 = form::group(m_sheet, "GroupBox3", QStringLiteral("系统命令"), 1, 1, 489, 418);

    form::label(GroupBox3, QStringLiteral("设置波特率:      "), 16, rowY(1) + 4);
    ComboBox5 =
        form::combo(GroupBox3, "ComboBox5",
                    {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("57600"), QStringLiteral("115200")},
                    true, kInputX, rowY(1) + 2, 89);
    ComboBox5->setCurrentIndex(0);
    ComboBox5->setToolTip(QStringLiteral("待设置的波特率"));
    form::label(GroupBox3, QStringLiteral("（要设置的波特率）              "), 254, rowY(1) + 4);
    auto *button12 = form::button(GroupBox3, "Button12", QStringLiteral("设置"), kButtonX, rowY(1));

    form::label(GroupBox3, QStringLiteral("读取机器ID号:         "), 16, rowY(2) + 4);
    auto *button4 = form::button(GroupBox3, "Button4", QStringLiteral("读取"), kButtonX, rowY(2));

    form::label(GroupBox3, QStringLiteral("重设置机器ID号：    "), 16, rowY(3) + 4);
    Edit4 = form::edit(GroupBox3, "Edit4", QStringLiteral("00"), kInputX, rowY(3) + 2, 89);
    Edit4->setToolTip(QStringLiteral("要设置的新地址 ,十六进制表示。"));
    form::label(GroupBox3, QStringLiteral("（范围0~FF）  "), 254, rowY(3) + 4);
    auto *button11 = form::button(GroupBox3, "Button11", QStringLiteral("设置"), kButtonX, rowY(3));

    form::label(GroupBox3, QStringLiteral("读取机器的序列号：    "), 16, rowY(4) + 4);
    auto *button14 = form::button(GroupBox3, "Button14", QStringLiteral("读取"), kButtonX, rowY(4));

    form::label(GroupBox3, QStringLiteral("重设置机器序列号：     "), 16, rowY(5) + 4);
    Edit9 = form::edit(GroupBox3, "Edit9", QStringLiteral("FF FF FF FF FF FF FF FF"), kInputX,
                       rowY(5) + 2, 130);
    Edit9->setCursorPosition(0); // the record reads from its first byte
    form::label(GroupBox3, QStringLiteral("8个字节     "), 296, rowY(5) + 4);
    auto *button13 = form::button(GroupBox3, "Button13", QStringLiteral("设置"), kButtonX, rowY(5));

    // Rows 6 to 8: the period edit stands before "周期", the count edit before "次数".
    struct Pattern {
        const char *label;
        const char *periodName;
        const char *periodLabel;
        const char *countName;
        const char *buttonName;
    };
    const Pattern patterns[] = {
        {"led的控制：", "Edit30", "  周期      ", "Edit31", "Button20"},
        {"led-R 的控制：", "Edit11", "  周期      ", "Edit12", "Button23"},
        {"buzzer的控制：", "Edit33", "  周期        ", "Edit34", "Button21"},
    };
    QLineEdit **edits[][2] = {{&Edit30, &Edit31}, {&Edit11, &Edit12}, {&Edit33, &Edit34}};
    QPushButton *patternButtons[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Pattern &p = patterns[i];
        const int y = rowY(6 + i);
        form::label(GroupBox3, QString::fromUtf8(p.label), 16, y + 4);
        *edits[i][0] =
            form::edit(GroupBox3, p.periodName, QStringLiteral("16"), kInputX, y + 2, 33);
        form::label(GroupBox3, QString::fromUtf8(p.periodLabel), kInputX + 36, y + 4);
        *edits[i][1] = form::edit(GroupBox3, p.countName, QStringLiteral("03"), 262, y + 2, 33);
        form::label(GroupBox3, QStringLiteral("次数     "), 298, y + 4);
        patternButtons[i] =
            form::button(GroupBox3, p.buttonName, QStringLiteral("设置"), kButtonX + 2, y);
    }

    GroupBox11 =
        form::group(m_sheet, "GroupBox11", QStringLiteral("读卡器硬件状态切换"), 1, 424, 489, 107);
    form::label(GroupBox11, QStringLiteral("读卡器硬件状态切换：      "), 16, 28);
    auto *button52 = form::button(GroupBox11, "Button52", QStringLiteral("主动读卡"), 216, 24);
    auto *button53 = form::button(GroupBox11, "Button53", QStringLiteral("被动读卡"), 320, 24);
    highlightText(button52);
    highlightText(button53);
    form::label(GroupBox11, QStringLiteral("程序等待时间：   "), 16, 70);
    // The wait time of the repeat boxes lives on this page.
    f.Edit22->setParent(GroupBox11);
    f.Edit22->setGeometry(128, 66, 65, 21);
    f.Edit22->show();
    form::label(GroupBox11, QStringLiteral("毫秒（ms）"), 200, 70);

    f.onClick(button12, [this] { Button12Click(); });
    f.onClick(button4, [this] { Button4Click(); });
    f.onClick(button11, [this] { Button11Click(); });
    f.onClick(button14, [this] { Button14Click(); });
    f.onClick(button13, [this] { Button13Click(); });
    f.onClick(patternButtons[0], [this] { Button20Click(); });
    f.onClick(patternButtons[1], [this] { Button23Click(); });
    f.onClick(patternButtons[2], [this] { Button21Click(); });
    f.onClick(button52, [this] { Button52Click(); });
    f.onClick(button53, [this] { Button53Click(); });
}

QString SystemCommandsPage::baudCode(const QString &text) {
    static const char *const kRates[] = {"9600", "19200", "38400", "57600", "115200"};
    for (int code = 0; code < 5; ++code)
        if (text == QLatin1String(kRates[code]))
            return QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
    return {};
}

QString SystemCommandsPage::addressLine(const rfid::Reply &reply, const QString &t) {
    return QStringLiteral("系统地址为 : ") + digits(reply.byte(4)) + QStringLiteral("   ") + t +
           QStringLiteral("\r\n");
}

QStringList SystemCommandsPage::serialLines(const rfid::Reply &reply, const QString &t) {
    return {QStringLiteral("读序列号成功   ") + t,
            QStringLiteral("地址为：") + digits(reply.byte(4)),
            QStringLiteral("序列号为：") + digits(reply.run(5, 12)) + QStringLiteral("\r\n")};
}

void SystemCommandsPage::simple(const QString &commandText, const QString &successText,
                                const QString &failureText) {
    f.road(commandText, kWaitMs, failureText, [this, successText](const rfid::Reply &) {
        f.addEntry(successText + TForm1::t() + QStringLiteral("\r\n"));
    });
}

void SystemCommandsPage::Button12Click() {
    simple(QStringLiteral("81") + baudCode(ComboBox5->currentText()),
           QStringLiteral("波特率设置成功   "), QStringLiteral("波特率设置失败   "));
}

void SystemCommandsPage::Button4Click() {
    f.road(QStringLiteral("83"), kWaitMs, QStringLiteral("操作失败        "),
           [this](const rfid::Reply &reply) { f.addEntry(addressLine(reply, TForm1::t())); });
}

void SystemCommandsPage::Button11Click() {
    // The reader takes the new address; later frames still carry setadd's.
    simple(QStringLiteral("80") + Edit4->text(), QStringLiteral("读写器地址设置成功   "),
           QStringLiteral("读写器地址设置失败   "));
}

void SystemCommandsPage::Button14Click() {
    f.road(QStringLiteral("83"), kWaitMs, QStringLiteral("读序列号失败   "), serialLines);
}

void SystemCommandsPage::Button13Click() {
    simple(QStringLiteral("82") + Edit9->text(), QStringLiteral("机器序列号设置成功   "),
           QStringLiteral("机器序列号设置失败   "));
}

void SystemCommandsPage::Button20Click() {
    simple(QStringLiteral("88") + Edit30->text() + Edit31->text(),
           QStringLiteral("设置LED操作成功   "), QStringLiteral("设置LED操作失败   "));
}

void SystemCommandsPage::Button23Click() {
    simple(QStringLiteral("87") + Edit11->text() + Edit12->text(),
           QStringLiteral("设置LED-R操作成功   "), QStringLiteral("设置LED-R操作失败   "));
}

void SystemCommandsPage::Button21Click() {
    simple(QStringLiteral("89") + Edit33->text() + Edit34->text(),
           QStringLiteral("设置BUZ操作成功   "), QStringLiteral("设置BUZ操作失败   "));
}

// The reading mode goes out and the reply is kept as the reply text, but the
// reader's answer is not waited for nor reported.
void SystemCommandsPage::Button52Click() {
    f.Send(QStringLiteral("0f01"));
}
void SystemCommandsPage::Button53Click() {
    f.Send(QStringLiteral("0f02"));
}
