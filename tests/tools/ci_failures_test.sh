#!/usr/bin/env bash
# CI's end says what failed: .ci/run, in a scratch checkout whose steps are stand-ins (tests and one-process pass, the
# sanitizer pass fails two programs through tools/ci-failures.sh) prints each failed program's log's end, then in
# its last 40 lines each failed program, its failed tests, the test running when it crashed and its sanitizer
# summary, then the cost. The summary and the end of a table of logs are checked alone too. Prints each miss; exit 1 on any.
#   tests/tools/ci_failures_test.sh SOURCE_ROOT
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
misses=0
expect() {  # expect WHAT TEXT PATTERN...: each pattern (fixed string) in TEXT
  local what="$1" text="$2"
  shift 2
  for p in "$@"; do
    grep -qF -- "$p" <<<"$text" || { echo "$what: no \"$p\" in:"; sed 's/^/    /' <<<"$text"; misses=1; }
  done
}
absent() {
  local what="$1" text="$2"
  shift 2
  for p in "$@"; do
    ! grep -qF -- "$p" <<<"$text" || { echo "$what: \"$p\" should not be in:"; sed 's/^/    /' <<<"$text"; misses=1; }
  done
}

# --- Logs (filler lines push the failure out of the last 30 lines, where only the report's own lines find it) ---
filler() { for i in $(seq 1 "$1"); do echo "filler line $i"; done; }
{
  echo "[ RUN      ] Pool.Grows"; echo "[       OK ] Pool.Grows (1 ms)"
  echo "[ RUN      ] Pool.Shrinks"; echo "pool_test.cpp:40: Failure"; echo "[  FAILED  ] Pool.Shrinks (2 ms)"
  echo "[ RUN      ] Param/Pool.Fits/3"; echo "[  FAILED  ] Param/Pool.Fits/3, where GetParam() = 3 (0 ms)"
  filler 40
  echo "[  FAILED  ] 2 tests, listed below:"; echo "[  FAILED  ] Pool.Shrinks"
  echo "[  FAILED  ] Param/Pool.Fits/3, where GetParam() = 3"; echo " 2 FAILED TESTS"
} >"$work/gtest.log"
{
  echo "[ RUN      ] Mesh.Builds"; echo "[       OK ] Mesh.Builds (1 ms)"; echo "[ RUN      ] Mesh.Frees"
  echo "==77==ERROR: AddressSanitizer: heap-use-after-free on address 0x602"; filler 35
  echo "SUMMARY: AddressSanitizer: heap-use-after-free mesh.cpp:12 in Free"
} >"$work/asan.log"
{
  echo "[ RUN      ] Queue.Races"
  for i in 1 2 3; do echo "WARNING: ThreadSanitizer: data race"; filler 12; echo "SUMMARY: ThreadSanitizer: data race queue.cpp:9 in Push"; done
  echo "[       OK ] Queue.Races (30 ms)"; echo "ThreadSanitizer: reported 3 warnings"
} >"$work/tsan.log"
{ echo "[ RUN      ] Loader.Reads"; echo "Segmentation fault"; } >"$work/crash.log"

source "$root/tools/ci-failures.sh"
# log ; must be in the report (two) ; must not be
cases=(
  "gtest.log;failed tests: Param/Pool.Fits/3 Pool.Shrinks;  | filler line 40;running when it stopped"
  "asan.log;running when it stopped: Mesh.Frees;1x SUMMARY: AddressSanitizer: heap-use-after-free mesh.cpp:12;failed tests"
  "tsan.log;3x SUMMARY: ThreadSanitizer: data race queue.cpp:9 in Push;  | ThreadSanitizer: reported 3 warnings;running when it stopped"
  "crash.log;running when it stopped: Loader.Reads;  | Segmentation fault;failed tests"
  "missing.log;(no log at;(no log at;  | "
)
for c in "${cases[@]}"; do
  IFS=';' read -r log want1 want2 not <<<"$c"
  report="$(ci_failure_summary "$work/$log"; echo "-- tail"; ci_failure_tail "$work/$log")"
  expect "$log" "$report" "$want1" "$want2"
  absent "$log" "$report" "$not"
  [ "$(grep -c '^  | ' <<<"$report" || true)" -le 30 ] || { echo "$log: more than 30 log lines"; misses=1; }
