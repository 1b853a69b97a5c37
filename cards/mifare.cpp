#include "mifare.h"

#include "mifarelines.h"
#include "road.h"
#include "widgets.h"

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
// Read row.
constexpr char readRequestGroup[] = "GroupBox7";
// The request and key radios of the rows differ by how often the last letter is repeated: reqi is
// the read row, reqii write, reqiii initialise, reqiiii add, reqiiiii subtract. One letter too
// many or too few names another row's control.
constexpr char readIdleRadio[] = "reqi";
constexpr char readAllRadio[] = "reqa";
constexpr char readKeyGroup[] = "GroupBox8";
constexpr char readKeyARadio[] = "keya";
constexpr char readKeyBRadio[] = "keyb";
constexpr char readStartCombo[] = "ComboBox3";
constexpr char readCountCombo[] = "ComboBox6";
constexpr char readKeyCombo[] = "ComboBox4";
constexpr char readBlocksButton[] = "Button8";
constexpr char repeatReadBox[] = "CheckBox2";
// Reader address shortcut and the write-then-read box.
constexpr char addressGroup[] = "GroupBox26";
// The form numbers run against the addresses: RadioButton2 is address 10 and RadioButton1 is
// address 11.
constexpr char address10Radio[] = "RadioButton2";
constexpr char address11Radio[] = "RadioButton1";
constexpr char writeThenReadBox[] = "CheckBox12";
// Write row.
constexpr char writeRequestGroup[] = "GroupBox9";
constexpr char writeIdleRadio[] = "reqii";
constexpr char writeAllRadio[] = "reqaa";
constexpr char writeKeyGroup[] = "GroupBox10";
constexpr char writeKeyARadio[] = "keyaa";
constexpr char writeKeyBRadio[] = "keybb";
constexpr char writeStartCombo[] = "ComboBox7";
constexpr char writeCountCombo[] = "ComboBox8";
constexpr char writeKeyCombo[] = "ComboBox9";
constexpr char writeDataEdit[] = "Edit3";
constexpr char writeBlocksButton[] = "Button9";
constexpr char repeatWriteBox[] = "CheckBox1";
// Halt and card number.
constexpr char haltLabel[] = "Label33";
constexpr char haltButton[] = "Button16";
constexpr char cardNumberRequestPanel[] = "Panel71";
constexpr char cardNumberIdleRadio[] = "reql5";
constexpr char cardNumberAllRadio[] = "reqa5";
constexpr char cardNumberHaltPanel[] = "Panel72";
constexpr char noHaltRadio[] = "nohalt";
constexpr char haltRadio[] = "yeshalt";
constexpr char repeatCardNumberBox[] = "CheckBox4";
constexpr char cardNumberButton[] = "Button29";
// Value rows: initialise, add, subtract.
constexpr char initSectorEdit[] = "Edit57";
// The edit numbers follow no common order: sector, value and key are 57, 59, 58 here, 1, 2, 5 in
// the add row and 10, 8, 7 in the subtract row.
constexpr char initValueEdit[] = "Edit59";
constexpr char initKeyEdit[] = "Edit58";
constexpr char initRequestGroup[] = "GroupBox12";
constexpr char initIdleRadio[] = "reqiii";
constexpr char initAllRadio[] = "reqaaa";
constexpr char initKeyGroup[] = "GroupBox13";
constexpr char initKeyARadio[] = "keyaaa";
constexpr char initKeyBRadio[] = "keybbb";
constexpr char initValueButton[] = "Button26";
constexpr char addSectorEdit[] = "Edit1";
constexpr char addValueEdit[] = "Edit2";
constexpr char addKeyEdit[] = "Edit5";
constexpr char addRequestGroup[] = "GroupBox14";
constexpr char addIdleRadio[] = "reqiiii";
constexpr char addAllRadio[] = "reqaaaa";
constexpr char addKeyGroup[] = "GroupBox15";
constexpr char addKeyARadio[] = "keyaaaa";
constexpr char addKeyBRadio[] = "keybbbb";
constexpr char addValueButton[] = "Button10";
constexpr char subtractSectorEdit[] = "Edit10";
constexpr char subtractValueEdit[] = "Edit8";
constexpr char subtractKeyEdit[] = "Edit7";
constexpr char subtractRequestGroup[] = "GroupBox16";
constexpr char subtractIdleRadio[] = "reqiiiii";
constexpr char subtractAllRadio[] = "reqaaaaa";
constexpr char subtractKeyGroup[] = "GroupBox17";
constexpr char subtractKeyARadio[] = "keyaaaaa";
constexpr char subtractKeyBRadio[] = "keybbbbb";
constexpr char subtractValueButton[] = "Button15";
} // namespace name

