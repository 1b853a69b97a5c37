#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a share of the given seconds
# (the targets side by side, one a core), starting from its seed corpus in fuzz/corpus/<name>/ (left unchanged: new
# inputs go to a scratch folder). A crash, a failed check, a leak or a time-out
# ends the script non-zero and leaves the input in <build>/fuzz-findings/.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
total=${2:-60}
targets=()
for program in "$build"/bin/fuzz_*; do
    [[ -x $program ]] && targets+=("$(basename "$program")")
done
((${#targets[@]})) || { echo "no fuzz targets in $build/bin" >&2; exit 1; }
each=$((total / ${#targets[@]}))
((each >= 1)) || each=1
findings="$build/fuzz-findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
# The targets run side by side, one a core (RFID_FUZZ_JOBS), each for its
# full share of the time; the table lists them in order when all are done.
jobs=${RFID_FUZZ_JOBS:-$(nproc)}
fuzzOne() {
    local name=$1 log="$findings/$1.log" status=ok
    mkdir -p "$scratch/$name"
    "$build/bin/fuzz_$name" -max_total_time="$each" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$scratch/$name" "$here/fuzz/corpus/$name" \
        >"$log" 2>&1 || status=FOUND
    echo "$status" >"$scratch/$name.status"
}
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do
        wait -n || true
    done
    fuzzOne "${target#fuzz_}" &
done
wait
printf '%-26s %8s %12s %10s\n' target seconds executions corpus
failed=0
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    log="$findings/$name.log"
    status=$(cat "$scratch/$name.status" 2>/dev/null || echo FOUND)
    [[ $status == ok ]] || failed=1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    corpus=$(find "$scratch/$name" "$here/fuzz/corpus/$name" -type f | wc -l)
    printf '%-26s %8s %12s %10s %s\n' "$name" "$each" "${runs:-?}" "$corpus" "$status"
    if [[ $status != ok ]]; then
        grep -E -A30 'ERROR|check failed|runtime error|SUMMARY' "$log" | head -60 >&2 || tail -40 "$log" >&2
    fi
done
exit "$failed"
