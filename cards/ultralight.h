// The Ultralight page: card number, halt, page read and write.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class UltralightPage : public QObject {
    Q_OBJECT
public:
    UltralightPage(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
