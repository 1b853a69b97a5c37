#!/usr/bin/env bash
# Installs, checks the formatting, builds and runs every test, and builds and checks the Debian
# package from that build; then every test again in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz target for a
# bounded time (RFID_FUZZ_SECONDS in all, default 60) with its seed corpus.
# Any failure, sanitizer report or fuzz finding ends the script non-zero.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/install-deps.sh"

echo "== formatting"
# Every C++ file as the committed .clang-format has it.
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

echo "== build and tests"
# Tests and benchmarks on, also in a build that scripts/run.sh made without them.
"$here/scripts/build.sh" "$here/build" -DRFID_BUILD_TESTS=ON -DRFID_BUILD_BENCH=ON
(cd "$here/build" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600)

# The Debian package from that build: listed, run from an unpacked copy, lintian.
"$here/scripts/package.sh" "$here/build"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzz targets"
# One clang build serves both: every test runs in it, and it holds the
# libFuzzer programs. The benchmarks are not tests: it leaves them out.
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DRFID_SANITIZE=ON -DRFID_FUZZ=ON -DRFID_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
# Every report stops the program with a non-zero exit, so the test fails.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
(cd "$here/build-asan" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900)

echo "== fuzz targets"
"$here/scripts/fuzz.sh" "$here/build-asan" "${RFID_FUZZ_SECONDS:-60}"
