#include "filedialog.h"

#include <QFileDialog>
#include <QStringList>

namespace {
FileDialog::Handler &handler() {
    static FileDialog::Handler h;
    return h;
}
} // namespace

void FileDialog::setHandler(Handler h) {
    handler() = std::move(h);
}

QString FileDialog::qtFilter(const QString &filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        pairs << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return pairs.join(QLatin1String(";;"));
}

bool FileDialog::execute(QWidget *parent) {
    QString chosen;
    if (handler()) {
        chosen = handler()(*this);
    } else {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(m_kind == Kind::Save ? QFileDialog::AcceptSave
                                                  : QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!filter.isEmpty())
            dialog.setNameFilters(qtFilter(filter).split(QLatin1String(";;")));
        if (!m_fileName.isEmpty())
            dialog.selectFile(m_fileName);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles().value(0);
    }
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen;
    return true;
}
