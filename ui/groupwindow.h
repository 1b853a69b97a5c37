// A window of its own for a group of page 0 that the page never shows (the
// serial connection, the reader states, the raw frame panel): while the window
// is open the group sits in it and works there; when it closes the group goes
// back to its place on the page, hidden again.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class GroupWindow : public QWidget {
    Q_OBJECT
public:
    // A margin around the group inside the window, in pixels.
    static constexpr int kMargin = 8;

    GroupWindow(QGroupBox *group, QWidget *owner);

    // Moves the group in and shows the window, or raises it when open.
    void open();
    QGroupBox *group() const { return m_group; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void giveBack();

    QPointer<QGroupBox> m_group;
    QPointer<QWidget> m_home;
    QRect m_place;
    // Controls of the group that were hidden on the page, hidden again there.
    std::vector<QPointer<QWidget>> m_hidden;
};
