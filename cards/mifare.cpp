#include "mifare.h"

#include "mifarelines.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

#include <algorithm>

namespace {

// A small box holding one radio pair; the left button starts selected, as
// every pair of the page does (the address pair excepted).
QGroupBox *radioPair(QWidget *parent, const char *name, int x, int y, int width, int height,
                     QRadioButton *&left, const char *leftName, const QString &leftText,
                     QRadioButton *&right, const char *rightName, const QString &rightText) {
    QGroupBox *box = form::group(parent, name, QString(), x, y, width, height);
    const int top = height / 2 - 9;
    left = form::radio(box, leftName, leftText, 4, top);
    const int split = std::max(width / 2, left->geometry().right() + 4);
    right = form::radio(box, rightName, rightText, split, top, width - split - 2);
    return box;
}

QFrame *panelPair(QWidget *parent, const char *name, int x, int y, int width, int height,
                  QRadioButton *&left, const char *leftName, const QString &leftText,
                  QRadioButton *&right, const char *rightName, const QString &rightText) {
    auto *panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    form::place(panel, name, x, y, width, height);
    const int top = height / 2 - 9;
    left = form::radio(panel, leftName, leftText, 4, top);
    const int split = std::max(width / 2, left->geometry().right() + 4);
    right = form::radio(panel, rightName, rightText, split, top, width - split - 2);
    left->setChecked(true);
    return panel;
}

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

} // namespace

MifarePage::MifarePage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {
    // Separator bands between the rows of the page.
    for (int y : {1, 109, 228, 272, 314, 386, 460, 533})
        form::line(m_sheet, 0, y, 555, y == 1 ? 2 : 3);
    buildBlockRows();
    buildHaltAndCardNumber();
    buildValueRows();
    connectHandlers();
}

void MifarePage::buildBlockRows() {
    QWidget *s = m_sheet;
    const QString idle = QStringLiteral("Idle"), all = QStringLiteral("All");
    const QString keyA = QStringLiteral("Key A"), keyB = QStringLiteral("Key B");

    // Read row.
    GroupBox7 = radioPair(s, "GroupBox7", 6, 8, 105, 31, reqi, "reqi", idle, reqa, "reqa", all);
    GroupBox8 = radioPair(s, "GroupBox8", 120, 8, 115, 31, keya, "keya", keyA, keyb, "keyb", keyB);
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
    GroupBox9 =
        radioPair(s, "GroupBox9", 6, 116, 105, 31, reqii, "reqii", idle, reqaa, "reqaa", all);
    GroupBox10 =
        radioPair(s, "GroupBox10", 120, 116, 115, 31, keyaa, "keyaa", keyA, keybb, "keybb", keyB);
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

    Panel71 = panelPair(s, "Panel71", 36, 278, 89, 31, reql5, "reql5", QStringLiteral("Idle"),
                        reqa5, "reqa5", QStringLiteral("All"));
    Panel72 = panelPair(s, "Panel72", 125, 278, 115, 31, nohalt, "nohalt",
                        QStringLiteral("no halt"), yeshalt, "yeshalt", QStringLiteral("halt"));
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

    GroupBox12 = radioPair(s, "GroupBox12", 175, 322, 105, 29, reqiii, "reqiii", idle, reqaaa,
                           "reqaaa", all);
    GroupBox13 = radioPair(s, "GroupBox13", 175, 354, 115, 29, keyaaa, "keyaaa", keyA, keybbb,
                           "keybbb", keyB);
    Button26 = form::button(s, "Button26", QStringLiteral("初始化"), 422, 354);
    GroupBox14 = radioPair(s, "GroupBox14", 175, 396, 105, 29, reqiiii, "reqiiii", idle, reqaaaa,
                           "reqaaaa", all);
    GroupBox15 = radioPair(s, "GroupBox15", 175, 428, 115, 29, keyaaaa, "keyaaaa", keyA, keybbbb,
                           "keybbbb", keyB);
    Button10 = form::button(s, "Button10", QStringLiteral("加值"), 422, 426);
    GroupBox16 = radioPair(s, "GroupBox16", 175, 468, 105, 29, reqiiiii, "reqiiiii", idle, reqaaaaa,
                           "reqaaaaa", all);
    GroupBox17 = radioPair(s, "GroupBox17", 175, 500, 115, 29, keyaaaaa, "keyaaaaa", keyA, keybbbbb,
                           "keybbbbb", keyB);
    Button15 = form::button(s, "Button15", QStringLiteral("减值"), 422, 503);

    for (QRadioButton *start : {reqiii, keyaaa, reqiiii, keyaaaa, reqiiiii, keyaaaaa})
        start->setChecked(true);
}

