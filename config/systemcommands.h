// The system command page: address, serial record, baud rate, LEDs, buzzer,
// reading mode, and the wait time of the repeat boxes.
#pragma once

#include <QCoreApplication>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Road;

class SystemCommandsPage {
    Q_DECLARE_TR_FUNCTIONS(SystemCommandsPage)

public:
    SystemCommandsPage(Road &road, QWidget *sheet);

    void onSetBaudRate();    // 0x81
    void onReadAddress();    // 0x83
    void onSetAddress();     // 0x80
    void onReadSerial();     // the serial record, 0x83
    void onSetSerial();      // 0x82
    void onSetLed();         // LED pattern, 0x88
    void onSetLedR();        // LED-R pattern, 0x87
    void onSetBuzzer();      // buzzer pattern, 0x89
    void onActiveReading();  // 0x0F 01: no wait, no report
    void onPassiveReading(); // 0x0F 02: no wait, no report
    // A wait time that does not read as a number of 0 or more turns back
    // into "100" at once.
    void onWaitTimeChanged();
    // The wait time in ms; SystemError for a text that is no integer.
    int waitTime() const;

    QGroupBox *commandsGroup = nullptr;
    QGroupBox *readingModeGroup = nullptr; // reading mode and the wait time
    QComboBox *baudRateCombo = nullptr;
    QLineEdit *addressEdit = nullptr; // the new address
    QLineEdit *serialEdit = nullptr;  // the serial record
    QLineEdit *ledPeriodEdit = nullptr;
    QLineEdit *ledCountEdit = nullptr;
    QLineEdit *ledRPeriodEdit = nullptr;
    QLineEdit *ledRCountEdit = nullptr;
    QLineEdit *buzzerPeriodEdit = nullptr;
    QLineEdit *buzzerCountEdit = nullptr;
    QLineEdit *waitTimeEdit = nullptr; // the wait time of the repeat boxes, in ms
    QPushButton *setBaudRateButton = nullptr;
    QPushButton *readAddressButton = nullptr;
    QPushButton *setAddressButton = nullptr;
    QPushButton *readSerialButton = nullptr;
    QPushButton *setSerialButton = nullptr;
    QPushButton *setLedButton = nullptr;
    QPushButton *setLedRButton = nullptr;
    QPushButton *setBuzzerButton = nullptr;
    QPushButton *activeReadingButton = nullptr;
    QPushButton *passiveReadingButton = nullptr;

private:
    void build();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
};
