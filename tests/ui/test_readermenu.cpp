// The "设备" menu on the virtual reader, the remembered choice, and the
// explanation a reader that cannot be opened gets in the log.
#include "uitest.h"

#include "readermenu.h"
#include "settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSettings>

class ReaderMenuTest : public QObject {
    Q_OBJECT
    UiFixture ui;
    QTemporaryDir m_config;

    QMenu *menu() { return ui.form().menuBar()->findChild<QMenu *>(QStringLiteral("menuDevices")); }
    QStringList items() {
        emit menu()->aboutToShow(); // as when the operator opens it
        QStringList out;
        for (QAction *a : menu()->actions())
            if (!a->isSeparator())
                out << a->objectName() + (a->isEnabled() ? "" : "(off)") +
                           (a->isChecked() ? "(ticked)" : "");
        return out;
    }

private slots:
    QLabel *panel() { return ui.form().findChild<QLabel *>(QStringLiteral("readerPanel")); }
    QString readersFile() const { return m_config.path() + QStringLiteral("/rfid/readers"); }

    void initTestCase() {
        // The user's readers file, read when the library starts, is the test's too.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // The remembered choice goes to a folder of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        // pcscd's socket where there is none: the PC/SC backend finds no pcscd,
        // whether the machine runs one or not.
        qputenv("PCSCLITE_CSOCK_NAME", QFile::encodeName(m_config.path() + "/no-pcscd"));
    }
    void init() { ui.reset(); }

    void listsTheReadersEachTimeItOpens() {
        QVERIFY(menu());
        QCOMPARE(menu()->title(), QStringLiteral("设备"));
        // No HID reader here; the virtual reader is the one in use.
        QCOMPARE(items(), (QStringList{"noReaderItem(off)", "virtualReaderItem(ticked)"}));
        QCOMPARE(items(), (QStringList{"noReaderItem(off)", "virtualReaderItem(ticked)"}));
    }

    void choiceIsTakenAndRemembered() {
        ReaderMenu::applyRemembered(ui.form().readerLibrary()); // the environment chooses: nothing
        items();
        QAction *virtualItem = menu()->findChild<QAction *>(QStringLiteral("virtualReaderItem"));
        QVERIFY(virtualItem);
        virtualItem->trigger();
        QCOMPARE(settings::file().value(QStringLiteral("reader/device")).toString(),
                 QStringLiteral("virtual:0"));
        QCOMPARE(ReaderMenu::query(ui.form().readerLibrary(), "reader"), QStringLiteral("virtual"));
        // The window goes on with the reader chosen.
        QCOMPARE(ui.linesOf("Button25").value(0), QStringLiteral("读取输出格式成功   t"));
    }

    // The explanation follows the no-device entry once per run, however
    // often the write fails.
    void noDeviceIsExplainedOnce() {
        int asked = 0;
        ui.form().road().setExplainNoDevice([&] {
            ++asked;
            return asked == 1 ? QString() : QStringLiteral("why and what to do");
        });
        QCOMPARE(ui.control("fault", "short"), 0);
        for (int i = 0; i < 3; ++i)
            ui.form().send(QStringLiteral("83"));
        QCOMPARE(
            ui.logLines(),
            (QStringList{"无有效数据，请检查设备是否联接....", "无有效数据，请检查设备是否联接....",
                         "why and what to do", "无有效数据，请检查设备是否联接...."}));
        QCOMPARE(asked, 2); // asked again after it had nothing to say, then no more
    }

