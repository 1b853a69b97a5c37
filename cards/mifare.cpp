#include "mifare.h"

#include "mifarelines.h"
#include "road.h"
#include "widgets.h"

namespace {

// "00" to "3f": every block of a 1K card, as the block combos list them.
QStringList blockItems() {
    QStringList items;
    for (int block = 0; block <= 0x3F; ++block)
        items << QStringLiteral("%1").arg(block, 2, 16, QLatin1Char('0'));
    return items;
}

const QStringList kCountItems{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
                              QStringLiteral("04")};
const QStringList kKeyItems{QStringLiteral("2B 7F 40 C6 19 E8"),
                            QStringLiteral("93 0D 6B E2 57 1C"),
                            QStringLiteral("5C 3E 91 07 D4 6A")};
const QString kShippedKey = QStringLiteral("5C 3E 91 07 D4 6A");

QComboBox *editableCombo(QWidget *parent, const char *name, const QStringList &items,
                         const QString &start, int x, int y, int width) {
    QComboBox *combo = form::combo(parent, name, items, true, x, y, width);
    combo->setCurrentIndex(static_cast<int>(items.indexOf(start)));
    combo->setEditText(start);
    return combo;
}

// A small box holding one radio pair; the page chooses which starts selected.
QGroupBox *pairBox(QWidget *parent, const char *name, int x, int y, int width, int height,
                   QRadioButton *&left, const char *leftName, const QString &leftText,
                   QRadioButton *&right, const char *rightName, const QString &rightText) {
    QGroupBox *box = form::group(parent, name, QString(), x, y, width, height);
    form::radioPair(box, left, leftName, leftText, right, rightName, rightText);
    return box;
}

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

MifarePage::MifarePage(Road &road, QWidget *sheet, QComboBox *setadd)
    : m_road(road), m_sheet(sheet), m_setadd(setadd) {
    build();
    connectHandlers();
}

void MifarePage::build() {
    // Separator bands between the rows of the page.
    for (int y : {1, 109, 228, 272, 314, 386, 460, 533})
        form::line(m_sheet, 0, y, 555, y == 1 ? 2 : 3);
    buildBlockRows();
    buildHaltAndCardNumber();
    buildValueRows();
}

void MifarePage::buildBlockRows() {
    QWidget *s = m_sheet;
    const QString idle = QStringLiteral("Idle"), all = QStringLiteral("All");
    const QString keyA = QStringLiteral("Key A"), keyB = QStringLiteral("Key B");

    // Read row.
    GroupBox7 = pairBox(s, "GroupBox7", 6, 8, 105, 31, reqi, "reqi", idle, reqa, "reqa", all);
    GroupBox8 = pairBox(s, "GroupBox8", 120, 8, 115, 31, keya, "keya", keyA, keyb, "keyb", keyB);
    ComboBox3 = editableCombo(s, "ComboBox3", blockItems(), QStringLiteral("10"), 38, 52, 50);
    form::label(s, QStringLiteral("起始块       "), 92, 55);
    ComboBox6 = editableCombo(s, "ComboBox6", kCountItems, QStringLiteral("04"), 176, 52, 50);
    form::label(s, QStringLiteral("块的数量     "), 230, 55);
    ComboBox4 = editableCombo(s, "ComboBox4", kKeyItems, kShippedKey, 38, 80, 145);
    form::label(s, QStringLiteral("密钥       "), 187, 83);
    Button8 = form::button(s, "Button8", QStringLiteral("读卡"), 422, 8);
    CheckBox2 = form::checkBox(s, "CheckBox2", QStringLiteral("连续读      "), 424, 44);

    // The reader address shortcut and the write-then-read box share the read band.
    GroupBox26 = form::group(s, "GroupBox26", QString(), 296, 74, 100, 31);
    RadioButton2 = form::radio(GroupBox26, "RadioButton2", QStringLiteral("10"), 8, 6, 42);
    RadioButton1 = form::radio(GroupBox26, "RadioButton1", QStringLiteral("11"), 54, 6, 42);
    CheckBox12 = form::checkBox(s, "CheckBox12", QStringLiteral("CheckBox12"), 408, 80);

    // Write row.
    GroupBox9 = pairBox(s, "GroupBox9", 6, 116, 105, 31, reqii, "reqii", idle, reqaa, "reqaa", all);
    GroupBox10 =
        pairBox(s, "GroupBox10", 120, 116, 115, 31, keyaa, "keyaa", keyA, keybb, "keybb", keyB);
    ComboBox7 = editableCombo(s, "ComboBox7", blockItems(), QStringLiteral("10"), 38, 152, 50);
    form::label(s, QStringLiteral("起始地址        "), 92, 155);
    ComboBox8 = editableCombo(s, "ComboBox8", kCountItems, QStringLiteral("01"), 176, 152, 50);
    form::label(s, QStringLiteral("块的数量      "), 230, 155);
    ComboBox9 = editableCombo(s, "ComboBox9", kKeyItems, kShippedKey, 38, 178, 145);
    form::label(s, QStringLiteral("密钥     "), 187, 181);
    QStringList sixteenFF;
    for (int i = 0; i < 16; ++i)
        sixteenFF << QStringLiteral("FF");
    Edit3 = form::edit(s, "Edit3", sixteenFF.join(QLatin1Char(' ')), 6, 203, 251);
    form::label(s, QStringLiteral("需要录入数据      "), 262, 206);
    Button9 = form::button(s, "Button9", QStringLiteral("写卡"), 422, 132);
    CheckBox1 = form::checkBox(s, "CheckBox1", QStringLiteral("连续写        "), 424, 166);

    for (QRadioButton *start : {reqi, keya, reqii, keyaa})
        start->setChecked(true);
}

void MifarePage::buildHaltAndCardNumber() {
    QWidget *s = m_sheet;
    Label33 = form::label(s, QStringLiteral("Halt命令：     "), 40, 248, "Label33");
    Button16 = form::button(s, "Button16", QStringLiteral("Halt"), 424, 240);

    Panel71 = pairPanel(s, "Panel71", 36, 278, 89, 31, reql5, "reql5", QStringLiteral("Idle"),
                        reqa5, "reqa5", QStringLiteral("All"));
    Panel72 = pairPanel(s, "Panel72", 125, 278, 115, 31, nohalt, "nohalt",
                        QStringLiteral("no halt"), yeshalt, "yeshalt", QStringLiteral("halt"));
    for (QRadioButton *start : {reql5, nohalt})
        start->setChecked(true);
    CheckBox4 = form::checkBox(s, "CheckBox4", QStringLiteral("连续读        "), 343, 292);
    Button29 = form::button(s, "Button29", QStringLiteral("读卡号"), 422, 287);
}

void MifarePage::buildValueRows() {
    QWidget *s = m_sheet;
    const QString idle = QStringLiteral("Idle"), all = QStringLiteral("All");
    const QString keyA = QStringLiteral("Key A"), keyB = QStringLiteral("Key B");
    const QString sectorLabel = QStringLiteral("扇区   "), keyLabel = QStringLiteral("密钥     ");

    // Each row: sector, value and key edits stacked at x = 38, labels to their
    // right, the request mode and key type boxes stacked at x = 175.
    struct Row {
        int top;
        const char *sector, *value, *key;
        QString valueLabel, valueStart;
    };
    const Row rows[] = {
        {318, "Edit57", "Edit59", "Edit58", QStringLiteral(" 初始值  "),
         QStringLiteral("00 88 00 00")},
        {392, "Edit1", "Edit2", "Edit5", QStringLiteral(" 加值  "), QStringLiteral("00 20 00 00")},
        {464, "Edit10", "Edit8", "Edit7", QStringLiteral(" 减值  "), QStringLiteral("00 20 00 00")},
    };
    QLineEdit *edits[3][3];
    for (int i = 0; i < 3; ++i) {
        const Row &row = rows[i];
        edits[i][0] = form::edit(s, row.sector, QStringLiteral("01"), 38, row.top, 25);
        form::label(s, sectorLabel, 66, row.top + 3);
        edits[i][1] = form::edit(s, row.value, row.valueStart, 38, row.top + 22, 65);
        form::label(s, row.valueLabel, 106, row.top + 25);
        edits[i][2] = form::edit(s, row.key, kShippedKey, 38, row.top + 44, 96);
        form::label(s, keyLabel, 137, row.top + 47);
    }
    Edit57 = edits[0][0], Edit59 = edits[0][1], Edit58 = edits[0][2];
    Edit1 = edits[1][0], Edit2 = edits[1][1], Edit5 = edits[1][2];
    Edit10 = edits[2][0], Edit8 = edits[2][1], Edit7 = edits[2][2];

    GroupBox12 =
        pairBox(s, "GroupBox12", 175, 322, 105, 29, reqiii, "reqiii", idle, reqaaa, "reqaaa", all);
    GroupBox13 =
        pairBox(s, "GroupBox13", 175, 354, 115, 29, keyaaa, "keyaaa", keyA, keybbb, "keybbb", keyB);
    Button26 = form::button(s, "Button26", QStringLiteral("初始化"), 422, 354);
    GroupBox14 = pairBox(s, "GroupBox14", 175, 396, 105, 29, reqiiii, "reqiiii", idle, reqaaaa,
                         "reqaaaa", all);
    GroupBox15 = pairBox(s, "GroupBox15", 175, 428, 115, 29, keyaaaa, "keyaaaa", keyA, keybbbb,
                         "keybbbb", keyB);
    Button10 = form::button(s, "Button10", QStringLiteral("加值"), 422, 426);
    GroupBox16 = pairBox(s, "GroupBox16", 175, 468, 105, 29, reqiiiii, "reqiiiii", idle, reqaaaaa,
                         "reqaaaaa", all);
    GroupBox17 = pairBox(s, "GroupBox17", 175, 500, 115, 29, keyaaaaa, "keyaaaaa", keyA, keybbbbb,
                         "keybbbbb", keyB);
    Button15 = form::button(s, "Button15", QStringLiteral("减值"), 422, 503);

    for (QRadioButton *start : {reqiii, keyaaa, reqiiii, keyaaaa, reqiiiii, keyaaaaa})
        start->setChecked(true);
}

void MifarePage::connectHandlers() {
    m_road.onClick(Button8, [this] { Button8Click(); });
    m_road.onClick(Button9, [this] { Button9Click(); });
    m_road.onClick(Button16, [this] { Button16Click(); });
    m_road.onClick(Button29, [this] { Button29Click(); });
    m_road.onClick(Button26, [this] { Button26Click(); });
    m_road.onClick(Button10, [this] { Button10Click(); });
    m_road.onClick(Button15, [this] { Button15Click(); });
    m_road.onClick(RadioButton1, [this] { RadioButton1Click(); });
    m_road.onClick(RadioButton2, [this] { RadioButton2Click(); });
    m_road.onToggle(CheckBox1, [this] { CheckBox1Click(); });
    m_road.onToggle(CheckBox2, [this] { CheckBox2Click(); });
    m_road.onToggle(CheckBox4, [this] { CheckBox4Click(); });
    m_road.onToggle(CheckBox12, [this] { CheckBox12Click(); });
}

QList<QCheckBox *> MifarePage::pageChangeBoxes() const {
    return {CheckBox1, CheckBox2, CheckBox4};
}

// --- Blocks ----------------------------------------------------------------------

void MifarePage::Button8Click() {
    m_road.run(mifare::readBlocks({reqa->isChecked(), keyb->isChecked()}, ComboBox6->currentText(),
                                  ComboBox3->currentText(), ComboBox4->currentText()));
}

void MifarePage::Button9Click() {
    m_road.run(mifare::writeBlocks({reqaa->isChecked(), keybb->isChecked()},
                                   ComboBox8->currentText(), ComboBox7->currentText(),
                                   ComboBox9->currentText(), Edit3->text()));
}

void MifarePage::Button16Click() {
    m_road.run(mifare::halt());
}

void MifarePage::Button29Click() {
    m_road.run(mifare::cardNumber(reqa5->isChecked(), yeshalt->isChecked()));
}

// --- Value blocks ------------------------------------------------------------------

void MifarePage::Button26Click() {
    m_road.run(mifare::value(mifare::ValueOp::Init, {reqaaa->isChecked(), keybbb->isChecked()},
                             Edit57->text(), Edit58->text(), Edit59->text()));
}

void MifarePage::Button10Click() {
    m_road.run(mifare::value(mifare::ValueOp::Add, {reqaaaa->isChecked(), keybbbb->isChecked()},
                             Edit1->text(), Edit5->text(), Edit2->text()));
}

void MifarePage::Button15Click() {
    m_road.run(mifare::value(mifare::ValueOp::Subtract,
                             {reqaaaaa->isChecked(), keybbbbb->isChecked()}, Edit10->text(),
                             Edit7->text(), Edit8->text()));
}

// --- Reader address shortcut -------------------------------------------------------

// Both radios do the same: the selected one sets the reader address of every
// later command of every page.
void MifarePage::RadioButton1Click() {
    if (RadioButton2->isChecked())
        m_setadd->setCurrentIndex(16); // "10"
    if (RadioButton1->isChecked())
        m_setadd->setCurrentIndex(17); // "11"
}

void MifarePage::RadioButton2Click() {
    RadioButton1Click();
}

// --- Repeat boxes ------------------------------------------------------------------

void MifarePage::CheckBox2Click() {
    m_road.repeatLoop(CheckBox2, {[this] { Button8Click(); }}, Road::Wait::Delayy, 0);
}

void MifarePage::CheckBox1Click() {
    m_road.repeatLoop(CheckBox1, {[this] { Button9Click(); }}, Road::Wait::Delayy, 10);
}

void MifarePage::CheckBox4Click() {
    m_road.repeatLoop(CheckBox4, {[this] { Button29Click(); }}, Road::Wait::Delay, 10);
}

void MifarePage::CheckBox12Click() {
    m_road.repeatLoop(CheckBox12, {[this] { Button9Click(); }, [this] { Button8Click(); }},
                      Road::Wait::Delayy, 10);
}
