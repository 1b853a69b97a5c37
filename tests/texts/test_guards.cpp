// The guards of the writes a card cannot take back, without a card: what
// each one refuses and why, and what it lets through.
#include "guards.h"

#include <QtTest>

namespace {

// A trailer with the card's shipped keys and the access bits given in hex.
QByteArray trailer(const char *bits) {
    return QByteArray::fromHex(QByteArray("5C3E9107D46A") + bits + "695C3E9107D46A");
}

QString mismatch(const QString &bits) {
    return "its access bits " + bits +
           " do not match their inverted copies: the card would refuse every access to the "
           "sector, for good";
}

QString fixedForGood(const QString &bits, const QString &condition) {
    return "its access bits " + bits + " (trailer condition " + condition +
           ") can never be written again: the sector's access stays so for good";
}

const QString kBlockZero = QStringLiteral("block 0 holds the UID and the manufacturer's data");
const QString kLockBits =
    QStringLiteral("page 2 bytes 2 and 3 are the lock bits, which once set stay set");
const QString kOneTimeBits =
    QStringLiteral("page 3 holds one-time programmable bits, which once set stay set");

} // namespace

class GuardsTest : public QObject {
    Q_OBJECT

private slots:
    // Bytes 6 to 8: C1 in byte 7's high half, C2 in byte 8's low half, C3
    // in byte 8's high half; their inverted copies in byte 6 (C1 low, C2
    // high) and byte 7's low half (C3). Bit 3 of each is the trailer's own.
    void accessBits_data() {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<QString>("danger");
        QTest::newRow("as shipped, 001") << "FF0780" << QString();
        QTest::newRow("key B writes them, 011") << "7F0788" << QString();
        QTest::newRow("key B writes them, 101") << "F78780" << QString();
        // Each from FF 07 80 with one group's bits or their inverted copy
        // changed alone.
        const char *const mismatches[][2] = {{"C1 not its inverted copy", "FF1780"},
                                             {"inverted C1 changed", "FE0780"},
                                             {"C2 not its inverted copy", "FF0781"},
                                             {"inverted C2 changed", "EF0780"},
                                             {"C3 not its inverted copy", "FF0790"},
                                             {"inverted C3 changed", "FF0680"},
                                             {"the trailer's own C3 cleared", "FF0700"},
                                             {"the trailer's own inverted C3 set", "FF0F80"}};
        for (const auto &m : mismatches)
            QTest::newRow(m[0]) << m[1] << mismatch(QLatin1String(m[1]));
        // The data blocks as shipped (000), the trailer's condition alone changed.
        const char *const fixed[][2] = {{"000", "FF0F00"}, {"010", "7F0F08"},
                                        {"100", "F78F00"}, {"110", "778F08"},
                                        {"111", "778788"}, {"111 for every block", "00F0FF"}};
        for (const auto &f : fixed)
            QTest::newRow(f[0]) << f[1] << fixedForGood(QLatin1String(f[1]), QString(f[0]).left(3));
    }
    void accessBits() {
        QFETCH(QString, bits);
        QFETCH(QString, danger);
        QCOMPARE(mifare::accessBitsDanger(trailer(qPrintable(bits))), danger);
    }

