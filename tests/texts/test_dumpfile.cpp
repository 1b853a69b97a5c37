// The card dump files without a reader: each format written and read back,
// blocks that were not read included, and the files that are refused.
#include "dumpfile.h"

#include <QtTest>

namespace {

// Builds the dump that the round trip starts from, with three kinds of block in it: read, not read
// (empty) and partly known. The layout needs at least eight blocks, as blocks 3 to 7 are changed
// by fixed index.
dumps::Dump sample(const dumps::Layout &layout) {
    dumps::Dump dump = dumps::Dump::empty(layout, QStringLiteral("3A7C91E5"));
    // Each block repeats one byte value, cut to eight bits. As 7 is odd, 256 blocks in a row all
    // get different values, so a block out of place shows up. Block 73 of a 4K card gets 73 * 7 +
    // 1 = 512, that is 00: a block that was read as zeros and must not be taken for an unread one.
    for (int b = 0; b < layout.blockCount; ++b)
        dump.blocks[b] = QByteArray(layout.blockBytes, char(b * 7 + 1));
    // The second sector (or the second four pages) not read, and the first
    // bytes of block 3 not known.
    for (int b = 4; b < 8; ++b)
        dump.blocks[b].clear();
    // The arguments are block, first byte and number of bytes. hide() also sets these bytes to
    // zero, so it has to come after the fill, which would put 16 hex back into them.
    dump.hide(3, 0, 2);
    return dump;
}

} // namespace

class DumpFileTest : public QObject {
    Q_OBJECT

private slots:
    void formatByExtension() {
        QCOMPARE(dumps::formatOf(QStringLiteral("card.bin")), dumps::Format::Bin);
        QCOMPARE(dumps::formatOf(QStringLiteral("/a.b/CARD.EML")), dumps::Format::Eml);
        QCOMPARE(dumps::formatOf(QStringLiteral("card.Json")), dumps::Format::Json);
        // libnfc's name for the same bytes as .bin.
        QCOMPARE(dumps::formatOf(QStringLiteral("card.MFD")), dumps::Format::Mfd);
        QCOMPARE(dumps::formatNamed(QStringLiteral("mfd")), dumps::Format::Mfd);
        QVERIFY(!dumps::formatOf(QStringLiteral("card.bin.txt")));
        QVERIFY(!dumps::formatOf(QStringLiteral("bin")));
    }

    // Written and read back: the same blocks; an unread block and a byte not
    // known stay so in .eml and .json and come back as zeros from .bin.
    void writtenAndReadBack_data() {
        // The format travels as its enum value in an int, the layout as an index into the list in
        // writtenAndReadBack(), so the order and length of that list must agree with the loops
        // here.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layout");
        const QList<dumps::Format> formats{dumps::Format::Bin, dumps::Format::Eml,
                                           dumps::Format::Json};
        const QStringList names{"bin", "eml", "json"};
        for (int f = 0; f < 3; ++f)
            for (int l = 0; l < 4; ++l)
                QTest::addRow("%s, layout %d", qPrintable(names[f]), l) << int(formats[f]) << l;
    }
    void writtenAndReadBack() {
        QFETCH(int, format);
        QFETCH(int, layout);
        // The parser gets all four layouts and has to find the right one. A .bin file holds
        // nothing but the blocks, so only its size can tell, such as 1024 bytes against 4096.
        const QList<dumps::Layout> layouts{dumps::mifare1k(), dumps::mifare4k(),
                                           dumps::ultralightCard(), dumps::iso15693Tag(28, 4)};
        const auto f = static_cast<dumps::Format>(format);
        const dumps::Dump dump = sample(layouts[layout]);
        const QByteArray bytes = dumps::serialize(dump, f);
        QString why;
        const std::optional<dumps::Dump> back = dumps::parse(bytes, f, layouts, &why);
        QVERIFY2(back, qPrintable(why));
        QCOMPARE(back->layout.type, dump.layout.type);
        QCOMPARE(back->blocks.size(), dump.blocks.size());
        for (int b = 0; b < dump.blocks.size(); ++b) {
            const bool unread = dump.blocks[b].isEmpty();
            // Only a wholly unread block needs its zeros made here. The hidden bytes of block 3
            // are zero in the sample already, so the same comparison serves all formats.
            const QByteArray expected = unread && f == dumps::Format::Bin
                                            ? QByteArray(dump.layout.blockBytes, '\0')
                                            : dump.blocks[b];
            QCOMPARE(back->blocks[b], expected);
            // Blocks 4 to 7 are unread, not partly unknown, so block 3 is the only one to report
            // true, and in .bin nothing marks it.
            QCOMPARE(back->partlyUnknown(b), b == 3 && f != dumps::Format::Bin);
        }
        QCOMPARE(back->blocks[3].left(2), QByteArray(2, '\0'));
        // Only .json carries the UID; the other two come back with an empty one.
        QCOMPARE(back->uid, f == dumps::Format::Json ? dump.uid : QString());
        // Writing the parsed dump again must give the same bytes, also for .bin, where the unread
        // blocks have become real zeros.
        QCOMPARE(dumps::serialize(*back, f), bytes);
    }

