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

// Covers the way from a dump to bytes and back in two steps: a round trip over every pairing of
// three formats and four layouts, then fixed expected text, which catches a mistake that writer
// and parser share. The remaining tests feed the parser input written by hand.
class DumpFileTest : public QObject {
    Q_OBJECT

private slots:
    // Only the last extension counts, in any case of letters: the dot in the folder /a.b does not
    // matter, card.bin.txt has no format, and a bare "bin" has no extension at all.
    void formatByExtension() {
        QCOMPARE(dumps::formatOf(QStringLiteral("card.bin")), dumps::Format::Bin);
        QCOMPARE(dumps::formatOf(QStringLiteral("/a.b/CARD.EML")), dumps::Format::Eml);
        QCOMPARE(dumps::formatOf(QStringLiteral("card.Json")), dumps::Format::Json);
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
