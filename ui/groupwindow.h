// A tool window of the main window for a group of page 0 that the page never
// shows (the serial connection, the reader states, the raw frame panel):
// while the window is open the group sits in it and works there; when it
// closes the group goes back to its place on the page, hidden again.
//
// The window stays above the main window, opens beside it, and closes with
// Esc, with its own "关闭" button (there may be no window manager to offer a
// close box) and with the window manager's close box.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QPushButton;

class GroupWindow : public QWidget {
    Q_OBJECT
public:
    // A margin around the group inside the window, in pixels.
    static constexpr int kMargin = 8;
    // The gap between the main window and a window beside it, and between
    // windows beside it one below the other.
    static constexpr int kGap = 4;

    GroupWindow(QGroupBox *group, QWidget *owner);

    // Moves the group in and shows the window beside the main window, or
    // raises it when open.
    void open();
    QGroupBox *group() const { return m_group; }
    QPushButton *closeButton() const { return m_close; }

    // Where a window of the outer size goes beside the owner's frame on a
    // screen's available area, below the frames of tool windows already
    // open there: to the right of the owner where it fits, else to the left,
    // else against the screen's right edge over the owner.
    static QPoint placeBeside(const QRect &owner, const QSize &outer, const QRect &screen,
                              const std::vector<QRect> &open);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void giveBack();

    QPointer<QGroupBox> m_group;
    QPointer<QWidget> m_home;
    QRect m_place;
    QPushButton *m_close = nullptr;
    // Controls of the group that were hidden on the page, hidden again there.
    std::vector<QPointer<QWidget>> m_hidden;
};
