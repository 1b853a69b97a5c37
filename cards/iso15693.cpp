#include "iso15693.h"

#include "iso15693lines.h"

#include "../ui/errorbox.h"
#include "../ui/pagecontrol.h"
#include "../ui/tform1.h"
#include "../ui/widgets.h"

#include <QEvent>

#include <algorithm>

namespace {

// The thin lines between the rows, and the page control whose width clips them.
constexpr int kLineRows[] = {2, 34, 88, 187, 223, 265, 313, 359, 399, 447, 519};
constexpr int kLineWidth = 864;
constexpr int kLineHeight = 2;

// The repeat boxes wait the wait time and these ms more.
constexpr int kRepeatExtraMs = 10;
constexpr int kInventoryWaitMs = 1000;
constexpr int kWaitMs = 500;

QString text(const QLineEdit *edit) {
    return edit ? edit->text() : QString();
}

// The label before a flag list.
QLabel *flagLabel(QWidget *sheet, int y) {
    return form::label(sheet, QStringLiteral("标志位    "), 99, y);
}

} // namespace

Iso15693Page::Iso15693Page(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {
    buildRows();

    f.onClick(Button37, [this] { Button37Click(); });
    f.onClick(Button38, [this] { Button38Click(); });
    f.onClick(Button39, [this] { Button39Click(); });
    f.onToggle(CheckBox5, [this] { CheckBox5Click(); });
    f.onToggle(CheckBox6, [this] { CheckBox6Click(); });
    f.onToggle(CheckBox7, [this] { CheckBox7Click(); });
    f.onClick(Button40, [this] { Button40Click(); });
    f.onClick(Button42, [this] { Button42Click(); });
    f.onClick(Button44, [this] { Button44Click(); });
    f.onClick(Button45, [this] { Button45Click(); });
    f.onClick(Button46, [this] { Button46Click(); });
    f.onClick(Button47, [this] { Button47Click(); });
    f.onClick(Button48, [this] { Button48Click(); });
    f.onClick(Button49, [this] { Button49Click(); });
}

void Iso15693Page::buildRows() {
    QWidget *s = m_sheet;
    // The form's lines run 864 wide; the page is narrower, so they end at its edge.
    const int lineWidth = std::min(kLineWidth, f.PageControl1->width());
    for (int y : kLineRows)
        m_lines << form::line(s, 0, y, lineWidth, kLineHeight);
    s->installEventFilter(this);

    const QStringList flags = iso15693::flagItems();
    auto flagList = [&](const char *name, int y) {
        QComboBox *list = form::combo(s, name, flags, false, 40, y, 57);
        flagLabel(s, y + 3);
        return list;
    };

    // Inventory.
    Button37 = form::button(s, "Button37", QStringLiteral("防冲突"), 405, 8);
    CheckBox5 = form::checkBox(s, "CheckBox5", QStringLiteral("连续读   "), 337, 11, 66);

    // Read blocks: first block, number of blocks; the UID on a second line.
    ComboBox10 = flagList("ComboBox10", 40);
    Edit14 = form::edit(s, "Edit14", QStringLiteral("01"), 163, 40, 25);
    form::label(s, QStringLiteral("起始块  "), 191, 43);
    Edit13 = form::edit(s, "Edit13", QStringLiteral("05"), 245, 40, 25);
    form::label(s, QStringLiteral("块数量  "), 273, 43);
    CheckBox6 = form::checkBox(s, "CheckBox6", QStringLiteral("连续读     "), 337, 42, 66);
    Button38 = form::button(s, "Button38", QStringLiteral("卡片读"), 405, 37);
    Edit55 = form::edit(s, "Edit55", QString(), 40, 64, 201);
    form::label(s, QStringLiteral("卡的uid信息    "), 243, 67);

    // Write blocks: first block, number of blocks; data and UID on a second line.
    ComboBox11 = flagList("ComboBox11", 99);
    Edit48 = form::edit(s, "Edit48", QStringLiteral("05"), 163, 99, 25);
    form::label(s, QStringLiteral("起始块  "), 191, 102);
    Edit49 = form::edit(s, "Edit49", QStringLiteral("01"), 245, 99, 25);
    form::label(s, QStringLiteral("块数量  "), 273, 102);
    CheckBox7 = form::checkBox(s, "CheckBox7", QStringLiteral("连续写   "), 337, 101, 66);
    Button39 = form::button(s, "Button39", QStringLiteral("卡片写"), 406, 96, 75, 27);
    Edit16 = form::edit(s, "Edit16", QStringLiteral("11 22 33 44"), 40, 126);
    form::label(s, QStringLiteral("要写的数据    "), 163, 129);
    Edit50 = form::edit(s, "Edit50", QString(), 244, 126);
    form::label(s, QStringLiteral("卡uid  "), 367, 129);

    // Lock block.
    ComboBox12 = flagList("ComboBox12", 160);
    Edit18 = form::edit(s, "Edit18", QStringLiteral("05"), 163, 160, 25);
    form::label(s, QStringLiteral("要锁的块号           "), 191, 163);
    Button40 = form::button(s, "Button40", QStringLiteral("锁定块"), 405, 158, 75, 27);

    // Select.
    ComboBox13 = flagList("ComboBox13", 196);
    Edit19 = form::edit(s, "Edit19", QString(), 163, 196, 150);
    form::label(s, QStringLiteral("卡的uid信息  "), 315, 199);
    Button42 = form::button(s, "Button42", QStringLiteral("选择卡"), 405, 194);

    // Write AFI, lock AFI.
    ComboBox14 = flagList("ComboBox14", 233);
    Edit15 = form::edit(s, "Edit15", QStringLiteral("06"), 163, 233, 25);
    form::label(s, QStringLiteral("AFI"), 191, 236);
    Edit28 = form::edit(s, "Edit28", QString(), 220, 233);
    form::label(s, QStringLiteral("卡uid  "), 343, 236);
    Button44 = form::button(s, "Button44", QStringLiteral("写AFI"), 405, 231);

    ComboBox15 = flagList("ComboBox15", 278);
    Edit32 = form::edit(s, "Edit32", QString(), 163, 278, 150);
    form::label(s, QStringLiteral("卡的uid信息  "), 315, 281);
    Button45 = form::button(s, "Button45", QStringLiteral("锁定AFI"), 405, 276);

    // Write DSFID, lock DSFID.
    ComboBox16 = flagList("ComboBox16", 324);
    Edit17 = form::edit(s, "Edit17", QStringLiteral("08"), 163, 324, 25);
    form::label(s, QStringLiteral("DSFID"), 191, 327);
    Edit36 = form::edit(s, "Edit36", QString(), 230, 324, 111);
    form::label(s, QStringLiteral("卡uid  "), 343, 327);
    Button46 = form::button(s, "Button46", QStringLiteral("写DSFID"), 405, 322);

    ComboBox17 = flagList("ComboBox17", 369);
    Edit38 = form::edit(s, "Edit38", QString(), 163, 369, 150);
    form::label(s, QStringLiteral("卡的uid信息  "), 315, 372);
    Button47 = form::button(s, "Button47", QStringLiteral("锁定DSFID"), 405, 367);

    // System information.
    ComboBox18 = flagList("ComboBox18", 415);
    Edit41 = form::edit(s, "Edit41", QString(), 163, 415, 150);
    form::label(s, QStringLiteral("卡的uid信息  "), 315, 418);
    Button48 = form::button(s, "Button48", QStringLiteral("系统信息"), 405, 413);

    // Block security status: first block, number of blocks; the UID below
    // the first block, without a label.
    ComboBox19 = flagList("ComboBox19", 461);
    Edit21 = form::edit(s, "Edit21", QStringLiteral("00"), 163, 461, 25);
    form::label(s, QStringLiteral("起始块号  "), 191, 464);
    Edit20 = form::edit(s, "Edit20", QStringLiteral("05"), 255, 461, 25);
    form::label(s, QStringLiteral("数据长度  "), 283, 464);
    Edit43 = form::edit(s, "Edit43", QString(), 163, 489, 150);
    Button49 = form::button(s, "Button49", QStringLiteral("块安全位"), 405, 459);
}

bool Iso15693Page::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_sheet && event->type() == QEvent::Resize)
        for (QFrame *line : m_lines)
            line->resize(std::min(kLineWidth, m_sheet->width()), line->height());
    return QObject::eventFilter(watched, event);
}

