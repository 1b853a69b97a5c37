#!/usr/bin/env bash
# The package's maintainer scripts and udev ($1: the packaging folder): after
# an installation and after a removal the rules are reloaded and the hidraw
# nodes triggered, so a reader plugged in gets or loses the seat's ACL at
# once; an upgrade's removal step leaves udev alone; where udevadm fails or is
# missing (a container, a chroot) the scripts still succeed. udevadm is a
# stand-in here that writes down how it was called: the real one would
# change the machine's devices.
set -euo pipefail
packaging=${1:?packaging folder}
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/udevadm" <<'SCRIPT'
#!/bin/sh
echo "udevadm $*" >>"$CALLS"
exit "${UDEVADM_STATUS:-0}"
SCRIPT
chmod +x "$fake/udevadm"
mkdir "$fake/empty"

failed=0
expect() { # script argument status-of-udevadm path expected-calls
    local script=$1 argument=$2 status=$3 path=$4 expected=$5
    : >"$fake/calls"
    local exit=0
    CALLS="$fake/calls" UDEVADM_STATUS=$status PATH="$path" \
        /bin/sh "$packaging/$script" "$argument" || exit=$?
    local calls
    calls=$(cat "$fake/calls")
    if [[ $exit -ne 0 || "$calls" != "$expected" ]]; then
        echo "$script $argument (udevadm exits $status, PATH $path): exit $exit, calls:" >&2
        echo "${calls:-(none)}" >&2
        echo "expected:" >&2
        echo "${expected:-(none)}" >&2
        failed=1
    fi
}
reload_and_trigger=$'udevadm control --reload-rules\nudevadm trigger --subsystem-match=hidraw'
for status in 0 1; do
    expect postinst configure $status "$fake" "$reload_and_trigger"
    expect postrm remove $status "$fake" "$reload_and_trigger"
    expect postrm purge $status "$fake" "$reload_and_trigger"
done
expect postrm upgrade 0 "$fake" ""
expect postinst abort-upgrade 0 "$fake" ""
expect postinst configure 0 "$fake/empty" ""
expect postrm remove 0 "$fake/empty" ""
[[ $failed -eq 0 ]] && echo "maintainer scripts: udev reloaded and triggered on install and removal"
