#include "iso15693.h"

#include "iso15693lines.h"
#include "road.h"
#include "widgets.h"

#include <QEvent>

#include <algorithm>

namespace {

// The thin lines between the rows, and the page control whose width clips them.
constexpr int kLineRows[] = {2, 34, 88, 187, 223, 265, 313, 359, 399, 447, 519};
constexpr int kLineWidth = 864;
constexpr int kLineHeight = 2;

// The repeat boxes wait the wait time and these ms more.
constexpr int kRepeatExtraMs = 10;

// The label before a flag list.
QLabel *flagLabel(QWidget *sheet, int y) {
    return form::label(sheet, QStringLiteral("标志位    "), 99, y);
}

} // namespace

Iso15693Page::Iso15693Page(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void Iso15693Page::connectHandlers() {
    m_road.onClick(Button37, [this] { Button37Click(); });
    m_road.onClick(Button38, [this] { Button38Click(); });
    m_road.onClick(Button39, [this] { Button39Click(); });
    m_road.onToggle(CheckBox5, [this] { CheckBox5Click(); });
    m_road.onToggle(CheckBox6, [this] { CheckBox6Click(); });
    m_road.onToggle(CheckBox7, [this] { CheckBox7Click(); });
    m_road.onClick(Button40, [this] { Button40Click(); });
    m_road.onClick(Button42, [this] { Button42Click(); });
    m_road.onClick(Button44, [this] { Button44Click(); });
    m_road.onClick(Button45, [this] { Button45Click(); });
    m_road.onClick(Button46, [this] { Button46Click(); });
    m_road.onClick(Button47, [this] { Button47Click(); });
    m_road.onClick(Button48, [this] { Button48Click(); });
    m_road.onClick(Button49, [this] { Button49Click(); });
}

void Iso15693Page::formCreate() {
    // By item index: "TI" 0, "Philips" 1, "uid" 2, "Other" 3.
    const std::pair<QComboBox *, int> starts[] = {
        {ComboBox10, 1}, {ComboBox11, 0}, {ComboBox12, 1}, {ComboBox13, 2}, {ComboBox14, 1},
        {ComboBox15, 1}, {ComboBox16, 1}, {ComboBox17, 1}, {ComboBox18, 1}, {ComboBox19, 1}};
    for (const auto &[list, index] : starts)
        list->setCurrentIndex(index);
}

QList<QCheckBox *> Iso15693Page::pageChangeBoxes() const {
    return {CheckBox5, CheckBox6, CheckBox7};
}

void Iso15693Page::build() {
    QWidget *s = m_sheet;
    // The form's lines run 864 wide; the page is narrower, so they end at its edge.
    const int lineWidth = std::min(kLineWidth, s->width());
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
    m_road.run(iso15693::inventory());
}

void Iso15693Page::Button38Click() {
    m_road.run(
        iso15693::read(ComboBox10->currentText(), Edit14->text(), Edit13->text(), Edit55->text()));
}

void Iso15693Page::Button39Click() {
    m_road.run(iso15693::write(ComboBox11->currentText(), Edit48->text(), Edit49->text(),
                               Edit50->text(), Edit16->text()));
}

void Iso15693Page::CheckBox5Click() {
    m_road.repeatLoop(CheckBox5, {[this] { Button37Click(); }}, Road::Wait::Delay, kRepeatExtraMs);
}

void Iso15693Page::CheckBox6Click() {
    m_road.repeatLoop(CheckBox6, {[this] { Button38Click(); }}, Road::Wait::Delay, kRepeatExtraMs);
}

void Iso15693Page::CheckBox7Click() {
    m_road.repeatLoop(CheckBox7, {[this] { Button39Click(); }}, Road::Wait::Delay, kRepeatExtraMs);
}

// --- Lock, select, AFI and DSFID -------------------------------------------------

void Iso15693Page::Button40Click() {
    m_road.run(iso15693::lockBlock(ComboBox12->currentText(), Edit18->text()));
}

void Iso15693Page::Button42Click() {
    m_road.run(iso15693::select(ComboBox13->currentText(), Edit19->text()));
}

void Iso15693Page::Button44Click() {
    m_road.run(iso15693::writeAfi(ComboBox14->currentText(), Edit15->text(), Edit28->text()));
}

void Iso15693Page::Button45Click() {
    m_road.run(iso15693::lockAfi(ComboBox15->currentText(), Edit32->text()));
}

void Iso15693Page::Button46Click() {
    m_road.run(iso15693::writeDsfid(ComboBox16->currentText(), Edit17->text(), Edit36->text()));
}

void Iso15693Page::Button47Click() {
    m_road.run(iso15693::lockDsfid(ComboBox17->currentText(), Edit38->text()));
}

// --- System information and block security ------------------------------------------

void Iso15693Page::Button48Click() {
    m_road.run(iso15693::systemInformation(ComboBox18->currentText(), Edit41->text()));
}

void Iso15693Page::Button49Click() {
    m_road.run(iso15693::blockSecurity(ComboBox19->currentText(), Edit21->text(), Edit20->text(),
                                       Edit43->text()));
}
