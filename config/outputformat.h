// The output format page: how the reader puts out a card number. "设置" packs
// the operator's choices into the reader's 8-byte serial record (command 0x82),
// "读取" reads the record back (command 0x83) and writes its meaning as text.
#pragma once

#include <QCoreApplication>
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
    Q_DECLARE_TR_FUNCTIONS(OutputFormatPage)

public:
    OutputFormatPage(Road &road, QWidget *sheet);

    void onSetFormat();  // "设置": write the serial record
    void onReadFormat(); // "读取": read it back into the log

    // The choices as the controls stand.
    outputformat::Choice choice() const;

    QGroupBox *formatGroup = nullptr; // the format radios and option boxes
    QGroupBox *buzzerGroup = nullptr; // buzzer and custom byte
    QCheckBox *enterAfterBox = nullptr;
    QCheckBox *semicolonBeforeBox = nullptr;
    QCheckBox *questionAfterBox = nullptr;
    QCheckBox *commaMiddleBox = nullptr;
    QCheckBox *customByteBox = nullptr; // the custom byte on
    QRadioButton *bigBuzzerRadio = nullptr;
    QRadioButton *smallBuzzerRadio = nullptr;
    QLineEdit *customByteEdit = nullptr;
    QPushButton *setFormatButton = nullptr;
    QPushButton *readFormatButton = nullptr;

private:
    void build();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
    // Each format radio with its code as command text.
    std::vector<std::pair<QRadioButton *, QString>> m_formats;
};
