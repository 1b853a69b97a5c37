/*
 * Pairs a row of tabs with a stack of pages, where a page may have no tab. Tab and page numbers
 * can therefore differ, and m_tabPage, filled as pages are added, translates between them. A click
 * on a tab goes through that list to the stack and then emits changed(); setActivePageIndex moves
 * the stack first and then brings the tab along. The stack's own signal reports both as
 * activePageChanged.
 */
#include "pagecontrol.h"

#include <QStackedWidget>
#include <QTabBar>

namespace {
// A tab bar whose tabs all have one width, when one is set.
class FixedTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    int width = 0;

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        if (width > 0)
            size.setWidth(width);
        return size;
    }
};
} // namespace

PageControl::PageControl(QWidget *parent)
    : QWidget(parent), m_tabs(new FixedTabBar(this)), m_stack(new QStackedWidget(this)) {
    m_tabs->setObjectName(QStringLiteral("PageControl1Tabs"));
    m_tabs->setExpanding(false);
    m_stack->setObjectName(QStringLiteral("PageControl1Pages"));
    m_stack->setFrameShape(QFrame::StyledPanel);
    connect(m_stack, &QStackedWidget::currentChanged, this, &PageControl::activePageChanged);
    // A click on a tab whose page is not on screen is the operator changing
    // the page; a click on the page already shown changes nothing.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int tab) {
        if (tab < 0 || tab >= m_tabPage.size())
            return;
        const int target = m_tabPage[tab];
        // Compared with the stack, not the bar's current tab: while a page without a tab is shown,
        // the bar still marks an earlier tab, and a click on that one must work.
        if (target == m_stack->currentIndex())
            return;
        m_stack->setCurrentIndex(target);
        emit changed();
    });
}

QWidget *PageControl::addPage(const QString &objectName, const QString &caption, bool tabShown) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    page->setProperty("caption", caption);
    m_stack->addWidget(page);
    if (tabShown) {
        m_tabs->addTab(caption);
        // Pages added with, without and with a tab give the list 0, 2: tab 1 opens page 2.
        m_tabPage << m_stack->count() - 1;
    }
    return page;
}

void PageControl::setTabWidth(int width) {
    static_cast<FixedTabBar *>(m_tabs)->width = width;
    // The bar measures its tabs anew when a tab changes.
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabText(i, m_tabs->tabText(i));
    m_tabs->updateGeometry();
}

int PageControl::tabWidth() const {
    return static_cast<FixedTabBar *>(m_tabs)->width;
}

int PageControl::activePageIndex() const {
    return m_stack->currentIndex();
}

void PageControl::setActivePageIndex(int index) {
    if (index < 0 || index >= m_stack->count())
        return;
    m_stack->setCurrentIndex(index);
    // -1 for a page without a tab; the bar then keeps its mark.
    const int tab = m_tabPage.indexOf(index);
    if (tab >= 0) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(tab);
    }
}

QWidget *PageControl::page(int index) const {
    return m_stack->widget(index);
}
int PageControl::count() const {
    return m_stack->count();
}

void PageControl::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages the two children, so each resize places them by hand.
    const int tabHeight = m_tabs->sizeHint().height();
    m_tabs->setGeometry(0, 0, width(), tabHeight);
    m_stack->setGeometry(0, tabHeight, width(), height() - tabHeight);
}
