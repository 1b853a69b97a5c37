#include "commgroup.h"

#include "cardreport.h"
#include "errorbox.h"
#include "hex.h"
#include "road.h"
#include "serialcomm.h"
#include "widgets.h"

#include <QAction>
#include <QInputDialog>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Compares runs of digits by their value, everything else character by
// character: /dev/ttyS2 comes before /dev/ttyS10.
bool naturalLess(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i, startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            QStringView numberA = QStringView(a).mid(startA, i - startA);
            QStringView numberB = QStringView(b).mid(startB, j - startB);
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0'))
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0'))
                numberB = numberB.mid(1);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal by value ("ttyS01", "ttyS1"): still one fixed order
}

} // namespace

CommGroup::CommGroup(Road &road, QWidget *sheet) : m_road(road) {
    Comm1 = new SerialComm(this);
    build(sheet);
    connectHandlers();
    GetCom();
}

void CommGroup::build(QWidget *sheet) {
    GroupBox1 = form::group(sheet, "GroupBox1", QStringLiteral("通讯信息"), 16, 488, 441, 185);
    form::label(GroupBox1, QStringLiteral("通讯COM口："), 15, 24);
    ComboBox1 = form::combo(GroupBox1, "ComboBox1", {}, false, 112, 20, 169);
    form::label(GroupBox1, QStringLiteral("波特率选择："), 15, 71);
    ComboBox2 =
        form::combo(GroupBox1, "ComboBox2",
                    {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("57600"), QStringLiteral("115200")},
                    false, 112, 67, 169);
    form::label(GroupBox1, QStringLiteral("当前机器ID号：  "), 15, 123);
    // Reader addresses 0x00 to 0x20 as two lower-case hex digits.
    QStringList addresses;
    for (int a = 0; a <= 0x20; ++a)
        addresses << QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0'));
    setadd = form::combo(GroupBox1, "setadd", addresses, false, 112, 119, 169);
    Button1 = form::button(GroupBox1, "Button1", QStringLiteral("COM打开"), 104, 149);
    Button2 = form::button(GroupBox1, "Button2", QStringLiteral("COM关闭"), 208, 149);
    GroupBox1->setVisible(false);

    // The port list is pick-only; a pseudo-terminal or any other device path
    // the system does not list gets in through the list's context menu.
    addPortAction = new QAction(QStringLiteral("添加串口..."), ComboBox1);
    addPortAction->setObjectName(QStringLiteral("addPortAction"));
    ComboBox1->addAction(addPortAction);
    ComboBox1->setContextMenuPolicy(Qt::ActionsContextMenu);

    GroupBox4 = form::group(sheet, "GroupBox4", QStringLiteral("读卡状态切换"), 8, 469, 441, 57);
    RadioButton3 = form::radio(GroupBox4, "RadioButton3", QStringLiteral("读写状态"), 16, 24);
    RadioButton4 = form::radio(GroupBox4, "RadioButton4",
                               QStringLiteral("USB数据调试状态状态            "), 120, 24);
    RadioButton19 =
        form::radio(GroupBox4, "RadioButton19", QStringLiteral("自动检测卡状态"), 320, 24);
    RadioButton3->setChecked(true);
    GroupBox4->setVisible(false);
}

void CommGroup::connectHandlers() {
    m_road.onClick(Button1, [this] { Button1Click(); });
    m_road.onClick(Button2, [this] { Button2Click(); });
    // Only the operator's choice reopens the port, not a selection made from code.
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { m_road.guarded([this] { ComboBox1Change(); }); });
    connect(ComboBox2, &QComboBox::activated, this,
            [this] { m_road.guarded([this] { ComboBox2Change(); }); });
    connect(addPortAction, &QAction::triggered, this,
            [this] { m_road.guarded([this] { addPortDialog(); }); });
    connect(Comm1, &SerialComm::received, this,
            [this](const QByteArray &bytes) { m_road.guarded([&] { Comm1ReceiveData(bytes); }); });
    connect(Comm1, &SerialComm::lost, this, &CommGroup::connectionLost);
    // Queued: the held chunks come in at the next turn of the event loop, as
    // they would have had the exchange held the window up.
    connect(&m_road, &Road::exchangeDone, this, &CommGroup::receiveHeld, Qt::QueuedConnection);
}

