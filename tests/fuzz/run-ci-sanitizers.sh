#!/usr/bin/env bash
# CI's sanitizer pass, sized for a 2-core machine: two small instrumented trees built with GCC (its sanitizer
# runtimes come with the compiler the build installs), each of a few programs only.
#
#   tests/fuzz/run-ci-sanitizers.sh [JOBS]      (default: the processor count)
#
# AddressSanitizer and UndefinedBehaviorSanitizer (build-ci-asan/, a fifth of the build): the fuzz replays of the
# core's, the world's and the lighting's readers (their seeds, written by the replays themselves, and
# regressions/), the tests of the core and the world, whose state they share, and the AI's tests with the leak check
# (the teams' level end while their mesh builds run, the line-of-sight cache's freed actors). ThreadSanitizer (build-ci-tsan/,
# through run-tsan.sh, a fifth of the build): the task lists, the mesher and streaming, the physics locks and reads,
# the link queues and the rope cut, the actor table's readers and the line-of-sight cache's jobs, and the game's
# recorded walk for 400 frames (its libraries are the AI tests' nearly all: some 40 s of processor to build the rest
# and link, 25 s to run). The whole suite under the sanitizers is run-suite.sh and run-tsan.sh (clang);
# this pass is their part CI affords. Prints each tree's build and run time and every program's reports; fails on a
# failed test or any report.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${1:-$(nproc)}"
source "$root/tests/fuzz/sanitizer_tree.sh"
source "$root/tools/ci-failures.sh"
# The test programs' own code unoptimised: instrumented, it compiles in half its -O1 time, and every access in it is
# still checked (the libraries it tests stay at -O1).
export SANITIZER_COMPILER=gcc SANITIZER_OPT_FLAGS="-O1 -g1" SANITIZER_TEST_OPT_FLAGS="-O0"
status=0

# --- AddressSanitizer and UndefinedBehaviorSanitizer ---
asan="$root/build-ci-asan"
replays=(pack ini xml label_types map_data map_messages map_effect_text asset_pack light_set particle_desc
         env_probe_cube)
tests=("core_tests tests/app/core" "world_tests tests/world" "ai_tests tests/ai")
start=$(date +%s)
sanitizer_tree "$asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
targets=()
for r in "${replays[@]}"; do targets+=("${r}_replay"); done
for t in "${tests[@]}"; do targets+=("${t%% *}"); done
mkdir -p "$asan/asan"
if ! cmake --build "$asan" --target "${targets[@]}" -j "$jobs" 2>&1 | tee "$asan/asan/build.log"; then
  ci_failure "the AddressSanitizer tree's build" "$asan/asan/build.log" sanitize
  exit 1
fi
echo "AddressSanitizer tree: $(( $(date +%s) - start )) s to build"
start=$(date +%s)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
printf '%-24s %8s %s\n' program result log
run() {
  local name="$1" dir="$2" log="$asan/asan/$1.log"
  shift 2
  (cd "$dir" && "$@" >"$log" 2>&1) && code=0 || code=$?
  local reports
  reports="$(grep -c -E '^(==[0-9]+==ERROR: AddressSanitizer|SUMMARY: UndefinedBehaviorSanitizer)|runtime error:' "$log" || true)"
  printf '%-24s %8s %s\n' "$name" "$([ "$code" -eq 0 ] && [ "$reports" -eq 0 ] && echo ok || echo "FAILED")" "$log"
  { [ "$code" -eq 0 ] && [ "$reports" -eq 0 ]; } || { status=1; ci_failure "$name (AddressSanitizer)" "$log" sanitize; }
}
for r in "${replays[@]}"; do
  rm -rf "$asan/fuzz/corpus/$r"
  run "FuzzSeeds.$r" "$asan" "$asan/fuzz/${r}_replay" --seeds "$asan/fuzz/corpus/$r"
  inputs=("$asan/fuzz/corpus/$r")
  [ -d "$root/tests/fuzz/regressions/$r" ] && inputs+=("$root/tests/fuzz/regressions/$r")
  run "FuzzReplay.$r" "$asan" "$asan/fuzz/${r}_replay" "${inputs[@]}"
done
for t in "${tests[@]}"; do
  read -r name dir <<<"$t"
  if [ "$name" = ai_tests ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=0/detect_leaks=1}" run "$name" "$asan/$dir" "$asan/$name" --gtest_shuffle
  else
    run "$name" "$asan/$dir" "$asan/$name"
  fi
done
echo "AddressSanitizer pass: $(( $(date +%s) - start )) s to run"

# --- ThreadSanitizer ---
start=$(date +%s)
TSAN_BUILD="$root/build-ci-tsan" bash "$root/tests/fuzz/run-tsan.sh" "$jobs" core_tests world_streaming_tests physics_tests physics_links_tests \
  ai_actors_tests ai_tests qentara ||
  status=1
echo "ThreadSanitizer pass: $(( $(date +%s) - start )) s to build and run"
[ "$status" = 0 ] && echo "Sanitizer pass: no report" || echo "Sanitizer pass FAILED"
exit $status
