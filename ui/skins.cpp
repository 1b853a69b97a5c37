#include "skins.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <array>
#include <utility>

namespace skins {
namespace {

// One skin: its colours, filled into the common sheet below. Every skin
// names every colour, so each repaints every kind of control.
struct Skin {
    const char *name;
    const char *face;     // window and page background
    const char *text;     // window text
    const char *base;     // edit, list and log background
    const char *baseText; // text in them
    const char *button;   // button gradient, top
    const char *button2;  // button gradient, bottom
    const char *buttonText;
    const char *border;    // frames of every control
    const char *highlight; // selection, hovered menu item
    const char *highlightText;
    const char *menu; // menu bar and popup menus
    const char *menuText;
    const char *tab;    // tabs not selected
    const char *tabSel; // the selected tab
    const char *status; // status bar
    const char *statusText;
    const char *groupText; // group box captions
    const char *radius;    // corner radius of buttons, tabs and groups
    const char *indicator; // frame of check boxes and radio buttons
    const char *disabledText;
};

// The built-in skin, then the store in its order.
const Skin kBuiltIn = {"",        "#d4d0c8", "#000000", "#ffffff", "#000000", "#f0eee8", "#d4d0c8",
                       "#000000", "#808080", "#0a246a", "#ffffff", "#d4d0c8", "#000000", "#c8c4bc",
                       "#d4d0c8", "#d4d0c8", "#000000", "#000000", "0px",     "#808080", "#808080"};

const std::array<Skin, 6> kStore = {{
    // skin1: cool blue
    {"skin1",   "#dce8f5", "#10243e", "#f7fbff", "#10243e", "#ffffff", "#b9d3ee",
     "#10243e", "#6f93bd", "#2f6db5", "#ffffff", "#c3d9f0", "#10243e", "#c8dcf2",
     "#ffffff", "#a9c6e8", "#10243e", "#1f4f8a", "2px",     "#6f93bd", "#6f93bd"},
    // skin2: olive green
    {"skin2",   "#e3ead2", "#2a3314", "#fbfdf5", "#2a3314", "#f4f8e8", "#bccb93",
     "#2a3314", "#7d8f4e", "#5f7a22", "#ffffff", "#cdd9ad", "#2a3314", "#d3ddb6",
     "#f4f8e8", "#b3c486", "#2a3314", "#4d6318", "3px",     "#7d8f4e", "#7d8f4e"},
    // skin3: charcoal, light text on dark. Every text, and the frame of an
    // unticked box or radio, at least 4.5 : 1 against what it stands on.
    {"skin3",   "#3b3f45", "#e6e6e6", "#24272b", "#e8e8e8", "#5a6068", "#464b52",
     "#f0f0f0", "#7d838b", "#d08a2e", "#1c1e21", "#2c2f34", "#e6e6e6", "#4a4f56",
     "#5d636b", "#2c2f34", "#d8d8d8", "#f0b35a", "0px",     "#aeb3ba", "#bfc3c8"},
    // skin4: sand and brown
    {"skin4",   "#efe3cc", "#3d2b14", "#fffaf0", "#3d2b14", "#fff6e4", "#dcc094",
     "#3d2b14", "#9c7a48", "#8a5a1e", "#fff6e4", "#e2cfa9", "#3d2b14", "#e6d5b4",
     "#fff6e4", "#d2b683", "#3d2b14", "#7a4a12", "4px",     "#9c7a48", "#9c7a48"},
    // Skin5: silver with teal, the skin of the start
    {"Skin5",   "#e9edf0", "#1d2b33", "#f5fbfb", "#1d2b33", "#ffffff", "#cfd8de",
     "#1d2b33", "#8c9ba5", "#16808a", "#ffffff", "#dde3e7", "#1d2b33", "#d3dbe0",
     "#ffffff", "#cfd8de", "#1d2b33", "#0f5f66", "3px",     "#8c9ba5", "#8c9ba5"},
    // Skin6: plum and rose
    {"Skin6",   "#f1e4ee", "#3a1433", "#fff7fc", "#3a1433", "#fdf2fa", "#dcb5d2",
     "#3a1433", "#a0678f", "#8e2f78", "#ffffff", "#e5c9dd", "#3a1433", "#e8d0e1",
     "#fdf2fa", "#d4aac9", "#3a1433", "#7a1f66", "5px",     "#a0678f", "#a0678f"},
}};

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

// The images the sheets use, drawn when first asked for into a folder that
// lives as long as the program: a tick, a dot, and arrows pointing down, up,
// left and right, each in one colour on a transparent ground, at 1x and 2x
// ("name@2x.png", which Qt takes on screens with twice the pixels).
QString image(const QString &kind, const QString &colour) {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/rfid-skins-XXXXXX"));
    const QString path =
        folder.filePath(QStringLiteral("%1-%2.png").arg(kind, QString(colour).remove('#')));
    if (!folder.isValid() || QFile::exists(path))
        return path;
    for (const int scale : {1, 2}) {
        QImage picture(11 * scale, 11 * scale, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QColor ink(colour);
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
        picture.save(scale == 1
                         ? path
                         : QString(path).replace(QLatin1String(".png"), QLatin1String("@2x.png")));
    }
    return path;
}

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
        out += QStringLiteral("url(%1)").arg(image(match.captured(1), match.captured(2)));
        at = match.capturedEnd();
    }
    out += QStringView(sheet).mid(at);
    return out;
}

// Puts a sheet on the application. A control given its own font after it was
// first measured would fall back to its parent's font when the sheet
// changes; each keeps the font it was given.
void applySheet(const QString &sheet) {
    QList<std::pair<QPointer<QWidget>, QFont>> own;
    for (QWidget *w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_SetFont))
            own.append({w, w->font()});
    qApp->setStyleSheet(sheet);
    for (const auto &[w, f] : own)
        if (w && w->font() != f)
            w->setFont(f);
}

int &currentIndex() {
    static int index = -1;
    return index;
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
        return fill(kBuiltIn);
    if (index < 0 || index >= count())
        return {};
    return fill(kStore[static_cast<std::size_t>(index)]);
}

bool select(int index) {
    if (index < 0 || index >= count())
        return false;
    // The same skin again would repaint every window for nothing.
    if (index != currentIndex())
        applySheet(styleSheet(index));
    currentIndex() = index;
    emit notifier()->selected(index);
    return true;
}

void useBuiltIn() {
    if (currentIndex() == -1 && !qApp->styleSheet().isEmpty())
        return;
    applySheet(styleSheet(-1));
    currentIndex() = -1;
    emit notifier()->selected(-1);
}

Notifier *notifier() {
    static Notifier n;
    return &n;
}

int current() {
    return currentIndex();
}

QFont font(int pixelSize) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace skins