    // No reader found: the no-device entry as it stands, then what to do on
    // the backend in use, and that the virtual reader tries every page.
    void noReaderFoundIsExplainedWithTheVirtualReader_data() {
        QTest::addColumn<QByteArray>("backend");
        QTest::addColumn<QString>("toDo");
        QTest::addColumn<QString>("notToDo");
        QTest::addColumn<QString>("inPanel");
        QTest::newRow("hid") << QByteArray("hid") << QStringLiteral("未找到读卡器：请插入读卡器")
                             << QStringLiteral("pcscd") << QStringLiteral("无读卡器");
        // No pcscd to reach (its socket is one that is not there).
        QTest::newRow("pcsc, no pcscd")
            << QByteArray("pcsc") << QStringLiteral("未找到 PC/SC 读卡器：请启动 pcscd")
            << QStringLiteral("USB 标识") << QStringLiteral("pcsc:0");
    }
    void noReaderFoundIsExplainedWithTheVirtualReader() {
        QFETCH(QByteArray, backend);
        QFETCH(QString, toDo);
        QFETCH(QString, notToDo);
        QFETCH(QString, inPanel);
        QCOMPARE(ui.control("reader", backend.constData()), 0);
        const auto back = qScopeGuard([this] { ui.control("reader", "virtual"); });
        ui.form().send(QStringLiteral("83"));
        const QStringList lines = ui.logLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("无有效数据，请检查设备是否联接...."));
        QVERIFY2(lines[1].contains(toDo), qPrintable(lines[1]));
        QVERIFY2(!lines[1].contains(notToDo), qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(QStringLiteral("“设备”→“虚拟读卡器”中试用每一页")),
                 qPrintable(lines[1]));
        QCOMPARE(panel()->text(), inPanel);
    }

    // The reader in use, in a panel beside the four of the status bar.
    void statusBarShowsTheReaderInUse() {
        QVERIFY(panel());
        QCOMPARE(panel()->geometry(), QRect(788, 3, 62, 22));
        ui.click("Button25"); // 读取: one exchange
        QCOMPARE(panel()->text(), QStringLiteral("虚拟读卡器"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(ui.form().statusPanels[i]->geometry().right() < panel()->geometry().left());
    }

    // A possible reader chosen: its ids in the user's readers file, searched
    // at once, and it is the reader in use.
    void candidateChosenIsRememberedAndUsed() {
        QFile::remove(readersFile());
        ReaderMenu *readers = ui.form().findChild<ReaderMenu *>();
        QVERIFY(readers);
        readers->chooseCandidate(QStringLiteral("usb:1-9"), QStringLiteral("16c0:05df"));
        const auto back = qScopeGuard([readers] { readers->choose(ReaderMenu::kVirtualId); });
        QFile file(readersFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("16c0:05df\n"));
        QVERIFY(ReaderMenu::query(ui.form().readerLibrary(), "ids").contains("16c0:05df"));
        QCOMPARE(ReaderMenu::query(ui.form().readerLibrary(), "device"), QStringLiteral("usb:1-9"));
        QCOMPARE(settings::file().value(QStringLiteral("reader/device")).toString(),
                 QStringLiteral("usb:1-9"));
        QCOMPARE(panel()->text(), QStringLiteral("usb:1-9"));
        QVERIFY(ui.errors.isEmpty());
    }

    // A reader on a port deep in hubs: the narrow panel shows as much of it
    // as fits, the tooltip all of it.
    void longReaderNameFitsThePanel() {
        ReaderMenu *readers = ui.form().findChild<ReaderMenu *>();
        QVERIFY(readers);
        const QString id = QStringLiteral("usb:1-10.4.3.2");
        readers->chooseCandidate(id, QStringLiteral("16c0:05e1"));
        const auto back = qScopeGuard([readers] { readers->choose(ReaderMenu::kVirtualId); });
        QCOMPARE(ReaderMenu::query(ui.form().readerLibrary(), "device"), id);
        QVERIFY2(panel()->fontMetrics().horizontalAdvance(panel()->text()) <=
                     panel()->contentsRect().width(),
                 qPrintable(panel()->text()));
        QVERIFY2(panel()->text().endsWith(QChar(0x2026)), qPrintable(panel()->text()));
        QVERIFY(id.startsWith(panel()->text().chopped(1)));
        QCOMPARE(panel()->toolTip(), QStringLiteral("读卡器：") + id);
    }

    // The readers file cannot be written: the error box says so, and the
    // reader is used all the same.
    void candidateWhoseIdsCannotBeRememberedReachesTheErrorBox() {
        QFile::remove(readersFile());
        QVERIFY(QDir().mkpath(readersFile())); // a folder where the file would go
        const auto clean = qScopeGuard([this] { QDir(readersFile()).removeRecursively(); });
        ReaderMenu *readers = ui.form().findChild<ReaderMenu *>();
        readers->chooseCandidate(QStringLiteral("usb:1-8"), QStringLiteral("16c0:05e0"));
        const auto back = qScopeGuard([readers] { readers->choose(ReaderMenu::kVirtualId); });
        QCOMPARE(ui.errors,
                 QStringList{QStringLiteral("Cannot create file \"%1\".").arg(readersFile())});
        QCOMPARE(ReaderMenu::query(ui.form().readerLibrary(), "device"), QStringLiteral("usb:1-8"));
    }

    void virtualReaderHasNoOpenFailure() {
        QCOMPARE(ui.control("fault", "short"), 0);
        ui.form().send(QStringLiteral("83"));
        QCOMPARE(openFailureExplanation(ui.form().readerLibrary()), QString());
        QCOMPARE(ui.logLines(), QStringList{"无有效数据，请检查设备是否联接...."});
    }
};

QTEST_MAIN(ReaderMenuTest)
#include "test_readermenu.moc"
