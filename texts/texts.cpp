/*
 * Turns raw reply and exchange text into log entries in the program's language. A command's reply
 * text enters report(), which judges it and then either runs the command's success writer or adds
 * the outcome's text itself; lines() and doneLine() build such writers. Fixed texts are looked up
 * by scope and source text, while digits, IDs and times are appended untranslated.
 */
#include "texts.h"

#include "command.h"
#include "exchange.h"
#include "outcome.h"

#include <QCoreApplication>

namespace texts {

QString field(const rfid::Reply &reply, std::size_t first, std::size_t last) {
    return qs(reply.runBeforeBcc(first, last));
}

QString dataFrom(const rfid::Reply &reply, std::size_t first) {
    return qs(reply.dataFrom(first));
}

QString translated(const char *scope, const std::string &text) {
    return QCoreApplication::translate(scope, text.c_str());
}

QString exchangeEntry(const std::string &line) {
    // Only the echo prefix is looked up: the frame text after it varies, so the whole line would
    // match no translation.
    for (const std::string_view echo : {rfid::kSendEcho, rfid::kReceiveEcho})
        if (line.compare(0, echo.size(), echo) == 0)
            return translated("exchange", std::string(echo)) + qs(line.substr(echo.size()));
    return translated("exchange", line);
}

QStringList cardReportEntries(const rfid::CardReport &report) {
    return {translated("cardreport", report.firstLine),
            translated("cardreport", report.label) + qs(report.id) + kLineEnd};
}

QString t() {
    return qs(rfid::timeStampNow());
}

ReplyWriter lines(ReplyLines lines) {
    return [lines = std::move(lines)](const rfid::Reply &reply, const QString &t,
                                      EntryWriter &entries) {
        for (const QString &entry : lines(reply, t))
            entries.add(entry);
    };
}

void report(const std::string &replyText, const QString &failureText, const ReplyWriter &success,
            EntryWriter &entries) {
    switch (rfid::judge(replyText)) {
    case rfid::Outcome::NoReply:
        entries.add(translated("outcome", std::string(rfid::kNoReplyText)) + t() + kLineEnd);
        break;
    case rfid::Outcome::Success:
        // An empty writer is allowed; a successful reply then adds no entry.
        if (success)
            success(rfid::Reply(replyText), t(), entries);
        break;
    case rfid::Outcome::Failure:
        // Two entries, one block: the line end comes only after the second, so no empty line parts
        // them.
        entries.add(failureText + t());
        entries.add(translated("outcome", rfid::statusMessage(rfid::Reply(replyText).code())) +
                    kLineEnd);
        break;
    case rfid::Outcome::LostPacket:
        entries.add(translated("outcome", std::string(rfid::kLostPacketText)) + t() + kLineEnd);
        break;
    }
}

void report(const std::string &replyText, const Command &command, EntryWriter &entries) {
    if (command.sendOnly)
        return;
    // Gets the reply unjudged, so it has to handle missing and failed replies itself; failureText
    // and success go unused.
    if (command.ownReport) {
        for (const QString &entry : command.ownReport(qs(replyText), t()))
            entries.add(entry);
        return;
    }
    report(replyText, command.failureText, command.success, entries);
}

ReplyWriter doneLine(const QString &successText) {
    return [successText](const rfid::Reply &, const QString &t, EntryWriter &entries) {
        entries.add(successText + t + kLineEnd);
    };
}

} // namespace texts
