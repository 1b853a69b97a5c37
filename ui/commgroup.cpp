#include "commgroup.h"

#include "cardreport.h"
#include "errorbox.h"
#include "hex.h"
#include "road.h"
#include "serialcomm.h"
#include "texts.h"
#include "widgets.h"

#include <QAction>
#include <QInputDialog>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// The groups' controls by member, each with its form name, which stays its
// object name: the tests, the tour and readers of the form find the controls
// by it.
namespace name {
constexpr char serialPort[] = "Comm1";
constexpr char connectionGroup[] = "GroupBox1";
constexpr char portCombo[] = "ComboBox1";
constexpr char baudRateCombo[] = "ComboBox2";
constexpr char addressCombo[] = "setadd";
constexpr char openButton[] = "Button1";
constexpr char closeButton[] = "Button2";
constexpr char statesGroup[] = "GroupBox4";
constexpr char readWriteRadio[] = "RadioButton3";
constexpr char usbDebugRadio[] = "RadioButton4";
constexpr char autoDetectRadio[] = "RadioButton19";
} // namespace name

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
    serialPort = new SerialComm(this);
    serialPort->setObjectName(QLatin1String(name::serialPort));
    build(sheet);
    connectHandlers();
    GetCom();
}

void CommGroup::build(QWidget *sheet) {
    connectionGroup = form::group(sheet, name::connectionGroup, tr("通讯信息"), 16, 488, 441, 185);
    form::label(connectionGroup, tr("通讯COM口："), 15, 24);
    portCombo = form::combo(connectionGroup, name::portCombo, {}, false, 112, 20, 169);
    form::label(connectionGroup, tr("波特率选择："), 15, 71);
    baudRateCombo =
        form::combo(connectionGroup, name::baudRateCombo,
                    {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("57600"), QStringLiteral("115200")},
                    false, 112, 67, 169);
    form::label(connectionGroup, tr("当前机器ID号：  "), 15, 123);
    // Reader addresses 0x00 to 0x20 as two lower-case hex digits.
    QStringList addresses;
    for (int a = 0; a <= 0x20; ++a)
        addresses << QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0'));
    addressCombo =
        form::combo(connectionGroup, name::addressCombo, addresses, false, 112, 119, 169);
    openButton = form::button(connectionGroup, name::openButton, tr("COM打开"), 104, 149);
    closeButton = form::button(connectionGroup, name::closeButton, tr("COM关闭"), 208, 149);
    connectionGroup->setVisible(false);

    // The port list is pick-only; a pseudo-terminal or any other device path
    // the system does not list gets in through the list's context menu.
    addPortAction = new QAction(tr("添加串口..."), portCombo);
    addPortAction->setObjectName(QStringLiteral("addPortAction"));
    portCombo->addAction(addPortAction);
    portCombo->setContextMenuPolicy(Qt::ActionsContextMenu);

    statesGroup = form::group(sheet, name::statesGroup, tr("读卡状态切换"), 8, 469, 441, 57);
    readWriteRadio = form::radio(statesGroup, name::readWriteRadio, tr("读写状态"), 16, 24);
    usbDebugRadio = form::radio(statesGroup, name::usbDebugRadio,
                                tr("USB数据调试状态状态            "), 120, 24);
    autoDetectRadio =
        form::radio(statesGroup, name::autoDetectRadio, tr("自动检测卡状态"), 320, 24);
    readWriteRadio->setChecked(true);
    statesGroup->setVisible(false);
}

