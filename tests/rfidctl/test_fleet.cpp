// rfidctl provision and watch against several virtual readers: profiles
// refused before anything is sent, a silent reader among four, settings kept
// in the state file from one run to the next, and the card register as cards
// come and go.
#include "devices.h"
#include "frames.h"
#include "rfidctlrun.h"
#include "smallfs.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Format 0A, semicolon, carriage return, small buzzer, custom byte 2B.
const QByteArray kProfile = R"({"format": "0A", "semicolon_before": true, "question_after": false,
    "comma_middle": false, "enter_after": true, "buzzer": "small", "custom_byte": "2B"})";
const QString kRecord = QStringLiteral("0A0100000100012B");

QJsonObject jsonObject(const QString &text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// provision's readers, from its one JSON object.
QJsonArray readersOf(const QString &text) {
    return jsonObject(text).value(QStringLiteral("readers")).toArray();
}

QStringList lines(const QString &text) {
    QStringList all = text.split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

} // namespace

class FleetTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_noSmallFs; // why no small file system can be mounted

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString trace() const { return path("trace.txt"); }

    Run rfidctl(const QStringList &arguments, const QString &virtualSettings = QString()) {
        return runRfidctl(trace(), arguments, virtualSettings);
    }

    QString profile(const QByteArray &json, const char *name = "profile.json") {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json);
        return file.fileName();
    }

    QByteArray fileText(const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A second program's change to the virtual readers of a state file: it
    // loads the file, applies the settings and writes the file anew.
    void changeCards(const QString &state, const QString &settings) {
        const Run run = runRfidctl(path("other-trace.txt"), {"readers"},
                                   QStringLiteral("state=") + state + QLatin1Char(',') + settings);
        QCOMPARE(run.exit, 0);
    }

    // Reads what a running watch has written so far, until there are n lines
    // or 10 s passed.
    QStringList waitForLines(QProcess &watch, QString &out, int n) {
        QElapsedTimer clock;
        clock.start();
        while (lines(out).size() < n && clock.elapsed() < 10000) {
            watch.waitForReadyRead(100);
            out += QString::fromUtf8(watch.readAllStandardOutput());
        }
        return lines(out);
    }

    // Waits until the watch's trace shows a reply that contains text, for 10 s.
    bool waitForReply(const QString &text) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            for (const QString &reply : traceFrames(trace(), " < "))
                if (reply.contains(text))
                    return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Before any thread: a mount namespace for the small file systems.
        m_noSmallFs = QString::fromStdString(smallfs::enterOwnNamespace());
    }

    // --- provision ---------------------------------------------------------------------

    // A profile or a reader choice that does not fit is refused, naming what
    // is wrong, before anything is sent.
    void provisionRefusals_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("named");
        const auto with = [](const char *key, const char *value) {
            QJsonObject o = QJsonDocument::fromJson(kProfile).object();
            o.insert(QString::fromLatin1(key),
                     QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
            return QJsonDocument(o).toJson();
        };
        const auto without = [](const char *key) {
            QJsonObject o = QJsonDocument::fromJson(kProfile).object();
            o.remove(QString::fromLatin1(key));
            return QJsonDocument(o).toJson();
        };
        const auto row = [](const char *name, const QByteArray &json, const QStringList &options,
                            const char *named) {
            QTest::newRow(name) << json << options << QString::fromUtf8(named);
        };
        const QStringList all{"--all"};
        row("not JSON", "{\"format\": ", all, "is not JSON");
        row("not an object", "[1, 2]", all, "not a JSON object");
        row("an unknown key", with("beep", "true"), all, "profile key \"beep\" is not known");
        row("a misspelt key", with("enter-after", "true"), all, "\"enter-after\"");
        row("a key missing", without("buzzer"), all, "profile key \"buzzer\" is missing");
        row("custom_byte missing, not null", without("custom_byte"), all, "\"custom_byte\"");
        row("format 04, not one of the fifteen", with("format", "\"04\""), all,
            "profile key \"format\": 04 is none of the formats");
        row("format not hex", with("format", "\"0G\""), all, "profile key \"format\"");
        row("format as a number", with("format", "15"), all, "profile key \"format\"");
        row("a flag as text", with("enter_after", "\"yes\""), all,
            "profile key \"enter_after\": true or false");
        row("a flag as a number", with("comma_middle", "1"), all, "\"comma_middle\"");
        row("buzzer neither", with("buzzer", "\"loud\""), all, "profile key \"buzzer\"");
        row("custom byte of one digit", with("custom_byte", "\"2\""), all, "\"custom_byte\"");
        row("custom byte as a number", with("custom_byte", "43"), all, "\"custom_byte\"");
        row("custom byte of two bytes", with("custom_byte", "\"2B2B\""), all, "\"custom_byte\"");
        row("address above 20", with("address", "\"21\""), all, "profile key \"address\": 21");
        row("mode neither", with("mode", "\"sleep\""), all, "profile key \"mode\"");
        row("a key given twice", QByteArray(kProfile).replace("}", ", \"buzzer\": \"big\"}"), all,
            "profile key \"buzzer\" is given twice");
        row("a key given twice, once escaped",
            QByteArray(kProfile).replace("}", ", \"buzz\\u0065r\": \"big\"}"), all,
            "profile key \"buzzer\" is given twice");
        row("--all and --device", kProfile, {"--all", "--device", "virtual:0"},
            "--all and --device");
        row("a reader that is not there", kProfile, {"--device", "virtual:9"}, "virtual:9");
        row("a reader named twice", kProfile, {"--device", "virtual:1", "--device", "virtual:1"},
            "given twice");
    }
    void provisionRefusals() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, options);
        QFETCH(QString, named);
        const Run run =
            rfidctl(QStringList{"provision", profile(json)} + options, QStringLiteral("readers=4"));
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    // A "%1" in a file name, a profile's key or value or an option's value
    // is shown as it was given, not taken for a placeholder of the message.
    void inputShownAsGiven_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        QJsonObject value = QJsonDocument::fromJson(kProfile).object();
        value.insert("buzzer", "%1 %3");
        QJsonObject key = QJsonDocument::fromJson(kProfile).object();
        key.insert("%2beep", true);
        const QString file = profile("{\"format\": ", "profile%1%3.json");
        QTest::newRow("a profile's file name")
            << QStringList{"provision", file, "--all"} << "PROFILE " + file + " is not JSON: ";
        QTest::newRow("a profile's value")
            << QStringList{"provision", profile(QJsonDocument(value).toJson(), "value.json"),
                           "--all"}
            << "profile key \"buzzer\": '%1 %3' is not one of big, small";
        QTest::newRow("a profile's key")
            << QStringList{"provision", profile(QJsonDocument(key).toJson(), "key.json"), "--all"}
            << "profile key \"%2beep\" is not known";
        QTest::newRow("a number option's value") << QStringList{"watch", "--count", "%3%1"}
                                                 << "--count: '%3%1' is not a number from 1 to ";
    }
    void inputShownAsGiven() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const Run run = rfidctl(arguments, QStringLiteral("readers=2"));
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    void provisionWithoutProfile() {
        for (const QStringList &arguments :
             {QStringList{"provision"}, QStringList{"provision", path("no-such-profile.json")},
              QStringList{"provision", profile(kProfile), profile(kProfile, "second.json")}}) {
            const Run run = rfidctl(arguments);
            QCOMPARE(run.exit, 2);
            QVERIFY(run.sent.isEmpty());
            QVERIFY2(run.err.contains(QStringLiteral("PROFILE")), qPrintable(run.err));
        }
    }

    // A profile is read from a regular file, or from standard input for "-",
    // and no more of it than a profile can be; anything else is refused by
    // name without waiting for it.
    void provisionReadsOnlyProfiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("/dev/zero") << "zero"
                                   << "not a regular file (a character device)";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file (a FIFO)";
        QTest::newRow("sparse 3 GB") << "sparse"
                                     << "3221225472 bytes, more than the limit of 1 MiB";
    }
    void provisionReadsOnlyProfiles() {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QString file = QStringLiteral("/dev/zero");
        if (kind != QLatin1String("zero")) {
            file = path(qPrintable(kind));
            QFile::remove(file);
            const QByteArray local = file.toLocal8Bit();
            if (kind == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(local.constData(), 0600), 0);
            else
                QCOMPARE(::truncate(profile(kProfile, qPrintable(kind)).toLocal8Bit().constData(),
                                    3LL << 30),
                         0);
        }
        QElapsedTimer clock;
        clock.start();
        const Run run = rfidctl({"provision", file});
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(run.exit, 2);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(file + QStringLiteral(" cannot be read: ") + named),
                 qPrintable(run.err));
    }
    // One reader of four says nothing: the others are set, it is reported,
    // and the exit status says a reader could not be reached.
    void oneSilentReaderOfFour() {
        const Run run = rfidctl({"--json", "provision", profile(kProfile), "--all"},
                                QStringLiteral("readers=4,2.fault=silent"));
        QCOMPARE(run.exit, 3);
        const QJsonArray readers = readersOf(run.out);
        QCOMPARE(readers.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject r = readers[i].toObject();
            QCOMPARE(r.value("id").toString(), QStringLiteral("virtual:%1").arg(i));
            QCOMPARE(r.value("ok").toBool(), i != 2);
            if (i == 2) {
                const QJsonObject error = r.value("error").toObject();
                QCOMPARE(error.value("kind").toString(), QStringLiteral("no reader"));
                QVERIFY2(error.value("message").toString().contains(QStringLiteral("no answer")),
                         qPrintable(error.value("message").toString()));
            } else {
                QCOMPARE(r.value("record").toString(), kRecord);
                QCOMPARE(r.value("changed").toArray(), QJsonArray{QStringLiteral("record")});
            }
        }
        QVERIFY2(run.err.contains(QStringLiteral("virtual:2: read: no answer")),
                 qPrintable(run.err));

        // The table says the same, a row a reader.
        const Run table = rfidctl({"provision", profile(kProfile), "--all"},
                                  QStringLiteral("readers=4,2.fault=silent"));
        QCOMPARE(table.exit, 3);
        const QStringList rows = lines(table.out);
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows[0].startsWith(QStringLiteral("reader")));
        QVERIFY2(rows[3].startsWith(QStringLiteral("virtual:2")) &&
                     rows[3].contains(QStringLiteral(" no ")) &&
                     rows[3].contains(QStringLiteral("no answer")),
                 qPrintable(rows[3]));
        QVERIFY2(rows[4].contains(QStringLiteral(" yes ")), qPrintable(rows[4]));
    }

    // The profile from standard input, with "-".
    void provisionFromStandardInput() {
        QProcess p;
        p.setProcessEnvironment(rfidctlEnvironment(trace(), QStringLiteral("readers=2")));
        p.start(rfidctlProgram(), {"--json", "provision", "-", "--all"});
        p.write(kProfile);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonArray readers = readersOf(QString::fromUtf8(p.readAllStandardOutput()));
        QCOMPARE(readers.size(), 2);
        for (const QJsonValue &r : readers)
            QCOMPARE(r.toObject().value("record").toString(), kRecord);
    }

    // A reader that acknowledges the record and does not keep it: the read
    // back finds it as it was.
    void provisionWriteThatDidNotTake() {
        const Run run = rfidctl({"--json", "provision", profile(kProfile), "--all"},
                                QStringLiteral("readers=2,1.fault=unstored"));
        QCOMPARE(run.exit, 1);
        const QJsonArray readers = readersOf(run.out);
        QCOMPARE(readers[0].toObject().value("ok").toBool(), true);
        const QJsonObject r = readers[1].toObject();
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("changed").toArray(), QJsonArray{QStringLiteral("record")});
        QCOMPARE(r.value("record").toString(), QStringLiteral("0F00000000010100"));
        QCOMPARE(r.value("error").toObject().value("kind").toString(), QStringLiteral("read back"));
    }

    // SIGINT or SIGTERM: each reader finishes the exchange it is in, nothing
    // more is sent, the report still comes with those readers interrupted,
    // the exit status is 128 + the signal, and no temporary file of the
    // state file is left.
    void provisionInterrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("json");
        QTest::newRow("SIGINT, table") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, JSON") << int(SIGTERM) << true;
    }
    void provisionInterrupted() {
        QFETCH(int, signal);
        QFETCH(bool, json);
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("fleet.state"));
        QFile::remove(trace());
        QProcess p;
        // Each reply comes after 300 ms: the signal comes while the first
        // exchanges are under way.
        p.setProcessEnvironment(
            rfidctlEnvironment(trace(), QStringLiteral("readers=4,fault=slow:300,state=") + state));
        QStringList arguments{"provision", profile(kProfile), "--all"};
        if (json)
            arguments.prepend(QStringLiteral("--json"));
        p.start(rfidctlProgram(), arguments);
        QVERIFY(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // The signal comes while the four readers set the record.
        while (traceFrames(trace()).size() < 8 && clock.elapsed() < 10000)
            QTest::qWait(5);
        QCOMPARE(traceFrames(trace()).size(), 8);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        // The exchanges under way were finished, nothing more was sent.
        QCOMPARE(traceFrames(trace()),
                 QStringList(4, frameOf(0, "83")) +
                     QStringList(4, frameOf(0, "82 0A 01 00 00 01 00 01 2B")));
        QCOMPARE(traceFrames(trace(), " < ").size(), 8);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (json) {
            const QJsonObject o = jsonObject(out);
            QCOMPARE(o.value("error").toObject().value("kind").toString(),
                     QStringLiteral("interrupted"));
            const QJsonArray readers = o.value("readers").toArray();
            QCOMPARE(readers.size(), 4);
            for (const QJsonValue &r : readers)
                QCOMPARE(r.toObject().value("interrupted").toBool(), true);
        } else {
            const QStringList rows = lines(out);
            QCOMPARE(rows.size(), 5);
            for (const QString &row : rows.mid(1))
                QVERIFY2(row.contains(QStringLiteral(" interrupted ")), qPrintable(row));
        }
        // Nothing left behind but the state file and its lock file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"fleet.state", "fleet.state.lock"}));
    }

    // A reader that takes the record but reads back something else: each byte
    // that differs is named, and the exit status is 1.
    void readBackDiffers() {
        // Every command is answered with a success that holds the record as
        // shipped, so the set "succeeds" and the read back still differs.
        const QString answer = QString::fromLatin1(rawReply("00 00 0F00000000010100"));
        const Run run = rfidctl({"--json", "provision", profile(kProfile), "--all"},
                                QStringLiteral("readers=2,1.fault=") + answer);
        QCOMPARE(run.exit, 1);
        const QJsonArray readers = readersOf(run.out);
        QCOMPARE(readers.size(), 2);
        QCOMPARE(readers[0].toObject().value("ok").toBool(), true);
        const QJsonObject r = readers[1].toObject();
        QCOMPARE(r.value("ok").toBool(), false);
        QStringList fields;
        for (const QJsonValue &d : r.value("differed").toArray())
            fields << d.toObject().value("field").toString() + QLatin1Char(' ') +
                          d.toObject().value("read").toString() + QLatin1Char('/') +
                          d.toObject().value("wanted").toString();
        QCOMPARE(fields, (QStringList{"format 0F/0A", "semicolon_before 00/01", "enter_after 00/01",
                                      "buzzer 01/00", "custom_byte 00/2B"}));
        QVERIFY2(run.err.contains(QStringLiteral("virtual:1: format 0F, wanted 0A")),
                 qPrintable(run.err));
    }

    // Provisioned in one run, read back in later runs through the state file;
    // provisioning again changes nothing.
    void stateFileRoundTrip() {
        const QString state = path("round-trip.state");
        QFile::remove(state);
        const QString settings = QStringLiteral("readers=3,state=") + state;
        QJsonObject o = QJsonDocument::fromJson(kProfile).object();
        o.insert("address", "05");
        o.insert("mode", "passive");
        const QString withAddress = profile(QJsonDocument(o).toJson(), "address.json");

        const Run first = rfidctl({"--json", "provision", withAddress, "--all"}, settings);
        QCOMPARE(first.exit, 0);
        for (const QJsonValue &r : readersOf(first.out)) {
            QCOMPARE(r.toObject().value("changed").toArray(),
                     (QJsonArray{QStringLiteral("address"), QStringLiteral("record")}));
            QCOMPARE(r.toObject().value("address").toString(), QStringLiteral("05"));
        }
        // Each reader: read at 00, the new address, then the record, the mode
        // and the read back at the new address.
        QStringList expected;
        for (int i = 0; i < 3; ++i)
            expected << frameOf(0, "83") << frameOf(0, "80 05")
                     << frameOf(5, "82 0A 01 00 00 01 00 01 2B") << frameOf(5, "0F 02")
                     << frameOf(5, "83");
        QStringList sent = first.sent;
        sent.sort();
        expected.sort();
        QCOMPARE(sent, expected);

        // A later run reads what the first left.
        const Run read =
            rfidctl({"--json", "--address", "05", "--device", "virtual:1", "format", "get"},
                    QStringLiteral("state=") + state);
        QCOMPARE(read.exit, 0);
        const QJsonObject f = QJsonDocument::fromJson(read.out.toUtf8()).object();
        QCOMPARE(f.value("record").toString(), kRecord);
        QCOMPARE(f.value("address").toString(), QStringLiteral("05"));
        QCOMPARE(f.value("format").toObject().value("code").toString(), QStringLiteral("0A"));
        QCOMPARE(f.value("buzzer").toString(), QStringLiteral("small"));
        QCOMPARE(f.value("custom_byte").toString(), QStringLiteral("2B"));

        // Again: each reader read once, the mode sent (it cannot be read
        // back), nothing set, the state file as it was.
        const QByteArray before = fileText(state);
        const Run again =
            rfidctl({"--json", "--address", "05", "provision", withAddress, "--all"}, settings);
        QCOMPARE(again.exit, 0);
        for (const QJsonValue &r : readersOf(again.out)) {
            QCOMPARE(r.toObject().value("ok").toBool(), true);
            QCOMPARE(r.toObject().value("changed").toArray(), QJsonArray());
        }
        sent = again.sent;
        sent.sort();
        expected = QStringList{frameOf(5, "83"), frameOf(5, "0F 02")};
        expected = expected + expected + expected;
        expected.sort();
        QCOMPARE(sent, expected);
        QCOMPARE(fileText(state), before);
    }

    // --- watch -------------------------------------------------------------------------

    void watchRefusals_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("exit");
        QTest::newRow("family") << QStringList{"--family", "nfc"} << "--family" << 2;
        QTest::newRow("two shapes") << QStringList{"--csv", "--jsonl"} << "--csv and --jsonl" << 2;
        QTest::newRow("count 0") << QStringList{"--count", "0"} << "--count" << 2;
        QTest::newRow("count not a number") << QStringList{"--count", "many"} << "--count" << 2;
        QTest::newRow("timeout 0") << QStringList{"--timeout", "0"} << "--timeout" << 2;
        QTest::newRow("quiet") << QStringList{"-q"} << "--quiet" << 2;
        QTest::newRow("interval below 0") << QStringList{"--interval", "-1"} << "--interval" << 2;
        QTest::newRow("out in no folder")
            << QStringList{"--out", "/nonexistent-folder/register.csv"} << "--out" << 4;
        QTest::newRow("--all and --device")
            << QStringList{"--all", "--device", "virtual:0"} << "--all and --device" << 2;
    }
    void watchRefusals() {
        QFETCH(QStringList, options);
        QFETCH(QString, named);
        QFETCH(int, exit);
        const Run run = rfidctl(QStringList{"watch"} + options);
        QCOMPARE(run.exit, exit);
        QVERIFY(run.sent.isEmpty());
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
    }

    // --json is --jsonl here; --timeout ends the register, exit 3 when no
    // card came.
    void watchJsonAndTimeout() {
        const Run json = rfidctl({"--json", "watch", "--count", "1", "--family", "typeb"});
        QCOMPARE(json.exit, 0);
        QCOMPARE(jsonObject(json.out).value("uid").toString(), QStringLiteral("41300A10"));

        const Run none = rfidctl({"watch", "--family", "iso15693", "--timeout", "1"},
                                 QStringLiteral("iso15693_tags=0"));
        QCOMPARE(none.exit, 3);
        QVERIFY(none.out.isEmpty());
        QVERIFY2(none.err.contains(QStringLiteral("ended by --timeout")), qPrintable(none.err));
        const Run some = rfidctl({"watch", "--family", "typeb", "--timeout", "1"});
        QCOMPARE(some.exit, 0);
        QCOMPARE(lines(some.out).size(), 1);
    }

    // The Ultralight's poll of a round goes unanswered: the Mifare poll's
    // answer, the Ultralight's first UID bytes, is no Mifare card.
    void watchNoPhantomMifare() {
        const Run run =
            rfidctl({"watch", "--family", "mifare", "--timeout", "1", "--interval", "5"},
                    QStringLiteral("mifare=out,fault=silent:E3"));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QCOMPARE(run.exit, 3);
        // The Mifare polls were answered, with the Ultralight's bytes.
        QVERIFY(traceFrames(trace(), " < ").size() > 0);
    }

    // No reader attached: said once, and the register waits for one.
    void watchWaitsForAReader() {
        QTemporaryDir noDevices;
        for (const QStringList &options : {QStringList{"--all"}, QStringList{}}) {
            QProcess p;
            QProcessEnvironment env = rfidctlEnvironment(trace());
            env.insert(QStringLiteral("RFID_SYSFS_ROOT"), noDevices.path());
            p.setProcessEnvironment(env);
            p.start(rfidctlProgram(),
                    QStringList{"--reader", "hid", "watch", "--timeout", "1", "--interval", "10"} +
                        options);
            QVERIFY(p.waitForFinished(20000));
            QCOMPARE(p.exitCode(), 3);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QCOMPARE(err.count(QStringLiteral("rfidctl: ")), 1);
            QVERIFY2(err.contains(QStringLiteral("no reader")), qPrintable(err));
            QVERIFY2(err.contains(QStringLiteral("ended by --timeout")), qPrintable(err));
        }
    }

    // A register that cannot be written is no success.
    void watchOutputThatCannotBeWritten() {
        QProcess watch;
        watch.setProcessEnvironment(rfidctlEnvironment(trace()));
        watch.setStandardOutputFile(QStringLiteral("/dev/full"));
        watch.start(rfidctlProgram(), {"watch", "--family", "typeb", "--count", "1"});
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), 4);
        QVERIFY(QString::fromUtf8(watch.readAllStandardError()).contains("cannot be written"));
    }

    // The program reading the register goes away: watch ends quietly, even
    // though SIGPIPE is ignored.
    void watchReaderOfItsOutputGoesAway() {
        const QString state = path("pipe.state");
        const QString errors = path("pipe-errors.txt");
        QFile::remove(state);
        QProcess shell;
        shell.setProcessEnvironment(rfidctlEnvironment(trace(), QStringLiteral("state=") + state));
        shell.start(QStringLiteral("bash"),
                    {"-c",
                     "trap '' PIPE; \"$0\" watch --family mifare --jsonl --interval 10 2>\"$1\" | "
                     "head -n 1; echo \"exit ${PIPESTATUS[0]}\"",
                     rfidctlProgram(), errors});
        QVERIFY(shell.waitForStarted());
        QString out;
        QCOMPARE(waitForLines(shell, out, 1).size(), 1); // head has its line and is gone
        // The card leaves and comes back: a line to write, and no one to read it.
        changeCards(state, QStringLiteral("mifare=out"));
        QVERIFY(waitForReply(QStringLiteral("AA 00 06 00 00 5E 31 A7 C2")));
        changeCards(state, QStringLiteral("mifare=in"));
        QCOMPARE(waitForLines(shell, out, 2).value(1), QStringLiteral("exit 0"));
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(fileText(errors), QByteArray());
    }

    // Every card in the field once, then the summary; the number columns of
    // reader 0's Mifare card as worked by hand (see test_cardnumbers).
    void watchCount() {
        const Run run = rfidctl({"watch", "--csv", "--count", "2", "--family", "mifare", "--all"},
                                QStringLiteral("readers=2"));
        QCOMPARE(run.exit, 0);
        const QStringList rows = lines(run.out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0],
                 QStringLiteral("time,reader,family,uid,dec10,dec10_reversed,dec8,facility_card"));
        QStringList cards{rows[1].section(',', 1), rows[2].section(',', 1)};
        cards.sort();
        QCOMPARE(cards,
                 (QStringList{
                     "virtual:0,mifare,3A7C91E5,0981242341,3851516986,08163813,\"124,37349\"",
                     "virtual:1,mifare,3A7C91E6,0981242342,3868294202,08163814,\"124,37350\""}));
        const QDateTime time = QDateTime::fromString(rows[1].section(',', 0, 0), Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && rows[1].section(',', 0, 0).contains(QLatin1Char('.')),
                 qPrintable(rows[1]));
        // The summary goes to standard error: the register stays rows of cards.
        QVERIFY2(run.err.startsWith(QStringLiteral("# 2 cards (mifare 2) from 2 readers")),
                 qPrintable(run.err));

        // Every family of one reader: five cards, each once, with its own UID.
        const Run all = rfidctl({"watch", "--jsonl", "--count", "5"});
        QCOMPARE(all.exit, 0);
        QStringList seen;
        for (const QString &line : lines(all.out).mid(0, 5)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            seen << o.value("family").toString() + QLatin1Char(' ') + o.value("uid").toString();
        }
        QCOMPARE(seen,
                 (QStringList{"ultralight 5E31A7C2094B86", "mifare 3A7C91E5", "typeb 41300A10",
                              "iso15693 E004010012345678", "iso15693 E00700001A2B3C4D"}));
        QCOMPARE(lines(all.out).size(), 5);
        const QJsonObject summary = QJsonDocument::fromJson(lines(all.err).value(0).toUtf8())
                                        .object()
                                        .value("summary")
                                        .toObject();
        QCOMPARE(summary.value("cards").toInt(), 5);
        QCOMPARE(summary.value("ended_by").toString(), QStringLiteral("count"));
    }

    // With --out the lines are appended, the summaries going to standard
    // error; a CSV file gets its header once.
    void watchOutAppends() {
        const QString register_ = path("register.jsonl");
        QFile::remove(register_);
        for (int run = 0; run < 2; ++run) {
            const Run r = rfidctl(
                {"watch", "--jsonl", "--count", "1", "--family", "typeb", "--out", register_});
            QCOMPARE(r.exit, 0);
            QVERIFY(r.out.isEmpty());
            QVERIFY(r.err.startsWith(QStringLiteral("{\"summary\":")));
        }
        const QStringList written = lines(QString::fromUtf8(fileText(register_)));
        QCOMPARE(written.size(), 2);
        for (int i : {0, 1})
            QCOMPARE(QJsonDocument::fromJson(written[i].toUtf8()).object().value("uid").toString(),
                     QStringLiteral("41300A10"));

        const QString csv = path("register.csv");
        QFile::remove(csv);
        for (int run = 0; run < 2; ++run)
            QCOMPARE(
                rfidctl({"watch", "--csv", "--count", "1", "--family", "typeb", "--out", csv}).exit,
                0);
        const QStringList rows = lines(QString::fromUtf8(fileText(csv)));
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].startsWith(QStringLiteral("time,")));
        QVERIFY(rows[1].contains(QStringLiteral(",typeb,41300A10,")));
        QVERIFY(rows[2].contains(QStringLiteral(",typeb,41300A10,")));
    }

    // A register that cannot be written: the run stops at the first card it
    // cannot write, names it, and ends with the output status; no card is
    // dropped silently. A FIFO that nobody reads is refused at once.
    void watchOutCannotBeWritten_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("full disk") << "full";
        QTest::newRow("a full device") << "device";
    }
    void watchOutCannotBeWritten() {
        QFETCH(QString, kind);
        std::string why;
        QString out;
        QString full;
        if (kind == QLatin1String("device")) {
            QFile::remove(path("dev-full"));
            out = QString::fromStdString(devices::node(m_dir.path().toStdString(), "full", &why));
            if (out.isEmpty())
                QSKIP(why.c_str());
        } else {
            if (!m_noSmallFs.isEmpty())
                QSKIP(qPrintable(m_noSmallFs));
            full = path("full");
            QDir().mkdir(full);
            why = smallfs::mount(full.toStdString(), 64 * 1024);
            if (!why.empty())
                QSKIP(why.c_str());
            QVERIFY(smallfs::fill(full.toStdString()));
            out = full + QStringLiteral("/register.jsonl");
        }
        const Run run = rfidctl({"watch", "--jsonl", "--count", "3", "--out", out});
        if (!full.isEmpty())
            ::umount2(full.toLocal8Bit().constData(), MNT_DETACH);
        QCOMPARE(run.exit, 4);
        QVERIFY2(run.err.contains(
                     QStringLiteral("the register cannot be written: No space left on device")),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("stopped: the card ultralight 5E31A7C2094B86 of "
                                                 "virtual:0 seen at ")),
                 qPrintable(run.err));
        // It stopped there: no further round of polls.
        QVERIFY(run.sent.size() <= 4);
    }
    void watchOutFifoWithoutReader() {
        const QString fifo = path("register.fifo");
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const Run run = rfidctl({"watch", "--count", "1", "--out", fifo});
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(run.exit, 4);
        QVERIFY(run.sent.isEmpty());
        QVERIFY2(run.err.contains(QStringLiteral("a FIFO that no program reads")),
                 qPrintable(run.err));
    }

    // A card that stays is written once; one that leaves and comes back is
    // written again. The cards are moved by a second program through the state
    // file; the Ultralight, answering the Mifare command while the Mifare card
    // is out, is not taken for one. SIGINT and SIGTERM end the register with
    // its summary and exit 0.
    void watchArrivals_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void watchArrivals() {
        QFETCH(int, signal);
        const QString state = path("watch.state");
        QFile::remove(state);
        QFile::remove(trace());
        QProcess watch;
        watch.setProcessEnvironment(rfidctlEnvironment(trace(), QStringLiteral("state=") + state));
        watch.start(rfidctlProgram(),
                    {"watch", "--family", "mifare", "--jsonl", "--interval", "10"});
        QVERIFY(watch.waitForStarted());
        QString out;
        QCOMPARE(waitForLines(watch, out, 1).size(), 1);

        // It stays through many polls: still one line.
        const auto polls = [&] { return traceFrames(trace()).count(frameOf(0, "25 52 00")); };
        const int before = polls();
        QElapsedTimer clock;
        clock.start();
        while (polls() < before + 10 && clock.elapsed() < 10000)
            QTest::qWait(20);
        QVERIFY(polls() >= before + 10);
        out += QString::fromUtf8(watch.readAllStandardOutput());
        QCOMPARE(lines(out).size(), 1);

        // Out, seen to be out (the Ultralight's first bytes answer), back in.
        changeCards(state, QStringLiteral("mifare=out"));
        QVERIFY(waitForReply(QStringLiteral("AA 00 06 00 00 5E 31 A7 C2")));
        changeCards(state, QStringLiteral("mifare=in"));
        const QStringList written = waitForLines(watch, out, 2);
        QCOMPARE(written.size(), 2);
        for (const QString &line : written) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(o.value("family").toString(), QStringLiteral("mifare"));
            QCOMPARE(o.value("uid").toString(), QStringLiteral("3A7C91E5"));
            QCOMPARE(o.value("reader").toString(), QStringLiteral("virtual:0"));
        }

        ::kill(static_cast<pid_t>(watch.processId()), signal);
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
        out += QString::fromUtf8(watch.readAllStandardOutput());
        const QStringList all = lines(out);
        QCOMPARE(all.size(), 2);
        const QJsonObject summary =
            QJsonDocument::fromJson(QString::fromUtf8(watch.readAllStandardError()).toUtf8())
                .object()
                .value("summary")
                .toObject();
        QCOMPARE(summary.value("cards").toInt(), 2);
        QCOMPARE(summary.value("ended_by").toString(), QStringLiteral("signal"));
    }

    // A reader that says nothing is named once on standard error; its polls
    // count as unanswered, the other reader's cards are written.
    void watchSilentReader() {
        QFile::remove(trace());
        QProcess watch;
        watch.setProcessEnvironment(
            rfidctlEnvironment(trace(), QStringLiteral("readers=2,1.fault=silent")));
        watch.start(rfidctlProgram(), {"watch", "--all", "--family", "typeb", "--interval", "5"});
        QVERIFY(watch.waitForStarted());
        QString out;
        QCOMPARE(waitForLines(watch, out, 1).size(), 1);
        QElapsedTimer clock;
        clock.start();
        while (traceFrames(trace()).size() < 20 && clock.elapsed() < 10000)
            QTest::qWait(20);
        watch.terminate();
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), 0);
        out += QString::fromUtf8(watch.readAllStandardOutput());
        const QStringList all = lines(out);
        QCOMPARE(all.size(), 1);
        QVERIFY2(all[0].contains(QStringLiteral("virtual:0 typeb      41300A10 ")),
                 qPrintable(all[0]));
        const QString err = QString::fromUtf8(watch.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("1 card (typeb 1) from 2 readers")) &&
                     !err.contains(QStringLiteral("; 0 polls unanswered")),
                 qPrintable(err));
        QCOMPARE(err.count(QStringLiteral("rfidctl: virtual:1: no answer")), 1);
    }
};

QTEST_GUILESS_MAIN(FleetTest)
#include "test_fleet.moc"
