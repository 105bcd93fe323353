#!/usr/bin/env bash
# The play-through from the main menu to the score screen, replayed twice side by side by the headless game
# ("-menu -joy:joy/demo_playthrough.joy", 1000 frames): the intro movie, the menu's "Start game", play; the console
# sets her down in room 1's door approach 9 s into play (the deck log is collected there) and inside room 3's end
# trigger at 12 s (the rooms between are not yet a level she plays through); the level script ends the act, the
# score screen shows the results and Start closes it for the main menu. Both runs pass the milestones in order at
# the same frames with the same score, the last one too.
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run() { joy_run "$1" 1000 demo_playthrough \
  'qenta.placeactor 100 400 200 -20 9\nqenta.placeactor 100 1150 200 -20 12\n' -menu; }
fail() {
  echo "$1"
  grep -a -E '^(Playthrough|Results|Front end|Stats: act|Lua: Demo level end)' "$work/first.log" | head -40 || true
  exit 1
}
joy_run_pair
for log in first second; do
  grep -q -a '^Qentara ended' "$work/$log.log" || fail "the $log run did not end"
done
milestones() { grep -a '^Playthrough: ' "$work/$1.log" | sed 's/ at frame .*//'; }
expected=$'Playthrough: intro\nPlaythrough: menu\nPlaythrough: new game\nPlaythrough: play\nPlaythrough: results\nPlaythrough: end'
[ "$(milestones first)" = "$expected" ] || fail "the milestones: $(milestones first | tr '\n' ';')"
# The results are the tracker's: the deck log's 1000 points, one of the act's two counted collectables.
results="$(grep -a -m1 '^Results: ' "$work/first.log" || true)"
[[ "$results" =~ ^Results:\ score\ 1000,\ time\ [0-9]+:[0-5][0-9],\ collectables\ 1\ of\ 2,\ achievements\ [0-9]+$ ]] ||
  fail "the results line: \"$results\""
grep -q -a '^Stats: act 0 ended: total 1000$' "$work/first.log" || fail "the act did not end in the statistics"
grep -q -a '^\[FLASH\] Main menu: Scores shown, score 1000$' "$work/first.log" || fail "the score page did not show"
grep -q -a '^\[FLASH\] Main menu: Scores closed$' "$work/first.log" || fail "the score page was not closed"
# Deterministic to the last line: the pad replay waits with the world's clock (for her first step after the load),
# so every milestone, the score page's close included, comes at the same frame in both runs.
lines="$(grep -a '^Playthrough: ' "$work/first.log")"
again="$(grep -a '^Playthrough: ' "$work/second.log")"
[ "$lines" = "$again" ] || fail "the second run differs: $(echo "$again" | tr '\n' ';') after $(echo "$lines" | tr '\n' ';')"
echo "$results; $(grep -a '^Playthrough: end' "$work/first.log")"
