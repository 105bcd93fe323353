#!/usr/bin/env bash
# Runs the whole test suite, the fuzz replays among it, under AddressSanitizer and UndefinedBehaviorSanitizer in
# the instrumented tree build-fuzz/ that tests/fuzz/run-all.sh fuzzes in (built here when it is not).
#
#   tests/fuzz/run-suite.sh [JOBS] [CTEST_ARGUMENT...]      (default 4 jobs; for example -R FuzzReplay)
#
# Needs what run-all.sh needs. The allocator's exhaustion test asks for more than the sanitizer allows
# (allocator_may_return_null); the settings-dialog test's X11 child leaks inside the system's display libraries
# (detect_leaks=0). Prints CTest's summary; the failed tests' output is in build-fuzz/Testing/Temporary/LastTest.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
jobs="${1:-4}"
shift $(( $# < 1 ? $# : 1 ))

source "$root/tests/fuzz/sanitizer_tree.sh"
sanitizer_tree "$build" "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake --build "$build" -j "$jobs"

cd "$build"
ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest -j "$jobs" --timeout 900 "$@"
