// Mifare key files and dictionaries without a reader: each form written and
// read back, the keys taken from dumps' trailers, and the files refused.
#include "dumpfile.h"
#include "keyfile.h"

#include <QtTest>

namespace {

QByteArray key(int sector, bool keyB) {
    QByteArray k(keyfiles::kKeyBytes, '\0');
    for (int i = 0; i < k.size(); ++i)
        k[i] = char(sector * 16 + i + (keyB ? 0x80 : 0x08));
    return k;
}

// Every sector with keys of its own; sector 2's key A and sector 3's key B
// not known.
keyfiles::SectorKeys sample(int sectors) {
    keyfiles::SectorKeys keys = keyfiles::SectorKeys::none(sectors);
    for (int s = 0; s < sectors; ++s) {
        keys.a[s] = key(s, false);
        keys.b[s] = key(s, true);
    }
    keys.a[2].clear();
    keys.b[3].clear();
    return keys;
}

// A 1K dump whose trailers hold the sample's keys; key A of sector 2 not
// known, as a dump made with key B holds it.
dumps::Dump sampleDump() {
    dumps::Dump dump = dumps::Dump::empty(dumps::mifare1k(), QStringLiteral("3A7C91E5"));
    for (int b = 0; b < 64; ++b)
        dump.blocks[b] = QByteArray(16, char(b));
    for (int s = 0; s < 16; ++s)
        dump.blocks[4 * s + 3] = key(s, false) + QByteArray::fromHex("FF078069") + key(s, true);
    dump.hide(11, 0, keyfiles::kKeyBytes);
    return dump;
}

} // namespace

