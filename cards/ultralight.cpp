#include "ultralight.h"

#include "mifarelines.h"
#include "road.h"
#include "ultralightlines.h"
#include "widgets.h"

namespace {

// A request mode pair, "Idle" selected.
QGroupBox *requestPair(QWidget *parent, const char *name, int x, int y, QRadioButton *&idle,
                       const char *idleName, QRadioButton *&all, const char *allName) {
    QGroupBox *box = form::group(parent, name, QString(), x, y, 100, 31);
    form::radioPair(box, idle, idleName, QStringLiteral("Idle"), all, allName,
                    QStringLiteral("All"), {6, 54, 46, 42});
    idle->setChecked(true);
    return box;
}

// A page list: "00" to "15", grey, hand cursor, 16-pixel items.
QListWidget *pageList(QWidget *parent, const char *name, int x, int y, int width) {
    auto *list = form::place(new QListWidget(parent), name, x, y, width, 258);
    for (int page = 0; page < 16; ++page) {
        auto *item = new QListWidgetItem(QStringLiteral("%1").arg(page, 2, 10, QLatin1Char('0')));
        item->setSizeHint(QSize(width - 4, 16));
        list->addItem(item);
    }
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setCursor(Qt::PointingHandCursor);
    // Its own sheet, so the grey stays under every skin.
    list->setStyleSheet(QStringLiteral("QListWidget { background-color: #C0C0C0; }"));
    return list;
}

} // namespace

UltralightPage::UltralightPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void UltralightPage::build() {
    buildCardGroup();
    buildPageGroups();
}

void UltralightPage::connectHandlers() {
    m_road.onClick(Button55, [this] { Button55Click(); });
    m_road.onClick(Button17, [this] { Button17Click(); });
    m_road.onClick(Button18, [this] { Button18Click(); });
    m_road.onClick(Button54, [this] { Button54Click(); });
    m_road.onToggle(CheckBox8, [this] { CheckBox8Click(); });
    m_road.onToggle(CheckBox9, [this] { CheckBox9Click(); });
    m_road.onToggle(CheckBox10, [this] { CheckBox10Click(); });
}

void UltralightPage::formCreate() {
    ListBox1->setCurrentRow(0);
    ListBox2->setCurrentRow(4);
}

QList<QCheckBox *> UltralightPage::pageChangeBoxes() const {
    return {CheckBox8, CheckBox9, CheckBox10};
}

void UltralightPage::buildCardGroup() {
    GroupBox6 = form::group(m_sheet, "GroupBox6", QString(), 8, 8, 489, 105);
    form::label(GroupBox6, QStringLiteral("Read  Card series number:  "), 10, 20);
    GroupBox23 = requestPair(GroupBox6, "GroupBox23", 180, 10, Uli, "Uli", Ula, "Ula");
    CheckBox8 = form::checkBox(GroupBox6, "CheckBox8", QStringLiteral("连续读      "), 290, 20);
    Button55 = form::button(GroupBox6, "Button55", QStringLiteral("Read"), 390, 16);
    form::line(GroupBox6, 8, 48, 473);
    form::label(GroupBox6, QStringLiteral("Halt:"), 10, 62);
    Button17 = form::button(GroupBox6, "Button17", QStringLiteral("Halt"), 390, 56);
    form::line(GroupBox6, 8, 90, 473);
}

void UltralightPage::buildPageGroups() {
    GroupBox18 =
        form::group(m_sheet, "GroupBox18", QStringLiteral("Ultralight 卡读写"), 8, 120, 489, 401);

    GroupBox19 = form::group(GroupBox18, "GroupBox19", QStringLiteral(" 读卡 "), 16, 17, 241, 360);
    form::label(GroupBox19, QStringLiteral("扇区："), 16, 20);
    ListBox1 = pageList(GroupBox19, "ListBox1", 16, 38, 101);
    Button18 = form::button(GroupBox19, "Button18", QStringLiteral("读卡"), 124, 277);
    GroupBox24 = requestPair(GroupBox19, "GroupBox24", 16, 304, Ulii, "Ulii", Ulaa, "Ulaa");
    CheckBox9 = form::checkBox(GroupBox19, "CheckBox9", QStringLiteral("连续读      "), 124, 312);

    GroupBox20 = form::group(GroupBox18, "GroupBox20", QStringLiteral(" 写卡 "), 240, 17, 233, 360);
    form::label(GroupBox20, QStringLiteral("扇区："), 16, 20);
    ListBox2 = pageList(GroupBox20, "ListBox2", 16, 38, 97);
    Edit56 = form::edit(GroupBox20, "Edit56", QStringLiteral("00 00 00 00"), 118, 248, 100);
    Button54 = form::button(GroupBox20, "Button54", QStringLiteral("Write"), 112, 277);
    GroupBox25 = requestPair(GroupBox20, "GroupBox25", 16, 304, Uliii, "Uliii", Ulaaa, "Ulaaa");
    CheckBox10 = form::checkBox(GroupBox20, "CheckBox10", QStringLiteral("连续写      "), 124, 312);
}

QString UltralightPage::chosenPage(QListWidget *list) {
    m_road.clearReceivedHex();
    const QList<QListWidgetItem *> chosen = list->selectedItems();
    const std::optional<QString> digits =
        chosen.isEmpty() ? std::nullopt : ultralight::pageDigits(chosen.first()->text());
    if (!digits)
        m_road.addEntry(ultralight::kNoPageChosen);
    return digits.value_or(QString());
}

void UltralightPage::Button55Click() {
    m_road.run(ultralight::cardNumber(Ula->isChecked()));
}

// The halt of the S50/S70 page, with its texts.
void UltralightPage::Button17Click() {
    m_road.run(mifare::halt());
}

void UltralightPage::Button18Click() {
    const QString page = chosenPage(ListBox1);
    if (!page.isEmpty())
        m_road.run(ultralight::read(Ulaa->isChecked(), page));
}

void UltralightPage::Button54Click() {
    const QString page = chosenPage(ListBox2);
    if (!page.isEmpty())
        m_road.run(ultralight::write(Ulaaa->isChecked(), page, Edit56->text()));
}

void UltralightPage::CheckBox8Click() {
    m_road.repeatLoop(CheckBox8, {[this] { Button55Click(); }}, Road::Wait::Delay, 10);
}

void UltralightPage::CheckBox9Click() {
    m_road.repeatLoop(CheckBox9, {[this] { Button18Click(); }}, Road::Wait::Delay, 50);
}

void UltralightPage::CheckBox10Click() {
    m_road.repeatLoop(CheckBox10, {[this] { Button54Click(); }}, Road::Wait::Delayy, 100);
}
