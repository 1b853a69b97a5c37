// The journal: an optional file to which every entry of the operation log is
// appended as it reaches the log, so that nothing the log held is lost when
// it is cleared, when it is full or when the program ends. Off until the
// operator chooses a file ("系统" → "日志文件..."); the choice is remembered
// for the next start.
#pragma once

#include "filedialog.h"

#include <QObject>
#include <QString>

class QWidget;

class Journal : public QObject {
    Q_OBJECT
public:
    explicit Journal(QObject *parent = nullptr);
    ~Journal() override;

    // Appends to the file from now on, creating it when it does not exist,
    // and remembers it. A file that cannot be opened throws SystemError
    // "Cannot open file "%s". %s" with the system's reason, and the journal
    // is off and forgotten. A FIFO that no program reads is refused at once.
    void open(const QString &path);
    // Off, and forgotten for the next start.
    void close();
    bool isOn() const { return m_fd >= 0; }
    QString fileName() const { return isOn() ? m_path : QString(); }

    // One entry as the log gets it, "\r\n" inside it kept, then "\n"; in
    // UTF-8 and on its way at once. A file deleted or replaced since the
    // last entry is noticed: the entry goes to a new file at that name, and
    // reopened() tells so. A write that fails turns the journal off for this
    // run (it is tried again at the next start) and reports "Cannot write
    // file "%s". %s" through failed().
    void write(const QString &entry);

    // "日志文件...": the save dialog; the chosen file is opened and
    // remembered. Cancelling changes nothing.
    void choose(QWidget *parent);
    // At start: the file remembered from the last run, if any; one that
    // cannot be opened is reported through failed(), and the journal is off
    // for this run but stays remembered, to be tried again at the next start.
    void openRemembered();

    // The remembered file (the window's settings file, key journal/file).
    static QString remembered();

    FileDialog dialog{FileDialog::Kind::Save, tr("文本文件(.txt)|*.txt")};

signals:
    // The journal was turned on or off.
    void changed(bool on);
    // An error the error box is to show; the journal is off.
    void failed(const QString &message);
    // The file was deleted or replaced, and the journal goes on in a new one.
    void reopened(const QString &message);

private:
    static void remember(const QString &path);
    // Opens path: "" when it is open, else the error box's message.
    QString openFile(const QString &path);
    // The file at the name is no longer the one open.
    bool lostItsName() const;
    void off();

    int m_fd = -1;
    QString m_path;
};
