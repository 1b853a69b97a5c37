// Small makers for fixed forms: every control gets its form name as object
// name and its place in pixels, as the forms give them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include <algorithm>

namespace form {

// Places w at x,y; a width or height of -1 takes the control's own size.
template <class W> W *place(W *w, const char *name, int x, int y, int width = -1, int height = -1) {
    if (name)
        w->setObjectName(QLatin1String(name));
    const QSize hint = w->sizeHint();
    w->setGeometry(x, y, width < 0 ? hint.width() : width, height < 0 ? hint.height() : height);
    return w;
}

inline QPushButton *button(QWidget *parent, const char *name, const QString &text, int x, int y,
                           int width = 75, int height = 25) {
    return place(new QPushButton(text, parent), name, x, y, width, height);
}

inline QLabel *label(QWidget *parent, const QString &text, int x, int y,
                     const char *name = nullptr) {
    return place(new QLabel(text, parent), name, x, y);
}

inline QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, int x, int y,
                           int width = -1) {
    return place(new QCheckBox(text, parent), name, x, y, width);
}

inline QRadioButton *radio(QWidget *parent, const char *name, const QString &text, int x, int y,
                           int width = -1) {
    return place(new QRadioButton(text, parent), name, x, y, width);
}

inline QLineEdit *edit(QWidget *parent, const char *name, const QString &text, int x, int y,
                       int width = 121, int height = 21) {
    return place(new QLineEdit(text, parent), name, x, y, width, height);
}

inline QComboBox *combo(QWidget *parent, const char *name, const QStringList &items, bool editable,
                        int x, int y, int width = 145, int height = 21) {
    auto *c = new QComboBox(parent);
    c->setEditable(editable);
    c->addItems(items);
    return place(c, name, x, y, width, height);
}

inline QGroupBox *group(QWidget *parent, const char *name, const QString &title, int x, int y,
                        int width, int height) {
    return place(new QGroupBox(title, parent), name, x, y, width, height);
}

// A thin line: a panel a few pixels high.
inline QFrame *line(QWidget *parent, int x, int y, int width, int height = 3,
                    const char *name = nullptr) {
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::Panel);
    f->setFrameShadow(QFrame::Sunken);
    return place(f, name, x, y, width, height);
}

// Two radio buttons side by side in a small box (a group box or a panel), both
// centred in its height: the left one at the box's left edge, the right one
// from the middle on, or just past the left one when that is wider. Neither
// is selected here; the page chooses its start.
struct PairPlace {
    int leftX = 4;
    int rightX = -1; // -1: from the middle on
    int leftWidth = -1;
    int rightWidth = -1; // -1: up to the box's edge
};
inline void radioPair(QWidget *box, QRadioButton *&left, const char *leftName,
                      const QString &leftText, QRadioButton *&right, const char *rightName,
                      const QString &rightText, const PairPlace &at = {}) {
    const int top = box->height() / 2 - 9;
    left = radio(box, leftName, leftText, at.leftX, top, at.leftWidth);
    const int split =
        at.rightX >= 0 ? at.rightX : std::max(box->width() / 2, left->geometry().right() + 4);
    right = radio(box, rightName, rightText, split, top,
                  at.rightWidth >= 0 ? at.rightWidth : box->width() - split - 2);
}

} // namespace form
