#include "skinsheets.h"

#include <QPainter>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace skins {
namespace {

// One skin: its colours, filled into the common sheet below. Every skin
// names every colour, so each repaints every kind of control.
struct Skin {
    const char *name = "";
    const char *face = nullptr;     // window and page background
    const char *text = nullptr;     // window text
    const char *base = nullptr;     // edit, list and log background
    const char *baseText = nullptr; // text in them
    const char *button = nullptr;   // button gradient, top
    const char *button2 = nullptr;  // button gradient, bottom
    const char *buttonText = nullptr;
    const char *border = nullptr;    // frames of every control
    const char *highlight = nullptr; // selection, hovered menu item
    const char *highlightText = nullptr;
    const char *menu = nullptr; // menu bar and popup menus
    const char *menuText = nullptr;
    const char *tab = nullptr;    // tabs not selected
    const char *tabSel = nullptr; // the selected tab
    const char *status = nullptr; // status bar
    const char *statusText = nullptr;
    const char *groupText = nullptr; // group box captions
    const char *radius = nullptr;    // corner radius of buttons, tabs and groups
    const char *indicator = nullptr; // frame of check boxes and radio buttons
    const char *disabledText = nullptr;
};

// The built-in skin.
Skin builtIn() {
    Skin s;
    s.name = "";
    s.face = "#d4d0c8";
    s.text = "#000000";
    s.base = "#ffffff";
    s.baseText = "#000000";
    s.button = "#f0eee8";
    s.button2 = "#d4d0c8";
    s.buttonText = "#000000";
    s.border = "#808080";
    s.highlight = "#0a246a";
    s.highlightText = "#ffffff";
    s.menu = "#d4d0c8";
    s.menuText = "#000000";
    s.tab = "#c8c4bc";
    s.tabSel = "#d4d0c8";
    s.status = "#d4d0c8";
    s.statusText = "#000000";
    s.groupText = "#000000";
    s.radius = "0px";
    s.indicator = "#808080";
    s.disabledText = "#808080";
    return s;
}

// skin1: cool blue
Skin store1() {
    Skin s;
    s.name = "skin1";
    s.face = "#dce8f5";
    s.text = "#10243e";
    s.base = "#f7fbff";
    s.baseText = "#10243e";
    s.button = "#ffffff";
    s.button2 = "#b9d3ee";
    s.buttonText = "#10243e";
    s.border = "#6f93bd";
    s.highlight = "#2f6db5";
    s.highlightText = "#ffffff";
    s.menu = "#c3d9f0";
    s.menuText = "#10243e";
    s.tab = "#c8dcf2";
    s.tabSel = "#ffffff";
    s.status = "#a9c6e8";
    s.statusText = "#10243e";
    s.groupText = "#1f4f8a";
    s.radius = "2px";
    s.indicator = "#6f93bd";
    s.disabledText = "#6f93bd";
    return s;
}

// skin2: olive green
Skin store2() {
    Skin s;
    s.name = "skin2";
    s.face = "#e3ead2";
    s.text = "#2a3314";
    s.base = "#fbfdf5";
    s.baseText = "#2a3314";
    s.button = "#f4f8e8";
    s.button2 = "#bccb93";
    s.buttonText = "#2a3314";
    s.border = "#7d8f4e";
    s.highlight = "#5f7a22";
    s.highlightText = "#ffffff";
    s.menu = "#cdd9ad";
    s.menuText = "#2a3314";
    s.tab = "#d3ddb6";
    s.tabSel = "#f4f8e8";
    s.status = "#b3c486";
    s.statusText = "#2a3314";
    s.groupText = "#4d6318";
    s.radius = "3px";
    s.indicator = "#7d8f4e";
    s.disabledText = "#7d8f4e";
    return s;
}

// skin3: charcoal, light text on dark. Every text, and the frame of an
// unticked box or radio, at least 4.5 : 1 against what it stands on.
Skin store3() {
    Skin s;
    s.name = "skin3";
    s.face = "#3b3f45";
    s.text = "#e6e6e6";
    s.base = "#24272b";
    s.baseText = "#e8e8e8";
    s.button = "#5a6068";
    s.button2 = "#464b52";
    s.buttonText = "#f0f0f0";
    s.border = "#7d838b";
    s.highlight = "#d08a2e";
    s.highlightText = "#1c1e21";
    s.menu = "#2c2f34";
    s.menuText = "#e6e6e6";
    s.tab = "#4a4f56";
    s.tabSel = "#5d636b";
    s.status = "#2c2f34";
    s.statusText = "#d8d8d8";
    s.groupText = "#f0b35a";
    s.radius = "0px";
    s.indicator = "#aeb3ba";
    s.disabledText = "#bfc3c8";
    return s;
}

// skin4: sand and brown
Skin store4() {
    Skin s;
    s.name = "skin4";
    s.face = "#efe3cc";
    s.text = "#3d2b14";
    s.base = "#fffaf0";
    s.baseText = "#3d2b14";
    s.button = "#fff6e4";
    s.button2 = "#dcc094";
    s.buttonText = "#3d2b14";
    s.border = "#9c7a48";
    s.highlight = "#8a5a1e";
    s.highlightText = "#fff6e4";
    s.menu = "#e2cfa9";
    s.menuText = "#3d2b14";
    s.tab = "#e6d5b4";
    s.tabSel = "#fff6e4";
    s.status = "#d2b683";
    s.statusText = "#3d2b14";
    s.groupText = "#7a4a12";
    s.radius = "4px";
    s.indicator = "#9c7a48";
    s.disabledText = "#9c7a48";
    return s;
}

// Skin5: silver with teal, the skin of the start
Skin store5() {
    Skin s;
    s.name = "Skin5";
    s.face = "#e9edf0";
    s.text = "#1d2b33";
    s.base = "#f5fbfb";
    s.baseText = "#1d2b33";
    s.button = "#ffffff";
    s.button2 = "#cfd8de";
    s.buttonText = "#1d2b33";
    s.border = "#8c9ba5";
    s.highlight = "#16808a";
    s.highlightText = "#ffffff";
    s.menu = "#dde3e7";
    s.menuText = "#1d2b33";
    s.tab = "#d3dbe0";
    s.tabSel = "#ffffff";
    s.status = "#cfd8de";
    s.statusText = "#1d2b33";
    s.groupText = "#0f5f66";
    s.radius = "3px";
    s.indicator = "#8c9ba5";
    s.disabledText = "#8c9ba5";
    return s;
}

// Skin6: plum and rose
Skin store6() {
    Skin s;
    s.name = "Skin6";
    s.face = "#f1e4ee";
    s.text = "#3a1433";
    s.base = "#fff7fc";
    s.baseText = "#3a1433";
    s.button = "#fdf2fa";
    s.button2 = "#dcb5d2";
    s.buttonText = "#3a1433";
    s.border = "#a0678f";
    s.highlight = "#8e2f78";
    s.highlightText = "#ffffff";
    s.menu = "#e5c9dd";
    s.menuText = "#3a1433";
    s.tab = "#e8d0e1";
    s.tabSel = "#fdf2fa";
    s.status = "#d4aac9";
    s.statusText = "#3a1433";
    s.groupText = "#7a1f66";
    s.radius = "5px";
    s.indicator = "#a0678f";
    s.disabledText = "#a0678f";
    return s;
}

const std::array<Skin, 6> kStore = {store1(), store2(), store3(), store4(), store5(), store6()};

// The group boxes that hold nothing but a radio pair and have no caption:
// their frame starts at their top, so that the pair sits inside it.
const char *const kRadioPairBoxes[] = {"GroupBox7",  "GroupBox8",  "GroupBox9",  "GroupBox10",
                                       "GroupBox12", "GroupBox13", "GroupBox14", "GroupBox15",
                                       "GroupBox16", "GroupBox17", "GroupBox26", "GroupBox23",
                                       "GroupBox24", "GroupBox25"};

// The common sheet; @name stands for a colour of the skin, @image(kind,
// colour) for an image drawn in that colour. Fonts are left to the widgets,
// so every skin keeps the window's pixel sizes. The page lists of the
// Ultralight page keep their own silver ground under every skin, so their
// text stays black.
const char *const kSheet = R"(
QWidget { background-color: @face; color: @text; }
QMenuBar { background-color: @menu; color: @menuText; border-bottom: 1px solid @border; }
QMenuBar::item { background: transparent; padding: 2px 8px; }
QMenuBar::item:selected { background-color: @highlight; color: @highlightText; }
QMenu { background-color: @menu; color: @menuText; border: 1px solid @border; }
QMenu::item { padding: 3px 24px 3px 22px; }
QMenu::item:selected { background-color: @highlight; color: @highlightText; }
QMenu::item:disabled { color: @disabledText; }
QMenu::separator { height: 1px; background: @border; margin: 3px 6px; }
QMenu::indicator { width: 11px; height: 11px; left: 5px; }
QMenu::indicator:checked { image: @image(tick, @menuText); }
QMenu::indicator:checked:selected { image: @image(tick, @highlightText); }
QTabBar::tab { background-color: @tab; color: @text; border: 1px solid @border;
    border-bottom: none; padding: 3px 4px; margin-right: 1px;
    border-top-left-radius: @radius; border-top-right-radius: @radius; }
QTabBar::tab:selected { background-color: @tabSel; }
QStackedWidget#PageControl1Pages { border: 1px solid @border; background-color: @face; }
QPushButton { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 @button, stop:1 @button2);
    color: @buttonText; border: 1px solid @border; border-radius: @radius; padding: 1px 2px; }
