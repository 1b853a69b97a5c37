// The card-report source drives the window end to end: it opens a
// pseudo-terminal and prints its path, the window adds that path to its port
// list and opens it, and the reports show up in the log by card type.
#include "uitest.h"

#include "commgroup.h"
#include "serialcomm.h"

#include <QComboBox>
#include <QProcess>

class SerialSourceTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    // Starts the source and opens the path it prints.
    void start(QProcess &source, const QStringList &arguments) {
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/cardsource");
        QVERIFY2(QFileInfo::exists(program), "cardsource is built beside the tests");
        source.start(program, arguments);
        QVERIFY(source.waitForStarted());
        QVERIFY(source.waitForReadyRead(5000));
        const QString path = QString::fromLocal8Bit(source.readLine()).trimmed();
        QVERIFY2(path.startsWith(QStringLiteral("/dev/")), qPrintable(path));
        ui.form().onAutoDetectState();
        ui.form().road().guarded([&] { ui.form().comm()->addPort(path); });
        QVERIFY(ui.errors.isEmpty());
        QVERIFY(ui.form().comm()->serialPort->isOpen());
        QCOMPARE(ui.form().comm()->portCombo->currentText(), path);
    }

    static QStringList allFive() {
        return {"检测到S50/S70卡",
                "卡的ID号码为： 12345678",
                "",
                "检测到Ultralight/desfire卡",
                "卡的ID号码为： 04A1B2C3D4E580",
                "",
                "检测到ISO 14443 B卡",
                "卡的ID号码为： 5A6B7C8D",
                "",
                "中华人民共和国第二代身份证..",
                "身份证卡的ID号码为： 0102030405060708",
                "",
                "检测到ISO 15693卡",
                "卡的ID号码为： E004015012345678",
                ""};
    }

private slots:
    void init() { ui.reset(); }

    void everyCardTypeOnKeyPresses() {
        QProcess source;
        start(source, {QStringLiteral("--every"), QStringLiteral("0")});
        const QStringList expected = allFive();
        for (int type = 1; type <= 5; ++type) {
            source.write(QByteArray::number(type) + '\n');
            // One report at a time: each is its own chunk.
            QTRY_COMPARE(ui.logLines(), expected.mid(0, type * 3));
        }
        QCOMPARE(ui.form().receivedHex(), QString());
        source.closeWriteChannel();
        QVERIFY(source.waitForFinished(5000));
        QCOMPARE(source.exitCode(), 0);
    }

    void reportsByThemselvesInTurn() {
        QProcess source;
        start(source, {QStringLiteral("--every"), QStringLiteral("0.3")});
        QTRY_VERIFY_WITH_TIMEOUT(ui.logLines().size() >= 15, 10000);
        QCOMPARE(ui.logLines().mid(0, 15), allFive());
    }
};

QTEST_MAIN(SerialSourceTest)
#include "test_serialsource.moc"
