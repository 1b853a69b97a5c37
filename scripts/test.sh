#!/usr/bin/env bash
# Installs, checks the formatting, builds the packaged programs and checks the
# Debian package made from them; then builds everything else once, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test there;
# then each fuzz target of that build for a bounded time (RFID_FUZZ_SECONDS in
# all, default 60) with its seed corpus.
# Any failure, sanitizer report or fuzz finding ends the script non-zero.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/install-deps.sh"

phase() {
    echo "== $1 (at ${SECONDS} s)"
}

phase formatting
# Every C++ file as the committed .clang-format has it.
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

phase "the packaged programs and the Debian package"
# Only what the package holds, built as scripts/run.sh builds it but without
# debugging information, which the package strips anyway (it is a third of
# the compile time). The package is listed, run from an unpacked copy, lintian.
cmake -S "$here" -B "$here/build-package" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DRFID_BUILD_TESTS=OFF \
    -DRFID_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-package" -j"$jobs" --target packaged
"$here/scripts/package.sh" "$here/build-package"

phase "every test under AddressSanitizer and UndefinedBehaviorSanitizer"
# The one build that holds the tests: every test program, the libFuzzer
# programs, the tour, the tools and the benchmarks (built, not run).
# Line tables are all the reports need of the debugging information, and lld
# links the many test programs in a fraction of the time of the default linker.
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DRFID_SANITIZE=ON -DRFID_FUZZ=ON \
    -DRFID_BUILD_TESTS=ON -DRFID_BUILD_BENCH=ON >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
# Every report stops the program with a non-zero exit, so the test fails.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
(cd "$here/build-asan" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900)

phase "fuzz targets"
"$here/scripts/fuzz.sh" "$here/build-asan" "${RFID_FUZZ_SECONDS:-60}"
phase done
