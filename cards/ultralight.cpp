#include "ultralight.h"

#include "mifarelines.h"
#include "road.h"
#include "ultralightlines.h"
#include "widgets.h"

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char cardGroup[] = "GroupBox6";
constexpr char cardNumberRequestGroup[] = "GroupBox23";
constexpr char cardNumberIdleRadio[] = "Uli";
constexpr char cardNumberAllRadio[] = "Ula";
constexpr char repeatCardNumberBox[] = "CheckBox8";
constexpr char cardNumberButton[] = "Button55";
constexpr char haltButton[] = "Button17";
constexpr char pagesGroup[] = "GroupBox18";
constexpr char readGroup[] = "GroupBox19";
constexpr char readPageList[] = "ListBox1";
constexpr char readPageButton[] = "Button18";
constexpr char readRequestGroup[] = "GroupBox24";
constexpr char readIdleRadio[] = "Ulii";
constexpr char readAllRadio[] = "Ulaa";
constexpr char repeatReadBox[] = "CheckBox9";
constexpr char writeGroup[] = "GroupBox20";
constexpr char writePageList[] = "ListBox2";
constexpr char writeDataEdit[] = "Edit56";
constexpr char writePageButton[] = "Button54";
constexpr char writeRequestGroup[] = "GroupBox25";
constexpr char writeIdleRadio[] = "Uliii";
constexpr char writeAllRadio[] = "Ulaaa";
constexpr char repeatWriteBox[] = "CheckBox10";
} // namespace name

// A request mode pair, "Idle" selected.
QGroupBox *requestPair(QWidget *parent, const char *name, int x, int y, QRadioButton *&idle,
                       const char *idleName, QRadioButton *&all, const char *allName) {
    // Qt makes radio buttons exclusive among those with the same parent, so each pair needs its
    // own box; in a shared one, choosing a mode for reading would clear the mode for writing.
    QGroupBox *box = form::group(parent, name, QString(), x, y, 100, 31);
    // The radio parameters are references to the page's members, so this call is what fills them;
    // it has to come before the setChecked below.
    form::radioPair(box, idle, idleName, QStringLiteral("Idle"), all, allName,
                    QStringLiteral("All"), {6, 54, 46, 42});
    idle->setChecked(true);
    return box;
}

