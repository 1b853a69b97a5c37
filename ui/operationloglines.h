// The operation log's file without widgets: "保存" writes the log as a
// rich-text document whatever the file's name.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace operationlog {

// The log's lines, one paragraph each, in the log's font family and size
// (points) with the GB2312 character set. Text outside printable ASCII is
// written as \uN with "?" for readers that know no Unicode.
QByteArray rtf(const QStringList &lines, const QString &fontFamily, double points);

} // namespace operationlog