// "00" to "3f": every block of a 1K card, as the block combos list them.
QStringList blockItems() {
    // An item's index equals its block number, and its text is that number in hex with two digits:
    // block 10 is "0a", block 16 is "10" and block 63, the last, is "3f".
    QStringList items;
    for (int block = 0; block <= 0x3F; ++block)
        items << QStringLiteral("%1").arg(block, 2, 16, QLatin1Char('0'));
    return items;
}

// One to four blocks, four being a whole sector of a 1K card. The combos are editable, so other
// text can still be typed.
const QStringList kCountItems{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                              QStringLiteral("04")};
const QStringList kKeyItems{QStringLiteral("2B 7F 40 C6 19 E8"),
                            QStringLiteral("93 0D 6B E2 57 1C"),
                            QStringLiteral("5C 3E 91 07 D4 6A")};
// Has to stay one of kKeyItems, where it is now the third, for the key combos to start on a list
// item. The value rows also use it as the start text of their key edits.
const QString kShippedKey = QStringLiteral("5C 3E 91 07 D4 6A");

// The list is a set of suggestions: the handlers read currentText(), which is whatever the edit
// part holds.
QComboBox *editableCombo(QWidget *parent, const char *name, const QStringList &items,
                         const QString &start, int x, int y, int width) {
    QComboBox *combo = form::combo(parent, name, items, true, x, y, width);
    // indexOf gives -1 for a start text that is not in the list, which leaves no item selected;
    // the line after shows the text even then. The cast narrows qsizetype to the int that the
    // combo takes.
    combo->setCurrentIndex(static_cast<int>(items.indexOf(start)));
    combo->setEditText(start);
    return combo;
}

// A small box holding one radio pair; the page chooses which starts selected.
QGroupBox *pairBox(QWidget *parent, const char *name, int x, int y, int width, int height,
                   QRadioButton *&left, const char *leftName, const QString &leftText,
                   QRadioButton *&right, const char *rightName, const QString &rightText) {
    // Radios with the same parent exclude each other in Qt, so each pair needs a box of its own:
    // placed straight on the sheet, choosing Key B would clear Idle. left and right refer to the
    // page's own pointers, which are filled through them.
    QGroupBox *box = form::group(parent, name, QString(), x, y, width, height);
    form::radioPair(box, left, leftName, leftText, right, rightName, rightText);
    return box;
}

// Does the same as pairBox with a framed QFrame in place of the group box; the card number row
// uses it, and the frame keeps its pairs apart in the same way.
QFrame *pairPanel(QWidget *parent, const char *name, int x, int y, int width, int height,
                  QRadioButton *&left, const char *leftName, const QString &leftText,
                  QRadioButton *&right, const char *rightName, const QString &rightText) {
    auto *panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    form::place(panel, name, x, y, width, height);
    form::radioPair(panel, left, leftName, leftText, right, rightName, rightText);
    return panel;
}

} // namespace

// The Road is kept by reference and both widgets as bare pointers, so all three have to live as
// long as the page uses them.
MifarePage::MifarePage(Road &road, QWidget *sheet, QComboBox *addressCombo)
    : m_road(road), m_sheet(sheet), m_addressCombo(addressCombo) {
    build();
    // Has to follow build(), which creates the controls connected here. It also means that the
    // radios' start states are set before any handler is attached.
    connectHandlers();
}

