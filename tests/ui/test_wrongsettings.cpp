// Settings of the environment that the reader library does not take: the
// window names each once in the log, and goes on with the defaults.
#include "uitest.h"

class WrongSettingsTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    QStringList said() const {
        QStringList lines;
        for (const QString &line : ui.logLines())
            if (line.startsWith(QStringLiteral("读卡器库未采用的设置：")))
                lines << line;
        return lines;
    }

private slots:
    // Before the library is first loaded in this program.
    void initTestCase() { qputenv("RFID_VIRTUAL", "fault=bogus,delay_us=0,readers=0"); }

    void namedOnceInTheLog() {
        ui.reset();
        QTRY_COMPARE(said().size(), 2);
        QCOMPARE(said(),
                 (QStringList{"读卡器库未采用的设置：RFID_VIRTUAL: 'readers=0' not taken: "
                              "readers is a whole number from 1 to 256",
                              "读卡器库未采用的设置：RFID_VIRTUAL: 'fault=bogus' not taken: "
                              "fault is one of none, silent, silent:HH, short, slow:MS, raw:HEX, "
                              "unstored"}));
        // The commands go on, and it is not said again.
        QCOMPARE(ui.linesOf("Button25").value(0), QStringLiteral("读取输出格式成功   t"));
        QTest::qWait(50);
        QCOMPARE(said().size(), 2);
    }
};

QTEST_MAIN(WrongSettingsTest)
#include "test_wrongsettings.moc"