class KeyFileTest : public QObject {
    Q_OBJECT

private slots:
    // Written and read back: the same keys; one not known stays so where the
    // form can say it, and comes back as zeros from .bin and .mfd.
    void writtenAndReadBack_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sectors");
        for (const char *name : {"k.bin", "k.mfd", "k.json", "k.txt"})
            for (int sectors : {keyfiles::kSectors1k, keyfiles::kSectors4k})
                QTest::addRow("%s, %d sectors", name, sectors) << name << sectors;
    }
    void writtenAndReadBack() {
        QFETCH(QString, name);
        QFETCH(int, sectors);
        const keyfiles::SectorKeys keys = sample(sectors);
        int unknown = -1;
        const QByteArray bytes = keyfiles::serialize(keys, keyfiles::formOf(name), &unknown);
        const bool zeros =
            name.endsWith(QLatin1String(".bin")) || name.endsWith(QLatin1String(".mfd"));
        QCOMPARE(unknown, zeros ? 2 : 0);
        QString why;
        const auto back = keyfiles::parseKeys(bytes, name, &why);
        QVERIFY2(back, qPrintable(why));
        QCOMPARE(back->sectors(), sectors);
        keyfiles::SectorKeys expected = keys;
        if (zeros) {
            expected.a[2] = QByteArray(6, '\0');
            expected.b[3] = QByteArray(6, '\0');
        }
        QCOMPARE(back->a, expected.a);
        QCOMPARE(back->b, expected.b);
    }

    void binLayout() {
        // Key A of every sector, then key B of every sector.
        const QByteArray bytes = keyfiles::serialize(sample(16), keyfiles::Form::KeyBin);
        QCOMPARE(bytes.size(), 192);
        QCOMPARE(bytes.mid(0, 6), key(0, false));
        QCOMPARE(bytes.mid(15 * 6, 6), key(15, false));
        QCOMPARE(bytes.mid(16 * 6, 6), key(0, true));
        const QByteArray mfd = keyfiles::serialize(sample(16), keyfiles::Form::Mfd);
        QCOMPARE(mfd.size(), 1024);
        QCOMPARE(mfd.mid(7 * 16, 16),
                 key(1, false) + QByteArray::fromHex("FF078069") + key(1, true));
    }

    // The keys of dumps: from their trailers in .bin, .mfd, .eml and our .json,
    // from "SectorKeys" in the client tool's JSON.
    void fromDumps_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("bin") << "card.bin" << int(dumps::Format::Bin);
        QTest::newRow("mfd") << "card.mfd" << int(dumps::Format::Bin);
        QTest::newRow("eml") << "card.eml" << int(dumps::Format::Eml);
        QTest::newRow("json") << "card.json" << int(dumps::Format::Json);
        QTest::newRow("pm3") << "card.json" << int(dumps::Format::Pm3);
    }
    void fromDumps() {
        QFETCH(QString, name);
        QFETCH(int, format);
        const QByteArray bytes = dumps::serialize(sampleDump(), dumps::Format(format));
        QString why;
        const auto keys = keyfiles::parseKeys(bytes, name, &why);
        QVERIFY2(keys, qPrintable(why));
        QCOMPARE(keys->sectors(), 16);
        for (int s = 0; s < 16; ++s) {
            // .bin cannot say a byte is not known: zeros there.
            const QByteArray a = s != 2                              ? key(s, false)
                                 : format == int(dumps::Format::Bin) ? QByteArray(6, '\0')
                                                                     : QByteArray();
            QCOMPARE(keys->a[s], a);
            QCOMPARE(keys->b[s], key(s, true));
        }
    }

    void textForm() {
        const QByteArray text = "# keys of a spool\n"
                                "0 a0a1a2a3a4a5 B0B1B2B3B4B5\n"
                                "\n"
                                "  3   -   D3D3D3D3D3D3   # key A not known\n";
        QString why;
        const auto keys = keyfiles::parseKeys(text, QStringLiteral("spool.keys"), &why);
        QVERIFY2(keys, qPrintable(why));
        QCOMPARE(keys->sectors(), 16);
        QCOMPARE(keys->a[0], QByteArray::fromHex("A0A1A2A3A4A5"));
        QCOMPARE(keys->b[0], QByteArray::fromHex("B0B1B2B3B4B5"));
        QVERIFY(keys->a[3].isEmpty());
        QCOMPARE(keys->b[3], QByteArray::fromHex("D3D3D3D3D3D3"));
        QVERIFY(keys->a[1].isEmpty() && keys->b[1].isEmpty());
        QCOMPARE(keys->known(), 3);
        // A sector past 15: a 4K card's.
        QCOMPARE(
            keyfiles::parseKeys("39 - FFFFFFFFFFFF\n", QStringLiteral("k.txt"), &why)->sectors(),
            40);
    }

    // A key of "SectorKeys" left out, null, "" or dashes is one not known.
    void sectorKeysNotKnown() {
        QString why;
        const auto keys = keyfiles::parseKeys(
            R"({"SectorKeys": {"0": {"KeyA": null, "KeyB": "B0B1B2B3B4B5"}, "1": {"KeyA": ""},)"
            R"( "2": {"KeyA": "------------", "KeyB": "C0C1C2C3C4C5"}}})",
            QStringLiteral("k.json"), &why);
        QVERIFY2(keys, qPrintable(why));
        QCOMPARE(keys->known(), 2);
        QCOMPARE(keys->b[0], QByteArray::fromHex("B0B1B2B3B4B5"));
        QCOMPARE(keys->b[2], QByteArray::fromHex("C0C1C2C3C4C5"));
    }

    void refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("bin of no size") << "k.bin" << QByteArray(100, '\0') << "100 bytes";
        QTest::newRow("short key") << "k.txt" << QByteArray("0 A0A1A2A3A4 B0B1B2B3B4B5\n")
                                   << "line 1: not \"SECTOR KEY-A KEY-B\"";
        QTest::newRow("sector 40") << "k.txt" << QByteArray("40 - -\n") << "line 1";
        QTest::newRow("sector twice")
            << "k.txt" << QByteArray("1 - -\n# again\n1 - -\n") << "line 3: sector 1 given twice";
        QTest::newRow("a dictionary")
            << "k.dic" << QByteArray("FFFFFFFFFFFF\nA0A1A2A3A4A5\n") << "'mifare keys --dict'";
        QTest::newRow("empty") << "k.txt" << QByteArray("# nothing\n") << "no keys";
        QTest::newRow("SectorKeys key")
            << "k.json" << QByteArray(R"({"SectorKeys": {"0": {"KeyA": "A0A1"}}})")
            << "\"SectorKeys\" \"0\" \"KeyA\": not 6 bytes";
        QTest::newRow("SectorKeys sector")
            << "k.json" << QByteArray(R"({"SectorKeys": {"%2": {}}})")
            << "\"SectorKeys\" \"%2\": not a sector from 0 to 39";
        QTest::newRow("SectorKeys entry no object")
            << "k.json" << QByteArray(R"({"SectorKeys": {"1": "A0A1A2A3A4A5"}})")
            << "\"SectorKeys\" \"1\": not an object with \"KeyA\" and \"KeyB\"";
        QTest::newRow("SectorKeys key a number")
            << "k.json" << QByteArray(R"({"SectorKeys": {"1": {"KeyA": 160161162163}}})")
            << "\"SectorKeys\" \"1\" \"KeyA\": not 6 bytes";
        QTest::newRow("SectorKeys key a list")
            << "k.json" << QByteArray(R"({"SectorKeys": {"1": {"KeyB": ["A0A1A2A3A4A5"]}}})")
            << "\"SectorKeys\" \"1\" \"KeyB\": not 6 bytes";
        QTest::newRow("SectorKeys empty")
            << "k.json" << QByteArray(R"({"SectorKeys": {}})") << "\"SectorKeys\": no keys in it";
        QTest::newRow("JSON of no dump") << "k.json" << QByteArray("[]") << "not a JSON object";
    }
    void refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!keyfiles::parseKeys(bytes, name, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // A dictionary: each key once, in its order; comments and blanks left out;
    // a key file's keys as a dictionary; a line that is no key refused.
    void dictionary() {
        QString why;
        const auto keys = keyfiles::parseDictionary(
            "# shipped keys\nFFFFFFFFFFFF\n\na0a1a2a3a4a5  # transport\r\nFFFFFFFFFFFF\n",
            QStringLiteral("std.dic"), &why);
        QVERIFY2(keys, qPrintable(why));
        QCOMPARE(*keys, (QList<QByteArray>{QByteArray::fromHex("FFFFFFFFFFFF"),
                                           QByteArray::fromHex("A0A1A2A3A4A5")}));
        const auto fromFile = keyfiles::parseDictionary(
            keyfiles::serialize(sample(16), keyfiles::Form::KeyBin), QStringLiteral("k.bin"), &why);
        QVERIFY2(fromFile, qPrintable(why));
        QCOMPARE(fromFile->size(), 31); // the two not known, zeros in .bin, count once
        QCOMPARE(fromFile->first(), key(0, false));
        QCOMPARE(fromFile->at(1), key(0, true));
        QVERIFY(!keyfiles::parseDictionary("FFFFFFFFFFFF\nFFFFFFFFFFF\n", QStringLiteral("a.dic"),
                                           &why));
        QVERIFY2(why.contains(QStringLiteral("line 2: not a key of 12 hex digits")),
                 qPrintable(why));
        QVERIFY(!keyfiles::parseDictionary("# none\n", QStringLiteral("a.dic"), &why));
    }
};

QTEST_APPLESS_MAIN(KeyFileTest)
#include "test_keyfile.moc"
