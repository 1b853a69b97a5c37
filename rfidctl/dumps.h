// What rfidctl's card dumps share: a whole card read into a file (.bin, .eml,
// .json or the pm3 layout, see dumpfile.h) and written back, as runs of the
// pages' own read and write commands, each reply judged and decoded by the
// page texts. Each family's dump and restore stand beside its commands.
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
#include <memory>
#include <optional>

namespace rfidctl {

QString hexOf(const QByteArray &bytes);

// A part of a card that a message and a failure name: a run of blocks or
// pages ("blocks 20 to 23"), a Mifare sector ("sector 5 (blocks 20 to
// 23)"), or a step ("system information").
struct Part {
    QString unit; // "block", "page"; empty for a step
    int first = 0;
    int count = 1;
    int sector = -1; // -1: no sector
    QString step;

    static Part blocks(const QString &unit, int first, int count = 1);
    static Part ofSector(int sector, int first, int count);
    static Part named(const QString &step);
    QString text() const;
    // "where" (the text), and the numbers as JSON numbers.
    QJsonObject json() const;
};

// Where a dump goes: a file (--out FILE) or standard output (--out -), in
// the format --format names or the file's extension gives. A file is opened
// before anything is sent, so that a name that cannot be written is refused
// first; it is written whole at the end, or not at all.
class DumpOut {
public:
    DumpOut(const Args &a, const Context &c);
    dumps::Format format() const { return m_format; }
    const QString &name() const { return m_name; }
    bool toStandardOutput() const { return m_name == QLatin1String("-"); }
    // Writes the dump: empty on success, else why it is not there.
    QString commit(const dumps::Dump &dump);
    // The same under another name ("-": standard output).
    QString commitTo(const QString &name, const dumps::Dump &dump) const;
    // What the format would leave out of the dump: without --force why it is
    // not written; with it, said on standard error, and empty.
    QString leftOutRefusal(const dumps::Dump &dump) const;

private:
    QString m_name;
    dumps::Format m_format;
    bool m_force = false;
};

// The dump a restore writes back, read and checked whole before anything is
// sent: from --in FILE, or standard input with --in -.
struct DumpIn {
    dumps::Dump dump;
    QString name;
    dumps::Format format;
};
// formatOption names the option that gives its format.
DumpIn readDump(const Args &a, const QList<dumps::Layout> &layouts,
                const QString &formatOption = QStringLiteral("format"));
// The same with the layouts that the file's bytes may hold.
DumpIn readDump(const Args &a,
                const std::function<QList<dumps::Layout>(const QByteArray &)> &layoutsOf,
                const QString &formatOption = QStringLiteral("format"));

// The exchanges of one dump or restore: each a page command run on the
// reader; failures the reader answers are kept and said as they come.
class Run {
public:
    explicit Run(Context &c);

    // One exchange. False when it went wrong: a failure status (kept as the
    // failure of `where`, the run going on), or what ends the run (see
    // stopped()): no reader, no answer, a lost packet, or no card in the field.
    bool exchange(const texts::Command &command, const Part &where, Outcome *outcome);
    bool stopped() const { return m_stop.has_value(); }
    // Stopped by SIGINT or SIGTERM, which let the exchange under way finish
    // and end the run with 128 + the signal's number.
    bool interrupted() const { return m_interrupted; }

    // One read whose reply must hold `bytes` data bytes: the data, or nothing
    // (a reply of another size counts as the failure of `where`). The card
    // number of the reply goes to *uid when it is still empty.
    std::optional<QByteArray> read(const texts::Command &command, const Part &where, int bytes,
                                   QString *uid = nullptr);

    // A read that asks the card before anything is written: as read(), but
    // a failure status is no failure of the run, only nothing.
    std::optional<QByteArray> probe(const texts::Command &command, const Part &where, int bytes,
                                    QString *uid = nullptr);
    // The same for a command whose JSON fields are wanted: nothing on a failure.
    std::optional<Outcome> probe(const texts::Command &command, const Part &where);

    // A block written and read back: true when it reads back as it should.
    bool readsBack(const Part &where, const QByteArray &back, const QByteArray &written, bool same);

    // A failure of the card's part `where`: said on standard error and kept.
    void fail(const Part &where, const QString &kind, const QString &why,
              const QJsonObject &reply = {});

    // Ends the run with an error of its own (kind, message), nothing more sent.
    void stop(int exit, const QString &kind, const QString &why);

    // Prints the summary (the line, or the JSON object with "ok", "status",
    // "error", "exchanges" and "failures" added) and gives the exit status.
    // The line goes to standard error when the dump itself went to standard
    // output.
    int finish(const QString &line, QJsonObject json, bool lineToStandardError = false);
    int exchanges() const { return m_exchanges; }
    int failures() const { return int(m_failures.size()); }
    Context &context() { return m_c; }

private:
    // The exchange; a failure status is kept as the failure of `where` when
    // `keep` is set.
    bool exchange(const texts::Command &command, const Part &where, Outcome *outcome, bool keep);
    std::optional<QByteArray> dataOf(const Outcome &o, const Part &where, int bytes, bool keep);

    Context &m_c;
    int m_device;
    int m_exchanges = 0;
    QJsonArray m_failures;
    bool m_onlyReadBacks = true;
    bool m_interrupted = false;
    std::optional<Outcome> m_stop;
};

// The dump's summary line and JSON fields, and the file written: after a
// signal, what was read as a partial file beside it (see Run::interrupted());
// extra fields and the end of the line for what a family writes beside it.
int finishDump(Run &run, DumpOut &out, const dumps::Dump &dump, const QString &card,
               const QString &unit = QStringLiteral("blocks"), const QJsonObject &extra = {},
               const QString &after = QString());

// A block to be written with bytes not known is refused before anything is
// sent, with the hint for the blocks it applies to.
void refuseUnknown(const dumps::Dump &dump, const std::function<bool(int)> &wanted,
                   const QString &unit, const QString &hint = QString(),
                   const std::function<bool(int)> &hinted = {});

// The UIDs of the dump and of the card in the field, and their sizes: a
// restore onto another card than the dump's, or one of another size, is
// refused before anything is written unless --force is given (then said on
// standard error). uid empty: the dump does not hold one.
void checkCard(Run &run, const Args &a, const QString &dumpUid, const QString &dumpSize,
               const QString &cardUid, const QString &cardSize);

// The restore's summary line and JSON fields; extra fields and the end of
// the line for what a family says beside it.
int finishRestore(Run &run, const DumpIn &in, const QString &card, const QString &unit,
                  int restored, const QJsonObject &extra = {}, const QString &after = QString());

// Contiguous runs of at most `most` blocks among the wanted ones of [first, end).
QList<QPair<int, int>> runsOf(int first, int end, int most, const std::function<bool(int)> &wanted);

// --out, --in, --format and --force of the dumps.
Option dumpOutOption();
Option dumpInOption();
Option dumpFormatOption(bool withPm3);
Option forceOption(const QString &help);
// A dump's --force: a pm3 file written without the blocks not read.
Option pm3ForceOption();

} // namespace rfidctl
