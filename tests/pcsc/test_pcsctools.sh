#!/bin/bash
# Programs nobody here wrote check the test card through a real pcscd:
# pcsc_scan sees the virtual reader and the card's ATR, scriptor gets the UID
# with 90 00 and reads a block after loading the key and authenticating.
# Run inside namespace.sh. Arguments: the pcsccard program.
set -u
card_program=$1
dir=$(mktemp -d)
trap 'kill $card $pcscd 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
port=$(python3 -c 'import socket
while True:
    a = socket.socket(); a.bind(("127.0.0.1", 0)); p = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", p + 1)); print(p); break
    except OSError:
        pass')
printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME /dev/null:0x%X\nLIBPATH /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID 0x%X\n' \
    "$port" "$port" >"$dir/vpcd"
pcscd -f -c "$dir" >"$dir/pcscd.log" 2>&1 &
pcscd=$!
mkfifo "$dir/in"
"$card_program" "$port" mifare1k <"$dir/in" >"$dir/card.log" 2>&1 &
card=$!
exec 3>"$dir/in"
for _ in $(seq 100); do grep -q '^in$' "$dir/card.log" && break; sleep 0.1; done
grep -q '^in$' "$dir/card.log" || fail "the card did not reach vpcd: $(cat "$dir/card.log" "$dir/pcscd.log")"

# pcsc_scan shows the reader and the card's ATR (a Mifare 1K's) once it has
# scanned; it never ends by itself.
timeout 3 pcsc_scan -n >"$dir/scan.log" 2>&1
grep -q 'Reader 0: Virtual PCD 00 00' "$dir/scan.log" || fail "pcsc_scan: no reader: $(cat "$dir/scan.log")"
grep -q 'ATR: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A' "$dir/scan.log" ||
    fail "pcsc_scan: not the card's ATR: $(cat "$dir/scan.log")"

printf '%s\n' 'FF CA 00 00 00' 'FF 82 00 00 06 5C 3E 91 07 D4 6A' 'FF 86 00 00 05 01 00 01 60 00' \
    'FF B0 00 01 10' 'FF B0 00 04 10' >"$dir/commands"
timeout 10 scriptor -r 'Virtual PCD 00 00' "$dir/commands" >"$dir/scriptor.log" 2>&1 ||
    fail "scriptor: $(cat "$dir/scriptor.log")"
expect() {
    grep -qF -- "$1" "$dir/scriptor.log" || fail "scriptor: no '$1' in: $(cat "$dir/scriptor.log")"
}
expect '< 3A 7C 91 E5 90 00'                                 # the UID
expect '< 90 00'                                             # key loaded, sector 0 opened
expect '< 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00'   # block 1, empty as shipped
expect '< 69 82'                                             # block 4 is in another sector
echo ok
