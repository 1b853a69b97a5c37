// An exchange with a slow reader on a real X server: the window stays live,
// and a real click made meanwhile (through the X server, as the operator's
// mouse) is handled after the exchange, never inside it.
#include "uitest.h"

#include "pagecontrol.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

class XcbExchangeTest : public QObject {
    Q_OBJECT
    UiFixture ui;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() { ui.reset(); }

    void clickDuringAnExchangeWaitsForIt() {
        MainWindow &f = ui.form();
        f.onUsbDebugState(); // the debug echo shows where each exchange begins and ends
        QPushButton *read = ui.child<QPushButton>("Button25"); // "读取", on the page on screen
        const QPoint at = read->mapToGlobal(read->rect().center());
        // Below the library's read time-out of 1000 ms, so the reply comes.
        QCOMPARE(ui.control("fault", "slow:950"), 0);
        // The click goes through the X server while the library works.
        QProcess xdotool;
        QTimer::singleShot(400, [&] {
            xdotool.start(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()),
                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
        });
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        f.send(QStringLiteral("83"));
        const QStringList during = ui.logLines();
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        // (waitForFinished is false for a process that has already ended)
        QTRY_COMPARE_WITH_TIMEOUT(xdotool.state(), QProcess::NotRunning, 5000);
        QCOMPARE(xdotool.error(), QProcess::UnknownError);
        QCOMPARE(xdotool.exitCode(), 0);
        // Nothing of the click inside the exchange: its two echo lines only.
        QCOMPARE(during.size(), 2);
        QVERIFY(during[0].startsWith(QStringLiteral("发送...")));
        QVERIFY(during[1].startsWith(QStringLiteral("接收...")));
        // Then the click's own command, after it.
        QCOMPARE(ui.control("fault", "none"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ui.logLines().size() >= 10, 5000);
        const QStringList after = ui.logLines();
        QCOMPARE(after.mid(0, 2), during);
        QCOMPARE(after[2], QStringLiteral("发送...AA00018382BB"));
        QVERIFY(withoutTimeStamps(after).contains(QStringLiteral("读取输出格式成功   t")));
    }
};

QTEST_MAIN(XcbExchangeTest)
#include "test_xcb_exchange.moc"
