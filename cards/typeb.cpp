#include "typeb.h"

#include "../ui/tform1.h"
#include "../ui/widgets.h"

#include "exchange.h"
#include "hex.h"
#include "outcome.h"

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

TypeBPage::TypeBPage(TForm1 &form, QWidget *sheet) : f(form), m_sheet(sheet) {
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

    f.onClick(Button31, [this] { Button31Click(); });
    f.onClick(Button33, [this] { Button33Click(); });
    f.onClick(Button36, [this] { Button36Click(); });
    f.onToggle(CheckBox11, [this] { CheckBox11Click(); });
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

    f.onClick(Button19, [this] { Button19Click(); });
    f.onClick(Button22, [this] { Button22Click(); });
    f.onToggle(CheckBox13, [this] { CheckBox13Click(); });
    f.onToggle(CheckBox14, [this] { CheckBox14Click(); });
}

// --- Type B commands -----------------------------------------------------------

void TypeBPage::Button31Click() {
    f.road(QStringLiteral("09"), 500, QStringLiteral("操作失败   "), cardRequestLines);
}

void TypeBPage::Button33Click() {
    f.road(QStringLiteral("0B") + Edit76->text(), 500, QStringLiteral("操作失败   "),
           [this](const rfid::Reply &) {
               f.addEntry(QStringLiteral("操作成功、复位成功   ") + TForm1::t() + kLineEnd);
           });
}

// Send data frames its own bytes and reports through its own status table.
void TypeBPage::Button36Click() {
    const std::optional<QString> frame = sendDataFrame(Edit77->text(), f.setadd->currentText());
    if (!frame) {
        f.addEntry(qs(std::string(rfid::kTooLongText)));
        return;
    }
    f.clearReceivedHex();
    f.SendHex(*frame);
    f.Delay(600);
    f.addEntries(sendDataLines(f.ReceivedHex(), TForm1::t()));
}

// The reply is filled at once with a working reader, so this box repeats
// back to back; the wait time matters only when no reply comes.
void TypeBPage::CheckBox11Click() {
    f.repeatLoop(CheckBox11, {[this] { Button31Click(); }}, TForm1::Wait::Delay, 10);
}

// --- Resident ID card ------------------------------------------------------------

void TypeBPage::readCardId(const QString &commandText) {
    f.road(commandText, 1000, QStringLiteral("读卡号操作失败   "), cardIdLines);
}

void TypeBPage::Button19Click() {
    readCardId(QStringLiteral("26"));
}
void TypeBPage::Button22Click() {
    readCardId(QStringLiteral("27"));
}

void TypeBPage::CheckBox13Click() {
    f.repeatLoop(CheckBox13, {[this] { Button19Click(); }}, TForm1::Wait::Delayy, 0);
}

void TypeBPage::CheckBox14Click() {
    f.repeatLoop(CheckBox14, {[this] { Button22Click(); }}, TForm1::Wait::Delayy, 0);
}

// --- Reply decoding --------------------------------------------------------------

QStringList TypeBPage::cardRequestLines(const rfid::Reply &r, const QString &t) {
    // Byte 4 is the length of the card's reset data, which follows it.
    return {QStringLiteral("操作成功   ") + t + kLineEnd,
            QStringLiteral("卡片复位数据的长度为:") + qs(r.byte(4)),
            QStringLiteral("返回操作后的数据为:") + qs(r.dataFrom(5)) + kLineEnd};
}

QStringList TypeBPage::cardIdLines(const rfid::Reply &r, const QString &t) {
    // Byte 4 is not shown; the identifier is the eight bytes behind it.
    return {QStringLiteral("操作成功   ") + t,
            QStringLiteral("返回卡号为:") + qs(r.run(5, 12)) + kLineEnd};
}

std::optional<QString> TypeBPage::sendDataFrame(const QString &dataText,
                                                const QString &addressText) {
    const std::string digits = rfid::checkdata(dataText.toStdString());
    const std::size_t n = digits.size() / 2;
    if (n > kMaxSendDataBytes)
        return std::nullopt;
    // The send-data frame is the command frame of 0x0D whose data are the
    // count n and the n bytes: the core frames it as it frames every command.
    const std::string command = "0D" + rfid::hexByte(static_cast<std::uint8_t>(n)) + digits;
    return qs(rfid::frameText(command, addressText.toStdString()));
}

QStringList TypeBPage::sendDataLines(const QString &replyText, const QString &t) {
    const std::string text = replyText.toStdString();
    const rfid::Reply r(text);
    // A damaged reply is no success, whatever its status byte says.
    if (rfid::judge(text) == rfid::Outcome::Success)
        return {QStringLiteral("操作成功   ") + t,
                QStringLiteral("操作后的数据串为：") + qs(r.dataFrom(4)) + kLineEnd};
    QStringList lines{QStringLiteral("操作失败   ") + t};
    if (replyText.isEmpty()) {
        lines << QStringLiteral("无数据接收..") + kLineEnd;
        return lines;
    }
    const QString line = sendDataStatusLine(qs(r.code()));
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString TypeBPage::sendDataStatusLine(const QString &code) {
    // Unlike the status-code messages of the other commands: 80 reads as a
    // parameter set, 8F is in English, and there is nothing below 80.
    struct Row {
        const char *code;
        const char *line;
    };
    static const Row table[] = {
        {"80", "参数设置成功.....\r\n"},
        {"81", "参数设置失败....\r\n"},
        {"82", "通讯超时 ....\r\n"},
        {"83", "卡不存在....\r\n"},
        {"84", "接收卡数据出错....\r\n"},
        {"85", "输入参数或者输入命令格式错误....\r\n"},
        {"87", "未知的错误....\r\n"},
        {"89", "The parameter of the command or the Format of the command Erro...\r\n"},
        {"8A", "在块初始化中出现错误...\r\n"},
        {"8B", "在防冲突过程中得到错误的序列号....\r\n"},
        {"8C", "密码认证没通过....\r\n"},
        {"8F", "Reader received unknown command....\r\n"},
        {"90", "卡不支持这个命令....\r\n"},
        {"91", "命令格式有错误....\r\n"},
        {"92", "在命令的FLAG参数中，不支持OPTION 模式....\r\n"},
        {"93", "要操作的BLOCK不存在....\r\n"},
        {"94", "要操作的对象已经别锁定，不能进行修改....\r\n"},
        {"95", "锁定操作不成功....\r\n"},
        {"96", "写操作不成功....\r\n"},
    };
    for (const Row &row : table)
        if (code == QLatin1String(row.code))
            return QString::fromUtf8(row.line);
    return {};
}
