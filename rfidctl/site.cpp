/*
 * Declares the options of the two broker commands and hands their work to a shared library that is
 * opened at run time. Both commands reach it through one lookup, which opens the library on the
 * first call and afterwards only resolves a name. The watch command asks for a sink first: without
 * a broker URL it gets none and the library stays closed, otherwise it owns the publisher it
 * receives. The collect command passes its parsed arguments straight through. Building the option
 * lists and the command table opens nothing, so help and argument parsing work without the
 * library.
 */
#include "site.h"

#include "commands.h"
#include "readerlibrary.h"

#include <dlfcn.h>

namespace rfidctl {

namespace {

// An entry point of the site module, loaded on first use and kept loaded:
// the publisher it makes lives until watch ends. A module that cannot be
// loaded is a failure of the command, named with the loader's reason.
void *siteEntry(const char *name) {
    struct Module {
        // Null exactly when the load failed; error then holds the loader's reason.
        void *handle = nullptr;
        QString error;
    };
    // The static is initialised once, even with several threads calling. A failed load is
    // remembered as well: later calls report the same reason and do not try again.
    static const Module module = [] {
        // site.so beside the program file, as the reader library is found.
        const std::string path = rfid::ReaderLibrary::programFolder() + "/site.so";
        // RTLD_NOW: a module that does not fit this program is said here,
        // not in the middle of a watch.
        Module m;
        // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later; they
        // are reached through dlsym on this handle. The handle is not closed, as code and objects
        // from the module stay in use.
        m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The loader's text has to be taken at once and copied, since the next dl call may replace
        // it.
        if (!m.handle)
            m.error = QString::fromLocal8Bit(dlerror());
        return m;
    }();
    // Thrown here and not inside the initialiser: an exception there would leave the static unset,
    // and the next call would load again.
    if (!module.handle)
        throw CommandError(kExitFailure, QStringLiteral("failure"),
                           QStringLiteral("cannot load the site module: ") + module.error);
    // A plain name is enough because site.h declares the entry points extern "C", so they are not
    // mangled.
    void *entry = dlsym(module.handle, name);
    if (!entry)
        throw CommandError(kExitFailure, QStringLiteral("failure"),
                           QStringLiteral("the site module has no ") + QLatin1String(name));
    return entry;
}

// collect, run by the site module.
int collect(Context &c, const Args &a) {
    // decltype takes the function's type from site.h without calling or linking to it, so the
    // program builds without the module and a changed signature is followed here.
    return reinterpret_cast<decltype(&rfidSiteCollect)>(siteEntry("rfidSiteCollect"))(a, c.json());
}

} // namespace

QList<Option> mqttServerOptions() {
    return {{QStringLiteral("mqtt"), QStringLiteral("URL"),
             QStringLiteral("the broker: mqtt://[USER@]HOST[:PORT] or mqtts://... (TLS)")},
            {QStringLiteral("mqtt-ca"), QStringLiteral("FILE"),
             QStringLiteral("certificate authorities for mqtts (default the system's)")},
            {QStringLiteral("mqtt-cert"), QStringLiteral("FILE"),
             QStringLiteral("this client's certificate, for mqtts")},
            {QStringLiteral("mqtt-key"), QStringLiteral("FILE"),
             QStringLiteral("the key of --mqtt-cert, when not in that file")},
            {QStringLiteral("mqtt-password-file"), QStringLiteral("FILE"),
             QStringLiteral("the password: the file's first line (else RFID_MQTT_PASSWORD)")}};
}

// mqttSink walks this list to refuse options given without --mqtt, so an option added here gets
// that check without further code.
QList<Option> mqttWatchOptions() {
    return mqttServerOptions() +
           QList<Option>{
               {QStringLiteral("topic"), QStringLiteral("PREFIX"),
                QStringLiteral("with --mqtt: topics PREFIX/<reader>/card and /status (default "
                               "rfid/<host name>)")},
               {QStringLiteral("mqtt-timeout"), QStringLiteral("SECONDS"),
                QStringLiteral("at the end, how long to wait for the broker's acknowledgements, "
                               "0 to 86400 (default 10)")},
               {QStringLiteral("mqtt-spool"), QStringLiteral("DIR"),
                QStringLiteral("where messages wait for the broker (default "
                               "$XDG_STATE_HOME/rfid/mqtt)")},
               {QStringLiteral("mqtt-spool-max"), QStringLiteral("N"),
                QStringLiteral("events a reader's spool holds, 1 to 1000000 (default 10000)")},
               {QStringLiteral("ha-discovery"), QString(),
                QStringLiteral("publish a tag scanner for each reader to Home Assistant, its "
                               "live scans on PREFIX/<reader>/scan")},
               {QStringLiteral("remove"), QString(),
                QStringLiteral("with --ha-discovery: remove the tag scanners of this prefix's "
                               "readers not watched now")}};
}

// Runs before watch opens a reader, so a wrong combination of options or a module that does not
// load ends the command early. A null result means that watch writes only its own lines.
std::unique_ptr<WatchSink> mqttSink(const Args &a, bool quiet) {
    if (!a.has(QStringLiteral("mqtt"))) {
        // The list mixes options that take a value with plain flags, so both has and flag are
        // asked. For example, --topic door or --remove without --mqtt is refused by name.
        for (const Option &o : mqttWatchOptions())
            if (o.name != QLatin1String("mqtt") && (a.has(o.name) || a.flag(o.name)))
                throw UsageError(QStringLiteral("--%1 needs --mqtt").arg(o.name));
        return nullptr;
    }
    const auto publisher =
        reinterpret_cast<decltype(&rfidSitePublisher)>(siteEntry("rfidSitePublisher"));
    // The module returns a bare pointer and the caller takes ownership here. The object's code
    // lies in the module, which therefore must still be loaded when the pointer is destroyed.
    return std::unique_ptr<WatchSink>(publisher(a, quiet));
}

void appendCollectCommands(QList<Sub> &subs) {
    // Here --topic is a subscription filter, while watch takes a prefix under the same name. The
    // default rfid/# matches everything below rfid/, which includes watch's default prefix
    // rfid/<host name>.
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
