// rfidctl's card dumps against the virtual reader, its cards kept in a state
// file between the command lines: dump, change, restore, dump again; a sector
// that does not open; what restore refuses and what it never writes.
#include "devices.h"
#include "dumpfile.h"
#include "rfidctlrun.h"
#include "smallfs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The key that opens the virtual Mifare cards as they come; 12 hex digits are the 6 bytes of a
// key.
const QString kKey = QStringLiteral("5C3E9107D46A");
// Put into a trailer, on the card or in a dump file, to tell a sector with changed keys from the
// rest.
const QString kOtherKey = QStringLiteral("A1B2C3D4E5F6");
// 16 bytes, one Mifare block. The Ultralight tests take the first 8 digits, one page of 4 bytes.
const QString kData = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// The bytes of kData in reverse order. They differ at every position, so neither a block nor a
// page of one can pass for the other.
const QString kChanged = QStringLiteral("FFEEDDCCBBAA99887766554433221100");

// A virtual reader whose cards live in a state file of a folder of its own.
class Card {
public:
    explicit Card(const QString &setting = QString()) {
        if (!setting.isEmpty())
            run({"mifare", "uid", "--all"}, setting); // a fresh card of that kind, then kept
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    Run run(const QStringList &arguments, const QString &setting = QString()) const {
        const QString state = QStringLiteral("state=") + path(QStringLiteral("state.txt"));
        return runRfidctl(m_dir.filePath(QStringLiteral("trace.txt")), arguments,
                          setting.isEmpty() ? state : state + QLatin1Char(',') + setting);
    }
    QByteArray file(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void setFile(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // A run that gets a signal once `frames` frames have gone out, on a
    // reader slow enough for the signal to come in the middle.
    Run runSignalled(const QStringList &arguments, int signal, int frames) const {
        const QString trace = m_dir.filePath(QStringLiteral("trace.txt"));
        QFile::remove(trace);
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(trace, QStringLiteral("state=") +
                                                              path(QStringLiteral("state.txt")) +
                                                              QStringLiteral(",fault=slow:150")));
        p.start(rfidctlProgram(), arguments);
        Run run;
        if (!p.waitForStarted())
            return run;
        QElapsedTimer clock;
        clock.start();
        while (traceFrames(trace).size() < frames && clock.elapsed() < 20000 &&
               p.state() == QProcess::Running)
            QThread::msleep(10);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        return finishedRun(p, trace);
    }
    // The dump a file holds, read back for its layout.
    dumps::Dump dump(const QString &name, const QList<dumps::Layout> &layouts) const {
        QString why;
        const auto d = dumps::parse(file(name), *dumps::formatOf(name), layouts, &why);
        return d ? *d : dumps::Dump();
    }

private:
    QTemporaryDir m_dir;
};

// The form of the block numbers in the .json dumps: 20 gives "14", 10 gives "0A".
QString hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// The frames written with a command code, as bytes.
QList<QByteArray> framesOf(const Run &run, char code) {
    QList<QByteArray> frames;
    for (const QString &line : run.sent) {
        // fromHex passes over the spaces of the trace. In "AA 00 01 83 82 BB" byte 3, the command
        // code, is 83. Codes from 80 up have to be passed as char(0xE1) and the like, so that the
        // sign matches on both sides of the comparison.
        const QByteArray frame = QByteArray::fromHex(line.toLatin1());
        if (frame.size() > 3 && frame.at(3) == code)
            frames << frame;
    }
    return frames;
}

// The Mifare blocks the write frames (0x21: mode, count, start ...) cover.
QSet<int> blocksWritten(const Run &run) {
    // Byte 5 is the count and byte 6 the first block: a frame with count 3 and start 4 adds 4, 5
    // and 6. The casts keep blocks from 80 hex up, which a 4K card has, from turning negative. A
    // frame counts once it is sent, even if the reader then refuses it.
    QSet<int> blocks;
    for (const QByteArray &f : framesOf(run, 0x21))
        for (int i = 0; i < static_cast<unsigned char>(f.at(5)); ++i)
            blocks << static_cast<unsigned char>(f.at(6)) + i;
    return blocks;
}

// Gives the error text rather than a bool, so that comparing with an empty QString prints
// rfidctl's own message when the write fails.
QString mifareWriteError(const Card &card, int block, const QString &data,
                         const QString &key = kKey) {
    const Run r = card.run({"mifare", "write", "--block", QString::number(block), "--count", "1",
                            "--key", key, "--data", data});
    return r.exit == 0 ? QString() : r.err;
}

} // namespace

class DumpsTest : public QObject {
    Q_OBJECT
    QString m_noSmallFs; // why no small file system can be mounted

private slots:
    // Before any thread: a mount namespace for the small file systems.
    void initTestCase() { m_noSmallFs = QString::fromStdString(smallfs::enterOwnNamespace()); }

    // A dump on a full disk: the file that was there stays as it was, the
    // run says it wrote nothing and ends with the output status 4.
    void fullDisk_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        // Ends in --out, like the other rows, so that the test can append the path of the file
        // whatever the command is.
        const QStringList mifare{"mifare", "dump", "--key", kKey, "--out"};
        for (const char *name : {"card.eml", "card.bin", "card.json"})
            QTest::newRow(name) << mifare << name;
        QTest::newRow("ultralight .bin") << QStringList{"ultralight", "dump", "--out"} << "u.bin";
        QTest::newRow("iso15693 .json") << QStringList{"iso15693", "dump", "--out"} << "t.json";
    }
    void fullDisk() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        if (!m_noSmallFs.isEmpty())
            QSKIP(qPrintable(m_noSmallFs));
        const Card card;
        const QString full = card.path(QStringLiteral("full"));
        QVERIFY(QDir().mkdir(full));
        // From here on the folder shows the new file system of 64 KiB, so the old dump must be
        // written after the mount, and before fill() takes the remaining space.
        const std::string why = smallfs::mount(full.toStdString(), 64 * 1024);
        if (!why.empty())
            QSKIP(why.c_str());
        card.setFile(QStringLiteral("full/") + file, "kept");
        QVERIFY(smallfs::fill(full.toStdString()));

