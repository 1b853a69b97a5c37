#!/usr/bin/env bash
# Installs what the build, the tests and the window need on Debian 12.
set -euo pipefail
packages=(
    build-essential cmake pkg-config        # compiler and build
    qt6-base-dev qt6-base-dev-tools         # Qt 6 Widgets and Qt Test
    qt6-serialport-dev                      # the serial line
    libhidapi-dev                           # USB HID for the real reader
    libgl-dev libxkbcommon-dev              # needed by Qt's CMake packages
    libgtest-dev libbenchmark-dev           # core tests and benchmarks
    fonts-wqy-microhei                      # Chinese glyphs for the window
    qt6-translations-l10n                   # Qt's dialog texts in Chinese (qtbase_zh_CN.qm)
    xvfb xauth imagemagick                  # a window and screenshots without a display
    unrtf                                   # an RTF reader for the log-save test
    socat                                   # pseudo-terminal pairs for the serial tests
    clang-14 libclang-rt-14-dev             # sanitizer and fuzz builds
    file lintian desktop-file-utils         # the Debian package: CPack's shlibdeps, its checks
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
