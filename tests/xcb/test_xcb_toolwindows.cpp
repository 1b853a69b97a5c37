// The tool windows of menu "工具" on a real X server without a window
// manager, where a window is mapped exactly where the program puts it: each
// opens beside the main window, inside the screen, clear of the main window
// and of the others.
#include "uitest.h"

#include "commgroup.h"
#include "groupwindow.h"
#include "rawframe.h"

#include <QAction>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

class XcbToolWindowsTest : public QObject {
    Q_OBJECT
    UiFixture ui;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() { ui.reset(); }

    void openBesideTheMainWindow() {
        MainWindow &f = ui.form();
        const QRect screen = f.screen()->availableGeometry();
        const QRect main = f.frameGeometry();
        // The screen leaves room on the right of the main window.
        QVERIFY(screen.right() - main.right() > 441 + 2 * GroupWindow::kMargin);
        const std::pair<const char *, QGroupBox *> items[] = {
            {"GroupBox1Item", f.comm()->connectionGroup},
            {"GroupBox4Item", f.comm()->statesGroup},
            {"GroupBox5Item", f.rawFrame()->panelGroup}};
        std::vector<GroupWindow *> windows;
        for (const auto &[item, group] : items) {
            ui.child<QAction>(item)->trigger();
            GroupWindow *window = f.groupWindow(group);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            windows.push_back(window);
        }
        for (GroupWindow *window : windows) {
            const QRect place = window->frameGeometry();
            const QString name = window->objectName();
            QVERIFY2(place.topLeft() != QPoint(0, 0), qPrintable(name));
            QVERIFY2(screen.contains(place), qPrintable(name));
            QVERIFY2(!place.intersects(main), qPrintable(name));
            QVERIFY2(place.left() > main.right(), qPrintable(name));
            for (GroupWindow *other : windows)
                if (other != window)
                    QVERIFY2(!place.intersects(other->frameGeometry()), qPrintable(name));
        }
        // The first one at the main window's top.
        QCOMPARE(windows.front()->frameGeometry().top(), main.top());

        // Closed with its own button, the group is back on page 0; opened
        // again, it is beside the main window again.
        QTest::mouseClick(windows.front()->closeButton(), Qt::LeftButton);
        QVERIFY(!windows.front()->isVisible());
        QCOMPARE(f.comm()->connectionGroup->parentWidget(), f.outputFormatSheet);
        ui.child<QAction>("GroupBox1Item")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(windows.front()));
        QVERIFY(windows.front()->frameGeometry().left() > main.right());
        for (GroupWindow *window : windows)
            window->close();
    }
};

QTEST_MAIN(XcbToolWindowsTest)
#include "test_xcb_toolwindows.moc"
