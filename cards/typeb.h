// The ISO14443B page: Type B commands and the resident ID card.
#pragma once

#include <QList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class Road;

class TypeBPage {
public:
    TypeBPage(Road &road, QWidget *sheet);

    // The repeat boxes a page change unticks: the card request's. The
    // resident ID card's two boxes keep running across a page change.
    QList<QCheckBox *> pageChangeBoxes() const;

    // --- Type B commands ---------------------------------------------------
    void Button31Click(); // card request, 0x09
    void Button33Click(); // ATTRIB with the card ID of Edit76, 0x0B
    void Button36Click(); // send the data of Edit77 to the card, 0x0D
    void CheckBox11Click();

    // --- Resident ID card --------------------------------------------------
    void Button19Click(); // ID, 0x26
    void Button22Click(); // file ID, 0x27
    void CheckBox13Click();
    void CheckBox14Click();

    // Controls.
    QGroupBox *GroupBox21 = nullptr;
    QPushButton *Button31 = nullptr;
    QCheckBox *CheckBox11 = nullptr;
    QPushButton *Button32 = nullptr;
    QLabel *Label86 = nullptr;
    QLineEdit *Edit76 = nullptr;
    QPushButton *Button33 = nullptr;
    QPushButton *Button34 = nullptr;
    QLabel *Label87 = nullptr;
    QLineEdit *Edit77 = nullptr;
    QPushButton *Button36 = nullptr;

    QGroupBox *GroupBox22 = nullptr;
    QLabel *Label35 = nullptr;
    QCheckBox *CheckBox13 = nullptr;
    QPushButton *Button19 = nullptr;
    QLabel *Label36 = nullptr;
    QCheckBox *CheckBox14 = nullptr;
    QPushButton *Button22 = nullptr;

private:
    void build();
    void buildTypeBGroup();
    void buildIdCardGroup();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
};
