// The serial connection group ("通讯信息", with the reader address) and the
// reader states ("读卡状态切换"), on page 0 and not shown there.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

class QAction;
class QByteArray;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QWidget;
class Road;
class SerialComm;

class CommGroup : public QObject {
    Q_OBJECT
public:
    CommGroup(Road &road, QWidget *sheet);

    // The baud rate list's start item, set as the window is created.
    void formCreate();

    // Fills the port list with the serial ports of this machine (system
    // locations, in natural order) and the ports the operator added.
    void GetCom();
    void onOpen();  // "COM打开"
    void onClose(); // "COM关闭"
    // A port or baud rate chosen: close, then open again.
    void onPortChosen();
    void onBaudRateChosen();
    // A chunk of received bytes: into the reply text, echoed in the USB data
    // debug state, read as a card report in the auto-detect state. In that
    // state, bytes that come while no handler waits for a reply begin a new
    // reply text, so that a command's reply left there does not hide the
    // reports behind it. Chunks that come during an exchange are held and
    // handled after it, in order.
    void onReceived(const QByteArray &bytes);
    // Reads a card report out of the reply text.
    void checkcard();

    // A port the system does not list (a pseudo-terminal, a device path):
    // added to the port list and chosen.
    void addPort(const QString &path);
    // Asks the operator for such a path (the port list's context menu).
    void addPortDialog();

    // Closes the serial connection when the window closes; errors are ignored.
    void closePortQuietly();

    // System locations in natural order (ttyS2 before ttyS10), duplicates dropped.
    static QStringList sortedPorts(QStringList locations);

    SerialComm *serialPort = nullptr; // the serial connection

    QGroupBox *connectionGroup = nullptr;
    QComboBox *portCombo = nullptr;
    QComboBox *baudRateCombo = nullptr;
    QComboBox *addressCombo = nullptr;  // the reader address of every command
    QPushButton *openButton = nullptr;  // "COM打开"
    QPushButton *closeButton = nullptr; // "COM关闭"
    QAction *addPortAction = nullptr;

    QGroupBox *statesGroup = nullptr;
    QRadioButton *readWriteRadio = nullptr;
    QRadioButton *usbDebugRadio = nullptr; // USB data debug
    QRadioButton *autoDetectRadio = nullptr;

private:
    void build(QWidget *sheet);
    void connectHandlers();
    void connectionLost(const QString &reason);
    void receiveHeld();

    Road &m_road;
    QStringList m_addedPorts;
    QList<QByteArray> m_held;
};
