// The Ultralight page: card number, halt, page read and write, and the
// repeat boxes.
#pragma once

#include <QCoreApplication>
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
    Q_DECLARE_TR_FUNCTIONS(UltralightPage)

public:
    UltralightPage(Road &road, QWidget *sheet);

    // The page lists' start items, set as the window is created.
    void formCreate();
    // The repeat boxes a page change unticks: all three.
    QList<QCheckBox *> pageChangeBoxes() const;

    void onCardNumber(); // 0xE3
    void onHalt();       // 0x06
    void onReadPage();   // read from a page, 0xE0
    void onWritePage();  // write one page, 0xE1
    void onRepeatCardNumber();
    void onRepeatRead();
    void onRepeatWrite();

    QGroupBox *cardGroup = nullptr;
    QGroupBox *cardNumberRequestGroup = nullptr;
    QRadioButton *cardNumberIdleRadio = nullptr, *cardNumberAllRadio = nullptr;
    QCheckBox *repeatCardNumberBox = nullptr;
    QPushButton *cardNumberButton = nullptr;
    QPushButton *haltButton = nullptr;

    QGroupBox *pagesGroup = nullptr;
    QGroupBox *readGroup = nullptr;
    QListWidget *readPageList = nullptr;
    QPushButton *readPageButton = nullptr;
    QGroupBox *readRequestGroup = nullptr;
    QRadioButton *readIdleRadio = nullptr, *readAllRadio = nullptr;
    QCheckBox *repeatReadBox = nullptr;

    QGroupBox *writeGroup = nullptr;
    QListWidget *writePageList = nullptr;
    QLineEdit *writeDataEdit = nullptr;
    QPushButton *writePageButton = nullptr;
    QGroupBox *writeRequestGroup = nullptr;
    QRadioButton *writeIdleRadio = nullptr, *writeAllRadio = nullptr;
    QCheckBox *repeatWriteBox = nullptr;

private:
    void build();
    void buildCardGroup();
    void buildPageGroups();
    void connectHandlers();
    // The chosen page of a list as two hex digits; an empty text when no item
    // is selected, after the entry that says so. The reply text is cleared
    // first either way, as the road clears it, so that a repeat box paced by
    // waitForReply waits its full time between passes that send nothing.
    QString chosenPage(QListWidget *list);

    Road &m_road;
    QWidget *m_sheet;
};
