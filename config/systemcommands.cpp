/*
 * Builds the widgets of the system command page on a sheet and turns each button click into one
 * command for the reader. The constructor builds first and connects second, because the
 * connections use the widget pointers that build() fills in. A handler takes the texts of its
 * edits at the moment of the click, passes them on as typed to a function of systemcommands, and
 * gives the command that comes back to Road::run. The road also receives a function for the wait
 * time, so it asks for the edit's present value and holds no copy.
 */
#include "systemcommands.h"

#include "errorbox.h"
#include "road.h"
#include "systemcommandslines.h"
#include "widgets.h"

#include <QPalette>

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char commandsGroup[] = "GroupBox3";
constexpr char baudRateCombo[] = "ComboBox5";
constexpr char setBaudRateButton[] = "Button12";
constexpr char readAddressButton[] = "Button4";
constexpr char addressEdit[] = "Edit4";
constexpr char setAddressButton[] = "Button11";
constexpr char readSerialButton[] = "Button14";
constexpr char serialEdit[] = "Edit9";
constexpr char setSerialButton[] = "Button13";
constexpr char ledPeriodEdit[] = "Edit30";
constexpr char ledCountEdit[] = "Edit31";
constexpr char setLedButton[] = "Button20";
constexpr char ledRPeriodEdit[] = "Edit11";
constexpr char ledRCountEdit[] = "Edit12";
constexpr char setLedRButton[] = "Button23";
constexpr char buzzerPeriodEdit[] = "Edit33";
constexpr char buzzerCountEdit[] = "Edit34";
constexpr char setBuzzerButton[] = "Button21";
constexpr char readingModeGroup[] = "GroupBox11";
constexpr char activeReadingButton[] = "Button52";
constexpr char passiveReadingButton[] = "Button53";
constexpr char waitTimeEdit[] = "Edit22";
} // namespace name

// Rows of the command group: label at x 16, inputs from x 160, button at the right.
constexpr int rowY(int row) {
    // Rows count from 1 and stand 48 apart: row 1 is at 24, row 5 at 24 + 48 * 4 = 216. Labels add
    // 4 and edits 2 to this, to line up with the button of the row.
    return 24 + 48 * (row - 1);
}
constexpr int kInputX = 160;
constexpr int kButtonX = 376;

// This is both the edit's first text and what a rejected entry turns back into, so it must itself
// pass the check in onWaitTimeChanged().
const QString kDefaultWaitTime = QStringLiteral("100");

// A button whose caption takes the highlight colour.
void highlightText(QPushButton *button) {
    // Starts from the button's own palette, so its other colours stay as they are. The highlight
    // colour is read once, here; the copy takes effect when setPalette() hands it back.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
    button->setPalette(palette);
}

} // namespace