// --- Inventory, read and write --------------------------------------------------

void Iso15693Page::Button37Click() {
    // Flags 06 (high data rate, inventory), no AFI, mask length 0.
    f.road(QStringLiteral("10") + QStringLiteral("060000"), kInventoryWaitMs,
           QStringLiteral("操作失败   "), [this](const rfid::Reply &r) {
               f.addEntries(iso15693::inventoryHead(r, TForm1::t()));
               // A card line that does not fit ends the listing; the closing
               // line still follows.
               try {
                   f.addEntries(iso15693::inventoryCardLines(r));
               } catch (const SystemError &) {
                   f.addEntry(iso15693::inventoryCardLineFailed());
               }
               f.addEntry(QStringLiteral("\r"));
           });
}

void Iso15693Page::Button38Click() {
    const QString flag = iso15693::flagByte(ComboBox10->currentText());
    QString command = QStringLiteral("11") + flag + Edit14->text() + Edit13->text();
    if (iso15693::isAddressed(flag))
        command += Edit55->text();
    f.road(command, kWaitMs, QStringLiteral("读卡失败   "), iso15693::readLines);
}

void Iso15693Page::Button39Click() {
    const QString flag = iso15693::flagByte(ComboBox11->currentText());
    // The UID stands between the block count and the data.
    QString command = QStringLiteral("12") + flag + Edit48->text() + Edit49->text();
    if (iso15693::isAddressed(flag))
        command += Edit50->text();
    command += Edit16->text();
    f.road(command, kWaitMs, QStringLiteral("写卡失败   "), [this](const rfid::Reply &) {
        f.addEntries(iso15693::doneLines(QStringLiteral("写卡操作成功   "), TForm1::t()));
    });
}

