#!/usr/bin/env bash
# Installs, builds and opens the window on the virtual reader.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
export RFID_READER=virtual
exec "$here/build/bin/rfid"
