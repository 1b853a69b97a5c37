// The skins' data, without widgets: the colours of the built-in skin and of
// the store's six, the style sheet each fills, and the small images the
// sheets show (ticks, dots, arrows). The images are drawn when the program is
// built and reach it as Qt resources.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace skins {

// The names of the store's skins in their order: "skin1" ... "Skin6".
QStringList names();
int count();

// The style sheet of store item i, or of the built-in skin for -1; empty for
// an index the store does not hold.
QString styleSheet(int index);

// Where the sheets' images are: ":/skins/KIND-RRGGBB.png", with a twice as
// large "KIND-RRGGBB@2x.png" beside each, which Qt takes on screens with
// twice the pixels.
QString imagePath(const QString &kind, const QString &colour);
// Every image the sheets name, as "KIND-RRGGBB" (KIND: tick, dot, up, down,
// left or right).
QStringList imageNames();
// The image of a name, scale times 11 pixels square: its kind in its colour
// on a transparent ground; a null image for a name that is none.
QImage drawImage(const QString &name, int scale);

} // namespace skins
