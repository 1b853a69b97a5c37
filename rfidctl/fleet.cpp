#include "fleet.h"

#include "provision.h"
#include "rfidreader.h"
#include "watch.h"

#include <QSet>

#include <algorithm>

namespace rfidctl {

namespace {

struct Listed {
    QString id;
    QString serial;
};

// Every reader the library lists; nullopt when the HID layer cannot start.
std::optional<std::vector<Listed>> listed(Session &session) {
    const auto readers = session.library().readers();
    if (!readers)
        return std::nullopt;
    std::vector<Listed> out;
    for (const rfid_reader_info &r : *readers)
        out.push_back({QString::fromUtf8(r.id), QString::fromUtf8(r.serial)});
    return out;
}

// A query without an answer and an empty answer both give an empty string, so callers cannot tell
// them apart.
QString queried(Session &session, const char *key) {
    const std::optional<std::string> text = session.library().query(key);
    return text ? QString::fromStdString(*text) : QString();
}

// The ids of every reader of the backend in use: the HID readers, or the
// virtual ones. None, and why, when there is none.
QStringList backendReaderIds(Session &session, const std::optional<std::vector<Listed>> &found,
                             QString *why) {
    if (!found) {
        *why = QStringLiteral("the HID layer cannot be started");
        return {};
    }
    const QString backend = queried(session, "reader");
    const bool virtualBackend = backend == QLatin1String("virtual");
    const bool pcscBackend = backend == QLatin1String("pcsc");
    QStringList ids;
    for (const Listed &l : *found)
        if (l.id.startsWith(QLatin1String("virtual:")) == virtualBackend &&
            l.id.startsWith(QLatin1String("pcsc:")) == pcscBackend)
            ids << l.id;
    if (ids.isEmpty())
        *why = virtualBackend ? QStringLiteral("no virtual reader")
               : pcscBackend  ? QStringLiteral("pcscd lists no reader; see 'rfidctl doctor'")
                              : QStringLiteral("no reader is attached; see 'rfidctl doctor'");
    return ids;
}

} // namespace

std::vector<FleetReader> readersAdded(Session &session, const QStringList &known) {
    const std::optional<std::vector<Listed>> found = listed(session);
    QString why;
    std::vector<FleetReader> added;
    for (const QString &id : backendReaderIds(session, found, &why)) {
        if (known.contains(id))
            continue;
        const int device = session.library().open(id.toUtf8().constData());
        // A reader that does not open is left out rather than reported, so a later call with the
        // same known ids tries it again.
        if (device < 0)
            continue;
        QString serial;
        // found holds a list here: without one backendReaderIds gives no ids and the loop body is
        // not entered.
        for (const Listed &l : *found)
            if (l.id == id)
                serial = l.serial;
        added.push_back({id, serial, device});
    }
    return added;
}

QList<Option> readerOptions() {
    return {{QStringLiteral("all"), QString(),
             QStringLiteral("every reader of the backend in use (HID, or the virtual ones)")},
            {QStringLiteral("device"), QStringLiteral("ID"),
             QStringLiteral("a reader from 'rfidctl readers'; again for more readers"), true}};
}

QString chosenReaderId(Session &session) {
    return queried(session, "device");
}

std::vector<FleetReader> chooseReaders(Context &c, const Args &a, QString *why) {
    const bool all = a.flag(QStringLiteral("all"));
    const QStringList named = a.values(QStringLiteral("device"));
    if (all && !named.isEmpty())
        throw UsageError(QStringLiteral("--all and --device: give one of them"));
    for (qsizetype i = 0; i < named.size(); ++i)
        if (named.indexOf(named[i]) != i)
            throw UsageError(QStringLiteral("--device %1 given twice").arg(named[i]));
    Session &session = c.session();
    if (!session.library().load()) {
        *why = session.readerError(0);
        return {};
    }
    const std::optional<std::vector<Listed>> found = listed(session);
    const auto serialOf = [&](const QString &id) {
        if (found)
            for (const Listed &l : *found)
                if (l.id == id)
                    return l.serial;
        return QString();
    };

    std::vector<FleetReader> readers;
    if (!all && named.isEmpty()) {
        // The chosen reader, or the one RFID_READER_DEVICE names.
        const int device = c.deviceNumber();
        const QString id = device == 0 ? chosenReaderId(session) : c.device;
        readers.push_back({id, serialOf(id), device});
        return readers;
    }
    QStringList ids = named;
    if (all) {
        ids = backendReaderIds(session, found, why);
        if (ids.isEmpty())
            return {};
    }
    for (const QString &id : ids) {
        checkReaderId(c, QStringLiteral("--device"), id);
        const int device = session.library().open(id.toUtf8().constData());
        if (device < 0)
            throw UsageError(
                QStringLiteral("--device: '%1' names no reader (see 'rfidctl readers')").arg(id));
        readers.push_back({id, serialOf(id), device});
    }
    return readers;
}

void appendFleetCommands(QList<Sub> &subs) {
    subs << Sub{QStringLiteral("provision"), QStringLiteral("PROFILE"),
                QStringLiteral("set readers from a JSON profile, read each back and compare; "
                               "readers in parallel"),
                readerOptions(), provision};
    subs << Sub{QStringLiteral("watch"), QString(),
                QStringLiteral("the card register: one line for each card that arrives"),
                watchOptions() + readerOptions(), watch};
}

} // namespace rfidctl
