#include "dumps.h"

#include "dumpfile.h"
#include "files.h"
#include "hex.h"
#include "iso15693lines.h"
#include "mifarelayout.h"
#include "mifarelines.h"
#include "texts.h"
#include "ultralightlines.h"

#include <QFile>
#include <QJsonArray>
#include <QPair>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace rfidctl {

namespace {

namespace layout = rfid::mifare;

QString hex2(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}
QString hexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}
QString formatName(dumps::Format format) {
    return format == dumps::Format::Bin   ? QStringLiteral("bin")
           : format == dumps::Format::Eml ? QStringLiteral("eml")
                                          : QStringLiteral("json");
}
void warn(const QString &line) {
    std::fprintf(stderr, "rfidctl: %s\n", line.toUtf8().constData());
}

dumps::Format formatOption(const QString &option, const QString &fileName) {
    const std::optional<dumps::Format> format = dumps::formatOf(fileName);
    if (!format)
        throw UsageError(QStringLiteral("--%1: '%2' has none of the extensions %3")
                             .arg(option, fileName, dumps::formatList()));
    return *format;
}

// A dump or a profile is kilobytes; anything much larger is not one.
constexpr std::size_t kDumpLimit = rfid::files::kMiB;

std::string localName(const QString &name) {
    return QFile::encodeName(name).toStdString();
}
QString reasonOf(const rfid::files::Error &error) {
    return QString::fromLocal8Bit(error.reason.c_str());
}

// The file a dump goes to, checked before anything is sent so that a name
// that cannot be written is refused first; written whole at the end, or not
// at all: a file that was there stays as it was when the new one cannot be
// written. It holds the card's keys: a new file is the user's alone.
class OutFile {
public:
    explicit OutFile(const Args &a)
        : m_name(a.required(QStringLiteral("out"))),
          m_format(formatOption(QStringLiteral("out"), m_name)) {
        if (const rfid::files::Error why = rfid::files::checkWritable(localName(m_name), kOptions))
            throw UsageError(
                QStringLiteral("--out: cannot write '%1': %2").arg(m_name, reasonOf(why)));
    }
    dumps::Format format() const { return m_format; }
    const QString &name() const { return m_name; }
    // Empty on success, else why the file is not there.
    QString commit(const dumps::Dump &dump) {
        const QByteArray bytes = dumps::serialize(dump, m_format);
        if (const rfid::files::Error why = rfid::files::writeFile(
                localName(m_name), std::string_view(bytes.constData(), bytes.size()), kOptions))
            return QStringLiteral("cannot write '%1': %2").arg(m_name, reasonOf(why));
        return {};
    }

private:
    static constexpr rfid::files::WriteOptions kOptions{/*secret=*/true, /*intoSpecial=*/true};
    QString m_name;
    dumps::Format m_format;
};

// The dump a restore writes back, read and checked whole before anything is sent.
dumps::Dump inFile(const Args &a, const QList<dumps::Layout> &layouts) {
    const QString name = a.required(QStringLiteral("in"));
    const dumps::Format format = formatOption(QStringLiteral("in"), name);
    std::string bytes;
    if (const rfid::files::Error why = rfid::files::readFile(localName(name), kDumpLimit, bytes))
        throw UsageError(QStringLiteral("--in: cannot read '%1': %2").arg(name, reasonOf(why)));
    QString why;
    const std::optional<dumps::Dump> dump = dumps::parse(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), format, layouts, &why);
    if (!dump)
        throw UsageError(QStringLiteral("--in: %1: %2").arg(name, why));
    return *dump;
}

// The exchanges of one dump or restore: each a page command run on the
// chosen reader; failures the reader answers are kept and said as they come.
class Run {
public:
    explicit Run(Context &c) : m_c(c) {}

