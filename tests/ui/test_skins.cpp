// The skins as the operator sees them: the contrast of skin 3 measured from
// its style sheet's colours, and in every skin ticks, dots, drop-down arrows,
// radio pairs inside their boxes and plain scroll-bar tracks.
#include "uitest.h"

#include "operationlog.h"
#include "skins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>

#include <cmath>

namespace {

// One rule of a style sheet: its selectors and its properties.
struct Rule {
    // Kept in sheet order with white space collapsed, so a selector broken over two lines still
    // compares equal to its one-line form.
    QStringList selectors;
    // A list and not a map: a property may be given twice in one rule, and value() relies on the
    // order to let the later one win.
    QList<std::pair<QString, QString>> properties;
};

// Splits on braces, semicolons and colons with no grammar behind it, so nested braces or a
// semicolon inside a value would be cut in the wrong place. "QMenu, QMenuBar { color: #102030; }"
// becomes one rule with two selectors and the pair color / #102030.
QList<Rule> parse(const QString &sheet) {
    QList<Rule> rules;
    for (const QString &block : sheet.split(QLatin1Char('}'))) {
        // The text after the last closing brace has no opening one and is skipped here; otherwise
        // it would become a rule of its own.
        const int open = block.indexOf(QLatin1Char('{'));
        if (open < 0)
            continue;
        Rule rule;
        for (const QString &selector : block.left(open).split(QLatin1Char(',')))
            rule.selectors << selector.simplified();
        // Only the first colon separates name from value, so a value such as url(:/tick.png) keeps
        // its own colon. The blank piece after the last semicolon has no colon and is dropped.
        for (const QString &declaration : block.mid(open + 1).split(QLatin1Char(';'))) {
            const int colon = declaration.indexOf(QLatin1Char(':'));
            if (colon > 0)
                rule.properties.append(
                    {declaration.left(colon).trimmed(), declaration.mid(colon + 1).simplified()});
        }
        rules << rule;
    }
    return rules;
}

// The value the last rule for exactly this selector gives the property.
QString value(const QList<Rule> &rules, const QString &selector, const QString &property) {
    QString found;
    for (const Rule &rule : rules)
        if (rule.selectors.contains(selector))
            for (const auto &[name, v] : rule.properties)
                if (name == property)
                    found = v;
    return found;
}

// Every colour a value names (a gradient names several); images left out.
QList<QColor> colours(QString value) {
    static const QRegularExpression url(QStringLiteral("url\\([^)]*\\)"));
    // The closing \b refuses a longer run of digits, so the first six digits of an eight-digit
    // colour are not taken for a colour.
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    // Images go first, since a # and six hex digits inside a file name or inline data would
    // otherwise count as a colour.
    value.remove(url);
    QList<QColor> out;
    for (auto m = hex.globalMatch(value); m.hasNext();)
        out << QColor(m.next().captured());
    return out;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &c) {
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The lighter colour goes on top whichever argument it is, so the order does not matter. Black and
// white give 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels of an area that stand out from its ground by at least 3 : 1.
int marks(const QImage &image, const QRect &area, const QColor &ground) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixelColor(x, y), ground) >= 3.0)
                ++n;
    return n;
}

// Object names of the caption-less boxes that radioPairsInsideTheirBoxes() looks up; each must
// have an empty title and exactly two radios.
const char *const kRadioPairBoxes[] = {"GroupBox7",  "GroupBox8",  "GroupBox9",  "GroupBox10",
                                       "GroupBox12", "GroupBox13", "GroupBox14", "GroupBox15",
                                       "GroupBox16", "GroupBox17", "GroupBox26", "GroupBox23",
                                       "GroupBox24", "GroupBox25"};

} // namespace

class SkinsTest : public QObject {
    Q_OBJECT
    UiFixture ui;

    // Row per skin: the built-in one (-1), then the store.
    static void skinRows() {
        // The column must carry the name and type that the tests fetch with QFETCH(int, skin). The
        // loop takes in whatever the store holds, so an added skin is tested without a change
        // here.
        QTest::addColumn<int>("skin");
        QTest::newRow("built-in") << -1;
        for (int i = 0; i < skins::count(); ++i)
            QTest::newRow(qPrintable(skins::names().value(i))) << i;
    }
    // Takes the numbering of skinRows(): negative for the built-in skin, otherwise an index into
    // the store. Pending events are handled at the end, so that posted style and layout work is
    // done before the caller measures or grabs.
    void put(int skin) {
        if (skin < 0)
            skins::useBuiltIn();
        else
            QVERIFY(skins::select(skin));
        QCoreApplication::processEvents();
    }

private slots:
    // A new window for each row that looks at one; the sheet's contrast is
    // read from the sheet alone.
    void init() {
        // The string has to match the slot's name. After a rename the contrast rows would still
        // pass, but each would build a window it never looks at.
        if (qstrcmp(QTest::currentTestFunction(), "contrastOfTheSheet") != 0)
            ui.reset();
    }

