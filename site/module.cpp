// The site module's entry points, which rfidctl looks up by name when a
// command needs the broker or the register.
#include "collector.h"
#include "publisher.h"
#include "site.h"

extern "C" rfidctl::WatchSink *rfidSitePublisher(const rfidctl::Args &a, bool quiet) {
    return rfidctl::mqttPublisher(a, quiet).release();
}

extern "C" int rfidSiteCollect(const rfidctl::Args &a, bool json) {
    return rfidctl::collectRegister(a, json);
}
