#!/usr/bin/env bash
# Installs what is missing, builds and opens the window on the virtual reader. Without a
# display it runs the tour of every page instead: the operation log on
# standard output and a screenshot of each page in build/tour-screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run
# The programs only (scripts/test.sh builds the tests in a sanitizer build of
# their own, build-asan/, and the package in build-package/).
"$here/scripts/build.sh" "$here/build" -DRFID_BUILD_TESTS=OFF -DRFID_BUILD_BENCH=OFF
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): running the tour of every page offscreen instead."
    exec "$here/build/bin/rfid-tour" "$here/build/tour-screenshots"
fi
export RFID_READER=virtual
exec "$here/build/bin/rfid"