void CommGroup::connectHandlers() {
    m_road.onClick(openButton, [this] { onOpen(); });
    m_road.onClick(closeButton, [this] { onClose(); });
    // Only the operator's choice reopens the port, not a selection made from code.
    connect(portCombo, &QComboBox::activated, this,
            [this] { m_road.guarded([this] { onPortChosen(); }); });
    connect(baudRateCombo, &QComboBox::activated, this,
            [this] { m_road.guarded([this] { onBaudRateChosen(); }); });
    connect(addPortAction, &QAction::triggered, this,
            [this] { m_road.guarded([this] { addPortDialog(); }); });
    connect(serialPort, &SerialComm::received, this,
            [this](const QByteArray &bytes) { m_road.guarded([&] { onReceived(bytes); }); });
    connect(serialPort, &SerialComm::lost, this, &CommGroup::connectionLost);
    // Queued: the held chunks come in at the next turn of the event loop, as
    // they would have had the exchange held the window up.
    connect(&m_road, &Road::exchangeDone, this, &CommGroup::receiveHeld, Qt::QueuedConnection);
}

void CommGroup::formCreate() {
    baudRateCombo->setCurrentIndex(0);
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
    portCombo->clear();
    portCombo->addItems(ports);
    // The port name follows what the list shows; nothing is opened here.
    const int current = portCombo->findText(serialPort->portName());
    portCombo->setCurrentIndex(current >= 0 ? current : 0);
    if (current < 0 && portCombo->count() > 0)
        serialPort->setPortName(portCombo->currentText());
}

void CommGroup::onOpen() {
    serialPort->open();
    openButton->setEnabled(false);
    closeButton->setEnabled(true);
}

void CommGroup::onClose() {
    serialPort->close();
    closeButton->setEnabled(false);
    openButton->setEnabled(true);
}

void CommGroup::onPortChosen() {
    serialPort->setPortName(portCombo->currentText());
    onClose();
    onOpen();
}

void CommGroup::onBaudRateChosen() {
    serialPort->setBaudRate(baudRateCombo->currentText().toInt());
    onClose();
    onOpen();
}

void CommGroup::onReceived(const QByteArray &bytes) {
    if (m_road.inExchange() || !m_held.isEmpty()) {
        m_held << bytes;
        return;
    }
    if (autoDetectRadio->isChecked() && !m_road.awaitingReply() && !m_road.replyFromSerialLine())
        m_road.clearReceivedHex();
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const auto count = static_cast<std::size_t>(bytes.size());
    m_road.appendReceivedHex(QString::fromStdString(rfid::bytesToHex(data, count)));
    if (usbDebugRadio->isChecked())
        m_road.addEntry(QString::fromStdString(rfid::bytesToSpacedHex(data, count)));
    if (autoDetectRadio->isChecked())
        checkcard();
}

void CommGroup::receiveHeld() {
    // Each chunk on its own, as it came: a full log stops one chunk's
    // entries, not the chunks behind it. Chunks that meet another exchange
    // are held again, in order.
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray &bytes : held)
        m_road.guarded([&] { onReceived(bytes); });
}

void CommGroup::checkcard() {
    const auto report = rfid::checkcard(m_road.receivedHex().toStdString());
    if (!report)
        return;
    for (const QString &entry : texts::cardReportEntries(*report))
        m_road.addEntry(entry);
    m_road.clearReceivedHex();
}

void CommGroup::addPort(const QString &path) {
    if (portCombo->findText(path) < 0) {
        m_addedPorts << path;
        portCombo->addItem(path);
    }
    portCombo->setCurrentIndex(portCombo->findText(path));
    onPortChosen();
}

void CommGroup::addPortDialog() {
    bool ok = false;
    const QString path = QInputDialog::getText(portCombo->window(), QStringLiteral("RFID"),
                                               tr("串口路径："), QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (ok && !path.isEmpty())
        addPort(path);
}

void CommGroup::connectionLost(const QString &reason) {
    closeButton->setEnabled(false);
    openButton->setEnabled(true);
    showErrorBox(QStringLiteral("Serial port %1 closed after a read error: %2")
                     .arg(serialPort->portName(), reason));
}

void CommGroup::closePortQuietly() {
    try {
        serialPort->closeDiscarding();
    } catch (...) {
        // Closing at the end of the window: nothing left to tell.
    }
}
