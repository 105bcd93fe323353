#!/usr/bin/env bash
# The README's table of useful options names only options that the game's "-help" and "tools/run-demo.sh -help"
# both list: each option of its first column (the name before a colon) appears in both texts.
#   tests/tools/readme_options_test.sh SOURCE_ROOT GAME
set -euo pipefail
root="$1" game="$2"
game_help="$("$game" -help 2>&1)"
demo_help="$(bash "$root/tools/run-demo.sh" -help 2>&1)"
options="$(awk '$0 == "<!-- options -->" { on = 1; next } $0 == "<!-- /options -->" { on = 0 }
  on && /^\| `/ { n = split($0, c, " \\| "); cell = c[1]; sub(/^\| /, "", cell)
    while (match(cell, /`-[^`:]+/)) { print substr(cell, RSTART + 1, RLENGTH - 1); cell = substr(cell, RSTART + RLENGTH) } }' \
  "$root/README.md")"
[ -n "$options" ] || { echo "the README has no table of options"; exit 1; }
faults=0
while IFS= read -r option; do
  grep -q -- "$option" <<<"$game_help" || { echo "the game's -help does not name $option"; faults=1; }
  grep -q -- "$option" <<<"$demo_help" || { echo "tools/run-demo.sh -help does not name $option"; faults=1; }
done <<<"$options"
exit "$faults"
