// Reply decoding of the S50/S70 page without a window: each command's
// success entries from a reply text, short replies included.
#include "mifarelines.h"

#include "hex.h"

#include "frames.h"

#include <QtTest>

// Feeds success replies to the S50/S70 decoders and compares the complete list of entries each one
// returns. The main table names a command per row, and lines() picks the decoder by that name, so
// one table serves six decoders. replyFrame() turns status and data bytes into a whole frame,
// which lets the rows leave out length and BCC. Short replies show the rule the decoders share: a
// field holds the bytes that are there, and its label stays even when there are none.
class MifareLinesTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("entries");
        const QString data16 = QStringLiteral("00112233445566778899AABBCCDDEEFF");

        // After the status come four card number bytes, then the block data. The line end hangs on
        // the data entry, so it is there in the shorter replies below too.
        QTest::newRow("read one block")
            << "read" << replyFrame("00 3A7C91E5 00112233445566778899AABBCCDDEEFF")
            << QStringList{"操作成功   T", "卡号为:3A7C91E5", "卡的数据为:" + data16 + "\r\n"};
        QTest::newRow("read, card number only")
            << "read" << replyFrame("00 3A7C91E5")
            << QStringList{"操作成功   T", "卡号为:3A7C91E5", "卡的数据为:\r\n"};
        QTest::newRow("read, status only")
            << "read" << replyFrame("00")
            << QStringList{"操作成功   T", "卡号为:", "卡的数据为:\r\n"};
        // A field that is cut in the middle shows its first part: two of the four number bytes
        // give 3A7C, and nothing is left for the data.
        QTest::newRow("read, half a card number")
            << "read" << replyFrame("00 3A7C")
            << QStringList{"操作成功   T", "卡号为:3A7C", "卡的数据为:\r\n"};
        QTest::newRow("read, part of a block")
            << "read" << replyFrame("00 3A7C91E5 0011")
            << QStringList{"操作成功   T", "卡号为:3A7C91E5", "卡的数据为:0011\r\n"};

        // The write entries end without "\r\n", unlike those of the read.
        QTest::newRow("write") << "write" << replyFrame("00 3A7C91E5")
                               << QStringList{"操作成功   T", "卡号为:3A7C91E5"};
        QTest::newRow("write, status only")
            << "write" << replyFrame("00") << QStringList{"操作成功   T", "卡号为:"};

        // haltLines() takes only the time stamp; the reply in this row fills the column and is not
        // used.
        QTest::newRow("halt") << "halt" << replyFrame("00") << QStringList{"HALT操作成功   T\r\n"};

        const QString one = QStringLiteral("检测到的卡的数量为一张卡..\r\n");
        const QString several = QStringLiteral("检测到的卡的数量为多张卡..\r\n");
        // The byte after the status picks the last entry, 00 for one card and 01 for several, and
        // the card number starts one byte later than in the other replies. The first entry already
        // ends its own line here.
        QTest::newRow("card number, one card")
            << "number" << replyFrame("00 00 3A7C91E5")
            << QStringList{"操作成功   T\r\n", "返回卡号为:3A7C91E5", one};
        QTest::newRow("card number, several cards")
            << "number" << replyFrame("00 01 3A7C91E5")
            << QStringList{"操作成功   T\r\n", "返回卡号为:3A7C91E5", several};
        // A flag other than 00 or 01 adds no entry, so the list has two entries instead of three.
        QTest::newRow("card number, unknown count flag")
            << "number" << replyFrame("00 02 3A7C91E5")
            << QStringList{"操作成功   T\r\n", "返回卡号为:3A7C91E5"};
        // The flag is read independently of the card number: with the number missing, the entry
        // for several cards still follows.
        QTest::newRow("card number, count flag only")
            << "number" << replyFrame("00 01")
            << QStringList{"操作成功   T\r\n", "返回卡号为:", several};
        // Without a flag byte there is no count entry at all, not an empty one.
        QTest::newRow("card number, status only")
            << "number" << replyFrame("00") << QStringList{"操作成功   T\r\n", "返回卡号为:"};

        QTest::newRow("initialise") << "init" << replyFrame("00 3A7C91E5")
                                    << QStringList{"操作成功   T", "返回卡ID号为:3A7C91E5\r\n"};
        QTest::newRow("initialise, status only")
            << "init" << replyFrame("00") << QStringList{"操作成功   T", "返回卡ID号为:\r\n"};

        // The value is shown as the four bytes in reply order, not converted to a number. The
        // doubled character and the blank in its label are part of the compared text.
        QTest::newRow("add or subtract")
            << "value" << replyFrame("00 3A7C91E5 00A80000")
            << QStringList{"操作成功   T", "返回卡ID号为:3A7C91E5", "剩余值为为: 00A80000\r\n"};
        QTest::newRow("add or subtract, card number only")
            << "value" << replyFrame("00 3A7C91E5")
            << QStringList{"操作成功   T", "返回卡ID号为:3A7C91E5", "剩余值为为: \r\n"};
        QTest::newRow("add or subtract, two value bytes")
            << "value" << replyFrame("00 3A7C91E5 00A8")
            << QStringList{"操作成功   T", "返回卡ID号为:3A7C91E5", "剩余值为为: 00A8\r\n"};
        // The value field ends after four bytes, so the trailing FFFF does not appear.
        QTest::newRow("add or subtract, longer reply")
            << "value" << replyFrame("00 3A7C91E5 00A80000 FFFF")
            << QStringList{"操作成功   T", "返回卡ID号为:3A7C91E5", "剩余值为为: 00A80000\r\n"};
    }
    void lines() {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QStringList, entries);
        // One Reply is built for every row, also for halt, which does not read it.
        const rfid::Reply r(reply.toStdString());
        const QString t = QStringLiteral("T");
        QStringList got;
        if (command == QLatin1String("read"))
            got = mifare::readBlockLines(r, t);
        else if (command == QLatin1String("write"))
            got = mifare::writeBlockLines(r, t);
        else if (command == QLatin1String("halt"))
            got = mifare::haltLines(t);
        else if (command == QLatin1String("number"))
            got = mifare::cardNumberLines(r, t);
        else if (command == QLatin1String("init"))
            got = mifare::initValueLines(r, t);
        else if (command == QLatin1String("value"))
            got = mifare::valueLines(r, t);
        else
            QFAIL("unknown command in the table");
        QCOMPARE(got, entries);
    }

    // Four blocks are 64 bytes or 128 digits, and the data entry must show all of them.
    void fourBlocksShow128Digits() {
        const QString blocks(128, QLatin1Char('7'));
        // The temporary byte array lives until the whole expression ends, so the pointer stays
        // valid during the call.
        const QString reply =
            replyFrame(QStringLiteral("00 3A7C91E5 %1").arg(blocks).toLatin1().constData());
        // Status, four number bytes and 64 data bytes make 69, which is 45 in hex, the length byte
        // checked next. AA, address, length, BCC and BB add five: 74 bytes, two digits each.
        QCOMPARE(reply.size(), 74 * 2);
        QCOMPARE(reply.mid(4, 2), QStringLiteral("45"));
        const QStringList got = mifare::readBlockLines(rfid::Reply(reply.toStdString()), "T");
        // value(2) gives an empty string if the list is too short, so the comparison fails instead
        // of the program stopping.
        QCOMPARE(got.value(2), "卡的数据为:" + blocks + "\r\n");
    }

    void accessModeText_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("keyB");
        QTest::addColumn<QString>("text");
        // The choice of all cards counts 1 and key B counts 2, so both together give $03.
        QTest::newRow("Idle, Key A") << false << false << "$00";
        QTest::newRow("All, Key A") << true << false << "$01";
        QTest::newRow("Idle, Key B") << false << true << "$02";
        QTest::newRow("All, Key B") << true << true << "$03";
    }
    void accessModeText() {
        QFETCH(bool, all);
        QFETCH(bool, keyB);
        QFETCH(QString, text);
        QCOMPARE(mifare::accessModeText(all, keyB), text);
    }
};

QTEST_GUILESS_MAIN(MifareLinesTest)
#include "test_mifare_lines.moc"
