// The window's file dialogs (OpenDialog1, SaveDialog1): each keeps the name
// chosen last and proposes it the next time it is shown.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class FileDialog {
public:
    enum class Kind { Open, Save };

    explicit FileDialog(Kind kind, const QString &initialFilter = QString())
        : filter(initialFilter), m_kind(kind) {}

    // Set by the handler before each showing. The filter is written as
    // "description|pattern|description|pattern"; empty shows every file.
    QString title;
    QString filter;
    // The name chosen last, proposed at the next showing.
    QString fileName() const { return m_fileName; }

    // Shows the dialog modally. True and fileName() set when the operator
    // chose a name; false when cancelled. The save dialog replaces an
    // existing file without asking, the open dialog accepts a name that does
    // not exist, and neither adds an extension.
    bool execute(QWidget *parent);

    // The filter as Qt's file dialog takes it: "description (pattern)" per
    // pair, pairs separated by ";;".
    static QString qtFilter(const QString &filter);

    // Tests answer the dialogs themselves: the handler gets the dialog as it
    // would be shown and returns the chosen name, or an empty text to cancel.
    // An empty handler restores the real dialog.
    using Handler = std::function<QString(const FileDialog &)>;
    static void setHandler(Handler handler);

private:
    Kind m_kind;
    QString m_fileName;
};
