// The output format page: how the reader puts out a card number.
#pragma once

#include <QObject>

class QWidget;
class TForm1;

class OutputFormatPage : public QObject {
    Q_OBJECT
public:
    OutputFormatPage(TForm1 &form, QWidget *sheet);

private:
    TForm1 &f;
    QWidget *m_sheet;
};
