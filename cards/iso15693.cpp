#include "iso15693.h"

#include "iso15693lines.h"
#include "road.h"
#include "widgets.h"

#include <QEvent>

#include <algorithm>

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char inventoryButton[] = "Button37";
// The soak bench looks up this box, CheckBox6 and CheckBox7 by these strings and stops with an
// error if one it runs is not in the window.
constexpr char repeatInventoryBox[] = "CheckBox5";
constexpr char readFlagsCombo[] = "ComboBox10";
// The numbers do not follow the order on the page: the first block is Edit14 and the count beside
// it Edit13. The security row is the same, with Edit21 before Edit20.
constexpr char readFirstEdit[] = "Edit14";
constexpr char readCountEdit[] = "Edit13";
constexpr char repeatReadBox[] = "CheckBox6";
constexpr char readButton[] = "Button38";
constexpr char readUidEdit[] = "Edit55";
constexpr char writeFlagsCombo[] = "ComboBox11";
constexpr char writeFirstEdit[] = "Edit48";
constexpr char writeCountEdit[] = "Edit49";
constexpr char repeatWriteBox[] = "CheckBox7";
constexpr char writeButton[] = "Button39";
constexpr char writeDataEdit[] = "Edit16";
constexpr char writeUidEdit[] = "Edit50";
constexpr char lockBlockFlagsCombo[] = "ComboBox12";
constexpr char lockBlockEdit[] = "Edit18";
constexpr char lockBlockButton[] = "Button40";
constexpr char selectFlagsCombo[] = "ComboBox13";
constexpr char selectUidEdit[] = "Edit19";
constexpr char selectButton[] = "Button42";
constexpr char writeAfiFlagsCombo[] = "ComboBox14";
constexpr char afiEdit[] = "Edit15";
constexpr char writeAfiUidEdit[] = "Edit28";
constexpr char writeAfiButton[] = "Button44";
constexpr char lockAfiFlagsCombo[] = "ComboBox15";
constexpr char lockAfiUidEdit[] = "Edit32";
constexpr char lockAfiButton[] = "Button45";
constexpr char writeDsfidFlagsCombo[] = "ComboBox16";
constexpr char dsfidEdit[] = "Edit17";
constexpr char writeDsfidUidEdit[] = "Edit36";
constexpr char writeDsfidButton[] = "Button46";
constexpr char lockDsfidFlagsCombo[] = "ComboBox17";
constexpr char lockDsfidUidEdit[] = "Edit38";
constexpr char lockDsfidButton[] = "Button47";
constexpr char systemInfoFlagsCombo[] = "ComboBox18";
constexpr char systemInfoUidEdit[] = "Edit41";
constexpr char systemInfoButton[] = "Button48";
constexpr char securityFlagsCombo[] = "ComboBox19";
constexpr char securityFirstEdit[] = "Edit21";
constexpr char securityCountEdit[] = "Edit20";
constexpr char securityUidEdit[] = "Edit43";
constexpr char securityButton[] = "Button49";
} // namespace name

// The thin lines between the rows, and the page control whose width clips them.
constexpr int kLineRows[] = {2, 34, 88, 187, 223, 265, 313, 359, 399, 447, 519};
// An upper limit, not a fixed width: build and eventFilter both take the smaller of this and the
// sheet's width.
constexpr int kLineWidth = 864;
constexpr int kLineHeight = 2;

// The repeat boxes wait the wait time and these ms more.
constexpr int kRepeatExtraMs = 10;

// The label before a flag list.
QLabel *flagLabel(QWidget *sheet, int y) {
    // The flag lists start at x 40 and are 57 wide, so they end at 97 and the label at 99 clears
    // them by 2. A wider list needs this moved too.
    return form::label(sheet, Iso15693Page::tr("标志位    "), 99, y);
}

} // namespace