void MifarePage::build() {
    // Separator bands between the rows of the page.
    for (int y : {1, 109, 228, 272, 314, 386, 460, 533})
        form::line(m_sheet, 0, y, 555, y == 1 ? 2 : 3);
    // The read and write rows lie between the lines at 1 and 228, halt and card number between 228
    // and 314, the value rows between 314 and 533. The builders use absolute numbers as well, so a
    // line that moves does not take its controls along.
    buildBlockRows();
    buildHaltAndCardNumber();
    buildValueRows();
}

void MifarePage::buildBlockRows() {
    QWidget *s = m_sheet;
    const QString idle = QStringLiteral("Idle"), all = QStringLiteral("All");
    const QString keyA = QStringLiteral("Key A"), keyB = QStringLiteral("Key B");

    // Read row.
    readRequestGroup = pairBox(s, name::readRequestGroup, 6, 8, 105, 31, readIdleRadio,
                               name::readIdleRadio, idle, readAllRadio, name::readAllRadio, all);
    readKeyGroup = pairBox(s, name::readKeyGroup, 120, 8, 115, 31, readKeyARadio,
                           name::readKeyARadio, keyA, readKeyBRadio, name::readKeyBRadio, keyB);
    // "10" is hex, so block 16, the first block of sector 4 (16 / 4). With the start count of 04
    // the page first reads blocks 0x10 to 0x13, that whole sector.
    readStartCombo =
        editableCombo(s, name::readStartCombo, blockItems(), QStringLiteral("10"), 38, 52, 50);
    form::label(s, tr("起始块       "), 92, 55);
    readCountCombo =
        editableCombo(s, name::readCountCombo, kCountItems, QStringLiteral("04"), 176, 52, 50);
    form::label(s, tr("块的数量     "), 230, 55);
    readKeyCombo = editableCombo(s, name::readKeyCombo, kKeyItems, kShippedKey, 38, 80, 145);
    form::label(s, tr("密钥       "), 187, 83);
    readBlocksButton = form::button(s, name::readBlocksButton, tr("读卡"), 422, 8);
    repeatReadBox = form::checkBox(s, name::repeatReadBox, tr("连续读      "), 424, 44);

    // The reader address shortcut and the write-then-read box share the read band.
    addressGroup = form::group(s, name::addressGroup, QString(), 296, 74, 100, 31);
    // Neither address radio is checked here, so the page leaves the address combo alone until one
    // of them is clicked.
    address10Radio =
        form::radio(addressGroup, name::address10Radio, QStringLiteral("10"), 8, 6, 42);
    address11Radio =
        form::radio(addressGroup, name::address11Radio, QStringLiteral("11"), 54, 6, 42);
    writeThenReadBox =
        form::checkBox(s, name::writeThenReadBox, QStringLiteral("CheckBox12"), 408, 80);

    // Write row.
    writeRequestGroup =
        pairBox(s, name::writeRequestGroup, 6, 116, 105, 31, writeIdleRadio, name::writeIdleRadio,
                idle, writeAllRadio, name::writeAllRadio, all);
    writeKeyGroup = pairBox(s, name::writeKeyGroup, 120, 116, 115, 31, writeKeyARadio,
                            name::writeKeyARadio, keyA, writeKeyBRadio, name::writeKeyBRadio, keyB);
    writeStartCombo =
        editableCombo(s, name::writeStartCombo, blockItems(), QStringLiteral("10"), 38, 152, 50);
    form::label(s, tr("起始地址        "), 92, 155);
    // Starts at one block, unlike the read row's four, to match the 16 bytes in the data edit: a
    // MIFARE block holds 16 bytes, so two blocks take 32.
    writeCountCombo =
        editableCombo(s, name::writeCountCombo, kCountItems, QStringLiteral("01"), 176, 152, 50);
    form::label(s, tr("块的数量      "), 230, 155);
    writeKeyCombo = editableCombo(s, name::writeKeyCombo, kKeyItems, kShippedKey, 38, 178, 145);
    form::label(s, tr("密钥     "), 187, 181);
    QStringList sixteenFF;
    for (int i = 0; i < 16; ++i)
        sixteenFF << QStringLiteral("FF");
    // Sixteen bytes with 15 blanks between them; join() leaves none at the end.
    writeDataEdit =
        form::edit(s, name::writeDataEdit, sixteenFF.join(QLatin1Char(' ')), 6, 203, 251);
    form::label(s, tr("需要录入数据      "), 262, 206);
    writeBlocksButton = form::button(s, name::writeBlocksButton, tr("写卡"), 422, 132);
    repeatWriteBox = form::checkBox(s, name::repeatWriteBox, tr("连续写        "), 424, 166);

    // Idle and Key A start selected in both rows. The handlers ask only whether All and Key B are
    // checked, so these two show the user what "not checked" stands for over there.
    for (QRadioButton *start : {readIdleRadio, readKeyARadio, writeIdleRadio, writeKeyARadio})
        start->setChecked(true);
}