QPushButton:hover { border-color: @highlight; }
QPushButton:pressed { background-color: @button2; }
QPushButton:disabled { background-color: @button2; color: @disabledText; }
QLineEdit, QPlainTextEdit, QTextEdit, QListWidget, QListView, QSpinBox {
    background-color: @base; color: @baseText; border: 1px solid @border;
    selection-background-color: @highlight; selection-color: @highlightText; }
QListWidget#ListBox1, QListWidget#ListBox2 { color: #000000; }
QLineEdit:disabled, QComboBox:disabled, QLabel:disabled, QCheckBox:disabled,
QRadioButton:disabled { color: @disabledText; }
QComboBox { background-color: @base; color: @baseText; border: 1px solid @border;
    padding: 0px 2px; selection-background-color: @highlight;
    selection-color: @highlightText; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right;
    width: 15px; border-left: 1px solid @border; background-color: @button2; }
QComboBox::down-arrow { image: @image(down, @buttonText); width: 9px; height: 9px; }
QComboBox::down-arrow:disabled { image: @image(down, @disabledText); }
QComboBox QAbstractItemView { background-color: @base; color: @baseText;
    selection-background-color: @highlight; selection-color: @highlightText; }
QGroupBox { border: 1px solid @border; border-radius: @radius; margin-top: 6px;
    color: @groupText; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 2px; }