// The handlers capture this and m_road is a reference, so the page must live as long as its
// widgets can be used, and the road as long as the page.
SystemCommandsPage::SystemCommandsPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void SystemCommandsPage::build() {
    commandsGroup = form::group(m_sheet, name::commandsGroup, tr("系统命令"), 1, 1, 489, 418);

    form::label(commandsGroup, tr("设置波特率:      "), 16, rowY(1) + 4);
    // The items are the same list that baudCode() searches, so an item picked here has a code. The
    // handler passes on the text and not the index.
    baudRateCombo = form::combo(commandsGroup, name::baudRateCombo, systemcommands::baudRates(),
                                true, kInputX, rowY(1) + 2, 89);
    baudRateCombo->setCurrentIndex(0);
    baudRateCombo->setToolTip(tr("待设置的波特率"));
    form::label(commandsGroup, tr("（要设置的波特率）              "), 254, rowY(1) + 4);
    setBaudRateButton =
        form::button(commandsGroup, name::setBaudRateButton, tr("设置"), kButtonX, rowY(1));

    form::label(commandsGroup, tr("读取机器ID号:         "), 16, rowY(2) + 4);
    readAddressButton =
        form::button(commandsGroup, name::readAddressButton, tr("读取"), kButtonX, rowY(2));

    form::label(commandsGroup, tr("重设置机器ID号：    "), 16, rowY(3) + 4);
    addressEdit = form::edit(commandsGroup, name::addressEdit, QStringLiteral("00"), kInputX,
                             rowY(3) + 2, 89);
    addressEdit->setToolTip(tr("要设置的新地址 ,十六进制表示。"));
    form::label(commandsGroup, tr("（范围0~FF）  "), 254, rowY(3) + 4);
    setAddressButton =
        form::button(commandsGroup, name::setAddressButton, tr("设置"), kButtonX, rowY(3));

    form::label(commandsGroup, tr("读取机器的序列号：    "), 16, rowY(4) + 4);
    readSerialButton =
        form::button(commandsGroup, name::readSerialButton, tr("读取"), kButtonX, rowY(4));

    form::label(commandsGroup, tr("重设置机器序列号：     "), 16, rowY(5) + 4);
    serialEdit = form::edit(commandsGroup, name::serialEdit,
                            QStringLiteral("FF FF FF FF FF FF FF FF"), kInputX, rowY(5) + 2, 130);
    serialEdit->setCursorPosition(0); // the record reads from its first byte
    form::label(commandsGroup, tr("8个字节     "), 296, rowY(5) + 4);
    setSerialButton =
        form::button(commandsGroup, name::setSerialButton, tr("设置"), kButtonX, rowY(5));

    // Rows 6 to 8: the period edit stands before "周期", the count edit before "次数".
    struct Pattern {
        const char *label;
        const char *periodName;
        const char *periodLabel;
        const char *countName;
        const char *buttonName;
        // The addresses of the page's own pointer members, through which the loop fills them in. A
        // plain widget pointer here would hold a copy and leave the member null.
        QLineEdit **period;
        QLineEdit **count;
        QPushButton **button;
    };
    // The order of the entries is the order of the rows. The texts carry QT_TR_NOOP because the
    // loop gives tr() a variable, from which lupdate cannot take a text.
    const Pattern patterns[] = {
        {QT_TR_NOOP("led的控制："), name::ledPeriodEdit, QT_TR_NOOP("  周期      "),
         name::ledCountEdit, name::setLedButton, &ledPeriodEdit, &ledCountEdit, &setLedButton},
        {QT_TR_NOOP("led-R 的控制："), name::ledRPeriodEdit, QT_TR_NOOP("  周期      "),
         name::ledRCountEdit, name::setLedRButton, &ledRPeriodEdit, &ledRCountEdit, &setLedRButton},
        {QT_TR_NOOP("buzzer的控制："), name::buzzerPeriodEdit, QT_TR_NOOP("  周期        "),
         name::buzzerCountEdit, name::setBuzzerButton, &buzzerPeriodEdit, &buzzerCountEdit,
         &setBuzzerButton},
    };
    // The bound is the number of entries in the table; a further pattern needs it raised as well.
    for (int i = 0; i < 3; ++i) {
        const Pattern &p = patterns[i];
        // The commands above fill rows 1 to 5, so the three entries go to rows 6, 7 and 8: y is
        // 264, 312 and 360.
        const int y = rowY(6 + i);
        form::label(commandsGroup, tr(p.label), 16, y + 4);
        *p.period =
            form::edit(commandsGroup, p.periodName, QStringLiteral("16"), kInputX, y + 2, 33);
        form::label(commandsGroup, tr(p.periodLabel), kInputX + 36, y + 4);
        *p.count = form::edit(commandsGroup, p.countName, QStringLiteral("03"), 262, y + 2, 33);
        form::label(commandsGroup, tr("次数     "), 298, y + 4);
        *p.button = form::button(commandsGroup, p.buttonName, tr("设置"), kButtonX + 2, y);
    }

    readingModeGroup =
        form::group(m_sheet, name::readingModeGroup, tr("读卡器硬件状态切换"), 1, 424, 489, 107);
    form::label(readingModeGroup, tr("读卡器硬件状态切换：      "), 16, 28);
    activeReadingButton =
        form::button(readingModeGroup, name::activeReadingButton, tr("主动读卡"), 216, 24);
    passiveReadingButton =
        form::button(readingModeGroup, name::passiveReadingButton, tr("被动读卡"), 320, 24);
    highlightText(activeReadingButton);
    highlightText(passiveReadingButton);
    form::label(readingModeGroup, tr("程序等待时间：   "), 16, 70);
    // The first text is set before connectHandlers() connects textChanged, so it does not pass
    // through onWaitTimeChanged().
    waitTimeEdit = form::edit(readingModeGroup, name::waitTimeEdit, kDefaultWaitTime, 128, 66, 65);
    form::label(readingModeGroup, tr("毫秒（ms）"), 200, 70);
}

