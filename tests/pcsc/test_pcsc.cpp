// rfidctl and the reader library on a PC/SC reader: a real pcscd with the
// virtual reader driver and the test card, whose cards are the virtual
// reader's. Each command gives what it gives on the virtual reader.
#include "frame.h"
#include "hex.h"
#include "library.h"
#include "pcsc.h"
#include "pcscrig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr const char *kKey = "5C3E9107D46A";

// The log's lines without their time stamps ("11:43:52 PM"): the two runs
// are apart by a second now and then.
QString withoutTime(QString text) {
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [AP]M"));
    return text.replace(stamp, QStringLiteral("HH:MM:SS"));
}

struct Result {
    int exit = -1;
    QString out;
    QString err;
};

class PcscTest : public QObject {
    Q_OBJECT

private:
    PcscRig m_rig;
    QTemporaryDir m_dir;
    QByteArray m_card = "mifare1k"; // the card in both readers

    // rfidctl in folder dir ("pcsc" or "virtual" under the test's folder) on
    // that backend; the virtual reader keeps its cards in a state file, as
    // the test card keeps them across runs.
    Result rfidctl(const QString &backend, const QStringList &arguments) {
        const QString dir = m_dir.filePath(backend);
        QDir().mkpath(dir);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        // The test card's reader holds one card: the virtual reader too.
        env.insert(QStringLiteral("RFID_VIRTUAL"),
                   QStringLiteral("delay_us=0,") +
                       (m_card == "ultralight" ? QStringLiteral("mifare=out")
                        : m_card == "typeb"    ? QStringLiteral("mifare=out,ultralight=out")
                        : m_card == "iso15693"
                            ? QStringLiteral("mifare=out,ultralight=out,typeb=out,iso15693_tags=1")
                            : QStringLiteral("ultralight=out")) +
                       QStringLiteral(",state=") + m_dir.filePath(QStringLiteral("state")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"),
                QStringList{QStringLiteral("--reader"), backend} + arguments);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QByteArray fileOf(const QString &backend, const QString &name) {
        QFile f(m_dir.filePath(backend + QLatin1Char('/') + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A fresh card on both sides: the test card's and the state file's.
    void freshCards(const QByteArray &kind = "mifare1k") {
        m_card = kind;
        QFile::remove(m_dir.filePath(QStringLiteral("state")));
        QVERIFY(m_rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("card " + kind, "in"));
        QVERIFY(PcscRig::awaitCard(true));
    }

private slots:
    void initTestCase() {
        if (const QString why = m_rig.startPcscd(); !why.isEmpty())
            QFAIL(qPrintable(why));
        if (const QString why = m_rig.startCard(); !why.isEmpty())
            QFAIL(qPrintable(why));
    }

    // Command after command on a PC/SC reader and on the virtual reader: the
    // same exit status and the same output, the log's lines and the JSON.
    void sameAsVirtual_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QStringList>("commands");
        const auto lines = [](std::initializer_list<const char *> words) {
            QStringList all;
            for (const char *w : words)
                all << QString::fromLatin1(w);
            return all;
        };
        QTest::newRow("uid") << QByteArray("mifare1k") << lines({"mifare uid"});
        QTest::newRow("write, read")
            << QByteArray("mifare1k")
            << lines({"mifare write --block 4 --count 2 --key 5C3E9107D46A --data "
                      "00112233445566778899AABBCCDDEEFF0102030405060708090A0B0C0D0E0F10",
                      "mifare read --block 4 --count 3 --key 5C3E9107D46A",
                      "--json mifare read --block 5 --count 1 --key 5C3E9107D46A"});
        QTest::newRow("across sectors")
            << QByteArray("mifare1k")
            << lines({"mifare read --block 2 --count 4 --key 5C3E9107D46A",
                      "mifare write --block 3 --count 1 --key 5C3E9107D46A --data "
                      "5C3E9107D46AFF0780695C3E9107D46A"});
        QTest::newRow("value")
            << QByteArray("mifare1k")
            << lines({"mifare value init --sector 2 --value 10000000 --key 5C3E9107D46A",
                      "mifare value inc --sector 2 --value 05000000 --key 5C3E9107D46A",
                      "--json mifare value dec --sector 2 --value 20000000 --key 5C3E9107D46A",
                      "mifare read --block 9 --count 1 --key 5C3E9107D46A",
                      "mifare value inc --sector 2 --value FFFFFF7F --key 5C3E9107D46A",
                      "mifare value inc --sector 3 --value 01000000 --key 5C3E9107D46A"});
        QTest::newRow("wrong key")
            << QByteArray("mifare1k")
            << lines({"mifare read --block 4 --count 1 --key 5C3E9107D46B",
                      "--json mifare write --block 8 --count 1 --key 5C3E9107D46B "
                      "--data 00000000000000000000000000000000",
                      "mifare value init --sector 1 --value 01000000 --key "
                      "FFFFFFFFFFFF"});
        QTest::newRow("block 0 and past the card")
            << QByteArray("mifare1k")
            << lines({"mifare write --block 0 --count 1 --force --key 5C3E9107D46A --data "
                      "00000000000000000000000000000000",
                      "mifare read --block 62 --count 4 --key 5C3E9107D46A"});
        QTest::newRow("ultralight on a mifare card")
            << QByteArray("mifare1k") << lines({"ultralight read --page 4"});
        QTest::newRow("typeb") << QByteArray("typeb")
                               << lines({"typeb request", "typeb attrib --id 41300A10",
                                         "typeb attrib --id 41300A11",
                                         "typeb send 00A4040007F0524649443031",
                                         "--json typeb send 00A4040007F0524649443039",
                                         "typeb send 00B0000000", "mifare uid"});
        QTest::newRow("iso15693")
            << QByteArray("iso15693")
            << lines({"iso15693 write --block 2 --count 2 --data 0102030405060708",
                      "iso15693 read --block 0 --count 4",
                      "iso15693 read --block 2 --count 2 --uid E004010012345678",
                      "iso15693 read --block 0 --count 1 --uid E004010012345679",
                      "--json iso15693 read --block 3 --count 1",
                      "iso15693 read --block 26 --count 3",
                      "iso15693 write --block 27 --count 2 --data 1111111122222222",
                      "iso15693 read --block 27 --count 1", "mifare uid", "typeb request"});
        QTest::newRow("ultralight")
            << QByteArray("ultralight")
            << lines({"ultralight uid", "ultralight read --page 0",
                      "ultralight write --page 5 --data A1B2C3D4",
                      "--json ultralight read --page 14",
                      "ultralight write --page 1 --force --data 00000000",
                      "ultralight read --page 13",
                      "mifare read --block 4 --count 1 --key 5C3E9107D46A"});
    }
    void sameAsVirtual() {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, commands);
        freshCards(card);
        for (const QString &command : commands) {
            const QStringList words = command.split(QLatin1Char(' '));
            const Result pcsc = rfidctl(QStringLiteral("pcsc"), words);
            const Result virt = rfidctl(QStringLiteral("virtual"), words);
            QCOMPARE(withoutTime(pcsc.out), withoutTime(virt.out));
            QCOMPARE(pcsc.exit, virt.exit);
            QVERIFY2(!pcsc.out.isEmpty(), qPrintable(command + QLatin1String(": ") + pcsc.err));
        }
    }

    // A dump through pcscd holds the card's bytes as the model holds them:
    // the same file as the virtual reader's dump, and a restore of a changed
    // dump writes it back byte for byte.
    void dumpAndRestore() {
        freshCards();
        const QStringList dump{QStringLiteral("mifare"), QStringLiteral("dump"),
                               QStringLiteral("--key"),  QString::fromLatin1(kKey),
                               QStringLiteral("--out"),  QStringLiteral("card.bin")};
        for (const char *backend : {"pcsc", "virtual"}) {
            const Result r = rfidctl(QString::fromLatin1(backend), dump);
            QVERIFY2(r.exit == 0, qPrintable(r.out + r.err));
        }
        QByteArray card = fileOf(QStringLiteral("pcsc"), QStringLiteral("card.bin"));
        QCOMPARE(card.size(), 1024);
        QCOMPARE(card, fileOf(QStringLiteral("virtual"), QStringLiteral("card.bin")));

        // Blocks 1, 4 to 6 and 60 changed; written back and dumped again.
        for (int block : {1, 4, 5, 6, 60})
            for (int i = 0; i < 16; ++i)
                card[block * 16 + i] = static_cast<char>(block * 16 + i * 3);
        QFile changed(m_dir.filePath(QStringLiteral("pcsc/changed.bin")));
        QVERIFY(changed.open(QIODevice::WriteOnly));
        changed.write(card);
        changed.close();
        const Result restored = rfidctl(QStringLiteral("pcsc"),
                                        {QStringLiteral("mifare"), QStringLiteral("restore"),
                                         QStringLiteral("--key"), QString::fromLatin1(kKey),
                                         QStringLiteral("--in"), QStringLiteral("changed.bin")});
        QVERIFY2(restored.exit == 0, qPrintable(restored.out + restored.err));
        const Result again = rfidctl(QStringLiteral("pcsc"), dump);
        QVERIFY2(again.exit == 0, qPrintable(again.out + again.err));
        QCOMPARE(fileOf(QStringLiteral("pcsc"), QStringLiteral("card.bin")), card);
    }

    // An ISO 15693 dump with --count needs no system information, which a
    // PC/SC reader does not give: the same file as the virtual reader's,
    // the UID that of --uid. Without --count nothing is read.
    void iso15693DumpWithCount() {
        freshCards("iso15693");
        const QStringList dump{QStringLiteral("iso15693"), QStringLiteral("dump"),
                               QStringLiteral("--count"),  QStringLiteral("28"),
                               QStringLiteral("--uid"),    QStringLiteral("E004010012345678"),
                               QStringLiteral("--out"),    QStringLiteral("tag.json")};
        const QStringList write{QStringLiteral("iso15693"), QStringLiteral("write"),
                                QStringLiteral("--block"),  QStringLiteral("27"),
                                QStringLiteral("--count"),  QStringLiteral("1"),
                                QStringLiteral("--data"),   QStringLiteral("A1B2C3D4")};
        for (const char *backend : {"pcsc", "virtual"}) {
            QCOMPARE(rfidctl(QString::fromLatin1(backend), write).exit, 0);
            const Result r = rfidctl(QString::fromLatin1(backend), dump);
            QVERIFY2(r.exit == 0, qPrintable(r.out + r.err));
        }
        const QByteArray tag = fileOf(QStringLiteral("pcsc"), QStringLiteral("tag.json"));
        QCOMPARE(tag, fileOf(QStringLiteral("virtual"), QStringLiteral("tag.json")));
        const QJsonObject json = QJsonDocument::fromJson(tag).object();
        QCOMPARE(json.value(QStringLiteral("uid")).toString(), QStringLiteral("E004010012345678"));
        QVERIFY2(tag.contains("A1B2C3D4"), tag.constData());

        // The one tag in the field, without its UID.
        const QStringList some{QStringLiteral("iso15693"), QStringLiteral("dump"),
                               QStringLiteral("--count"),  QStringLiteral("2"),
                               QStringLiteral("--out"),    QStringLiteral("two.bin")};
        for (const char *backend : {"pcsc", "virtual"}) {
            const Result r = rfidctl(QString::fromLatin1(backend), some);
            QVERIFY2(r.exit == 0, qPrintable(r.out + r.err));
        }
        QCOMPARE(fileOf(QStringLiteral("pcsc"), QStringLiteral("two.bin")).size(), 8);
        QCOMPARE(fileOf(QStringLiteral("pcsc"), QStringLiteral("two.bin")),
                 fileOf(QStringLiteral("virtual"), QStringLiteral("two.bin")));

        const Result none =
            rfidctl(QStringLiteral("pcsc"), {QStringLiteral("iso15693"), QStringLiteral("dump"),
                                             QStringLiteral("--out"), QStringLiteral("all.bin")});
        QCOMPARE(none.exit, 1);
        QVERIFY2(none.err.contains(QStringLiteral("nothing read")), qPrintable(none.err));
    }

    // The card leaves the field in the middle of a dump: the dump says the
    // card is gone, as the reader says it, and succeeds not.
    void cardTakenAwayMidDump() {
        freshCards();
        QVERIFY(m_rig.tell("leave 30", "leaving"));
        m_rig.expectLine("out");
        const Result r =
            rfidctl(QStringLiteral("pcsc"), {QStringLiteral("mifare"), QStringLiteral("dump"),
                                             QStringLiteral("--key"), QString::fromLatin1(kKey),
                                             QStringLiteral("--out"), QStringLiteral("gone.bin")});
        QVERIFY2(r.exit == 1, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("卡不存在")) ||
                     r.err.contains(QStringLiteral("卡不存在")),
                 qPrintable(r.out + r.err));
        QVERIFY(m_rig.awaitExpected());
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("in", "in"));
        QVERIFY(PcscRig::awaitCard(true));
    }

    // A value operation is a read and a write of the value block: the card
    // taken away between them keeps its old value, and the operation says
    // the card is gone.
    void valueCardTakenAwayBetweenReadAndWrite() {
        freshCards();
        const QString key = QString::fromLatin1(kKey);
        const auto value = [&](const char *op, const char *bytes) {
            return rfidctl(QStringLiteral("pcsc"),
                           {QStringLiteral("mifare"), QStringLiteral("value"),
                            QString::fromLatin1(op), QStringLiteral("--sector"),
                            QStringLiteral("2"), QStringLiteral("--value"),
                            QString::fromLatin1(bytes), QStringLiteral("--key"), key});
        };
        const QStringList readBlock{
            QStringLiteral("-q"),      QStringLiteral("mifare"), QStringLiteral("read"),
            QStringLiteral("--block"), QStringLiteral("9"),      QStringLiteral("--count"),
            QStringLiteral("1"),       QStringLiteral("--key"),  key};
        QCOMPARE(value("init", "10000000").exit, 0);
        const QString before = rfidctl(QStringLiteral("pcsc"), readBlock).out;
        QVERIFY2(before.contains(QStringLiteral("10000000EFFFFFFF10000000")), qPrintable(before));
        // The UID, the key loaded, the sector opened, the block read: then
        // the card leaves.
        QVERIFY(m_rig.tell("leave 4", "leaving"));
        m_rig.expectLine("out");
        const Result inc = value("inc", "05000000");
        QCOMPARE(inc.exit, 1);
        QVERIFY2(inc.out.contains(QStringLiteral("卡不存在")), qPrintable(inc.out));
        QVERIFY(m_rig.awaitExpected());
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("in", "in"));
        QVERIFY(PcscRig::awaitCard(true));
        QCOMPARE(rfidctl(QStringLiteral("pcsc"), readBlock).out, before);
        QCOMPARE(value("inc", "05000000").exit, 0);
        QVERIFY(rfidctl(QStringLiteral("pcsc"), readBlock)
                    .out.contains(QStringLiteral("15000000EAFFFFFF15000000")));
    }

