// Shared pieces of the window tests: a fresh main window on the virtual
// reader, the wire trace, the log's lines, controls found by form name.
#pragma once

#include "frames.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class UiFixture {
public:
    UiFixture();
    ~UiFixture();

    // A new window on a reset virtual reader, no realistic delay, an empty trace.
    void reset();

    MainWindow &form() { return *m_form; }

    template <class T> T *child(const char *name) const {
        T *w = m_form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control named %s", name);
        return w;
    }

    // A real left click on a control, as the operator makes it.
    void click(const char *name);
    void clickAll(const QStringList &names);

    // "Name=text" pairs, as the operator types or picks them: an edit takes
    // the text, an editable combo its edit text, a pick-only list the item,
    // a list box the item of that text, clicked.
    void fill(const QStringList &settings);

    // Frames of the wire trace, "AA 00 01 83 82 BB", written ('>') or read ('<').
    QStringList trace(char direction) const;
    void clearTrace();

    // Lines of the operation log; entries added since the last mark.
    QStringList logLines() const;
    void markLog();
    QStringList newLines() const;

    // The lines a real click on a button writes, time stamps as "t".
    QStringList linesOf(const char *button);

    // Fills the log with entries until exactly room characters are free.
    void fillLog(int room);

    // Ticks a repeat box with a real click (its loop runs inside that click)
    // and unticks it from a timer after untickMs: the command codes it sent
    // and how long the click took.
    struct BoxRun {
        QStringList codes;
        qint64 ms;
    };
    BoxRun runBox(const char *box, int untickMs);

    // The command code (byte 3) of each trace frame.
    static QStringList commandCodes(const QStringList &frames);

    // Messages the error box showed.
    QStringList errors;

    // rfidReaderControl of the loaded library.
    int control(const char *key, const char *value);

private:
    QTemporaryDir m_dir;
    QString m_tracePath;
    std::unique_ptr<MainWindow> m_form;
    int m_mark = 0;
};
