// The S50/S70 page: Mifare blocks, value blocks, halt, card number, the
// reader address shortcut and the repeat boxes.
#pragma once

#include <QList>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class Road;

class MifarePage {
public:
    // setadd is the reader address list that the address radios switch.
    MifarePage(Road &road, QWidget *sheet, QComboBox *setadd);

    void Button8Click();  // read blocks, 0x20
    void Button9Click();  // write blocks, 0x21
    void Button16Click(); // halt, 0x06
    void Button29Click(); // card number, 0x25
    void Button26Click(); // initialise a value, 0x22
    void Button10Click(); // add to a value, 0x24
    void Button15Click(); // subtract from a value, 0x23
    void RadioButton1Click();
    void RadioButton2Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox4Click();
    void CheckBox12Click();

    // The repeat boxes a page change unticks. CheckBox12, the write-then-read
    // box, is not among them: a page change leaves it running.
    QList<QCheckBox *> pageChangeBoxes() const;

    // Read row.
    QGroupBox *GroupBox7 = nullptr;
    QRadioButton *reqi = nullptr, *reqa = nullptr;
    QGroupBox *GroupBox8 = nullptr;
    QRadioButton *keya = nullptr, *keyb = nullptr;
    QComboBox *ComboBox3 = nullptr; // start block
    QComboBox *ComboBox6 = nullptr; // block count
    QComboBox *ComboBox4 = nullptr; // key
    QPushButton *Button8 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    // Write row.
    QGroupBox *GroupBox9 = nullptr;
    QRadioButton *reqii = nullptr, *reqaa = nullptr;
    QGroupBox *GroupBox10 = nullptr;
    QRadioButton *keyaa = nullptr, *keybb = nullptr;
    QComboBox *ComboBox7 = nullptr; // start block
    QComboBox *ComboBox8 = nullptr; // block count
    QComboBox *ComboBox9 = nullptr; // key
    QLineEdit *Edit3 = nullptr;     // block data
    QPushButton *Button9 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    // Halt.
    QLabel *Label33 = nullptr;
    QPushButton *Button16 = nullptr;
    // Card number.
    QFrame *Panel71 = nullptr;
    QRadioButton *reql5 = nullptr, *reqa5 = nullptr;
    QFrame *Panel72 = nullptr;
    QRadioButton *nohalt = nullptr, *yeshalt = nullptr;
    QPushButton *Button29 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    // Reader address shortcut and the write-then-read box.
    QGroupBox *GroupBox26 = nullptr;
    QRadioButton *RadioButton2 = nullptr; // "10"
    QRadioButton *RadioButton1 = nullptr; // "11"
    QCheckBox *CheckBox12 = nullptr;
    // Value rows: initialise, add, subtract.
    QLineEdit *Edit57 = nullptr, *Edit59 = nullptr, *Edit58 = nullptr;
    QGroupBox *GroupBox12 = nullptr, *GroupBox13 = nullptr;
    QRadioButton *reqiii = nullptr, *reqaaa = nullptr, *keyaaa = nullptr, *keybbb = nullptr;
    QPushButton *Button26 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit5 = nullptr;
    QGroupBox *GroupBox14 = nullptr, *GroupBox15 = nullptr;
    QRadioButton *reqiiii = nullptr, *reqaaaa = nullptr, *keyaaaa = nullptr, *keybbbb = nullptr;
    QPushButton *Button10 = nullptr;
    QLineEdit *Edit10 = nullptr, *Edit8 = nullptr, *Edit7 = nullptr;
    QGroupBox *GroupBox16 = nullptr, *GroupBox17 = nullptr;
    QRadioButton *reqiiiii = nullptr, *reqaaaaa = nullptr, *keyaaaaa = nullptr, *keybbbbb = nullptr;
    QPushButton *Button15 = nullptr;

private:
    void build();
    void buildBlockRows();
    void buildHaltAndCardNumber();
    void buildValueRows();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
    QComboBox *m_setadd;
};
