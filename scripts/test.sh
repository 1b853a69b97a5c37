#!/usr/bin/env bash
# Installs, checks the formatting, builds everything once with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test there;
# meanwhile builds the packaged programs without them and checks the Debian
# package made from them; then runs each fuzz target of the sanitizer build
# for a bounded time (RFID_FUZZ_SECONDS in all, default 60) with its seed
# corpus.
# Any failure, sanitizer report or fuzz finding ends the script non-zero.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/install-deps.sh"

phase() {
    echo "== $1 (at ${SECONDS} s)"
}

# Both builds use Ninja; a folder that an earlier run configured for another
# generator is configured afresh (its objects are rebuilt).
configure() {
    local build=$1
    shift
    if [[ -f $build/CMakeCache.txt ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    cmake -G Ninja -S "$here" -B "$build" "$@" >/dev/null
}

phase formatting
# Every C++ file as the committed .clang-format has it.
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

phase "everything under AddressSanitizer and UndefinedBehaviorSanitizer"
# The one build that holds the tests: every test program, the libFuzzer
# programs, the tour, the tools and the benchmarks (built, not run).
# Line tables are all the reports need of the debugging information, and lld
# links the many test programs in a fraction of the time of the default linker.
CC=clang-14 CXX=clang++-14 configure "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DRFID_SANITIZE=ON -DRFID_FUZZ=ON \
    -DRFID_BUILD_TESTS=ON -DRFID_BUILD_BENCH=ON
cmake --build "$here/build-asan" -j"$jobs"

phase "every test under the sanitizers; beside them the packaged programs and the Debian package"
# Only what the package holds, built as scripts/run.sh builds it but without
# debugging information, which the package strips anyway (it is a third of
# the compile time); the package is listed, run from an unpacked copy,
# lintian. Many tests spend much of their time waiting (for a broker, the
# reader's link, the window's timers), and this build takes that time: at the
# lowest priority, so that the tests keep theirs.
mkdir -p "$here/build-package"
package_log="$here/build-package/build.log"
(
    renice -n 19 -p "$BASHPID" >/dev/null
    configure "$here/build-package" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DRFID_BUILD_TESTS=OFF \
        -DRFID_BUILD_BENCH=OFF
    cmake --build "$here/build-package" -j"$jobs" --target packaged
    "$here/scripts/package.sh" "$here/build-package"
) >"$package_log" 2>&1 &
package=$!

# Every report stops the program with a non-zero exit, so the test fails.
tests_passed=true
(
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
    cd "$here/build-asan"
    # The machine's own pcscd (socket-activated where pcscd is installed)
    # would add its readers to every reader list the tests count: as root the
    # tests run in a mount namespace of their own with an empty /run/pcscd,
    # and the PC/SC tests start pcscds of their own inside it.
    if [[ $(id -u) == 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
        mkdir -p /run/pcscd
        unshare --mount --propagation private sh -c \
            'mount -t tmpfs -o mode=0755 rfid-tests /run/pcscd && exec "$@"' sh \
            ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900
    else
        ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900
    fi
) || tests_passed=false

package_built=true
wait "$package" || package_built=false
phase "the packaged programs and the Debian package, as they were built beside the tests"
cat "$package_log"
$package_built || { echo "the packaged programs or the Debian package failed" >&2; exit 1; }
$tests_passed || { echo "a test failed" >&2; exit 1; }

phase "fuzz targets"
"$here/scripts/fuzz.sh" "$here/build-asan" "${RFID_FUZZ_SECONDS:-60}"
phase done
