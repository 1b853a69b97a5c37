// The ISO15693 page's reply decoding without a window: each reply, the
// entries it gives ("t" for the time stamp).
#include "iso15693lines.h"

#include <QtTest>

namespace {
// Lets the tables write replies with a blank between the bytes. The copy is needed because
// remove() edits the string in place: "AA 00 01 00" reaches Reply as "AA000100".
rfid::Reply reply(const QString &spaced) {
    return rfid::Reply(QString(spaced).remove(QLatin1Char(' ')).toStdString());
}
// A fixed stamp keeps the expected entries constant; the decoders put it directly behind the
// success text.
const QString kT = QStringLiteral("t");
} // namespace

// Runs the ISO15693 decoders on literal replies and compares the whole list of entries, so text,
// order, number of entries and line ends all matter. A complete reply is AA, address, length L,
// status, data, BCC and BB, where L counts the status and the data. The BCC is the XOR of the
// bytes from the address to the last data byte. A method ending in _data fills the table for the
// method named without that ending.
class Iso15693LinesTest : public QObject {
    Q_OBJECT

private slots:
    void flagBytes_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("addressed");
        QTest::newRow("TI") << "TI"
                            << "42" << false;
        QTest::newRow("Philips") << "Philips"
                                 << "02" << false;
        QTest::newRow("uid") << "uid"
                             << "22" << true;
        QTest::newRow("Other") << "Other"
                               << "52" << false;
        QTest::newRow("no item") << ""
                                 << "" << false;
        // Item names are matched with their case: "uid" gives 22, but "UID" gives no flag byte and
        // so is not addressed either.
        QTest::newRow("case counts") << "UID"
                                     << "" << false;
    }
    void flagBytes() {
        QFETCH(QString, item);
        QFETCH(QString, flag);
        QFETCH(bool, addressed);
        QCOMPARE(iso15693::flagByte(item), flag);
        // isAddressed() gets the flag text that flagByte() returned, not the item. Of these rows
        // only 22 counts as addressed; an empty flag does not.
        QCOMPARE(iso15693::isAddressed(iso15693::flagByte(item)), addressed);
    }

    void inventory_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("entries");
        const QString done = QStringLiteral("操作成功   t");
        const QString count = QStringLiteral("域内的卡片数量为：");
        const QString data = QStringLiteral("域内的卡片数据为：");
        // A card line shows the last eight bytes of an entry in reverse, spaced, and numbered from
        // 1: 00 00 78 56 34 12 00 01 04 E0 becomes E0 04 01 00 12 34 56 78. The blank after the
        // last byte belongs to the text.
        const QString card1 = QStringLiteral("第1张卡卡号为：E0 04 01 00 12 34 56 78 ");
        const QString card2 = QStringLiteral("第2张卡卡号为：E0 07 00 00 1A 2B 3C 4D ");
        const QString entry1 = QStringLiteral("000078563412000104E0");
        const QString entry2 = QStringLiteral("00084D3C2B1A000007E0");
        QTest::newRow("L = 2, no tag")
            << "AA 00 02 00 00 02 BB" << QStringList{done, count + "00", data, "\r"};
        QTest::newRow("L = 12, one tag")
            << "AA 00 0C 00 01 00 00 78 56 34 12 00 01 04 E0 E0 BB"
            << QStringList{done, count + "01", data + entry1, card1, "\r"};
        // L = 17 covers status, count and 15 more bytes. The data line shows all 15, but they hold
        // only one whole entry of ten bytes, so a single card line follows.
        QTest::newRow("L = 17, five spare bytes")
            << "AA 00 11 00 01 00 00 78 56 34 12 00 01 04 E0 11 22 33 44 55 EC BB"
            << QStringList{done, count + "01", data + entry1 + "1122334455", card1, "\r"};
        QTest::newRow("L = 22, two tags")
            << "AA 00 16 00 02 00 00 78 56 34 12 00 01 04 E0 00 08 4D 3C 2B 1A 00 00 07 E0 56 BB"
            << QStringList{done, count + "02", data + entry1 + entry2, card1, card2, "\r"};
        // The count byte is only printed. The number of card lines follows from the length: L = 12
        // less status and count leaves ten bytes, one entry.
        QTest::newRow("count says 5, one entry")
            << "AA 00 0C 00 05 00 00 78 56 34 12 00 01 04 E0 E4 BB"
            << QStringList{done, count + "05", data + entry1, card1, "\r"};
        QTest::newRow("count says 0, two entries")
            << "AA 00 16 00 00 00 00 78 56 34 12 00 01 04 E0 00 08 4D 3C 2B 1A 00 00 07 E0 54 BB"
            << QStringList{done, count + "00", data + entry1 + entry2, card1, card2, "\r"};
        // Shorter than the frame it claims to be: every cut ends with the text.
        QTest::newRow("cut short")
            << "AA 00 0C 00 01 00 00 78 56"
            << QStringList{done, count + "01", data + "0000", "第1张卡卡号为：56 78 ", "\r"};
        // There is no byte 4, so the count is empty, yet both labels still appear.
        QTest::newRow("status alone") << "AA 00 01 00" << QStringList{done, count, data, "\r"};
    }
    void inventory() {
        QFETCH(QString, reply);
        QFETCH(QStringList, entries);
        // The fetched variable hides the helper of the same name, hence the :: prefix.
        QCOMPARE(iso15693::inventoryLines(::reply(reply), kT), entries);
    }

    // L = 10 covers the status, the flag byte 00 and eight data bytes. The last entry itself
    // carries "\r\n" here, while the inventory ends with a separate "\r" entry.
    void read() {
        QCOMPARE(
            iso15693::readLines(reply("AA 00 0A 00 00 11 22 33 44 55 66 77 88 82 BB"), kT),
            (QStringList{"操作成功   t", "标志位为：00", "读卡返回数据为：1122334455667788\r\n"}));
        // Byte 4 would be the BCC: no field shows it.
        QCOMPARE(iso15693::readLines(reply("AA 00 01 00 01 BB"), kT),
                 (QStringList{"操作成功   t", "标志位为：", "读卡返回数据为：\r\n"}));
    }

    void done() {
        QCOMPARE(iso15693::doneLines(QStringLiteral("写卡操作成功   "), kT),
                 (QStringList{"写卡操作成功   t", "\r"}));
    }

    void systemInformation_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("values"); // lines 2 to 7 after their labels
        // L = 16 is the status, two flag bytes, eight UID bytes, 08, 06 and three other bytes. The
        // UID keeps the order of the reply here, unlike the card lines of the inventory.
        QTest::newRow("full") << "AA 00 10 00 00 0F 78 56 34 12 00 01 04 E0 08 06 1B 03 01 E5 BB"
                              << QStringList{"00", "0F", "78563412000104E0", "08", "06", "1B0301"};
        QTest::newRow("L = 13: nothing after the AFI")
            << "AA 00 0D 00 00 0F 78 56 34 12 00 01 04 E0 08 06 E1 BB"
            << QStringList{"00", "0F", "78563412000104E0", "08", "06", ""};
        // The information flags say no DSFID; byte 14 is shown as one all the same.
        QTest::newRow("no DSFID announced")
            << "AA 00 0F 00 00 0E 78 56 34 12 00 01 04 E0 06 1B 03 01 F3 BB"
            << QStringList{"00", "0E", "78563412000104E0", "06", "1B", "0301"};
        // A field stops before the BCC: the UID does not show the BCC and the
        // end marker of a short reply; fields past the end are empty.
        QTest::newRow("L = 3") << "AA 00 03 00 00 0F 0C BB"
                               << QStringList{"00", "0F", "", "", "", ""};
    }
    void systemInformation() {
        QFETCH(QString, reply);
        QFETCH(QStringList, values);
        const QStringList labels{"  Flags值为： ", "  INFO Flags值为： ", "  卡UID值为： ",
                                 "  DSFID值为： ", "  AFI值为： ",        "  Other fields值为： "};
        QStringList entries{"操作成功   t"};
        for (int i = 0; i < labels.size(); ++i)
            entries << labels[i] + values[i];
        // Only the last entry carries the line end, even when its value is empty.
        entries.last() += QStringLiteral("\r\n");
        QCOMPARE(iso15693::systemInformationLines(::reply(reply), kT), entries);
    }

    void blockSecurity() {
        // The parentheses around the list keep its commas from splitting the macro's arguments.
        QCOMPARE(iso15693::blockSecurityLines(reply("AA 00 07 00 00 00 01 00 00 01 07 BB"), kT),
                 (QStringList{"操作成功   t", "标志位为：00", "块安全位状态为：0001000001\r\n"}));
        QCOMPARE(iso15693::blockSecurityLines(reply("AA 00 01 00 01 BB"), kT),
                 (QStringList{"操作成功   t", "标志位为：", "块安全位状态为：\r\n"}));
    }
};

QTEST_APPLESS_MAIN(Iso15693LinesTest)
#include "test_iso15693_lines.moc"
