// The window in English: every text a person reads on every page, in every
// menu, tool window, dialog and the about window, and the report of every
// command on the virtual reader, without a Chinese character. The hex items
// of lists and what the operator types are no texts of the window; they hold
// no Chinese either, so they need no exception.
#include "uitest.h"

#include "aboutwindow.h"
#include "commgroup.h"
#include "errorbox.h"
#include "filedialog.h"
#include "groupwindow.h"
#include "operationlog.h"
#include "pagecontrol.h"
#include "rawframe.h"
#include "skins.h"
#include "translation.h"
#include "tsfile.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The language menu names both languages in their own words: "中文" is how
// a Chinese reader finds the way back.
bool bilingual(const QObject *o) {
    // A menu's title is the text of its menu action.
    if (const auto *action = qobject_cast<const QAction *>(o); action && action->menu())
        o = action->menu();
    return o->objectName() == QLatin1String("menuLanguage") ||
           o->objectName() == QLatin1String("ChineseItem");
}

QString where(const QObject *o) {
    return QLatin1String(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
}

// "where: text" for every text of a widget a person can read.
QStringList textsOf(QWidget *w) {
    QStringList out;
    const auto add = [&](const QString &text) {
        if (!text.isEmpty())
            out << where(w) + QStringLiteral(": ") + text;
    };
    if (w->isWindow())
        add(w->windowTitle());
    add(w->toolTip());
    add(w->statusTip());
    add(w->whatsThis());
    add(w->property("caption").toString()); // a page's tab caption
    if (auto *label = qobject_cast<QLabel *>(w))
        add(label->text());
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        add(button->text());
    if (auto *group = qobject_cast<QGroupBox *>(w))
        add(group->title());
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        add(edit->text());
        add(edit->placeholderText());
    }
    if (auto *combo = qobject_cast<QComboBox *>(w))
        for (int i = 0; i < combo->count(); ++i)
            add(combo->itemText(i));
    if (auto *list = qobject_cast<QListWidget *>(w))
        for (int i = 0; i < list->count(); ++i)
            add(list->item(i)->text());
    if (auto *tabs = qobject_cast<QTabBar *>(w))
        for (int i = 0; i < tabs->count(); ++i)
            add(tabs->tabText(i));
    if (auto *menu = qobject_cast<QMenu *>(w); menu && !bilingual(menu))
        add(menu->title());
    for (QAction *action : w->actions()) {
        if (bilingual(action))
            continue;
        for (const QString &text : {action->text(), action->toolTip(), action->statusTip()})
            if (!text.isEmpty())
                out << where(w) + QStringLiteral(" / ") + where(action) + QStringLiteral(": ") +
                           text;
    }
    return out;
}

// The texts of a window and everything in it.
QStringList textsUnder(QWidget *top) {
    QStringList out = textsOf(top);
    for (QWidget *w : top->findChildren<QWidget *>())
        out << textsOf(w);
    return out;
}

QStringList chinese(const QStringList &texts) {
    QStringList found;
    for (const QString &text : texts)
        if (tsfile::hasCjk(text))
            found << text;
    return found;
}

// A caption the control cannot show whole: its text runs past its own edge
// (buttons, radio buttons, check boxes, group titles) or into a control
// beside it or past the edge of its parent (labels, which take the width of
// their text).
QStringList cutCaptions(QWidget *top) {
    QStringList out;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top))
            continue;
        const QFontMetrics metrics = w->fontMetrics();
        QStyle *style = w->style();
        int need = 0;
        QString text;
        if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            text = radio->text().trimmed();
            need = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                   style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
                   metrics.horizontalAdvance(text);
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            text = box->text().trimmed();
            need = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
                   metrics.horizontalAdvance(text);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            text = button->text().trimmed();
            need = metrics.horizontalAdvance(text) + 6;
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            text = group->title().trimmed();
            need = text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + 16;
        }
        if (need > w->width())
            out << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                       .arg(where(w), text, QString::number(need), QString::number(w->width()));
        auto *label = qobject_cast<QLabel *>(w);
        if (!label || !label->parentWidget())
            continue;
        text = label->text().trimmed();
        const QRect words(label->x(), label->y(), metrics.horizontalAdvance(text), label->height());
        if (words.right() >= label->parentWidget()->width())
            out << QStringLiteral("%1 \"%2\" runs past its parent's edge").arg(where(w), text);
        for (QWidget *other :
             label->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != label && other->isVisibleTo(top) && !qobject_cast<QFrame *>(other) &&
                other->geometry().intersects(words))
                out << QStringLiteral("%1 \"%2\" runs into %3").arg(where(w), text, where(other));
    }
    return out;
}

