// The ISO14443B page: Type B commands and the resident ID card.
#pragma once

#include <QCoreApplication>
#include <QList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class Road;

class TypeBPage {
    Q_DECLARE_TR_FUNCTIONS(TypeBPage)

public:
    TypeBPage(Road &road, QWidget *sheet);

    // The repeat boxes a page change unticks: the card request's. The
    // resident ID card's two boxes keep running across a page change.
    QList<QCheckBox *> pageChangeBoxes() const;

    // --- Type B commands ---------------------------------------------------
    void onCardRequest(); // card request, 0x09
    void onAttrib();      // ATTRIB with the card ID of its edit, 0x0B
    void onSendData();    // send the data of its edit to the card, 0x0D
    void onRepeatCardRequest();

    // --- Resident ID card --------------------------------------------------
    void onIdCardId();     // ID, 0x26
    void onIdCardFileId(); // file ID, 0x27
    void onRepeatIdCardId();
    void onRepeatIdCardFileId();

    // Controls.
    QGroupBox *typeBGroup = nullptr;
    QPushButton *cardRequestButton = nullptr;
    QCheckBox *repeatCardRequestBox = nullptr;
    QPushButton *anticollisionButton = nullptr;
    QLabel *cardIdLabel = nullptr;
    QLineEdit *cardIdEdit = nullptr;
    QPushButton *attribButton = nullptr;
    QPushButton *resetCardButton = nullptr;
    QLabel *dataLabel = nullptr;
    QLineEdit *dataEdit = nullptr;
    QPushButton *sendDataButton = nullptr;

    QGroupBox *idCardGroup = nullptr;
    QLabel *idCardIdLabel = nullptr;
    QCheckBox *repeatIdCardIdBox = nullptr;
    QPushButton *idCardIdButton = nullptr;
    QLabel *idCardFileIdLabel = nullptr;
    QCheckBox *repeatIdCardFileIdBox = nullptr;
    QPushButton *idCardFileIdButton = nullptr;

private:
    void build();
    void buildTypeBGroup();
    void buildIdCardGroup();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
};
