// rfidctl and a Mifare card whose sectors each have keys of their own, on
// the virtual reader with the card put into its state file: --keys and
// --key-type on the commands, the dump's key file, a restore whose trailers
// give the card the dump's keys, and the dictionary search of `mifare keys`.
#include "dumpfile.h"
#include "keyfile.h"
#include "rfidctlrun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("5C3E9107D46A"); // every sector's, as the card is shipped
const QString kFixture = QStringLiteral(RFIDCTL_TEST_DATA "/mifare-1k-keys.pm3.json");

QByteArray fileBytes(const QString &name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

dumps::Dump fixture() {
    QString why;
    const auto d = dumps::parse(fileBytes(kFixture), dumps::Format::Pm3,
                                {dumps::mifare1k(), dumps::mifare4k()}, &why);
    return d ? *d : dumps::Dump();
}

keyfiles::SectorKeys fixtureKeys() {
    QString why;
    const auto keys = keyfiles::parseKeys(fileBytes(kFixture), kFixture, &why);
    return keys ? *keys : keyfiles::SectorKeys();
}

QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// A virtual reader whose card lives in a state file of a folder of its own,
// put there as lines of blocks.
class Card {
public:
    // The card as shipped, with the blocks given over it (block 0 too).
    explicit Card(const QMap<int, QByteArray> &blocks = {}) {
        QByteArray text = "readers 1\nreader 0\nmifare 1k in awake\n";
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            text += "mifare.block " +
                    QByteArray::number(it.key(), 16).rightJustified(2, '0').toUpper() + ' ' +
                    it.value().toHex().toUpper() + '\n';
        text += "end\n";
        QFile f(path(QStringLiteral("state.txt")));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    // The fixture's card itself: its UID, its data and its keys.
    static QMap<int, QByteArray> fixtureBlocks() {
        QMap<int, QByteArray> blocks;
        const dumps::Dump d = fixture();
        for (int b = 0; b < d.layout.blockCount; ++b)
            blocks[b] = d.blocks[b];
        return blocks;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString settings(const QString &more = QString()) const {
        return QStringLiteral("state=") + path(QStringLiteral("state.txt")) +
               (more.isEmpty() ? QString() : QLatin1Char(',') + more);
    }
    Run run(const QStringList &arguments, const QString &more = QString()) const {
        return runRfidctl(path(QStringLiteral("trace.txt")), arguments, settings(more));
    }
    QByteArray file(const QString &name) const { return fileBytes(path(name)); }
    void setFile(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

private:
    QTemporaryDir m_dir;
};

QJsonObject jsonOf(const Run &run) {
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// The read frames (0x20: mode, count, start, key) of a run.
int readFrames(const Run &run) {
    int count = 0;
    for (const QString &line : run.sent)
        count += line.mid(9, 2) == QLatin1String("20");
    return count;
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT

private slots:
    // A real card's dump restored with its trailers onto a card of its own
    // UID (no --force): the card then opens with the dump's keys, and its
    // key file in every form reads it back whole, byte for byte.
    void restoreThenDumpWithItsKeys_data() {
        QTest::addColumn<QString>("keyFile");
        for (const char *name : {"k.bin", "k.json", "k.mfd", "k.txt"})
            QTest::newRow(name) << name;
    }
    void restoreThenDumpWithItsKeys() {
        QFETCH(QString, keyFile);
        const dumps::Dump original = fixture();
        QCOMPARE(original.uid, QStringLiteral("B74E2A19"));
        // A card as shipped, but the dump's block 0 (its UID).
        const Card card({{0, original.blocks[0]}});
        const Run restore =
            card.run({"mifare", "restore", "--trailers", "--key", kKey, "--in", kFixture});
        QVERIFY2(restore.exit == 0, qPrintable(restore.err + restore.out));
        QVERIFY2(restore.out.contains(QStringLiteral("63 blocks written and read back")),
                 qPrintable(restore.out));
        QVERIFY2(restore.out.contains(QStringLiteral("16 of its 16 sectors now open with the "
                                                     "dump's keys (--keys ") +
                                      kFixture),
                 qPrintable(restore.out));
        // The shipped key opens nothing now.
        QCOMPARE(card.run({"mifare", "read", "--block", "4", "--count", "1", "--key", kKey}).exit,
                 1);

        const Run first = card.run({"mifare", "dump", "--keys", kFixture, "--out",
                                    card.path("first.bin"), "--keys-out", card.path(keyFile)});
        QVERIFY2(first.exit == 0, qPrintable(first.err));
        QCOMPARE(card.file("first.bin"), dumps::serialize(original, dumps::Format::Bin));
        const Run back = card.run({"--json", "mifare", "dump", "--keys", card.path(keyFile),
                                   "--out", card.path("back.bin")});
        QVERIFY2(back.exit == 0, qPrintable(back.err));
        QCOMPARE(jsonOf(back).value("unread").toInt(-1), 0);
        QCOMPARE(card.file("back.bin"), dumps::serialize(original, dumps::Format::Bin));
    }

    // The keys a dump knows: the one that opened each sector, the other where
    // the access bits let key A read it or one read with the key file's key
    // proves it; a key the card hides and nothing proves is not known, in
    // the dump (never the zeros the card shows) and in --keys-out.
    void dumpKnowsTheKeysThatOpened_data() {
        QTest::addColumn<QString>("keyFile"); // all, a, b: which keys the file holds
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<bool>("proved"); // the other key proved by one read
        QTest::newRow("both keys, key A") << "all"
                                          << "a" << true;
        QTest::newRow("both keys, key B") << "all"
                                          << "b" << true;
        QTest::newRow("keys A alone") << "a"
                                      << "a" << false;
        QTest::newRow("keys B alone") << "b"
                                      << "b" << false;
    }
    void dumpKnowsTheKeysThatOpened() {
        QFETCH(QString, keyFile);
        QFETCH(QString, keyType);
        QFETCH(bool, proved);
        const Card card(Card::fixtureBlocks());
        const keyfiles::SectorKeys all = fixtureKeys();
        keyfiles::SectorKeys given = all;
        if (keyFile == QLatin1String("a"))
            given.b = keyfiles::SectorKeys::none(16).b;
        if (keyFile == QLatin1String("b"))
            given.a = keyfiles::SectorKeys::none(16).a;
        card.setFile(QStringLiteral("given.txt"), keyfiles::serialize(given, keyfiles::Form::Text));
        const Run dump = card.run({"--json", "mifare", "dump", "--keys", card.path("given.txt"),
                                   "--key-type", keyType, "--format", "pm3", "--out",
                                   card.path("d.json"), "--keys-out", card.path("d.keys")});
        QVERIFY2(dump.exit == 0, qPrintable(dump.err));
        QCOMPARE(jsonOf(dump).value("keys_written").toBool(), true);
        QString why;
        const auto written =
            keyfiles::parseKeys(card.file("d.keys"), QStringLiteral("d.keys"), &why);
        QVERIFY2(written, qPrintable(why));
        const auto pm3 = keyfiles::parseKeys(card.file("d.json"), QStringLiteral("d.json"), &why);
        QVERIFY2(pm3, qPrintable(why));
        for (int s = 0; s < 16; ++s) {
            // Sectors 1, 4, 7, 10 and 13 hide key B from key A.
            const bool bReadable = s % 3 != 1;
            const QByteArray a = keyType == QLatin1String("a") || proved ? all.a[s] : QByteArray();
            const QByteArray b =
                keyType == QLatin1String("b") || proved || bReadable ? all.b[s] : QByteArray();
            QCOMPARE(written->a[s], a);
            QCOMPARE(written->b[s], b);
            QCOMPARE(pm3->a[s], a);
            QCOMPARE(pm3->b[s], b);
        }
        // A key not known is never written back.
        const Run restore =
            card.run({"mifare", "restore", "--trailers", "--keys", card.path("given.txt"),
                      "--key-type", keyType, "--in", card.path("d.json")});
        QCOMPARE(restore.exit, proved ? 0 : 2);
        if (!proved)
            QVERIFY2(restore.err.contains(QStringLiteral("bytes that are not known")),
                     qPrintable(restore.err));
    }

    // Exchanges of a dump: one read a sector, one more to prove a hidden key,
    // and none for a key the card refused before (--key-type any).
    void dumpExchanges_data() {
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<bool>("wrongA1"); // sector 1's key A in the file is wrong
        QTest::addColumn<int>("exchanges");
        // Key B is hidden in sectors 1, 4, 7, 10 and 13; key A always.
        QTest::newRow("key A") << "a" << false << 16 + 5;
        QTest::newRow("key B") << "b" << false << 16 + 16;
        QTest::newRow("any, key A refused in sector 1") << "any" << true << 16 + 1 + 4;
    }
    void dumpExchanges() {
        QFETCH(QString, keyType);
        QFETCH(bool, wrongA1);
        QFETCH(int, exchanges);
        const Card card(Card::fixtureBlocks());
        keyfiles::SectorKeys keys = fixtureKeys();
        if (wrongA1)
            keys.a[1] = QByteArray::fromHex("000000000000");
        card.setFile(QStringLiteral("k.txt"), keyfiles::serialize(keys, keyfiles::Form::Text));
        const Run dump = card.run({"--json", "mifare", "dump", "--keys", card.path("k.txt"),
                                   "--key-type", keyType, "--out", card.path("d.json")});
        QVERIFY2(dump.exit == 0, qPrintable(dump.err));
        QCOMPARE(jsonOf(dump).value("exchanges").toInt(), exchanges);
        QCOMPARE(readFrames(dump), exchanges);
    }

    // --keys and --key-type on the single commands: each sector's own key,
    // key B where the file names only it, and the refusals before anything
    // is sent.
    void singleCommands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("keyType"); // of the reply; empty: none
        QTest::addColumn<QString>("message");
        const QStringList read4{"mifare", "read", "--block", "4", "--count", "1"};
        const QStringList read8{"mifare", "read", "--block", "8", "--count", "1"};
        QTest::newRow("own key A") << read4 + QStringList{"--keys", "{keys}"} << 0 << "A"
                                   << "";
        QTest::newRow("own key B")
            << read4 + QStringList{"--keys", "{keys}", "--key-type", "b"} << 0 << "B"
            << "";
        QTest::newRow("--key-b") << read4 + QStringList{"--keys", "{keys}", "--key-b"} << 0 << "B"
                                 << "";
        // Sector 2's key A in the file is wrong: any goes on to key B.
        QTest::newRow("any, A refused")
            << read8 + QStringList{"--keys", "{keys}", "--key-type", "any"} << 0 << "B"
            << "";
        QTest::newRow("A refused") << read8 + QStringList{"--keys", "{keys}"} << 1 << "A"
                                   << "8C";
        // Sector 3 has no key in the file: --key stands in for it.
        QTest::newRow("--key for the rest")
            << QStringList{"mifare", "read",   "--block", "12",    "--count",
                           "1",      "--keys", "{keys}",  "--key", kKey}
            << 0 << "A"
            << "";
        QTest::newRow("write") << QStringList{"mifare",     "write",
                                              "--block",    "5",
                                              "--count",    "1",
                                              "--data",     QString(32, QLatin1Char('7')),
                                              "--keys",     "{keys}",
                                              "--key-type", "any"}
                               << 0 << "A"
                               << "";
        QTest::newRow("value") << QStringList{"mifare", "value",      "init",     "--sector",
                                              "2",      "--value",    "05000000", "--keys",
                                              "{keys}", "--key-type", "any"}
                               << 0 << "B"
                               << "";
        QTest::newRow("no key for the sector")
            << QStringList{"mifare", "read", "--block", "12", "--count", "1", "--keys", "{keys}"}
            << 2 << ""
            << "has no key A for sector 3";
        QTest::newRow("sectors of different keys")
            << QStringList{"mifare", "read", "--block", "6", "--count", "3", "--keys", "{keys}"}
            << 2 << ""
            << "blocks 6 to 8 lie in sectors 1 and 2, whose keys differ";
        QTest::newRow("types that contradict")
            << read4 + QStringList{"--keys", "{keys}", "--key-b", "--key-type", "a"} << 2 << ""
            << "--key-b and --key-type a";
        QTest::newRow("no key at all") << read4 << 2 << ""
                                       << "give --key or --keys";
        QTest::newRow("a dictionary") << read4 + QStringList{"--keys", "{dic}"} << 2 << ""
                                      << "'mifare keys --dict'";
        QTest::newRow("key file over the dump")
            << QStringList{"mifare", "dump",   "--keys",     "{keys}",
                           "--out",  "{keys}", "--keys-out", "{keys}"}
            << 2 << ""
            << "--keys-out names the file of --out";
        QTest::newRow("key file over its --keys")
            << QStringList{"mifare", "dump",        "--keys",     "{keys}",
                           "--out",  "{keys}.json", "--keys-out", "{keys}"}
            << 2 << ""
            << "--keys-out names the file of --keys";
    }
    void singleCommands() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, keyType);
        QFETCH(QString, message);
        // Sector 1: keys A1.. and B1..; sector 2: key B2.. (the file's key A
        // of it is wrong); sector 3 as shipped.
        const QByteArray access = QByteArray::fromHex("FF078069");
        const QByteArray a1 = QByteArray::fromHex("A1A1A1A1A1A1"),
                         b1 = QByteArray::fromHex("B1B1B1B1B1B1"),
                         a2 = QByteArray::fromHex("A2A2A2A2A2A2"),
                         b2 = QByteArray::fromHex("B2B2B2B2B2B2");
        const Card card({{7, a1 + access + b1}, {11, a2 + access + b2}});
        card.setFile(QStringLiteral("k.txt"), "1 A1A1A1A1A1A1 B1B1B1B1B1B1\n"
                                              "2 000000000000 B2B2B2B2B2B2\n");
        card.setFile(QStringLiteral("k.dic"), "A1A1A1A1A1A1\n");
        for (QString &word : arguments)
            word.replace(QStringLiteral("{keys}"), card.path(QStringLiteral("k.txt")))
                .replace(QStringLiteral("{dic}"), card.path(QStringLiteral("k.dic")));
        const Run run = card.run(QStringList{"--json"} + arguments);
        QCOMPARE(run.exit, exit);
        const QJsonObject o = jsonOf(run);
        if (exit == 2) {
            QVERIFY(run.sent.isEmpty());
            QVERIFY2(o.value("error").toObject().value("message").toString().contains(message),
                     qPrintable(run.out));
            return;
        }
        QCOMPARE(o.value("key_type").toString(), keyType);
        if (exit == 1)
            QCOMPARE(o.value("error").toObject().value("code").toString(), message);
    }

    // The dictionary search on the fixture's card: every key found from two
    // dictionaries, key B taken from the trailer where it can be read, each
    // sector left at its first key, and the keys written out.
    void dictionarySearch() {
        const Card card(Card::fixtureBlocks());
        const keyfiles::SectorKeys keys = fixtureKeys();
        // The keys A in a .dic of their own, after a shipped one and with
        // comments; the keys B from a key file, which brings the keys A again.
        QByteArray dic = "# keys A\nFFFFFFFFFFFF\n";
        for (const QByteArray &k : keys.a)
            dic += hexOf(k).toLatin1() + "  # a sector's\n";
        card.setFile(QStringLiteral("a.dic"), dic);
        card.setFile(QStringLiteral("b.bin"), keyfiles::serialize(keys, keyfiles::Form::KeyBin));
        const Run run =
            card.run({"--json", "mifare", "keys", "--dict", card.path("a.dic"), "--dict",
                      card.path("b.bin"), "--keys-out", card.path("found.bin")});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        const QJsonObject o = jsonOf(run);
        QCOMPARE(o.value("found").toInt(), 32);
        QCOMPARE(o.value("complete").toBool(), true);
        QCOMPARE(o.value("dictionary").toInt(), 33);
        QCOMPARE(o.value("uid").toString(), QStringLiteral("B74E2A19"));
        const QJsonArray sectors = o.value("sectors").toArray();
        QCOMPARE(sectors.size(), 16);
        int expectedTries = 0;
        for (int s = 0; s < 16; ++s) {
            const QJsonObject sector = sectors[s].toObject();
            QCOMPARE(sector.value("key_a").toString(), hexOf(keys.a[s]));
            QCOMPARE(sector.value("key_b").toString(), hexOf(keys.b[s]));
            const bool readable = s % 3 != 1;
            QCOMPARE(sector.value("key_b_from").toString(),
                     readable ? QStringLiteral("trailer") : QStringLiteral("dictionary"));
            // Key A is the (s + 2)-th key; a key B not readable comes after
            // the 17 keys of the .dic and the s keys B before it.
            expectedTries += s + 2 + (readable ? 0 : 18 + s);
        }
        QCOMPARE(o.value("tried").toInt(), expectedTries);
        // Each try is one read, and block 0 is read once for the card's size.
        QCOMPARE(readFrames(run), expectedTries + 1);
        QCOMPARE(card.file("found.bin"), keyfiles::serialize(keys, keyfiles::Form::KeyBin));

        // In text: a line a sector and the summary.
        const Run text = card.run({"mifare", "keys", "--dict", card.path("a.dic")});
        QCOMPARE(text.exit, 0);
        QVERIFY2(text.out.contains(QStringLiteral("sector 1: key A ") + hexOf(keys.a[1]) +
                                   QStringLiteral(", key B not found\n")),
                 qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("sector 0: key A ") + hexOf(keys.a[0]) +
                                   QStringLiteral(", key B ") + hexOf(keys.b[0]) +
                                   QStringLiteral(" (read from its trailer)\n")),
                 qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("Mifare 1K B74E2A19: 27 of 32 keys found")),
                 qPrintable(text.out));
    }

    void dictionaryRefused_data() {
        QTest::addColumn<QByteArray>("dic");
        QTest::addColumn<QString>("message");
        QTest::newRow("short key")
            << QByteArray("FFFFFFFFFFFF\nFFFFFFFFFF\n") << "line 2: not a key of 12 hex digits";
        QTest::newRow("only comments") << QByteArray("# none\n") << "no keys in it";
    }
    void dictionaryRefused() {
        QFETCH(QByteArray, dic);
        QFETCH(QString, message);
        const Card card;
        card.setFile(QStringLiteral("d.dic"), dic);
        const Run run = card.run({"mifare", "keys", "--dict", card.path("d.dic")});
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(card.run({"mifare", "keys"}).exit, 2);
    }

    // --keys-out over a dictionary it reads would leave only the keys found
    // of the many it held: refused before anything is sent, the file kept.
    void keysOutOverItsDictionary() {
        const Card card;
        const QByteArray dic = "FFFFFFFFFFFF\nA0A1A2A3A4A5\n5C3E9107D46A\n";
        card.setFile(QStringLiteral("std.dic"), dic);
        card.setFile(QStringLiteral("more.dic"), "B0B1B2B3B4B5\n");
        for (const QString &out : {card.path("std.dic"), card.path(".") + "/./std.dic"}) {
            const Run run = card.run({"mifare", "keys", "--dict", card.path("more.dic"), "--dict",
                                      card.path("std.dic"), "--keys-out", out});
            QCOMPARE(run.exit, 2);
            QVERIFY(run.sent.isEmpty());
            QVERIFY2(run.err.contains(QStringLiteral("--keys-out names a file of --dict")),
                     qPrintable(run.err));
            QCOMPARE(card.file(QStringLiteral("std.dic")), dic);
        }
    }

    // --keys-out -, as --out - is: the keys in the text form on standard
    // output, before the summary; refused beside --json, whose object the
    // output is.
    void keysToStandardOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("dump") << QStringList{"mifare", "dump",  "--keys",
                                             "{keys}", "--out", "{out}"};
        QTest::newRow("keys") << QStringList{"mifare", "keys", "--dict", "{keys}"};
    }
    void keysToStandardOutput() {
        QFETCH(QStringList, arguments);
        const Card card(Card::fixtureBlocks());
        const keyfiles::SectorKeys keys = fixtureKeys();
        card.setFile(QStringLiteral("k.bin"), keyfiles::serialize(keys, keyfiles::Form::KeyBin));
        for (QString &word : arguments)
            word.replace(QStringLiteral("{keys}"), card.path(QStringLiteral("k.bin")))
                .replace(QStringLiteral("{out}"), card.path(QStringLiteral("d.eml")));
        const Run run = card.run(arguments + QStringList{"--keys-out", "-"});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        // The key lines come first, then the command's own lines.
        QStringList lines = run.out.split(QLatin1Char('\n'));
        const qsizetype own =
            lines.indexOf(QRegularExpression(QStringLiteral("(sector|Mifare) .*")));
        QVERIFY2(own > 0, qPrintable(run.out));
        QVERIFY2(lines.last().isEmpty() &&
                     lines[lines.size() - 2].startsWith(QStringLiteral("Mifare 1K B74E2A19")),
                 qPrintable(run.out));
        QString why;
        const auto printed = keyfiles::parseKeys(
            lines.mid(0, own).join(QLatin1Char('\n')).toLatin1(), QStringLiteral("-"), &why);
        QVERIFY2(printed, qPrintable(why + QLatin1Char('\n') + run.out));
        QCOMPARE(printed->a, keys.a);
        QCOMPARE(printed->b, keys.b);

        const Run json =
            card.run(QStringList{"--json"} + arguments + QStringList{"--keys-out", "-"});
        QCOMPARE(json.exit, 2);
        QVERIFY(json.sent.isEmpty());
        QVERIFY2(json.err.contains(QStringLiteral("--keys-out -: standard output holds the JSON")),
                 qPrintable(json.err));
    }

    // The card taken out of the field while the search runs: it stops with
    // the keys found so far, printed and written out, and says so.
    void cardRemovedMidway() {
        const Card card(Card::fixtureBlocks());
        const keyfiles::SectorKeys keys = fixtureKeys();
        // Sector 0's key A first, then many keys that open nothing.
        QByteArray dic = hexOf(keys.a[0]).toLatin1() + '\n';
        for (int i = 0; i < 20000; ++i)
            dic += QByteArray::number(0x100000000000LL + i, 16).toUpper() + '\n';
        card.setFile(QStringLiteral("big.dic"), dic);
        QProcess search;
        search.setProcessEnvironment(
            rfidctlEnvironment(card.path(QStringLiteral("trace.txt")), card.settings()));
        search.start(rfidctlProgram(), {"--json", "mifare", "keys", "--dict", card.path("big.dic"),
                                        "--keys-out", card.path("so-far.txt")});
        QVERIFY(search.waitForStarted());
        // Once it is past sector 0 (its trailer, block 0, then sector 1's
        // trailer), the card goes.
        QElapsedTimer waited;
        waited.start();
        while (traceFrames(card.path(QStringLiteral("trace.txt")))
                   .filter(QStringLiteral("0A 20 00 01 07"))
                   .isEmpty() &&
               waited.elapsed() < 15000)
            QThread::msleep(20);
        const Run out = runRfidctl(card.path(QStringLiteral("trace2.txt")), {"readers"},
                                   card.settings(QStringLiteral("mifare=out")));
        QCOMPARE(out.exit, 0);
        QVERIFY(search.waitForFinished(20000));
        QCOMPARE(search.exitCode(), 1);
        const QJsonObject o = QJsonDocument::fromJson(search.readAllStandardOutput()).object();
        QCOMPARE(o.value("complete").toBool(true), false);
        QCOMPARE(o.value("error").toObject().value("kind").toString(), QStringLiteral("no card"));
        QCOMPARE(o.value("sectors").toArray().first().toObject().value("key_a").toString(),
                 hexOf(keys.a[0]));
        QCOMPARE(o.value("keys_written").toBool(), true);
        QString why;
        const auto soFar =
            keyfiles::parseKeys(card.file("so-far.txt"), QStringLiteral("so-far.txt"), &why);
        QVERIFY2(soFar, qPrintable(why));
        QCOMPARE(soFar->a[0], keys.a[0]);
        QCOMPARE(soFar->b[0], keys.b[0]);
        QVERIFY(soFar->a[1].isEmpty());

        // In text: the summary says where it stopped.
        const Run text = card.run({"mifare", "keys", "--dict", card.path("big.dic")});
        QCOMPARE(text.exit, 1);
        QVERIFY2(text.out.contains(QStringLiteral("stopped in sector 0 of 16")),
                 qPrintable(text.out));
        QVERIFY2(text.err.contains(QStringLiteral("no card")), qPrintable(text.err));
    }
};

QTEST_GUILESS_MAIN(KeysTest)
#include "test_keys.moc"
