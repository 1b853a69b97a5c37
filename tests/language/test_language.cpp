// Which language the programs choose (RFID_LANG, the remembered choice, the
// locale), and that wherever Chinese is chosen every text is exactly its
// Chinese source: in this program's translator and in rfidctl's page lines.
#include "language.h"
#include "rfidctlrun.h"
#include "tsfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

using language::Language;

// These names serve both ways of setting up a case: setLanguageEnvironment clears them in the
// test's own process, rfidctlWith in the child's environment. A variable that influences the
// choice but is absent from this list would leak in from the shell that runs the tests and make
// rows depend on the machine.
const char *const kLocaleVariables[] = {"RFID_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// The variables that choose the language, all unset but those given.
void setLanguageEnvironment(const QMap<QString, QString> &set) {
    for (const char *name : kLocaleVariables) {
        // A name missing from the map comes back as a null QString, which is what marks it to be
        // unset. The environment belongs to the whole process and outlives a row, so every listed
        // name is either set or unset here, leaving nothing from the row before.
        const QString value = set.value(QLatin1String(name));
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
}

// "LANG=C LANGUAGE=en" as a map.
QMap<QString, QString> settings(const QString &text) {
    // SkipEmptyParts makes an empty text an empty map, which is how the "no locale" rows are
    // written. Section 0 is the name and everything from section 1 on is the value, so "LANG=C
    // LANGUAGE=en_US:en" gives LANG to C and LANGUAGE to en_US:en. A value cannot contain a space,
    // since spaces separate the pairs, and a repeated name keeps its last value.
    QMap<QString, QString> map;
    for (const QString &pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        map.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return map;
}

// Time stamps as "t", as the other rfidctl tests compare lines.
QString stamped(QString text) {
    // Static, so the pattern is compiled on the first call only. It wants two digits in each field
    // and an AM or PM, so "03:15:42 PM" becomes "t" and the spaces before it stay, which is why
    // expected lines end in three spaces and a t.
    static const QRegularExpression stamp(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [AP]M"));
    return text.replace(stamp, QStringLiteral("t"));
}

// rfidctl on the virtual reader with the language variables given and no others.
Run rfidctlWith(const QString &trace, const QString &environment, const QStringList &arguments,
                const QString &virtualSettings = QString()) {
    // The base environment comes from the shared rfidctl helper, with the trace path and the
    // virtual reader's settings. The language variables are removed from it first and the given
    // ones inserted after; the other order would throw away the row's own settings.
    QProcessEnvironment env = rfidctlEnvironment(trace, virtualSettings);
    for (const char *name : kLocaleVariables)
        env.remove(QLatin1String(name));
    const QMap<QString, QString> set = settings(environment);
    for (auto it = set.begin(); it != set.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(rfidctlProgram(), arguments);
    Run run;
    // False covers a program that could not be started as well as one still running after 20
    // seconds. The kill is followed by a second wait so the child is gone before the QProcess is
    // destroyed, and the caller gets a Run with nothing filled in.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1, which
    // cannot be mistaken for the 0 or 1 the tests expect.
    run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Only standard output has its time stamps replaced; standard error is handed on as rfidctl
    // wrote it.
    run.out = stamped(QString::fromUtf8(p.readAllStandardOutput()));
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The Chinese locales, C and POSIX, and none at all.
void chineseLocales() {
    // Adds the column and rows for whichever data function calls it, so it works only while Qt
    // Test is collecting a test's data. None of the rows sets RFID_LANG, so the locale alone must
    // lead to Chinese.
    QTest::addColumn<QString>("environment");
    QTest::newRow("no locale") << "";
    QTest::newRow("C") << "LANG=C";
    QTest::newRow("C.UTF-8") << "LC_ALL=C.UTF-8";
    QTest::newRow("POSIX") << "LANG=POSIX";
    QTest::newRow("zh_CN") << "LANG=zh_CN.UTF-8";
    QTest::newRow("zh_TW") << "LC_ALL=zh_TW.UTF-8";
    // LANGUAGE asks for English here, yet the expected language is still Chinese, because a C
    // locale makes the list in LANGUAGE count for nothing.
    QTest::newRow("LANGUAGE counts not under C") << "LANG=C LANGUAGE=en_US:en";
}

// The specified lines of a format read on a fresh virtual reader.
const QString kFormatLinesChinese = QStringLiteral("读取输出格式成功   t\n"
                                                   "输出格式为：  10位10进制（id后4字节转换）\n"
                                                   "输出格式：  前面不加分号 \n"
                                                   "输出格式：  中间不加逗号 \n"
                                                   "输出格式：  后面不加问号 \n"
                                                   "输出格式：  最后面不加回车 \n"
                                                   "没有增加自定义字节输出。   \n\n");

} // namespace

// Two kinds of test share this class. Some call the language functions in this process after
// setLanguageEnvironment, and others start rfidctl through rfidctlWith and compare what it prints.
// Qt Test runs initTestCase once before them, then each slot once per row of its matching _data
// slot, with cleanup after each run. The installed language and the environment are process-wide,
// so a test that depends on either sets it itself.
class LanguageTest : public QObject {
    Q_OBJECT
    QList<tsfile::Message> m_messages;
    // Holds the trace file of the rfidctl runs and is deleted with the test object.
    QTemporaryDir m_dir;

    QString trace() const { return m_dir.filePath(QStringLiteral("trace.txt")); }

private slots:
    // Loads the messages that chineseUnchanged and englishBuiltIn loop over. The check for an
    // empty list matters because both loops would pass without comparing anything. A failure here
    // keeps the other tests from running.
    void initTestCase() {
        QString error;
        m_messages = tsfile::read(QStringLiteral(RFID_TS_FILE), &error);
        QVERIFY2(!m_messages.isEmpty(), qPrintable(error));
    }
    // Puts the source language back after every test function and row, also after a failed one, so
    // an installed English translation does not carry over. The environment variables are not
    // restored.
    void cleanup() { language::install(Language::Chinese); }

    // Codes are matched exactly, and anything else, "EN" and a null string included, gives
    // nullopt. choice() builds on this: an empty "remembered" column turns into nullopt, meaning
    // no remembered choice.
    void codes() {
        QCOMPARE(language::code(Language::Chinese), QStringLiteral("zh"));
        QCOMPARE(language::code(Language::English), QStringLiteral("en"));
        QCOMPARE(language::fromCode(QStringLiteral("zh")), Language::Chinese);
        QCOMPARE(language::fromCode(QStringLiteral("en")), Language::English);
        QCOMPARE(language::fromCode(QStringLiteral("EN")), std::nullopt);
        QCOMPARE(language::fromCode(QString()), std::nullopt);
    }

    // The rows pin the order of precedence: a valid RFID_LANG, then the remembered choice, then
    // the locale. Within the locale LC_ALL comes before LC_MESSAGES and LC_MESSAGES before LANG;
    // the list in LANGUAGE goes ahead of the locale's own language unless the locale is C.
    void choice_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no locale") << ""
                                   << ""
                                   << "zh";
        QTest::newRow("C") << "LANG=C"
                           << ""
                           << "zh";
        QTest::newRow("C.UTF-8") << "LANG=C.UTF-8"
                                 << ""
                                 << "zh";
        QTest::newRow("POSIX") << "LC_ALL=POSIX"
                               << ""
                               << "zh";
        QTest::newRow("zh_CN") << "LANG=zh_CN.UTF-8"
                               << ""
                               << "zh";
        QTest::newRow("zh_TW") << "LANG=zh_TW.UTF-8"
                               << ""
                               << "zh";
        QTest::newRow("en_US") << "LANG=en_US.UTF-8"
                               << ""
                               << "en";
        QTest::newRow("en_GB") << "LANG=en_GB"
                               << ""
                               << "en";
        // A locale that is neither Chinese nor C or POSIX gets English, so Chinese is not a
        // general fallback.
        QTest::newRow("de_DE: English, not the source") << "LANG=de_DE.UTF-8"
                                                        << ""
                                                        << "en";
        QTest::newRow("LC_ALL before LANG") << "LC_ALL=zh_CN.UTF-8 LANG=en_US.UTF-8"
                                            << ""
                                            << "zh";
        QTest::newRow("LC_MESSAGES before LANG") << "LC_MESSAGES=en_US.UTF-8 LANG=zh_CN.UTF-8"
                                                 << ""
                                                 << "en";
        // A C in LC_ALL is a decision of its own: it gives Chinese and does not let the English
        // LANG through.
        QTest::newRow("LC_ALL C before LANG") << "LC_ALL=C LANG=en_US.UTF-8"
                                              << ""
                                              << "zh";
        // The list holds both languages and its first entry, zh_CN, wins, over the later en and
        // over the English LANG.
        QTest::newRow("LANGUAGE first") << "LANGUAGE=zh_CN:en LANG=en_US.UTF-8"
                                        << ""
                                        << "zh";
        // Neither fr nor de is a language of the programs, so the list decides nothing and LANG
        // does. The German entry does not lead to English here as the locale de_DE does.
        QTest::newRow("LANGUAGE without zh or en") << "LANGUAGE=fr:de LANG=zh_CN.UTF-8"
                                                   << ""
                                                   << "zh";
        QTest::newRow("LANGUAGE not under C") << "LANGUAGE=en LANG=C"
                                              << ""
                                              << "zh";
        QTest::newRow("remembered before the locale") << "LANG=zh_CN.UTF-8"
                                                      << "en"
                                                      << "en";
        QTest::newRow("remembered Chinese") << "LANG=en_US.UTF-8"
                                            << "zh"
                                            << "zh";
        // All three sources are present and disagree: the remembered en and the English locale
        // both lose to RFID_LANG.
        QTest::newRow("RFID_LANG before all") << "RFID_LANG=zh LANG=en_US.UTF-8"
                                              << "en"
                                              << "zh";
        QTest::newRow("RFID_LANG=en under C") << "RFID_LANG=en LANG=C"
                                              << ""
                                              << "en";
        // An empty RFID_LANG counts as none, so the en comes from LANG.
        QTest::newRow("empty RFID_LANG") << "RFID_LANG= LANG=en_US.UTF-8"
                                         << ""
                                         << "en";
        // The unknown value falls through to the next source, the remembered en, and not straight
        // to the locale, which would have given zh.
        QTest::newRow("wrong RFID_LANG left aside") << "RFID_LANG=fr LANG=C"
                                                    << "en"
                                                    << "en";
        // EN is no code, so the row ends at LANG=C and Chinese; were case disregarded it would
        // give en.
        QTest::newRow("RFID_LANG is case-sensitive") << "RFID_LANG=EN LANG=C"
                                                     << ""
                                                     << "zh";
    }
    void choice() {
        QFETCH(QString, environment);
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        setLanguageEnvironment(settings(environment));
        // The expected side is an optional. A mistyped code in the table becomes nullopt, which
        // equals no Language, so such a row fails instead of passing unnoticed.
        QCOMPARE(language::choose(language::fromCode(remembered)), language::fromCode(expected));
    }

    // In every Chinese locale the language is Chinese, and every text of
    // the programs is its source text again, even after English was in.
    void chineseUnchanged_data() { chineseLocales(); }
    void chineseUnchanged() {
        QFETCH(QString, environment);
        // English goes in first so that installing Chinese has something to undo. Starting from
        // Chinese, an install that did nothing would pass as well.
        QVERIFY(language::install(Language::English));
        setLanguageEnvironment(settings(environment));
        const Language chosen = language::choose();
        QCOMPARE(chosen, Language::Chinese);
        QVERIFY(language::install(chosen));
        QCOMPARE(language::installed(), Language::Chinese);
        QStringList changed;
        for (const tsfile::Message &m : std::as_const(m_messages)) {
            // translate() returns the source text when no installed translator knows it, so a text
            // that equals its source shows that no translation is in effect for it.
            const QString shown = QCoreApplication::translate(m.context.toUtf8().constData(),
                                                              m.source.toUtf8().constData());
            // Differences are collected and reported together after the loop, so one run shows
            // every affected text with its context.
            if (shown != m.source)
                changed << m.context + QLatin1Char(' ') + m.source + QStringLiteral(" -> ") + shown;
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1Char('\n'))));
    }

    // The translation built into the programs is the file's.
    void englishBuiltIn() {
        QVERIFY(language::install(Language::English));
        QCOMPARE(language::installed(), Language::English);
        QStringList differ;
        for (const tsfile::Message &m : std::as_const(m_messages)) {
            const QString shown = QCoreApplication::translate(m.context.toUtf8().constData(),
                                                              m.source.toUtf8().constData());
            // The reverse of the check in chineseUnchanged: each text must equal the translation
            // read from the file, so a built-in translation that lags behind an edited file shows
            // up here.
            if (shown != m.translation)
                differ << m.context + QLatin1Char(' ') + m.source + QStringLiteral(" -> ") + shown;
        }
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
    }

    // The window reads Chinese under C and POSIX; rfidctl, run by scripts,
    // cron and systemd units under them, reads English there. Elsewhere both
    // choose alike.
    void scriptsUnderC_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("scripts");
        QTest::newRow("no locale") << ""
                                   << "zh"
                                   << "en";
        QTest::newRow("C") << "LANG=C"
                           << "zh"
                           << "en";
        QTest::newRow("C.UTF-8") << "LC_ALL=C.UTF-8"
                                 << "zh"
                                 << "en";
        QTest::newRow("POSIX") << "LANG=POSIX"
                               << "zh"
                               << "en";
        // Under C the list in LANGUAGE is disregarded for scripts too; if it counted, zh_CN would
        // turn the last column to zh.
        QTest::newRow("LANGUAGE counts not under C") << "LANG=C LANGUAGE=zh_CN"
                                                     << "zh"
                                                     << "en";
        QTest::newRow("zh_CN") << "LANG=zh_CN.UTF-8"
                               << "zh"
                               << "zh";
        QTest::newRow("en_US") << "LANG=en_US.UTF-8"
                               << "en"
                               << "en";
        // RFID_LANG overrides the C rule for scripts, which is how a script can still get the
        // Chinese lines.
        QTest::newRow("RFID_LANG=zh under C") << "RFID_LANG=zh LANG=C"
                                              << "zh"
                                              << "zh";
        QTest::newRow("RFID_LANG=en under zh_CN") << "RFID_LANG=en LANG=zh_CN.UTF-8"
                                                  << "en"
                                                  << "en";
    }
    void scriptsUnderC() {
        QFETCH(QString, environment);
        QFETCH(QString, window);
        QFETCH(QString, scripts);
        setLanguageEnvironment(settings(environment));
        // Both functions read the same environment, so a differing result comes from their rules
        // alone.
        QCOMPARE(language::choose(), language::fromCode(window));
        QCOMPARE(language::chooseForScripts(), language::fromCode(scripts));
    }

    // rfidctl under C, POSIX or no locale at all: English.
    void rfidctlEnglishUnderC_data() {
        QTest::addColumn<QString>("environment");
        QTest::newRow("no locale") << "";
        QTest::newRow("C") << "LANG=C";
        QTest::newRow("C.UTF-8") << "LC_ALL=C.UTF-8";
        QTest::newRow("POSIX") << "LANG=POSIX";
    }
    void rfidctlEnglishUnderC() {
        QFETCH(QString, environment);
        const Run run =
            rfidctlWith(trace(), environment, {QStringLiteral("format"), QStringLiteral("get")});
        QCOMPARE(run.exit, 0);
        // Section 0 to 0 is the first line. It is compared exactly, while the rest of the report
        // only has to be free of Chinese characters.
        QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Output format read   t"));
        QVERIFY2(!tsfile::hasCjk(run.out), qPrintable(run.out));
    }

    // rfidctl's page lines in the Chinese locales, and with RFID_LANG=zh
    // whatever the locale, exactly the page texts.
    void rfidctlChinese_data() {
        QTest::addColumn<QString>("environment");
        QTest::newRow("zh_CN") << "LANG=zh_CN.UTF-8";
        QTest::newRow("zh_TW") << "LC_ALL=zh_TW.UTF-8";
        // The locale itself is English; the first entry of LANGUAGE makes the output Chinese.
        QTest::newRow("zh in LANGUAGE") << "LANG=en_US.UTF-8 LANGUAGE=zh_CN:en";
        QTest::newRow("RFID_LANG=zh under C") << "RFID_LANG=zh LANG=C";
        QTest::newRow("RFID_LANG=zh, no locale") << "RFID_LANG=zh";
    }
    void rfidctlChinese() {
        QFETCH(QString, environment);
        const Run run =
            rfidctlWith(trace(), environment, {QStringLiteral("format"), QStringLiteral("get")});
        QCOMPARE(run.exit, 0);
        // The whole output is compared, including spaces at line ends and the closing blank line,
        // so a change in any of them fails the test.
        QCOMPARE(run.out, kFormatLinesChinese);
        QCOMPARE(run.err, QString());
    }

    // A command of each page in an English locale: its report in English.
    void rfidctlEnglish_data() {
        // Only the first line of each report is given, since the rest depends on the command;
        // rfidctlEnglish checks the remainder, and standard error, for Chinese characters.
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        const QString en = QStringLiteral("LANG=en_US.UTF-8");
        QTest::newRow("format get")
            << en << QStringList{"format", "get"} << "Output format read   t";
        QTest::newRow("system serial")
            << en << QStringList{"system", "serial"} << "Serial number read   t";
        QTest::newRow("mifare read")
            << en << QStringList{"mifare",  "read", "--block", "10",
                                 "--count", "1",    "--key",   "5C3E9107D46A"}
            << "Operation succeeded   t";
        QTest::newRow("ultralight read")
            << en << QStringList{"ultralight", "read", "--page", "04"} << "Read succeeded   t";
        QTest::newRow("typeb request")
            << en << QStringList{"typeb", "request"} << "Operation succeeded   t";
        QTest::newRow("iso15693 inventory")
            << en << QStringList{"iso15693", "inventory"} << "Operation succeeded   t";
        QTest::newRow("RFID_LANG=en under C")
            << "RFID_LANG=en LANG=C" << QStringList{"format", "get"} << "Output format read   t";
    }
    void rfidctlEnglish() {
        QFETCH(QString, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const Run run = rfidctlWith(trace(), environment, arguments);
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY2(!tsfile::hasCjk(run.out), qPrintable(run.out));
        QVERIFY2(!tsfile::hasCjk(run.err), qPrintable(run.err));
    }

    // A failure's status-code message and the no-reply line come in English too.
    void rfidctlEnglishFailures_data() {
        // The first column goes to the virtual reader as its settings, the second is the complete
        // expected output. With no card the reader still answers, so a message for the status code
        // follows the report line; with a silent reader there is no such line.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lines");
        QTest::newRow("no card") << "mifare=out"
                                 << "Read failed   t\nNo card....\n\n";
        QTest::newRow("no reply") << "fault=silent"
                                  << "Communication error, no data received..   t\n\n";
    }
    void rfidctlEnglishFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, lines);
        const Run run = rfidctlWith(trace(), QStringLiteral("LANG=en_GB.UTF-8"),
                                    {QStringLiteral("mifare"), QStringLiteral("read"),
                                     QStringLiteral("--block"), QStringLiteral("10"),
                                     QStringLiteral("--count"), QStringLiteral("1"),
                                     QStringLiteral("--key"), QStringLiteral("5C3E9107D46A")},
                                    fault);
        QCOMPARE(run.out, lines);
        QVERIFY2(!tsfile::hasCjk(run.err), qPrintable(run.err));
    }

    // --json's texts (the lines, a status-code message, a format's name)
    // follow the language; its keys and hex fields do not change.
    void rfidctlEnglishJson() {
        const QString en = QStringLiteral("LANG=en_US.UTF-8");
        const QStringList read{
            QStringLiteral("mifare"), QStringLiteral("read"),         QStringLiteral("--block"),
            QStringLiteral("10"),     QStringLiteral("--count"),      QStringLiteral("1"),
            QStringLiteral("--key"),  QStringLiteral("5C3E9107D46A"), QStringLiteral("--json")};
        // Text that is not valid JSON gives an empty object, so the comparisons below fail on
        // empty strings instead of reading something that is not there. Time stamps were already
        // replaced by t, which leaves the JSON valid.
        const auto json = [](const Run &run) {
            return QJsonDocument::fromJson(run.out.toUtf8()).object();
        };
        Run run = rfidctlWith(trace(), en, read, QStringLiteral("mifare=out"));
        QCOMPARE(run.exit, 1);
        QJsonObject failure = json(run);
        // The code must be a JSON string: toString() gives an empty string for a number, so 83
        // without quotes would fail.
        QCOMPARE(failure.value(QStringLiteral("error"))[QStringLiteral("code")].toString(),
                 QStringLiteral("83"));
        // Only the end of the message is fixed, the code followed by its English text; what stands
        // before the colon is left open.
        QVERIFY2(
            failure.value(QStringLiteral("error"))[QStringLiteral("message")].toString().endsWith(
                QStringLiteral(": 83 No card....")),
            qPrintable(run.out));
        // Index 0 is the report line with its time, index 1 the status message, in the order in
        // which the "no card" row expects them as plain text.
        QCOMPARE(failure.value(QStringLiteral("lines"))[1].toString(),
                 QStringLiteral("No card...."));
        QVERIFY2(!tsfile::hasCjk(run.out), qPrintable(run.out));
        const QStringList format{QStringLiteral("format"), QStringLiteral("get"),
                                 QStringLiteral("--json")};
        run = rfidctlWith(trace(), en, format);
        QCOMPARE(json(run).value(QStringLiteral("format"))[QStringLiteral("text")].toString(),
                 QStringLiteral("10-digit decimal (last 4 ID bytes)"));
        QVERIFY2(!tsfile::hasCjk(run.out), qPrintable(run.out));
        // The same keys in Chinese.
        run = rfidctlWith(trace(), QStringLiteral("LANG=zh_CN.UTF-8"), format);
        // Reading the same path, format then text, shows that the keys stayed as they were while
        // the value changed to the name that kFormatLinesChinese has in its second line.
        QCOMPARE(json(run).value(QStringLiteral("format"))[QStringLiteral("text")].toString(),
                 QStringLiteral("10位10进制（id后4字节转换）"));
    }

    // A wrong RFID_LANG is named once, and the locale decides.
    void rfidctlWrongLanguage() {
        const Run run = rfidctlWith(trace(), QStringLiteral("RFID_LANG=fr LANG=zh_CN.UTF-8"),
                                    {QStringLiteral("format"), QStringLiteral("get")});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out, kFormatLinesChinese);
        // One mention and one line break together mean that the warning is the only line on
        // standard error. Standard output stays exactly the Chinese report, so a program reading
        // it is not disturbed by the warning.
        QCOMPARE(run.err.count(QStringLiteral("RFID_LANG=fr")), 1);
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    }
};

// Creates a QCoreApplication, so the tests need no display. The moc include after it is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LanguageTest)
#include "test_language.moc"
