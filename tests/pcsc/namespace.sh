#!/bin/sh
# namespace.sh COMMAND...: runs the command in a mount namespace of its own
# with a tmpfs on /run/pcscd, where pcscd keeps its socket whatever a client
# is told. A pcscd that the command starts there is then the only one it
# sees, and the machine's pcscd is neither used nor disturbed.
# Exits 77 (skipped) with the reason when that cannot be done here.
skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "a mount namespace of its own needs root (unshare --mount)"
command -v unshare >/dev/null || skip "unshare is not installed (util-linux)"
command -v pcscd >/dev/null || skip "pcscd is not installed (scripts/install-deps.sh)"
[ -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] ||
    skip "the virtual reader driver is not installed (vsmartcard-vpcd)"
unshare --mount --propagation private true 2>/dev/null ||
    skip "unshare --mount is refused here (no CAP_SYS_ADMIN)"
exec unshare --mount --propagation private sh -c \
    'mkdir -p /run/pcscd && mount -t tmpfs -o mode=0755 rfid-pcscd /run/pcscd && exec "$@"' sh "$@"
