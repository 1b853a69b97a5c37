// The system command page: address, serial record, baud rate, LEDs, buzzer,
// reading mode, and the wait time of the repeat boxes (Edit22).
#pragma once

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class Road;

class SystemCommandsPage {
public:
    SystemCommandsPage(Road &road, QWidget *sheet);

    void Button12Click(); // set the baud rate (0x81)
    void Button4Click();  // read the address (0x83)
    void Button11Click(); // set the address (0x80)
    void Button14Click(); // read the serial record (0x83)
    void Button13Click(); // set the serial record (0x82)
    void Button20Click(); // LED pattern (0x88)
    void Button23Click(); // LED-R pattern (0x87)
    void Button21Click(); // buzzer pattern (0x89)
    void Button52Click(); // active reading (0x0F 01): no wait, no report
    void Button53Click(); // passive reading (0x0F 02): no wait, no report
    // A wait time that does not read as a number of 0 or more turns back
    // into "100" at once.
    void Edit22Change();
    // The wait time in ms; SystemError for a text that is no integer.
    int waitTime() const;

    QGroupBox *GroupBox3 = nullptr;
    QGroupBox *GroupBox11 = nullptr;
    QComboBox *ComboBox5 = nullptr; // baud rate
    QLineEdit *Edit4 = nullptr;     // new address
    QLineEdit *Edit9 = nullptr;     // serial record
    QLineEdit *Edit30 = nullptr;    // LED period
    QLineEdit *Edit31 = nullptr;    // LED count
    QLineEdit *Edit11 = nullptr;    // LED-R period
    QLineEdit *Edit12 = nullptr;    // LED-R count
    QLineEdit *Edit33 = nullptr;    // buzzer period
    QLineEdit *Edit34 = nullptr;    // buzzer count
    QLineEdit *Edit22 = nullptr;    // the wait time of the repeat boxes, in ms
    QPushButton *Button12 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button14 = nullptr;
    QPushButton *Button13 = nullptr;
    QPushButton *Button20 = nullptr;
    QPushButton *Button23 = nullptr;
    QPushButton *Button21 = nullptr;
    QPushButton *Button52 = nullptr;
    QPushButton *Button53 = nullptr;

private:
    void build();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
};
