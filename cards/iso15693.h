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

    // Inventory, read blocks, write blocks.
    void Button37Click();
    void Button38Click();
    void Button39Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void CheckBox7Click();
    // Lock block, select, write and lock AFI, write and lock DSFID.
    void Button40Click();
    void Button42Click();
    void Button44Click();
    void Button45Click();
    void Button46Click();
    void Button47Click();
    // System information, block security status.
    void Button48Click();
    void Button49Click();

    QPushButton *Button37 = nullptr, *Button38 = nullptr, *Button39 = nullptr, *Button40 = nullptr,
                *Button42 = nullptr, *Button44 = nullptr, *Button45 = nullptr, *Button46 = nullptr,
                *Button47 = nullptr, *Button48 = nullptr, *Button49 = nullptr;
    QCheckBox *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr;
    // Flag lists, one per row after the inventory.
    QComboBox *ComboBox10 = nullptr, *ComboBox11 = nullptr, *ComboBox12 = nullptr,
              *ComboBox13 = nullptr, *ComboBox14 = nullptr, *ComboBox15 = nullptr,
              *ComboBox16 = nullptr, *ComboBox17 = nullptr, *ComboBox18 = nullptr,
              *ComboBox19 = nullptr;
    // Parameter edits; the UID edits are Edit55, Edit50, Edit19, Edit28, Edit32,
    // Edit36, Edit38, Edit41 and Edit43.
    QLineEdit *Edit14 = nullptr, *Edit13 = nullptr, *Edit55 = nullptr, *Edit48 = nullptr,
              *Edit49 = nullptr, *Edit16 = nullptr, *Edit50 = nullptr, *Edit18 = nullptr,
              *Edit19 = nullptr, *Edit15 = nullptr, *Edit28 = nullptr, *Edit32 = nullptr,
              *Edit17 = nullptr, *Edit36 = nullptr, *Edit38 = nullptr, *Edit41 = nullptr,
              *Edit21 = nullptr, *Edit20 = nullptr, *Edit43 = nullptr;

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
