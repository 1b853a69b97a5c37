// The window's skins: Qt style sheets that repaint every window of the
// application (menus, tabs, buttons, edits, group boxes, status bar ...).
// A built-in skin is active from the start; the store holds six more,
// selected by index.
#pragma once

#include "skinsheets.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

namespace skins {

// The store item the window starts in ("Skin5").
constexpr int kStartSkin = 4;

// Copies store item i into the application and repaints every window; an
// index beyond the store's count changes nothing. Returns whether it applied.
bool select(int index);

// Puts the built-in skin on, as at start.
void useBuiltIn();

// The store item in use, -1 while the built-in skin is.
int current();

// Tells what shows the skin in use (the ticks of the menu "风格选择") that a
// skin was put on: the store item's index, or -1 for the built-in skin.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void selected(int index);
};
Notifier *notifier();

// The window's font family and a font of it at a pixel height.
inline const char *kFontFamily = "WenQuanYi Micro Hei";
QFont font(int pixelSize);

} // namespace skins
