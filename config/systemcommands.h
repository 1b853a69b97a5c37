// The system command page: address, serial record, baud rate, LEDs, buzzer,
// reading mode. Every parameter is hex text as typed; only the baud rate is
// looked up in a table.
#pragma once

#include "reply.h"

#include <QStringList>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class TForm1;

class SystemCommandsPage {
public:
    SystemCommandsPage(TForm1 &form, QWidget *sheet);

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

    // The code byte for a ComboBox5 text, compared whole, character for
    // character; empty for any other text, which then sends 0x81 alone.
    static QString baudCode(const QString &text);
    // The success entry of the address read.
    static QString addressLine(const rfid::Reply &reply, const QString &t);
    // The three success entries of the serial record read.
    static QStringList serialLines(const rfid::Reply &reply, const QString &t);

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

private:
    // The common road with the page's 300 ms wait and one success entry.
    void simple(const QString &commandText, const QString &successText, const QString &failureText);

    TForm1 &f;
    QWidget *m_sheet;
};