done
absent "gtest.log" "$(ci_failure_summary "$work/gtest.log")" "failed tests: 2" "2 tests" "  | "
unset CI_FAILURES
ci_failure quiet "$work/gtest.log"  # no file named: nothing kept, no error

# --- .ci/run in a scratch checkout with stand-in steps ---
tree="$work/tree"
mkdir -p "$tree/.ci" "$tree/tools" "$tree/tests/fuzz" "$tree/build"
cp "$root/.ci/run" "$tree/.ci/run"
cp "$root/tools/ci-failures.sh" "$tree/tools/"
cp "$work/asan.log" "$work/tsan.log" "$tree/build/"
for s in install-deps.sh build.sh; do printf '#!/usr/bin/env bash\necho %s ran\n' "$s" >"$tree/tools/$s"; done
cat >"$tree/tools/run-tests.sh" <<'EOF'
#!/usr/bin/env bash
[ "$1" = --output-junit ] && printf '<testsuite>\n<testcase name="A.B" classname="A.B" time="1.5" status="run">\n</testcase>\n</testsuite>\n' >"$2"
filler=$(seq 1 200); echo "$filler"
EOF
cat >"$tree/tools/run-one-process.sh" <<'EOF'
#!/usr/bin/env bash
seq 1 200
echo "One-process run passed"
EOF
cat >"$tree/tests/fuzz/run-ci-sanitizers.sh" <<'EOF'
#!/usr/bin/env bash
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/ci-failures.sh"
seq 1 300
ci_failure "world_tests (AddressSanitizer)" "$root/build/asan.log" sanitize
ci_failure "physics_tests (ThreadSanitizer)" "$root/build/tsan.log" sanitize
seq 1 100
echo "Sanitizer pass FAILED"
exit 1
EOF
chmod +x "$tree/.ci/run" "$tree"/tools/*.sh "$tree/tests/fuzz/run-ci-sanitizers.sh"
code=0
out="$("$tree/.ci/run" 2>&1)" || code=$?
[ "$code" -ne 0 ] || { echo ".ci/run: exit 0 with a failed sanitizer pass"; misses=1; }
tail40="$(tail -n 40 <<<"$out")"
expect ".ci/run's last 40 lines" "$tail40" "FAILED sanitize: world_tests (AddressSanitizer)" \
  "running when it stopped: Mesh.Frees" "1x SUMMARY: AddressSanitizer: heap-use-after-free" \
  "FAILED sanitize: physics_tests (ThreadSanitizer)" "3x SUMMARY: ThreadSanitizer: data race" \
  "CI cost:" "Ten slowest tests" "CI FAILED: sanitize: world_tests, sanitize: physics_tests"
expect ".ci/run's output" "$out" "End of the log of sanitize: world_tests (AddressSanitizer)" \
  "  | SUMMARY: AddressSanitizer: heap-use-after-free mesh.cpp:12 in Free" "  | ThreadSanitizer: reported 3 warnings"
# The logs' ends, then the summaries, then the cost; the one-line verdict last.
line_of() { grep -n -m1 -F -- "$1" <<<"$out" | cut -d: -f1 || true; }
tails_at=$(line_of "End of the log of sanitize: physics_tests")
report_at=$(line_of "Failed programs:")
cost_at=$(line_of "CI cost:")
{ [ -n "$tails_at" ] && [ -n "$report_at" ] && [ -n "$cost_at" ] && [ "$tails_at" -lt "$report_at" ] &&
  [ "$report_at" -lt "$cost_at" ]; } ||
  { echo ".ci/run: not the logs' ends, the summaries, then the cost (lines $tails_at, $report_at, $cost_at)"; misses=1; }
[[ "$(tail -n 1 <<<"$out")" == "CI FAILED: "* ]] || { echo ".ci/run: the last line is not the verdict"; misses=1; }
exit "$misses"
