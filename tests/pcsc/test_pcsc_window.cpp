// The window's S50/S70 page on a PC/SC reader, clicked as the operator
// clicks it: the same log lines as on the virtual reader, whose cards the
// test card holds. The reader is chosen in the "设备" menu.
#include "pcscrig.h"
#include "uitest.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// One step on the page: controls filled, then a button clicked.
struct Step {
    QStringList fills;
    const char *button;
};

} // namespace

class PcscWindowTest : public QObject {
    Q_OBJECT
    PcscRig rig;
    UiFixture ui;

    QMenu *menu() { return ui.form().menuBar()->findChild<QMenu *>(QStringLiteral("menuDevices")); }

    // The lines of each step, on the reader chosen in the menu.
    QStringList linesOf(const QString &item, const std::vector<Step> &steps) {
        ui.reset();
        // The test card's reader holds the Mifare card alone.
        ui.control("ultralight", "out");
        emit menu()->aboutToShow();
        QAction *choice = menu()->findChild<QAction *>(item);
        if (!choice)
            return {QStringLiteral("no menu item ") + item};
        choice->trigger();
        ui.form().onShowMifarePage();
        QStringList all;
        for (const Step &step : steps) {
            ui.fill(step.fills);
            all << ui.linesOf(step.button);
        }
        return all;
    }

private slots:
    void initTestCase() {
        if (const QString why = rig.startPcscd(); !why.isEmpty())
            QFAIL(qPrintable(why));
        if (const QString why = rig.startCard(); !why.isEmpty())
            QFAIL(qPrintable(why));
    }

    void menuListsThePcscReaders() {
        ui.reset();
        emit menu()->aboutToShow();
        QAction *item = menu()->findChild<QAction *>(QStringLiteral("deviceItem_pcsc:0"));
        QVERIFY(item);
        QVERIFY2(item->text().contains(QStringLiteral("Virtual PCD 00 00")),
                 qPrintable(item->text()));
        item->trigger();
        QCOMPARE(ui.form().readerLibrary().query("device").value_or(""), std::string("pcsc:0"));
    }

    void pageAsOnTheVirtualReader_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("read, write, read back") << 0;
        QTest::newRow("value initialised, added, subtracted") << 1;
        QTest::newRow("wrong key") << 2;
    }
    void pageAsOnTheVirtualReader() {
        QFETCH(int, row);
        const std::vector<std::vector<Step>> rows{
            {{{}, "Button8"},
             {{QStringLiteral("ComboBox7=21"), QStringLiteral("ComboBox8=02"),
               QStringLiteral("Edit3=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "
                              "0F 1E 2D 3C 4B 5A 69 78 87 96 A5 B4 C3 D2 E1 F0")},
              "Button9"},
             {{QStringLiteral("ComboBox3=20"), QStringLiteral("ComboBox6=04")}, "Button8"}},
            {{{QStringLiteral("Edit57=03")}, "Button26"},
             {{QStringLiteral("Edit1=03")}, "Button10"},
             {{QStringLiteral("Edit10=03"), QStringLiteral("Edit8=00 08 00 00")}, "Button15"},
             {{QStringLiteral("ComboBox3=0D"), QStringLiteral("ComboBox6=01")}, "Button8"}},
            {{{QStringLiteral("ComboBox4=2B 7F 40 C6 19 E8")}, "Button8"},
             {{QStringLiteral("Edit58=2B 7F 40 C6 19 E8")}, "Button26"}},
        };
        const std::vector<Step> &steps = rows[static_cast<std::size_t>(row)];
        // A fresh card in the reader.
        QVERIFY(rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(rig.tell("card mifare1k", "in"));
        QVERIFY(PcscRig::awaitCard(true));
        const QStringList pcsc = linesOf(QStringLiteral("deviceItem_pcsc:0"), steps);
        const QStringList virt = linesOf(QStringLiteral("virtualReaderItem"), steps);
        QCOMPARE(pcsc, virt);
        QVERIFY(pcsc.size() >= static_cast<int>(steps.size()) * 2);
    }

    // A command the reader lacks: the refusal's lines as the page gives them
    // for 8F, the reader's limit in its words before the empty line that
    // ends the report; the virtual reader, which does them, names no limit.
    void limitNamedAfterTheStatusLine_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("limit");
        QTest::newRow("AFI write") << QByteArray("iso15693") << 1 << "Button44"
                                   << "this reader does not do ISO 15693 AFI writes";
        QTest::newRow("system information")
            << QByteArray("iso15693") << 1 << "Button48"
            << "this reader does not read ISO 15693 system information";
        QTest::newRow("buzzer") << QByteArray("mifare1k") << 0 << "Button21"
                                << "not supported by this reader";
    }
    void limitNamedAfterTheStatusLine() {
        QFETCH(QByteArray, card);
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, limit);
        QVERIFY(rig.tell("out", "out"));
        QVERIFY(PcscRig::awaitCard(false));
        QVERIFY(rig.tell("card " + card, "in"));
        QVERIFY(PcscRig::awaitCard(true));
        const auto linesOn = [&](const QString &item) {
            ui.reset();
            emit menu()->aboutToShow();
            QAction *choice = menu()->findChild<QAction *>(item);
            if (!choice)
                return QStringList{QStringLiteral("no menu item ") + item};
            choice->trigger();
            if (page == 1)
                ui.form().onShowIso15693Page();
            else
                ui.form().onShowSystemCommandsPage();
            return ui.linesOf(button.toLatin1().constData());
        };
        const QStringList pcsc = linesOn(QStringLiteral("deviceItem_pcsc:0"));
        QVERIFY2(pcsc.size() == 4, qPrintable(pcsc.join(QLatin1Char('|'))));
        QCOMPARE(pcsc.at(1), QStringLiteral("读写设备接收到了未定义的命令....."));
        QCOMPARE(pcsc.mid(2), (QStringList{limit, QString()}));
        const QStringList virt = linesOn(QStringLiteral("virtualReaderItem"));
        QVERIFY2(virt.size() >= 2 && !virt.contains(limit),
                 qPrintable(virt.join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(PcscWindowTest)
#include "test_pcsc_window.moc"