    // Text against what it stands on, and the frame of an unticked box or
    // radio against the window, as the sheet gives their colours. Skin 3 is
    // held to all of it; every skin to its enabled text.
    void contrastOfTheSheet_data() {
        QTest::addColumn<int>("skin");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("fgSelector");
        QTest::addColumn<QString>("fgProperty");
        QTest::addColumn<QString>("bgSelector");
        QTest::addColumn<QString>("bgProperty");
        struct Pair {
            const char *what, *fg, *fgProperty, *bg, *bgProperty;
            bool everySkin;
        };
        const Pair pairs[] = {
            {"window text", "QWidget", "color", "QWidget", "background-color", true},
            {"labels", "QLabel", "color", "QWidget", "background-color", true},
            {"group captions", "QGroupBox", "color", "QWidget", "background-color", true},
            {"edits", "QLineEdit", "color", "QLineEdit", "background-color", true},
            {"drop-down lists", "QComboBox", "color", "QComboBox", "background-color", true},
            {"buttons", "QPushButton", "color", "QPushButton", "background-color", true},
            {"main menu", "QMenuBar", "color", "QMenuBar", "background-color", true},
            {"main menu, chosen", "QMenuBar::item:selected", "color", "QMenuBar::item:selected",
             "background-color", true},
            {"menus", "QMenu", "color", "QMenu", "background-color", true},
            {"menus, chosen", "QMenu::item:selected", "color", "QMenu::item:selected",
             "background-color", true},
            {"tabs", "QTabBar::tab", "color", "QTabBar::tab", "background-color", true},
            {"the tab on screen", "QTabBar::tab", "color", "QTabBar::tab:selected",
             "background-color", true},
            {"status bar", "QStatusBar QLabel", "color", "QStatusBar", "background-color", true},
            {"selected text", "QLineEdit", "selection-color", "QLineEdit",
             "selection-background-color", true},
            {"tool tips", "QToolTip", "color", "QToolTip", "background-color", true},
            {"disabled buttons", "QPushButton:disabled", "color", "QPushButton:disabled",
             "background-color", false},
            {"disabled menu items", "QMenu::item:disabled", "color", "QMenu", "background-color",
             false},
            {"disabled edits", "QLineEdit:disabled", "color", "QLineEdit", "background-color",
             false},
            {"disabled labels and boxes", "QLabel:disabled", "color", "QWidget", "background-color",
             false},
            {"unticked check boxes", "QCheckBox::indicator", "border", "QWidget",
             "background-color", false},
            {"unticked radios", "QRadioButton::indicator", "border", "QWidget", "background-color",
             false},
        };
        for (int skin = -1; skin < skins::count(); ++skin)
            for (const Pair &p : pairs)
                if (p.everySkin || skin == 2)
                    QTest::addRow("%s: %s",
                                  skin < 0 ? "built-in" : qPrintable(skins::names().value(skin)),
                                  p.what)
                        << skin << QString::fromLatin1(p.what) << QString::fromLatin1(p.fg)
                        << QString::fromLatin1(p.fgProperty) << QString::fromLatin1(p.bg)
                        << QString::fromLatin1(p.bgProperty);
    }
    void contrastOfTheSheet() {
        QFETCH(int, skin);
        QFETCH(QString, fgSelector);
        QFETCH(QString, fgProperty);
        QFETCH(QString, bgSelector);
        QFETCH(QString, bgProperty);
        const QList<Rule> rules = parse(skins::styleSheet(skin));
        const QList<QColor> fg = colours(value(rules, fgSelector, fgProperty));
        const QList<QColor> bg = colours(value(rules, bgSelector, bgProperty));
        QVERIFY2(!fg.isEmpty(), qPrintable(fgSelector + QLatin1Char(' ') + fgProperty));
        QVERIFY2(!bg.isEmpty(), qPrintable(bgSelector + QLatin1Char(' ') + bgProperty));
        for (const QColor &f : fg)
            for (const QColor &b : bg)
                QVERIFY2(contrast(f, b) >= 4.5,
                         qPrintable(QStringLiteral("%1 on %2: %3 : 1")
                                        .arg(f.name(), b.name(),
                                             QString::number(contrast(f, b), 'f', 2))));
    }

