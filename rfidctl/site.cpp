#include "site.h"

#include "commands.h"
#include "readerlibrary.h"

#include <dlfcn.h>

namespace rfidctl {

namespace {

// An entry point of the site module, loaded on first use and kept loaded:
// the publisher it makes lives until watch ends. A module that cannot be
// loaded is a failure of the command, named with the loader's reason.
template <typename Function> Function *siteEntry(const char *name) {
    static void *handle = nullptr;
    if (!handle) {
        const std::string path = siteModulePath();
        // RTLD_NOW: a module that does not fit this program is said here,
        // not in the middle of a watch.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw CommandError(kExitFailure, QStringLiteral("failure"),
                               QStringLiteral("cannot load the site module: ") +
                                   QString::fromLocal8Bit(dlerror()));
    }
    void *entry = dlsym(handle, name);
    if (!entry)
        throw CommandError(kExitFailure, QStringLiteral("failure"),
                           QStringLiteral("the site module has no ") + QLatin1String(name));
    return reinterpret_cast<Function *>(entry);
}

} // namespace

std::string siteModulePath() {
    return rfid::ReaderLibrary::programFolder() + "/site.so";
}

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

std::unique_ptr<WatchSink> mqttSink(const Args &a, bool quiet) {
    if (!a.has(QStringLiteral("mqtt"))) {
        for (const Option &o : mqttWatchOptions())
            if (o.name != QLatin1String("mqtt") && (a.has(o.name) || a.flag(o.name)))
                throw UsageError(QStringLiteral("--%1 needs --mqtt").arg(o.name));
        return nullptr;
    }
    return std::unique_ptr<WatchSink>(
        siteEntry<decltype(rfidSitePublisher)>("rfidSitePublisher")(a, quiet));
}

int collect(Context &c, const Args &a) {
    return siteEntry<decltype(rfidSiteCollect)>("rfidSiteCollect")(a, c.json());
}

} // namespace rfidctl