// A page list: "00" to "15", grey, hand cursor, 16-pixel items.
QListWidget *pageList(QWidget *parent, const char *name, int x, int y, int width) {
    // The height fits the items: 16 rows of 16 pixels make 256, leaving 2 of the 258 pixels.
    auto *list = form::place(new QListWidget(parent), name, x, y, width, 258);
    for (int page = 0; page < 16; ++page) {
        // The label is decimal with a leading zero, and chosenPage later parses it back from this
        // text, so its format is part of the command path. Row and page number are equal, which
        // formCreate relies on.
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
    // Must run before connectHandlers, which hands over the member pointers; they are null until
    // the build functions assign them.
    build();
    connectHandlers();
}

void UltralightPage::build() {
    buildCardGroup();
    buildPageGroups();
}

void UltralightPage::connectHandlers() {
    // The lambdas capture this page, so it has to live as long as a click or toggle can still call
    // them.
    m_road.onClick(cardNumberButton, [this] { onCardNumber(); });
    m_road.onClick(haltButton, [this] { onHalt(); });
    m_road.onClick(readPageButton, [this] { onReadPage(); });
    m_road.onClick(writePageButton, [this] { onWritePage(); });
    m_road.onToggle(repeatCardNumberBox, [this] { onRepeatCardNumber(); });
    m_road.onToggle(repeatReadBox, [this] { onRepeatRead(); });
    m_road.onToggle(repeatWriteBox, [this] { onRepeatWrite(); });
}

void UltralightPage::formCreate() {
    // Rows equal page numbers, so reading starts at "00" and writing at "04". Page 4 is the first
    // user data page of an Ultralight card; the pages before it hold the serial number, lock bits
    // and one-time programmable bits. Setting the current row also selects the item, which is what
    // chosenPage looks at.
    readPageList->setCurrentRow(0);
    writePageList->setCurrentRow(4);
}

QList<QCheckBox *> UltralightPage::pageChangeBoxes() const {
    // A new repeat box has to be added here as well, or a page change would leave it ticked.
    return {repeatCardNumberBox, repeatReadBox, repeatWriteBox};
}

void UltralightPage::buildCardGroup() {
    cardGroup = form::group(m_sheet, name::cardGroup, QString(), 8, 8, 489, 105);
    form::label(cardGroup, QStringLiteral("Read  Card series number:  "), 10, 20);
    cardNumberRequestGroup =
        requestPair(cardGroup, name::cardNumberRequestGroup, 180, 10, cardNumberIdleRadio,
                    name::cardNumberIdleRadio, cardNumberAllRadio, name::cardNumberAllRadio);
    repeatCardNumberBox =
        form::checkBox(cardGroup, name::repeatCardNumberBox, tr("连续读      "), 290, 20);
    cardNumberButton =
        form::button(cardGroup, name::cardNumberButton, QStringLiteral("Read"), 390, 16);
    form::line(cardGroup, 8, 48, 473);
    form::label(cardGroup, QStringLiteral("Halt:"), 10, 62);
    haltButton = form::button(cardGroup, name::haltButton, QStringLiteral("Halt"), 390, 56);
    form::line(cardGroup, 8, 90, 473);
}

void UltralightPage::buildPageGroups() {
    // Comes first because the read and write groups below are created as its children.
    pagesGroup = form::group(m_sheet, name::pagesGroup, tr("Ultralight 卡读写"), 8, 120, 489, 401);

    readGroup = form::group(pagesGroup, name::readGroup, tr(" 读卡 "), 16, 17, 241, 360);
    form::label(readGroup, tr("扇区："), 16, 20);
    readPageList = pageList(readGroup, name::readPageList, 16, 38, 101);
    readPageButton = form::button(readGroup, name::readPageButton, tr("读卡"), 124, 277);
    readRequestGroup = requestPair(readGroup, name::readRequestGroup, 16, 304, readIdleRadio,
                                   name::readIdleRadio, readAllRadio, name::readAllRadio);
    repeatReadBox = form::checkBox(readGroup, name::repeatReadBox, tr("连续读      "), 124, 312);

    writeGroup = form::group(pagesGroup, name::writeGroup, tr(" 写卡 "), 240, 17, 233, 360);
    form::label(writeGroup, tr("扇区："), 16, 20);
    writePageList = pageList(writeGroup, name::writePageList, 16, 38, 97);
    // The start text is four bytes, the size of one Ultralight page. It reaches the write command
    // as typed, blanks included.
    writeDataEdit =
        form::edit(writeGroup, name::writeDataEdit, QStringLiteral("00 00 00 00"), 118, 248, 100);
    writePageButton =
        form::button(writeGroup, name::writePageButton, QStringLiteral("Write"), 112, 277);
    writeRequestGroup = requestPair(writeGroup, name::writeRequestGroup, 16, 304, writeIdleRadio,
                                    name::writeIdleRadio, writeAllRadio, name::writeAllRadio);
    repeatWriteBox = form::checkBox(writeGroup, name::repeatWriteBox, tr("连续写      "), 124, 312);
}

QString UltralightPage::chosenPage(QListWidget *list) {
    m_road.clearReceivedHex();
    // Looks at the selection, not the current item, since a list can have a current item with
    // nothing selected. Single selection mode leaves at most one entry here.
    const QList<QListWidgetItem *> chosen = list->selectedItems();
    // The empty test has to come before first(), which must not be called on an empty list. An
    // item text that pageDigits refuses ends in the same entry as no selection.
    const std::optional<QString> digits =
        chosen.isEmpty() ? std::nullopt : ultralight::pageDigits(chosen.first()->text());
    // The message is marked for translation under "UltralightLines", so it is looked up in that
    // context; this class's own tr would search under UltralightPage.
    if (!digits)
        m_road.addEntry(QCoreApplication::translate("UltralightLines", ultralight::kNoPageChosen));
    // The empty text is a clear signal to the callers, because a valid page is two digits long.
    return digits.value_or(QString());
}

void UltralightPage::onCardNumber() {
    // Only the All radio is asked; Idle is simply the other case.
    m_road.run(ultralight::cardNumber(cardNumberAllRadio->isChecked()));
}

// The halt of the S50/S70 page, with its texts.
void UltralightPage::onHalt() {
    m_road.run(mifare::halt());
}

void UltralightPage::onReadPage() {
    const QString page = chosenPage(readPageList);
    // With no page there is nothing to run; chosenPage has already made the log entry.
    if (!page.isEmpty())
        m_road.run(ultralight::read(readAllRadio->isChecked(), page));
}

void UltralightPage::onWritePage() {
    const QString page = chosenPage(writePageList);
    // The same guard as for reading, here keeping a write from going out without a page number.
    if (!page.isEmpty())
        m_road.run(ultralight::write(writeAllRadio->isChecked(), page, writeDataEdit->text()));
}

void UltralightPage::onRepeatCardNumber() {
    m_road.repeatLoop(repeatCardNumberBox, {[this] { onCardNumber(); }}, Road::Wait::ForReply, 10);
}

void UltralightPage::onRepeatRead() {
    m_road.repeatLoop(repeatReadBox, {[this] { onReadPage(); }}, Road::Wait::ForReply, 50);
}

void UltralightPage::onRepeatWrite() {
    m_road.repeatLoop(repeatWriteBox, {[this] { onWritePage(); }}, Road::Wait::Full, 100);
}
