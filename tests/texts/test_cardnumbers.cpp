// The numbers keyboard-output readers type for a card, against sums worked
// by hand.
#include "cardnumbers.h"

#include <QtTest>

// Checks the strings made from a card's UID against literals, so no sum is repeated in the test
// itself. QtTest runs numbers_data() first and then numbers() once for each row, which makes one
// call and compares four members of its result. Leading zeros and the comma are part of what is
// compared, and an empty expected string means that the UID gives no such number.
class CardNumbersTest : public QObject {
    Q_OBJECT

private slots:
    // The values of a row are matched to columns by position alone, so they must follow the order
    // of the addColumn calls. All five are strings, and a swapped pair would still compile.
    void numbers_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("dec10");
        QTest::addColumn<QString>("reversed");
        QTest::addColumn<QString>("dec8");
        QTest::addColumn<QString>("facilityCard");
        // 3A7C91E5 = 58·2^24 + 124·2^16 + 145·2^8 + 229 = 981242341;
        // E5917C3A = 229·2^24 + 145·2^16 + 124·2^8 + 58 = 3851516986;
        // 7C91E5 = 8163813; facility 7C = 124, card 91E5 = 37349.
        QTest::newRow("Mifare, four bytes") << "3A7C91E5"
                                            << "0981242341"
                                            << "3851516986"
                                            << "08163813"
                                            << "124,37349";
        QTest::newRow("lower case is the same number") << "3a7c91e5"
                                                       << "0981242341"
                                                       << "3851516986"
                                                       << "08163813"
                                                       << "124,37349";
        // Only the last bytes count: C2094B86 = 3255389062, reversed 864B09C2
        // = 2253064642; 094B86 = 609158; 09 = 9, 4B86 = 19334.
        QTest::newRow("Ultralight, seven bytes") << "5E31A7C2094B86"
                                                 << "3255389062"
                                                 << "2253064642"
                                                 << "00609158"
                                                 << "009,19334";
        // Padded with zeros to their width: 00000001 and its reverse 01000000.
        QTest::newRow("small numbers keep their width") << "00000001"
                                                        << "0000000001"
                                                        << "0016777216"
                                                        << "00000001"
                                                        << "000,00001";
        // 4294967295 is 2^32 - 1 and does not fit a signed 32-bit integer, where the same bits
        // would read as -1.
        QTest::newRow("the largest") << "FFFFFFFF"
                                     << "4294967295"
                                     << "4294967295"
                                     << "16777215"
                                     << "255,65535";
        // The ten-digit numbers need four bytes, the other two only three: 7C91E5 is enough for
        // 08163813 and 124,37349.
        QTest::newRow("three bytes: no ten-digit numbers") << "7C91E5"
                                                           << ""
                                                           << ""
                                                           << "08163813"
                                                           << "124,37349";
        // 91E5 alone would give card 37349, but there is no byte left for the facility, so that
        // field stays empty too.
        QTest::newRow("two bytes: none") << "91E5"
                                         << ""
                                         << ""
                                         << ""
                                         << "";
        // QByteArray::fromHex skips characters that are not hex, so without a check of the digits
        // the G would vanish and 3A7C915 would still give numbers.
        QTest::newRow("not hex: none") << "3A7C91G5"
                                       << ""
                                       << ""
                                       << ""
                                       << "";
        // Seven digits would be read by fromHex as 03A7C91E, four plausible bytes, so the length
        // has to be checked as well.
        QTest::newRow("an odd digit: none") << "3A7C91E"
                                            << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("empty: none") << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
    }
    void numbers() {
        QFETCH(QString, uid);
        const texts::CardNumbers n = texts::cardNumbers(uid);
        // QTEST looks the expected value up by column name in the current row and leaves the
        // function at the first mismatch.
        QTEST(n.dec10, "dec10");
        QTEST(n.dec10Reversed, "reversed");
        QTEST(n.dec8, "dec8");
        QTEST(n.facilityCard, "facilityCard");
    }
};

QTEST_GUILESS_MAIN(CardNumbersTest)
#include "test_cardnumbers.moc"