// Clicks go through Road::onClick and not through a direct connection, which leaves it to the road
// how a click reaches its handler. The handlers are public and can also be called without a click.
void SystemCommandsPage::connectHandlers() {
    m_road.onClick(setBaudRateButton, [this] { onSetBaudRate(); });
    m_road.onClick(readAddressButton, [this] { onReadAddress(); });
    m_road.onClick(setAddressButton, [this] { onSetAddress(); });
    m_road.onClick(readSerialButton, [this] { onReadSerial(); });
    m_road.onClick(setSerialButton, [this] { onSetSerial(); });
    m_road.onClick(setLedButton, [this] { onSetLed(); });
    m_road.onClick(setLedRButton, [this] { onSetLedR(); });
    m_road.onClick(setBuzzerButton, [this] { onSetBuzzer(); });
    m_road.onClick(activeReadingButton, [this] { onActiveReading(); });
    m_road.onClick(passiveReadingButton, [this] { onPassiveReading(); });
    // A plain connection, since a change of the wait time sends no command. The edit is also the
    // context object, so the connection ends together with it.
    QObject::connect(waitTimeEdit, &QLineEdit::textChanged, waitTimeEdit,
                     [this] { onWaitTimeChanged(); });
    m_road.setWaitTime([this] { return waitTime(); });
}

void SystemCommandsPage::onSetBaudRate() {
    m_road.run(systemcommands::setBaudRate(baudRateCombo->currentText()));
}
void SystemCommandsPage::onReadAddress() {
    m_road.run(systemcommands::readAddress());
}
void SystemCommandsPage::onSetAddress() {
    // The typed text follows the command byte directly: 05 in the edit gives the command text
    // 8005.
    m_road.run(systemcommands::setAddress(addressEdit->text()));
}
void SystemCommandsPage::onReadSerial() {
    // Sends the same 83 as onReadAddress(); the two differ in the bytes of the reply they show.
    m_road.run(systemcommands::readSerial());
}
void SystemCommandsPage::onSetSerial() {
    // The blanks between the bytes stay in the command text: the preset record gives 82FF FF and
    // so on.
    m_road.run(systemcommands::setSerial(serialEdit->text()));
}
void SystemCommandsPage::onSetLed() {
    m_road.run(systemcommands::setLed(ledPeriodEdit->text(), ledCountEdit->text()));
}
void SystemCommandsPage::onSetLedR() {
    m_road.run(systemcommands::setLedR(ledRPeriodEdit->text(), ledRCountEdit->text()));
}
void SystemCommandsPage::onSetBuzzer() {
    m_road.run(systemcommands::setBuzzer(buzzerPeriodEdit->text(), buzzerCountEdit->text()));
}
void SystemCommandsPage::onActiveReading() {
    // True gives the text 0f01; onPassiveReading() passes false and gets 0f02.
    m_road.run(systemcommands::readingMode(true));
}
void SystemCommandsPage::onPassiveReading() {
    m_road.run(systemcommands::readingMode(false));
}

// Runs on each change of the text, so emptying the edit also brings 100 back, because an empty
// text is no number. setText() changes the text again, and the handler then meets a value that
// passes. 0 is accepted.
void SystemCommandsPage::onWaitTimeChanged() {
    bool ok = false;
    // ok is false for a text such as 1a and also for a number too large for an int, so neither
    // stays in the edit.
    const int value = waitTimeEdit->text().toInt(&ok);
    if (!ok || value < 0)
        waitTimeEdit->setText(kDefaultWaitTime);
}

int SystemCommandsPage::waitTime() const {
    // Converts at the time of the call, so the result follows the edit without a stored copy.
    return strToInt(waitTimeEdit->text());
}
