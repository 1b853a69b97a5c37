// The ISO14443B page: Type B commands and the resident ID card.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class TypeBPage : public QObject {
    Q_OBJECT
public:
    TypeBPage(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
