// The window program's --help and --version: printed, exit 0, with a
// display or without one, and the window never started for them.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class AppTest : public QObject {
    Q_OBJECT

    static QString program() { return QCoreApplication::applicationDirPath() + "/rfid"; }

private slots:
    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("starts");
        for (const bool display : {true, false}) {
            const char *where = display ? "offscreen display" : "no display";
            QTest::newRow(qPrintable(QStringLiteral("--help, %1").arg(where)))
                << QStringList{"--help"} << display << "usage: rfid";
            QTest::newRow(qPrintable(QStringLiteral("--version, %1").arg(where)))
                << QStringList{"--version"} << display << "rfid 6.0\n";
        }
        // A Qt option's value is Qt's; the option after it is ours.
        QTest::newRow("after a Qt option")
            << QStringList{"-style", "fusion", "--version"} << false << "rfid 6.0\n";
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(QString, starts);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display) {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                environment.remove(name);
        }
        QProcess rfid;
        rfid.setProcessEnvironment(environment);
        rfid.start(program(), arguments);
        // A window that started would run until killed.
        const bool ended = rfid.waitForFinished(20000);
        if (!ended) {
            rfid.kill();
            rfid.waitForFinished();
        }
        QVERIFY2(ended, "the window started instead");
        QCOMPARE(rfid.exitStatus(), QProcess::NormalExit);
        QCOMPARE(rfid.exitCode(), 0);
        const QString out = QString::fromUtf8(rfid.readAllStandardOutput());
        QVERIFY2(out.startsWith(starts), qPrintable(out));
    }

    // The usage names the menu that works without a reader as the window
    // shows it, in the language the window would start in.
    void helpInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("menu");
        QTest::newRow("zh") << "zh" << QStringLiteral("设备 → 虚拟读卡器");
        QTest::newRow("en") << "en" << QStringLiteral("Devices → Virtual reader");
    }
    void helpInTheWindowsLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, menu);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        environment.insert("RFID_LANG", language);
        QProcess rfid;
        rfid.setProcessEnvironment(environment);
        rfid.start(program(), {"--help"});
        QVERIFY(rfid.waitForFinished(20000));
        QCOMPARE(rfid.exitCode(), 0);
        const QString out = QString::fromUtf8(rfid.readAllStandardOutput());
        QVERIFY2(out.contains(menu), qPrintable(out));
        if (language == "en")
            for (const QChar c : out)
                QVERIFY2(c.unicode() < 0x2E80, qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(AppTest)
#include "test_app.moc"
