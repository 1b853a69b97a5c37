// A tour of every page of the main window on the virtual reader: each page is
// brought on screen through its page-selection operation, its main buttons are
// clicked in a sensible order, the operation log is echoed to standard output
// as it grows and every page is saved as a screenshot. A step whose outcome is
// not success makes the tour fail, so it doubles as a smoke test of an
// installation.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class MainWindow;

class Tour {
public:
    // Screenshots go into folder, which is created when missing.
    Tour(MainWindow &form, const QString &folder);
    ~Tour();
    Tour(const Tour &) = delete;
    Tour &operator=(const Tour &) = delete;

    // Runs every step; 0 when all succeeded, 1 otherwise.
    int run();

private:
    // A page made active with its page-selection operation, its steps, then
    // its screenshot.
    void page(int index, void (MainWindow::*select)(), const QString &file,
              const std::function<void()> &steps);
    // One step: a heading, the action, the verdict. The action returns an
    // empty text on success, else why it failed.
    void step(const QString &heading, const std::function<QString()> &action);
    // A step that clicks one button and judges the reply text; check adds a
    // look at the reply's fields.
    void clickStep(const char *button, const std::function<QString()> &check = {});

    // A real mouse click on a button found by its form name; why it could not
    // be clicked, or empty.
    QString press(const char *button);
    // Success of the reply text, or the outcome it stands for.
    QString replyVerdict() const;
    QString lineEditText(const char *name) const;
    // The caption of a control as the window shows it, in its language.
    QString caption(const char *name) const;

    QString cardReportStep();
    QString rawFrameStep();

    void screenshot(QWidget *window, const QString &file);
    // Prints the log lines not printed yet.
    void echoLog();
    void say(const QString &line) const;

    MainWindow &f;
    QDir m_folder;
    int m_steps = 0;
    QStringList m_failed;
    QString m_errorBox;
    int m_echoed = 0;
};
