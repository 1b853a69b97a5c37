#include "plaintextedit.h"

#include <QMimeData>

void PlainTextEdit::insertFromMimeData(const QMimeData *source) {
    // A clipboard that nobody owns (on an X server straight after start, or
    // after its owner ended) offers data without a single format, and Qt's
    // text control reads the first format without looking whether there is
    // one. Nothing to paste, so nothing happens.
    if (!source || source->formats().isEmpty())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}