    // What a PC/SC reader cannot do is refused as a reader refuses a command
    // it lacks, and the library says which limit in words.
    void readerLacks_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("limit");
        QTest::newRow("REQB through the reader")
            << QByteArray("typeb") << "typeb send 050000"
            << "rfid: pcsc:0: this reader does not pass REQB or WUPB on to the card";
        QTest::newRow("ID card") << QByteArray("typeb") << "typeb idcard id"
                                 << "rfid: pcsc:0: this reader does not read the resident ID "
                                    "card's numbers";
        QTest::newRow("AFI write") << QByteArray("iso15693") << "iso15693 afi-write --afi 07"
                                   << "rfid: pcsc:0: this reader does not do ISO 15693 AFI writes";
        QTest::newRow("system information")
            << QByteArray("iso15693") << "iso15693 info"
            << "rfid: pcsc:0: this reader does not read ISO 15693 system information";
        QTest::newRow("inventory") << QByteArray("iso15693") << "iso15693 inventory"
                                   << "rfid: pcsc:0: this reader does not give an ISO 15693 "
                                      "tag's DSFID";
        QTest::newRow("security byte with each block")
            << QByteArray("iso15693") << "iso15693 read --block 0 --count 1 --flags ti"
            << "rfid: pcsc:0: this reader does not read ISO 15693 block security";
        QTest::newRow("halt") << QByteArray("mifare1k") << "mifare halt"
                              << "rfid: pcsc:0: this reader does not halt cards";
        QTest::newRow("uid and halt") << QByteArray("mifare1k") << "mifare uid --halt"
                                      << "rfid: pcsc:0: this reader does not halt cards";
        QTest::newRow("buzzer") << QByteArray("mifare1k") << "system buzzer"
                                << "rfid: pcsc:0: not supported by this reader";
        QTest::newRow("address") << QByteArray("mifare1k") << "system address"
                                 << "rfid: pcsc:0: not supported by this reader";
    }
    void readerLacks() {
        QFETCH(QByteArray, card);
        QFETCH(QString, command);
        if (m_card != card)
            freshCards(card);
        QFETCH(QString, limit);
        const Result r = rfidctl(QStringLiteral("pcsc"), command.split(QLatin1Char(' ')));
        QVERIFY2(r.exit == 1, qPrintable(r.out + r.err));
        // The page's text for 8F: the Type B page has one of its own.
        QVERIFY2(r.out.contains(QStringLiteral("读写设备接收到了未定义的命令")) ||
                     r.out.contains(QStringLiteral("Reader received unknown command....")),
                 qPrintable(r.out));
        QVERIFY2(r.err.contains(limit), qPrintable(r.err));
    }

    // rfidctl doctor with pcscd, the reader and the card: each seen, and the
    // PC/SC reader usable when it is the backend and holds a card.
    void doctor() {
        freshCards();
        const QStringList doctor{QStringLiteral("doctor")};
        Result r = rfidctl(QStringLiteral("pcsc"), doctor);
        QVERIFY2(r.exit == 0, qPrintable(r.out));
        for (const char *line :
             {"pcscd: ok, running and reachable", "pcsc reader pcsc:0: Virtual PCD 00 00",
              "  card: ATR 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A, a "
              "Mifare 1K card",
              "pcsc reader pcsc:1: Virtual PCD 00 01",
              "  card: none in the field; hold one on the reader to check it",
              "result: ok, a reader can be used (pcsc:0)"})
            QVERIFY2(r.out.contains(QString::fromUtf8(line) + QLatin1Char('\n')),
                     qPrintable(QString::fromUtf8(line) + QLatin1String(" not in:\n") + r.out));

        QVERIFY(m_rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        r = rfidctl(QStringLiteral("pcsc"), doctor);
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.out.count(QStringLiteral("  card: none in the field")) == 2, qPrintable(r.out));

        // Without pcscd: what to do about it, a problem only for the backend chosen.
        m_rig.stopPcscd();
        r = rfidctl(QStringLiteral("pcsc"), {QStringLiteral("--json"), QStringLiteral("doctor")});
        const QJsonObject check = QJsonDocument::fromJson(r.out.toUtf8())
                                      .object()
                                      .value(QStringLiteral("checks"))
                                      .toObject()
                                      .value(QStringLiteral("pcsc"))
                                      .toObject();
        QCOMPARE(check.value(QStringLiteral("ok")).toBool(true), false);
        const QString details =
            check.value(QStringLiteral("details")).toVariant().toStringList().join('|');
        QVERIFY2(
            details.contains(QStringLiteral("pcscd: not reachable")) &&
                details.contains(QStringLiteral("start it: sudo systemctl start pcscd.socket")),
            qPrintable(details));
        r = rfidctl(QStringLiteral("virtual"),
                    {QStringLiteral("--json"), QStringLiteral("doctor")});
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8())
                     .object()
                     .value(QStringLiteral("checks"))
                     .toObject()
                     .value(QStringLiteral("pcsc"))
                     .toObject()
                     .value(QStringLiteral("ok"))
                     .toBool(false),
                 true);
        QVERIFY(m_rig.startPcscd().isEmpty());
        QVERIFY(m_rig.tell("in", "in"));
        QVERIFY(PcscRig::awaitCard(true));
    }

    // watch on a PC/SC reader: arrivals as pcscd reports them, with no frame
    // to the reader while nothing changes; pcscd stopped and started again
    // is said once and the reader found again.
    void watch() {
        freshCards();
        const QString trace = m_dir.filePath(QStringLiteral("watch.trace"));
        QProcess p;
        const auto ended = qScopeGuard([&p] {
            p.kill();
            p.waitForFinished();
        });
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rfidctl"),
                {QStringLiteral("--reader"), QStringLiteral("pcsc"), QStringLiteral("--trace"),
                 trace, QStringLiteral("watch"), QStringLiteral("--jsonl"),
                 QStringLiteral("--count"), QStringLiteral("4")});
        QByteArray lines;
        const auto arrival = [&](const char *uid) {
            QElapsedTimer clock;
            clock.start();
            while (!lines.contains(uid) && clock.elapsed() < 10000) {
                p.waitForReadyRead(200);
                lines += p.readAllStandardOutput();
            }
            return lines.count(uid);
        };
        const auto frames = [&trace] {
            QFile f(trace);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
        };
        QCOMPARE(arrival("3A7C91E5"), 1);
        // The round that found the card, and the one after pcscd's first
        // report, are written whole; then nothing while nothing changes.
        int idle = -2;
        for (int i = 0; i < 20 && frames() != idle; ++i) {
            idle = frames();
            QTest::qWait(300);
        }
        QTest::qWait(1500);
        QCOMPARE(frames(), idle);

        QVERIFY(m_rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("card mifare4k", "in"));
        QCOMPARE(arrival("6D20B458"), 1);
        // The same card taken away and put back arrives again.
        QVERIFY(m_rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("in", "in"));
        QTRY_COMPARE_WITH_TIMEOUT((lines += p.readAllStandardOutput()).count("6D20B458"), 2, 10000);

        m_rig.stopPcscd();
        QTest::qWait(2500);
        QVERIFY(m_rig.startPcscd().isEmpty());
        QVERIFY(PcscRig::awaitCard(true));
        QVERIFY(m_rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(m_rig.tell("card mifare1k", "in"));
        QTRY_COMPARE_WITH_TIMEOUT((lines += p.readAllStandardOutput()).count("3A7C91E5"), 2, 10000);
        // Ended by --count (maybe already while the lines were read).
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("rfidctl: pcsc:0: answers again")), 1);
        QCOMPARE(err.count(QStringLiteral("rfidctl: pcsc:0: ")), 2);
        // What the reader lacks, said once for the whole run.
        QCOMPARE(err.count(QStringLiteral("rfid: pcsc:0: this reader does not give an ISO 15693")),
                 1);
    }

    // pcscd that hangs (stopped by SIGSTOP) does not hang rfidctl: no
    // answer, exit 3, in a few seconds; pcscd going on again, the next
    // command finds it.
    void pcscdHangs() {
        freshCards();
        const QStringList uid{QStringLiteral("mifare"), QStringLiteral("uid")};
        const auto pid = static_cast<pid_t>(m_rig.pcscdPid());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resumed = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QElapsedTimer clock;
        clock.start();
        const Result hung =
            rfidctl(QStringLiteral("pcsc"), QStringList{QStringLiteral("--json")} + uid);
        const qint64 took = clock.elapsed();
        QCOMPARE(hung.exit, 3);
        QVERIFY2(took < 20000, qPrintable(QString::number(took)));
        QCOMPARE(QJsonDocument::fromJson(hung.out.toUtf8())
                     .object()
                     .value(QStringLiteral("error"))
                     .toObject()
                     .value(QStringLiteral("kind"))
                     .toString(),
                 QStringLiteral("no answer"));
        resumed.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        const Result again = rfidctl(QStringLiteral("pcsc"), uid);
        QVERIFY2(again.exit == 0, qPrintable(again.out + again.err));
        QVERIFY2(again.out.contains(QStringLiteral("3A7C91E5")), qPrintable(again.out));

        // In one program: frame after frame unanswered while pcscd hangs,
        // one thread left waiting on it, then the card's number once it goes on.
        rfid::reader::Environment environment;
        environment.backend = "pcsc";
        rfid::reader::Library library(environment);
        const std::vector<std::uint8_t> frame = rfid::buildFrame(0x00, 0x25, {0x52, 0x00});
        const auto number = [&] {
            unsigned char reply[245];
            int got = library.write(0, static_cast<int>(frame.size()), frame.data());
            if (got > 0)
                got = library.read(0, sizeof reply, reply);
            return got > 4 ? rfid::bytesToSpacedHex(reply, got) : std::string();
        };
        const std::vector<std::uint8_t> found =
            rfid::buildFrame(0x00, 0x00, {0x00, 0x3A, 0x7C, 0x91, 0xE5});
        const std::string card = rfid::bytesToSpacedHex(found.data(), found.size());
        QCOMPARE(number(), card);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count(); };
        const uint before = threads();
        auto resumedAgain = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QCOMPARE(number(), std::string());
        QCOMPARE(number(), std::string());
        // One frame waits on pcscd; the next is not sent after it.
        QCOMPARE(threads(), before + 1);
        resumedAgain.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QCOMPARE(number(), card);
    }

    // pcscd stopped in the middle of a run: the reader is gone (once
    // disconnected, then not there), and found again when pcscd is back.
    void pcscdRestarted() {
        rfid::reader::Environment environment;
        environment.backend = "pcsc";
        rfid::reader::Library library(environment);
        const auto uid = [&library](int &error) {
            const std::vector<std::uint8_t> frame = rfid::buildFrame(0x00, 0x25, {0x52, 0x00});
            unsigned char reply[245];
            int got = library.write(0, static_cast<int>(frame.size()), frame.data());
            if (got > 0)
                got = library.read(0, sizeof reply, reply);
            error = library.error(0, nullptr, 0);
            return got > 4 ? rfid::bytesToSpacedHex(reply, got) : std::string();
        };
        // Status 00, one card, the 1K card's number.
        const std::vector<std::uint8_t> number =
            rfid::buildFrame(0x00, 0x00, {0x00, 0x3A, 0x7C, 0x91, 0xE5});
        const std::string found = rfid::bytesToSpacedHex(number.data(), number.size());
        int error = -1;
        QCOMPARE(uid(error), found);
        m_rig.stopPcscd();
        QCOMPARE(uid(error), std::string());
        QCOMPARE(error, RFID_ERROR_DISCONNECTED);
        QCOMPARE(uid(error), std::string());
        QCOMPARE(error, RFID_ERROR_NO_READER);
        const QString why = m_rig.startPcscd();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The card goes back into the reader by itself once vpcd waits again.
        QVERIFY(PcscRig::awaitCard(true));
        QCOMPARE(uid(error), found);
        QCOMPARE(error, RFID_ERROR_NONE);
    }
};

} // namespace

QTEST_GUILESS_MAIN(PcscTest)
#include "test_pcsc.moc"