    void eachFormatAsWritten() {
        dumps::Dump trailer = dumps::Dump::empty(dumps::mifare1k());
        trailer.blocks[3] = QByteArray::fromHex("5C3E9107D46AFF0780695C3E9107D46A");
        trailer.hide(3, 0, 6);
        // Line n of the .eml is block n, and each unknown byte takes two dashes: six hidden bytes
        // make twelve.
        QCOMPARE(dumps::serialize(trailer, dumps::Format::Eml).split('\n').at(3),
                 QByteArray("------------FF0780695C3E9107D46A"));
        // Block 3 starts at byte 3 * 16 = 48. With no way to mark unknown bytes, .bin writes them
        // as zeros.
        QCOMPARE(dumps::serialize(trailer, dumps::Format::Bin).mid(48, 16).toHex().toUpper(),
                 QByteArray("000000000000FF0780695C3E9107D46A"));

        dumps::Dump dump =
            dumps::Dump::empty(dumps::ultralightCard(), QStringLiteral("5E31A7C2094B86"));
        dump.blocks[0] = QByteArray::fromHex("5e31a740");
        const QByteArray eml = dumps::serialize(dump, dumps::Format::Eml);
        QVERIFY(eml.startsWith("5E31A740\n--------\n"));
        // Sixteen pages give sixteen line ends, so the last line is ended too.
        QCOMPARE(eml.count('\n'), 16);
        QCOMPARE(dumps::serialize(dump, dumps::Format::Bin),
                 QByteArray::fromHex("5e31a740") + QByteArray(60, '\0'));
        const QByteArray json = dumps::serialize(dump, dumps::Format::Json);
        // Only page 0 was read, so it is the only key: unread blocks are left out of .json, not
        // written as dashes.
        QVERIFY(json.contains("\"blocks\": {\n        \"00\": \"5E31A740\"\n    }"));
        QVERIFY(json.contains("\"uid\": \"5E31A7C2094B86\""));
    }

