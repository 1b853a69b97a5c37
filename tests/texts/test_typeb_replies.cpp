// Reply decoding of the ISO14443B page, without a window: the send-data frame,
// the send-data report and its status table, the card request and the
// resident ID card lines.
#include "typeblines.h"

#include "hex.h"
#include "outcome.h"

#include <QtTest>

namespace {
// The frame send makes of the send-data command for an address text.
std::optional<QString> sendDataFrame(const QString &data, const QString &address) {
    // An empty result means that sendData() refused the data; it is passed on so that a test can
    // tell a refusal from a frame.
    const std::optional<texts::Command> command = typeb::sendData(data);
    if (!command)
        return std::nullopt;
    // The address joins only at this step, so the same command text can be framed for different
    // addresses.
    return QString::fromStdString(
        rfid::frameText(command->text.toStdString(), address.toStdString()));
}
} // namespace

class TypeBRepliesTest : public QObject {
    Q_OBJECT

private slots:
    void sendDataFrame_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("frame");
        // The frame is AA, address, length 05, command 0D, data count 03, the three data bytes,
        // BCC and BB. The length counts the command, the count byte and the data. The BCC is 00 ^
        // 05 ^ 0D ^ 03 ^ 05 ^ 00 ^ 00 = 0E.
        QTest::newRow("REQB") << "05 00 00"
                              << "00"
                              << "AA00050D030500000EBB";
        // Empty data still makes a frame: the count is 00 and the length 02.
        QTest::newRow("empty") << ""
                               << "00"
                               << "AA00020D000FBB";
        // Five digits make two whole bytes; the count and the length follow the bytes that are
        // kept, 02 and 04.
        QTest::newRow("odd last digit dropped") << "05 00 0"
                                                << "00"
                                                << "AA00040D0205000EBB";
        // Only the address differs from the first row, and the BCC changes with it: 0E ^ 10 = 1E.
        QTest::newRow("address in the BCC") << "05 00 00"
                                            << "10"
                                            << "AA10050D030500001EBB";
        // The address keeps its lower case in the frame, but it counts by value in the BCC: 0E ^
        // 0A = 04.
        QTest::newRow("address as the list gives it") << "05 00 00"
                                                      << "0a"
                                                      << "AA0a050D0305000004BB";
        QTest::newRow("digits as typed, rest dropped") << "a4-x"
                                                       << "00"
                                                       << "AA00030D01a4ABBB";
    }
    void sendDataFrame() {
        QFETCH(QString, data);
        QFETCH(QString, address);
        QFETCH(QString, frame);
        // The test method has the same name as the helper and hides it; the :: prefix reaches the
        // helper.
        QCOMPARE(::sendDataFrame(data, address), std::optional<QString>(frame));
    }

    void sendDataFrameFitsAtMost248Bytes() {
        // 248 data bytes make a whole frame of 255 bytes.
        const std::optional<QString> longest =
            ::sendDataFrame(QString(248 * 2, QLatin1Char('7')), QStringLiteral("00"));
        QVERIFY(longest);
        // 248 data bytes plus command and count give the length 250, FA in hex, and the five bytes
        // around them make 255. The data count is F8.
        QCOMPARE(longest->size(), 255 * 2);
        QVERIFY(longest->startsWith(QStringLiteral("AA00FA0DF8")));
        QVERIFY(rfid::isWellFormedReply(longest->toStdString())); // same layout, BCC and end
        // One byte more is refused as a whole, not cut to the limit.
        QCOMPARE(::sendDataFrame(QString(249 * 2, QLatin1Char('7')), QStringLiteral("00")),
                 std::nullopt);
        // Blanks and an odd digit do not count.
        QVERIFY(
            ::sendDataFrame(QString(248, QLatin1Char(' ')) + QString(248 * 2 + 1, QLatin1Char('7')),
                            QStringLiteral("00")));
    }

    void sendDataLines_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("lines");
        // Success always brings the data entry, with an empty value when the card sent nothing.
        QTest::newRow("success without data")
            << "AA00010001BB" << QStringList{"操作成功   t", "操作后的数据串为：\r\n"};
        QTest::newRow("success with the card's answer")
            << "AA000300900093BB" << QStringList{"操作成功   t", "操作后的数据串为：9000\r\n"};
        QTest::newRow("no reply") << "" << QStringList{"操作失败   t", "无数据接收..\r\n"};
        QTest::newRow("unknown command, in English")
            << "AA0002018F8CBB"
            << QStringList{"操作失败   t", "Reader received unknown command....\r\n"};
        QTest::newRow("80 reads as a parameter set")
            << "AA0002018083BB" << QStringList{"操作失败   t", "参数设置成功.....\r\n"};
        // A failure whose code has no text gives the heading alone, with no empty second entry.
        QTest::newRow("code not in the table") << "AA0002018685BB" << QStringList{"操作失败   t"};
        QTest::newRow("status 02 is a failure too")
            << "AA0002028383BB" << QStringList{"操作失败   t", "卡不存在....\r\n"};
        // The BCC would have to be 02 ^ 01 ^ 83 = 80, but the frame carries 81. The code 83 is
        // still looked up, so the operator sees the reason.
        QTest::newRow("damaged failure, code known")
            << "AA0002018381BB" << QStringList{"操作失败   t", "卡不存在....\r\n"};
        // Status 00 alone is not enough: the BCC does not match, so the bytes 12 34 are not shown
        // as data.
        QTest::newRow("damaged success is no success")
            << "AA0003001234FFBB" << QStringList{"操作失败   t"};
        QTest::newRow("cut short") << "AA0005" << QStringList{"操作失败   t"};
    }
    void sendDataLines() {
        QFETCH(QString, reply);
        QFETCH(QStringList, lines);
        QCOMPARE(typeb::sendDataLines(reply, QStringLiteral("t")), lines);
    }

    // The send-data table against the status-code messages of the other
    // commands: the same from 80 up, except 80 and 8F; nothing below 80.
    void statusTableAgainstFalsereason() {
        for (int value = 0; value < 256; ++value) {
            const std::string code = rfid::hexByte(static_cast<std::uint8_t>(value));
            const QString line = typeb::sendDataStatusLine(QString::fromStdString(code));
            const QString message = QString::fromStdString(rfid::statusMessage(code));
            if (value == 0x80)
                QCOMPARE(line, QStringLiteral("参数设置成功.....\r\n"));
            else if (value == 0x8F)
                QCOMPARE(line, QStringLiteral("Reader received unknown command....\r\n"));
            else if (value < 0x80 || message.isEmpty())
                QVERIFY2(line.isEmpty(), code.c_str());
            else
                QCOMPARE(line, message + QStringLiteral("\r\n"));
        }
        QCOMPARE(rfid::statusMessage("8F"), std::string("读写设备接收到了未定义的命令....."));
        QCOMPARE(typeb::sendDataStatusLine(QStringLiteral("8f")), QString());
        QCOMPARE(typeb::sendDataStatusLine(QString()), QString());
    }

    void cardRequestLines_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("lines");
        // The length 0E counts the status, the byte 0C and the twelve data bytes. The length entry
        // shows that byte as its two hex digits, not as the decimal 12.
        QTest::newRow("ATQB of 12 bytes")
            << "AA000E000C5041300A10003C5E02008171A9BB"
            << QStringList{"操作成功   t\r\n", "卡片复位数据的长度为:0C",
                           "返回操作后的数据为:5041300A10003C5E02008171\r\n"};
        // Byte 4 would be the BCC: no field shows it.
        QTest::newRow("no data") << "AA00010001BB"
                                 << QStringList{"操作成功   t\r\n",
                                                "卡片复位数据的长度为:", "返回操作后的数据为:\r\n"};
    }
    void cardRequestLines() {
        QFETCH(QString, reply);
        QFETCH(QStringList, lines);
        QCOMPARE(typeb::cardRequestLines(rfid::Reply(reply.toStdString()), QStringLiteral("t")),
                 lines);
    }

    void cardIdLines_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("lines");
        // The byte 08 before the identifier is skipped and appears in no entry. The identifier
        // keeps the order of the reply.
        QTest::newRow("eight identifier bytes")
            << "AA000A000812604C1D000B315843BB"
            << QStringList{"操作成功   t", "返回卡号为:12604C1D000B3158\r\n"};
        // A short reply shows what there is, up to the BCC.
        QTest::newRow("short reply")
            << "AA000300081219BB" << QStringList{"操作成功   t", "返回卡号为:12\r\n"};
    }
    void cardIdLines() {
        QFETCH(QString, reply);
        QFETCH(QStringList, lines);
        QCOMPARE(typeb::cardIdLines(rfid::Reply(reply.toStdString()), QStringLiteral("t")), lines);
    }
};

QTEST_GUILESS_MAIN(TypeBRepliesTest)
#include "test_typeb_replies.moc"
