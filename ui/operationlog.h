// The operation log: every outcome report, exchange line and card report
// lands here as entries. The operator may type into it too.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

class OperationLog : public QPlainTextEdit {
    Q_OBJECT
public:
    // The log's capacity in characters, a line break counting as two.
    static constexpr int kCapacity = 64000;

    explicit OperationLog(QWidget *parent = nullptr);

    // Adds an entry at the end as a new line: an entry ending in "\r\n" is
    // followed by an empty line; a lone "\r" is an empty line. Throws
    // SystemError "RichEdit line insertion error" when it does not fit.
    void addEntry(const QString &entry);

    // The log's lines, as the operator sees them.
    QStringList lines() const;

    // Characters in use, a line break counting as two.
    int used() const;

    // The log as a rich-text document: its lines, one paragraph each, in its
    // font with the GB2312 character set. Text outside printable ASCII is
    // written as \uN with "?" for readers that know no Unicode.
    static QByteArray rtf(const QStringList &lines, const QFont &font);
    // Writes rtf() of the whole log to a file, whatever its name; throws
    // SystemError with the standard file texts when that fails.
    void saveRtf(const QString &path) const;

    // Paints what is pending now instead of at the next repaint tick.
    void flushPaint();

private:
    // Entries can come back to back (a repeat box runs a command every few
    // milliseconds); the log is repainted at most every kPaintIntervalMs, not
    // once per entry, so painting does not slow the commands down.
    static constexpr int kPaintIntervalMs = 40;
    void schedulePaint(bool followEnd);

    QTimer m_paintTimer;
    bool m_followEnd = false;
};
