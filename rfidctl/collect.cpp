// rfidctl collect, the register in a database: it subscribes to the topics
// that watches publish to and keeps each card event once, in SQLite or
// PostgreSQL. The work is the site module's (site/collector.cpp).
#include "commands.h"
#include "site.h"

namespace rfidctl {

void appendCollectCommands(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("collect"), QString(),
                QStringLiteral("keep the card events of watches on an MQTT broker in a database"),
                mqttServerOptions() +
                    QList<Option>{
                        {QStringLiteral("topic"), QStringLiteral("FILTER"),
                         QStringLiteral("the topics to subscribe to (default rfid/#)")},
                        {QStringLiteral("db"), QStringLiteral("DB"),
                         QStringLiteral("an SQLite file, or postgresql://[USER@]HOST[:PORT]/NAME")},
                        {QStringLiteral("count"), QStringLiteral("N"),
                         QStringLiteral("end after N events stored")},
                        {QStringLiteral("timeout"), QStringLiteral("SECONDS"),
                         QStringLiteral("end after this long")},
                        {QStringLiteral("client-id"), QStringLiteral("ID"),
                         QStringLiteral("the broker's name for this collector's session (default "
                                        "from the host name and the filter)")}},
                collect};
}

} // namespace rfidctl
