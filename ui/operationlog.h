// The operation log: every outcome report, exchange line and card report
// lands here as entries. The operator may type into it too.
#pragma once

#include <QPlainTextEdit>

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
};
