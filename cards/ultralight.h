// The Ultralight page: card number, halt, page read and write, and the
// repeat boxes.
#pragma once

#include <QList>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;
class Road;

class UltralightPage {
public:
    UltralightPage(Road &road, QWidget *sheet);

    // The page lists' start items, set as the window is created.
    void formCreate();
    // The repeat boxes a page change unticks: all three.
    QList<QCheckBox *> pageChangeBoxes() const;

    void Button55Click(); // card number, 0xE3
    void Button17Click(); // halt, 0x06
    void Button18Click(); // read from a page, 0xE0
    void Button54Click(); // write one page, 0xE1
    void CheckBox8Click();
    void CheckBox9Click();
    void CheckBox10Click();

    QGroupBox *GroupBox6 = nullptr;
    QGroupBox *GroupBox23 = nullptr;
    QRadioButton *Uli = nullptr, *Ula = nullptr;
    QCheckBox *CheckBox8 = nullptr;
    QPushButton *Button55 = nullptr;
    QPushButton *Button17 = nullptr;

    QGroupBox *GroupBox18 = nullptr;
    QGroupBox *GroupBox19 = nullptr; // read
    QListWidget *ListBox1 = nullptr;
    QPushButton *Button18 = nullptr;
    QGroupBox *GroupBox24 = nullptr;
    QRadioButton *Ulii = nullptr, *Ulaa = nullptr;
    QCheckBox *CheckBox9 = nullptr;

    QGroupBox *GroupBox20 = nullptr; // write
    QListWidget *ListBox2 = nullptr;
    QLineEdit *Edit56 = nullptr;
    QPushButton *Button54 = nullptr;
    QGroupBox *GroupBox25 = nullptr;
    QRadioButton *Uliii = nullptr, *Ulaaa = nullptr;
    QCheckBox *CheckBox10 = nullptr;

private:
    void build();
    void buildCardGroup();
    void buildPageGroups();
    void connectHandlers();
    // The chosen page of a list as two hex digits; an empty text when no item
    // is selected, after the entry that says so. The reply text is cleared
    // first either way, as the road clears it, so that a repeat box paced by
    // Delay waits its full time between passes that send nothing.
    QString chosenPage(QListWidget *list);

    Road &m_road;
    QWidget *m_sheet;
};
