#!/usr/bin/env bash
# The piloted pad (-joypilot) and its pilot (tools/qentara-pilot.py): a route file that is bad is refused naming its
# line; the play-through's route (data/input/demo_playthrough.route) walked from the main menu by the game's answers
# passes the play-through's milestones and route lines in order and makes the committed play-through pad
# (joy/demo_playthrough.joy, from data/input/demo_playthrough.txt) byte for byte, so the pad is what the route walks
# today; the pad text the pilot writes is what qentara-joy makes the same recording from; and the recording replayed
# (-joy) is the same run: its replay digests are the piloted run's, frame for frame, over its first 1300 frames.
#   tests/main/demo_pilot_test.sh BUILD SOURCE
set -euo pipefail
build="$(cd "$1" && pwd)" source="$(cd "$2" && pwd)"
source "$source/tests/main/joy_run.sh"
source "$source/tests/main/playthrough_route.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }
pilot="$source/tools/qentara-pilot.py"

printf 'frames 10\nwalk 100\n' > "$work/bad.route"
if python3 "$pilot" --build "$build" "$work/bad.route" "$work/bad.joy" 2> "$work/bad.err"; then fail "a bad route was walked"; fi
grep -q '^pilot: line 2: walk takes 2 value(s)$' "$work/bad.err" || fail "the bad route's message: $(cat "$work/bad.err")"

python3 "$pilot" --build "$build" --frames 4100 --log "$work/pilot.log" --text "$work/pilot.txt" \
  "$source/data/input/demo_playthrough.route" "$work/pilot.joy" > "$work/pilot.out" 2>&1 ||
  { cat "$work/pilot.out"; tail -n 20 "$work/pilot.log"; fail "the pilot did not walk its route"; }
grep -q -a '^Pilot: frame 0 | no player | camera at ' "$work/pilot.log" ||
  fail "no state line before the first frame: $(grep -a -m1 '^Pilot: ' "$work/pilot.log")"
grep -q -a -E '^Pilot: frame [0-9]+ \| player \([0-9.-]+, [0-9.-]+, [0-9.-]+\) health [0-9.]+ camera 3rdPersonCam view \([0-9.-]+, [0-9.-]+\) \| facing [0-9.-]+ air [0-9.]+ state [A-Za-z]+ aiming [01] region 0 \| camera at .* \| Marra \(100\) the player at .* \| Guard \(101\) at ' \
  "$work/pilot.log" || fail "no state line in play"

route="$(playthrough_route "$work/pilot.log")"
[ "$route" = "$playthrough_expected_route" ] || fail "the route: $route"
grep -q -a '^Playthrough: end at frame ' "$work/pilot.log" || fail "the walk did not reach the score page's close"
cmp -s "$work/pilot.joy" "$build/joy/demo_playthrough.joy" ||
  fail "the route no longer makes the committed play-through pad: walk it again (docs/TESTING.md)"

# The recording replayed as the pad tests replay theirs, over its first 1300 frames.
cd "$build"
joy_run replay 1300 "$work/pilot.joy" 'qenta.playerstates 1\n' -menu
digests() { grep -a -E '^(Replay: frame |Playthrough: )' "$1" | head -n "$2"; }
count="$(digests "$work/replay.log" 1000 | wc -l)"
[ "$count" -ge 40 ] || fail "too few digests in the replay: $count"
[ "$(digests "$work/pilot.log" "$count")" = "$(digests "$work/replay.log" "$count")" ] ||
  fail "the replay parts from the piloted run at: $(diff <(digests "$work/pilot.log" "$count") <(digests "$work/replay.log" "$count") | grep -m1 '^[<>]')"

joy_tool="$(find "$build/tools" -name qentara-joy -type f -perm -u+x | head -1)"
"$joy_tool" "$work/pilot.txt" "$work/text.joy" > /dev/null
cmp -s "$work/pilot.joy" "$work/text.joy" || fail "the pad text does not make the recording"
echo "piloted and replayed alike: $(grep -a -c '^Replay: frame ' "$work/pilot.log") digests, $(tail -n 1 "$work/pilot.out")"
