// The system command page: address, serial record, baud rate, LEDs, buzzer, reading mode.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class SystemCommandsPage : public QObject {
    Q_OBJECT
public:
    SystemCommandsPage(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
