#include "dumps.h"

#include <QFile>

#include <cstdio>

namespace rfidctl {

namespace {

QString formatName(dumps::Format format) {
    return format == dumps::Format::Bin   ? QStringLiteral("bin")
           : format == dumps::Format::Eml ? QStringLiteral("eml")
                                          : QStringLiteral("json");
}

dumps::Format formatOption(const QString &option, const QString &fileName) {
    const std::optional<dumps::Format> format = dumps::formatOf(fileName);
    if (!format)
        throw UsageError(QStringLiteral("--%1: '%2' has none of the extensions %3")
                             .arg(option, fileName, dumps::formatList()));
    return *format;
}

} // namespace

QString hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}
QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}
void warn(const QString &line) {
    std::fprintf(stderr, "rfidctl: %s\n", line.toUtf8().constData());
}

OutFile::OutFile(const Args &a)
    : m_name(a.required(QStringLiteral("out"))),
      m_format(formatOption(QStringLiteral("out"), m_name)), m_file(m_name) {
    if (!m_file.open(QIODevice::WriteOnly))
        throw UsageError(
            QStringLiteral("--out: cannot write '%1': %2").arg(m_name, m_file.errorString()));
}

QString OutFile::commit(const dumps::Dump &dump) {
    const QByteArray bytes = dumps::serialize(dump, m_format);
    if (m_file.write(bytes) != bytes.size() || !m_file.commit())
        return QStringLiteral("cannot write '%1': %2").arg(m_name, m_file.errorString());
    return {};
}

dumps::Dump inFile(const Args &a, const QList<dumps::Layout> &layouts) {
    const QString name = a.required(QStringLiteral("in"));
    const dumps::Format format = formatOption(QStringLiteral("in"), name);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(
            QStringLiteral("--in: cannot read '%1': %2").arg(name, file.errorString()));
    QString why;
    const std::optional<dumps::Dump> dump = dumps::parse(file.readAll(), format, layouts, &why);
    if (!dump)
        throw UsageError(QStringLiteral("--in: %1: %2").arg(name, why));
    return *dump;
}

bool Run::exchange(const texts::Command &command, const QString &where, Outcome *outcome) {
    *outcome = m_c.session().run(command, m_c.address);
    ++m_exchanges;
    if (outcome->exit == kExitOk)
        return true;
    if (outcome->exit == kExitNoReader) {
        m_aborted = *outcome;
        return false;
    }
    fail(where, outcome->error, outcome->json);
    return false;
}

std::optional<QByteArray> Run::read(const texts::Command &command, const QString &where, int bytes,
                                    QString *uid) {
    Outcome o;
    if (!exchange(command, where, &o))
        return std::nullopt;
    const QByteArray data =
        QByteArray::fromHex(o.json.value(QStringLiteral("data")).toString().toLatin1());
    if (data.size() != bytes) {
        fail(where, QStringLiteral("the reply holds %1 data bytes, %2 expected")
                        .arg(data.size())
                        .arg(bytes));
        return std::nullopt;
    }
    if (uid && uid->isEmpty())
        *uid = o.json.value(QStringLiteral("uid")).toString();
    return data;
}

bool Run::readsBack(const QString &where, const QByteArray &back, const QByteArray &written,
                    bool same) {
    if (!same)
        fail(where,
             QStringLiteral("reads back %1, the file holds %2").arg(hexOf(back), hexOf(written)));
    return same;
}

void Run::fail(const QString &where, const QString &why, const QJsonObject &reply) {
    warn(where + QStringLiteral(": ") + why);
    QJsonObject failure{{QStringLiteral("where"), where}, {QStringLiteral("error"), why}};
    if (reply.contains(QStringLiteral("code")))
        failure.insert(QStringLiteral("code"), reply.value(QStringLiteral("code")));
    m_failures.append(failure);
}

