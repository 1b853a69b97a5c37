// What rfidctl keeps of the site's commands, watch --mqtt and collect: their
// options, and the site module that does their work (the broker link, watch's
// publisher and its spool, collect's register). The module is loaded only for
// them: the MQTT client, OpenSSL and Qt SQL stay out of every other command.
#pragma once

#include "cli.h"
#include "watchsink.h"

#include <QList>

#include <memory>

namespace rfidctl {

// The options every MQTT command takes: --mqtt, --mqtt-ca, --mqtt-cert,
// --mqtt-key, --mqtt-password-file.
QList<Option> mqttServerOptions();
// watch's own options for the broker: --mqtt and the server options,
// --topic, --mqtt-timeout, --mqtt-spool, --mqtt-spool-max, --ha-discovery.
QList<Option> mqttWatchOptions();
// The publisher of --mqtt, checked but not connected; none without --mqtt.
// quiet: watch writes no lines of its own, so an event the broker does not
// get is lost.
std::unique_ptr<WatchSink> mqttSink(const Args &a, bool quiet);

} // namespace rfidctl

// The site module's entry points (site/module.cpp), found by these names.
extern "C" {
rfidctl::WatchSink *rfidSitePublisher(const rfidctl::Args &a, bool quiet);
int rfidSiteCollect(const rfidctl::Args &a, bool json);
}
