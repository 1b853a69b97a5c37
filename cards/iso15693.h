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
class TForm1;

class Iso15693Page : public QObject {
    Q_OBJECT
public:
    Iso15693Page(TForm1 &form, QWidget *sheet);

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

    QPushButton *Button37, *Button38, *Button39, *Button40, *Button42, *Button44, *Button45,
        *Button46, *Button47, *Button48, *Button49;
    QCheckBox *CheckBox5, *CheckBox6, *CheckBox7;
    // Flag lists, one per row after the inventory.
    QComboBox *ComboBox10, *ComboBox11, *ComboBox12, *ComboBox13, *ComboBox14, *ComboBox15,
        *ComboBox16, *ComboBox17, *ComboBox18, *ComboBox19;
    // Parameter edits; the UID edits are Edit55, Edit50, Edit19, Edit28, Edit32,
    // Edit36, Edit38, Edit41 and Edit43.
    QLineEdit *Edit14, *Edit13, *Edit55, *Edit48, *Edit49, *Edit16, *Edit50, *Edit18, *Edit19,
        *Edit15, *Edit28, *Edit32, *Edit17, *Edit36, *Edit38, *Edit41, *Edit21, *Edit20, *Edit43;

protected:
    // The lines between the rows follow the page's width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRows();
    // The command of a tag-management row: code, flag byte, value, and in
    // addressed mode the UID; success and failure texts of the row.
    void manage(const QString &code, QComboBox *flags, QLineEdit *value, QLineEdit *uid,
                const QString &successText, const QString &failureText);

    TForm1 &f;
    QWidget *m_sheet;
    QList<QFrame *> m_lines;
};
