#!/usr/bin/env bash
# Runs every test program of a built tree as one process (the program itself, not one process per test as CTest
# does), in its working folder: what a test leaves in global state must not change another's result, as a level
# that ends and starts again must not. Fails when any program fails.
#
#   tools/run-one-process.sh [-b BUILD] [-s SEED|-o] [-g] [-j JOBS] [PROGRAM...]
#
#   -s SEED   shuffled with that seed (the default: shuffled with a seed made here and printed)
#   -o        in the programs' own order
#   -g        the whole-game programs too (*_game_tests, and startup_tests, whose tests start the game itself)
#   -j JOBS   programs at once (default 2)
# Each program's output is left in BUILD/one-process/NAME.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/ci-failures.sh"
build="$root/build"
seed=""
order=0
games=0
jobs=2
while getopts "b:s:ogj:" opt; do
  case "$opt" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    s) seed="$OPTARG" ;;
    o) order=1 ;;
    g) games=1 ;;
    j) jobs="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ "$order" = 0 ] && [ -z "$seed" ]; then
  seed=$(( $(od -An -N2 -tu2 /dev/urandom) + 1 ))
fi
args=()
if [ "$order" = 1 ]; then
  echo "One-process run in each program's own order"
else
  echo "One-process run shuffled with --gtest_random_seed=$seed"
  args=(--gtest_shuffle "--gtest_random_seed=$seed")
fi

# A program's working folder is the one CTest runs it in: where its discovered-test list lives.
programs=()
if [ $# -gt 0 ]; then
  programs=("$@")
else
  while IFS= read -r f; do
    name="$(basename "$f")"
    name="${name%\[1\]_include.cmake}"
    [ -x "$build/$name" ] || continue
    if [ "$games" = 0 ] && { [[ "$name" == *_game_tests ]] || [ "$name" = startup_tests ]; }; then continue; fi
    programs+=("$name")
  done < <(find "$build/tests" -name '*_tests\[1\]_include.cmake' | sort)
fi
logs="$build/one-process"
mkdir -p "$logs"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

run_one() {
  local name="$1" dir log start code
  dir="$(dirname "$(find "$build/tests" -name "${name}\[1\]_include.cmake" | head -1)")"
  log="$logs/$name.log"
  start=$(date +%s)
  (cd "$dir" && "$build/$name" "${args[@]}" >"$log" 2>&1) && code=0 || code=$?
  local failed
  failed="$(grep -o '[0-9]* FAILED TEST' "$log" | grep -o '^[0-9]*' || true)"
  [ -n "$failed" ] || failed=0
  [ "$code" -ne 0 ] && [ "$failed" = 0 ] && failed="exit $code"
  printf '%-30s %8s %6s s\n' "$name" "$failed" "$(( $(date +%s) - start ))"
  [ "$code" -eq 0 ] || grep -m1 -E "crashed|Sanitizer" "$log" | sed "s/^/    /" || true
  [ "$code" -eq 0 ] || grep -E '^\[  FAILED  \] [^ ]+$' "$log" | sed 's/^\[  FAILED  \]/   /' | sort -u | head -60
  return "$code"
}
printf '%-30s %8s %8s\n' program failed time
status=0
running=0
pids=()
tmp="$(mktemp -d)"
for name in "${programs[@]}"; do
  (run_one "$name" >"$tmp/$name.out" 2>&1; echo $? >"$tmp/$name.rc") &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
for name in "${programs[@]}"; do
  cat "$tmp/$name.out"
  [ "$(cat "$tmp/$name.rc" 2>/dev/null || echo 1)" = 0 ] || { status=1; ci_failure "$name" "$logs/$name.log" one-process; }
done
rm -rf "$tmp"
[ "$status" = 0 ] && echo "One-process run passed${seed:+ (seed $seed)}" ||
  echo "One-process run FAILED${seed:+ (seed $seed; rerun with tools/run-one-process.sh -s $seed)}"
exit $status
