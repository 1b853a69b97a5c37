// The road of one command through the real reader library, loaded at run
// time, against the virtual reader.
#include "uitest.h"

#include "errorbox.h"
#include "operationlog.h"
#include "systemcommandslines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>
#include <sys/resource.h>

class RoadTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    // A command of the system page, with a success line of its own.
    void readAddress() { ui.form().road().run(systemcommands::readAddress()); }

private slots:
    void init() { ui.reset(); }

    void outcomes_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("success") << "none" << QStringList{"系统地址为 : 00   t", ""};
        QTest::newRow("failure with message")
            << "raw:AA 00 02 01 83 80 BB" << QStringList{"操作失败        t", "卡不存在....", ""};
        QTest::newRow("failure without message")
            << "raw:AA 00 02 01 86 85 BB" << QStringList{"操作失败        t", "", ""};
        QTest::newRow("lost packet")
            << "raw:AA 00 02 02 00 00 BB" << QStringList{"数据丢包，流水校验出错   t", ""};
        QTest::newRow("damaged BCC")
            << "raw:AA 00 02 01 83 81 BB" << QStringList{"数据丢包，流水校验出错   t", ""};
        QTest::newRow("wrong end marker")
            << "raw:AA 00 02 01 83 80 BC" << QStringList{"数据丢包，流水校验出错   t", ""};
        QTest::newRow("length above 240")
            << "raw:AA 00 F5 00 00 BB" << QStringList{"数据丢包，流水校验出错   t", ""};
        QTest::newRow("no reply") << "silent" << QStringList{"通讯错误，没有接收到数据..   t", ""};
    }
    void outcomes() {
        QFETCH(QString, fault);
        QFETCH(QStringList, lines);
        QCOMPARE(ui.control("fault", fault.toUtf8().constData()), 0);
        readAddress();
        QCOMPARE(withoutTimeStamps(ui.logLines()), lines);
        QCOMPARE(ui.trace('>'), QStringList{"AA 00 01 83 82 BB"});
    }

    void shortWriteGivesOneEntryAndNoRead() {
        QCOMPARE(ui.control("fault", "short"), 0);
        QElapsedTimer clock;
        clock.start();
        readAddress();
        // The entry of the exchange, then the no-reply report after the full wait.
        QCOMPARE(withoutTimeStamps(ui.logLines()),
                 (QStringList{"无有效数据，请检查设备是否联接....",
                              "通讯错误，没有接收到数据..   t", ""}));
        QVERIFY(clock.elapsed() >= 290);
        QVERIFY(ui.trace('<').isEmpty());
    }

    void debugStateEchoesBothFrames() {
        ui.form().onUsbDebugState();
        ui.form().send(QStringLiteral("0f01"));
        QCOMPARE(ui.logLines(), (QStringList{"发送...AA00020f010CBB", "接收...AA00010001BB"}));
    }

    void addressComesFromSetadd() {
        ui.form().addressCombo->setCurrentIndex(16);
        ui.form().send(QStringLiteral("06"));
        QCOMPARE(ui.trace('>'), QStringList{"AA 10 01 06 17 BB"});
    }

    void tooLongIsRefused() {
        ui.form().send(QString(251 * 2, QLatin1Char('1')));
        QCOMPARE(ui.logLines(), QStringList{"命令帧超过255字节，未发送...."});
        QVERIFY(ui.trace('>').isEmpty());
    }

    void missingLibraryIsNoDevice() {
        // A library path that holds no library gives the no-device line; here
        // the library is present, so a short write stands for it in the road
        // above. The loader never looks in the current directory:
        QVERIFY(QFileInfo(QString::fromStdString(rfid::ReaderLibrary::defaultPath())).isAbsolute());
        QCOMPARE(
            QFileInfo(QString::fromStdString(rfid::ReaderLibrary::defaultPath())).absolutePath(),
            QCoreApplication::applicationDirPath());
    }

    void delayReturnsAtOnceWithAReply() {
        ui.form().send(QStringLiteral("83"));
        QElapsedTimer clock;
        clock.start();
        ui.form().waitForReply(300);
        // Far below the full wait, whatever a sanitizer build costs.
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        ui.form().clearReceivedHex();
        clock.restart();
        ui.form().waitForReply(300);
        QVERIFY(clock.elapsed() >= 295);
        clock.restart();
        ui.form().waitForReply(0);
        ui.form().waitForReply(-5);
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    }

    void delayEndsWhenBytesArriveAndStaysLive() {
        ui.form().clearReceivedHex();
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        QTimer::singleShot(150, [&] { ui.form().appendReceivedHex(QStringLiteral("AA01")); });
        QElapsedTimer clock;
        clock.start();
        ui.form().waitForReply(2000);
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(ticks >= 3); // timers ran inside the wait
    }

    void delayyWaitsTheFullTimeWithoutSpinning() {
        ui.form().send(QStringLiteral("83"));
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer clock;
        clock.start();
        ui.form().pause(1000);
        const qint64 elapsed = clock.elapsed();
        getrusage(RUSAGE_SELF, &after);
        QVERIFY2(elapsed >= 995 && elapsed < 2500, qPrintable(QString::number(elapsed)));
        const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                           (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                           (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                           (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
        // A wait that spun would take about all of its second.
        QVERIFY2(cpu < 0.5, qPrintable(QString::number(cpu)));
    }

    void edit22FallsBackTo100() {
        QLineEdit *edit = ui.form().waitTimeEdit;
        for (const char *text : {"", "-5", "12a"}) {
            edit->setText(QString::fromLatin1(text));
            QCOMPARE(edit->text(), QStringLiteral("100"));
        }
        edit->setText(QStringLiteral("0"));
        QCOMPARE(edit->text(), QStringLiteral("0"));
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("25"));
        QCOMPARE(edit->text(), QStringLiteral("10025"));
    }

    void repeatLoopRunsUntilUnticked() {
        auto *box = new QCheckBox(&ui.form());
        int sent = 0;
        ui.form().waitTimeEdit->setText(QStringLiteral("50"));
        ui.form().road().onToggle(box, [&] {
            ui.form().road().repeatLoop(box, {[&] {
                                            ++sent;
                                            readAddress();
                                        }},
                                        Road::Wait::Full, 0);
        });
        QTimer::singleShot(330, [&] { box->setChecked(false); });
        box->setChecked(true); // the loop runs inside this call
        QVERIFY2(sent >= 4 && sent <= 8, qPrintable(QString::number(sent)));
        const int afterLoop = sent;
        QTest::qWait(120);
        QCOMPARE(sent, afterLoop);
        // Ticking always sends at least once.
        sent = 0;
        QTimer::singleShot(0, [&] { box->setChecked(false); });
        box->setChecked(true);
        QCOMPARE(sent, 1);
    }

    void largestWaitTimeDoesNotWrapAround() {
        // The wait time plus the box's amount would overflow an int (the
        // sanitizer build reports that); the loop goes on with a full wait,
        // which waitForReply ends at once because the reply is there.
        ui.form().waitTimeEdit->setText(QStringLiteral("2147483647"));
        auto *box = new QCheckBox(&ui.form());
        int sent = 0;
        ui.form().road().onToggle(box, [&] {
            ui.form().road().repeatLoop(box, {[&] {
                                            readAddress();
                                            if (++sent == 3)
                                                box->setChecked(false);
                                        }},
                                        Road::Wait::ForReply, 10);
        });
        box->setChecked(true);
        QCOMPARE(sent, 3);
        QVERIFY(ui.errors.isEmpty());
    }

    void fullLogStopsTheHandlerAndTheLoopWithTheBoxTicked() {
        ui.fillLog(1500); // room for one more 1000-character entry, not two
        const QString filler(1000, QLatin1Char('x'));
        auto *box = new QCheckBox(&ui.form());
        int passes = 0;
        ui.form().road().onToggle(box, [&] {
            ui.form().road().repeatLoop(box, {[&] {
                                            ++passes;
                                            ui.form().addEntry(filler);
                                        }},
                                        Road::Wait::ForReply, 0);
        });
        box->setChecked(true);
        QCOMPARE(ui.errors, QStringList{"RichEdit line insertion error"});
        QVERIFY(box->isChecked());
        QCOMPARE(passes, 2); // the first fitted, the second did not
        // Clearing makes room again.
        ui.form().log()->clear();
        ui.form().addEntry(filler);
        QCOMPARE(ui.logLines().size(), 1);
    }

    // The virtual reader's reports take their time on the link: an exchange
    // lasts one report out and one in, and a reply already through when the
    // caller comes to read it is there at once.
    void virtualReaderDelayIsLinkTime() {
        QCOMPARE(ui.control("delay_us", "20000"), 0);
        rfid::ReaderLibrary &library = ui.form().readerLibrary();
        const std::uint8_t frame[] = {0xAA, 0x00, 0x01, 0x83, 0x82, 0xBB};
        std::uint8_t reply[245];
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(library.write(0, frame, 6), std::optional<int>(6));
        QVERIFY(clock.elapsed() >= 20);
        QCOMPARE(library.read(0, reply, 245), 15);
        QVERIFY(clock.elapsed() >= 40);

        QCOMPARE(library.write(0, frame, 6), std::optional<int>(6));
        QTest::qSleep(40);
        clock.restart();
        QCOMPARE(library.read(0, reply, 245), 15);
        // Less than one report's time.
        QVERIFY2(clock.elapsed() < 20, qPrintable(QString::number(clock.elapsed())));
    }

    void logFollowsItsEndWhileEntriesAreHeld() {
        // Entries back to back go into the view together on the log's own
        // tick; the view still ends on the newest entry, unless the operator
        // scrolled away.
        for (int i = 0; i < 200; ++i)
            ui.form().addEntry(QStringLiteral("entry %1").arg(i));
        QScrollBar *bar = ui.form().log()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QVERIFY(ui.form().log()->updatesEnabled());
        bar->setValue(0);
        ui.form().addEntry(QStringLiteral("later"));
        QTest::qWait(400); // past the next tick: "later" is in the view
        QCOMPARE(bar->value(), 0);
    }

    void logLineRules() {
        ui.form().addEntry(QStringLiteral("a"));
        ui.form().addEntry(QStringLiteral("b\r\n"));
        ui.form().addEntry(QStringLiteral("\r"));
        ui.form().addEntry(QStringLiteral("c"));
        ui.form().addEntry(QStringLiteral("\r\n"));
        QCOMPARE(ui.logLines(), (QStringList{"a", "b", "", "", "c", "", ""}));
    }

    // A reader that takes its time does not freeze the window: its timers
    // (the clock among them) run while the library works.
    void windowStaysLiveDuringASlowExchange() {
        // Slow below the library's read time-out of 1000 ms, so the reply
        // comes, and slow on the link too: 1.2 s in all, past a clock tick.
        QCOMPARE(ui.control("fault", "slow:950"), 0);
        QCOMPARE(ui.control("delay_us", "250000"), 0);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        QElapsedTimer clock;
        clock.start();
        ui.form().send(QStringLiteral("83"));
        QVERIFY(clock.elapsed() >= 1200);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(!ui.form().receivedHex().isEmpty());      // the reply came all the same
        QVERIFY(!ui.form().statusPanelText(3).isEmpty()); // the clock ticked meanwhile
    }

    // The operator sees that a loop runs: its box is painted ticked while the
    // loop runs inside the box's own click, and unticked after.
    void runningBoxIsPaintedTicked() {
        ui.form().onShowMifarePage();
        auto *box = ui.child<QCheckBox>("CheckBox2");
        struct Painted : QObject {
            QList<bool> states;
            bool eventFilter(QObject *watched, QEvent *event) override {
                if (event->type() == QEvent::Paint)
                    states << static_cast<QCheckBox *>(watched)->isChecked();
                return false;
            }
        } painted;
        QTest::qWait(50);
        box->installEventFilter(&painted);
        bool tickedDuringLoop = false;
        QTimer::singleShot(300, [&] { tickedDuringLoop = painted.states.contains(true); });
        const UiFixture::BoxRun run = ui.runBox("CheckBox2", 500);
        QVERIFY(run.codes.size() >= 2);
        QVERIFY2(tickedDuringLoop, qPrintable(QString::number(painted.states.size())));
        QTRY_VERIFY(!painted.states.isEmpty() && !painted.states.last());
    }
};

QTEST_MAIN(RoadTest)
#include "test_road.moc"
