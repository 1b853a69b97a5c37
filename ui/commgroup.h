// The serial connection group ("通讯信息", with the reader address) and the
// reader states ("读卡状态切换"), on page 0 and not shown there.
#pragma once

#include <QObject>

class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QWidget;
class TForm1;

class CommGroup : public QObject {
    Q_OBJECT
public:
    CommGroup(TForm1 &form, QWidget *sheet);

    // Closes the serial connection when the window closes; errors are ignored.
    void closePortQuietly();

    QGroupBox *GroupBox1 = nullptr;
    QComboBox *ComboBox1 = nullptr; // port list
    QComboBox *ComboBox2 = nullptr; // baud rate
    QComboBox *setadd = nullptr;    // reader address
    QPushButton *Button1 = nullptr; // "COM打开"
    QPushButton *Button2 = nullptr; // "COM关闭"

    QGroupBox *GroupBox4 = nullptr;
    QRadioButton *RadioButton3 = nullptr;  // read-write
    QRadioButton *RadioButton4 = nullptr;  // USB data debug
    QRadioButton *RadioButton19 = nullptr; // auto-detect

private:
    TForm1 &f;
};
