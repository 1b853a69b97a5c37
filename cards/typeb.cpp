#include "typeb.h"

#include "exchange.h"
#include "road.h"
#include "typeblines.h"
#include "widgets.h"

TypeBPage::TypeBPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void TypeBPage::build() {
    buildTypeBGroup();
    buildIdCardGroup();
}

void TypeBPage::buildTypeBGroup() {
    GroupBox21 = form::group(m_sheet, "GroupBox21", QStringLiteral("ISO14443 Type-B Commands"), 6,
                             6, 503, 251);
    QWidget *g = GroupBox21;

    Button31 = form::button(g, "Button31", QStringLiteral("卡请求"), 380, 17, 87);
    CheckBox11 = form::checkBox(g, "CheckBox11", QStringLiteral("连续读      "), 294, 20);
    form::line(g, 8, 52, 487);

    // Anticollision and card reset are not offered: nothing enables these two.
    Button32 = form::button(g, "Button32", QStringLiteral("防冲突"), 380, 64, 87);
    Button32->setEnabled(false);
    form::line(g, 8, 99, 487);

    Label86 = form::label(g, QStringLiteral("请输入卡ID号码：         "), 14, 124, "Label86");
    Edit76 = form::edit(g, "Edit76", QStringLiteral("41 30 0A 10"), 176, 119, 121);
    Edit76->setToolTip(QStringLiteral("insert card number"));
    Button33 = form::button(g, "Button33", QStringLiteral("Attrib"), 380, 115, 87);
    form::line(g, 8, 152, 487);

    Button34 = form::button(g, "Button34", QStringLiteral("复位卡"), 380, 166, 87);
    Button34->setEnabled(false);
    form::line(g, 8, 201, 487);

    Label87 = form::label(g, QStringLiteral("数据：    "), 14, 224, "Label87");
    Edit77 = form::edit(g, "Edit77", QStringLiteral("05 00 00"), 56, 222, 313);
    Edit77->setToolTip(QStringLiteral("data"));
    Button36 = form::button(g, "Button36", QStringLiteral("发送数据"), 380, 217, 87);
}

void TypeBPage::buildIdCardGroup() {
    GroupBox22 =
        form::group(m_sheet, "GroupBox22", QStringLiteral("第二代居民身份证"), 6, 263, 504, 265);
    QWidget *g = GroupBox22;

    Label35 = form::label(g, QStringLiteral("读身份证ID号：     "), 24, 32, "Label35");
    CheckBox13 = form::checkBox(g, "CheckBox13", QStringLiteral("连续读      "), 287, 28);
    Button19 = form::button(g, "Button19", QStringLiteral("读取"), 384, 24);

    Label36 = form::label(g, QStringLiteral("读身份证文件ID号：   "), 24, 80, "Label36");
    CheckBox14 = form::checkBox(g, "CheckBox14", QStringLiteral("连续读      "), 287, 76);
    Button22 = form::button(g, "Button22", QStringLiteral("读取"), 384, 80);
}

void TypeBPage::connectHandlers() {
    m_road.onClick(Button31, [this] { Button31Click(); });
    m_road.onClick(Button33, [this] { Button33Click(); });
    m_road.onClick(Button36, [this] { Button36Click(); });
    m_road.onToggle(CheckBox11, [this] { CheckBox11Click(); });
    m_road.onClick(Button19, [this] { Button19Click(); });
    m_road.onClick(Button22, [this] { Button22Click(); });
    m_road.onToggle(CheckBox13, [this] { CheckBox13Click(); });
    m_road.onToggle(CheckBox14, [this] { CheckBox14Click(); });
}

QList<QCheckBox *> TypeBPage::pageChangeBoxes() const {
    return {CheckBox11};
}

// --- Type B commands -----------------------------------------------------------

void TypeBPage::Button31Click() {
    m_road.run(typeb::cardRequest());
}

void TypeBPage::Button33Click() {
    m_road.run(typeb::attrib(Edit76->text()));
}

// Send data reports through its own status table. Data that do not fit into
// one frame are not sent at all.
void TypeBPage::Button36Click() {
    if (const std::optional<texts::Command> command = typeb::sendData(Edit77->text()))
        m_road.run(*command);
    else
        m_road.addEntry(QString::fromUtf8(rfid::kTooLongText.data(),
                                          static_cast<qsizetype>(rfid::kTooLongText.size())));
}

void TypeBPage::CheckBox11Click() {
    m_road.repeatLoop(CheckBox11, {[this] { Button31Click(); }}, Road::Wait::Delay, 10);
}

// --- Resident ID card ------------------------------------------------------------

void TypeBPage::Button19Click() {
    m_road.run(typeb::idCardId());
}
void TypeBPage::Button22Click() {
    m_road.run(typeb::idCardFileId());
}

void TypeBPage::CheckBox13Click() {
    m_road.repeatLoop(CheckBox13, {[this] { Button19Click(); }}, Road::Wait::Delayy, 0);
}

void TypeBPage::CheckBox14Click() {
    m_road.repeatLoop(CheckBox14, {[this] { Button22Click(); }}, Road::Wait::Delayy, 0);
}
