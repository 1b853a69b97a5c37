#include "skins.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <utility>

// The sheets' images, compiled in as resources of this library, which the
// linker would otherwise leave out of the program.
static void useImages() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(skinimages);
        return true;
    }();
    (void)registered;
}

namespace skins {
namespace {

// Puts a sheet on the application. A control given its own font after it was
// first measured would fall back to its parent's font when the sheet
// changes; each keeps the font it was given.
void applySheet(const QString &sheet) {
    useImages();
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