void MifarePage::buildHaltAndCardNumber() {
    QWidget *s = m_sheet;
    // This label gets a form name and a member; the page's other labels are created without
    // either.
    haltLabel = form::label(s, tr("Halt命令：     "), 40, 248, name::haltLabel);
    haltButton = form::button(s, name::haltButton, QStringLiteral("Halt"), 424, 240);

    cardNumberRequestPanel =
        pairPanel(s, name::cardNumberRequestPanel, 36, 278, 89, 31, cardNumberIdleRadio,
                  name::cardNumberIdleRadio, QStringLiteral("Idle"), cardNumberAllRadio,
                  name::cardNumberAllRadio, QStringLiteral("All"));
    // Begins where the request panel ends, at 36 + 89 = 125, so widening that panel means moving
    // this one.
    cardNumberHaltPanel =
        pairPanel(s, name::cardNumberHaltPanel, 125, 278, 115, 31, noHaltRadio, name::noHaltRadio,
                  QStringLiteral("no halt"), haltRadio, name::haltRadio, QStringLiteral("halt"));
    // Left-hand radios again: onCardNumber asks for All and halt, and both are false at the start.
    for (QRadioButton *start : {cardNumberIdleRadio, noHaltRadio})
        start->setChecked(true);
    repeatCardNumberBox =
        form::checkBox(s, name::repeatCardNumberBox, tr("连续读        "), 343, 292);
    cardNumberButton = form::button(s, name::cardNumberButton, tr("读卡号"), 422, 287);
}

