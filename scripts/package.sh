#!/usr/bin/env bash
# Builds the Debian package from a build folder ($1, default build/, already
# built), lists it, runs the packaged programs from an unpacked copy on the
# virtual reader, and runs lintian: errors and warnings fail, except the tags
# in packaging/lintian-suppressed, each of which docs/package.md gives a reason for.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

echo "== Debian package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/rfid_${version}_${arch}.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
dpkg-deb --info "$deb" control
dpkg -c "$deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
lib="$unpacked/usr/lib/rfid"
# No packaged program or library loads libraries from the current folder.
bash "$here/tests/runpath.sh" "$unpacked"

# The unpacked copy alone: programs started through their /usr/bin links
# find usb.so beside the program file, not in the build folder.
RFID_READER=hid "$unpacked/usr/bin/rfidctl" --reader virtual system address
# The doctor finds the packaged usb.so beside the packaged program; its exit
# status says whether a reader can be used, and only the library line matters here.
report=$(RFID_READER=virtual "$unpacked/usr/bin/rfidctl" doctor || true)
line=${report%%$'\n'*}
echo "$line"
[[ "$line" == "library: ok, $lib/usb.so" ]]
# collect loads the site module beside the packaged program, and with it the
# MQTT client, OpenSSL and Qt SQL: the module's own check of --mqtt answers.
status=0
said=$("$unpacked/usr/bin/rfidctl" collect --mqtt mqtt://localhost:0 --db "$unpacked/r.sqlite" 2>&1) ||
    status=$?
if [[ $status -ne 2 || "$said" != *"--mqtt: port 0 is not from 1 to 65535"* ]]; then
    echo "the packaged rfidctl did not run its site module (status $status): $said" >&2
    exit 1
fi
echo "the packaged site module loads"
# The stripped window starts from the unpacked copy (ended after 3 s).
status=0
QT_QPA_PLATFORM=offscreen RFID_READER=virtual timeout 3 "$unpacked/usr/bin/rfid" || status=$?
if [[ $status -ne 124 ]]; then
    echo "the packaged window ended with status $status instead of running" >&2
    exit 1
fi
echo "the packaged window runs"

# Not even a hint: desktop-file-validate ends with 0 after one.
hints=$(desktop-file-validate "$unpacked/usr/share/applications/rfid.desktop" 2>&1)
if [[ -n "$hints" ]]; then
    echo "$hints" >&2
    exit 1
fi
# The man pages as lintian reads them, also those not packaged yet.
for page in "$here"/packaging/*.1; do
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    if [[ -n "$out" ]]; then
        echo "$page: $out" >&2
        exit 1
    fi
done

suppressed="$here/packaging/lintian-suppressed"
while read -r tag; do
    if ! grep -q "\`$tag\`" "$here/docs/package.md"; then
        echo "lintian tag $tag is let through without a reason in docs/package.md" >&2
        exit 1
    fi
done < <(grep -v -e '^#' -e '^[[:space:]]*$' "$suppressed" | tr ',' '\n' | tr -d ' ')
status=0
report=$(lintian --display-info --fail-on error,warning --suppress-tags-from-file "$suppressed" \
    "$deb" 2>&1) || status=$?
grep -v 'running with root privileges is not recommended' <<<"$report" || true
if [[ $status -ne 0 ]]; then
    echo "lintian: errors or warnings in $deb (status $status)" >&2
    exit 1
fi
echo "lintian: no errors or warnings"
