// The page control: six pages, of which only the first shows a tab. The other
// pages come on screen only through setActivePage from code.
#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;

class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    // Adds a page; its tab is shown only when tabShown is true.
    QWidget *addPage(const QString &objectName, const QString &caption, bool tabShown);

    int activePageIndex() const;
    // Makes a page active without running the change handler.
    void setActivePageIndex(int index);
    QWidget *page(int index) const;
    int count() const;
    QTabBar *tabBar() const { return m_tabs; }

    // Every tab is this wide, in pixels; 0 sizes each tab to its caption.
    void setTabWidth(int width);
    int tabWidth() const;

signals:
    // The operator changed the page (a click on a tab).
    void changed();
    // The active page changed, by the operator or from code.
    void activePageChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QTabBar *m_tabs;
    QStackedWidget *m_stack;
    QList<int> m_tabPage; // page index of each visible tab
};