int Run::finish(const QString &line, QJsonObject json, const QString &error) {
    Outcome out;
    out.exit = m_aborted              ? kExitNoReader
               : !error.isEmpty()     ? kExitFailure
               : m_failures.isEmpty() ? kExitOk
                                      : kExitFailure;
    out.error = m_aborted ? m_aborted->error : error;
    if (!line.isEmpty())
        out.lines << line;
    json.insert(QStringLiteral("ok"), out.exit == kExitOk);
    json.insert(QStringLiteral("exchanges"), m_exchanges);
    json.insert(QStringLiteral("failures"), m_failures);
    if (!out.error.isEmpty())
        json.insert(QStringLiteral("error"), out.error);
    out.json = json;
    print(out, m_c.json);
    return out.exit;
}

QString blocksText(const QString &what, int first, int count) {
    return count == 1
               ? QStringLiteral("%1 %2").arg(what, hex2(first))
               : QStringLiteral("%1s %2 to %3").arg(what, hex2(first), hex2(first + count - 1));
}

int finishDump(Run &run, OutFile &out, const dumps::Dump &dump, const QString &card,
               const QString &unit) {
    const int unread = dump.unread();
    QJsonObject json{{QStringLiteral("type"), dump.layout.type},
                     {QStringLiteral("uid"), dump.uid},
                     {QStringLiteral("file"), out.name()},
                     {QStringLiteral("format"), formatName(out.format())},
                     {QStringLiteral("blocks"), dump.layout.blockCount},
                     {QStringLiteral("unread"), unread}};
    if (unread == dump.layout.blockCount)
        return run.finish(QString(), json,
                          QStringLiteral("nothing could be read: no file written"));
    const QString error = out.commit(dump);
    json.insert(QStringLiteral("written"), error.isEmpty());
    const QString line =
        QStringLiteral("%1 %2: %3 of %4 %5 read in %6 exchanges%7")
            .arg(card, dump.uid)
            .arg(dump.layout.blockCount - unread)
            .arg(dump.layout.blockCount)
            .arg(unit)
            .arg(run.exchanges())
            .arg(error.isEmpty() ? QStringLiteral(", written to ") + out.name() : QString());
    return run.finish(line, json, error);
}

void refuseUnknown(const dumps::Dump &dump, const std::function<bool(int)> &wanted,
                   const QString &unit, const QString &hint,
                   const std::function<bool(int)> &hinted) {
    for (int b = 0; b < dump.layout.blockCount; ++b)
        if (wanted(b) && dump.partlyUnknown(b))
            throw UsageError(
                QStringLiteral("--in: %1 %2 has bytes that are not known (\"--\"), so it cannot "
                               "be written%3")
                    .arg(unit, hex2(b), hinted && hinted(b) ? hint : QString()));
}

int finishRestore(Run &run, const Args &a, const dumps::Dump &dump, const QString &card,
                  const QString &unit, int restored) {
    return run.finish(QStringLiteral("%1: %2 %3 written and read back in %4 exchanges")
                          .arg(card)
                          .arg(restored)
                          .arg(unit)
                          .arg(run.exchanges()),
                      {{QStringLiteral("type"), dump.layout.type},
                       {QStringLiteral("file"), a.value(QStringLiteral("in"))},
                       {QStringLiteral("restored"), restored}});
}

QList<QPair<int, int>> runsOf(int first, int end, int most,
                              const std::function<bool(int)> &wanted) {
    QList<QPair<int, int>> runs;
    for (int b = first; b < end; ++b) {
        if (!wanted(b))
            continue;
        if (!runs.isEmpty() && runs.last().first + runs.last().second == b &&
            runs.last().second < most)
            ++runs.last().second;
        else
            runs.append({b, 1});
    }
    return runs;
}

Option dumpOutOption() {
    return {QStringLiteral("out"), QStringLiteral("FILE"),
            QStringLiteral("the dump: .bin, .eml or .json")};
}
Option dumpInOption() {
    return {QStringLiteral("in"), QStringLiteral("FILE"),
            QStringLiteral("a dump: .bin, .eml or .json")};
}

} // namespace rfidctl
