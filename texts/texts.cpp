#include "texts.h"

#include "command.h"
#include "outcome.h"

namespace texts {

QString field(const rfid::Reply &reply, std::size_t first, std::size_t last) {
    return qs(reply.runBeforeBcc(first, last));
}

QString dataFrom(const rfid::Reply &reply, std::size_t first) {
    return qs(reply.dataFrom(first));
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

ReplyWriter doneLine(const QString &successText) {
    return [successText](const rfid::Reply &, const QString &t, EntryWriter &entries) {
        entries.add(successText + t + kLineEnd);
    };
}

} // namespace texts