void MifarePage::connectHandlers() {
    f.onClick(Button8, [this] { Button8Click(); });
    f.onClick(Button9, [this] { Button9Click(); });
    f.onClick(Button16, [this] { Button16Click(); });
    f.onClick(Button29, [this] { Button29Click(); });
    f.onClick(Button26, [this] { Button26Click(); });
    f.onClick(Button10, [this] { Button10Click(); });
    f.onClick(Button15, [this] { Button15Click(); });
    f.onClick(RadioButton1, [this] { RadioButton1Click(); });
    f.onClick(RadioButton2, [this] { RadioButton2Click(); });
    f.onToggle(CheckBox1, [this] { CheckBox1Click(); });
    f.onToggle(CheckBox2, [this] { CheckBox2Click(); });
    f.onToggle(CheckBox4, [this] { CheckBox4Click(); });
    f.onToggle(CheckBox12, [this] { CheckBox12Click(); });
}

// --- Blocks ----------------------------------------------------------------------

// The block count stands before the start block in the frame, although the
// page shows the start block first.
void MifarePage::Button8Click() {
    const QString command =
        QStringLiteral("20") + mifare::accessModeText(reqa->isChecked(), keyb->isChecked()) +
        ComboBox6->currentText() + ComboBox3->currentText() + ComboBox4->currentText();
    f.road(command, 500, mifare::kReadFailed, mifare::readBlockLines);
}

void MifarePage::Button9Click() {
    const QString command = QStringLiteral("21") +
                            mifare::accessModeText(reqaa->isChecked(), keybb->isChecked()) +
                            ComboBox8->currentText() + ComboBox7->currentText() +
                            ComboBox9->currentText() + Edit3->text();
    f.road(command, 500, mifare::kReadFailed, mifare::writeBlockLines);
}

void MifarePage::Button16Click() {
    f.road(QStringLiteral("06"), 300, mifare::kHaltFailed,
           [this](const rfid::Reply &) { f.addEntries(mifare::haltLines(TForm1::t())); });
}

// Request code REQA 0x26 ("Idle") or WUPA 0x52 ("All"), then the halt flag.
void MifarePage::Button29Click() {
    const QString command = QStringLiteral("25") +
                            (reqa5->isChecked() ? QStringLiteral("$52") : QStringLiteral("$26")) +
                            (yeshalt->isChecked() ? QStringLiteral("$01") : QStringLiteral("$00"));
    f.road(command, 300, mifare::kCardNumberFailed, mifare::cardNumberLines);
}

// --- Value blocks ------------------------------------------------------------------

// Code, access mode, sector, key, then the value: the key stands between
// the sector and the value.
void MifarePage::valueCommand(const char *code, QRadioButton *all, QRadioButton *keyB,
                              QLineEdit *sector, QLineEdit *key, QLineEdit *value,
                              bool withRemainder) {
    const QString command = QLatin1String(code) +
                            mifare::accessModeText(all->isChecked(), keyB->isChecked()) +
                            sector->text() + key->text() + value->text();
    f.road(command, 500, mifare::kReadFailed,
           withRemainder ? mifare::valueLines : mifare::initValueLines);
}

void MifarePage::Button26Click() {
    valueCommand("22", reqaaa, keybbb, Edit57, Edit58, Edit59, false);
}

void MifarePage::Button10Click() {
    valueCommand("24", reqaaaa, keybbbb, Edit1, Edit5, Edit2, true);
}

void MifarePage::Button15Click() {
    valueCommand("23", reqaaaaa, keybbbbb, Edit10, Edit7, Edit8, true);
}

// --- Reader address shortcut -------------------------------------------------------

// Both radios do the same: the selected one sets the reader address of every
// later command of every page.
void MifarePage::RadioButton1Click() {
    if (RadioButton2->isChecked())
        f.setadd->setCurrentIndex(16); // "10"
    if (RadioButton1->isChecked())
        f.setadd->setCurrentIndex(17); // "11"
}

void MifarePage::RadioButton2Click() {
    RadioButton1Click();
}

// --- Repeat boxes ------------------------------------------------------------------
// The handlers are called directly, not through their buttons, so that a full
// log ends the loop as well as the handler.

void MifarePage::CheckBox2Click() {
    f.repeatLoop(CheckBox2, {[this] { Button8Click(); }}, TForm1::Wait::Delayy, 0);
}

void MifarePage::CheckBox1Click() {
    f.repeatLoop(CheckBox1, {[this] { Button9Click(); }}, TForm1::Wait::Delayy, 10);
}

void MifarePage::CheckBox4Click() {
    f.repeatLoop(CheckBox4, {[this] { Button29Click(); }}, TForm1::Wait::Delay, 10);
}

void MifarePage::CheckBox12Click() {
    f.repeatLoop(CheckBox12, {[this] { Button9Click(); }, [this] { Button8Click(); }},
                 TForm1::Wait::Delayy, 10);
}
