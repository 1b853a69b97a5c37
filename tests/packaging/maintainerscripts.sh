#!/usr/bin/env bash
# The package's maintainer scripts, udev and the services' users ($1: the
# packaging folder): an installation makes the system users rfid-watch and
# rfid-collect, a purge removes them, an upgrade's steps and a plain removal
# keep them; after an installation and after a removal the rules are
# reloaded and the hidraw nodes triggered, so a reader plugged in gets or
# loses the seat's ACL and the group at once; an upgrade's removal step
# leaves udev alone; where udevadm fails or is missing (a container, a
# chroot) the scripts still succeed. udevadm, adduser, deluser and delgroup
# are stand-ins here that write down how they were called: the real ones
# would change the machine's devices and users.
set -euo pipefail
packaging=${1:?packaging folder}
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/udevadm" <<'SCRIPT'
#!/bin/sh
echo "udevadm $*" >>"$CALLS"
exit "${UDEVADM_STATUS:-0}"
SCRIPT
mkdir "$fake/noudev"
for tool in adduser deluser delgroup; do
    printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n' "$tool" >"$fake/noudev/$tool"
    chmod +x "$fake/noudev/$tool"
    cp "$fake/noudev/$tool" "$fake/$tool"
done
chmod +x "$fake/udevadm"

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
users=""
deleted=""
for user in rfid-watch rfid-collect; do
    users+="adduser --system --quiet --group --home /var/lib/$user --no-create-home $user"$'\n'
    deleted+=$'\n'"deluser --system --quiet $user"$'\n'"delgroup --system --quiet --only-if-empty $user"
done
for status in 0 1; do
    expect postinst configure $status "$fake" "$users$reload_and_trigger"
    expect postrm remove $status "$fake" "$reload_and_trigger"
    expect postrm purge $status "$fake" "$reload_and_trigger$deleted"
done
expect postrm upgrade 0 "$fake" ""
expect postinst abort-upgrade 0 "$fake" ""
expect postinst configure 0 "$fake/noudev" "${users%$'\n'}"
expect postrm remove 0 "$fake/noudev" ""
expect postrm purge 0 "$fake/noudev" "${deleted#$'\n'}"
[[ $failed -eq 0 ]] &&
    echo "maintainer scripts: users made on install and removed on purge, udev reloaded and triggered on install and removal"
