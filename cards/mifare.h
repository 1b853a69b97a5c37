// The S50/S70 page: Mifare blocks, value blocks, halt, card number.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class MifarePage : public QObject {
    Q_OBJECT
public:
    MifarePage(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
