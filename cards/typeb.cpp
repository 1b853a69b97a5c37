#include "typeb.h"

#include "exchange.h"
#include "road.h"
#include "texts.h"
#include "typeblines.h"
#include "widgets.h"

namespace {

// The page's controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char typeBGroup[] = "GroupBox21";
constexpr char cardRequestButton[] = "Button31";
constexpr char repeatCardRequestBox[] = "CheckBox11";
constexpr char anticollisionButton[] = "Button32";
constexpr char cardIdLabel[] = "Label86";
constexpr char cardIdEdit[] = "Edit76";
constexpr char attribButton[] = "Button33";
constexpr char resetCardButton[] = "Button34";
constexpr char dataLabel[] = "Label87";
constexpr char dataEdit[] = "Edit77";
constexpr char sendDataButton[] = "Button36";
constexpr char idCardGroup[] = "GroupBox22";
constexpr char idCardIdLabel[] = "Label35";
constexpr char repeatIdCardIdBox[] = "CheckBox13";
constexpr char idCardIdButton[] = "Button19";
constexpr char idCardFileIdLabel[] = "Label36";
constexpr char repeatIdCardFileIdBox[] = "CheckBox14";
constexpr char idCardFileIdButton[] = "Button22";
} // namespace name

} // namespace

// The controls must exist before connectHandlers, which passes their pointers to Road. The
// handlers capture this and use m_road, so the page must stay alive and in place while Road can
// still call them, and Road must outlive the page's use.
TypeBPage::TypeBPage(Road &road, QWidget *sheet) : m_road(road), m_sheet(sheet) {
    build();
    connectHandlers();
}

void TypeBPage::build() {
    buildTypeBGroup();
    buildIdCardGroup();
}

// Positions are fixed numbers: the lines at 52, 99, 152 and 201 divide the rows, so moving one row
// means shifting those below it as well.
void TypeBPage::buildTypeBGroup() {
    typeBGroup = form::group(m_sheet, name::typeBGroup, QStringLiteral("ISO14443 Type-B Commands"),
                             6, 6, 503, 251);
    QWidget *g = typeBGroup;

    cardRequestButton = form::button(g, name::cardRequestButton, tr("卡请求"), 380, 17, 87);
    repeatCardRequestBox =
        form::checkBox(g, name::repeatCardRequestBox, tr("连续读      "), 294, 20);
    form::line(g, 8, 52, 487);

    // Anticollision and card reset are not offered: nothing enables these two.
    anticollisionButton = form::button(g, name::anticollisionButton, tr("防冲突"), 380, 64, 87);
    anticollisionButton->setEnabled(false);
    form::line(g, 8, 99, 487);

    cardIdLabel = form::label(g, tr("请输入卡ID号码：         "), 14, 124, name::cardIdLabel);
    // Only a starting text: no handler here copies the ID from a card request into this edit, so
    // the ID of the card at hand has to be typed.
    cardIdEdit = form::edit(g, name::cardIdEdit, QStringLiteral("41 30 0A 10"), 176, 119, 121);
    cardIdEdit->setToolTip(QStringLiteral("insert card number"));
    attribButton = form::button(g, name::attribButton, QStringLiteral("Attrib"), 380, 115, 87);
    form::line(g, 8, 152, 487);

    resetCardButton = form::button(g, name::resetCardButton, tr("复位卡"), 380, 166, 87);
    resetCardButton->setEnabled(false);
    form::line(g, 8, 201, 487);

    dataLabel = form::label(g, tr("数据：    "), 14, 224, name::dataLabel);
    // Holds the data alone. sendData puts the byte count in front itself, so a length typed here
    // would be sent as data.
    dataEdit = form::edit(g, name::dataEdit, QStringLiteral("05 00 00"), 56, 222, 313);
    dataEdit->setToolTip(QStringLiteral("data"));
    sendDataButton = form::button(g, name::sendDataButton, tr("发送数据"), 380, 217, 87);
}

void TypeBPage::buildIdCardGroup() {
    idCardGroup = form::group(m_sheet, name::idCardGroup, tr("第二代居民身份证"), 6, 263, 504, 265);
    QWidget *g = idCardGroup;

    idCardIdLabel = form::label(g, tr("读身份证ID号：     "), 24, 32, name::idCardIdLabel);
    repeatIdCardIdBox = form::checkBox(g, name::repeatIdCardIdBox, tr("连续读      "), 287, 28);
    idCardIdButton = form::button(g, name::idCardIdButton, tr("读取"), 384, 24);

    idCardFileIdLabel =
        form::label(g, tr("读身份证文件ID号：   "), 24, 80, name::idCardFileIdLabel);
    repeatIdCardFileIdBox =
        form::checkBox(g, name::repeatIdCardFileIdBox, tr("连续读      "), 287, 76);
    idCardFileIdButton = form::button(g, name::idCardFileIdButton, tr("读取"), 384, 80);
}

// The anticollision and card reset buttons get no handler, so enabling one of them would not be
// enough to offer its command.
void TypeBPage::connectHandlers() {
    m_road.onClick(cardRequestButton, [this] { onCardRequest(); });
    m_road.onClick(attribButton, [this] { onAttrib(); });
    m_road.onClick(sendDataButton, [this] { onSendData(); });
    m_road.onToggle(repeatCardRequestBox, [this] { onRepeatCardRequest(); });
    m_road.onClick(idCardIdButton, [this] { onIdCardId(); });
    m_road.onClick(idCardFileIdButton, [this] { onIdCardFileId(); });
    m_road.onToggle(repeatIdCardIdBox, [this] { onRepeatIdCardId(); });
    m_road.onToggle(repeatIdCardFileIdBox, [this] { onRepeatIdCardFileId(); });
}

QList<QCheckBox *> TypeBPage::pageChangeBoxes() const {
    return {repeatCardRequestBox};
}

// --- Type B commands -----------------------------------------------------------

void TypeBPage::onCardRequest() {
    m_road.run(typeb::cardRequest());
}

void TypeBPage::onAttrib() {
    // The typed text goes behind the code 0B as it stands; unlike sendData, attrib has no way to
    // refuse it.
    m_road.run(typeb::attrib(cardIdEdit->text()));
}

// send data reports through its own status table. Data that do not fit into
// one frame are not sent at all.
void TypeBPage::onSendData() {
    // An empty optional means the data exceed kMaxSendDataBytes. Then an entry in the report takes
    // the place of the exchange.
    if (const std::optional<texts::Command> command = typeb::sendData(dataEdit->text()))
        m_road.run(*command);
    else
        m_road.addEntry(texts::translated("exchange", std::string(rfid::kTooLongText)));
}

void TypeBPage::onRepeatCardRequest() {
    m_road.repeatLoop(repeatCardRequestBox, {[this] { onCardRequest(); }}, Road::Wait::ForReply,
                      10);
}

// --- Resident ID card ------------------------------------------------------------

void TypeBPage::onIdCardId() {
    m_road.run(typeb::idCardId());
}
void TypeBPage::onIdCardFileId() {
    // Differs from the ID command in its code alone, 27 instead of 26: both replies are read by
    // the same functions, with the identifier in bytes 5 to 12.
    m_road.run(typeb::idCardFileId());
}

void TypeBPage::onRepeatIdCardId() {
    m_road.repeatLoop(repeatIdCardIdBox, {[this] { onIdCardId(); }}, Road::Wait::Full, 0);
}

void TypeBPage::onRepeatIdCardFileId() {
    m_road.repeatLoop(repeatIdCardFileIdBox, {[this] { onIdCardFileId(); }}, Road::Wait::Full, 0);
}
