#include "groupwindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6; // between the group and the button row

// The frame the window manager puts around the owner, the estimate for a
// window it has not framed yet (none without a window manager).
QMargins frameOf(const QWidget *owner) {
    const QRect outer = owner->frameGeometry();
    const QRect inner = owner->geometry();
    return {std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
            std::max(0, outer.right() - inner.right()),
            std::max(0, outer.bottom() - inner.bottom())};
}

// A window's outer rectangle: its frame once the window manager has framed
// it, else its client area with the estimated frame around it.
QRect outerRect(const QWidget *w, const QMargins &estimate) {
    if (w->frameGeometry() != w->geometry())
        return w->frameGeometry();
    return w->geometry().marginsAdded(estimate);
}
} // namespace

GroupWindow::GroupWindow(QGroupBox *group, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_group(group) {
    setObjectName(group->objectName() + QStringLiteral("Window"));
    setWindowTitle(group->title());
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_close = new QPushButton(tr("关闭"), this);
    m_close->setObjectName(group->objectName() + QStringLiteral("Close"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

void GroupWindow::open() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    if (!m_group)
        return;
    m_home = m_group->parentWidget();
    m_place = m_group->geometry();
    m_hidden.clear();
    for (QWidget *child : m_group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden on purpose, not just waiting for the group to be shown.
        if (child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
            !child->isWindow()) {
            m_hidden.emplace_back(child);
            child->show();
        }
    }
    m_group->setParent(this);
    m_group->move(kMargin, kMargin);
    m_group->show();
    const int width = m_place.width() + 2 * kMargin;
    const int buttonTop = kMargin + m_place.height() + kButtonGap;
    m_close->setGeometry(width - kMargin - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    setFixedSize(width, buttonTop + kButtonHeight + kMargin);

    if (QWidget *owner = parentWidget()) {
        const QMargins estimate = frameOf(owner);
        std::vector<QRect> open;
        for (auto *other :
             owner->findChildren<GroupWindow *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != this && other->isVisible())
                open.push_back(outerRect(other, estimate));
        const QScreen *screen = owner->screen();
        const QRect area = screen ? screen->availableGeometry() : owner->frameGeometry();
        const QSize outer = outerRect(this, estimate).size();
        move(placeBeside(owner->frameGeometry(), outer, area, open));
    }
    show();
    raise();
    activateWindow();
}

QPoint GroupWindow::placeBeside(const QRect &owner, const QSize &outer, const QRect &screen,
                                const std::vector<QRect> &open) {
    int x = owner.right() + 1 + kGap;
    if (x + outer.width() - 1 > screen.right()) {
        x = owner.left() - kGap - outer.width();
        if (x < screen.left())
            x = screen.right() + 1 - outer.width();
    }
    x = std::max(x, screen.left());

    // Below the lowest window already open in the same column; back at the
    // owner's top, a caption lower per window, where that column is full.
    int y = owner.top();
    int inColumn = 0;
    for (const QRect &other : open) {
        if (other.left() < x + outer.width() && x < other.right() + 1) {
            y = std::max(y, other.bottom() + 1 + kGap);
            ++inColumn;
        }
    }
    if (y + outer.height() - 1 > screen.bottom())
        y = owner.top() + 24 * inColumn;
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - outer.height()));
    return {x, y};
}

void GroupWindow::keyPressEvent(QKeyEvent *event) {
    // Esc closes the window, as it closes a dialog; a control that uses the
    // key itself (an open drop-down list) gets it first.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GroupWindow::closeEvent(QCloseEvent *event) {
    giveBack();
    QWidget::closeEvent(event);
}

void GroupWindow::giveBack() {
    if (!m_group || m_group->parentWidget() != this)
        return;
    m_group->hide();
    m_group->setParent(m_home);
    m_group->setGeometry(m_place);
    m_group->hide();
    for (const QPointer<QWidget> &child : m_hidden)
        if (child)
            child->hide();
    m_hidden.clear();
}
