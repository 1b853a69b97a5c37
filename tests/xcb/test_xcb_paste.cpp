// Paste of nothing on a real X server. There, straight after start, the
// clipboard and the selection have no owner and offer no format at all (the
// offscreen platform always has a clipboard of its own, so the window tests
// cannot see this). Every way of pasting into the log and the raw frame memo
// must then leave them as they are.
#include "uitest.h"

#include "operationlog.h"
#include "rawframe.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>

namespace {

bool offersNothing(QClipboard::Mode mode) {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    return !data || data->formats().isEmpty();
}

// Waits until the X server has taken the clipboard away from this program.
bool clipboardEmptied(QClipboard::Mode mode) {
    QGuiApplication::clipboard()->clear(mode);
    return QTest::qWaitFor([mode] { return offersNothing(mode); }, 5000);
}

} // namespace

class XcbPasteTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    QPlainTextEdit *target(const QString &name) {
        if (name == QLatin1String("log"))
            return ui.form().log();
        return ui.form().rawFrame()->framesMemo;
    }

    // Pastes the way the row names into the edit.
    void paste(const QString &how, QPlainTextEdit *edit) {
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        if (how == QLatin1String("menu"))
            ui.child<QAction>("N19")->trigger();
        else if (how == QLatin1String("Ctrl+V"))
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        else if (how == QLatin1String("Shift+Insert"))
            QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        else // the selection, with the middle button
            QTest::mouseClick(edit->viewport(), Qt::MiddleButton, {}, QPoint(20, 8));
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    }
    void init() {
        ui.reset();
        ui.form().addEntry(QStringLiteral("一行"));
        ui.form().log()->flush();
    }

    void pasteOfNothingChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("into");
        QTest::newRow("粘贴... in the log's menu") << "menu"
                                                   << "log";
        QTest::newRow("Ctrl+V in the log") << "Ctrl+V"
                                           << "log";
        QTest::newRow("Shift+Insert in the log") << "Shift+Insert"
                                                 << "log";
        QTest::newRow("middle button in the log") << "middle"
                                                  << "log";
        QTest::newRow("Ctrl+V in the memo") << "Ctrl+V"
                                            << "memo";
        QTest::newRow("middle button in the memo") << "middle"
                                                   << "memo";
    }
    void pasteOfNothingChangesNothing() {
        QFETCH(QString, how);
        QFETCH(QString, into);
        const QClipboard::Mode mode =
            how == QLatin1String("middle") ? QClipboard::Selection : QClipboard::Clipboard;
        // The first row sees the clipboard as the program found it at start;
        // later rows have it emptied again.
        if (!offersNothing(mode))
            QVERIFY(clipboardEmptied(mode));
        QPlainTextEdit *edit = target(into);
        const QString before = edit->toPlainText();
        paste(how, edit);
        QCOMPARE(edit->toPlainText(), before);
        QVERIFY(offersNothing(mode));
    }

    // Once there is text to paste, the same ways paste it.
    void pasteOfTextStillPastes_data() { pasteOfNothingChangesNothing_data(); }
    void pasteOfTextStillPastes() {
        QFETCH(QString, how);
        QFETCH(QString, into);
        const QClipboard::Mode mode =
            how == QLatin1String("middle") ? QClipboard::Selection : QClipboard::Clipboard;
        QGuiApplication::clipboard()->setText(QStringLiteral("粘贴的"), mode);
        QPlainTextEdit *edit = target(into);
        const QString before = edit->toPlainText();
        paste(how, edit);
        // At the end, or where the middle button was pressed.
        QString after = edit->toPlainText();
        QCOMPARE(after.size(), before.size() + 3);
        QCOMPARE(after.remove(QStringLiteral("粘贴的")), before);
        QVERIFY(clipboardEmptied(mode));
    }
};

QTEST_MAIN(XcbPasteTest)
#include "test_xcb_paste.moc"