    // The Ultralight page's lists keep their own silver under every skin.
    // Every image a sheet names is one of the program's resources, at 1x
    // and 2x, drawn in the colour its name gives: nothing is written to disk
    // for it, so nothing is left behind when the window ends.
    void imagesAreResources_data() { skinRows(); }
    void imagesAreResources() {
        QFETCH(int, skin);
        put(skin);
        static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
        int images = 0;
        for (auto m = url.globalMatch(skins::styleSheet(skin)); m.hasNext(); ++images) {
            const QString path = m.next().captured(1);
            QVERIFY2(path.startsWith(QLatin1String(":/skins/")), qPrintable(path));
            const QString name = path.mid(8).chopped(4);
            const QString colour = QLatin1Char('#') + name.section(QLatin1Char('-'), 1);
            for (const int scale : {1, 2}) {
                const QString file = scale == 1 ? path : QString(path).replace(".png", "@2x.png");
                const QImage image(file);
                QVERIFY2(!image.isNull(), qPrintable(file));
                QCOMPARE(image.size(), QSize(11, 11) * scale);
                QImage drawn = skins::drawImage(name, scale);
                drawn.setDevicePixelRatio(image.devicePixelRatio()); // "@2x" says 2
                QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
                         drawn.convertToFormat(QImage::Format_ARGB32));
                // Its marks are in the colour of its name, on a clear ground.
                bool inked = false;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor c = image.pixelColor(x, y);
                        if (c.alpha() == 255) {
                            QCOMPARE(c.name(), colour);
                            inked = true;
                        }
                    }
                QVERIFY2(inked, qPrintable(file));
            }
        }
        QVERIFY(images > 0);
    }

    // A name that is no image of the sheets draws nothing.
    void noImageForAnotherName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown kind") << "star-10243e";
        QTest::newRow("colour too short") << "tick-10243";
        QTest::newRow("capital colour") << "tick-10243E";
        QTest::newRow("no colour") << "dot";
        QTest::newRow("a path") << "../tick-10243e";
    }
    void noImageForAnotherName() {
        QFETCH(QString, name);
        QVERIFY(skins::drawImage(name, 1).isNull());
    }

    // The Ultralight page's lists keep their own silver under every skin.
    void pageListsAreReadable_data() { skinRows(); }
    void pageListsAreReadable() {
        QFETCH(int, skin);
        put(skin);
        const QList<Rule> rules = parse(skins::styleSheet(skin));
        for (const char *name : {"ListBox1", "ListBox2"}) {
            // The ground comes from the list's own style sheet and not from the skin's, which is
            // how the test knows the colour to expect under any skin.
            auto *list = ui.child<QListWidget>(name);
            const QList<QColor> ground =
                colours(value(parse(list->styleSheet()), "QListWidget", "background-color"));
            // Exactly one colour is required, which also stops the test before first() is called
            // on an empty list.
            QCOMPARE(ground.size(), 1);
            // Compares what the sheet asks for with what the widget ended up with: a skin's rule
            // that overrode the list's own would show in the palette.
            QCOMPARE(list->palette().color(QPalette::Base), ground.first());
            const QColor text = list->palette().color(QPalette::Text);
            QVERIFY2(contrast(text, ground.first()) >= 4.5, qPrintable(text.name()));
        }
    }

    // A ticked box shows a tick, a chosen radio a dot, clearly on its ground.
    void ticksAndDots_data() { skinRows(); }
    void ticksAndDots() {
        QFETCH(int, skin);
        put(skin);
        // A window of its own, so nothing on the form's pages can cover or restyle the two
        // buttons. It owns both, and they go with it at the end of the row.
        QWidget host;
        host.resize(200, 60);
        auto *box = new QCheckBox(QStringLiteral("框"), &host);
        auto *radio = new QRadioButton(QStringLiteral("点"), &host);
        box->move(10, 10);
        radio->move(10, 35);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The list's type is spelled out because box and radio are pointers to different classes,
        // from which a common element type cannot be deduced.
        for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{box, radio}) {
            QStyleOptionButton option;
            // Copies the widget's state, palette and rectangle. That rectangle starts at 0,0, so
            // the indicator's place fits the coordinates of the grab below.
            option.initFrom(b);
            const bool isBox = b == box;
            const QRect indicator = b->style()->subElementRect(
                isBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, b);
            // Three pixels come off each side below, so 9 leaves a middle 3 wide. In a 3 by 3
            // middle the 6 marks asked for are two thirds of the pixels.
            QVERIFY(indicator.width() >= 9);
            const QImage off = b->grab().toImage();
            // The ground inside the frame, at the indicator's middle.
            const QColor ground = off.pixelColor(indicator.center());
            // Inside the frame, clear of a radio's round corners.
            const QRect middle = indicator.adjusted(3, 3, -3, -3);
            // The unticked middle must be empty, so that marks found after ticking can come from
            // the tick or dot alone.
            QCOMPARE(marks(off, middle, ground), 0);
            b->setChecked(true);
            const QImage on = b->grab().toImage();
            // Still measured against the ground of the unticked image: once chosen, a radio's
            // centre lies under the dot, and a ground read there would hide it.
            QVERIFY2(marks(on, middle, ground) >= 6, isBox ? "no tick" : "no dot");
        }
    }

    // Drop-down buttons show an arrow.
    void dropDownArrows_data() { skinRows(); }
    void dropDownArrows() {
        QFETCH(int, skin);
        put(skin);
        QComboBox *combo = ui.form().addressCombo;
        QWidget *window = combo->window();
        window->show();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // initFrom() knows nothing of combo boxes, and a style may place the arrow differently for
        // an editable one.
        option.editable = combo->isEditable();
        const QRect button = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxArrow, combo);
        // Two pixels come off each side for the border, so the narrowest button allowed still
        // leaves 5 columns for the arrow.
        QVERIFY(button.width() >= 9);
        const QImage image = combo->grab().toImage();
        // The button's ground next to its border.
        const QColor ground = image.pixelColor(button.right() - 2, button.top() + 2);
        // The ground was read from the top right pixel of this same area, a corner that the arrow
        // has to leave free.
        QVERIFY2(marks(image, button.adjusted(2, 2, -2, -2), ground) >= 6, "no arrow");
    }

    // Radios that sit in a small box without a caption are inside its frame,
    // not on its top border.
    void radioPairsInsideTheirBoxes_data() { skinRows(); }
    void radioPairsInsideTheirBoxes() {
        QFETCH(int, skin);
        put(skin);
        auto frameOf = [](QGroupBox *box) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            return box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                QStyle::SC_GroupBoxFrame, box);
        };
        for (const char *name : kRadioPairBoxes) {
            auto *box = ui.child<QGroupBox>(name);
            QVERIFY(box->title().isEmpty());
            const QRect frame = frameOf(box);
            const auto radios = box->findChildren<QRadioButton *>();
            QCOMPARE(radios.size(), 2);
            for (QRadioButton *radio : radios) {
                const QRect place = radio->geometry();
                QVERIFY2(place.top() > frame.top() && place.bottom() < frame.bottom(),
                         qPrintable(QStringLiteral("%1: %2 in %3")
                                        .arg(QLatin1String(name), radio->objectName(),
                                             QString::number(frame.top()))));
            }
        }
        // A box with a caption keeps room for it above its frame.
        QVERIFY(frameOf(ui.child<QGroupBox>("GroupBox27")).top() > 0);
    }

    // The tracks of the scroll bars are plain, with nothing to scroll (the
    // log at start) and with a log to scroll: no checker pattern.
    void plainScrollBarTracks_data() { skinRows(); }
    void plainScrollBarTracks() {
        QFETCH(int, skin);
        put(skin);
        MainWindow &f = ui.form();
        for (const bool filled : {false, true}) {
            if (filled) {
                for (int i = 0; i < 200; ++i)
                    f.addEntry(QStringLiteral("一行 %1 ").arg(i).repeated(8));
                f.log()->flush();
            }
            for (QScrollBar *bar : {f.log()->verticalScrollBar(), f.log()->horizontalScrollBar()}) {
                QCoreApplication::processEvents();
                QCOMPARE(bar->maximum() > 0, filled);
                QStyleOptionSlider option;
                option.initFrom(bar);
                option.orientation = bar->orientation();
                if (bar->orientation() == Qt::Horizontal)
                    option.state |= QStyle::State_Horizontal;
                option.minimum = bar->minimum();
                option.maximum = bar->maximum();
                option.sliderPosition = bar->sliderPosition();
                option.sliderValue = bar->value();
                option.pageStep = bar->pageStep();
                option.singleStep = bar->singleStep();
                option.subControls = QStyle::SC_All;
                const QRect groove = bar->style()
                                         ->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarGroove, bar)
                                         .adjusted(1, 1, -1, -1);
                QVERIFY(groove.width() > 4 && groove.height() > 4);
                // A checker makes nearly every pixel differ from the next one.
                const QImage image = bar->grab().toImage();
                int pairs = 0, differing = 0;
                for (int y = groove.top(); y <= groove.bottom(); ++y)
                    for (int x = groove.left(); x < groove.right(); ++x, ++pairs)
                        differing += image.pixel(x, y) != image.pixel(x + 1, y);
                QVERIFY2(differing * 5 < pairs,
                         qPrintable(QStringLiteral("%1 of %2")
                                        .arg(QString::number(differing), QString::number(pairs))));
            }
        }
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it;
// without that the test would not link.
QTEST_MAIN(SkinsTest)
#include "test_skins.moc"