void CommGroup::formCreate() {
    ComboBox2->setCurrentIndex(0);
}

QStringList CommGroup::sortedPorts(QStringList locations) {
    std::stable_sort(locations.begin(), locations.end(), naturalLess);
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

void CommGroup::GetCom() {
    QStringList locations;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        locations << info.systemLocation();
    QStringList ports = sortedPorts(locations);
    for (const QString &added : std::as_const(m_addedPorts))
        if (!ports.contains(added))
            ports << added;
    ComboBox1->clear();
    ComboBox1->addItems(ports);
    // The port name follows what the list shows; nothing is opened here.
    const int current = ComboBox1->findText(Comm1->portName());
    ComboBox1->setCurrentIndex(current >= 0 ? current : 0);
    if (current < 0 && ComboBox1->count() > 0)
        Comm1->setPortName(ComboBox1->currentText());
}

void CommGroup::Button1Click() {
    Comm1->open();
    Button1->setEnabled(false);
    Button2->setEnabled(true);
}

void CommGroup::Button2Click() {
    Comm1->close();
    Button2->setEnabled(false);
    Button1->setEnabled(true);
}

void CommGroup::ComboBox1Change() {
    Comm1->setPortName(ComboBox1->currentText());
    Button2Click();
    Button1Click();
}

void CommGroup::ComboBox2Change() {
    Comm1->setBaudRate(ComboBox2->currentText().toInt());
    Button2Click();
    Button1Click();
}

void CommGroup::Comm1ReceiveData(const QByteArray &bytes) {
    if (m_road.inExchange() || !m_held.isEmpty()) {
        m_held << bytes;
        return;
    }
    if (RadioButton19->isChecked() && !m_road.awaitingReply() && !m_road.replyFromSerialLine())
        m_road.clearReceivedHex();
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const auto count = static_cast<std::size_t>(bytes.size());
    m_road.appendReceivedHex(QString::fromStdString(rfid::bytesToHex(data, count)));
    if (RadioButton4->isChecked())
        m_road.addEntry(QString::fromStdString(rfid::bytesToSpacedHex(data, count)));
    if (RadioButton19->isChecked())
        checkcard();
}

void CommGroup::receiveHeld() {
    // Each chunk on its own, as it came: a full log stops one chunk's
    // entries, not the chunks behind it. Chunks that meet another exchange
    // are held again, in order.
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray &bytes : held)
        m_road.guarded([&] { Comm1ReceiveData(bytes); });
}

void CommGroup::checkcard() {
    const auto report = rfid::checkcard(m_road.ReceivedHex().toStdString());
    if (!report)
        return;
    m_road.addEntry(QString::fromStdString(report->firstLine));
    m_road.addEntry(QString::fromStdString(report->secondLine));
    m_road.clearReceivedHex();
}

void CommGroup::addPort(const QString &path) {
    if (ComboBox1->findText(path) < 0) {
        m_addedPorts << path;
        ComboBox1->addItem(path);
    }
    ComboBox1->setCurrentIndex(ComboBox1->findText(path));
    ComboBox1Change();
}

void CommGroup::addPortDialog() {
    bool ok = false;
    const QString path =
        QInputDialog::getText(ComboBox1->window(), QStringLiteral("RFID"),
                              QStringLiteral("串口路径："), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (ok && !path.isEmpty())
        addPort(path);
}

void CommGroup::connectionLost(const QString &reason) {
    Button2->setEnabled(false);
    Button1->setEnabled(true);
    showErrorBox(QStringLiteral("Serial port %1 closed after a read error: %2")
                     .arg(Comm1->portName(), reason));
}

void CommGroup::closePortQuietly() {
    try {
        Comm1->closeDiscarding();
    } catch (...) {
        // Closing at the end of the window: nothing left to tell.
    }
}