void MifarePage::buildValueRows() {
    QWidget *s = m_sheet;
    const QString idle = QStringLiteral("Idle"), all = QStringLiteral("All");
    const QString keyA = QStringLiteral("Key A"), keyB = QStringLiteral("Key B");
    const QString sectorLabel = tr("扇区   "), keyLabel = tr("密钥     ");

    // Each row: sector, value and key edits stacked at x = 38, labels to their
    // right, the request mode and key type boxes stacked at x = 175.
    struct Row {
        // Pixel position of the row's first edit; the loop derives the places of the other edits
        // and the labels from it.
        int top;
        const char *sectorName, *valueName, *keyName;
        QString valueLabel, valueStart;
        // Addresses of the page's own member pointers. The loop creates each edit and stores it
        // through them, so the members are set once the loop is done.
        QLineEdit **sector, **value, **key;
    };
    // Filled by position, and neighbouring entries have the same type: two swapped ones still
    // compile but give an edit the wrong form name or store it in the wrong member.
    const Row rows[] = {
        {318, name::initSectorEdit, name::initValueEdit, name::initKeyEdit, tr(" 初始值  "),
         QStringLiteral("00 88 00 00"), &initSectorEdit, &initValueEdit, &initKeyEdit},
        {392, name::addSectorEdit, name::addValueEdit, name::addKeyEdit, tr(" 加值  "),
         QStringLiteral("00 20 00 00"), &addSectorEdit, &addValueEdit, &addKeyEdit},
        {464, name::subtractSectorEdit, name::subtractValueEdit, name::subtractKeyEdit,
         tr(" 减值  "), QStringLiteral("00 20 00 00"), &subtractSectorEdit, &subtractValueEdit,
         &subtractKeyEdit},
    };
    // The first row, with top 318, gets its edits at 318, 340 and 362 and their labels 3 pixels
    // lower, at 321, 343 and 365.
    for (const Row &row : rows) {
        *row.sector = form::edit(s, row.sectorName, QStringLiteral("01"), 38, row.top, 25);
        form::label(s, sectorLabel, 66, row.top + 3);
        *row.value = form::edit(s, row.valueName, row.valueStart, 38, row.top + 22, 65);
        form::label(s, row.valueLabel, 106, row.top + 25);
        *row.key = form::edit(s, row.keyName, kShippedKey, 38, row.top + 44, 96);
        form::label(s, keyLabel, 137, row.top + 47);
    }

    // The boxes of a row sit at its top + 4 and top + 36, here 322 and 354, but written out as
    // numbers. Changing a top in the table above therefore moves the edits and labels only; these
    // boxes and the button have to be moved by hand.
    initRequestGroup = pairBox(s, name::initRequestGroup, 175, 322, 105, 29, initIdleRadio,
                               name::initIdleRadio, idle, initAllRadio, name::initAllRadio, all);
    initKeyGroup = pairBox(s, name::initKeyGroup, 175, 354, 115, 29, initKeyARadio,
                           name::initKeyARadio, keyA, initKeyBRadio, name::initKeyBRadio, keyB);
    initValueButton = form::button(s, name::initValueButton, tr("初始化"), 422, 354);
    addRequestGroup = pairBox(s, name::addRequestGroup, 175, 396, 105, 29, addIdleRadio,
                              name::addIdleRadio, idle, addAllRadio, name::addAllRadio, all);
    addKeyGroup = pairBox(s, name::addKeyGroup, 175, 428, 115, 29, addKeyARadio, name::addKeyARadio,
                          keyA, addKeyBRadio, name::addKeyBRadio, keyB);
    addValueButton = form::button(s, name::addValueButton, tr("加值"), 422, 426);
    subtractRequestGroup =
        pairBox(s, name::subtractRequestGroup, 175, 468, 105, 29, subtractIdleRadio,
                name::subtractIdleRadio, idle, subtractAllRadio, name::subtractAllRadio, all);
    subtractKeyGroup =
        pairBox(s, name::subtractKeyGroup, 175, 500, 115, 29, subtractKeyARadio,
                name::subtractKeyARadio, keyA, subtractKeyBRadio, name::subtractKeyBRadio, keyB);
    subtractValueButton = form::button(s, name::subtractValueButton, tr("减值"), 422, 503);

    // Each value row has its own request and key pair, so all six left-hand radios are set, one
    // per pair.
    for (QRadioButton *start : {initIdleRadio, initKeyARadio, addIdleRadio, addKeyARadio,
                                subtractIdleRadio, subtractKeyARadio})
        start->setChecked(true);
}

// The lambdas hold a bare this, so the page has to exist for as long as the Road can call them.
void MifarePage::connectHandlers() {
    m_road.onClick(readBlocksButton, [this] { onReadBlocks(); });
    m_road.onClick(writeBlocksButton, [this] { onWriteBlocks(); });
    m_road.onClick(haltButton, [this] { onHalt(); });
    m_road.onClick(cardNumberButton, [this] { onCardNumber(); });
    m_road.onClick(initValueButton, [this] { onInitValue(); });
    m_road.onClick(addValueButton, [this] { onAddValue(); });
    m_road.onClick(subtractValueButton, [this] { onSubtractValue(); });
    m_road.onClick(address11Radio, [this] { onAddressChosen(); });
    m_road.onClick(address10Radio, [this] { onAddressChosen(); });
    // From here on the controls are check boxes, connected through onToggle; their handlers pass
    // the box itself to repeatLoop along with the steps of one pass.
    m_road.onToggle(repeatWriteBox, [this] { onRepeatWrite(); });
    m_road.onToggle(repeatReadBox, [this] { onRepeatRead(); });
    m_road.onToggle(repeatCardNumberBox, [this] { onRepeatCardNumber(); });
    m_road.onToggle(writeThenReadBox, [this] { onWriteThenRead(); });
}

QList<QCheckBox *> MifarePage::pageChangeBoxes() const {
    // writeThenReadBox drives a loop as well but is not in this list, so whoever unticks these
    // boxes leaves that one as it is.
    return {repeatWriteBox, repeatReadBox, repeatCardNumberBox};
}

// --- Blocks ----------------------------------------------------------------------

