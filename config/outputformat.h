// The output format page: how the reader puts out a card number. "设置" packs
// the operator's choices into the reader's 8-byte serial record (command 0x82),
// "读取" reads the record back (command 0x83) and writes its meaning as text.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class Road;

namespace outputformat {
struct Choice;
}

class OutputFormatPage {
public:
    OutputFormatPage(Road &road, QWidget *sheet);

    void Button24Click(); // "设置": write the serial record
    void Button25Click(); // "读取": read it back into the log

    // The choices as the controls stand.
    outputformat::Choice choice() const;

    QGroupBox *GroupBox27 = nullptr;       // the format radios and option boxes
    QGroupBox *GroupBox28 = nullptr;       // buzzer and custom byte
    QCheckBox *CheckBox15 = nullptr;       // carriage return at the end
    QCheckBox *CheckBox16 = nullptr;       // semicolon before the number
    QCheckBox *CheckBox17 = nullptr;       // question mark after the number
    QCheckBox *CheckBox18 = nullptr;       // comma in the middle
    QCheckBox *CheckBox19 = nullptr;       // custom byte on
    QRadioButton *RadioButton18 = nullptr; // big buzzer
    QRadioButton *RadioButton20 = nullptr; // small buzzer
    QLineEdit *Edit23 = nullptr;           // custom byte
    QPushButton *Button24 = nullptr;
    QPushButton *Button25 = nullptr;

private:
    void build();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
    // Each format radio with its code as command text.
    std::vector<std::pair<QRadioButton *, QString>> m_formats;
};
