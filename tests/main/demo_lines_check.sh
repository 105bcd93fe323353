#!/usr/bin/env bash
# Holds a run's console output to a table of the lines it prints: every row of FILE's table between the lines
# "<!-- MARKER -->" and "<!-- /MARKER -->" whose COLUMN (1 the first) is a code span `...` names a line of the log,
# "…" standing for any text. Prints each line that is missing; exit 1 on any.
#   tests/main/demo_lines_check.sh FILE MARKER COLUMN LOG
set -euo pipefail
file="$1" marker="$2" column="$3" log="$4"
[ -f "$file" ] && [ -f "$log" ] || { echo "demo_lines_check: no \"$file\" or \"$log\"" >&2; exit 2; }
awk -v marker="$marker" -v column="$column" '
  $0 == "<!-- " marker " -->" { inside = 1; next }
  $0 == "<!-- /" marker " -->" { inside = 0; next }
  inside && /^\|/ {
    n = split($0, cells, " \\| ")
    if (column + 0 > n) next
    cell = cells[column + 0]
    sub(/^\| /, "", cell); sub(/ \|$/, "", cell)
    if (cell ~ /^`.*`$/) print substr(cell, 2, length(cell) - 2)
  }' "$file" > "${log}.expected"
[ -s "${log}.expected" ] || { echo "demo_lines_check: \"$file\" has no lines under \"$marker\"" >&2; exit 2; }
missing=0
while IFS= read -r line; do
  # The pieces between the "…" follow one another on one line of the log.
  if ! awk -v want="$line" '
      BEGIN { n = split(want, piece, "…") }
      { at = 1; ok = 1
        for (i = 1; i <= n; ++i) {
          if (piece[i] == "") continue
          p = index(substr($0, at), piece[i])
          if (!p || (i == 1 && p != 1)) { ok = 0; break }
          at += p - 1 + length(piece[i])
        }
        if (ok && (piece[n] == "" || at == length($0) + 1)) { found = 1; exit } }
      END { exit !found }' "$log"; then
    echo "missing: $line"
    missing=1
  fi
done < "${log}.expected"
rm -f "${log}.expected"
exit "$missing"