@radioPairBoxes { margin-top: 0px; }
QLabel { background-color: transparent; color: @text; }
QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px;
    border: 1px solid @indicator; background-color: @base; }
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator:checked { image: @image(tick, @baseText); }
QRadioButton::indicator:checked { image: @image(dot, @baseText); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {
    background-color: @face; border-color: @disabledText; }
QCheckBox::indicator:checked:disabled { image: @image(tick, @disabledText); }
QRadioButton::indicator:checked:disabled { image: @image(dot, @disabledText); }
QFrame#Panel1 { border: 1px solid @border; border-radius: @radius; }
QStatusBar { background-color: @status; color: @statusText; border-top: 1px solid @border; }
QStatusBar QLabel { color: @statusText; border: 1px solid @border; }
QScrollBar { background-color: @tab; border: none; }
QScrollBar:vertical { width: 16px; margin: 16px 0px 16px 0px; }
QScrollBar:horizontal { height: 16px; margin: 0px 16px 0px 16px; }
QScrollBar::handle { background-color: @button2; border: 1px solid @border; }
QScrollBar::handle:vertical { min-height: 16px; }
QScrollBar::handle:horizontal { min-width: 16px; }
QScrollBar::add-line, QScrollBar::sub-line { background-color: @button2;
    border: 1px solid @border; subcontrol-origin: margin; }
QScrollBar::add-line:vertical { subcontrol-position: bottom; height: 14px; }
QScrollBar::sub-line:vertical { subcontrol-position: top; height: 14px; }
QScrollBar::add-line:horizontal { subcontrol-position: right; width: 14px; }
QScrollBar::sub-line:horizontal { subcontrol-position: left; width: 14px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar::up-arrow { image: @image(up, @buttonText); width: 9px; height: 9px; }
QScrollBar::down-arrow { image: @image(down, @buttonText); width: 9px; height: 9px; }
QScrollBar::left-arrow { image: @image(left, @buttonText); width: 9px; height: 9px; }
QScrollBar::right-arrow { image: @image(right, @buttonText); width: 9px; height: 9px; }
QAbstractScrollArea::corner { background-color: @face; border: none; }
QProgressBar { border: 1px solid @border; background-color: @base; color: @baseText;
    text-align: center; }
QProgressBar::chunk { background-color: @highlight; }
QToolTip { background-color: @base; color: @baseText; border: 1px solid @border; }
)";

QString fill(const Skin &s) {
    const std::pair<const char *, const char *> roles[] = {
        {"@face", s.face},
        {"@text", s.text},
        {"@baseText", s.baseText},
        {"@base", s.base},
        {"@buttonText", s.buttonText},
        {"@button2", s.button2},
        {"@button", s.button},
        {"@border", s.border},
        {"@highlightText", s.highlightText},
        {"@highlight", s.highlight},
        {"@menuText", s.menuText},
        {"@menu", s.menu},
        {"@tabSel", s.tabSel},
        {"@tab", s.tab},
        {"@statusText", s.statusText},
        {"@status", s.status},
        {"@groupText", s.groupText},
        {"@radius", s.radius},
        {"@indicator", s.indicator},
        {"@disabledText", s.disabledText},
    };
    QString sheet = QString::fromLatin1(kSheet);
    QStringList boxes;
    for (const char *name : kRadioPairBoxes)
        boxes << QStringLiteral("QGroupBox#") + QLatin1String(name);
    sheet.replace(QLatin1String("@radioPairBoxes"), boxes.join(QLatin1String(", ")));
    // Longer names first where one is the start of another (@baseText, @base).
    for (const auto &[role, colour] : roles)
        sheet.replace(QLatin1String(role), QLatin1String(colour));
    static const QRegularExpression images(QStringLiteral("@image\\((\\w+), (#[0-9a-f]{6})\\)"));
    QString out;
    qsizetype at = 0;
    for (auto m = images.globalMatch(sheet); m.hasNext();) {
        const auto match = m.next();
        out += QStringView(sheet).mid(at, match.capturedStart() - at);
        out += QStringLiteral("url(") + imagePath(match.captured(1), match.captured(2)) +
               QLatin1Char(')');
        at = match.capturedEnd();
    }
    out += QStringView(sheet).mid(at);
    return out;
}

const QRegularExpression &imageNamePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(tick|dot|up|down|left|right)-([0-9a-f]{6})$"));
    return pattern;
}

} // namespace

