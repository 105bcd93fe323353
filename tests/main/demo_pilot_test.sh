#!/usr/bin/env bash
# The piloted pad (-joypilot) and its pilot (tools/qentara-pilot.py): a route file that is bad is refused naming its
# line; the play-through's route (data/input/demo_playthrough.route) walked from the main menu by the game's answers
# passes the play-through's milestones and route lines in order and makes the committed play-through pad
# (joy/demo_playthrough.joy, from data/input/demo_playthrough.txt) byte for byte, so the pad is what the route walks
# today; the pad text the pilot writes is what qentara-joy makes the same recording from; and the recording replayed
# (-joy) is the same run: its replay digests are the piloted run's, frame for frame, over its first 1300 frames. The
# other replays' routes (data/input/*.route: the recorded walk, the fight, the grenade, the two deaths, the shot) are
# walked beside it, each in the run its game line names, and each still makes its committed pad byte for byte.
#   tests/main/demo_pilot_test.sh BUILD SOURCE
set -euo pipefail
build="$(cd "$1" && pwd)" source="$(cd "$2" && pwd)"
source "$source/tests/main/joy_run.sh"
source "$source/tests/main/playthrough_route.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }
pilot="$source/tools/qentara-pilot.py"

# Bad routes, each refused with the message naming its line.
while IFS='|' read -r text message; do
  printf '%b' "$text" > "$work/bad.route"
  if python3 "$pilot" --build "$build" "$work/bad.route" "$work/bad.joy" 2> "$work/bad.err"; then fail "a bad route was walked: $text"; fi
  [ "$(cat "$work/bad.err")" = "$message" ] || fail "the bad route $text: $(cat "$work/bad.err")"
done <<'ROUTES'
frames 10\nwalk 100\n|pilot: line 2: walk takes 2 value(s)
frames 10\ngame play\n|pilot: line 2: the game line comes before the first goal
game frames many\nframes 10\n|pilot: line 1: "many" is not a count of frames
game console\nframes 10\n|pilot: line 1: "console" is not a word of the game line
frames 10\nfire\n|pilot: line 2: fire takes 1 value(s)
ROUTES

# The other routes in two lanes beside the play-through's walk (three games at once, the play-through's the longest).
walk() {
  local name
  for name in "$@"; do
    python3 "$pilot" --build "$build" --log "$work/$name.log" "$source/data/input/$name.route" "$work/$name.joy" \
      > "$work/$name.out" 2>&1 || { echo "the pilot did not walk $name.route:"; tail -n 3 "$work/$name.out"; return 1; }
    pad="$build/joy/$name.joy"
    [ -f "$pad" ] || pad="$build/$name.joy"  # the recorded walk's pad lies beside the game
    cmp -s "$work/$name.joy" "$pad" ||
      { echo "$name.route no longer makes the committed pad: walk it again (docs/TESTING.md)"; return 1; }
  done
}
mapfile -t others < <(cd "$source/data/input" && ls ./*.route | sed 's|^\./||; s|\.route$||' | grep -v '^demo_playthrough$')
[ "${#others[@]}" -ge 6 ] || fail "only ${#others[@]} other routes: ${others[*]}"
lanes=("" "")
for i in "${!others[@]}"; do lanes[$((i % 2))]+=" ${others[$i]}"; done
walk ${lanes[0]} > "$work/lane1.out" 2>&1 & lane1=$!
walk ${lanes[1]} > "$work/lane2.out" 2>&1 & lane2=$!
python3 "$pilot" --build "$build" --frames 4100 --log "$work/pilot.log" --text "$work/pilot.txt" \
  "$source/data/input/demo_playthrough.route" "$work/pilot.joy" > "$work/pilot.out" 2>&1 ||
  { cat "$work/pilot.out"; tail -n 20 "$work/pilot.log"; fail "the pilot did not walk its route"; }
wait "$lane1" || fail "$(cat "$work/lane1.out")"
wait "$lane2" || fail "$(cat "$work/lane2.out")"
# The walk fires a sticky device at the wall by room 2's door: the content queue makes it, it sticks and its blast
# goes off on the detonate command.
for line in 'Player: shot item 1 asked of the content queue at' 'Player: sticky device [0-9]+ made and stuck at' \
            'Explosion: kind 6 at'; do
  grep -q -a -E "^$line" "$work/demo_walk.log" || fail "the walk's log has no line \"$line\""
done
# The annex's flight is walked, not floated over: set down on the stairwell's floor (z -240), she climbs it with her
# feet between the two floors over its run (x 1583 to 1800; to 1760 below its last riser), stands on the cypher room's floor (90 up: z -330) past
# its top, and comes back down it onto the stairwell's floor, on her feet all the way (her state Default). Her
# place is her body's, 1 to 2 above her feet.
annex="$(grep -a -E '^Pilot: frame [0-9]+ \| player ' "$work/annex_stair.log" |
  sed -E 's/^Pilot: frame [0-9]+ \| player \(([0-9.-]+), [0-9.-]+, ([0-9.-]+)\).* state ([A-Za-z]+) .*/\1 \2 \3/')"
[ -n "$annex" ] || fail "the annex's walk has no state line"
awk '$3 != "Default" { print "the annex walk left her feet at x " $1 ": " $3; bad = 1; exit }
     $1 > 1600 && $1 < 1760 && !($2 < -241 && $2 > -330) { print "over the flight at x " $1 " her z is " $2; bad = 1; exit }
     $1 > 1820 && $2 > -326 { print "in the cypher room at x " $1 " her z is " $2 " (its floor -330)"; bad = 1; exit }
     $1 > 1820 { room = 1 }
     END { if (bad) exit 1; if (!room) { print "she never reached the cypher room"; exit 1 } }' <<<"$annex" ||
  fail "$(awk 'NR % 20 == 0' <<<"$annex" | tr '\n' ';')"
last="$(tail -n 1 <<<"$annex")"
awk '{ exit !($1 < 1583 && $2 > -240 && $2 < -236) }' <<<"$last" || fail "the annex walk ends at $last, not on the stairwell's floor"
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
