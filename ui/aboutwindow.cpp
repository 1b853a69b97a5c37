#include "aboutwindow.h"

#include "skins.h"
#include "widgets.h"

#include <QFrame>
#include <QLabel>

namespace {

// The window's controls by member, each with its form name, which stays its
// object name.
namespace name {
constexpr char window[] = "Form2";
constexpr char panel[] = "Panel1";
constexpr char titleLabel[] = "Label1";
} // namespace name

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QLatin1String(name::window));
    setWindowTitle(QStringLiteral("RFID"));
    setFont(skins::font(11));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    panel = form::place(new QFrame(this), name::panel, 32, 18, 377, 170);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Plain);
    // The font first, so that the label is measured in it.
    titleLabel = new QLabel(tr("USB 读卡器智能设置              "), panel);
    titleLabel->setFont(skins::font(24));
    form::place(titleLabel, name::titleLabel, 40, 56);
}

// Placed in the middle of the main window each time it is shown.
void AboutWindow::showEvent(QShowEvent *event) {
    if (QWidget *owner = parentWidget()) {
        const QRect outer = owner->frameGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(outer.center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
