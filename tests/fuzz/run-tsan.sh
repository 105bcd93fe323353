#!/usr/bin/env bash
# Runs the multi-threaded tests under ThreadSanitizer: task lists and threads, the physics lock, the mesher and
# the region models it fills, streaming, the deferred device objects the workers fill, the audio engine and the
# model animation states. Prints one line per test program and fails on any report.
#
#   tests/fuzz/run-tsan.sh [JOBS]      (default 4)
#
# Needs clang and its sanitizer runtimes (Debian 12: clang libclang-rt-14-dev); installs them with apt-get when
# they are missing. Builds the instrumented tree build-tsan/ beside build/; each program's output is left in
# build-tsan/tsan/NAME.log. The engine replaces operator new and delete, as the sanitizer's runtime does: the link
# keeps the engine's (--allow-multiple-definition).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-tsan"
jobs="${1:-4}"


# Program and the tests of it that run threads (a gtest filter).
runs=(
  "core_tests:TaskScheduler*:LoaderTaskQueue*:EngineLocks*:NamedThread*:ReadWriteLock*"
  "physics_tests:PhysicsLock*:PhysicsWorldLock*"
  "world_streaming_tests:*"
  "models_tests:MesherModelServices*:RegionModelServices*"
  "render_tests:DeferredObjects*"
  "audio_tests:*"
  "anim_tests:ModelAnimStates*"
)

source "$root/tests/fuzz/sanitizer_tree.sh"
sanitizer_tree "$build" "-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -Wl,--allow-multiple-definition"
programs=()
for run in "${runs[@]}"; do programs+=("${run%%:*}"); done
cmake --build "$build" --target "${programs[@]}" -j "$jobs"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
mkdir -p "$build/tsan"
status=0
printf '%-24s %8s %8s %s\n' program failed reports log
for run in "${runs[@]}"; do
  name="${run%%:*}" filter="${run#*:}"
  dir="$(dirname "$(find "$build/tests" -name "$name" -type f | head -1)")"
  log="$build/tsan/$name.log"
  (cd "$dir" && "./$name" --gtest_filter="$filter" >"$log" 2>&1) && code=0 || code=$?
  reports="$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)"
  failed="$(grep -o '[0-9]* FAILED TEST' "$log" | grep -o '^[0-9]*' || echo 0)"
  [ "$code" -ne 0 ] && [ "$failed" = 0 ] && failed="exit $code"
  printf '%-24s %8s %8s %s\n' "$name" "$failed" "$reports" "$log"
  { [ "$code" -eq 0 ] && [ "$reports" -eq 0 ]; } || status=1
done
exit $status