// build has to come first, because connectHandlers passes the control pointers that build assigns.
// The sheet must not be null, as build reads its width at once.
Iso15693Page::Iso15693Page(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

// The lambdas capture this, so the page has to live as long as its controls can still fire. The
// names here are the member pointers; the strings of the same names are reached only through
// name::.
void Iso15693Page::connectHandlers() {
    m_road.onClick(inventoryButton, [this] { onInventory(); });
    m_road.onClick(readButton, [this] { onRead(); });
    m_road.onClick(writeButton, [this] { onWrite(); });
    m_road.onToggle(repeatInventoryBox, [this] { onRepeatInventory(); });
    m_road.onToggle(repeatReadBox, [this] { onRepeatRead(); });
    m_road.onToggle(repeatWriteBox, [this] { onRepeatWrite(); });
    m_road.onClick(lockBlockButton, [this] { onLockBlock(); });
    m_road.onClick(selectButton, [this] { onSelect(); });
    m_road.onClick(writeAfiButton, [this] { onWriteAfi(); });
    m_road.onClick(lockAfiButton, [this] { onLockAfi(); });
    m_road.onClick(writeDsfidButton, [this] { onWriteDsfid(); });
    m_road.onClick(lockDsfidButton, [this] { onLockDsfid(); });
    m_road.onClick(systemInfoButton, [this] { onSystemInformation(); });
    m_road.onClick(securityButton, [this] { onBlockSecurity(); });
}

// Needs the lists that build has filled, and the constructor does not call it. The indexes rest on
// the order of iso15693::flagItems: if an entry is inserted at the front there, each list here
// starts one entry off. A new flag list needs a row here as well as in build.
void Iso15693Page::formCreate() {
    // By item index: "TI" 0, "Philips" 1, "uid" 2, "Other" 3.
    const std::pair<QComboBox *, int> starts[] = {
        {readFlagsCombo, 1},       {writeFlagsCombo, 0},     {lockBlockFlagsCombo, 1},
        {selectFlagsCombo, 2},     {writeAfiFlagsCombo, 1},  {lockAfiFlagsCombo, 1},
        {writeDsfidFlagsCombo, 1}, {lockDsfidFlagsCombo, 1}, {systemInfoFlagsCombo, 1},
        {securityFlagsCombo, 1}};
    // The handlers read the list's current text, so this choice is what goes into a command until
    // the operator picks another entry.
    for (const auto &[list, index] : starts)
        list->setCurrentIndex(index);
}

// These are the boxes that can keep a loop running on this page; a new repeat box belongs in this
// list too.
QList<QCheckBox *> Iso15693Page::pageChangeBoxes() const {
    return {repeatInventoryBox, repeatReadBox, repeatWriteBox};
}

void Iso15693Page::build() {
    QWidget *s = m_sheet;
    // The form's lines run 864 wide; the page is narrower, so they end at its edge.
    const int lineWidth = std::min(kLineWidth, s->width());
    // The lines are kept in m_lines because eventFilter must find them again when the sheet
    // changes width.
    for (int y : kLineRows)
        m_lines << form::line(s, 0, y, lineWidth, kLineHeight);
    // The width taken above is only that of this moment; the filter follows later resizes without
    // a subclass for the sheet.
    s->installEventFilter(this);

    // One set of entries serves all ten lists, so their indexes mean the same in every row.
    const QStringList flags = iso15693::flagItems();
    auto flagList = [&](const char *name, int y) {
        QComboBox *list = form::combo(s, name, flags, false, 40, y, 57);
        flagLabel(s, y + 3);
        return list;
    };

    // Inventory.
    inventoryButton = form::button(s, name::inventoryButton, tr("防冲突"), 405, 8);
    // This row has no flag list, since the inventory command takes nothing from the page.
    repeatInventoryBox = form::checkBox(s, name::repeatInventoryBox, tr("连续读   "), 337, 11, 66);

    // Read blocks: first block, number of blocks; the UID on a second line.
    readFlagsCombo = flagList(name::readFlagsCombo, 40);
    // Positions are absolute: this field covers x 163 to 188, its label starts at 191 and sits 3
    // lower than the field to line up the text. Widening a field means moving what stands to its
    // right.
    readFirstEdit = form::edit(s, name::readFirstEdit, QStringLiteral("01"), 163, 40, 25);
    form::label(s, tr("起始块  "), 191, 43);
    readCountEdit = form::edit(s, name::readCountEdit, QStringLiteral("05"), 245, 40, 25);
    form::label(s, tr("块数量  "), 273, 43);
    repeatReadBox = form::checkBox(s, name::repeatReadBox, tr("连续读     "), 337, 42, 66);
    readButton = form::button(s, name::readButton, tr("卡片读"), 405, 37);
    readUidEdit = form::edit(s, name::readUidEdit, QString(), 40, 64, 201);
    form::label(s, tr("卡的uid信息    "), 243, 67);

    // Write blocks: first block, number of blocks; data and UID on a second line.
    writeFlagsCombo = flagList(name::writeFlagsCombo, 99);
    writeFirstEdit = form::edit(s, name::writeFirstEdit, QStringLiteral("05"), 163, 99, 25);
    form::label(s, tr("起始块  "), 191, 102);
    writeCountEdit = form::edit(s, name::writeCountEdit, QStringLiteral("01"), 245, 99, 25);
    form::label(s, tr("块数量  "), 273, 102);
    repeatWriteBox = form::checkBox(s, name::repeatWriteBox, tr("连续写   "), 337, 101, 66);
    writeButton = form::button(s, name::writeButton, tr("卡片写"), 406, 96, 75, 27);
    // The starting data is four bytes, to go with the starting count of 01 in the field above. No
    // width is passed, so form::edit uses its default, which has to fit before the label at 163.
    writeDataEdit = form::edit(s, name::writeDataEdit, QStringLiteral("11 22 33 44"), 40, 126);
    form::label(s, tr("要写的数据    "), 163, 129);
    writeUidEdit = form::edit(s, name::writeUidEdit, QString(), 244, 126);
    form::label(s, tr("卡uid  "), 367, 129);

    // Lock block.
    lockBlockFlagsCombo = flagList(name::lockBlockFlagsCombo, 160);
    // Starts at 05, the same block as the write row, so with both rows untouched the lock falls on
    // the block that was just written.
    lockBlockEdit = form::edit(s, name::lockBlockEdit, QStringLiteral("05"), 163, 160, 25);
    form::label(s, tr("要锁的块号           "), 191, 163);
    lockBlockButton = form::button(s, name::lockBlockButton, tr("锁定块"), 405, 158, 75, 27);

    // Select.
    selectFlagsCombo = flagList(name::selectFlagsCombo, 196);
    selectUidEdit = form::edit(s, name::selectUidEdit, QString(), 163, 196, 150);
    form::label(s, tr("卡的uid信息  "), 315, 199);
    selectButton = form::button(s, name::selectButton, tr("选择卡"), 405, 194);

    // Write AFI, lock AFI.
    writeAfiFlagsCombo = flagList(name::writeAfiFlagsCombo, 233);
    afiEdit = form::edit(s, name::afiEdit, QStringLiteral("06"), 163, 233, 25);
    form::label(s, QStringLiteral("AFI"), 191, 236);
    writeAfiUidEdit = form::edit(s, name::writeAfiUidEdit, QString(), 220, 233);
    form::label(s, tr("卡uid  "), 343, 236);
    writeAfiButton = form::button(s, name::writeAfiButton, tr("写AFI"), 405, 231);

    lockAfiFlagsCombo = flagList(name::lockAfiFlagsCombo, 278);
    // There is no AFI field in this row: the lock command carries only flags and UID.
    lockAfiUidEdit = form::edit(s, name::lockAfiUidEdit, QString(), 163, 278, 150);
    form::label(s, tr("卡的uid信息  "), 315, 281);
    lockAfiButton = form::button(s, name::lockAfiButton, tr("锁定AFI"), 405, 276);

    // Write DSFID, lock DSFID.
    writeDsfidFlagsCombo = flagList(name::writeDsfidFlagsCombo, 324);
    dsfidEdit = form::edit(s, name::dsfidEdit, QStringLiteral("08"), 163, 324, 25);
    form::label(s, QStringLiteral("DSFID"), 191, 327);
    writeDsfidUidEdit = form::edit(s, name::writeDsfidUidEdit, QString(), 230, 324, 111);
    form::label(s, tr("卡uid  "), 343, 327);
    writeDsfidButton = form::button(s, name::writeDsfidButton, tr("写DSFID"), 405, 322);

    lockDsfidFlagsCombo = flagList(name::lockDsfidFlagsCombo, 369);
    lockDsfidUidEdit = form::edit(s, name::lockDsfidUidEdit, QString(), 163, 369, 150);
    form::label(s, tr("卡的uid信息  "), 315, 372);
    lockDsfidButton = form::button(s, name::lockDsfidButton, tr("锁定DSFID"), 405, 367);

    // System information.
    systemInfoFlagsCombo = flagList(name::systemInfoFlagsCombo, 415);
    systemInfoUidEdit = form::edit(s, name::systemInfoUidEdit, QString(), 163, 415, 150);
    form::label(s, tr("卡的uid信息  "), 315, 418);
    systemInfoButton = form::button(s, name::systemInfoButton, tr("系统信息"), 405, 413);

    // Block security status: first block, number of blocks; the UID below
    // the first block, without a label.
    securityFlagsCombo = flagList(name::securityFlagsCombo, 461);
    securityFirstEdit = form::edit(s, name::securityFirstEdit, QStringLiteral("00"), 163, 461, 25);
    form::label(s, tr("起始块号  "), 191, 464);
    securityCountEdit = form::edit(s, name::securityCountEdit, QStringLiteral("05"), 255, 461, 25);
    form::label(s, tr("数据长度  "), 283, 464);
    // Placed at y 489, a line below its row and above the last separator at 519.
    securityUidEdit = form::edit(s, name::securityUidEdit, QString(), 163, 489, 150);
    securityButton = form::button(s, name::securityButton, tr("块安全位"), 405, 459);
}

// Qt delivers the resize event after the sheet has its new size, so width() is already the new
// one. A sheet 700 wide gets lines of 700; one 1000 wide gets 864. The height stays as built.
bool Iso15693Page::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_sheet && event->type() == QEvent::Resize)
        for (QFrame *line : m_lines)
            line->resize(std::min(kLineWidth, m_sheet->width()), line->height());
    // The base class returns false, which lets the event go on to the sheet; returning true would
    // swallow it.
    return QObject::eventFilter(watched, event);
}

