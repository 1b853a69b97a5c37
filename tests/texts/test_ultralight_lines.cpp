// Reply decoding and page numbers of the Ultralight page without a window.
#include "ultralightlines.h"

#include "hex.h"

#include "frames.h"

#include <QtTest>

// Checks what the Ultralight page shows for successful replies and how it turns a chosen page item
// into the digits of a command. As in the S50/S70 test, the first column names the command and
// lines() calls the decoder for it, with replyFrame() adding the frame around status and data. The
// field order differs between commands: a read reply has 16 data bytes before the card number, the
// other two have the card number directly behind the status.
class UltralightLinesTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("entries");
        const QString uid = QStringLiteral("5E31A7C2094B86");
        // The data holds the seven card number bytes with a 40 after the third, so a decoder that
        // mixed up the two fields would not pass.
        const QString data = QStringLiteral("5E31A740C2094B860648000000000000");

        QTest::newRow("card number")
            << "number" << replyFrame("00 5E31A7C2094B86")
            << QStringList{"读卡号 操作成功   T", "卡号为:" + uid + "\r\n"};
        // The number is shown as far as it goes: four bytes are neither refused nor padded to
        // seven.
        QTest::newRow("card number, four bytes")
            << "number" << replyFrame("00 5E31A7C2")
            << QStringList{"读卡号 操作成功   T", "卡号为:5E31A7C2\r\n"};
        QTest::newRow("card number, status only")
            << "number" << replyFrame("00") << QStringList{"读卡号 操作成功   T", "卡号为:\r\n"};

        QTest::newRow("read") << "read"
                              << replyFrame("00 5E31A740C2094B860648000000000000 5E31A7C2094B86")
                              << QStringList{"读卡 操作成功   T", "读卡返回数据为: " + data,
                                             "卡ID号为:" + uid + "\r\n"};
        // The 16 data bytes use up the reply, so the card number is empty but its label and the
        // line end stay.
        QTest::newRow("read, data without card number")
            << "read" << replyFrame("00 5E31A740C2094B860648000000000000")
            << QStringList{"读卡 操作成功   T", "读卡返回数据为: " + data, "卡ID号为:\r\n"};
        // Bytes go to the data field first. Four bytes after the status are part of the data here,
        // while in a card number reply they would be the number.
        QTest::newRow("read, part of the data")
            << "read" << replyFrame("00 5E31A740")
            << QStringList{"读卡 操作成功   T", "读卡返回数据为: 5E31A740", "卡ID号为:\r\n"};
        QTest::newRow("read, status only")
            << "read" << replyFrame("00")
            << QStringList{"读卡 操作成功   T", "读卡返回数据为: ", "卡ID号为:\r\n"};

        // The success text of each command is its own, down to the blanks, so a decoder called for
        // the wrong command fails at the first entry.
        QTest::newRow("write") << "write" << replyFrame("00 5E31A7C2094B86")
                               << QStringList{"写卡操作成功   T", "卡号为:" + uid + "\r\n"};
        QTest::newRow("write, status only")
            << "write" << replyFrame("00") << QStringList{"写卡操作成功   T", "卡号为:\r\n"};
    }
    void lines() {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QStringList, entries);
        const rfid::Reply r(reply.toStdString());
        const QString t = QStringLiteral("T");
        QStringList got;
        if (command == QLatin1String("number"))
            got = ultralight::cardNumberLines(r, t);
        else if (command == QLatin1String("read"))
            got = ultralight::readLines(r, t);
        else if (command == QLatin1String("write"))
            got = ultralight::writeLines(r, t);
        else
            QFAIL("unknown command in the table");
        // QFAIL leaves the method, so this comparison runs only after one of the decoders has
        // filled the list.
        QCOMPARE(got, entries);
    }

    void pageDigits_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("digits"); // empty: no page
        QTest::newRow("00") << "00"
                            << "00";
        QTest::newRow("09") << "09"
                            << "09";
        // The item is read as a decimal number and written as two upper-case hex digits: 10 gives
        // 0A and 15 gives 0F.
        QTest::newRow("10 is decimal") << "10"
                                       << "0A";
        QTest::newRow("12") << "12"
                            << "0C";
        QTest::newRow("15") << "15"
                            << "0F";
        QTest::newRow("255") << "255"
                             << "FF";
        // A page has to fit in one byte, so 255 gives FF and 256 gives no page.
        QTest::newRow("256") << "256"
                             << "";
        QTest::newRow("negative") << "-1"
                                  << "";
        // Letters are refused because the item is decimal; 0A is a possible result, not a possible
        // item.
        QTest::newRow("hex letters") << "0A"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pageDigits() {
        QFETCH(QString, item);
        QFETCH(QString, digits);
        const std::optional<QString> got = ultralight::pageDigits(item);
        QCOMPARE(got.value_or(QString()), digits);
        // A null and an empty string compare as equal above, so this check is what tells a missing
        // page from an empty text.
        QCOMPARE(got.has_value(), !digits.isEmpty());
    }
};

QTEST_GUILESS_MAIN(UltralightLinesTest)
#include "test_ultralight_lines.moc"