        const Run run =
            card.run(QStringList{"--json"} + arguments << full + QLatin1Char('/') + file);
        // The content and the names are read before the unmount, since the files go away with it.
        // The checks come after it, because a failed one returns from the test, and the mount
        // would then stand in the way of removing the folder.
        const QByteArray kept = card.file(QStringLiteral("full/") + file);
        // Hidden files are listed as well, so a temporary file left behind under a dotted name
        // would be noticed.
        const QStringList names = QDir(full).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        ::umount2(full.toLocal8Bit().constData(), MNT_DETACH);
        QCOMPARE(kept, QByteArray("kept"));
        QStringList expected{file, QStringLiteral("filler")};
        // "filler" comes after "card.eml" but before "u.bin" and "t.json", so the expected names
        // are sorted like the listing.
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(run.exit, 4);
        QVERIFY2(run.err.contains(QStringLiteral("No space left on device")), qPrintable(run.err));
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // The default is true, so a summary without the key fails the check: rfidctl has to say
        // false itself.
        QCOMPARE(o.value("written").toBool(true), false);
        QCOMPARE(o.value("ok").toBool(true), false);
        QVERIFY(!run.out.contains(QStringLiteral("written to")));
    }

    // Links to devices: written into, never replaced by a regular file.
    void linkToDevice() {
        const Card card;
        std::string why;
        // devices::node gives a device node within the card's folder, or an empty string with the
        // reason in why. The test works on these nodes rather than on the system's own, which a
        // wrong replacement would damage.
        const QString full =
            QString::fromStdString(devices::node(card.path(QString()).toStdString(), "full", &why));
        const QString null =
            QString::fromStdString(devices::node(card.path(QString()).toStdString(), "null", &why));
        if (full.isEmpty() || null.isEmpty())
            QSKIP(why.c_str());
        // Tells whether the node is still a character device; had rfidctl renamed a finished file
        // over it, this would find a regular file.
        const auto isDevice = [](const QString &path) {
            struct stat st {};
            return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISCHR(st.st_mode);
        };
        const QString toFull = card.path(QStringLiteral("x.bin"));
        // Every write to a "full" device fails for lack of space, so the dump fails at the same
        // point as on a full disk, without a mount.
        QVERIFY(QFile::link(full, toFull));
        const Run run = card.run({"ultralight", "dump", "--out", toFull});
        QCOMPARE(run.exit, 4);
        QVERIFY2(run.err.contains(QStringLiteral("No space left on device")), qPrintable(run.err));
        QVERIFY(isDevice(full));
        // The link has to survive too: replacing it by a regular file would leave the device
        // untouched and still be wrong.
        QVERIFY(QFileInfo(toFull).isSymLink());

        // The same through a device that takes all writes: here the dump must succeed, which shows
        // that links to devices are not refused outright.
        const QString toNull = card.path(QStringLiteral("n.bin"));
        QVERIFY(QFile::link(null, toNull));
        QCOMPARE(card.run({"ultralight", "dump", "--out", toNull}).exit, 0);
        QVERIFY(isDevice(null));
    }

    // A name in a world-writable sticky folder that another user linked to
    // a file of ours: refused before anything is sent (an output that cannot
    // be written, exit 4), the file untouched.
    void plantedLinkRefused() {
        const Card card;
        const QString sticky = card.path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(sticky));
        // A separate chmod, because the mode given when a folder is made is cut by the umask.
        // 01777 is the sticky bit with write permission for all, the mode that /tmp usually has.
        QVERIFY(::chmod(sticky.toLocal8Bit().constData(), 01777) == 0);
        card.setFile(QStringLiteral("own.bin"), "mine");
        const QString planted = sticky + QStringLiteral("/card.bin");
        QVERIFY(QFile::link(card.path(QStringLiteral("own.bin")), planted));
        // lchown changes the owner of the link itself; chown would follow it and give away
        // own.bin.
        if (::lchown(planted.toLocal8Bit().constData(), 65534, 65534) != 0)
            QSKIP("a link cannot be given to another user here (that needs root)");
        const Run run = card.run({"ultralight", "dump", "--out", planted});
        QCOMPARE(run.exit, 4);
        // Shows that the output is judged before the card is read, not when the finished dump is
        // to be saved.
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("world-writable sticky folder")),
                 qPrintable(run.err));
        QCOMPARE(card.file(QStringLiteral("own.bin")), QByteArray("mine"));
    }

    // A FIFO or a file that another user put in a world-writable sticky
    // folder, waiting for a dump: refused before anything is sent, nothing
    // read at the FIFO, the file still the planter's as it was. Elsewhere a
    // dump over another user's file is the user's own and 0600.
    void plantedFifoOrFileRefused_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO, mode 622") << true;
        QTest::newRow("file, mode 666") << false;
    }
    void plantedFifoOrFileRefused() {
        QFETCH(bool, fifo);
        if (::geteuid() != 0)
            QSKIP("files cannot be given to another user here (that needs root)");
        const Card card;
        const QString sticky = card.path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(sticky));
        QVERIFY(::chmod(sticky.toLocal8Bit().constData(), 01777) == 0);
        const QString planted = sticky + QStringLiteral("/card.eml");
        const QByteArray name = planted.toLocal8Bit();
        if (fifo)
            QCOMPARE(::mkfifo(name.constData(), 0622), 0);
        else
            card.setFile(QStringLiteral("tmp/card.eml"), "planted");
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(name.constData(), fifo ? 0622 : 0666), 0);
        const int reader = fifo ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

        const Run run = card.run({"ultralight", "dump", "--out", planted});
        QCOMPARE(run.exit, 4);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("world-writable sticky folder and belongs to "
                                                 "another user")),
                 qPrintable(run.err));
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        if (fifo) {
            char got[16];
            QCOMPARE(::read(reader, got, sizeof got), ssize_t(0));
            ::close(reader);
        } else {
            QCOMPARE(card.file(QStringLiteral("tmp/card.eml")), QByteArray("planted"));
        }

        // Not planted: a user's file in a folder of the user's own, replaced
        // by root's dump, is root's and 0600, not given back with the keys.
        const QString home = card.path(QStringLiteral("home"));
        QVERIFY(QDir().mkdir(home));
        card.setFile(QStringLiteral("home/card.eml"), "old");
        const QByteArray theirs = (home + QStringLiteral("/card.eml")).toLocal8Bit();
        QCOMPARE(::chown(home.toLocal8Bit().constData(), 65534, 65534), 0);
        QCOMPARE(::chown(theirs.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(theirs.constData(), 0666), 0);
        const Run replaced = card.run({"ultralight", "dump", "--out", home + "/card.eml"});
        QVERIFY2(replaced.exit == 0, qPrintable(replaced.err));
        QCOMPARE(::stat(theirs.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // --in reads regular files only, and no more than a dump can be.
    void boundedRestore_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "not a regular file (a character device)";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file (a FIFO)";
        QTest::newRow("sparse 3 GB") << "sparse"
                                     << "more than the limit of 1 MiB";
    }
    void boundedRestore() {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        const Card card;
        const QString in = card.path(QStringLiteral("in.bin"));
        const QByteArray local = in.toLocal8Bit();
        // The sparse file is made in one expression: the comma operator first writes one byte with
        // setFile, then truncate extends the file to 3LL << 30, which is 3221225472 bytes. The LL
        // is needed because the value does not fit an int.
        if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), in));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        else
            QCOMPARE(::truncate((card.setFile(QStringLiteral("in.bin"), "x"), local.constData()),
                                3LL << 30),
                     0);
        // /dev/zero has no end, and opening a FIFO without a writer blocks, so careless reading
        // would hang. The limit of 10 s lies below the 20 s that runRfidctl waits, and a refusal
        // needs far less.
        QElapsedTimer clock;
        clock.start();
        const Run run = card.run({"mifare", "restore", "--key", kKey, "--in", in});
        QVERIFY(clock.elapsed() < 10000);
        // Status 2 is for input that is refused before the reader is used; the trace must then be
        // empty.
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    // A dump restored onto the card after its data changed gives a dump of
    // the same bytes, in every format and for every card the commands dump.
    void dumpChangeRestoreDump_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lastDataBlock");
        for (const char *ext : {"bin", "eml", "json"}) {
            QTest::addRow("mifare 1K .%s", ext)
                << "mifare" << QString() << QString("a.") + ext << 0x3E;
            QTest::addRow("ultralight .%s", ext)
                << "ultralight" << QString() << QString("a.") + ext << 15;
        }
        QTest::addRow("mifare 4K .bin") << "mifare"
                                        << "mifare=4k"
                                        << "a.bin" << 0xFE;
        QTest::addRow("mifare 4K .json") << "mifare"
                                         << "mifare=4k"
                                         << "a.json" << 0xFE;
    }
    void dumpChangeRestoreDump() {
        QFETCH(QString, family);
        QFETCH(QString, setting);
        QFETCH(QString, file);
        QFETCH(int, lastDataBlock);
        const Card card(setting);
        const bool mifare = family == QLatin1String("mifare");
        const QString ext = file.section(QLatin1Char('.'), -1);
        const auto write = [&](int block, const QString &data) {
            const Run r = mifare ? card.run({"mifare", "write", "--block", QString::number(block),
                                             "--count", "1", "--key", kKey, "--data", data})
                                 : card.run({"ultralight", "write", "--page",
                                             QString::number(block), "--data", data.left(8)});
            QVERIFY2(r.exit == 0, qPrintable(r.err));
        };
        QString dumpLine;
        const auto dump = [&](const QString &name) {
            const Run r =
                mifare ? card.run({"mifare", "dump", "--key", kKey, "--out", card.path(name)})
                       : card.run({"ultralight", "dump", "--out", card.path(name)});
            QVERIFY2(r.exit == 0, qPrintable(r.err));
            dumpLine = r.out;
        };
        // Data of its own in the first and the last data block, so that the
        // dump holds more than the card as shipped.
        write(4, kData);
        write(lastDataBlock, kData);
        dump(file);
        const QByteArray first = card.file(file);
        const QList<dumps::Layout> layouts =
            mifare ? QList{dumps::mifare1k(), dumps::mifare4k()} : QList{dumps::ultralightCard()};
        const dumps::Dump parsed = card.dump(file, layouts);
        QCOMPARE(parsed.blocks.value(lastDataBlock).toHex().toUpper(),
                 kData.left(mifare ? 32 : 8).toLatin1());

        write(4, kChanged);
        write(lastDataBlock, kChanged);
        dump(QStringLiteral("changed.") + ext);
        QVERIFY(card.file(QStringLiteral("changed.") + ext) != first);

        const Run restore =
            mifare ? card.run({"mifare", "restore", "--in", card.path(file), "--key", kKey})
                   : card.run({"ultralight", "restore", "--in", card.path(file)});
        QVERIFY2(restore.exit == 0, qPrintable(restore.err));
        QVERIFY(restore.err.isEmpty());
        // The card and its UID as the dump's line names them, whether the
        // file holds the UID apart (.json) or in its blocks only.
        QCOMPARE(restore.out.section(QLatin1Char(':'), 0, 0),
                 dumpLine.section(QLatin1Char(':'), 0, 0));
        dump(QStringLiteral("again.") + ext);
        QCOMPARE(card.file(QStringLiteral("again.") + ext), first);
    }

    // A sector whose key fails: said on standard error, zeros in .bin, "--"
    // in .eml, left out of .json, exit 1; the other sectors are all there.
    void sectorThatDoesNotOpen_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow(".bin") << "f.bin";
        QTest::newRow(".eml") << "f.eml";
        QTest::newRow(".json") << "f.json";
    }
    void sectorThatDoesNotOpen() {
        QFETCH(QString, file);
        const Card card;
        // Block 04 is in sector 1 and block 14 hex, decimal 20, is the first of sector 5. Block 14
        // has to be written before the trailer, since kKey no longer opens the sector afterwards.
        QCOMPARE(mifareWriteError(card, 0x04, kData), QString());
        QCOMPARE(mifareWriteError(card, 0x14, kData), QString());
        // Sector 05 gets keys of its own through its trailer.
        QCOMPARE(mifareWriteError(card, 0x17, kOtherKey + "FF078069" + kOtherKey), QString());

        const Run run =
            card.run({"--json", "mifare", "dump", "--key", kKey, "--out", card.path(file)});
        // Status 1 though the file was written: a dump with gaps must not look complete to a
        // script.
        QCOMPARE(run.exit, 1);
        QVERIFY2(run.err.contains(QStringLiteral("sector 5 (blocks 20 to 23)")) &&
                     run.err.contains(QStringLiteral("8C")),
                 qPrintable(run.err));
        const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(summary.value("ok").toBool(true), false);
        // Counts blocks, not sectors: the four of sector 5, its trailer included. The list of
        // failures has a single entry for all four.
        QCOMPARE(summary.value("unread").toInt(), 4);
        const QJsonArray failures = summary.value("failures").toArray();
        QCOMPARE(failures.size(), 1);
        const QJsonObject failure = failures.at(0).toObject();
        QCOMPARE(failure.value("error").toObject().value("code").toString(), QStringLiteral("8C"));
        QCOMPARE(failure.value("error").toObject().value("kind").toString(),
                 QStringLiteral("failure"));
        // The sector and its blocks as numbers.
        QCOMPARE(failure.value("sector").toInt(-1), 5);
        QCOMPARE(failure.value("first").toInt(-1), 20);
        QCOMPARE(failure.value("count").toInt(-1), 4);

        const QByteArray bytes = card.file(file);
        if (file.endsWith(QLatin1String(".bin"))) {
            // 64 blocks of 16 bytes. Block 14 hex starts at 20 * 16 = 320, and the 64 zeros from
            // there are the whole sector; block 04 starts at 64.
            QCOMPARE(bytes.size(), 1024);
            QCOMPARE(bytes.mid(0x14 * 16, 64), QByteArray(64, '\0'));
            QCOMPARE(bytes.mid(0x04 * 16, 16).toHex().toUpper(), kData.toLatin1());
        } else if (file.endsWith(QLatin1String(".eml"))) {
            const QList<QByteArray> lines = bytes.split('\n');
            // Each line ends in a newline, so split gives an empty piece after the last one: 64 +
            // 1.
            QCOMPARE(lines.size(), 65); // 64 lines, each ended
            for (int b = 0x14; b <= 0x17; ++b)
                QCOMPARE(lines.at(b), QByteArray(32, '-'));
            QCOMPARE(lines.at(0x04), kData.toLatin1());
            // Block 18 hex is the first of sector 6, read after the failure: it must hold the
            // card's zeros and not dashes.
            QCOMPARE(lines.at(0x18), QByteArray(32, '0'));
        } else {
            const QJsonObject o = QJsonDocument::fromJson(bytes).object();
            const QJsonObject blocks = o.value("blocks").toObject();
            // The 64 blocks less the four of sector 5.
            QCOMPARE(blocks.size(), 60);
            for (int b = 0x14; b <= 0x17; ++b)
                QVERIFY(!blocks.contains(hex2(b)));
            QCOMPARE(blocks.value("04").toString(), kData);
            QCOMPARE(o.value("uid").toString(), QStringLiteral("3A7C91E5"));
            QCOMPARE(o.value("type").toString(), QStringLiteral("mifare-1k"));
        }

        // Written back, a sector .eml and .json do not hold is left alone;
        // .bin cannot tell, so its zeros go to the sector, which refuses the key.
        const bool bin = file.endsWith(QLatin1String(".bin"));
        const Run restore = card.run({"mifare", "restore", "--in", card.path(file), "--key", kKey});
        // Only the .bin restore tries sector 5. Its write frame appears in the trace even though
        // the card refuses it, so block 14 is counted as written while the run ends with status 1.
        QCOMPARE(restore.exit, bin ? 1 : 0);
        QCOMPARE(blocksWritten(restore).contains(0x14), bin);
        QCOMPARE(restore.err.contains(QStringLiteral("sector 5 ")), bin);
    }

    // Restore writes the data blocks, block 00 never, the trailers (and so
    // the keys) only with --trailers.
    void restoreWritesWhatItMay_data() {
        QTest::addColumn<bool>("trailers");
        QTest::newRow("data blocks") << false;
        QTest::newRow("--trailers") << true;
    }
    void restoreWritesWhatItMay() {
        QFETCH(bool, trailers);
        const Card card;
        QVERIFY(card.run({"mifare", "dump", "--key", kKey, "--out", card.path("a.bin")}).exit == 0);
        QByteArray bytes = card.file(QStringLiteral("a.bin"));
        const QByteArray block0 = bytes.left(16);
        bytes[0] = char(0x11); // another UID in block 00
        // Sector 02 is blocks 08 to 0B, so its trailer starts at 11 * 16 = 176. Key A is the first
        // 6 of its 16 bytes; the access bits and key B stay as dumped.
        bytes.replace(0x0B * 16, 6, QByteArray::fromHex(kOtherKey.toLatin1())); // sector 02's key A
        // Data of its own in the same sector, so that reading block 08 later shows both which key
        // opens it and whether the data arrived.
        bytes.replace(0x08 * 16, 16, QByteArray::fromHex(kData.toLatin1()));
        card.setFile(QStringLiteral("b.bin"), bytes);

        QStringList arguments{"mifare", "restore", "--in", card.path("b.bin"), "--key", kKey};
        if (trailers)
            arguments << QStringLiteral("--trailers");
        const Run restore = card.run(arguments);
        QVERIFY2(restore.exit == 0, qPrintable(restore.err));
        const QSet<int> written = blocksWritten(restore);
        QSet<int> expected;
        // Every fourth block, 3, 7 and so on to 63, is a trailer. Without --trailers 63 - 16 = 47
        // blocks remain, with it all 63; block 0 is in neither set.
        for (int b = 1; b < 64; ++b)
            if (trailers || b % 4 != 3)
                expected << b;
        QCOMPARE(written, expected);

        // The new key opens sector 02 only when the trailers were written.
        const Run withNewKey = card.run(
            {"--json", "mifare", "read", "--block", "08", "--count", "1", "--key", kOtherKey});
        QCOMPARE(withNewKey.exit, trailers ? 0 : 1);
        const Run withOldKey =
            card.run({"--json", "mifare", "read", "--block", "08", "--count", "1", "--key", kKey});
        QCOMPARE(withOldKey.exit, trailers ? 1 : 0);
        // The key that must work depends on the row, but the data has to be there in both: a
        // changed trailer does not keep the data blocks from being written.
        const Run opened = trailers ? withNewKey : withOldKey;
        QCOMPARE(QJsonDocument::fromJson(opened.out.toUtf8()).object().value("data").toString(),
                 kData);
        // Block 00 is still the one from the first dump. kKey opens it in both rows, since only
        // the trailer of sector 02 was changed in the file.
        const Run first =
            card.run({"--json", "mifare", "read", "--block", "00", "--count", "1", "--key", kKey});
        QCOMPARE(QJsonDocument::fromJson(first.out.toUtf8()).object().value("data").toString(),
                 QString::fromLatin1(block0.toHex().toUpper()));
    }

    // A dump made with key B cannot know key A: "--" in its trailers, which
    // restore then refuses to write; the data blocks go back all the same.
    void keyBDump() {
        const Card card;
        // --key-b makes the value of --key count as key B; the virtual card accepts kKey as
        // either.
        for (const char *name : {"b.eml", "b.json"})
            QCOMPARE(
                card.run({"mifare", "dump", "--key", kKey, "--key-b", "--out", card.path(name)})
                    .exit,
                0);
        const QList<QByteArray> lines = card.file("b.eml").split('\n');
        // 12 dashes stand for the 6 unknown bytes of key A, then come the access bits and general
        // byte, then key B, which is known because it opened the sector.
        QCOMPARE(lines.at(0x03), QByteArray("------------FF0780695C3E9107D46A"));
        QCOMPARE(lines.at(0x04), QByteArray(32, '0'));
        const QJsonObject blocks =
            QJsonDocument::fromJson(card.file("b.json")).object().value("blocks").toObject();
        QCOMPARE(blocks.value("3F").toString(), QStringLiteral("------------FF0780695C3E9107D46A"));

        const QStringList restore{"mifare", "restore", "--in",   card.path("b.eml"),
                                  "--key",  kKey,      "--key-b"};
        const Run refused = card.run(QStringList(restore) << QStringLiteral("--trailers"));
        // Refused as a whole at the first trailer, block 3, before any data block goes out, so the
        // card is not left half restored.
        QCOMPARE(refused.exit, 2);
        QVERIFY(refused.sent.isEmpty());
        QVERIFY2(refused.err.contains(QStringLiteral("block 3 ")), qPrintable(refused.err));
        const Run data = card.run(restore);
        QVERIFY2(data.exit == 0, qPrintable(data.err));
        // 64 blocks less 16 trailers and block 00.
        QCOMPARE(blocksWritten(data).size(), 47);
    }

    // Files that do not fit are refused before anything is sent, naming the option.
    void refusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("named");
        const QStringList mifare{"mifare", "restore", "--key", kKey, "--in"};
        const QStringList ultralight{"ultralight", "restore", "--in"};
        QByteArray eml;
        for (int b = 0; b < 64; ++b)
            eml += QByteArray(32, '0') + '\n';
        QByteArray badHex = eml;
        badHex.replace(2 * 33, 32, QByteArray(31, '0') + 'G');
        QByteArray halfUnread = eml;
        halfUnread.replace(5 * 33, 16, QByteArray(16, '-'));
        const QByteArray json = R"({"type": "mifare-1k", "uid": "3A7C91E5", "block_size": 16,
                                   "block_count": 64, "blocks": {"04": "0011"}})";
        QTest::newRow("1K .bin of 1000 bytes")
            << mifare << "a.bin" << QByteArray(1000, 0) << "1000 bytes";
        QTest::newRow(".eml of 63 lines") << mifare << "a.eml" << eml.left(63 * 33) << "63 lines";
        QTest::newRow(".eml with a letter that is no hex")
            << mifare << "a.eml" << badHex << "line 3";
        QTest::newRow(".eml, a data block half not known")
            << mifare << "a.eml" << halfUnread << "block 5 has bytes that are not known";
        QTest::newRow(".json, a block of 2 bytes") << mifare << "a.json" << json << "block 04";
        QTest::newRow(".json of an Ultralight")
            << mifare << "a.json" << QByteArray(json).replace("mifare-1k", "ultralight")
            << "\"type\"";
        QTest::newRow(".json, not JSON")
            << mifare << "a.json" << QByteArray("{\"type\":") << "not JSON";
        QTest::newRow("Ultralight .bin of a 1K card")
            << ultralight << "a.bin" << QByteArray(1024, 0) << "1024 bytes";
        QTest::newRow("unknown extension")
            << mifare << "a.txt" << QByteArray(1024, 0) << ".bin, .mfd, .eml, .json";
        QTest::newRow("no such file") << mifare << "missing.bin" << QByteArray() << "cannot read";
        QTest::newRow("dump to an unknown extension")
            << QStringList{"mifare", "dump", "--key", kKey, "--out"} << "a.dat" << QByteArray()
            << "--out";
    }
    void refusals() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        const Card card;
        if (!bytes.isEmpty())
            card.setFile(file, bytes);
        const Run run = card.run(arguments << card.path(file));
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
        if (arguments.contains(QStringLiteral("--in")))
            QVERIFY2(run.err.contains(QStringLiteral("--in")), qPrintable(run.err));
    }

    // Ultralight restore writes the user pages, page 03 (one-time bits) only
    // with --otp, pages 00 to 02 never; bits page 03 has already cannot be
    // cleared, which the read-back finds.
    void ultralightRestorePages_data() {
        QTest::addColumn<bool>("otp");
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<int>("exit");
        QTest::newRow("user pages") << false << 4 << 0;
        QTest::newRow("--otp") << true << 3 << 1;
    }
    void ultralightRestorePages() {
        QFETCH(bool, otp);
        QFETCH(int, firstPage);
        QFETCH(int, exit);
        const Card card;
        QCOMPARE(card.run({"ultralight", "dump", "--out", card.path("u.eml")}).exit, 0);
        QCOMPARE(
            card.run({"ultralight", "write", "--page", "3", "--data", "000000F0", "--force"}).exit,
            0);
        QStringList arguments{"ultralight", "restore", "--in", card.path("u.eml")};
        if (otp)
            arguments << QStringLiteral("--otp");
        const Run restore = card.run(arguments);
        QCOMPARE(restore.exit, exit);
        QList<int> pages;
        for (const QByteArray &f : framesOf(restore, char(0xE1)))
            pages << static_cast<unsigned char>(f.at(6));
        QList<int> expected;
        for (int p = firstPage; p < 16; ++p)
            expected << p;
        QCOMPARE(pages, expected);
        if (otp)
            QVERIFY2(restore.err.contains(QStringLiteral("page 3: reads back 000000F0, the file "
                                                         "holds 00000000")),
                     qPrintable(restore.err));
        else
            QVERIFY(restore.err.isEmpty());
    }

    // An ISO 15693 tag by its UID: the system information, then every block
    // in one read; the UID as the inventory shows it.
    void iso15693Dump() {
        const Card card;
        const QString uid = QStringLiteral("E00700001A2B3C4D");
        // Addressed by UID, since the field holds more than one tag. Only this tag gets the data,
        // and the last check of the test depends on that.
        QCOMPARE(card.run({"iso15693", "write", "--block", "05", "--count", "01", "--data",
                           "CAFEF00D", "--uid", uid})
                     .exit,
                 0);
        const Run run =
            card.run({"--json", "iso15693", "dump", "--uid", uid, "--out", card.path("t.json")});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        // One frame of each command, so the 28 blocks are not fetched one by one.
        QCOMPARE(framesOf(run, 0x1B).size(), 1);
        QCOMPARE(framesOf(run, 0x11).size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(card.file("t.json")).object();
        QCOMPARE(o.value("uid").toString(), uid);
        QCOMPARE(o.value("type").toString(), QStringLiteral("iso15693"));
        QCOMPARE(o.value("block_count").toInt(), 28);
        QCOMPARE(o.value("block_size").toInt(), 4);
        const QJsonObject blocks = o.value("blocks").toObject();
        QCOMPARE(blocks.size(), 28);
        // The neighbour, block 04, is checked as well, so that data shifted by one block would be
        // seen.
        QCOMPARE(blocks.value("05").toString(), QStringLiteral("CAFEF00D"));
        QCOMPARE(blocks.value("04").toString(), QStringLiteral("00000000"));

        // The first tag, which was not written to.
        QCOMPARE(card.run({"iso15693", "dump", "--out", card.path("t.bin")}).exit, 0);
        // Without --uid the dump takes another tag: 28 blocks of 4 bytes, all zero, so the write
        // to block 05 went to the addressed tag alone.
        QCOMPARE(card.file("t.bin"), QByteArray(28 * 4, '\0'));
    }

    // A file that cannot be written is output that fails: exit 4, nothing sent.
    void dumpIntoAFolderThatIsNotThere() {
        const Card card;
        const Run run = card.run({"ultralight", "dump", "--out", card.path("no/such/a.bin")});
        // Status 4 for a place that cannot be written to, as opposed to 2 for an --out name whose
        // extension is not known. The missing folders are not created.
        QCOMPARE(run.exit, 4);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("--out")), qPrintable(run.err));
    }

    // The dumps in the client tool's layout: written with --format pm3, read
    // back by their content, the same bytes after a round through the card.
    void pm3RoundTrip_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("setting");
        QTest::newRow("mifare 1K") << "mifare" << QString();
        QTest::newRow("mifare 4K") << "mifare"
                                   << "mifare=4k";
        QTest::newRow("ultralight") << "ultralight" << QString();
    }
    void pm3RoundTrip() {
        QFETCH(QString, family);
        QFETCH(QString, setting);
        const Card card(setting);
        const bool mifare = family == QLatin1String("mifare");
        const QStringList dump =
            mifare ? QStringList{"mifare", "dump", "--key", kKey, "--format", "pm3", "--out"}
                   : QStringList{"ultralight", "dump", "--format", "pm3", "--out"};
        QCOMPARE(card.run(dump + QStringList{card.path("a.json")}).exit, 0);
        const QJsonObject o = QJsonDocument::fromJson(card.file("a.json")).object();
        QCOMPARE(o.value("FileType").toString(), mifare ? "mfcard" : "mfu");
        const QJsonObject blocks = o.value("blocks").toObject();
        // Block numbers in decimal; the card's UID, ATQA and SAK; the keys.
        QVERIFY(blocks.contains("15") && !blocks.contains("0F"));
        const QJsonObject info = o.value("Card").toObject();
        QCOMPARE(info.value("UID").toString(),
                 mifare ? (setting.isEmpty() ? "3A7C91E5" : "6D20B458") : "5E31A7C2094B86");
        QCOMPARE(info.value("SAK").toString(), mifare ? (setting.isEmpty() ? "08" : "18") : "00");
        if (mifare) {
            // Every sector's keys and access bits from its own trailer: the
            // last of 4 blocks in sectors 0 to 31, of 16 in sectors 32 to 39.
            const QJsonObject keys = o.value("SectorKeys").toObject();
            const int sectors = setting.isEmpty() ? 16 : 40;
            QCOMPARE(keys.size(), sectors);
            for (int sector = 0; sector < sectors; ++sector) {
                const int trailer = sector < 32 ? 4 * sector + 3 : 128 + 16 * (sector - 32) + 15;
                const QString bytes = blocks.value(QString::number(trailer)).toString();
                const QJsonObject k = keys.value(QString::number(sector)).toObject();
                QVERIFY2(bytes.startsWith(kKey), qPrintable(QString::number(trailer)));
                QCOMPARE(k.value("KeyA").toString(), bytes.mid(0, 12));
                QCOMPARE(k.value("AccessConditions").toString(), bytes.mid(12, 8));
                QCOMPARE(k.value("KeyB").toString(), bytes.mid(20, 12));
            }
        }

        // Changed on the card, restored from the pm3 file, dumped again.
        const Run write =
            mifare ? card.run({"mifare", "write", "--block", "4", "--count", "1", "--key", kKey,
                               "--data", kChanged})
                   : card.run({"ultralight", "write", "--page", "4", "--data", "01020304"});
        QCOMPARE(write.exit, 0);
        const QStringList restore =
            mifare ? QStringList{"--json", "mifare", "restore", "--key", kKey, "--in"}
                   : QStringList{"--json", "ultralight", "restore", "--in"};
        const Run back = card.run(restore + QStringList{card.path("a.json")});
        QVERIFY2(back.exit == 0, qPrintable(back.err));
        const QJsonObject result = QJsonDocument::fromJson(back.out.toUtf8()).object();
        QCOMPARE(result.value("format").toString(), QStringLiteral("pm3"));
        QCOMPARE(result.value("uid").toString(), info.value("UID").toString());
        QCOMPARE(card.run(dump + QStringList{card.path("b.json")}).exit, 0);
        QCOMPARE(card.file("b.json"), card.file("a.json"));
    }

    // A hand-written file in the client tool's layout: its blocks restored,
    // the blocks it leaves out left as they are.
    void pm3Fixture_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("restore");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("data");
        // Blocks 4 to 6 are read in one go, so the expected text is three blocks in a row: kData,
        // kChanged and 16 zero bytes.
        QTest::newRow("mifare 1K")
            << "mifare-1k.pm3.json" << QStringList{"mifare", "restore", "--key", kKey}
            << QStringList{"mifare", "read", "--block", "4", "--count", "3", "--key", kKey}
            << kData + kChanged + QString(32, QLatin1Char('0'));
        // Reading page 4 returns 16 bytes, pages 4 to 7: CAFEBABE, DEADBEEF and two pages of
        // zeros.
        QTest::newRow("ultralight") << "ultralight.pm3.json" << QStringList{"ultralight", "restore"}
                                    << QStringList{"ultralight", "read", "--page", "4"}
                                    << QStringLiteral("CAFEBABEDEADBEEF0000000000000000");
    }
    void pm3Fixture() {
        QFETCH(QString, fixture);
        QFETCH(QStringList, restore);
        QFETCH(QStringList, read);
        QFETCH(QString, data);
        const Card card;
        // RFIDCTL_TEST_DATA has to be defined as a string literal when the test is built; the
        // compiler joins it with the slash.
        const QString file = QStringLiteral(RFIDCTL_TEST_DATA "/") + fixture;
        const Run run = card.run(restore + QStringList{"--in", file});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        // With -q the output is the data alone; trimmed() takes off the line end.
        const Run got = card.run(QStringList{"-q"} + read);
        QCOMPARE(got.out.trimmed(), data);
    }

    // --out - and --in -: the dump through a pipe, in the format --format names.
    void standardInputAndOutput() {
        const Card card;
        QCOMPARE(card.run({"ultralight", "dump", "--out", card.path("u.bin")}).exit, 0);
        QCOMPARE(card.run({"ultralight", "dump", "--out", card.path("u.eml")}).exit, 0);
        const Run piped = card.run({"ultralight", "dump", "--format", "eml", "--out", "-"});
        QCOMPARE(piped.exit, 0);
        // The dump on standard output has to match the file byte for byte, so the message about it
        // must go to standard error.
        QCOMPARE(piped.out.toLatin1(), card.file("u.eml"));
        QVERIFY2(piped.err.contains(QStringLiteral("written to standard output")),
                 qPrintable(piped.err));
        // A dash has no extension to tell the format from, so without --format the command is
        // refused before the card is read.
        const Run noFormat = card.run({"ultralight", "dump", "--out", "-"});
        QCOMPARE(noFormat.exit, 2);
        QVERIFY(noFormat.sent.isEmpty());
        QVERIFY2(noFormat.err.contains(QStringLiteral("--format")), qPrintable(noFormat.err));

        // Changes one page after the dump, so that the restore through the pipe has something to
        // put back.
        QCOMPARE(card.run({"ultralight", "write", "--page", "6", "--data", "0A0B0C0D"}).exit, 0);
        // Started by hand because runRfidctl has no way to feed standard input.
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(
            card.path("pipe-trace.txt"), QStringLiteral("state=") + card.path("state.txt")));
        p.start(rfidctlProgram(), {"ultralight", "restore", "--format", "bin", "--in", "-"});
        p.write(card.file("u.bin"));
        // Restore has to read to the end of its input to know the size of the dump; with the
        // channel left open it would wait for more.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // Reading page 4 returns pages 4 to 7, so it covers page 6: 32 zero digits mean that
        // 0A0B0C0D is gone.
        QCOMPARE(card.run({"-q", "ultralight", "read", "--page", "4"}).out.trimmed(),
                 QString(32, QLatin1Char('0')));
    }

    // Restore looks at the card in the field before it writes: a dump of
    // another card, or of another size, is refused with both named, nothing
    // written, unless --force is given.
    void restoreChecksTheCard() {
        // A second Card with its own folder and state; its dump is then copied into the folder of
        // the 1K card.
        const Card big(QStringLiteral("mifare=4k"));
        QCOMPARE(big.run({"mifare", "dump", "--key", kKey, "--out", big.path("4k.bin")}).exit, 0);
        const Card card;
        card.setFile(QStringLiteral("4k.bin"), big.file(QStringLiteral("4k.bin")));
        const Run refused =
            card.run({"--json", "mifare", "restore", "--key", kKey, "--in", card.path("4k.bin")});
        // Status 1 and not 2: the file itself is valid, and only a look at the card shows that it
        // does not belong there. Frames may have been sent, so the check is that none of them was
        // a write.
        QCOMPARE(refused.exit, 1);
        QVERIFY(blocksWritten(refused).isEmpty());
        QVERIFY2(refused.err.contains(QStringLiteral("3A7C91E5 (Mifare 1K)")) &&
                     refused.err.contains(QStringLiteral("6D20B458 (Mifare 4K)")),
                 qPrintable(refused.err));
        QCOMPARE(QJsonDocument::fromJson(refused.out.toUtf8())
                     .object()
                     .value("error")
                     .toObject()
                     .value("kind")
                     .toString(),
                 QStringLiteral("wrong card"));

        // A .json of another card: its UID is not this card's.
        QCOMPARE(card.run({"mifare", "dump", "--key", kKey, "--out", card.path("a.json")}).exit, 0);
        QJsonObject other = QJsonDocument::fromJson(card.file("a.json")).object();
        // Only the UID in the file differs, so size and type fit and the UID alone has to cause
        // the refusal.
        other.insert("uid", "11223344");
        card.setFile(QStringLiteral("other.json"), QJsonDocument(other).toJson());
        const Run otherCard =
            card.run({"mifare", "restore", "--key", kKey, "--in", card.path("other.json")});
        QCOMPARE(otherCard.exit, 1);
        QVERIFY(blocksWritten(otherCard).isEmpty());
        QVERIFY2(otherCard.err.contains(QStringLiteral("11223344")), qPrintable(otherCard.err));
        // The same file with --force: all 47 data blocks go out, and still no trailer and no block
        // 00.
        const Run forced = card.run(
            {"mifare", "restore", "--key", kKey, "--force", "--in", card.path("other.json")});
        QVERIFY2(forced.exit == 0, qPrintable(forced.err));
        QCOMPARE(blocksWritten(forced).size(), 47);

        // An Ultralight dump of another card.
        QCOMPARE(card.run({"ultralight", "dump", "--out", card.path("u.eml")}).exit, 0);
        QByteArray eml = card.file(QStringLiteral("u.eml"));
        // The first two digits of the first line are the first byte of the UID, so 5E31A7C2094B86
        // becomes 0431A7C2094B86 in the file. The message must name both.
        eml.replace(0, 2, "04");
        card.setFile(QStringLiteral("u.eml"), eml);
        const Run ultralight = card.run({"ultralight", "restore", "--in", card.path("u.eml")});
        QCOMPARE(ultralight.exit, 1);
        QVERIFY(framesOf(ultralight, char(0xE1)).isEmpty());
        QVERIFY2(ultralight.err.contains(QStringLiteral("5E31A7C2094B86")) &&
                     ultralight.err.contains(QStringLiteral("0431A7C2094B86")),
                 qPrintable(ultralight.err));
    }

    // A .bin or .eml holds its UID in block 0 only: taken from there when its
    // check byte fits, so that a dump of one card is refused on another card
    // of the same size; a block 0 whose check byte does not fit holds no UID
    // and is no reason to refuse.
    void restoreChecksTheUidInBlockZero_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("checkFits");
        QTest::newRow(".bin") << "a.bin" << true;
        QTest::newRow(".eml") << "a.eml" << true;
        QTest::newRow(".bin, block 0 with a bad check byte") << "a.bin" << false;
    }
    void restoreChecksTheUidInBlockZero() {
        QFETCH(QString, file);
        QFETCH(bool, checkFits);
        const Card card;
        QCOMPARE(card.run({"mifare", "dump", "--key", kKey, "--out", card.path(file)}).exit, 0);
        if (!checkFits) {
            QByteArray bytes = card.file(file);
            bytes[4] = char(bytes.at(4) ^ 0x01);
            card.setFile(file, bytes);
        }
        // Another card of the same size in the field: UID 11223344, check byte 44.
        QByteArray state = card.file(QStringLiteral("state.txt"));
        QVERIFY(state.contains("mifare 1k in awake\n"));
        state.replace("mifare 1k in awake\n",
                      "mifare 1k in awake\nmifare.block 00 11223344440804006263646566676869\n");
        card.setFile(QStringLiteral("state.txt"), state);
        QCOMPARE(card.run({"-q", "mifare", "uid"}).out.trimmed(), QStringLiteral("11223344"));

        const QStringList restore{"mifare", "restore", "--key", kKey, "--in", card.path(file)};
        const Run run = card.run(restore);
        if (!checkFits) {
            QVERIFY2(run.exit == 0, qPrintable(run.err));
            QCOMPARE(blocksWritten(run).size(), 47);
            return;
        }
        QCOMPARE(run.exit, 1);
        QVERIFY(blocksWritten(run).isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("the card in the field is 11223344 (Mifare 1K), "
                                                 "the dump is of 3A7C91E5 (Mifare 1K)")),
                 qPrintable(run.err));
        const Run forced = card.run(restore + QStringList{"--force"});
        QVERIFY2(forced.exit == 0, qPrintable(forced.err));
        QCOMPARE(blocksWritten(forced).size(), 47);
    }

    // A trailer in the dump whose access bits would ruin the sector is
    // refused before anything is sent, unless --force is given.
    void restoreRefusesUnsafeTrailers() {
        const Card card;
        QCOMPARE(card.run({"mifare", "dump", "--key", kKey, "--out", card.path("a.eml")}).exit, 0);
        QList<QByteArray> lines = card.file(QStringLiteral("a.eml")).split('\n');
        lines[7] = "5C3E9107D46AFF0781695C3E9107D46A"; // C2 not its inverted copy
        card.setFile(QStringLiteral("bad.eml"), lines.join('\n'));
        const QStringList restore{
            "mifare", "restore", "--key", kKey, "--in", card.path("bad.eml"), "--trailers"};
        const Run refused = card.run(restore);
        QCOMPARE(refused.exit, 2);
        QVERIFY(refused.sent.isEmpty());
        QVERIFY2(refused.err.contains(QStringLiteral("block 7")), qPrintable(refused.err));
        // Without --trailers the trailer is not written, and nothing is refused.
        QCOMPARE(card.run(restore.mid(0, 6)).exit, 0);
        const Run forced = card.run(restore + QStringList{"--force"});
        QVERIFY(blocksWritten(forced).contains(7));
    }

    // No card in the field: the dump stops at its first exchange and says so once.
    void noCard() {
        const Card card;
        // The setting takes both kinds of card out of the field, for this run only.
        const Run dump = card.run({"mifare", "dump", "--key", kKey, "--out", card.path("n.bin")},
                                  QStringLiteral("mifare=out,ultralight=out"));
        QCOMPARE(dump.exit, 1);
        // A single frame: the dump does not try the other sectors once it knows that there is no
        // card. The one line end on standard error shows that the message is not repeated for each
        // of them.
        QCOMPARE(dump.sent.size(), 1);
        QCOMPARE(dump.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(dump.err.contains(QStringLiteral("no card in the field")), qPrintable(dump.err));
        QVERIFY(card.file(QStringLiteral("n.bin")).isEmpty());
    }

    // A write the reader acknowledges but does not keep is caught by the
    // read back.
    void writeThatDidNotTake() {
        const Card card;
        QCOMPARE(card.run({"mifare", "write", "--block", "4", "--count", "1", "--key", kKey,
                           "--data", kData})
                     .exit,
                 0);
        QCOMPARE(card.run({"mifare", "dump", "--key", kKey, "--out", card.path("a.bin")}).exit, 0);
        // The card now differs from the dump in block 4 and nowhere else. Under the fault below
        // the other writes are lost too, but those blocks already hold the file's bytes, so
        // exactly one failure is expected.
        QCOMPARE(card.run({"mifare", "write", "--block", "4", "--count", "1", "--key", kKey,
                           "--data", kChanged})
                     .exit,
                 0);
        const Run restore =
            card.run({"--json", "mifare", "restore", "--key", kKey, "--in", card.path("a.bin")},
                     QStringLiteral("fault=unstored"));
        QCOMPARE(restore.exit, 1);
        // The message shows what the card still holds, kChanged, and not what the file wanted
        // there.
        QVERIFY2(restore.err.contains(QStringLiteral("block 4: reads back ") + kChanged),
                 qPrintable(restore.err));
        const QJsonObject o = QJsonDocument::fromJson(restore.out.toUtf8()).object();
        QCOMPARE(o.value("error").toObject().value("kind").toString(), QStringLiteral("read back"));
        QCOMPARE(o.value("failures").toArray().size(), 1);
    }

    // No answer: exit 3 at the first exchange, and the file is not touched.
    void noAnswer() {
        const Card card;
        // An older file under the same name, to show that the dump does not open or empty its
        // target before it has data.
        card.setFile(QStringLiteral("old.bin"), "kept");
        const Run dump = card.run({"mifare", "dump", "--key", kKey, "--out", card.path("old.bin")},
                                  QStringLiteral("fault=silent"));
        // Status 3 sets a silent reader apart from status 1, where the reader answers but finds no
        // card. One frame means that no further exchange is tried.
        QCOMPARE(dump.exit, 3);
        QCOMPARE(dump.sent.size(), 1);
        QVERIFY2(dump.err.contains(QStringLiteral("no answer")), qPrintable(dump.err));
        QCOMPARE(card.file(QStringLiteral("old.bin")), QByteArray("kept"));

        // Made without the fault, so the restore after it has a valid file and gets as far as the
        // reader, where its first frame stays without an answer.
        QCOMPARE(card.run({"ultralight", "dump", "--out", card.path("u.bin")}).exit, 0);
        const Run restore = card.run({"ultralight", "restore", "--in", card.path("u.bin")},
                                     QStringLiteral("fault=silent"));
        QCOMPARE(restore.exit, 3);
        QCOMPARE(restore.sent.size(), 1);
    }

    // dump convert, without a reader: a card's dump through every format of
    // its family and back is the same file, its UID and keys carried; .mfd
    // is the .bin layout.
    void convertRoundTrip_data() {
        QTest::addColumn<QStringList>("dump");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("mifare 1K")
            << QStringList{"mifare", "dump", "--key", kKey}
            << QStringList{"b.mfd", "c.eml", "d.pm3.json", "e.bin", "f.json"};
        QTest::newRow("mifare, key B: key A not known")
            << QStringList{"mifare", "dump", "--key", kKey, "--key-b"}
            << QStringList{"b.eml", "c.pm3.json", "d.json"};
        QTest::newRow("ultralight") << QStringList{"ultralight", "dump"}
                                    << QStringList{"b.bin", "c.pm3.json", "d.mfd", "e.json"};
        QTest::newRow("iso15693") << QStringList{"iso15693", "dump"} << QStringList{"b.json"};
        // A tag's .bin and .eml do not say which card they are: --type does.
        QTest::newRow("iso15693 through .eml and .bin, --type")
            << QStringList{"iso15693", "dump"}
            << QStringList{"--force", "b.eml",           "--type iso15693",
                           "c.bin",   "--type iso15693", "d.eml"};
    }
    void convertRoundTrip() {
        QFETCH(QStringList, dump);
        QFETCH(QStringList, chain);
        const Card card;
        QCOMPARE(card.run(dump + QStringList{"--out", card.path("a.json")}).exit, 0);
        QString from = QStringLiteral("a.json");
        QStringList options; // for the next step
        for (const QString &to : chain) {
            if (to.startsWith(QLatin1String("--"))) {
                options << to.split(QLatin1Char(' '));
                continue;
            }
            QStringList arguments =
                QStringList{"dump", "convert", "--in", card.path(from), "--out", card.path(to)} +
                options;
            options.clear();
            if (to.endsWith(QLatin1String(".pm3.json")))
                arguments << "--format"
                          << "pm3";
            const Run run = card.run(arguments);
            QVERIFY2(run.exit == 0, qPrintable(from + " -> " + to + ": " + run.err));
            QVERIFY(run.sent.isEmpty());
            QVERIFY2(run.out.contains(QStringLiteral("converted to ") + card.path(to)),
                     qPrintable(run.out));
            from = to;
        }
        if (chain.last().endsWith(QLatin1String(".json")))
            QCOMPARE(card.file(chain.last()), card.file("a.json"));
        else
            QCOMPARE(card.file(chain.last()), card.file("b.eml"));
        if (chain.contains(QStringLiteral("b.mfd")))
            QCOMPARE(card.file("b.mfd"), card.file("e.bin"));
    }

    // What a format cannot hold is refused by name, nothing written; --force
    // writes the rest and says what it left out. Our own .json keeps gaps.
    void convertRefusals_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("refused"); // empty: written
        QTest::addColumn<QString>("said");
        QTest::newRow("gaps into pm3")
            << "gaps.json" << QStringList{"--out", "x.json", "--format", "pm3"}
            << "pm3 cannot hold blocks 20 to 23, which were not read" << QString();
        QTest::newRow("gaps into pm3 with --force")
            << "gaps.json" << QStringList{"--out", "x.json", "--format", "pm3", "--force"}
            << QString() << "pm3 written without blocks 20 to 23, which were not read (--force)";
        QTest::newRow("gaps into .bin")
            << "gaps.json" << QStringList{"--out", "x.bin"}
            << "bin cannot hold blocks 20 to 23, which were not read" << QString();
        QTest::newRow("gaps into .eml")
            << "gaps.json" << QStringList{"--out", "x.eml"} << QString() << QString();
        QTest::newRow("gaps into .json")
            << "gaps.json" << QStringList{"--out", "x.json"} << QString() << QString();
        QTest::newRow("a tag into pm3")
            << "tag.json" << QStringList{"--out", "x.json", "--format", "pm3", "--force"}
            << "pm3 holds Mifare Classic and Ultralight dumps, not iso15693" << QString();
        QTest::newRow("a tag into .mfd") << "tag.json" << QStringList{"--out", "x.mfd"}
                                         << "mfd cannot hold the UID E004010012345678" << QString();
        QTest::newRow("a pm3 file of a FileType not known")
            << "other.json" << QStringList{"--out", "x.bin"} << "\"FileType\" is 'mfc v9'"
            << QString();
        QTest::newRow("a pm3 file whose UID block 0 contradicts")
            << "damaged.json" << QStringList{"--out", "x.bin"} << "damaged" << QString();
        QTest::newRow("a tag's .json as another card")
            << "tag.json" << QStringList{"--out", "x.json", "--type", "ultralight"}
            << "\"type\" is 'iso15693', not ultralight" << QString();
        QTest::newRow("a 1K dump as a 4K")
            << "gaps.json" << QStringList{"--out", "x.json", "--type", "mifare-4k"}
            << "not mifare-4k" << QString();
        QTest::newRow("no format for standard output")
            << "gaps.json" << QStringList{"--out", "-"} << "--format" << QString();
    }
    void convertRefusals() {
        QFETCH(QString, in);
        QFETCH(QStringList, options);
        QFETCH(QString, refused);
        QFETCH(QString, said);
        const Card card;
        // Sector 5 does not open with the key: a dump with a gap.
        QCOMPARE(mifareWriteError(card, 0x17, kOtherKey + "FF078069" + kOtherKey), QString());
        QCOMPARE(card.run({"mifare", "dump", "--key", kKey, "--out", card.path("gaps.json")}).exit,
                 1);
        QCOMPARE(card.run({"iso15693", "dump", "--out", card.path("tag.json")}).exit, 0);
        QFile fixture(QStringLiteral(RFIDCTL_TEST_DATA "/mifare-1k.pm3.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray classic = fixture.readAll();
        QVERIFY(classic.contains("\"mfcard\"") && classic.contains("\"UID\": \"3A7C91E5\""));
        card.setFile("other.json", QByteArray(classic).replace("\"mfcard\"", "\"mfc v9\""));
        card.setFile("damaged.json",
                     QByteArray(classic).replace("\"UID\": \"3A7C91E5\"", "\"UID\": \"3A7C91E6\""));

        QStringList arguments{"dump", "convert", "--in", card.path(in)};
        for (const QString &o : options)
            arguments << (o.startsWith(QLatin1String("x.")) ? card.path(o) : o);
        const Run run = card.run(arguments);
        const QString out = card.path(options.at(1));
        if (!refused.isEmpty()) {
            QCOMPARE(run.exit, 2);
            QVERIFY2(run.err.contains(refused), qPrintable(run.err));
            QVERIFY(!QFile::exists(out));
            return;
        }
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        QVERIFY2(said.isEmpty() ? run.err.isEmpty() : run.err.contains(said), qPrintable(run.err));
        const dumps::Dump got = card.dump(QFileInfo(out).fileName(), {dumps::mifare1k()});
        QCOMPARE(got.layout.type, QStringLiteral("mifare-1k"));
        QCOMPARE(got.unread(), 4);
        QVERIFY(got.blocks[20].isEmpty() && !got.blocks[24].isEmpty());
    }

    // A pm3 dump from the card with a sector that does not open: the client
    // tool would stop at the first block missing, so it is not written
    // unless --force, which says what it left out.
    void pm3DumpWithAGap() {
        const Card card;
        QCOMPARE(mifareWriteError(card, 0x17, kOtherKey + "FF078069" + kOtherKey), QString());
        const QStringList dump{"mifare",   "dump", "--key", kKey,
                               "--format", "pm3",  "--out", card.path("p.json")};
        const Run refused = card.run(dump);
        QCOMPARE(refused.exit, 1);
        QVERIFY2(refused.err.contains(
                     QStringLiteral("pm3 cannot hold blocks 20 to 23, which were not read")),
                 qPrintable(refused.err));
        QVERIFY(!QFile::exists(card.path("p.json")));
        const Run forced = card.run(dump + QStringList{"--force"});
        QCOMPARE(forced.exit, 1); // the sector's failure stays a failure
        QVERIFY2(forced.err.contains(QStringLiteral("written without blocks 20 to 23")),
                 qPrintable(forced.err));
        const QJsonObject blocks =
            QJsonDocument::fromJson(card.file("p.json")).object().value("blocks").toObject();
        QCOMPARE(blocks.size(), 60);
        QVERIFY(!blocks.contains("20") && blocks.contains("24"));
    }

    // SIGINT or SIGTERM in the middle: the exchange under way finishes, no
    // further frame goes out, the report says the rest was interrupted, what
    // was read is kept only as a partial file beside the old dump (which
    // stays as it was), and the exit status is 128 + the signal's number.
    void signalInTheMiddle_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("partial"); // empty: no partial file
        QTest::addColumn<QString>("said");
        QTest::newRow("mifare dump, SIGINT")
            << QStringList{"mifare", "dump", "--key", kKey, "--out", "card.json"} << SIGINT << 3
            << "card.partial.json"
            << "blocks read in";
        QTest::newRow("mifare dump, SIGTERM, JSON")
            << QStringList{"--json", "mifare", "dump", "--key", kKey, "--out", "card.bin"}
            << SIGTERM << 4 << "card.partial.bin"
            << "\"interrupted\":true";
        QTest::newRow("ultralight dump, SIGTERM")
            << QStringList{"ultralight", "dump", "--out", "u.eml"} << SIGTERM << 2
            << "u.partial.eml"
            << "pages read in";
        QTest::newRow("iso15693 dump, SIGINT before the blocks")
            << QStringList{"iso15693", "dump", "--out", "t.json"} << SIGINT << 1 << QString()
            << "no file written";
        QTest::newRow("mifare restore, SIGTERM")
            << QStringList{"mifare", "restore", "--key", kKey, "--in", "old.bin"} << SIGTERM << 4
            << QString() << "the rest not written (interrupted)";
        QTest::newRow("ultralight restore, SIGINT, JSON")
            << QStringList{"--json", "ultralight", "restore", "--in", "old.bin"} << SIGINT << 3
            << QString() << "\"interrupted\":true";
    }
    void signalInTheMiddle() {
        QFETCH(QStringList, arguments);
        QFETCH(int, signal);
        QFETCH(int, frames);
        QFETCH(QString, partial);
        QFETCH(QString, said);
        const Card card;
        const bool ultralight = arguments.contains(QStringLiteral("ultralight"));
        const QStringList dump = ultralight ? QStringList{"ultralight", "dump", "--out"}
                                            : QStringList{"mifare", "dump", "--key", kKey, "--out"};
        QCOMPARE(card.run(dump + QStringList{card.path("old.bin")}).exit, 0);
        const QByteArray old = "the old dump";
        const int out = int(arguments.indexOf(QStringLiteral("--out"))) + 1;
        if (out > 0) {
            card.setFile(arguments[out], old);
            arguments[out] = card.path(arguments[out]);
        } else {
            arguments[arguments.indexOf(QStringLiteral("--in")) + 1] = card.path("old.bin");
        }

        const Run run = card.runSignalled(arguments, signal, frames);
        QVERIFY2(run.exit == 128 + signal, qPrintable(QString::number(run.exit) + run.err));
        // At most the exchange under way after the signal: nothing was sent
        // after it was seen.
        QVERIFY2(run.sent.size() <= frames + 1, qPrintable(QString::number(run.sent.size())));
        QVERIFY2(run.out.contains(said), qPrintable(run.out));
        QVERIFY2(
            run.err.contains(signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"),
            qPrintable(run.err));
        if (arguments.contains(QStringLiteral("--json"))) {
            const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
            QCOMPARE(o.value("error").toObject().value("kind").toString(),
                     QStringLiteral("interrupted"));
            QCOMPARE(o.value("ok").toBool(true), false);
        }
        if (out > 0)
            QCOMPARE(card.file(QFileInfo(arguments[out]).fileName()), old);
        if (partial.isEmpty()) {
            QVERIFY(QDir(card.path(".")).entryList({"*.partial*"}).isEmpty());
            return;
        }
        QVERIFY2(run.out.contains(partial + QStringLiteral(", a partial dump")) ||
                     run.out.contains(QStringLiteral("\"partial\":true")),
                 qPrintable(run.out));
        const dumps::Dump got =
            card.dump(partial, {dumps::mifare1k(), dumps::mifare4k(), dumps::ultralightCard()});
        QVERIFY(!got.blocks.isEmpty());
        const QByteArray full = card.file("old.bin");
        // What was read is the card's; the rest is missing (or zeros in .bin).
        int known = 0;
        for (int b = 0; b < got.blocks.size(); ++b) {
            const QByteArray block = got.blocks[b];
            const QByteArray real = full.mid(b * got.layout.blockBytes, got.layout.blockBytes);
            if (!block.isEmpty() && block != QByteArray(got.layout.blockBytes, '\0'))
                ++known;
            if (!block.isEmpty() && !got.partlyUnknown(b) && b % 4 != 3)
                QVERIFY(block == real || block == QByteArray(got.layout.blockBytes, '\0'));
        }
        QVERIFY(known > 0);
        QVERIFY(got.unread() > 0 || partial.endsWith(QLatin1String(".bin")));
    }
};

// No test needs a window, so a QCoreApplication is enough; runRfidctl uses its folder to find the
// rfidctl program. The .moc file belongs to the class defined above in this .cpp file.
QTEST_GUILESS_MAIN(DumpsTest)
#include "test_dumps.moc"