    // What the parser refuses, and what it says.
    void refused_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        // Holds only a part of the message, enough to show that the input was refused for the
        // intended reason.
        QTest::addColumn<QString>("why");
        const auto bin = int(dumps::Format::Bin);
        const auto eml = int(dumps::Format::Eml);
        const auto json = int(dumps::Format::Json);
        const QByteArray line(32, 'a');
        QByteArray lines;
        // Each line is 32 digits plus CR LF, 34 characters, and the offsets in the rows below
        // count on that.
        for (int b = 0; b < 64; ++b)
            lines += line + "\r\n";
        // Left open after the last comma, so that each row can add its own "blocks" and the
        // closing brace.
        const QByteArray head = "{\"type\": \"mifare-1k\", \"uid\": \"3A7C91E5\", \"block_size\": "
                                "16, \"block_count\": 64, ";
        QTest::newRow("bin, a byte short")
            << bin << QByteArray(1023, 0) << "1023 bytes; a dump of this card holds 1024 or 4096";
        QTest::newRow("bin, empty") << bin << QByteArray() << "0 bytes";
        QTest::newRow("eml, a line too many") << eml << lines + line << "65 lines";
        QTest::newRow("eml, a short line")
            << eml << QByteArray(lines).replace(0, 2, "") << "line 1";
        // The blank replaces a digit, so the line keeps its 32 characters and a check of the
        // length alone would pass it.
        QTest::newRow("eml, a blank inside")
            << eml << QByteArray(lines).replace(10, 1, " ") << "line 1";
        // Offset 34 is the start of the second line. Its digits go but its CR LF stays, so the
        // count is still 64 lines and the fault is found in the line itself.
        QTest::newRow("eml, an empty line inside")
            << eml << QByteArray(lines).replace(34, 32, "") << "line 2";
        // A byte is either two digits or two dashes, never one of each.
        QTest::newRow("eml, a byte half not known")
            << eml << QByteArray(lines).replace(0, 2, "-a") << "line 1";
        QTest::newRow("json, a block not known at all")
            << json << head + "\"blocks\": {\"01\": \"" + QByteArray(32, '-') + "\"}}"
            << "block 01";
        QTest::newRow("json, an array") << json << QByteArray("[]") << "not a JSON object";
        QTest::newRow("json, cut short") << json << head << "not JSON";
        QTest::newRow("json, no type") << json << QByteArray("{\"blocks\": {}}") << "\"type\"";
        QTest::newRow("json, another block count")
            << json << QByteArray(head).replace("64", "65") + "\"blocks\": {}}"
            << "\"block_count\"";
        QTest::newRow("json, uid not hex")
            << json << QByteArray(head).replace("3A7C91E5", "3A7C91E") + "\"blocks\": {}}"
            << "\"uid\"";
        QTest::newRow("json, blocks an array") << json << head + "\"blocks\": []}"
                                               << "\"blocks\"";
        // Keys are hex: 40 is 64, one past the last block, 3F or 63. Read as decimal it would have
        // passed.
        QTest::newRow("json, block 40 of a 1K card")
            << json << head + "\"blocks\": {\"40\": \"" + line + "\"}}"
            << "block \"40\": not a block number from 00 to 3F";
        QTest::newRow("json, block in decimal")
            << json << head + "\"blocks\": {\"4\": \"" + line + "\"}}"
            << "block \"4\"";
        // The two keys differ as JSON strings but both mean block 10, so duplicates have to be
        // found by number.
        QTest::newRow("json, the same block twice")
            << json << head + "\"blocks\": {\"0a\": \"" + line + "\", \"0A\": \"" + line + "\"}}"
            << "block 0A given twice";
        QTest::newRow("json, a block not a string") << json << head + "\"blocks\": {\"01\": 5}}"
                                                    << "block 01: not 16 bytes in hex";
    }
    void refused() {
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QString error;
        // Just these two layouts are offered, which is why the .bin message names 1024 and 4096.
        QVERIFY(!dumps::parse(bytes, static_cast<dumps::Format>(format),
                              {dumps::mifare1k(), dumps::mifare4k()}, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // .mfd is .bin by another name: the same bytes either way.
    void mfdIsTheBinLayout() {
        const dumps::Dump dump = sample(dumps::mifare1k());
        const QByteArray bytes = dumps::serialize(dump, dumps::Format::Mfd);
        QCOMPARE(bytes, dumps::serialize(dump, dumps::Format::Bin));
        QString why;
        const auto back = dumps::parse(bytes, dumps::Format::Mfd, {dumps::mifare1k()}, &why);
        QVERIFY2(back, qPrintable(why));
        QCOMPARE(back->blocks[8], dump.blocks[8]);
    }

    // The client tool's FileTypes: the Classic's and the Ultralight's are
    // read, any other is refused by its name.
    void pm3FileTypes_data() {
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("type"); // empty: refused
        QTest::newRow("mfcard") << "mfcard"
                                << "mifare-1k";
        QTest::newRow("mfc v2") << "mfc v2"
                                << "mifare-1k";
        QTest::newRow("mfc v3") << "mfc v3"
                                << "mifare-1k";
        QTest::newRow("mfu") << "mfu"
                             << "ultralight";
        QTest::newRow("a Classic name of no known version") << "mfc v9" << QString();
        QTest::newRow("a name that only starts like one") << "mfcardx" << QString();
        QTest::newRow("DESFire keys") << "mfdes" << QString();
        QTest::newRow("ISO 15693") << "15693 v3" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void pm3FileTypes() {
        QFETCH(QString, fileType);
        QFETCH(QString, type);
        const bool ultralight = fileType == QLatin1String("mfu");
        const QByteArray block = ultralight ? "0A0B0C0D" : "00112233445566778899AABBCCDDEEFF";
        const QByteArray bytes = "{\"FileType\": \"" + fileType.toUtf8() +
                                 "\", \"Card\": {\"UID\": \"\"}, \"blocks\": {\"4\": \"" + block +
                                 "\"}}";
        QString why;
        const auto dump =
            dumps::parse(bytes, dumps::Format::Pm3,
                         {dumps::mifare1k(), dumps::mifare4k(), dumps::ultralightCard()}, &why);
        if (type.isEmpty()) {
            QVERIFY(!dump);
            QVERIFY2(why.contains(QStringLiteral("'%1'").arg(fileType)), qPrintable(why));
            return;
        }
        QVERIFY2(dump, qPrintable(why));
        QCOMPARE(dump->layout.type, type);
        QCOMPARE(dump->blocks[4], QByteArray::fromHex(block));
    }

    // A Card UID that block 0 (or pages 0 and 1) contradicts: damaged.
    void pm3UidThatBlock0Contradicts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why"); // empty: read
        const QByteArray classic = "{\"FileType\": \"mfcard\", \"Card\": {\"UID\": \"%1\"}, "
                                   "\"blocks\": {\"0\": \"3A7C91E532080400696A6B6C6D6E6F70\"}}";
        const QByteArray ultralight = "{\"FileType\": \"mfu\", \"Card\": {\"UID\": \"%1\"}, "
                                      "\"blocks\": {\"0\": \"5E31A740\", \"1\": \"C2094B86\"}}";
        QTest::newRow("classic, the same")
            << QByteArray(classic).replace("%1", "3A7C91E5") << QString();
        QTest::newRow("classic, lower case")
            << QByteArray(classic).replace("%1", "3a7c91e5") << QString();
        QTest::newRow("classic, another UID")
            << QByteArray(classic).replace("%1", "3A7C91E6")
            << "damaged: \"Card\" \"UID\" is 3A7C91E6, but block 0 holds 3A7C91E5";
        QTest::newRow("classic, a 7-byte UID not in block 0")
            << QByteArray(classic).replace("%1", "04112233445566") << "damaged";
        QTest::newRow("classic, block 0 not there")
            << QByteArray(classic).replace("%1", "01020304").replace("\"0\":", "\"4\":")
            << QString();
        QTest::newRow("ultralight, the same")
            << QByteArray(ultralight).replace("%1", "5E31A7C2094B86") << QString();
        QTest::newRow("ultralight, another UID")
            << QByteArray(ultralight).replace("%1", "5E31A7C2094B87")
            << "but pages 0 and 1 hold 5E31A7C2094B86";
    }
    void pm3UidThatBlock0Contradicts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QString error;
        const auto dump = dumps::parse(bytes, dumps::Format::Pm3,
                                       {dumps::mifare1k(), dumps::ultralightCard()}, &error);
        QCOMPARE(!dump, !why.isEmpty());
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // What each format would leave out of a dump: gaps, bytes not known, a
    // UID that its blocks do not hold; nothing for .json.
    void leftOut_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("lost");
        const int bin = int(dumps::Format::Bin), mfd = int(dumps::Format::Mfd);
        const int eml = int(dumps::Format::Eml), json = int(dumps::Format::Json);
        const int pm3 = int(dumps::Format::Pm3);
        const QString gaps = QStringLiteral("blocks 4 to 7, which were not read");
        const QString unknown = QStringLiteral("the bytes not known of block 3");
        // The sample's UID is not in its blocks.
        const auto uid = [](const char *format) {
            return QStringLiteral("the UID 3A7C91E5 (%1 has no place for it)").arg(format);
        };
        QTest::newRow("1K as bin") << 0 << bin << QStringList{gaps, unknown, uid("bin")};
        QTest::newRow("1K as mfd") << 0 << mfd << QStringList{gaps, unknown, uid("mfd")};
        QTest::newRow("1K as eml") << 0 << eml << QStringList{uid("eml")};
        QTest::newRow("1K as json") << 0 << json << QStringList{};
        QTest::newRow("1K as pm3") << 0 << pm3 << QStringList{gaps};
        QTest::newRow("ultralight as pm3")
            << 2 << pm3 << QStringList{QStringLiteral("pages 4 to 7, which were not read")};
        QTest::newRow("tag as eml") << 3 << eml << QStringList{uid("eml")};
    }
    void leftOut() {
        QFETCH(int, layout);
        QFETCH(int, format);
        QFETCH(QStringList, lost);
        const QList<dumps::Layout> layouts{dumps::mifare1k(), dumps::mifare4k(),
                                           dumps::ultralightCard(), dumps::iso15693Tag(28, 4)};
        QCOMPARE(dumps::leftOut(sample(layouts[layout]), static_cast<dumps::Format>(format)), lost);
    }

    // A dump whose blocks hold its UID loses nothing of it in .bin and .eml;
    // the UID comes back from them where its check bytes fit.
    void uidHeldByTheBlocks() {
        dumps::Dump classic = dumps::Dump::empty(dumps::mifare1k(), QStringLiteral("3A7C91E5"));
        for (int b = 0; b < 64; ++b)
            classic.blocks[b] = QByteArray(16, '\0');
        classic.blocks[0] = QByteArray::fromHex("3A7C91E532080400696A6B6C6D6E6F70");
        QCOMPARE(dumps::leftOut(classic, dumps::Format::Bin), QStringList());
        QCOMPARE(dumps::checkedUidInBlocks(classic), QStringLiteral("3A7C91E5"));
        classic.blocks[0][4] = 0x33; // the check byte no longer fits
        QCOMPARE(dumps::checkedUidInBlocks(classic), QString());

        dumps::Dump tag =
            dumps::Dump::empty(dumps::ultralightCard(), QStringLiteral("5E31A7C2094B86"));
        for (int p = 0; p < 16; ++p)
            tag.blocks[p] = QByteArray(4, '\0');
        tag.blocks[0] = QByteArray::fromHex("5E31A740");
        tag.blocks[1] = QByteArray::fromHex("C2094B86");
        tag.blocks[2] = QByteArray::fromHex("06480000");
        QCOMPARE(dumps::leftOut(tag, dumps::Format::Eml), QStringList());
        QCOMPARE(dumps::checkedUidInBlocks(tag), QStringLiteral("5E31A7C2094B86"));
        tag.blocks[2][0] = 0x07;
        QCOMPARE(dumps::checkedUidInBlocks(tag), QString());
    }

    void blockRuns() {
        QCOMPARE(dumps::blockRuns({3}), QStringLiteral("block 3"));
        QCOMPARE(dumps::blockRuns({4, 5, 6, 7, 12, 14, 15}, QStringLiteral("page")),
                 QStringLiteral("pages 4 to 7, 12, 14 to 15"));
    }

    // Lower-case hex, CR LF line ends and a missing last line end are taken.
    void lenientWhereItIsHarmless() {
        QByteArray lines;
        // The sixteenth line has no line end, and page 15 is the one checked below because it is
        // the one that could get lost.
        for (int p = 0; p < 16; ++p)
            lines += QByteArray("0a0b0c0d") + (p < 15 ? "\r\n" : "");
        QString error;
        const auto dump =
            dumps::parse(lines, dumps::Format::Eml, {dumps::ultralightCard()}, &error);
        QVERIFY2(dump, qPrintable(error));
        QCOMPARE(dump->blocks[15], QByteArray::fromHex("0a0b0c0d"));
    }
};

QTEST_GUILESS_MAIN(DumpFileTest)
#include "test_dumpfile.moc"
