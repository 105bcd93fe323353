#!/usr/bin/env bash
# The piloted pad (-joypilot) and its pilot (tools/qentara-pilot.py): a route file that is bad is refused naming its
# line; the play-through's route (data/input/demo_playthrough.route, its first part) walked from the main menu by
# the game's answers passes the play-through's first milestones in order (room 1, the deck log, the door's
# checkpoint, room 2, the guard killed by her pistol) and makes a recording whose replay (-joy) is the same run: the
# same replay digests at every 30 frames and at the end, the guard's death at the same digest frame; and the pad text
# the pilot writes is what qentara-joy makes the same recording from.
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

python3 "$pilot" --build "$build" --frames 700 --log "$work/pilot.log" --text "$work/pilot.txt" \
  "$source/data/input/demo_playthrough.route" "$work/pilot.joy" > "$work/pilot.out" 2>&1 ||
  { cat "$work/pilot.out"; tail -n 20 "$work/pilot.log"; fail "the pilot did not walk its route"; }
grep -q -a '^Pilot: frame 0 | no player | camera at ' "$work/pilot.log" ||
  fail "no state line before the first frame: $(grep -a -m1 '^Pilot: ' "$work/pilot.log")"
grep -q -a -E '^Pilot: frame [0-9]+ \| player \([0-9.-]+, [0-9.-]+, [0-9.-]+\) health [0-9.]+ camera 3rdPersonCam view \([0-9.-]+, [0-9.-]+\) \| facing [0-9.-]+ air [0-9.]+ state [A-Za-z]+ aiming [01] region 0 \| camera at .* \| Marra \(100\) the player at .* \| Guard \(101\) at ' \
  "$work/pilot.log" || fail "no state line in play"

route="$(playthrough_route "$work/pilot.log")"
first='Player: in region 0 at;Collectables: 7001 "Deck log" collected;Checkpoint: "CurrentCheckpoint" saved;'
first+='Player: in region 1 at;Characters: Guard (101) died;'
[ "$route" = "$first" ] || fail "the route's first part: $route"
grep -a -A1 '^Characters: Guard (101) died' "$work/pilot.log" |
  grep -q -a -E '^Bullet: kind 0 of Marra hit Guard at bone [0-9]+: health [0-9.]+ -> 0\.00$' || fail "her pistol did not kill the guard"

# The recording replayed as the pad tests replay theirs.
cd "$build"
joy_run replay 700 "$work/pilot.joy" 'qenta.playerstates 1\n' -menu
digests() { grep -a -E '^(Replay: frame |Replay: digest at |Playthrough: )' "$1"; }
[ "$(digests "$work/pilot.log" | grep -c '^Replay: frame ')" -ge 15 ] || fail "too few digests in the piloted run"
[ "$(digests "$work/pilot.log")" = "$(digests "$work/replay.log")" ] ||
  fail "the replay parts from the piloted run at: $(diff <(digests "$work/pilot.log") <(digests "$work/replay.log") | grep -m1 '^[<>]')"
died() { awk '/^Replay: frame /{f=$3} /^Characters: Guard \(101\) died/{print f; exit}' "$1"; }
[ -n "$(died "$work/pilot.log")" ] && [ "$(died "$work/pilot.log")" = "$(died "$work/replay.log")" ] ||
  fail "the guard's death: after digest frame $(died "$work/pilot.log") piloted, $(died "$work/replay.log") replayed"
grep -q -a '^Joypad replay of .*pilot.joy finished after ' "$work/replay.log" || fail "the replay did not play the recording out"

joy_tool="$(find "$build/tools" -name qentara-joy -type f -perm -u+x | head -1)"
"$joy_tool" "$work/pilot.txt" "$work/text.joy" > /dev/null
cmp -s "$work/pilot.joy" "$work/text.joy" || fail "the pad text does not make the recording"
echo "piloted and replayed alike: $(grep -a -c '^Replay: frame ' "$work/pilot.log") digests, $(tail -n 1 "$work/pilot.out")"
