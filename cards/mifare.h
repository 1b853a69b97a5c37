// The S50/S70 page: Mifare blocks, value blocks, halt, card number, the
// reader address shortcut and the repeat boxes.
#pragma once

#include <QCoreApplication>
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
    Q_DECLARE_TR_FUNCTIONS(MifarePage)

public:
    // addressCombo is the reader address list that the address radios switch.
    MifarePage(Road &road, QWidget *sheet, QComboBox *addressCombo);

    void onReadBlocks();    // 0x20
    void onWriteBlocks();   // 0x21
    void onHalt();          // 0x06
    void onCardNumber();    // 0x25
    void onInitValue();     // 0x22
    void onAddValue();      // 0x24
    void onSubtractValue(); // 0x23
    // Either address radio: the chosen one sets the reader address.
    void onAddressChosen();
    void onRepeatWrite();
    void onRepeatRead();
    void onRepeatCardNumber();
    void onWriteThenRead();

    // The repeat boxes a page change unticks. The write-then-read box is not
    // among them: a page change leaves it running.
    QList<QCheckBox *> pageChangeBoxes() const;

    // Read row: request mode, key type, start block, block count, key.
    QGroupBox *readRequestGroup = nullptr;
    QRadioButton *readIdleRadio = nullptr, *readAllRadio = nullptr;
    QGroupBox *readKeyGroup = nullptr;
    QRadioButton *readKeyARadio = nullptr, *readKeyBRadio = nullptr;
    QComboBox *readStartCombo = nullptr;
    QComboBox *readCountCombo = nullptr;
    QComboBox *readKeyCombo = nullptr;
    QPushButton *readBlocksButton = nullptr;
    QCheckBox *repeatReadBox = nullptr;
    // Write row: the same, then the block data.
    QGroupBox *writeRequestGroup = nullptr;
    QRadioButton *writeIdleRadio = nullptr, *writeAllRadio = nullptr;
    QGroupBox *writeKeyGroup = nullptr;
    QRadioButton *writeKeyARadio = nullptr, *writeKeyBRadio = nullptr;
    QComboBox *writeStartCombo = nullptr;
    QComboBox *writeCountCombo = nullptr;
    QComboBox *writeKeyCombo = nullptr;
    QLineEdit *writeDataEdit = nullptr;
    QPushButton *writeBlocksButton = nullptr;
    QCheckBox *repeatWriteBox = nullptr;
    // Halt.
    QLabel *haltLabel = nullptr;
    QPushButton *haltButton = nullptr;
    // Card number: request mode, halt after reading or not.
    QFrame *cardNumberRequestPanel = nullptr;
    QRadioButton *cardNumberIdleRadio = nullptr, *cardNumberAllRadio = nullptr;
    QFrame *cardNumberHaltPanel = nullptr;
    QRadioButton *noHaltRadio = nullptr, *haltRadio = nullptr;
    QPushButton *cardNumberButton = nullptr;
    QCheckBox *repeatCardNumberBox = nullptr;
    // Reader address shortcut and the write-then-read box.
    QGroupBox *addressGroup = nullptr;
    QRadioButton *address10Radio = nullptr;
    QRadioButton *address11Radio = nullptr;
    QCheckBox *writeThenReadBox = nullptr;
    // Value rows: sector, value and key; request mode and key type.
    QLineEdit *initSectorEdit = nullptr, *initValueEdit = nullptr, *initKeyEdit = nullptr;
    QGroupBox *initRequestGroup = nullptr, *initKeyGroup = nullptr;
    QRadioButton *initIdleRadio = nullptr, *initAllRadio = nullptr;
    QRadioButton *initKeyARadio = nullptr, *initKeyBRadio = nullptr;
    QPushButton *initValueButton = nullptr;
    QLineEdit *addSectorEdit = nullptr, *addValueEdit = nullptr, *addKeyEdit = nullptr;
    QGroupBox *addRequestGroup = nullptr, *addKeyGroup = nullptr;
    QRadioButton *addIdleRadio = nullptr, *addAllRadio = nullptr;
    QRadioButton *addKeyARadio = nullptr, *addKeyBRadio = nullptr;
    QPushButton *addValueButton = nullptr;
    QLineEdit *subtractSectorEdit = nullptr, *subtractValueEdit = nullptr,
              *subtractKeyEdit = nullptr;
    QGroupBox *subtractRequestGroup = nullptr, *subtractKeyGroup = nullptr;
    QRadioButton *subtractIdleRadio = nullptr, *subtractAllRadio = nullptr;
    QRadioButton *subtractKeyARadio = nullptr, *subtractKeyBRadio = nullptr;
    QPushButton *subtractValueButton = nullptr;

private:
    void build();
    void buildBlockRows();
    void buildHaltAndCardNumber();
    void buildValueRows();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
    QComboBox *m_addressCombo;
};