    // One exchange. False when it went wrong: a failure status (kept as the
    // failure of `where`, the run going on) or no reader, no answer or a
    // lost packet (which ends the run: see aborted()).
    bool exchange(const texts::Command &command, const QString &where, Outcome *outcome) {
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
    bool aborted() const { return m_aborted.has_value(); }

    // One read whose reply must hold `bytes` data bytes: the data, or nothing
    // (a reply of another size counts as the failure of `where`). The card
    // number of the reply goes to *uid when it is still empty.
    std::optional<QByteArray> read(const texts::Command &command, const QString &where, int bytes,
                                   QString *uid = nullptr) {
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

    // A block written and read back: true when it reads back as it should.
    bool readsBack(const QString &where, const QByteArray &back, const QByteArray &written,
                   bool same) {
        if (!same)
            fail(where, QStringLiteral("reads back %1, the file holds %2")
                            .arg(hexOf(back), hexOf(written)));
        return same;
    }

    // A failure of the card's part `where`: said on standard error and kept.
    void fail(const QString &where, const QString &why, const QJsonObject &reply = {}) {
        warn(where + QStringLiteral(": ") + why);
        QJsonObject failure{{QStringLiteral("where"), where}, {QStringLiteral("error"), why}};
        if (reply.contains(QStringLiteral("code")))
            failure.insert(QStringLiteral("code"), reply.value(QStringLiteral("code")));
        m_failures.append(failure);
    }

    // Prints the summary (the line, or the JSON object with "ok",
    // "exchanges" and "failures" added) and gives the exit status. A file
    // that could not be written (errorExit kExitOutput) outweighs the rest.
    int finish(const QString &line, QJsonObject json, const QString &error = QString(),
               int errorExit = kExitFailure) {
        Outcome out;
        const bool lost = !error.isEmpty() && errorExit == kExitOutput;
        out.exit = lost                   ? kExitOutput
                   : m_aborted            ? kExitNoReader
                   : !error.isEmpty()     ? errorExit
                   : m_failures.isEmpty() ? kExitOk
                                          : kExitFailure;
        out.error = !m_aborted ? error
                    : lost     ? m_aborted->error + QStringLiteral("; ") + error
                               : m_aborted->error;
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
    int exchanges() const { return m_exchanges; }
    int failures() const { return int(m_failures.size()); }

private:
    Context &m_c;
    int m_exchanges = 0;
    QJsonArray m_failures;
    std::optional<Outcome> m_aborted;
};

QString blocksText(const QString &what, int first, int count) {
    return count == 1
               ? QStringLiteral("%1 %2").arg(what, hex2(first))
               : QStringLiteral("%1s %2 to %3").arg(what, hex2(first), hex2(first + count - 1));
}

// The dump's summary line and JSON fields, and the file written.
int finishDump(Run &run, OutFile &out, const dumps::Dump &dump, const QString &card,
               const QString &unit = QStringLiteral("blocks")) {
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
    return run.finish(line, json, error, kExitOutput);
}

// A block to be written with bytes not known is refused before anything is
// sent, with the hint for the blocks it applies to.
void refuseUnknown(const dumps::Dump &dump, const std::function<bool(int)> &wanted,
                   const QString &unit, const QString &hint = QString(),
                   const std::function<bool(int)> &hinted = {}) {
    for (int b = 0; b < dump.layout.blockCount; ++b)
        if (wanted(b) && dump.partlyUnknown(b))
            throw UsageError(
                QStringLiteral("--in: %1 %2 has bytes that are not known (\"--\"), so it cannot "
                               "be written%3")
                    .arg(unit, hex2(b), hinted && hinted(b) ? hint : QString()));
}

// The restore's summary line and JSON fields.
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

// Contiguous runs of at most `most` blocks among the wanted ones of [first, end).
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

// --- Mifare Classic ---------------------------------------------------------------

const Option kMifareKey{QStringLiteral("key"), QStringLiteral("HEX"),
                        QStringLiteral("the key of every sector, 6 bytes")};
QString sectorText(int sector) {
    return QStringLiteral("sector %1 (%2)")
        .arg(hex2(sector), blocksText(QStringLiteral("block"), layout::firstBlock(sector),
                                      layout::blocksIn(sector)));
}
// SAK bit 0x10 marks a 4K card (08 1K, 18 4K); block 0 holds it after the
// UID and its check byte.
constexpr int kSakByte = 5;
constexpr char kSak4k = 0x10;

int mifareDump(Context &c, const Args &a) {
    const mifare::Access access = mifareAccess(a);
    const QString key = mifareKey(a);
    std::optional<bool> fourK;
    if (a.has(QStringLiteral("size")))
        fourK = oneOf(QStringLiteral("size"), a.value(QStringLiteral("size")),
                      {QStringLiteral("1k"), QStringLiteral("4k")}) == QLatin1String("4k");
    OutFile out(a);

    Run run(c);
    QList<QByteArray> blocks(layout::blockCount(true));
    QList<int> hiddenKeys; // trailers whose key A is not known
    QString uid;
    for (int sector = 0; sector < layout::sectorCount(fourK.value_or(false)); ++sector) {
        const int first = layout::firstBlock(sector);
        const int end = first + layout::blocksIn(sector);
        QByteArray data;
        bool read = true;
        for (int b = first; b < end && read; b += layout::kMaxBlocksPerCommand) {
            const int count = std::min(layout::kMaxBlocksPerCommand, end - b);
            const std::optional<QByteArray> got =
                run.read(mifare::readBlocks(access, hex2(count), hex2(b), key), sectorText(sector),
                         count * layout::kBlockBytes, &uid);
            if (run.aborted())
                return run.finish(QString(), {});
            read = got.has_value();
            data += got.value_or(QByteArray());
        }
        if (read) {
            for (int b = first; b < end; ++b)
                blocks[b] = data.mid((b - first) * layout::kBlockBytes, layout::kBlockBytes);
            // The card shows key A as zeros. A sector that opened with key A
            // has the key given, so the dump holds the trailer as it is;
            // with key B, key A is not known.
            if (!access.keyB)
                blocks[layout::trailerOf(sector)].replace(0, layout::kKeyBytes,
                                                          QByteArray::fromHex(key.toLatin1()));
            else
                hiddenKeys << layout::trailerOf(sector);
        }
        if (sector == 0 && !fourK) {
            fourK = read && (blocks[0].at(kSakByte) & kSak4k) != 0;
            if (!read)
                warn(QStringLiteral("the card's size is not known without block 00: taken as "
                                    "1K (--size 4k for a 4K card)"));
        }
    }
    dumps::Dump dump = dumps::Dump::empty(*fourK ? dumps::mifare4k() : dumps::mifare1k(), uid);
    for (int b = 0; b < dump.layout.blockCount; ++b)
        dump.blocks[b] = blocks[b];
    for (int trailer : hiddenKeys)
        dump.hide(trailer, 0, layout::kKeyBytes);
    return finishDump(run, out, dump,
                      *fourK ? QStringLiteral("Mifare 4K") : QStringLiteral("Mifare 1K"));
}

// The trailer as the card shows it again: key A always zeros, key B zeros
// where the access bits hide it; the access bits as written.
bool trailerReadsBack(const QByteArray &read, const QByteArray &written) {
    const QByteArray keyB = read.mid(10);
    return read.mid(6, 4) == written.mid(6, 4) &&
           (keyB == written.mid(10) || keyB == QByteArray(layout::kKeyBytes, '\0'));
}

int mifareRestore(Context &c, const Args &a) {
    const mifare::Access access = mifareAccess(a);
    const QString key = mifareKey(a);
    const bool trailers = a.flag(QStringLiteral("trailers"));
    const dumps::Dump dump = inFile(a, {dumps::mifare1k(), dumps::mifare4k()});
    const bool fourK = dump.layout.type == dumps::mifare4k().type;
    // Never the manufacturer block; trailers only when asked.
    const auto wanted = [&](int b) {
        return b != 0 && (trailers || !layout::isTrailer(b)) && !dump.blocks[b].isEmpty();
    };
    refuseUnknown(dump, wanted, QStringLiteral("block"),
                  QStringLiteral(": a trailer without key A, as a dump made with key B holds "
                                 "it; restore without --trailers"),
                  layout::isTrailer);

    Run run(c);
    int written = 0;
    for (int sector = 0; sector < layout::sectorCount(fourK); ++sector) {
        const int first = layout::firstBlock(sector);
        const int trailer = layout::trailerOf(sector);
        const QList<QPair<int, int>> runs =
            runsOf(first, trailer + 1, layout::kMaxBlocksPerCommand, wanted);
        bool ok = true;
        for (const auto &[start, count] : runs) {
            QByteArray data;
            for (int b = start; b < start + count; ++b)
                data += dump.blocks[b];
            Outcome o;
            ok = run.exchange(
                mifare::writeBlocks(access, hex2(count), hex2(start), key, hexOf(data)),
                sectorText(sector), &o);
            if (run.aborted())
                return run.finish(QString(), {});
            if (!ok)
                break;
        }
        if (!ok || runs.isEmpty())
            continue;
        // Read back with the key the sector has now.
        QString readKey = key;
        if (wanted(trailer))
            readKey = hexOf(dump.blocks[trailer].mid(access.keyB ? 10 : 0, layout::kKeyBytes));
        for (const auto &[start, count] : runs) {
            const std::optional<QByteArray> got =
                run.read(mifare::readBlocks(access, hex2(count), hex2(start), readKey),
                         sectorText(sector), count * layout::kBlockBytes);
            if (run.aborted())
                return run.finish(QString(), {});
            if (!got)
                break;
            for (int b = start; b < start + count; ++b) {
                const QByteArray back =
                    got->mid((b - start) * layout::kBlockBytes, layout::kBlockBytes);
                const QByteArray &want = dump.blocks[b];
                written +=
                    run.readsBack(QStringLiteral("block %1").arg(hex2(b)), back, want,
                                  b == trailer ? trailerReadsBack(back, want) : back == want);
            }
        }
    }
    return finishRestore(run, a, dump,
                         fourK ? QStringLiteral("Mifare 4K") : QStringLiteral("Mifare 1K"),
                         QStringLiteral("blocks"), written);
}

// --- Ultralight -------------------------------------------------------------------

constexpr int kUltralightPagesPerRead = 4;
// Pages 0 to 2 hold the UID, its check bytes and the lock bytes; page 3 is
// one-time programmable; the user's pages follow.
constexpr int kOtpPage = 3;
constexpr int kFirstUserPage = 4;

QString ultralightPage(int page) {
    return *ultralight::pageDigits(QString::number(page));
}

int ultralightDump(Context &c, const Args &a) {
    const bool all = a.flag(QStringLiteral("all"));
    OutFile out(a);
    Run run(c);
    dumps::Dump dump = dumps::Dump::empty(dumps::ultralightCard());
    const int bytes = dump.layout.blockBytes;
    for (int page = 0; page < dump.layout.blockCount; page += kUltralightPagesPerRead) {
        const QString where = blocksText(QStringLiteral("page"), page, kUltralightPagesPerRead);
        const std::optional<QByteArray> data =
            run.read(ultralight::read(all, ultralightPage(page)), where,
                     kUltralightPagesPerRead * bytes, &dump.uid);
        if (run.aborted())
            return run.finish(QString(), {});
        for (int i = 0; data && i < kUltralightPagesPerRead; ++i)
            dump.blocks[page + i] = data->mid(i * bytes, bytes);
    }
    return finishDump(run, out, dump, QStringLiteral("Ultralight"), QStringLiteral("pages"));
}

int ultralightRestore(Context &c, const Args &a) {
    const bool all = a.flag(QStringLiteral("all"));
    const int firstPage = a.flag(QStringLiteral("otp")) ? kOtpPage : kFirstUserPage;
    const dumps::Dump dump = inFile(a, {dumps::ultralightCard()});
    const int pages = dump.layout.blockCount;
    refuseUnknown(
        dump, [&](int page) { return page >= firstPage && !dump.blocks[page].isEmpty(); },
        QStringLiteral("page"));

    Run run(c);
    QList<int> writtenPages;
    for (int page = firstPage; page < pages; ++page) {
        if (dump.blocks[page].isEmpty())
            continue;
        Outcome o;
        if (run.exchange(ultralight::write(all, ultralightPage(page), hexOf(dump.blocks[page])),
                         blocksText(QStringLiteral("page"), page, 1), &o))
            writtenPages << page;
        else if (run.aborted())
            return run.finish(QString(), {});
    }
    // Read back four pages at a time: the reads that cover the pages written.
    int verified = 0;
    for (int start = 0; start < pages; start += kUltralightPagesPerRead) {
        const auto inRead = [&](int page) {
            return page >= start && page < start + kUltralightPagesPerRead;
        };
        if (std::none_of(writtenPages.begin(), writtenPages.end(), inRead))
            continue;
        const QString where = blocksText(QStringLiteral("page"), start, kUltralightPagesPerRead);
        const int bytes = dump.layout.blockBytes;
        const std::optional<QByteArray> data = run.read(
            ultralight::read(all, ultralightPage(start)), where, kUltralightPagesPerRead * bytes);
        if (run.aborted())
            return run.finish(QString(), {});
        for (int page : writtenPages) {
            if (!data || !inRead(page))
                continue;
            const QByteArray back = data->mid((page - start) * bytes, bytes);
            verified += run.readsBack(blocksText(QStringLiteral("page"), page, 1), back,
                                      dump.blocks[page], back == dump.blocks[page]);
        }
    }
    return finishRestore(run, a, dump, QStringLiteral("Ultralight"), QStringLiteral("pages"),
                         verified);
}

// --- ISO 15693 --------------------------------------------------------------------

// System information's information flags: DSFID, AFI and memory size present,
// so the memory size stands first in the fields after the AFI.
constexpr int kInfoDsfidAfiMemory = 0x07;
// The most blocks bytes of a read reply: its data after status and response flags.
constexpr int kIso15693ReadBytes = int(rfid::kMaxReplyDataBytes) - 1;

int iso15693Dump(Context &c, const Args &a) {
    QString uid;
    if (a.has(QStringLiteral("uid")))
        uid = hexBytes(QStringLiteral("uid"), a.value(QStringLiteral("uid")), 8);
    // Addressed mode with a UID, else the selected tag or the first one.
    const QString item = uid.isEmpty() ? QStringLiteral("Philips") : QStringLiteral("uid");
    std::optional<int> count;
    if (a.has(QStringLiteral("count"))) {
        count =
            hexByte(QStringLiteral("count"), a.value(QStringLiteral("count"))).toInt(nullptr, 16);
        if (*count < 1)
            throw UsageError(QStringLiteral("--count: at least one block"));
    }
    OutFile out(a);

    Run run(c);
    Outcome info;
    if (!run.exchange(iso15693::systemInformation(item, uid), QStringLiteral("system information"),
                      &info))
        return run.finish(QString(), {},
                          run.aborted() ? QString() : QStringLiteral("nothing read"));
    const QString received = info.json.value(QStringLiteral("uid")).toString();
    const QString tagUid = texts::qs(rfid::cdate(received.toStdString())).remove(QLatin1Char(' '));
    const int infoFlags =
        info.json.value(QStringLiteral("info_flags")).toString().toInt(nullptr, 16);
    const QByteArray memory =
        QByteArray::fromHex(info.json.value(QStringLiteral("other")).toString().toLatin1());
    // Memory size: number of blocks - 1, then block size - 1 in its low five bits.
    const bool hasSize =
        (infoFlags & kInfoDsfidAfiMemory) == kInfoDsfidAfiMemory && memory.size() >= 2;
    const int blockBytes = hasSize ? (static_cast<unsigned char>(memory.at(1)) & 0x1F) + 1 : 4;
    if (!hasSize && !count)
        return run.finish(QString(), {},
                          QStringLiteral("the tag gives no memory size: give --count"));
    const int blocks = count.value_or(hasSize ? static_cast<unsigned char>(memory.at(0)) + 1 : 0);

    dumps::Dump dump = dumps::Dump::empty(dumps::iso15693Tag(blocks, blockBytes), tagUid);
    const int perRead = std::max(1, kIso15693ReadBytes / blockBytes);
    for (int first = 0; first < blocks; first += perRead) {
        const int n = std::min(perRead, blocks - first);
        const QString where = blocksText(QStringLiteral("block"), first, n);
        const std::optional<QByteArray> data =
            run.read(iso15693::read(item, hex2(first), hex2(n), uid), where, n * blockBytes);
        if (run.aborted())
            return run.finish(QString(), {});
        for (int i = 0; data && i < n; ++i)
            dump.blocks[first + i] = data->mid(i * blockBytes, blockBytes);
    }
    return finishDump(run, out, dump, QStringLiteral("ISO 15693"));
}

} // namespace

void appendDumpCommands(QList<Sub> &subs) {
    const Option out{QStringLiteral("out"), QStringLiteral("FILE"),
                     QStringLiteral("the dump: .bin, .eml or .json")};
    const Option in{QStringLiteral("in"), QStringLiteral("FILE"),
                    QStringLiteral("a dump: .bin, .eml or .json")};
    subs << Sub{QStringLiteral("mifare dump"),
                QString(),
                QStringLiteral("read the whole card into a file"),
                {kMifareKey,
                 out,
                 keyBOption(),
                 {QStringLiteral("size"), QStringLiteral("1k|4k"),
                  QStringLiteral("the card's size (default: from block 00)")},
                 requestAllOption()},
                mifareDump};
    subs << Sub{QStringLiteral("mifare restore"),
                QString(),
                QStringLiteral("write a dump back, block 00 never, and read each block back"),
                {in,
                 kMifareKey,
                 keyBOption(),
                 {QStringLiteral("trailers"), QString(),
                  QStringLiteral("write the sector trailers too (keys and access bits)")},
                 requestAllOption()},
                mifareRestore};
    subs << Sub{QStringLiteral("ultralight dump"),
                QString(),
                QStringLiteral("read all 16 pages into a file"),
                {out, requestAllOption()},
                ultralightDump};
    subs << Sub{QStringLiteral("ultralight restore"),
                QString(),
                QStringLiteral("write the user pages (04 to 0F) of a dump back and read them back"),
                {in,
                 {QStringLiteral("otp"), QString(),
                  QStringLiteral("page 03 too (one-time bits: they can only be set)")},
                 requestAllOption()},
                ultralightRestore};
    subs << Sub{QStringLiteral("iso15693 dump"),
                QString(),
                QStringLiteral("read every block of a tag into a file"),
                {out,
                 {QStringLiteral("uid"), QStringLiteral("HEX"),
                  QStringLiteral("the tag's UID, 8 bytes, most significant first (addressed "
                                 "mode); else the selected or first tag")},
                 {QStringLiteral("count"), QStringLiteral("HH"),
                  QStringLiteral("the number of blocks (default: from the system information)")}},
                iso15693Dump};
}

} // namespace rfidctl
