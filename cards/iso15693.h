// The ISO15693 page: inventory, blocks, tag management, system information.
#pragma once

#include <QList>
#include <QObject>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QWidget;
class Road;

class Iso15693Page : public QObject {
    Q_OBJECT
public:
    Iso15693Page(Road &road, QWidget *sheet);

    // The flag lists' start items, set as the window is created.
    void formCreate();
    // The repeat boxes a page change unticks: all three.
    QList<QCheckBox *> pageChangeBoxes() const;

    void onInventory(); // 0x10
    void onRead();      // read blocks, 0x11
    void onWrite();     // write blocks, 0x12
    void onRepeatInventory();
    void onRepeatRead();
    void onRepeatWrite();
    void onLockBlock();         // 0x13
    void onSelect();            // 0x15
    void onWriteAfi();          // 0x17
    void onLockAfi();           // 0x18
    void onWriteDsfid();        // 0x19
    void onLockDsfid();         // 0x1A
    void onSystemInformation(); // 0x1B
    void onBlockSecurity();     // block security status, 0x1C

    // One row a command; each row after the inventory starts with its flag list.
    QPushButton *inventoryButton = nullptr;
    QCheckBox *repeatInventoryBox = nullptr;

    QComboBox *readFlagsCombo = nullptr;
    QLineEdit *readFirstEdit = nullptr, *readCountEdit = nullptr, *readUidEdit = nullptr;
    QPushButton *readButton = nullptr;
    QCheckBox *repeatReadBox = nullptr;

    QComboBox *writeFlagsCombo = nullptr;
    QLineEdit *writeFirstEdit = nullptr, *writeCountEdit = nullptr, *writeDataEdit = nullptr,
              *writeUidEdit = nullptr;
    QPushButton *writeButton = nullptr;
    QCheckBox *repeatWriteBox = nullptr;

    QComboBox *lockBlockFlagsCombo = nullptr;
    QLineEdit *lockBlockEdit = nullptr;
    QPushButton *lockBlockButton = nullptr;

    QComboBox *selectFlagsCombo = nullptr;
    QLineEdit *selectUidEdit = nullptr;
    QPushButton *selectButton = nullptr;

    QComboBox *writeAfiFlagsCombo = nullptr;
    QLineEdit *afiEdit = nullptr, *writeAfiUidEdit = nullptr;
    QPushButton *writeAfiButton = nullptr;

    QComboBox *lockAfiFlagsCombo = nullptr;
    QLineEdit *lockAfiUidEdit = nullptr;
    QPushButton *lockAfiButton = nullptr;

    QComboBox *writeDsfidFlagsCombo = nullptr;
    QLineEdit *dsfidEdit = nullptr, *writeDsfidUidEdit = nullptr;
    QPushButton *writeDsfidButton = nullptr;

    QComboBox *lockDsfidFlagsCombo = nullptr;
    QLineEdit *lockDsfidUidEdit = nullptr;
    QPushButton *lockDsfidButton = nullptr;

    QComboBox *systemInfoFlagsCombo = nullptr;
    QLineEdit *systemInfoUidEdit = nullptr;
    QPushButton *systemInfoButton = nullptr;

    QComboBox *securityFlagsCombo = nullptr;
    QLineEdit *securityFirstEdit = nullptr, *securityCountEdit = nullptr,
              *securityUidEdit = nullptr;
    QPushButton *securityButton = nullptr;

protected:
    // The lines between the rows follow the page's width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void connectHandlers();

    Road &m_road;
    QWidget *m_sheet;
    QList<QFrame *> m_lines;
};