void MifarePage::onReadBlocks() {
    // The braces hold request mode and key type as two flags, false meaning Idle and Key A. The
    // count goes before the start block, against their order on the page; both are QStrings, so a
    // swap would compile. The controls are read at each call, so a change made while a loop runs
    // counts from the next pass.
    m_road.run(mifare::readBlocks({readAllRadio->isChecked(), readKeyBRadio->isChecked()},
                                  readCountCombo->currentText(), readStartCombo->currentText(),
                                  readKeyCombo->currentText()));
}

void MifarePage::onWriteBlocks() {
    // Same order as the read, count before start block, with the data last. Count and data are
    // passed on separately, so a count of 02 does not by itself lengthen the 16 bytes in the edit.
    m_road.run(mifare::writeBlocks({writeAllRadio->isChecked(), writeKeyBRadio->isChecked()},
                                   writeCountCombo->currentText(), writeStartCombo->currentText(),
                                   writeKeyCombo->currentText(), writeDataEdit->text()));
}

void MifarePage::onHalt() {
    // Takes no setting from the page: the halt row has neither a request mode nor a key.
    m_road.run(mifare::halt());
}

void MifarePage::onCardNumber() {
    // Under ISO/IEC 14443 Type A a halted card ignores the request for idle cards but answers the
    // wake-up for all cards, so the two choices passed here bear on each other when a card is read
    // repeatedly.
    m_road.run(mifare::cardNumber(cardNumberAllRadio->isChecked(), haltRadio->isChecked()));
}

// --- Value blocks ------------------------------------------------------------------

void MifarePage::onInitValue() {
    // The arguments run sector, key, value, while the row shows sector, value, key. All three are
    // QStrings, so the compiler does not notice a mix-up.
    m_road.run(mifare::value(mifare::ValueOp::Init,
                             {initAllRadio->isChecked(), initKeyBRadio->isChecked()},
                             initSectorEdit->text(), initKeyEdit->text(), initValueEdit->text()));
}

void MifarePage::onAddValue() {
    // Differs from the other two value handlers in its ValueOp and in the row it reads, so a
    // change to the argument list concerns all three.
    m_road.run(mifare::value(mifare::ValueOp::Add,
                             {addAllRadio->isChecked(), addKeyBRadio->isChecked()},
                             addSectorEdit->text(), addKeyEdit->text(), addValueEdit->text()));
}

void MifarePage::onSubtractValue() {
    // The amount is passed as typed, without a sign; ValueOp::Subtract alone sets this apart from
    // adding.
    m_road.run(mifare::value(
        mifare::ValueOp::Subtract, {subtractAllRadio->isChecked(), subtractKeyBRadio->isChecked()},
        subtractSectorEdit->text(), subtractKeyEdit->text(), subtractValueEdit->text()));
}

// --- Reader address shortcut -------------------------------------------------------

// Both radios do the same: the selected one sets the reader address of every
// later command of every page.
void MifarePage::onAddressChosen() {
    // The indexes hold only while the combo lists the addresses in order from 00: hex 10 is item
    // 16 and hex 11 is item 17. With neither radio checked the address stays as it is.
    if (address10Radio->isChecked())
        m_addressCombo->setCurrentIndex(16); // "10"
    if (address11Radio->isChecked())
        m_addressCombo->setCurrentIndex(17); // "11"
}

// --- Repeat boxes ------------------------------------------------------------------

void MifarePage::onRepeatRead() {
    m_road.repeatLoop(repeatReadBox, {[this] { onReadBlocks(); }}, Road::Wait::Full, 0);
}

void MifarePage::onRepeatWrite() {
    m_road.repeatLoop(repeatWriteBox, {[this] { onWriteBlocks(); }}, Road::Wait::Full, 10);
}

void MifarePage::onRepeatCardNumber() {
    m_road.repeatLoop(repeatCardNumberBox, {[this] { onCardNumber(); }}, Road::Wait::ForReply, 10);
}

void MifarePage::onWriteThenRead() {
    m_road.repeatLoop(writeThenReadBox, {[this] { onWriteBlocks(); }, [this] { onReadBlocks(); }},
                      Road::Wait::Full, 10);
}
