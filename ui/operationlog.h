// The operation log: every outcome report, exchange line and card report
// lands here as entries. The operator may type into it too.
#pragma once

#include "plaintextedit.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class OperationLog : public PlainTextEdit {
    Q_OBJECT
public:
    // The log's capacity in characters, a line break counting as two.
    static constexpr int kCapacity = 64000;

    explicit OperationLog(QWidget *parent = nullptr);

    // Adds an entry at the end as a new line: an entry ending in "\r\n" is
    // followed by an empty line; a lone "\r" is an empty line. Throws
    // SystemError "RichEdit line insertion error" when it does not fit.
    void addEntry(const QString &entry);

    // Called with every entry as it reaches the log, in their order, an
    // entry the full log refuses included: the journal.
    void setJournal(std::function<void(const QString &)> journal) {
        m_journal = std::move(journal);
    }

    // The log's lines, as the operator sees them.
    QStringList lines() const;

    // Characters in use, a line break counting as two.
    int used() const;

    // Writes the whole log to a file as a rich-text document
    // (operationlog::rtf) in the log's font, whatever its name; throws
    // SystemError with the standard file texts when that fails.
    void saveRtf(const QString &path) const;

    // Empties the log, entries not yet shown included.
    void clear();

    // Puts the entries added since the last time into the view now instead
    // of at the next tick. Operator input and the log's menu items do it
    // first, so that they always act on all of the log.
    void flush();

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    // Entries can come back to back (a repeat box runs a command every few
    // milliseconds). They are held and go into the document together, at
    // most every kShowIntervalMs while they keep coming, so that the
    // document is changed, laid out and painted once for all of them rather
    // than once each. Everything that reads the log (lines, used, the file)
    // counts them.
    static constexpr int kShowIntervalMs = 200;
    static bool isInput(const QEvent *e);
    bool documentEmpty() const;

    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush; // since entries last went into the document
    QStringList m_held;         // lines added and not yet in the document
    int m_heldUsed = 0;         // their characters, as used() counts them
    std::function<void(const QString &)> m_journal;
};
