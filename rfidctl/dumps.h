// What rfidctl's card dumps share: a whole card read into a file (.bin, .eml
// or .json, see dumpfile.h) and written back, as runs of the pages' own read
// and write commands, each reply judged and decoded by the page texts. Each
// family's dump and restore stand beside its commands.
#pragma once

#include "commands.h"
#include "dumpfile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <optional>

namespace rfidctl {

QString hex2(int value);
QString hexOf(const QByteArray &bytes);
void warn(const QString &line);

// The file a dump goes to, opened before anything is sent so that a name
// that cannot be written is refused first; written whole at the end, or not
// at all.
class OutFile {
public:
    explicit OutFile(const Args &a);
    dumps::Format format() const { return m_format; }
    const QString &name() const { return m_name; }
    // Empty on success, else why the file is not there.
    QString commit(const dumps::Dump &dump);

private:
    QString m_name;
    dumps::Format m_format;
    QSaveFile m_file;
};

// The dump a restore writes back, read and checked whole before anything is sent.
dumps::Dump inFile(const Args &a, const QList<dumps::Layout> &layouts);

// The exchanges of one dump or restore: each a page command run on the
// chosen reader; failures the reader answers are kept and said as they come.
class Run {
public:
    explicit Run(Context &c) : m_c(c) {}

    // One exchange. False when it went wrong: a failure status (kept as the
    // failure of `where`, the run going on) or no reader, no answer or a
    // lost packet (which ends the run: see aborted()).
    bool exchange(const texts::Command &command, const QString &where, Outcome *outcome);
    bool aborted() const { return m_aborted.has_value(); }

    // One read whose reply must hold `bytes` data bytes: the data, or nothing
    // (a reply of another size counts as the failure of `where`). The card
    // number of the reply goes to *uid when it is still empty.
    std::optional<QByteArray> read(const texts::Command &command, const QString &where, int bytes,
                                   QString *uid = nullptr);

    // A block written and read back: true when it reads back as it should.
    bool readsBack(const QString &where, const QByteArray &back, const QByteArray &written,
                   bool same);

    // A failure of the card's part `where`: said on standard error and kept.
    void fail(const QString &where, const QString &why, const QJsonObject &reply = {});

    // Prints the summary (the line, or the JSON object with "ok",
    // "exchanges" and "failures" added) and gives the exit status.
    int finish(const QString &line, QJsonObject json, const QString &error = QString());
    int exchanges() const { return m_exchanges; }
    int failures() const { return int(m_failures.size()); }

private:
    Context &m_c;
    int m_exchanges = 0;
    QJsonArray m_failures;
    std::optional<Outcome> m_aborted;
};

// "block 04", "pages 00 to 03".
QString blocksText(const QString &what, int first, int count);

// The dump's summary line and JSON fields, and the file written.
int finishDump(Run &run, OutFile &out, const dumps::Dump &dump, const QString &card,
               const QString &unit = QStringLiteral("blocks"));

// A block to be written with bytes not known is refused before anything is
// sent, with the hint for the blocks it applies to.
void refuseUnknown(const dumps::Dump &dump, const std::function<bool(int)> &wanted,
                   const QString &unit, const QString &hint = QString(),
                   const std::function<bool(int)> &hinted = {});

// The restore's summary line and JSON fields.
int finishRestore(Run &run, const Args &a, const dumps::Dump &dump, const QString &card,
                  const QString &unit, int restored);

// Contiguous runs of at most `most` blocks among the wanted ones of [first, end).
QList<QPair<int, int>> runsOf(int first, int end, int most, const std::function<bool(int)> &wanted);

// --out and --in of the dumps.
Option dumpOutOption();
Option dumpInOption();

} // namespace rfidctl
