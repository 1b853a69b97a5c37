// rfidctl against the virtual reader: each command line's frame on the wire
// and its exit status, the JSON it prints, and the parameters it refuses
// before anything is sent.
#include "rfidctlrun.h"
#include "smallfs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// The key that opens the virtual card's sectors in these tests. It is written with spaces here and
// without them in other rows, and both spellings must give the same six bytes on the wire. A test
// that wants a refusal by the card passes a different key of the same length, so that the
// parameter check accepts it and the reader is the one to say no.
const QString kKey = QStringLiteral("5C 3E 91 07 D4 6A");
// The UID of the first tag that the virtual inventory lists, written with its E0 byte first. The
// rows for addressed commands rely on that order: the eight bytes go into the frame just as they
// stand here.
const QString kUid = QStringLiteral("E004010012345678");

} // namespace

// Each test starts the real program as a child process and judges it by exit status, standard
// output, standard error and the frames in the library's trace. The statuses checked are 0 for
// success, 1 for a refusal by the card or reader or a site module that cannot be loaded, 2 for a
// parameter or setting not taken, 3 for no usable answer or a timeout, and 4 for something that
// could not be written. Slots ending in _data fill the rows that the slot of the same name then
// fetches one at a time.
class RfidctlTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The usual way to run the program. Virtual settings go in as one comma-separated string, such
    // as "mifare=out,ultralight=out". The trace path is the same for each call, so a Run has to
    // carry its frames with it instead of being read back from the file later.
    Run rfidctl(const QStringList &arguments, const QString &virtualSettings = QString()) {
        return runRfidctl(m_dir.filePath(QStringLiteral("trace.txt")), arguments, virtualSettings);
    }

    // A run with the environment's variables changed (a name with no value
    // is removed).
    Run withEnvironment(const QStringList &arguments, const QList<QPair<QString, QString>> &vars) {
        // The old trace goes first, so that a child that sends nothing leaves no file from an
        // earlier test behind. Otherwise the checks that run.sent is empty would see the frames of
        // another run.
        const QString trace = m_dir.filePath(QStringLiteral("trace.txt"));
        QFile::remove(trace);
        QProcessEnvironment env = rfidctlEnvironment(trace);
        // The test is isNull and not isEmpty: QString() removes the variable, while an empty but
        // non-null string sets it to nothing. Changes are applied after rfidctlEnvironment has
        // filled in its own values, so a caller can replace those too, the trace path among them.
        for (const auto &[name, value] : vars)
            if (value.isNull())
                env.remove(name);
            else
                env.insert(name, value);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(rfidctlProgram(), arguments);
        Run run;
        // A child still running after 20 seconds leaves run.exit at the value Run starts with, and
        // the QProcess destructor then kills it. The output and the trace are still collected, so
        // a failed check can show how far the child came.
        if (p.waitForFinished(20000))
            run.exit = p.exitCode();
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        // The frames are read from the default trace path. A caller that points RFID_READER_TRACE
        // elsewhere gets nothing here and has to read its own file, as tracesAreTheUsersAlone
        // does.
        run.sent = traceFrames(trace);
        return run;
    }

    // Empty when this process may mount a small file system of its own, otherwise the reason why
    // not. Just stateFileNotWritten looks at it and skips with that text; the other tests run
    // either way.
    QString m_noSmallFs;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Done once, before the first test: Qt Test calls initTestCase ahead of the other slots. A
        // failure is kept as text and not checked here, because failing in initTestCase would stop
        // the whole test class over one test's need.
        m_noSmallFs = QString::fromStdString(smallfs::enterOwnNamespace());
    }

    // A setting of the environment that the library does not take: named
    // once on standard error with what is allowed, exit 2, nothing sent.
    void wrongSettingsSendNothing_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("said");
        const auto row = [](const char *variable, const char *value, const char *said) {
            QTest::addRow("%s=%s", variable, value) << variable << value << said;
        };
        // The expected text quotes just the entry that is wrong, although the variable holds a
        // longer list: the child gets "delay_us=0,readers=0" and must answer with 'readers=0'
        // alone.
        row("RFID_VIRTUAL", "readers=0",
            "rfid: RFID_VIRTUAL: 'readers=0' not taken: readers is a "
            "whole number from 1 to 256");
        row("RFID_VIRTUAL", "delay_us=-5", "'delay_us=-5' not taken: delay_us is a whole number");
        row("RFID_VIRTUAL", "fault=bogus", "'fault=bogus' not taken: fault is one of none, ");
        // A number and a dot before a setting address one reader. The fault itself is a valid one,
        // so the refusal must come from the reader number.
        row("RFID_VIRTUAL", "999.fault=silent", "'999.fault=silent' not taken: there is no reader");
        // Backend names are matched by case: "virtual" is taken elsewhere in these tests,
        // "VIRTUAL" is not.
        row("RFID_READER", "VIRTUAL",
            "rfid: RFID_READER: 'VIRTUAL' is no backend: hid, virtual or pcsc");
        row("RFID_READER", "unknown", "rfid: RFID_READER: 'unknown' is no backend");
    }
    void wrongSettingsSendNothing() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, said);
        // A bad virtual setting is appended to a good one, so the parser has to get past the first
        // entry to find it. When the bad value belongs to RFID_READER, the virtual settings stay
        // valid, so that there is just one thing to complain about.
        const QString settings = variable == QLatin1String("RFID_VIRTUAL")
                                     ? QStringLiteral("delay_us=0,") + value
                                     : QStringLiteral("delay_us=0");
        // The variable under test takes its bad value and the other one a good value. With
        // RFID_READER left wrong in the rows for RFID_VIRTUAL, the message could come from the
        // wrong variable and the count below would not hold.
        const Run run = withEnvironment(
            {"system", "address"},
            {{QStringLiteral("RFID_VIRTUAL"), settings},
             {QStringLiteral("RFID_READER"),
              variable == QLatin1String("RFID_READER") ? value : QStringLiteral("virtual")}});
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // Counting the prefix catches a setting that is reported twice, for instance once when it
        // is parsed and again when the reader is opened.
        QCOMPARE(run.err.count(QStringLiteral("rfid: RFID_")), 1);
        QVERIFY2(run.err.contains(QStringLiteral("nothing was sent")), qPrintable(run.err));
    }

    // What the library was to write and could not: a success becomes exit 4.
    void traceNotWritten() {
        // The library's own trace, which the window writes too.
        const Run run = withEnvironment({"system", "address"},
                                        {{QStringLiteral("RFID_READER_TRACE"),
                                          m_dir.filePath(QStringLiteral("no/such/t.txt"))}});
        // The directory no/such does not exist, so the trace cannot be created, yet the command
        // itself goes through. The next checks show both halves: the complaint on standard error
        // and the address still printed on standard output. Status 4 takes the place of the 0 the
        // command would have earned.
        QCOMPARE(run.exit, 4);
        QVERIFY2(run.err.contains(QStringLiteral("rfid: trace not written to ")),
                 qPrintable(run.err));
        QVERIFY2(run.out.startsWith(QStringLiteral("系统地址为 : 00")), qPrintable(run.out));
    }
    // rfidctl's own --trace: a FIFO that nobody reads is refused at once,
    // before anything is sent, instead of waiting for a reader.
    void traceToAFifoWithoutReader() {
        const QString fifo = m_dir.filePath(QStringLiteral("trace.fifo"));
        // mkfifo fails when the name already exists, so a leftover from an earlier run of this
        // slot has to go first.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const Run run = rfidctl({"--trace", fifo, "system", "address"});
        // An ordinary open of a FIFO for writing blocks until some program opens it for reading,
        // and here none ever does. The bound is far above what a refusal takes, so a slow machine
        // does not fail the test, but a child that waits does.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(run.exit, 4);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("cannot be opened: a FIFO that no program reads")),
                 qPrintable(run.err));
    }
    // Both traces hold every frame, keys too: the user's alone whatever the
    // umask, a new file and one that was there.
    void tracesAreTheUsersAlone() {
        // The usual mask of 022 is set on purpose, since the child inherits it: a file created
        // with mode 0666 would come out as 0644 and be readable by others. A result of 0600
        // therefore shows that the program narrows the mode itself. The old mask is put back at
        // the end because it belongs to the whole test process.
        const mode_t was = ::umask(022);
        for (const bool library : {false, true}) {
            for (const bool there : {false, true}) {
                const QString file = m_dir.filePath(QStringLiteral("keys-trace.txt"));
                QFile::remove(file);
                // The existing file starts as 0644. A mode given to open() counts just when the
                // file is created, so this case needs the program to change the permissions of the
                // file it finds.
                if (there) {
                    QFile old(file);
                    QVERIFY(old.open(QIODevice::WriteOnly));
                    old.close();
                    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadGroup | QFile::ReadOther));
                }
                // Two different writers are tested: the library, told by its environment variable,
                // and rfidctl's own option. In the first case the variable replaces the usual
                // trace path, which is why the frames are looked for in the file itself and not in
                // run.sent.
                const Run run = library
                                    ? withEnvironment({"system", "address"},
                                                      {{QStringLiteral("RFID_READER_TRACE"), file}})
                                    : rfidctl({"--trace", file, "system", "address"});
                QCOMPARE(run.exit, 0);
                QVERIFY(!traceFrames(file).isEmpty());
                struct stat st {};
                QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
                // The mask 07777 drops the file type from st_mode and keeps the permission bits
                // with setuid, setgid and sticky, so any extra bit fails the comparison as well.
                QCOMPARE(st.st_mode & 07777, mode_t(0600));
            }
        }
        ::umask(was);
    }
    void stateFileNotWritten() {
        if (!m_noSmallFs.isEmpty())
            QSKIP(qPrintable(m_noSmallFs));
        const QString full = m_dir.filePath(QStringLiteral("full"));
        QDir().mkdir(full);
        // An empty answer means the file system is mounted; otherwise it holds the reason and the
        // test is skipped. With 64 KiB of room the first state file fits, and filling up the rest
        // is quick.
        const std::string why = smallfs::mount(full.toStdString(), 64 * 1024);
        if (!why.empty())
            QSKIP(why.c_str());
        const QString state = full + QStringLiteral("/readers.state");
        // This run, made while there is still room, creates the state file with address 05. It
        // gives the second run something to lose.
        QCOMPARE(
            rfidctl({"system", "address", "--set", "05"}, QStringLiteral("state=") + state).exit,
            0);
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        // With the remaining room used up, the next save has nowhere to put its bytes. A program
        // that truncated the old file before writing the new one would lose the stored state at
        // this point.
        QVERIFY(smallfs::fill(full.toStdString()));
        const Run run =
            rfidctl({"system", "address", "--set", "06"}, QStringLiteral("state=") + state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content has to be read before the unmount, after which the path no longer leads to
        // it. The file is still open at that moment, and MNT_DETACH lets the unmount go through
        // all the same by detaching the tree now and releasing it when the last handle closes.
        const QByteArray after = file.readAll();
        ::umount2(full.toLocal8Bit().constData(), MNT_DETACH);
        // These checks wait until the mount is gone, because a failing QCOMPARE returns from the
        // slot at once and would leave the file system mounted inside the temporary directory. The
        // command itself succeeded on the virtual reader; status 4 comes from the state that could
        // not be saved.
        QCOMPARE(run.exit, 4);
        QVERIFY2(run.err.contains(QStringLiteral("No space left on device")), qPrintable(run.err));
        // The file must be byte for byte what the first run left: a save that fails may not leave
        // a shortened or half-written state.
        QCOMPARE(after, before);
    }

    // Many words on the command line: each is looked at once. A raw frame
    // of 150000 bytes is refused by its size, naming it.
    void manyArguments() {
        // The count is chosen so that work growing with the square of the words would show:
        // comparing each of 150000 words with every other is over 22 thousand million steps, while
        // a single pass is done in no time.
        QStringList arguments{"raw"};
        for (int i = 0; i < 150000; ++i)
            arguments << QStringLiteral("AA");
        const Run run = rfidctl(arguments);
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("raw: 150000 bytes; a frame holds at most 255")),
                 qPrintable(run.err.left(200)));
        arguments[0] = QStringLiteral("nosuchcommand");
        // The first 20000 entries are the unknown word and 19999 times AA. The message has to
        // quote the words that follow it too, and only its first 200 characters are shown on
        // failure, so that the test log stays readable.
        const Run unknown = rfidctl(arguments.mid(0, 20000));
        QCOMPARE(unknown.exit, 2);
        QVERIFY2(unknown.err.contains(QStringLiteral("unknown command 'nosuchcommand AA AA")),
                 qPrintable(unknown.err.left(200)));
    }

    // One row per command: what reaches the wire, and the exit status on a
    // virtual reader as shipped.
    void frames_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("exit");
        auto row = [](const char *name, QStringList arguments, const QString &frame, int exit) {
            QTest::newRow(name) << arguments << frame << exit;
        };
        // "format get", "system address" and "system serial" all send the one command 83. The
        // frame cannot tell them apart, so a mix-up between them would have to be caught by what
        // they print, as the JSON test does for the format.
        row("format get", {"format", "get"}, frameOf(0, "83"), 0);
        row("format set, the page's defaults", {"format", "set"},
            frameOf(0, "82 0F 00 00 00 00 01 01 00"), 0);
        // Compared with the row before, this shows which byte belongs to which option: the format
        // code, four on/off bytes, then the buzzer, where big is 01 and small is 00, a byte that
        // stays 01, and the custom byte. Codes and custom bytes are read as hex without a prefix.
        row("format set, every option",
            {"format", "set", "--format", "0d", "--semicolon-before", "--question-after",
             "--comma-middle", "--enter-after", "--buzzer", "small", "--custom-byte", "2b"},
            frameOf(0, "82 0D 01 01 01 01 00 01 2B"), 0);
        row("system address", {"system", "address"}, frameOf(0, "83"), 0);
        row("system address --set", {"system", "address", "--set", "05"}, frameOf(0, "80 05"), 0);
        row("system serial", {"system", "serial"}, frameOf(0, "83"), 0);
        // The serial number goes out under command 82 with eight bytes, just as "format set" does.
        // A change to the encoding of one command must leave the other alone.
        row("system serial --set", {"system", "serial", "--set", "11 22 33 44 55 66 77 88"},
            frameOf(0, "82 11 22 33 44 55 66 77 88"), 0);
        row("system baud", {"system", "baud", "115200"}, frameOf(0, "81 04"), 0);
        // Numbers are decimal unless they carry 0x: 0x20 here and 32 in the next row are the same
        // period byte 20, and "05" with its leading zero is still five.
        row("system led", {"system", "led", "--period", "0x20", "--count", "5"},
            frameOf(0, "88 20 05"), 0);
        row("system led, decimal period", {"system", "led", "--period", "32", "--count", "05"},
            frameOf(0, "88 20 05"), 0);
        row("system led-r", {"system", "led-r"}, frameOf(0, "87 16 03"), 0);
        row("system buzzer", {"system", "buzzer"}, frameOf(0, "89 16 03"), 0);
        row("system mode", {"system", "mode", "passive"}, frameOf(0, "0F 02"), 0);
        row("mifare uid", {"mifare", "uid"}, frameOf(0, "25 26 00"), 0);
        // The byte after 25 picks the request: 26 reaches idle cards and 52 wakes halted ones too,
        // as in ISO 14443. The last byte is 01 with --halt and 00 without.
        row("mifare uid --all --halt", {"mifare", "uid", "--all", "--halt"}, frameOf(0, "25 52 01"),
            0);
        // The frame's order differs from the command line's: command 20, mode, count, block, then
        // the key. Block 16 becomes 10 and the count 04 stands before it, so swapping the two
        // would show at once.
        row("mifare read", {"mifare", "read", "--block", "16", "--count", "4", "--key", kKey},
            frameOf(0, "20 00 04 10 5C 3E 91 07 D4 6A"), 0);
        row("mifare read, block in hex",
            {"mifare", "read", "--block", "0x10", "--count", "0x4", "--key", kKey},
            frameOf(0, "20 00 04 10 5C 3E 91 07 D4 6A"), 0);
        // Leading zeros are still decimal: block 10, not 0x10.
        row("mifare read, block 010",
            {"mifare", "read", "--block", "010", "--count", "1", "--key", kKey},
            frameOf(0, "20 00 01 0A 5C 3E 91 07 D4 6A"), 0);
        // The mode byte is a sum of bits: 01 for --all and 02 for --key-b, so both together give
        // 03. The key is in lower case without spaces here and must come out as the same six
        // bytes.
        row("mifare read, key B, All",
            {"mifare", "read", "--block", "04", "--count", "1", "--key", "5c3e9107d46a", "--key-b",
             "--all"},
            frameOf(0, "20 03 01 04 5C 3E 91 07 D4 6A"), 0);
        // The key has the right length, so it passes the parameter check and is sent; the refusal
        // comes from the card, and the status is 1 and not 2.
        row("mifare read, wrong key",
            {"mifare", "read", "--block", "04", "--count", "1", "--key", "2B 7F 40 C6 19 E8"},
            frameOf(0, "20 00 01 04 2B 7F 40 C6 19 E8"), 1);
        row("mifare write",
            {"mifare", "write", "--block", "04", "--count", "1", "--key", kKey, "--data",
             "00112233445566778899AABBCCDDEEFF"},
            frameOf(0, "21 00 01 04 5C 3E 91 07 D4 6A 00 11 22 33 44 55 66 77 88 99 AA BB CC DD "
                       "EE FF"),
            0);
        // The value commands are 22 for init, 23 for dec and 24 for inc, each followed by mode,
        // sector, key and the four value bytes in the order they were typed. This row initialises
        // sector 1, yet the next one finds no value there: without a state= setting, nothing a run
        // writes is kept for the following run.
        row("mifare value init",
            {"mifare", "value", "init", "--sector", "01", "--value", "00 88 00 00", "--key", kKey},
            frameOf(0, "22 00 01 5C 3E 91 07 D4 6A 00 88 00 00"), 0);
        // A sector as shipped holds no value: the reader refuses.
        row("mifare value inc, no value there",
            {"mifare", "value", "inc", "--sector", "01", "--value", "00 20 00 00", "--key", kKey},
            frameOf(0, "24 00 01 5C 3E 91 07 D4 6A 00 20 00 00"), 1);
        row("mifare value dec, key B",
            {"mifare", "value", "dec", "--sector", "02", "--value", "01000000", "--key", kKey,
             "--key-b"},
            frameOf(0, "23 02 02 5C 3E 91 07 D4 6A 01 00 00 00"), 1);
        row("mifare halt", {"mifare", "halt"}, frameOf(0, "06"), 0);
        row("ultralight uid", {"ultralight", "uid"}, frameOf(0, "E3 00"), 0);
        // Pages are decimal like blocks, so page 10 goes out as 0A.
        row("ultralight read", {"ultralight", "read", "--page", "10", "--all"},
            frameOf(0, "E0 01 0A"), 0);
        row("ultralight write", {"ultralight", "write", "--page", "4", "--data", "DE AD BE EF"},
            frameOf(0, "E1 00 01 04 DE AD BE EF"), 0);
        // Page 3's bits can only be set: zeros set none and need no --force.
        row("ultralight page 3, no bit set",
            {"ultralight", "write", "--page", "3", "--data", "00000000"},
            frameOf(0, "E1 00 01 03 00 00 00 00"), 0);
        row("ultralight page 3 with --force",
            {"ultralight", "write", "--page", "3", "--data", "00000001", "--force"},
            frameOf(0, "E1 00 01 03 00 00 00 01"), 0);
        row("typeb request", {"typeb", "request"}, frameOf(0, "09"), 0);
        row("typeb attrib", {"typeb", "attrib", "--id", "41 30 0A 10"},
            frameOf(0, "0B 41 30 0A 10"), 0);
        row("typeb attrib, no such card", {"typeb", "attrib", "--id", "01020304"},
            frameOf(0, "0B 01 02 03 04"), 1);
        // The bytes may be given as separate words. The 03 after the command is their number,
        // which the program works out itself.
        row("typeb send", {"typeb", "send", "05", "00", "00"}, frameOf(0, "0D 03 05 00 00"), 0);
        row("typeb idcard id", {"typeb", "idcard", "id"}, frameOf(0, "26"), 0);
        row("typeb idcard file-id", {"typeb", "idcard", "file-id"}, frameOf(0, "27"), 0);
        // The byte after the command holds the ISO 15693 request flags: 02 for the high data rate,
        // 04 for inventory, 10 for the selected tag, 20 for an addressed request and 40 for the
        // option flag. Inventory is therefore 06, an addressed read 22, and "other" in a later row
        // 52.
        row("iso15693 inventory", {"iso15693", "inventory"}, frameOf(0, "10 06 00 00"), 0);
        row("iso15693 read", {"iso15693", "read", "--block", "01", "--count", "05"},
            frameOf(0, "11 02 01 05"), 0);
        row("iso15693 read, count 10 is ten blocks",
            {"iso15693", "read", "--block", "0", "--count", "10"}, frameOf(0, "11 02 00 0A"), 0);
        // The count is decimal 28, sent as 1C. The program's own ceiling lies higher, at the 59
        // blocks named in refusals_data.
        row("iso15693 read, the most one reply holds",
            {"iso15693", "read", "--block", "0", "--count", "28"}, frameOf(0, "11 02 00 1C"), 0);
        // Giving --uid is enough to turn the flags from 02 into 22, and the UID then follows the
        // block and the count.
        row("iso15693 read, addressed",
            {"iso15693", "read", "--block", "01", "--count", "01", "--uid", kUid},
            frameOf(0, "11 22 01 01 E0 04 01 00 12 34 56 78"), 0);
        // A write has the option flag set by default, so its flags are 42 where a read has 02.
        row("iso15693 write",
            {"iso15693", "write", "--block", "05", "--count", "01", "--data", "11223344"},
            frameOf(0, "12 42 05 01 11 22 33 44"), 0);
        row("iso15693 lock-block", {"iso15693", "lock-block", "--block", "05", "--force"},
            frameOf(0, "13 02 05"), 0);
        // The flags say that the request is addressed, but the frame ends after the block and
        // carries no UID. The program sends it as asked, and the reader's refusal gives status 1.
        row("iso15693 lock-block, addressed: no UID",
            {"iso15693", "lock-block", "--block", "05", "--flags", "uid", "--force"},
            frameOf(0, "13 22 05"), 1);
        row("iso15693 select", {"iso15693", "select", "--uid", kUid},
            frameOf(0, "15 22 E0 04 01 00 12 34 56 78"), 0);
        row("iso15693 afi-write", {"iso15693", "afi-write", "--afi", "06"}, frameOf(0, "17 02 06"),
            0);
        row("iso15693 afi-lock", {"iso15693", "afi-lock", "--flags", "ti", "--force"},
            frameOf(0, "18 42"), 0);
        row("iso15693 dsfid-write, addressed",
            {"iso15693", "dsfid-write", "--dsfid", "08", "--uid", kUid},
            frameOf(0, "19 22 08 E0 04 01 00 12 34 56 78"), 0);
        // "Other" asks for the selected tag, and none is selected.
        row("iso15693 dsfid-lock, select flag",
            {"iso15693", "dsfid-lock", "--flags", "other", "--force"}, frameOf(0, "1A 52"), 1);
        row("iso15693 info", {"iso15693", "info"}, frameOf(0, "1B 02"), 0);
        row("iso15693 security", {"iso15693", "security", "--block", "00", "--count", "05"},
            frameOf(0, "1C 02 00 05"), 0);
        // A full frame spelled out: AA, address 00, length 03 for the three bytes 88 16 03, a
        // check byte and BB. The check byte is the XOR of everything between AA and itself: 00 ^
        // 03 ^ 88 ^ 16 ^ 03 = 9E. The raw command sends what it is given, so the expected text is
        // written out here and not built by frameOf.
        row("raw", {"raw", "AA 00 03 88 16 03 9E BB"}, QStringLiteral("AA 00 03 88 16 03 9E BB"),
            0);
        // Reader addresses are hex even without 0x, unlike blocks and counts: "10" must reach the
        // frame as 0x10, not as ten. In the same way the highest address in the next row, 20, is
        // 0x20.
        row("another reader address", {"--address", "10", "system", "address"}, frameOf(0x10, "83"),
            0);
        row("the highest address", {"system", "address", "--set", "20"}, frameOf(0, "80 20"), 0);
        // The card refuses it (its block 0 is locked), but the frame goes out.
        row("block 0 with --force",
            {"mifare", "write", "--block", "0", "--count", "1", "--key", kKey, "--force", "--data",
             "3A7C91E532080400696A6B6C6D6E6F70"},
            frameOf(0, "21 00 01 00 5C 3E 91 07 D4 6A 3A 7C 91 E5 32 08 04 00 69 6A 6B 6C 6D 6E "
                       "6F 70"),
            1);
        // Access bits FF 07 80: the trailer's condition 001, its keys and bits
        // stay writable with key A.
        row("a trailer with sound access bits",
            {"mifare", "write", "--block", "7", "--count", "1", "--key", kKey, "--data",
             "5C3E9107D46AFF0780695C3E9107D46A"},
            frameOf(0, "21 00 01 07 5C 3E 91 07 D4 6A 5C 3E 91 07 D4 6A FF 07 80 69 5C 3E 91 07 "
                       "D4 6A"),
            0);
        row("another reader by --device", {"--device", "virtual:0", "system", "address"},
            frameOf(0, "83"), 0);
        // Everything after -- is data, and the separator itself must neither reach the frame nor
        // be counted: the length byte stays 03.
        row("words after --", {"typeb", "send", "--", "05", "00", "00"},
            frameOf(0, "0D 03 05 00 00"), 0);
    }
    void frames() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, frame);
        QFETCH(int, exit);
        const Run run = rfidctl(arguments);
        // The whole list is compared, so a second frame, such as a retry or an extra query, fails
        // the row just as a wrong one does.
        QCOMPARE(run.sent, QStringList{frame});
        QVERIFY2(run.exit == exit, qPrintable(QString::number(run.exit) + ' ' + run.err));
        // Setting the mode is the one command that may succeed without printing anything; for the
        // others an empty standard output means that the report got lost.
        QVERIFY(!run.out.isEmpty() || arguments.contains(QStringLiteral("mode")));
        // A failure says why on standard error; a success says nothing there.
        QCOMPARE(run.err.isEmpty(), exit == 0);
    }

    // Every parameter that does not fit is refused, naming its option,
    // before anything is sent.
    void refusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        auto row = [](const char *name, QStringList arguments, const char *named) {
            QTest::newRow(name) << arguments << QString::fromLatin1(named);
        };
        row("key of 5 bytes",
            {"mifare", "read", "--block", "04", "--count", "1", "--key", "5C 3E 91 07 D4"},
            "--key");
        // Thirteen digits cannot be split into bytes. The parser must refuse them and not drop the
        // last digit, which would leave a key that works.
        row("key of 13 hex digits",
            {"mifare", "read", "--block", "4", "--count", "1", "--key", "5C3E9107D46A1"}, "--key");
        row("key with a letter too many",
            {"mifare", "read", "--block", "04", "--count", "1", "--key", "5C 3E 91 07 D4 6AX"},
            "--key");
        row("block not hex",
            {"mifare", "read", "--block", "1G", "--count", "1", "--key", "5C3E9107D46A"},
            "--block");
        row("count out of range",
            {"mifare", "read", "--block", "04", "--count", "5", "--key", "5C3E9107D46A"},
            "--count");
        // Two blocks need 32 bytes and the data has 16, so the count and the data contradict each
        // other; the message names the data.
        row("data not 16 x count bytes",
            {"mifare", "write", "--block", "04", "--count", "2", "--key", "5C3E9107D46A", "--data",
             "00112233445566778899AABBCCDDEEFF"},
            "--data");
        row("missing key", {"mifare", "read", "--block", "04", "--count", "1"}, "--key");
        row("value of 3 bytes",
            {"mifare", "value", "init", "--sector", "01", "--value", "00 88 00", "--key",
             "5C3E9107D46A"},
            "--value");
        row("ultralight page 16", {"ultralight", "read", "--page", "16"}, "--page");
        // The option flag alone gives flags 42, without the 20 that announces a UID. Sending the
        // UID anyway would give a frame whose flags deny its content, so the pair is refused; the
        // next row is the reverse case.
        row("uid without addressed flags",
            {"iso15693", "read", "--block", "01", "--count", "01", "--flags", "ti", "--uid",
             "E004010012345678"},
            "--uid");
        row("addressed without a uid", {"iso15693", "info", "--flags", "uid"}, "--uid");
        row("format code 04", {"format", "set", "--format", "04"}, "--format");
        row("buzzer neither", {"format", "set", "--buzzer", "loud"}, "--buzzer");
        row("baud rate not in the list", {"system", "baud", "4800"}, "RATE");
        // The limit is 0x20. The value typed as 21 would pass if it were read as decimal, since 21
        // is less than 32, so this row also guards the hex reading of addresses.
        row("address above 20", {"--address", "21", "system", "address"}, "--address");
        row("new address 21", {"system", "address", "--set", "21"}, "--set");
        row("new address FF", {"system", "address", "--set", "FF"}, "--set");
        // 3E would be a valid block as 0x3E. Without the prefix it is refused instead of guessed
        // at, because "10" typed by the same user means ten.
        row("block given in hex without 0x",
            {"mifare", "read", "--block", "3E", "--count", "1", "--key", "5C3E9107D46A"},
            "--block");
        row("negative block",
            {"mifare", "read", "--block", "-1", "--count", "1", "--key", "5C3E9107D46A"},
            "--block");
        row("block past 255",
            {"mifare", "read", "--block", "256", "--count", "1", "--key", "5C3E9107D46A"},
            "--block");
        // Block 254 and a count of 4 are each allowed by themselves, but the run would end at
        // block 257, which does not fit the frame's one-byte block number.
        row("blocks run past 255",
            {"mifare", "read", "--block", "254", "--count", "4", "--key", "5C3E9107D46A"},
            "--count");
        row("block 0 without --force",
            {"mifare", "write", "--block", "0", "--count", "1", "--key", "5C3E9107D46A", "--data",
             "3A7C91E532080400696A6B6C6D6E6F70"},
            "--force");
        // Block 0 is guarded wherever a run touches it, also when it is written as 0x0. The 64
        // digits are 32 bytes, the right amount for two blocks, so the size check cannot be what
        // refuses this row.
        row("block 0 within a run",
            {"mifare", "write", "--block", "0x0", "--count", "2", "--key", "5C3E9107D46A", "--data",
             QString(64, QLatin1Char('0'))},
            "block 0");
        // Each from FF 07 80, the transport bits, with one group's bits or
        // their inverted copy changed alone.
        const struct {
            const char *name;
            const char *bits;
        } mismatches[] = {{"trailer, C1 not its inverted copy", "FF1780"},
                          {"trailer, inverted C1 changed", "FE0780"},
                          {"trailer, C2 not its inverted copy", "FF0781"},
                          {"trailer, inverted C2 changed", "EF0780"},
                          {"trailer, C3 not its inverted copy", "FF0790"},
                          {"trailer, inverted C3 changed", "FF0680"}};
        // The three bytes hold, nibble by nibble, inverted C2 and inverted C1, then C1 and
        // inverted C3, then C3 and C2. In FF 17 80, for example, C1 has become 1 while its
        // inverted copy is still F instead of E. Each of the six nibbles is changed once, so a
        // check that forgets one of them fails its row.
        for (const auto &m : mismatches)
            row(m.name,
                {"mifare", "write", "--block", "7", "--count", "1", "--key", "5C3E9107D46A",
                 "--data",
                 QStringLiteral("5C3E9107D46A") + QLatin1String(m.bits) +
                     QStringLiteral("695C3E9107D46A")},
                "inverted copies");
        // 00 F0 FF is condition 111 for every block: never written again.
        row("trailer that fixes the access bits for good",
            {"mifare", "write", "--block", "4", "--count", "4", "--key", "5C3E9107D46A", "--data",
             QString(96, QLatin1Char('0')) + "5C3E9107D46A00F0FF695C3E9107D46A"},
            "can never be written again");
        // Page 2 keeps its lock bits in the last two bytes, here 0F 00. A bit once set there
        // cannot be cleared again, which is why this page needs --force when any are given.
        row("ultralight lock bits without --force",
            {"ultralight", "write", "--page", "2", "--data", "E9480F00"}, "lock bits");
        // Each write that cannot be undone says what it would do.
        row("ultralight one-time bits without --force",
            {"ultralight", "write", "--page", "3", "--data", "00000001"},
            "writing 00000001 would set them for good and needs --force");
        row("iso15693 lock-block without --force", {"iso15693", "lock-block", "--block", "5"},
            "this would lock block 5 for good");
        row("iso15693 afi-lock without --force", {"iso15693", "afi-lock"},
            "this would lock the AFI for good");
        row("iso15693 dsfid-lock without --force", {"iso15693", "dsfid-lock", "--uid", kUid},
            "this would lock the DSFID for good");
        // The three ceilings here fit one room of 238 bytes in the reply. Plain blocks take 4
        // bytes: 59 of them make 236 and 60 would make 240. With the option flag each block brings
        // a status byte: 47 times 5 is 235 and 48 times 5 is 240. The security query has one byte
        // a block, hence 238.
        row("count past what one reply holds",
            {"iso15693", "read", "--block", "0", "--count", "0xFF"}, "at most 59");
        row("count past one reply with the option flag",
            {"iso15693", "read", "--block", "0", "--count", "48", "--flags", "ti"}, "at most 47");
        row("security count past one reply",
            {"iso15693", "security", "--block", "0", "--count", "239"}, "at most 238");
        // For a write the request is what runs out of room. Nine bytes surround the data: AA,
        // address, length, command, flags, block, count, check byte and BB. With 61 blocks the
        // frame is 244 + 9 = 253 bytes; with 62 it would be 257, past the 255 allowed.
        row("write count past one frame",
            {"iso15693", "write", "--block", "0", "--count", "62", "--data",
             QString(62 * 8, QLatin1Char('0'))},
            "at most 61");
        row("device that names no reader", {"--device", "virtual:5", "system", "address"},
            "--device");
        row("device that is no reader id", {"--device", "bogus", "mifare", "uid"}, "--device");
        row("unknown command under a family", {"mifare", "bogus"}, "mifare bogus");
        // A family without a command is answered with the commands it has, so the expected text is
        // the start of that list and not the word typed.
        row("a family alone", {"mifare"}, "uid, read");
        row("trace and verbose", {"--trace", "/tmp/x", "-v", "mifare", "uid"}, "--verbose");
        row("unknown short option", {"-x", "mifare", "uid"}, "-x");
        // Seven bytes surround the data of this command: AA, address, length, 0D, the data count,
        // check byte and BB. So 248 bytes fill a frame of 255, and 249 are one too many.
        row("send data of 249 bytes", {"typeb", "send", QString(249 * 2, QLatin1Char('7'))},
            "typeb send");
        row("raw of 256 bytes", {"raw", QString(256 * 2, QLatin1Char('7'))}, "raw");
        // A misspelled option must not be dropped silently: the rest, "system address", is a valid
        // command that would run and read the address where the user meant to set it.
        row("unknown option", {"system", "address", "--sett", "05"}, "--sett");
        row("option of another command", {"system", "address", "--key", "5C3E9107D46A"}, "--key");
        row("unknown command", {"system", "reboot"}, "system");
        row("no command", {}, "no command");
        row("a flag with a value", {"--json=yes", "format", "get"}, "--json");
        row("option without its value", {"system", "address", "--set"}, "--set");
        row("candidates and every HID device", {"readers", "--candidates", "--all-hid"},
            "--candidates or --all-hid");
    }
    void refusals() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const Run run = rfidctl(arguments);
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        // Without --json a refusal leaves standard output empty, so a script that reads it never
        // mistakes an error text for a result.
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    // Reader ids that name no reader the backend may use: exit 2, nothing
    // sent, never another reader instead. An empty --device does not fall
    // back to RFID_READER_DEVICE; the virtual backend takes no real
    // reader's id; "usb:zz" is no reader id at all.
    void readerIdsRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("deviceSetting");
        QTest::addColumn<QString>("named");
        const QStringList address{"system", "address"};
        QTest::newRow("empty --device")
            << QStringList{"--device", ""} + address << "virtual" << QString() << "an empty id";
        // The variable names a reader that exists, so falling back to it would succeed without a
        // word. An empty option, as an unset shell variable produces, must stop the run.
        QTest::newRow("empty --device beside RFID_READER_DEVICE")
            << QStringList{"--device", ""} + address << "virtual"
            << "virtual:0"
            << "an empty id";
        QTest::newRow("empty --device of provision")
            << QStringList{"provision", "--device", "", "-"} << "virtual" << QString()
            << "an empty id";
        QTest::newRow("empty --device of watch")
            << QStringList{"watch", "--device", "", "--count", "1"} << "virtual" << QString()
            << "an empty id";
        // The option --reader wins over RFID_READER, which says hid here: the id is judged as one
        // for the virtual backend. In the next row the backend comes from the environment and the
        // outcome is the same.
        QTest::newRow("a USB id under --reader virtual")
            << QStringList{"--reader", "virtual", "--device", "usb:1-1"} + address << "hid"
            << QString() << "'usb:1-1' is not a virtual reader";
        QTest::newRow("a PC/SC id under RFID_READER=virtual")
            << QStringList{"--device", "pcsc:reader 0"} + address << "virtual" << QString()
            << "'pcsc:reader 0' is not a virtual reader";
        // When the id comes from the environment, the message starts with the variable's name,
        // since nothing on the command line would lead the user to it.
        QTest::newRow("RFID_READER_DEVICE with a USB id under the virtual backend")
            << address << "virtual"
            << "usb:1-1"
            << "RFID_READER_DEVICE: 'usb:1-1' is not a virtual reader";
        QTest::newRow("watch --device with a USB id under the virtual backend")
            << QStringList{"watch", "--device", "usb:1-1", "--count", "1"} << "virtual" << QString()
            << "'usb:1-1' is not a virtual reader";
        QTest::newRow("no reader id at all under the HID backend")
            << QStringList{"--device", "usb:zz"} + address << "hid" << QString()
            << "'usb:zz' names no reader";
    }
    void readerIdsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, backend);
        QFETCH(QString, deviceSetting);
        QFETCH(QString, named);
        const Run run =
            withEnvironment(arguments, {{QStringLiteral("RFID_READER"), backend},
                                        {QStringLiteral("RFID_READER_DEVICE"), deviceSetting}});
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    // A command that changes the card and fails says what did not happen, in
    // rfidctl's message and its JSON; the report's lines stay the page's.
    // No card in the field is the kind "no card" for every family.
    void failuresSayWhatFailed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstLine");
        // Block 4 with a count of 2 must be reported as "blocks 4 to 5", with the last block
        // worked out from the count. A single block is named alone, as in the iso15693 row below.
        QTest::newRow("mifare write, wrong key")
            << QStringList{"mifare",  "write",
                           "--block", "4",
                           "--count", "2",
                           "--key",   "2B7F40C619E8",
                           "--data",  QString(64, QLatin1Char('0'))}
            << QString() << "failure"
            << "failed to write blocks 4 to 5: the reader answered"
            << "读卡失败   t";
        QTest::newRow("mifare value inc, no value there")
            << QStringList{"mifare",  "value",    "inc",   "--sector", "1",
                           "--value", "01000000", "--key", kKey}
            << QString() << "failure"
            << "failed to increment the value of sector 1: "
            << "读卡失败   t";
        QTest::newRow("mifare value dec, no card")
            << QStringList{"mifare",  "value",    "dec",   "--sector", "2",
                           "--value", "01000000", "--key", kKey}
            << "mifare=out"
            << "no card"
            << "failed to decrement the value of sector 2: no card in the field: "
            << "读卡失败   t";
        QTest::newRow("mifare value init, no card")
            << QStringList{"mifare",  "value",    "init",  "--sector", "2",
                           "--value", "01000000", "--key", kKey}
            << "mifare=out"
            << "no card"
            << "failed to initialise the value of sector 2"
            << "读卡失败   t";
        QTest::newRow("ultralight write of a page it refuses")
            << QStringList{"ultralight", "write", "--page", "1", "--data", "00000000"} << QString()
            << "failure"
            << "failed to write page 1: "
            << "写卡操作失败   t";
        // Tags are in the field, but the flags address the selected one and none is selected, so
        // nobody answers. That counts as the kind "no card", the same as an empty field.
        QTest::newRow("iso15693 write, no tag selected")
            << QStringList{"iso15693", "write",  "--block",  "5",       "--count",
                           "1",        "--data", "00000000", "--flags", "other"}
            << QString() << "no card"
            << "failed to write block 5: no card in the field"
            << "写卡失败   t";
        // A read changes nothing, so its message starts with the cause directly and has no "failed
        // to write" in front.
        QTest::newRow("a read without a card: no card, nothing failed to be written")
            << QStringList{"ultralight", "read", "--page", "4"} << "ultralight=out,mifare=out"
            << "no card"
            << "no card in the field: the reader answered with a failure: 83"
            << "读卡失败   t";
    }
    void failuresSayWhatFailed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, settings);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, firstLine);
        // The same command runs twice, as text and with --json. Both wordings must start alike;
        // the text form merely puts the program's name before it.
        const Run text = rfidctl(arguments, settings);
        QCOMPARE(text.exit, 1);
        QVERIFY2(text.err.startsWith(QStringLiteral("rfidctl: ") + message), qPrintable(text.err));
        // The report's line carries the time of day. It is replaced by a plain t, so that the rest
        // of the line can be compared exactly.
        static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [AP]M"));
        QCOMPARE(text.out.section('\n', 0, 0).replace(stamp, QStringLiteral("t")), firstLine);
        const Run json = rfidctl(QStringList{"--json"} + arguments, settings);
        const QJsonObject error =
            QJsonDocument::fromJson(json.out.toUtf8()).object().value("error").toObject();
        QCOMPARE(error.value("kind").toString(), kind);
        QVERIFY2(error.value("message").toString().startsWith(message), qPrintable(json.out));
    }

    // watch and collect name their ending with the same words, and say the
    // ending that happened: a register that cannot be written is no --count.
    void endings() {
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(m_dir.filePath("ending-trace.txt")));
        for (const QStringList &shape : {QStringList{}, QStringList{"--jsonl"}}) {
            // /dev/full can be opened like any file but fails each write with "No space left on
            // device". The first card seen could satisfy --count 1 as well, so the run has two
            // possible endings and must report the failed write, both in words and as JSON.
            p.start(rfidctlProgram(),
                    QStringList{"watch", "--out", "/dev/full", "--count", "1"} + shape);
            QVERIFY(p.waitForFinished(20000));
            QCOMPARE(p.exitCode(), 4);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(!err.contains("--count") && !err.contains("\"count\""), qPrintable(err));
            QVERIFY2(err.contains(shape.isEmpty() ? "ended by output that could not be written"
                                                  : "\"ended_by\":\"output\""),
                     qPrintable(err));
        }
        // Every kind of card is taken out of the field, so nothing can be reported and the time
        // limit alone ends the run. That is status 3, like a reader that does not answer.
        const Run watch = rfidctl({"watch", "--jsonl", "--timeout", "1"},
                                  "mifare=out,ultralight=out,typeb=out,idcard=out,iso15693_tags=0");
        QCOMPARE(watch.exit, 3);
        QVERIFY2(watch.err.contains("\"ended_by\":\"timeout\""), qPrintable(watch.err));
        // No broker listens there: collect ends by its --timeout too.
        const Run collect = rfidctl({"--json", "collect", "--mqtt", "mqtt://127.0.0.1:9", "--db",
                                     m_dir.filePath("ending.sqlite"), "--timeout", "1"});
        // With --json the result object goes to standard output, while the sentence about the
        // ending stays on standard error. The two have to agree.
        const QJsonObject o = QJsonDocument::fromJson(collect.out.toUtf8()).object();
        QCOMPARE(o.value("ended_by").toString(), QStringLiteral("timeout"));
        QVERIFY2(collect.err.contains("ended by --timeout"), qPrintable(collect.err));
    }

    void json() {
        const Run read =
            rfidctl({"--json", "mifare", "read", "--block", "04", "--count", "1", "--key", kKey});
        QCOMPARE(read.exit, 0);
        QJsonParseError error{};
        const QJsonObject o = QJsonDocument::fromJson(read.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("ok").toBool(), true);
        QCOMPARE(o.value("status").toString(), QStringLiteral("00"));
        QCOMPARE(o.value("sent").toString(),
                 QString(frameOf(0, "20 00 01 04 5C 3E 91 07 D4 6A")).remove(' '));
        // The reply decodes as AA, address 00, length 15, status 00 and then the card's UID.
        // Length 0x15 is 21: one status byte, four UID bytes and the sixteen data bytes of one
        // block. The uid, data and status fields checked around this line are cut from it.
        QVERIFY(o.value("reply").toString().startsWith(QStringLiteral("AA0015003A7C91E5")));
        QCOMPARE(o.value("uid").toString(), QStringLiteral("3A7C91E5"));
        QCOMPARE(o.value("data").toString(), QString(32, QLatin1Char('0')));
        QCOMPARE(o.value("lines").toArray().size(),
                 4); // three entries, the last with an empty line

        const Run refused = rfidctl(
            {"--json", "mifare", "read", "--block", "04", "--count", "1", "--key", "2B7F40C619E8"});
        QCOMPARE(refused.exit, 1);
        const QJsonObject f = QJsonDocument::fromJson(refused.out.toUtf8()).object();
        QCOMPARE(f.value("ok").toBool(), false);
        QCOMPARE(f.value("status").toString(), QStringLiteral("01"));
        const QJsonObject e = f.value("error").toObject();
        QCOMPARE(e.value("kind").toString(), QStringLiteral("failure"));
        QCOMPARE(e.value("code").toString(), QStringLiteral("8C"));
        QVERIFY(e.value("message").toString().contains(QStringLiteral("密码认证没通过....")));
        // QJsonValue tells a missing key from a null one, and isNull() is false for a missing key.
        // The successful object must therefore carry "error" with the value null, so that a
        // consumer finds the same keys in both cases.
        QVERIFY(o.value("error").isNull());
        // The default of -1 comes back when the value is missing or is a string, so "4" in quotes
        // would fail here.
        QCOMPARE(o.value("block").toInt(-1), 4); // numbers as JSON numbers
        QCOMPARE(o.value("count").toInt(-1), 1);

        const Run format = rfidctl({"--json", "format", "get"});
        const QJsonObject g = QJsonDocument::fromJson(format.out.toUtf8()).object();
        QCOMPARE(g.value("format").toObject().value("code").toString(), QStringLiteral("0F"));
        QCOMPARE(g.value("buzzer").toString(), QStringLiteral("big"));
        QVERIFY(g.value("custom_byte").isNull());
        QCOMPARE(g.value("enter_after").toBool(), false);

        const Run inventory = rfidctl({"--json", "iso15693", "inventory"});
        const QJsonObject i = QJsonDocument::fromJson(inventory.out.toUtf8()).object();
        QCOMPARE(i.value("cards").toArray(), (QJsonArray{QStringLiteral("E004010012345678"),
                                                         QStringLiteral("E00700001A2B3C4D")}));
        QCOMPARE(i.value("count").toInt(-1), 2);

        // A usage error under --json is one object too, and nothing is sent.
        const Run usage = rfidctl({"--json", "system", "address", "--set", "21"});
        QCOMPARE(usage.exit, 2);
        QVERIFY(usage.sent.isEmpty());
        const QJsonObject u = QJsonDocument::fromJson(usage.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The default is the opposite of what is expected: a missing "ok" would read as true and
        // fail.
        QCOMPARE(u.value("ok").toBool(true), false);
        QVERIFY(u.value("status").isNull());
        QCOMPARE(u.value("error").toObject().value("kind").toString(), QStringLiteral("usage"));
        QVERIFY(u.value("error").toObject().value("message").toString().contains("--set"));

        // --json and --quiet each claim the form of standard output and exclude one another. The
        // refusal still comes as a JSON object, since --json was asked for.
        const Run both = rfidctl({"--json", "-q", "mifare", "uid"});
        QCOMPARE(both.exit, 2);
        QVERIFY(QJsonDocument::fromJson(both.out.toUtf8())
                    .object()
                    .value("error")
                    .toObject()
                    .value("message")
                    .toString()
                    .contains("--quiet"));

        // Without a reply the status is null, and the error says which.
        const Run silent = rfidctl({"--json", "system", "address"}, QStringLiteral("fault=silent"));
        const QJsonObject n = QJsonDocument::fromJson(silent.out.toUtf8()).object();
        // contains() is checked as well to make the rule plain: the key stays in the object even
        // when there was no reply to take a status from.
        QVERIFY(n.contains("status") && n.value("status").isNull());
        QCOMPARE(n.value("error").toObject().value("kind").toString(), QStringLiteral("no answer"));
        // A reply too short to hold a status byte has none either.
        const Run cut = rfidctl({"--json", "system", "address"}, QStringLiteral("fault=raw:AA00"));
        QVERIFY(QJsonDocument::fromJson(cut.out.toUtf8()).object().value("status").isNull());
    }

    // The ISO 15693 UID as every command gives it: the one info shows is the
    // one --uid takes.
    void iso15693UidOrder() {
        const Run info = rfidctl({"--json", "iso15693", "info"});
        const QString uid =
            QJsonDocument::fromJson(info.out.toUtf8()).object().value("uid").toString();
        QCOMPARE(uid, kUid);
        // The UID that info printed is fed back unchanged. It names a tag only if the output and
        // --uid agree on the byte order; a reversed UID would find nobody and end with status 1.
        const Run addressed = rfidctl({"iso15693", "info", "--uid", uid});
        QCOMPARE(addressed.exit, 0);
        // Its text line too, and the JSON's lines: never the order the tag
        // sends it in.
        const QString asSent = QStringLiteral("78563412000104E0");
        QVERIFY2(addressed.out.contains(QLatin1Char(' ') + kUid + QLatin1Char('\n')) &&
                     !addressed.out.contains(asSent),
                 qPrintable(addressed.out));
        const QJsonArray lines =
            QJsonDocument::fromJson(info.out.toUtf8()).object().value("lines").toArray();
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [&](const QJsonValue &l) { return l.toString().endsWith(kUid); }));
        QVERIFY(std::none_of(lines.begin(), lines.end(),
                             [&](const QJsonValue &l) { return l.toString().contains(asSent); }));
    }

    // The tag's DSFID and AFI, written with values of their own, each in its
    // field of the system information: in the JSON and in the log's lines.
    void iso15693DsfidAndAfiApart() {
        // The state file carries the card's memory from one process to the next. Without it the
        // two writes would be gone when info runs, as each run would begin with a card as shipped.
        const QString state = QStringLiteral("state=") + m_dir.filePath("iso15693.state");
        QCOMPARE(rfidctl({"iso15693", "dsfid-write", "--dsfid", "08"}, state).exit, 0);
        QCOMPARE(rfidctl({"iso15693", "afi-write", "--afi", "06"}, state).exit, 0);
        const Run info = rfidctl({"--json", "iso15693", "info"}, state);
        QCOMPARE(info.exit, 0);
        const QJsonObject o = QJsonDocument::fromJson(info.out.toUtf8()).object();
        // The two values differ on purpose: with equal ones, fields that had changed places would
        // go unnoticed.
        QCOMPARE(o.value("dsfid").toString(), QStringLiteral("08"));
        QCOMPARE(o.value("afi").toString(), QStringLiteral("06"));
        const QJsonArray lines = o.value("lines").toArray();
        QVERIFY2(lines.contains(QStringLiteral("  DSFID值为： 08")) &&
                     lines.contains(QStringLiteral("  AFI值为： 06")),
                 qPrintable(info.out));
    }

    // -q: the value alone; a command without one prints nothing.
    void quiet_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        // The switch is accepted after the command as well as before it, which the next row tries.
        // The value is plain hex with one line break, ready for a shell variable.
        QTest::newRow("mifare uid") << QStringList{"mifare", "uid", "-q"} << "3A7C91E5\n";
        QTest::newRow("--quiet first")
            << QStringList{"--quiet", "ultralight", "uid"} << "5E31A7C2094B86\n";
        QTest::newRow("inventory, a UID a line")
            << QStringList{"iso15693", "inventory", "-q"} << "E004010012345678\nE00700001A2B3C4D\n";
        QTest::newRow("read") << QStringList{"-q",      "mifare", "read",  "--block", "1",
                                             "--count", "1",      "--key", kKey}
                              << QString(32, QLatin1Char('0')) + "\n";
        QTest::newRow("a write has no value")
            << QStringList{"-q", "ultralight", "write", "--page", "4", "--data", "01020304"}
            << QString();
        QTest::newRow("a failure prints nothing")
            << QStringList{"-q",      "mifare", "read",  "--block",     "4",
                           "--count", "1",      "--key", "2B7F40C619E8"}
            << QString();
    }
    void quiet() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const Run run = rfidctl(arguments);
        // The output is compared whole, so a time stamp, a label or a missing line break fails the
        // row. An empty output covers two cases, a write that has no value and a failure, which a
        // script has to tell apart by the exit status.
        QCOMPARE(run.out, out);
    }

    // Standard output that cannot be written is no success.
    void outputThatCannotBeWritten() {
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(m_dir.filePath("full-trace.txt")));
        // Small output usually sits in a buffer, and the error of /dev/full appears when that is
        // flushed. The program has to check the flush too, or it would report success for a result
        // nobody received.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(rfidctlProgram(), {"system", "address"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("standard output"));
    }

    // --trace: refused before anything is sent when it cannot be opened;
    // "-" and --verbose put it on standard error.
    void traceOption() {
        const Run refused = rfidctl({"--trace", m_dir.filePath("none/trace.txt"), "mifare", "uid"});
        QCOMPARE(refused.exit, 4);
        // run.sent comes from the library's trace, which is separate from the file given to
        // --trace. It can therefore prove that nothing was sent even though the option's own trace
        // never existed.
        QVERIFY(refused.sent.isEmpty());
        QVERIFY2(refused.err.contains("--trace"), qPrintable(refused.err));

        const QString file = m_dir.filePath("own-trace.txt");
        QFile::remove(file);
        QCOMPARE(rfidctl({"--trace", file, "system", "address"}).exit, 0);
        QCOMPARE(traceFrames(file), QStringList{frameOf(0, "83")});
        // The second argument picks the direction: " < " marks received frames, while the default
        // used above gives the sent ones. One command makes one of each.
        QCOMPARE(traceFrames(file, " < ").size(), 1);

        for (const QStringList &arguments : {QStringList{"--trace", "-", "system", "address"},
                                             QStringList{"-v", "system", "address"}}) {
            const Run run = rfidctl(arguments);
            QCOMPARE(run.exit, 0);
            // The trace goes to standard error so that standard output keeps just the result; the
            // last check of the loop makes sure no trace line strays there. The reply's beginning
            // shows address 00, length 0A and status 00.
            QVERIFY2(run.err.contains(QStringLiteral(" > ") + frameOf(0, "83")),
                     qPrintable(run.err));
            QVERIFY(run.err.contains(QStringLiteral(" < AA 00 0A 00")));
            QVERIFY(!run.out.contains(QStringLiteral(" > ")));
        }
    }

    // Exit 3, and the line on standard error says which of the three.
    void noReaderNoAnswerLostPacket() {
        const Run silent = rfidctl({"system", "address"}, QStringLiteral("fault=silent"));
        QCOMPARE(silent.exit, 3);
        QVERIFY2(silent.err.contains(QStringLiteral("no answer")), qPrintable(silent.err));
        // The line goes on with a time after the first space, so just the part before it is
        // compared.
        QCOMPARE(silent.out.split('\n').first().section(' ', 0, 0),
                 QStringLiteral("通讯错误，没有接收到数据.."));

        // This reply is well formed: length 02 matches its two bytes 02 83, and the check byte 83
        // is 00 ^ 02 ^ 02 ^ 83. It is therefore the answer itself, with 02 where a success has 00,
        // that makes it a lost packet, and not damage on the way.
        const Run lost = rfidctl({"system", "address"}, QStringLiteral("fault=raw:AA0002028383BB"));
        QCOMPARE(lost.exit, 3);
        QVERIFY2(lost.err.contains(QStringLiteral("lost packet")), qPrintable(lost.err));

        const Run none = rfidctl({"system", "address"}, QStringLiteral("fault=short"));
        QCOMPARE(none.exit, 3);
        QVERIFY2(none.err.contains(QStringLiteral("no reader")), qPrintable(none.err));
        QVERIFY(none.out.startsWith(QStringLiteral("无有效数据，请检查设备是否联接....\n")));
    }

    void helpAndVersion() {
        // Help is answered at each level, for the program, a family and a single command, in the
        // long and the short spelling. "mifare read --help" must work although the options that
        // command needs are missing, so help has to be decided before the parameters are checked.
        for (const QStringList &arguments :
             {QStringList{"--help"}, QStringList{"mifare", "--help"},
              QStringList{"mifare", "read", "--help"}, QStringList{"-h"},
              QStringList{"mifare", "read", "-h"}}) {
            const Run run = rfidctl(arguments);
            QCOMPARE(run.exit, 0);
            QVERIFY(run.out.startsWith(QStringLiteral("usage: rfidctl")));
            // A summary: the reference is the manual page.
            QVERIFY2(run.out.endsWith(QStringLiteral(": man rfidctl\n")), qPrintable(run.out));
            QVERIFY(run.sent.isEmpty());
        }
        QVERIFY(rfidctl({"mifare", "read", "--help"}).out.contains(QStringLiteral("--key HEX")));
        QVERIFY(rfidctl({"--help"}).out.contains(QStringLiteral("hex with 0x")));
        for (const char *option : {"--version", "-V"}) {
            const Run version = rfidctl({option});
            QCOMPARE(version.exit, 0);
            QVERIFY(version.out.startsWith(QStringLiteral("rfidctl ")));
        }
        // Under --json both are one object, as every other output is.
        const Run version = rfidctl({"--json", "-V"});
        QCOMPARE(version.exit, 0);
        const QJsonObject v = QJsonDocument::fromJson(version.out.toUtf8()).object();
        QCOMPARE(v.value("ok").toBool(), true);
        // The version in the JSON object must be the one the text prints, so the text is rebuilt
        // from it and compared whole, line break included.
        QCOMPARE(QStringLiteral("rfidctl ") + v.value("version").toString() + '\n',
                 rfidctl({"--version"}).out);
        const Run help = rfidctl({"mifare", "read", "--help", "--json"});
        QCOMPARE(help.exit, 0);
        const QJsonObject h = QJsonDocument::fromJson(help.out.toUtf8()).object();
        // The object carries the complete help text and, beside it, the same options in a
        // structured form. Here --json stands after --help, so the order of the two must not
        // matter.
        QCOMPARE(h.value("help").toString(), rfidctl({"mifare", "read", "--help"}).out);
        const QJsonArray commands = h.value("commands").toArray();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0]["command"].toString(), QStringLiteral("mifare read"));
        const QJsonArray options = commands[0]["options"].toArray();
        QVERIFY(std::any_of(options.begin(), options.end(), [](const QJsonValue &o) {
            return o["name"] == QStringLiteral("--key") && o["value"] == QStringLiteral("HEX");
        }));
        QVERIFY(!h.value("common_options").toArray().isEmpty());
    }

    // The site module (the broker, the register) is loaded for watch --mqtt
    // and collect only: a copy of rfidctl and usb.so without it runs every
    // other command, checks the site options it keeps itself, and names the
    // missing module as a failure; with the module beside it, the module's
    // own checks answer.
    void siteModuleOnlyForItsCommands_data() {
        QTest::addColumn<bool>("module");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("said");
        // Port 0 is a mistake that the site module finds, not rfidctl itself. The same command
        // line thus shows who answered: status 2 with the port message means the module was
        // loaded, and status 1 means it was not there to check anything.
        const QStringList collect{"collect", "--mqtt", "mqtt://localhost:0", "--db", "r.sqlite"};
        const QStringList watch{"watch", "--mqtt", "mqtt://localhost:0", "--count", "1"};
        const QString port = QStringLiteral("--mqtt: port 0 is not from 1 to 65535");
        const QString missing = QStringLiteral("cannot load the site module: ");
        QTest::newRow("system address") << false << QStringList{"system", "address"} << 0 << "";
        QTest::newRow("watch without --mqtt")
            << false << QStringList{"watch", "--count", "1", "--timeout", "10"} << 0
            << "ended by --count";
        // This check belongs to rfidctl and has to work without the module, which is why it ends
        // with status 2 and not with a complaint about loading.
        QTest::newRow("watch's option without --mqtt")
            << false << QStringList{"watch", "--topic", "t"} << 2 << "--topic needs --mqtt";
        QTest::newRow("collect --help") << false << QStringList{"collect", "--help"} << 0 << "";
        QTest::newRow("collect, no module") << false << collect << 1 << missing;
        QTest::newRow("watch --mqtt, no module") << false << watch << 1 << missing;
        QTest::newRow("collect, module") << true << collect << 2 << port;
        QTest::newRow("watch --mqtt, module") << true << watch << 2 << port;
    }
    void siteModuleOnlyForItsCommands() {
        QFETCH(bool, module);
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, said);
        // Two folders are kept apart because rows of both kinds run one after another: a site.so
        // copied for one row would otherwise be found by a row that needs it to be missing.
        const QString folder =
            m_dir.filePath(module ? QStringLiteral("with-site") : QStringLiteral("without-site"));
        QVERIFY(QDir().mkpath(folder));
        const QString built = QCoreApplication::applicationDirPath();
        QStringList files{QStringLiteral("rfidctl"), QStringLiteral("usb.so")};
        if (module)
            files << QStringLiteral("site.so");
        // Rows with the same setting share a folder, and QFile::copy refuses to overwrite, so a
        // file that is already there is left alone. The copies are taken from beside the test
        // program, where the build has to put them.
        for (const QString &file : files)
            if (!QFile::exists(folder + QLatin1Char('/') + file))
                QVERIFY(
                    QFile::copy(built + QLatin1Char('/') + file, folder + QLatin1Char('/') + file));
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(m_dir.filePath(QStringLiteral("trace.txt"))));
        // The rows name the database as r.sqlite without a folder, so a run that got as far as
        // creating it would leave it in the temporary directory and not in the source tree.
        p.setWorkingDirectory(m_dir.path());
        // The copy is started and not rfidctlProgram(), since the modules are looked for beside
        // the running program; the path expected in the last check follows from that.
        p.start(folder + QStringLiteral("/rfidctl"), arguments);
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitCode() == exit, qPrintable(QString::number(p.exitCode()) + u' ' + err));
        // A row without an expected text demands a silent standard error, so a warning about the
        // absent module fails the commands that do not need it.
        if (said.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else
            QVERIFY2(err.contains(said), qPrintable(err));
        if (said == QStringLiteral("cannot load the site module: "))
            QVERIFY2(err.contains(folder + QStringLiteral("/site.so")), qPrintable(err));
    }
};

// The guiless form creates a QCoreApplication, so the tests run without a display and
// applicationDirPath() has an answer. The moc file has to be included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(RfidctlTest)
#include "test_rfidctl.moc"
