// ultralight: the Ultralight page's commands, and the card's dump and restore.
#include "dumps.h"

#include "ultralightlines.h"

#include <algorithm>

namespace rfidctl {

namespace {

QString pageOption(const Args &a) {
    const QString text = a.required(QStringLiteral("page"));
    number(QStringLiteral("page"), text, 0, 15);
    return *ultralight::pageDigits(text);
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

} // namespace

void appendUltralightCommands(QList<Sub> &subs) {
    // Ultralight.
    subs << Sub{QStringLiteral("ultralight uid"),
                QString(),
                QStringLiteral("read the card number"),
                {requestAllOption()},
                pageCommand([](const Args &a) {
                    return ultralight::cardNumber(a.flag(QStringLiteral("all")));
                })};
    subs << Sub{QStringLiteral("ultralight read"),
                QString(),
                QStringLiteral("read four pages from a page"),
                {valueOption(QStringLiteral("page"), QStringLiteral("N"),
                             QStringLiteral("the page, 0 to 15")),
                 requestAllOption()},
                pageCommand([](const Args &a) {
                    return ultralight::read(a.flag(QStringLiteral("all")), pageOption(a));
                })};
    subs << Sub{
        QStringLiteral("ultralight write"),
        QString(),
        QStringLiteral("write one page"),
        {valueOption(QStringLiteral("page"), QStringLiteral("N"),
                     QStringLiteral("the page, 0 to 15")),
         valueOption(QStringLiteral("data"), QStringLiteral("HEX"), QStringLiteral("4 bytes")),
         requestAllOption()},
        pageCommand([](const Args &a) {
            const QString pageDigits = pageOption(a);
            return ultralight::write(
                a.flag(QStringLiteral("all")), pageDigits,
                hexBytes(QStringLiteral("data"), a.required(QStringLiteral("data")), 4));
        })};

    subs << Sub{QStringLiteral("ultralight dump"),
                QString(),
                QStringLiteral("read all 16 pages into a file"),
                {dumpOutOption(), requestAllOption()},
                ultralightDump};
    subs << Sub{QStringLiteral("ultralight restore"),
                QString(),
                QStringLiteral("write the user pages (04 to 0F) of a dump back and read them back"),
                {dumpInOption(),
                 {QStringLiteral("otp"), QString(),
                  QStringLiteral("page 03 too (one-time bits: they can only be set)")},
                 requestAllOption()},
                ultralightRestore};
}

} // namespace rfidctl
