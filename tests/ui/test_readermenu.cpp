// The "设备" menu on the virtual reader, the remembered choice, and the
// explanation a reader that cannot be opened gets in the log.
#include "uitest.h"

#include "readermenu.h"
#include "settings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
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
    void initTestCase() {
        // The remembered choice goes to a folder of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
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
            ui.form().Send(QStringLiteral("83"));
        QCOMPARE(
            ui.logLines(),
            (QStringList{"无有效数据，请检查设备是否联接....", "无有效数据，请检查设备是否联接....",
                         "why and what to do", "无有效数据，请检查设备是否联接...."}));
        QCOMPARE(asked, 2); // asked again after it had nothing to say, then no more
    }

    void virtualReaderHasNoOpenFailure() {
        QCOMPARE(ui.control("fault", "short"), 0);
        ui.form().Send(QStringLiteral("83"));
        QCOMPARE(openFailureExplanation(ui.form().readerLibrary()), QString());
        QCOMPARE(ui.logLines(), QStringList{"无有效数据，请检查设备是否联接...."});
    }
};

QTEST_MAIN(ReaderMenuTest)
#include "test_readermenu.moc"
