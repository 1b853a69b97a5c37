#!/usr/bin/env bash
# The packaged desktop entry and man pages as a user's tools read them:
#   desktop  - desktop-file-validate says nothing at all, not even a hint;
#   manpages - each page rendered by man under the C locale (LANG and the
#              LC_ variables unset: man formats for ASCII) leaves no word out
#              and gives the window's Chinese words in pinyin, and under a
#              UTF-8 locale shows them in Chinese;
#   units RFIDCTL - the services' units as systemd reads them, in a root of
#              the machine's own units with the units and RFIDCTL as the
#              package installs them: systemd-analyze verify says nothing,
#              and systemd-analyze security rates each 2.0 or lower; the
#              statuses collect ends with for good (2: wrong options, 5: a
#              certificate that does not verify) are not restarted into.
# Exit 77 (skipped) when the tool is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

case "${1:-}" in
desktop)
    command -v desktop-file-validate >/dev/null || { echo "no desktop-file-validate"; exit 77; }
    out=$(desktop-file-validate "$here/packaging/rfid.desktop" 2>&1)
    [[ -z $out ]] || fail "desktop-file-validate: $out"
    ;;
manpages)
    command -v man >/dev/null || { echo "no man"; exit 77; }
    # Each Chinese word with its pinyin.
    declare -A pinyin=([页面]=Yemian [工具]=Gongju [保存]=Baocun [设备]=Shebei
                       [虚拟读卡器]="Xuni dukaqi" [可能的读卡器]="Keneng de dukaqi")
    for page in "$here"/packaging/*.1; do
        name=$(basename "$page")
        ascii=$(env -i PATH="$PATH" MANWIDTH=80 man --warnings -l "$page" 2>&1)
        warnings=$(grep -E "warning|can't find" <<<"$ascii")
        [[ -z $warnings ]] || fail "$name under the C locale: $warnings"
        utf8=$(env -i PATH="$PATH" LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1)
        for word in "${!pinyin[@]}"; do
            grep -q "$word" "$page" || continue
            # A word broken over two lines is still the word.
            grep -q "${pinyin[$word]}" <<<"$(tr -s ' \n' ' ' <<<"$ascii")" ||
                fail "$name under the C locale: no ${pinyin[$word]} for $word"
            grep -q "$word" <<<"$utf8" || fail "$name under C.UTF-8: no $word"
        done
    done
    ;;
units)
    command -v systemd-analyze >/dev/null || { echo "no systemd-analyze"; exit 77; }
    rfidctl=${2:?rfidctl program}
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    mkdir -p "$root/lib/systemd/system" "$root/usr/bin"
    # The targets the units name (multi-user, network-online and theirs).
    cp -a /lib/systemd/system/. "$root/lib/systemd/system/"
    cp "$here"/packaging/*.service "$root/lib/systemd/system/"
    cp "$rfidctl" "$root/usr/bin/rfidctl"
    for unit in "$here"/packaging/*.service; do
        name=$(basename "$unit")
        # verify ends with 0 after a setting it ignores, but says so.
        out=$(systemd-analyze verify --man=no --root="$root" "$name" 2>&1) ||
            fail "systemd-analyze verify $name failed"
        [[ -z $out ]] || fail "systemd-analyze verify $name: $out"
        rating=$(systemd-analyze security --offline=true --root="$root" "$name" 2>&1 | tail -n 1)
        echo "$rating"
        systemd-analyze security --offline=true --threshold=20 --root="$root" "$name" \
            >/dev/null 2>&1 || fail "$name is rated above 2.0: $rating"
    done
    prevented=" $(sed -n 's/^RestartPreventExitStatus=//p' "$here/packaging/rfid-collect.service") "
    for status in 2 5; do
        [[ $prevented == *" $status "* ]] ||
            fail "rfid-collect.service restarts collect after its final status $status"
    done
    ;;
*)
    echo "usage: $0 desktop|manpages|units RFIDCTL" >&2
    exit 2
    ;;
esac
exit "$failed"