    // Block 0 whatever it is given; a trailer of a 1K or a 4K card by its
    // access bits; every other block is let through.
    void blockWrite_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("danger");
        QTest::newRow("block 0") << 0 << QByteArray::fromHex("3A7C91E532080400696A6B6C6D6E6F70")
                                 << kBlockZero;
        QTest::newRow("block 0 with a trailer's bits") << 0 << trailer("FF0780") << kBlockZero;
        QTest::newRow("block 1, no trailer") << 1 << trailer("FF1780") << QString();
        QTest::newRow("sector 0's trailer")
            << 3 << trailer("FF1780")
            << "block 3 is the trailer of sector 0 and " + mismatch(QStringLiteral("FF1780"));
        QTest::newRow("a sound trailer") << 7 << trailer("FF0780") << QString();
        QTest::newRow("the last trailer of a 1K card")
            << 63 << trailer("778788")
            << "block 63 is the trailer of sector 15 and " +
                   fixedForGood(QStringLiteral("778788"), QStringLiteral("111"));
        // From sector 32 on a sector has 16 blocks: block 131 holds data.
        QTest::newRow("a data block of a 16-block sector") << 131 << trailer("FF1780") << QString();
        QTest::newRow("sector 32's trailer")
            << 143 << trailer("FF1780")
            << "block 143 is the trailer of sector 32 and " + mismatch(QStringLiteral("FF1780"));
        QTest::newRow("the last trailer of a 4K card")
            << 255 << trailer("00F0FF")
            << "block 255 is the trailer of sector 39 and " +
                   fixedForGood(QStringLiteral("00F0FF"), QStringLiteral("111"));
    }
    void blockWrite() {
        QFETCH(int, block);
        QFETCH(QByteArray, data);
        QFETCH(QString, danger);
        QCOMPARE(mifare::blockWriteDanger(block, data), danger);
        // The two guards it is made of, each alone.
        QCOMPARE(mifare::blockZeroDanger(block), block == 0 ? kBlockZero : QString());
        QCOMPARE(mifare::trailerDanger(block, data), block == 0 ? QString() : danger);
    }

    // Page 2's bytes 2 and 3, and any bit of page 3; nothing else, on those
    // pages or others.
    void ultralightPages_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("lockDanger");
        QTest::addColumn<QString>("oneTimeDanger");
        QTest::newRow("page 2, no lock bits") << 2 << "E9480000" << QString() << QString();
        QTest::newRow("page 2, bytes 0 and 1 only") << 2 << "FFFF0000" << QString() << QString();
        QTest::newRow("page 2, byte 2") << 2 << "E9480F00" << kLockBits << QString();
        QTest::newRow("page 2, byte 3") << 2 << "E9480001" << kLockBits << QString();
        QTest::newRow("page 3, no bit") << 3 << "00000000" << QString() << QString();
        QTest::newRow("page 3, the last bit") << 3 << "00000001" << QString() << kOneTimeBits;
        QTest::newRow("page 3, the first bit") << 3 << "80000000" << QString() << kOneTimeBits;
        QTest::newRow("page 1") << 1 << "FFFFFFFF" << QString() << QString();
        QTest::newRow("a user page") << 4 << "FFFFFFFF" << QString() << QString();
    }
    void ultralightPages() {
        QFETCH(int, page);
        QFETCH(QString, data);
        QFETCH(QString, lockDanger);
        QFETCH(QString, oneTimeDanger);
        const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
        QCOMPARE(ultralight::lockBitsDanger(page, bytes), lockDanger);
        QCOMPARE(ultralight::oneTimeBitsDanger(page, bytes), oneTimeDanger);
    }

    // Every lock is refused, and says what it would lock.
    void iso15693Locks_data() {
        QTest::addColumn<QString>("danger");
        QTest::addColumn<QString>("what");
        QTest::newRow("block 0") << iso15693::blockLockDanger(0) << "block 0";
        QTest::newRow("block 5") << iso15693::blockLockDanger(5) << "block 5";
        QTest::newRow("block 255") << iso15693::blockLockDanger(255) << "block 255";
        QTest::newRow("AFI") << iso15693::afiLockDanger() << "the AFI";
        QTest::newRow("DSFID") << iso15693::dsfidLockDanger() << "the DSFID";
    }
    void iso15693Locks() {
        QFETCH(QString, danger);
        QFETCH(QString, what);
        QCOMPARE(danger, "this would lock " + what + " for good: it could never be written again");
    }
};

QTEST_GUILESS_MAIN(GuardsTest)
#include "test_guards.moc"
