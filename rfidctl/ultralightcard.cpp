// ultralight: the Ultralight page's commands, and the card's dump and restore.
#include "dumps.h"

#include "guards.h"
#include "ultralightlines.h"

#include <algorithm>

namespace rfidctl {

namespace {

// Pages count from 0, so this is the last of 16 pages of 4 bytes.
constexpr int kLastPage = 15;
// One read command returns four pages, 16 bytes. Dump and restore step by this number, which
// divides the 16 pages evenly, so no read runs past the last page.
constexpr int kPagesPerRead = 4;
// The user's pages follow the lock and one-time pages.
constexpr int kFirstUserPage = ultralight::kOtpPage + 1;
// Three bytes from page 0 and four from page 1, as uidOf joins them.
constexpr int kUidBytes = 7;

// The one place where --page is checked; the command, its JSON fields and its description all take
// the number from here and so agree.
int pageOption(const Args &a) {
    return number(QStringLiteral("page"), a.required(QStringLiteral("page")), 0, kLastPage);
}
QJsonObject pageNumbers(const Args &a) {
    return {{QStringLiteral("page"), pageOption(a)}};
}

// The result is dereferenced without a test, so the page must be one that ultralight::pageDigits
// accepts. Callers pass a number checked by pageOption or a loop index within the card's layout.
QString pageDigits(int page) {
    return *ultralight::pageDigits(QString::number(page));
}

// Builds the write only after both danger checks have passed; --force skips the two together.
// Either check refuses by throwing, so no command exists yet when the user is warned.
texts::Command ultralightWrite(const Args &a) {
    const int page = pageOption(a);
    const QString data = hexBytes(QStringLiteral("data"), a.required(QStringLiteral("data")), 4);
    // Lock bits make pages read-only for good; a one-time bit written 1 stays 1.
    if (!a.flag(QStringLiteral("force"))) {
        const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
        // An empty reason means no danger. The message shows the data from the fifth digit on,
        // since the lock bits are in bytes 2 and 3: for 0000FF00 it names FF00.
        if (const QString why = ultralight::lockBitsDanger(page, bytes); !why.isEmpty())
            throw UsageError(QStringLiteral("--page: ") + why + QStringLiteral("; writing ") +
                             data.mid(4) + QStringLiteral(" there needs --force"));
        // Every byte of page 3 holds one-time bits, so the message shows the data whole.
        if (const QString why = ultralight::oneTimeBitsDanger(page, bytes); !why.isEmpty())
            throw UsageError(QStringLiteral("--page: ") + why + QStringLiteral("; writing ") +
                             data + QStringLiteral(" would set them for good and needs --force"));
    }
    return ultralight::write(a.flag(QStringLiteral("all")), pageDigits(page), data);
}

// --- Dumps ---------------------------------------------------------------------------

int ultralightDump(Context &c, const Args &a) {
    const bool all = a.flag(QStringLiteral("all"));
    // Made before the run, so an output that its constructor refuses ends the command before a
    // page is read.
    DumpOut out(a, c);
    Run run(c);
    // Starts with no page known; a page whose read fails keeps this state, and the dump can still
    // be finished with the others.
    dumps::Dump dump = dumps::Dump::empty(dumps::ultralightCard());
    const int bytes = dump.layout.blockBytes;
    // Reads start at pages 0, 4, 8 and 12. A stopped run leaves the loop early and goes on to
    // finishDump with what was read.
    for (int page = 0; page < dump.layout.blockCount && !run.stopped(); page += kPagesPerRead) {
        const std::optional<QByteArray> data =
            run.read(ultralight::read(all, pageDigits(page)),
                     Part::blocks(QStringLiteral("page"), page, kPagesPerRead),
                     kPagesPerRead * bytes, &dump.uid);
        // A failed read has no data and fills none of its four pages. Otherwise the answer is cut
        // up by page: with i = 2, bytes 8 to 11 go to page + 2.
        for (int i = 0; data && i < kPagesPerRead; ++i)
            dump.blocks[page + i] = data->mid(i * bytes, bytes);
    }
    return finishDump(run, out, dump, QStringLiteral("Ultralight"), QStringLiteral("pages"));
}

// The UID a dump holds: its own, else pages 0 and 1 without the check byte
// when they are known (pages of zeros are pages not read).
QString uidOf(const dumps::Dump &dump) {
    if (!dump.uid.isEmpty())
        return dump.uid;
    // value gives an empty array for a page the dump does not have, so a short dump falls under
    // the next test instead of reading out of range.
    const QByteArray first = dump.blocks.value(0), second = dump.blocks.value(1);
    if (first.isEmpty() || second.isEmpty() || dump.partlyUnknown(0) || dump.partlyUnknown(1))
        return {};
    // Byte 3 of page 0 is the check byte and is left out: pages 04A1B29F and C3D4E5F6 give the UID
    // 04A1B2C3D4E5F6.
    const QByteArray uid = first.left(3) + second;
    return uid == QByteArray(kUidBytes, '\0') ? QString() : hexOf(uid);
}

// Everything that can refuse the dump comes first, then the look at the card, then the writes, and
// the reading back last. Keep this order: a write to the card cannot be taken back by a later
// check.
int ultralightRestore(Context &c, const Args &a) {
    const bool all = a.flag(QStringLiteral("all"));
    // Pages 0 to 2, with the UID and the lock bits, are outside the range either way; --otp moves
    // the start from page 4 to page 3.
    const int firstPage = a.flag(QStringLiteral("otp")) ? ultralight::kOtpPage : kFirstUserPage;
    const DumpIn in = readDump(a, {dumps::ultralightCard()});
    const dumps::Dump &dump = in.dump;
    const int pages = dump.layout.blockCount;
    const int bytes = dump.layout.blockBytes;
    // Only pages that would be written count. An unknown byte in page 1 does not stop a restore,
    // and empty pages are left out because the write loop skips them.
    refuseUnknown(
        dump, [&](int page) { return page >= firstPage && !dump.blocks[page].isEmpty(); },
        QStringLiteral("page"));

    Run run(c);
    // Which card is in the field, before anything is written.
    QString cardUid;
    run.probe(ultralight::read(all, pageDigits(0)),
              Part::blocks(QStringLiteral("page"), 0, kPagesPerRead), kPagesPerRead * bytes,
              &cardUid);
    // After a stopped probe cardUid may be empty, and comparing it would say nothing about the
    // card.
    if (!run.stopped())
        checkCard(run, a, uidOf(dump), QStringLiteral("Ultralight"), cardUid,
                  QStringLiteral("Ultralight"));
    // Holds only pages whose write succeeded; a failed one is neither read back nor counted as
    // verified.
    QList<int> writtenPages;
    for (int page = firstPage; page < pages && !run.stopped(); ++page) {
        if (dump.blocks[page].isEmpty())
            continue;
        Outcome o;
        if (run.exchange(ultralight::write(all, pageDigits(page), hexOf(dump.blocks[page])),
                         Part::blocks(QStringLiteral("page"), page), &o))
            writtenPages << page;
    }
    // Read back four pages at a time: the reads that cover the pages written.
    int verified = 0;
    // Starts at page 0 so that the reads fall on the same groups of four as in a dump. Without
    // --otp the first group has no written page and is skipped; with it, page 3 is checked by the
    // read from page 0.
    for (int start = 0; start < pages && !run.stopped(); start += kPagesPerRead) {
        const auto inRead = [&](int page) { return page >= start && page < start + kPagesPerRead; };
        if (std::none_of(writtenPages.begin(), writtenPages.end(), inRead))
            continue;
        const std::optional<QByteArray> data = run.read(
            ultralight::read(all, pageDigits(start)),
            Part::blocks(QStringLiteral("page"), start, kPagesPerRead), kPagesPerRead * bytes);
        for (int page : writtenPages) {
            if (!data || !inRead(page))
                continue;
            // The offset counts from the first page of the read: page 10 in the read from 8 is at
            // bytes 8 to 11.
            const QByteArray back = data->mid((page - start) * bytes, bytes);
            // Page 3 can differ after a successful write, as one-time bits add up: a card holding
            // 01 that is written 02 reads back 03.
            verified += run.readsBack(Part::blocks(QStringLiteral("page"), page), back,
                                      dump.blocks[page], back == dump.blocks[page]);
        }
    }
    return finishRestore(run, in, QStringLiteral("Ultralight"), QStringLiteral("pages"), verified);
}

} // namespace

// Single commands go through pageCommand, which needs just a function that builds the command.
// Dump and restore take many exchanges, so they supply handlers that manage a run themselves.
void appendUltralightCommands(QList<Sub> &subs) {
    const Option page = valueOption(QStringLiteral("page"), QStringLiteral("N"),
                                    QStringLiteral("the page, 0 to 15"));
    subs << Sub{QStringLiteral("ultralight uid"),
                QString(),
                QStringLiteral("read the card's UID"),
                {requestAllOption()},
                pageCommand([](const Args &a) {
                    return ultralight::cardNumber(a.flag(QStringLiteral("all")));
                }),
                QStringLiteral("uid")};
    subs << Sub{QStringLiteral("ultralight read"),
                QString(),
                QStringLiteral("read four pages from a page"),
                {page, requestAllOption()},
                pageCommand(
                    [](const Args &a) {
                        // The page is where the read starts. On an Ultralight a read from beyond
                        // page 12 wraps round, so page 14 gives pages 14, 15, 0 and 1.
                        return ultralight::read(a.flag(QStringLiteral("all")),
                                                pageDigits(pageOption(a)));
                    },
                    pageNumbers),
                QStringLiteral("data")};
    subs << Sub{
        QStringLiteral("ultralight write"),
        QString(),
        QStringLiteral("write one page; lock bits and page 3 (one-time bits) need --force"),
        {page,
         valueOption(QStringLiteral("data"), QStringLiteral("HEX"), QStringLiteral("4 bytes")),
         requestAllOption(),
         forceOption(QStringLiteral("set lock bits (page 2 bytes 2 and 3) or one-time bits (page "
                                    "3), for good"))},
        pageCommand(ultralightWrite, pageNumbers, [](const Args &a) {
            return QStringLiteral("write page %1").arg(pageOption(a));
        })};

    subs << Sub{QStringLiteral("ultralight dump"),
                QString(),
                QStringLiteral("read all 16 pages into a file"),
                {dumpOutOption(), dumpFormatOption(true), requestAllOption(), pm3ForceOption()},
                ultralightDump};
    // --force means something else here than for write: it allows another card than the dump's.
    // One-time bits are asked for separately with --otp.
    subs << Sub{QStringLiteral("ultralight restore"),
                QString(),
                QStringLiteral("write the user pages (4 to 15) of a dump back onto its card and "
                               "read them back"),
                {dumpInOption(),
                 dumpFormatOption(true),
                 {QStringLiteral("otp"), QString(),
                  QStringLiteral("page 3 too (one-time bits: they can only be set)")},
                 forceOption(QStringLiteral("write onto another card than the dump's")),
                 requestAllOption()},
                ultralightRestore};
}

} // namespace rfidctl