QStringList names() {
    QStringList out;
    for (const Skin &s : kStore)
        out << QLatin1String(s.name);
    return out;
}

int count() {
    return static_cast<int>(kStore.size());
}

QString styleSheet(int index) {
    if (index == -1)
        return fill(builtIn());
    if (index < 0 || index >= count())
        return {};
    return fill(kStore[static_cast<std::size_t>(index)]);
}

QString imagePath(const QString &kind, const QString &colour) {
    return QStringLiteral(":/skins/") + kind + QLatin1Char('-') + QString(colour).remove('#') +
           QStringLiteral(".png");
}

QStringList imageNames() {
    static const QRegularExpression used(QStringLiteral(":/skins/([a-z]+-[0-9a-f]{6})\\.png"));
    QStringList out;
    for (int index = -1; index < count(); ++index)
        for (auto m = used.globalMatch(styleSheet(index)); m.hasNext();) {
            const QString name = m.next().captured(1);
            if (!out.contains(name))
                out << name;
        }
    return out;
}

QImage drawImage(const QString &name, int scale) {
    const auto match = imageNamePattern().match(name);
    if (!match.hasMatch() || scale < 1)
        return {};
    const QString kind = match.captured(1);
    const QColor ink(QLatin1Char('#') + match.captured(2));
    QImage picture(11 * scale, 11 * scale, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    if (kind == QLatin1String("tick")) {
        painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{{2.0, 5.5}, {4.5, 8.0}, {9.0, 2.5}});
    } else if (kind == QLatin1String("dot")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(5.5, 5.5), 2.7, 2.7);
    } else {
        // A triangle pointing down, turned for the other directions.
        const int turn = kind == QLatin1String("up")      ? 180
                         : kind == QLatin1String("left")  ? 90
                         : kind == QLatin1String("right") ? -90
                                                          : 0;
        painter.translate(5.5, 5.5);
        painter.rotate(turn);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF{{-3.5, -1.75}, {3.5, -1.75}, {0.0, 2.25}});
    }
    painter.end();
    return picture;
}

} // namespace skins
