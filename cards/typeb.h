// The ISO14443B page: Type B commands and the resident ID card.
#pragma once

#include "hex.h"
#include "reply.h"

#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TForm1;

class TypeBPage {
public:
    TypeBPage(TForm1 &form, QWidget *sheet);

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

    // --- Reply decoding (Qt Core only) ---------------------------------------
    // Success lines of the card request: the length of the reset data and the data.
    static QStringList cardRequestLines(const rfid::Reply &r, const QString &t);
    // Success lines of both resident ID card reads: the eight bytes from byte 5.
    static QStringList cardIdLines(const rfid::Reply &r, const QString &t);

    // The send-data frame text for the data text and the reader address text;
    // nullopt when the data do not fit into one frame.
    static std::optional<QString> sendDataFrame(const QString &dataText,
                                                const QString &addressText);
    // The whole report of send data for the reply text as it stands.
    static QStringList sendDataLines(const QString &replyText, const QString &t);
    // The line of the send-data status table for a status code, or an empty text.
    static QString sendDataStatusLine(const QString &code);

    // The command is the code, the count n and the n bytes; the reader takes
    // at most 255 frame bytes.
    static constexpr int kMaxSendDataBytes = static_cast<int>(rfid::kMaxCommandBytes) - 2;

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
    void buildTypeBGroup();
    void buildIdCardGroup();
    void readCardId(const QString &commandText);

    TForm1 &f;
    QWidget *m_sheet;
};
