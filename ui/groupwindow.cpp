#include "groupwindow.h"

#include <QCloseEvent>
#include <QGroupBox>

GroupWindow::GroupWindow(QGroupBox *group, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_group(group) {
    setObjectName(group->objectName() + QStringLiteral("Window"));
    setWindowTitle(group->title());
    setAttribute(Qt::WA_DeleteOnClose, false);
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
    setFixedSize(m_place.width() + 2 * kMargin, m_place.height() + 2 * kMargin);
    show();
    raise();
    activateWindow();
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
