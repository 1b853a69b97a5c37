// The about window: one panel with the tool's name. It has no buttons; the
// operator closes it with its close box.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // The client area below the caption; the outer size of 448 x 261 is
    // this plus the frame of the window manager.
    static constexpr int kClientWidth = 440;
    static constexpr int kClientHeight = 227;

    explicit AboutWindow(QWidget *parent = nullptr);

    QFrame *panel = nullptr;
    QLabel *titleLabel = nullptr; // the tool's name

protected:
    void showEvent(QShowEvent *event) override;
};
