// The window's multi-line edits (the operation log, the raw frame memo): a
// plain text edit whose paste of nothing does nothing.
#pragma once

#include <QPlainTextEdit>

class PlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // Every paste (the log's "粘贴...", Ctrl+V, Shift+Insert, the middle
    // button, a drop) ends here.
    void insertFromMimeData(const QMimeData *source) override;
};
