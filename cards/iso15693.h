// The ISO15693 page: inventory, blocks, tag management, system information.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class Iso15693Page : public QObject {
    Q_OBJECT
public:
    Iso15693Page(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