#define VERIFY_ENGLISH(texts)                                                                      \
    do {                                                                                           \
        const QStringList found = chinese(texts);                                                  \
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));                      \
    } while (false)

} // namespace

class EnglishTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;
    UiFixture ui;

    void showPage(int index) {
        ui.form().pageControl->setActivePageIndex(index);
        QVERIFY(ui.form().pageControl->page(index)->isVisible());
    }

    // The visible buttons of a page, in their order on the form.
    QList<QPushButton *> buttonsOf(int page) {
        QList<QPushButton *> out;
        for (QPushButton *b : ui.form().pageControl->page(page)->findChildren<QPushButton *>())
            if (b->isVisible() && b->isEnabled())
                out << b;
        return out;
    }

    void clickAllOf(int page) {
        showPage(page);
        for (QPushButton *b : buttonsOf(page))
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
    }

private slots:
    void initTestCase() {
        // The window's settings in a folder of the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settings.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QVERIFY(installWindowLanguage(language::Language::English));
        // The program's font, as the program sets it: the captions are measured in it.
        QApplication::setFont(skins::font(11));
    }
    void cleanupTestCase() { installWindowLanguage(language::Language::Chinese); }
    void init() { ui.reset(); }

    void everyPage() {
        for (int page = 0; page < ui.form().pageControl->count(); ++page) {
            showPage(page);
            VERIFY_ENGLISH(textsUnder(&ui.form()));
        }
    }

    // Every caption whole, on every page and in the tool windows.
    void everyCaptionFits() {
        QStringList cut;
        for (int page = 0; page < ui.form().pageControl->count(); ++page) {
            showPage(page);
            cut << cutCaptions(ui.form().pageControl->page(page));
        }
        for (const char *item : {"GroupBox1Item", "GroupBox4Item", "GroupBox5Item"})
            ui.child<QAction>(item)->trigger();
        for (QGroupBox *group : {ui.form().comm()->connectionGroup, ui.form().comm()->statesGroup,
                                 ui.form().rawFrame()->panelGroup})
            cut << cutCaptions(group);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // The reader panel of the status bar is narrow: the reader's name fits
    // it, whole or cut with an ellipsis, and the tooltip has it whole.
    void readerPanelFits() {
        ui.click("Button25"); // one exchange on the virtual reader
        auto *panel = ui.child<QLabel>("readerPanel");
        QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <=
                     panel->contentsRect().width(),
                 qPrintable(panel->text()));
        QVERIFY2(panel->text().startsWith(QStringLiteral("Virtual")), qPrintable(panel->text()));
        QCOMPARE(panel->toolTip(), QStringLiteral("Reader: Virtual reader"));
    }

    void everyMenu() {
        QStringList texts;
        for (QMenu *menu : ui.form().findChildren<QMenu *>())
            texts << textsOf(menu);
        // The log's popup menu and the actions of the controls (the port list's).
        for (QAction *action : ui.form().findChildren<QAction *>())
            if (!bilingual(action))
                texts << where(action) + QStringLiteral(": ") + action->text();
        QVERIFY(texts.size() > 30);
        VERIFY_ENGLISH(texts);
        // The language menu stays in both languages.
        auto *languages = ui.form().findChild<QMenu *>(QStringLiteral("menuLanguage"));
        QVERIFY(languages);
        QCOMPARE(languages->title(), QStringLiteral("语言 Language"));
    }

    void everyToolWindow() {
        MainWindow &f = ui.form();
        const QGroupBox *groups[] = {f.comm()->connectionGroup, f.comm()->statesGroup,
                                     f.rawFrame()->panelGroup};
        for (const char *item : {"GroupBox1Item", "GroupBox4Item", "GroupBox5Item"})
            ui.child<QAction>(item)->trigger();
        for (const QGroupBox *group : groups) {
            GroupWindow *window = f.groupWindow(const_cast<QGroupBox *>(group));
            QVERIFY(window && window->isVisible());
            VERIFY_ENGLISH(textsUnder(window));
            window->close();
        }
    }

    void aboutWindow() {
        AboutWindow *about = ui.form().aboutWindow();
        QVERIFY(about);
        VERIFY_ENGLISH(textsUnder(about));
    }

    // The file dialogs' titles and filters, the serial port path box, Qt's
    // own buttons in it, and an error box.
    void dialogs() {
        QStringList texts;
        FileDialog::setHandler([&](const FileDialog &dialog) {
            texts << QStringLiteral("file dialog: ") + dialog.title
                  << QStringLiteral("file dialog filter: ") + dialog.filter;
            return QString();
        });
        MainWindow &f = ui.form();
        ui.child<QAction>("MenuItem2")->trigger();   // the log's "save"
        ui.child<QAction>("JournalItem")->trigger(); // the journal file
        f.rawFrame()->loadButton->click();
        f.rawFrame()->saveAsButton->click();
        FileDialog::setHandler({});
        QCOMPARE(texts.size(), 8);

        bool asked = false;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = true;
            texts << textsUnder(box) << QStringLiteral("input box: ") + box->labelText();
            box->reject();
        });
        f.comm()->addPortAction->trigger();
        QVERIFY(asked);

        // A period that is no number: the error box, English in both languages.
        f.rawFrame()->periodEdit->setText(QStringLiteral("x"));
        f.rawFrame()->sendButton->click();
        QCOMPARE(ui.errors.size(), 1);
        texts << ui.errors;
        VERIFY_ENGLISH(texts);
    }

    // Every button of every page, with the cards in the field: the reports.
    void reportsOfEveryCommand() {
        for (int page = 0; page < ui.form().pageControl->count(); ++page) {
            ui.markLog();
            clickAllOf(page);
            const QStringList lines = ui.newLines();
            QVERIFY2(lines.size() > 2, qPrintable(QString::number(page)));
            VERIFY_ENGLISH(lines);
        }
        // The Ultralight page with a page chosen in each list.
        showPage(3);
        for (const char *list : {"ListBox1", "ListBox2"})
            ui.child<QListWidget>(list)->setCurrentRow(4);
        ui.markLog();
        clickAllOf(3);
        VERIFY_ENGLISH(ui.newLines());
    }

    // The reader's failures, status code by status code, and the outcomes
    // that are no answer of the card: no reply, no reader, lost packet, the
    // debug echoes, a frame too long, a card report from the serial line.
    void reportsOfFailures() {
        const char *const codes[] = {"10", "80", "81", "82", "83", "84", "85", "87", "89", "8A",
                                     "8B", "8C", "8F", "90", "91", "92", "93", "94", "95", "96"};
        showPage(0);
        ui.markLog();
        for (const char *code : codes) {
            const QByteArray failure = rawReply(QByteArray("01 ").append(code).constData());
            QCOMPARE(ui.control("fault", failure.constData()), 0);
            ui.click("Button25");
        }
        for (const char *fault : {"silent", "short"}) {
            QCOMPARE(ui.control("fault", fault), 0);
            ui.click("Button25");
        }
        // A reply whose BCC is wrong: a lost packet.
        QByteArray broken = rawReply("01 83");
        char &bcc = broken[broken.size() - 3];
        bcc = bcc == '0' ? '1' : '0';
        QCOMPARE(ui.control("fault", broken.constData()), 0);
        ui.click("Button25");
        QCOMPARE(ui.control("fault", "none"), 0);
        ui.form().onUsbDebugState();
        ui.click("Button25");
        ui.form().onReadWriteState();
        // Type B's send data with more than a frame holds.
        showPage(4);
        ui.child<QLineEdit>("Edit77")->setText(QString(600, QLatin1Char('A')));
        ui.click("Button36");
        // A card report on the serial line, in the auto-detect state.
        ui.form().onAutoDetectState();
        ui.form().comm()->onReceived(QByteArray::fromHex("AA0112345678BB"));
        ui.form().onReadWriteState();
        // No reader on the HID backend: the no-device line, what to do about
        // it, and the reader panel of the status bar.
        QCOMPARE(ui.control("reader", "hid"), 0);
        ui.form().send(QStringLiteral("83"));
        QStringList panel = textsUnder(ui.form().statusArea);
        QCOMPARE(ui.control("reader", "virtual"), 0);
        const QStringList lines = ui.newLines();
        QVERIFY(lines.size() > 2 * qsizetype(std::size(codes)));
        QVERIFY2(lines.last().startsWith(QStringLiteral("No reader found: ")),
                 qPrintable(lines.last()));
        VERIFY_ENGLISH(lines);
        QVERIFY2(panel.join(QLatin1Char('\n')).contains(QStringLiteral("No reader")),
                 qPrintable(panel.join(QLatin1Char('\n'))));
        VERIFY_ENGLISH(panel);
    }
};

QTEST_MAIN(EnglishTest)
#include "test_english.moc"
