// watch's publisher: each card that arrives and each change of a reader's
// presence on the broker of --mqtt, one client a reader, whose messages wait
// in a spool on disk until the broker acknowledges them.
#pragma once

#include "cli.h"
#include "watchsink.h"

#include <memory>

namespace rfidctl {

// The publisher of --mqtt and watch's other broker options, checked but not
// connected; UsageError when they do not fit. quiet: watch writes no lines
// of its own, so an event the broker does not get is lost.
std::unique_ptr<WatchSink> mqttPublisher(const Args &a, bool quiet);

} // namespace rfidctl
