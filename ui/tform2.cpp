#include "tform2.h"

#include "skins.h"
#include "widgets.h"

#include <QFrame>
#include <QLabel>

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("RFID"));
    setFont(skins::font(11));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    Panel1 = form::place(new QFrame(this), "Panel1", 32, 18, 377, 170);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Plain);
    // The font first, so that the label is measured in it.
    Label1 = new QLabel(QStringLiteral("USB 读卡器智能设置              "), Panel1);
    Label1->setFont(skins::font(24));
    form::place(Label1, "Label1", 40, 56);
}

// Placed in the middle of the main window each time it is shown.
void TForm2::showEvent(QShowEvent *event) {
    if (QWidget *owner = parentWidget()) {
        const QRect outer = owner->frameGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(outer.center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}
