# Sourced by the test scripts CI runs: a failed program's log, cut to what says why it failed, is kept for the end
# of CI's output, where a log that shows only its tail still shows it.
#
#   ci_failure NAME LOG [STEP]   keeps NAME's summary in $CI_FAILURES and its log's last 30 lines in
#                                $CI_FAILURES.tail (nothing when CI_FAILURES is unset)
#   ci_failure_summary LOG       the summary: the tests gtest marked failed, the test running when the program
#                                stopped (a crash or a sanitizer's halt leaves no gtest summary), and each distinct
#                                sanitizer summary or runtime error with its count
#   ci_failure_tail LOG          the log's last 30 lines
# .ci/run prints every tail, then every summary, then its cost: the summaries of all failed programs stay within
# the last lines even when several failed.

ci_failure_summary() {
  local log="$1"
  if [ ! -r "$log" ]; then
    echo "  (no log at $log)"
    return 0
  fi
  local failed
  failed="$(grep -E '^\[  FAILED  \] [^ ]+' "$log" | grep -v ' listed below' | awk '{ sub(/,$/, "", $4); print $4 }' |
            sort -u | paste -sd' ' - || true)"
  [ -z "$failed" ] || echo "  failed tests: $failed"
  # The last test started and not ended: what was running when the program stopped.
  local open
  open="$(awk '{ n = $4; sub(/,$/, "", n) } /^\[ RUN      \] / { t = n }
               /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / { if (n == t) t = "" } END { print t }' "$log")"
  [ -z "$open" ] || echo "  running when it stopped: $open"
  grep -E '^SUMMARY: [A-Za-z]+Sanitizer|runtime error:' "$log" | cut -c1-200 | sort | uniq -c | sort -rn |
    sed -n '1,6p' | sed 's/^ *\([0-9]*\) /  \1x /' || true
}

ci_failure_tail() {
  local log="$1"
  [ -r "$log" ] || return 0
  tail -n 30 "$log" | cut -c1-240 | sed 's/^/  | /'
}

ci_failure() {
  [ -n "${CI_FAILURES:-}" ] || return 0
  local name="$1" log="$2" step="${3:-}"
  { echo "FAILED ${step:+$step: }$name ($log)"; ci_failure_summary "$log"; } >>"$CI_FAILURES"
  { echo "End of the log of ${step:+$step: }$name ($log):"; ci_failure_tail "$log"; } >>"$CI_FAILURES.tail"
}