// --- Inventory, read and write --------------------------------------------------

void Iso15693Page::onInventory() {
    // The one handler that reads no control.
    m_road.run(iso15693::inventory());
}

void Iso15693Page::onRead() {
    // Argument order is flags, first block, count, UID. All are plain strings, so a swapped pair
    // would still compile and put the wrong value in the frame.
    m_road.run(iso15693::read(readFlagsCombo->currentText(), readFirstEdit->text(),
                              readCountEdit->text(), readUidEdit->text()));
}

void Iso15693Page::onWrite() {
    // The UID goes before the data here, the reverse of their order on the page.
    m_road.run(iso15693::write(writeFlagsCombo->currentText(), writeFirstEdit->text(),
                               writeCountEdit->text(), writeUidEdit->text(),
                               writeDataEdit->text()));
}

void Iso15693Page::onRepeatInventory() {
    m_road.repeatLoop(repeatInventoryBox, {[this] { onInventory(); }}, Road::Wait::ForReply,
                      kRepeatExtraMs);
}

void Iso15693Page::onRepeatRead() {
    m_road.repeatLoop(repeatReadBox, {[this] { onRead(); }}, Road::Wait::ForReply, kRepeatExtraMs);
}

void Iso15693Page::onRepeatWrite() {
    m_road.repeatLoop(repeatWriteBox, {[this] { onWrite(); }}, Road::Wait::ForReply,
                      kRepeatExtraMs);
}