// The repeat loops call the handler itself, so a full log ends the loop.
void Iso15693Page::CheckBox5Click() {
    f.repeatLoop(CheckBox5, {[this] { Button37Click(); }}, TForm1::Wait::Delay, kRepeatExtraMs);
}

void Iso15693Page::CheckBox6Click() {
    f.repeatLoop(CheckBox6, {[this] { Button38Click(); }}, TForm1::Wait::Delay, kRepeatExtraMs);
}

void Iso15693Page::CheckBox7Click() {
    f.repeatLoop(CheckBox7, {[this] { Button39Click(); }}, TForm1::Wait::Delay, kRepeatExtraMs);
}

// --- Lock, select, AFI and DSFID -------------------------------------------------

void Iso15693Page::manage(const QString &code, QComboBox *flags, QLineEdit *value, QLineEdit *uid,
                          const QString &successText, const QString &failureText) {
    const QString flag = iso15693::flagByte(flags->currentText());
    // The value always precedes the UID.
    QString command = code + flag + text(value);
    if (uid && iso15693::isAddressed(flag))
        command += uid->text();
    f.road(command, kWaitMs, failureText, [this, successText](const rfid::Reply &) {
        f.addEntries(iso15693::doneLines(successText, TForm1::t()));
    });
}

void Iso15693Page::Button40Click() {
    // The row has no UID edit: addressed mode sends the block number alone.
    manage(QStringLiteral("13"), ComboBox12, Edit18, nullptr, QStringLiteral("锁操作成功   "),
           QStringLiteral("锁操作失败   "));
}

void Iso15693Page::Button42Click() {
    // Select names its tag whatever the flag byte: the UID always goes along.
    manage(QStringLiteral("15"), ComboBox13, Edit19, nullptr, QStringLiteral("选择卡操作成功   "),
           QStringLiteral("选择卡操作失败   "));
}

void Iso15693Page::Button44Click() {
    manage(QStringLiteral("17"), ComboBox14, Edit15, Edit28, QStringLiteral("写AFI操作成功   "),
           QStringLiteral("写AFI操作失败   "));
}

void Iso15693Page::Button45Click() {
    manage(QStringLiteral("18"), ComboBox15, nullptr, Edit32, QStringLiteral("锁定AFI操作成功   "),
           QStringLiteral("锁定AFI操作失败   "));
}

void Iso15693Page::Button46Click() {
    manage(QStringLiteral("19"), ComboBox16, Edit17, Edit36, QStringLiteral("写DSFID操作成功   "),
           QStringLiteral("写DSFID操作失败   "));
}

void Iso15693Page::Button47Click() {
    manage(QStringLiteral("1A"), ComboBox17, nullptr, Edit38,
           QStringLiteral("锁定DSFID操作成功   "), QStringLiteral("锁定DSFID操作失败   "));
}

// --- System information and block security ------------------------------------------

void Iso15693Page::Button48Click() {
    const QString flag = iso15693::flagByte(ComboBox18->currentText());
    QString command = QStringLiteral("1B") + flag;
    if (iso15693::isAddressed(flag))
        command += Edit41->text();
    f.road(command, kWaitMs, QStringLiteral("操作失败   "), iso15693::systemInformationLines);
}

void Iso15693Page::Button49Click() {
    const QString flag = iso15693::flagByte(ComboBox19->currentText());
    QString command = QStringLiteral("1C") + flag + Edit21->text() + Edit20->text();
    if (iso15693::isAddressed(flag))
        command += Edit43->text();
    f.road(command, kWaitMs, QStringLiteral("读卡块安全位失败   "), iso15693::blockSecurityLines);
}
