#!/usr/bin/env bash
# Installs what is missing on Debian 12: with "run", what building and
# opening the window needs; without, that and everything the tests, the
# sanitizer and fuzz builds and the package checks need.
set -euo pipefail
packages=(
    build-essential cmake pkg-config        # compiler and build
    qt6-base-dev qt6-base-dev-tools         # Qt 6 Widgets and Qt Test
    qt6-serialport-dev                      # the serial line
    libhidapi-dev                           # USB HID for the real reader
    libpcsclite-dev                         # PC/SC readers through pcscd
    libpaho-mqtt-dev libssl-dev             # the site module's MQTT client, with TLS
    libsqlite3-dev                          # watch's spool
    libgl-dev libxkbcommon-dev              # needed by Qt's CMake packages
    fonts-wqy-microhei                      # Chinese glyphs for the window
    qt6-translations-l10n                   # Qt's dialog texts in Chinese (qtbase_zh_CN.qm)
    qt6-tools-dev qt6-l10n-tools            # the English translation: Qt6LinguistTools, lupdate, lrelease
)
if [[ "${1:-}" != run ]]; then
    packages+=(
        libgtest-dev libbenchmark-dev       # core tests and benchmarks
        xvfb xauth imagemagick              # a window and screenshots without a display
        xdotool                             # real clicks through the X server in the xcb tests
        unrtf                               # an RTF reader for the log-save test
        python3-jsonschema                  # rfidctl's JSON against its schema
        socat                               # pseudo-terminal pairs for the serial tests
        mosquitto mosquitto-clients openssl # a broker, its clients and certificates for the MQTT tests
        libqt6sql6-sqlite libqt6sql6-psql postgresql  # collect's registers, a server for its test
        clang-14 libclang-rt-14-dev         # sanitizer and fuzz builds
        lld-14                              # their linker: the test programs link in a fraction of the time
        ninja-build                         # the test command's builds: no waiting between folders
        ccache                              # a second build compiles only what changed
        clang-format                        # the formatting check
        file lintian desktop-file-utils     # the Debian package: CPack's shlibdeps, its checks
        binutils                            # readelf: the RUNPATH check of every file built
        man-db groff-base                   # the man pages rendered as a user reads them
        systemd                             # systemd-analyze: the services' units verified and rated
        pcscd vsmartcard-vpcd pcsc-tools    # a real pcscd with a virtual reader, pcsc_scan and scriptor
    )
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