// --- Lock, select, AFI and DSFID -------------------------------------------------

void Iso15693Page::onLockBlock() {
    // A block lock in ISO 15693 cannot be undone, so trying this on a real card costs that block.
    // The command takes no UID.
    m_road.run(iso15693::lockBlock(lockBlockFlagsCombo->currentText(), lockBlockEdit->text()));
}

void Iso15693Page::onSelect() {
    // Select in ISO 15693 names its card by UID, so this field, empty at the start, matters more
    // than in the other rows.
    m_road.run(iso15693::select(selectFlagsCombo->currentText(), selectUidEdit->text()));
}

void Iso15693Page::onWriteAfi() {
    m_road.run(iso15693::writeAfi(writeAfiFlagsCombo->currentText(), afiEdit->text(),
                                  writeAfiUidEdit->text()));
}

void Iso15693Page::onLockAfi() {
    // Locks whatever AFI the card holds at that time, not the value in afiEdit, and for good.
    // Write the AFI first.
    m_road.run(iso15693::lockAfi(lockAfiFlagsCombo->currentText(), lockAfiUidEdit->text()));
}

void Iso15693Page::onWriteDsfid() {
    m_road.run(iso15693::writeDsfid(writeDsfidFlagsCombo->currentText(), dsfidEdit->text(),
                                    writeDsfidUidEdit->text()));
}

void Iso15693Page::onLockDsfid() {
    // As with the AFI, dsfidEdit plays no part: the value last written to the card is what becomes
    // permanent.
    m_road.run(iso15693::lockDsfid(lockDsfidFlagsCombo->currentText(), lockDsfidUidEdit->text()));
}

// --- System information and block security ------------------------------------------

void Iso15693Page::onSystemInformation() {
    m_road.run(iso15693::systemInformation(systemInfoFlagsCombo->currentText(),
                                           systemInfoUidEdit->text()));
}

void Iso15693Page::onBlockSecurity() {
    // Same argument order as read, but from this row's own fields; the block range of the read row
    // has no effect here.
    m_road.run(iso15693::blockSecurity(securityFlagsCombo->currentText(), securityFirstEdit->text(),
                                       securityCountEdit->text(), securityUidEdit->text()));
}
