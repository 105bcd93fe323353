#!/usr/bin/env bash
# Fuzzes every target of tests/fuzz (or those named) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, a given time each, and prints executions, coverage and findings per target.
#
#   tests/fuzz/run-all.sh [SECONDS_PER_TARGET] [TARGETS_AT_ONCE] [TARGET...]     (defaults: 180 s, 2 at once)
#
# Needs clang and its sanitizer and fuzzer runtimes (Debian 12: clang libclang-rt-14-dev); installs them with
# apt-get when they are missing. Builds the instrumented tree build-fuzz/ beside build/. Each target's corpus grows
# in build-fuzz/fuzz/work/NAME/corpus from its seed corpus and its regression inputs; a finding is left there as
# crash-*, leak-*, timeout-* or oom-* (run the target on that file alone to reproduce it) and fails the script.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-180}"
parallel="${2:-2}"
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do n="$(basename "$f" .cpp)"; targets+=("${n%_fuzz}"); done
fi

source "$root/tests/fuzz/sanitizer_tree.sh"
sanitizer_tree "$build" "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake --build "$build" --target fuzz_all -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
run_one() {
  local name="$1" work="$build/fuzz/work/$1"
  local inputs=("$work/corpus" "$build/fuzz/corpus/$name")
  [ -d "$root/tests/fuzz/regressions/$name" ] && inputs+=("$root/tests/fuzz/regressions/$name")
  mkdir -p "$work/corpus"
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$work/" "${inputs[@]}" >"$work/log" 2>&1 || true
}
export -f run_one
export build seconds root
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

status=0
printf '%-16s %12s %8s %8s %8s %9s\n' target executions cov features corpus findings
for name in "${targets[@]}"; do
  work="$build/fuzz/work/$name"
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || true)"
  last="$(grep -E '^#[0-9]+' "$work/log" | tail -1 || true)"
  cov="$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)"
  ft="$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)"
  corp="$(grep -o 'corp: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)"
  findings="$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
  printf '%-16s %12s %8s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings"
  [ "$findings" -eq 0 ] || status=1
done
exit $status
