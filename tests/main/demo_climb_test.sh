#!/usr/bin/env bash
# The headless demo replays the climbing hall's walk at 640 x 480, in the game's data folder: she grabs the ladder from the
# ground, climbs it through the rung states, leaves it at the top at least 2.4 m above the grab, takes low cover
# at the gallery's wall and is still in the cover idle when the run ends (no state line after it); her models show
# the cover, crouched (their pelvis lowered at least 25 cm). The player's state machine is on the ladder while she
# climbs (its guards read the ladder bit of her controller's flag word) and leaves it once she is off. With the
# demo's start-up file the teeter line is answered first. No device call is refused on the way. Meanwhile the guard
# captain, ordered from the console 8.3 s in (while the level script holds the door shut), walks from room 2 to room
# 1: he opens the door between them before he reaches it (its noise reaches the guard), then crosses into room 1
# through the doorway, not a wall, and stands within 50 of the point he was sent to, his feet on the floor. Sent on
# at 13.2 s to room 3's middle, he opens the door again (the guard hears it), crosses back into room 2 through the
# doorway and arrives within 50 of the mark in room 3's flood, his feet in the water below its surface. The guard,
# sent at 3 s to a point outside every room, fails his walk at once for want of a path; sent at 6 s to investigate a
# point of his room some 100 away, he ends the investigation there, succeeded within its 150 of arrival. The
# physics step lists the settling loose bodies as the moving obstacles the path following tests.
set -euo pipefail
build="$1"
cd "$build"
runtime="$(mktemp -d)"
log="$runtime/climb.log"
# Settings and saves of the run's own, not the user's; edge anti-aliasing off (the checks read the log, and it is a
# third of a frame's cost under the software rasteriser).
mkdir -p "$runtime/cfg/qentara" "$runtime/data"
printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nANTIALIASING=dword:00000000\n; end\n' \
  > "$runtime/cfg/qentara/registry.txt"
# The soldiers patrol rooms 2 and 3 while no one is alerted; the run keeps them out of its walks: the captain sees
# nothing from frame 10 on (his sight setting 0; from his round's marker by his post he saw her at the hall's foot,
# and his team's fight took his console walks off), and the guard, his investigation done, is sent at 12 s to room
# 3's north-east corner, off the captain's way back (his round's point by the door stands in the gap between room 2's
# crate and its south wall, the captain's way to room 3). Before the soldiers patrolled both stood on their posts.
# He is sent to room 2's north wall, behind room 3's turret, out of its cone: in room 3's north-east corner (where
# he went before) the turret shoots him dead since the merge, and his dropped shotgun, flung out of the flood, is a
# moving body on the captain's path into room 3, which stops that walk short. Nearer the door he sees her in the hall
# and the team's fight takes the captain's walk off.
printf 'qenta.atframe 10 qenta.ai_sight 102 0\nqenta.ai_goto 102 200 200 0 8.3\nqenta.ai_goto 101 5000 5000 0 3\nqenta.ai_goto 102 1000 200 0 13.2\nqenta.ai_investigate 101 0 600 300 0 6\nqenta.ai_goto 101 560 40 0 12\n' |
  XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/cfg" XDG_DATA_HOME="$runtime/data" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  ./qentara -nodialog -640 -frames:900 -joy:demo_climb.joy > "$log" 2>&1 || { tail -20 "$log"; rm -rf "$runtime"; exit 1; }
lines="$(grep -E '^(Setting teeter|Ladders: player|Cover: player|Characters: player state|Player: [A-Za-z]+: )' "$log" || true)"
refused="$(grep -m 5 'gfx: invalid call' "$log" || true)"
walk="$(grep -E '^AI: (actor 10[12] "[A-Za-z ]+" (ordered|walks|Task_MoveTo)|door [0-9]+ opened for actor 102 )' "$log" || true)"
looked="$(grep -E '^AI: actor 101 "Guard" (ordered from the console to Task_Investigate|Task_[A-Za-z]*Investigate of \(600, 300, 0\))' "$log" || true)"
moves="$(grep -E '^AI: movement tasks: ' "$log" || true)"
services="$(grep -E '^AI: services: ' "$log" || true)"
pelvis="$(grep -E "^Characters: the part models' pelvis lowered up to [0-9]+ cm" "$log" | tail -1 |
  sed -E 's/.*up to ([0-9]+) cm.*/\1/' || true)"
rm -rf "$runtime"
echo "$lines"
fail() { echo "$1"; exit 1; }
[ -z "$refused" ] || fail "device calls were refused: $refused"
echo "$walk"
grep -q -E '^AI: door 0 opened for actor 102 "Guard Captain" at \(400, 200, 0\): heard by [0-9]+, actors( [0-9]+)* 101( |$)' <<<"$walk" ||
  fail "the captain did not open the door, or the guard did not hear it"
crossing="$(grep -E '^AI: actor 102 "Guard Captain" walks from region 1 into region 0 at ' <<<"$walk" | head -1 |
  sed -E 's/.* at \(([-0-9]+), ([-0-9]+), [-0-9]+\)$/\1 \2/')"
[ -n "$crossing" ] || fail "the captain never crossed into room 1"
opened_at="$(grep -n -E '^AI: door 0 opened for actor 102 ' <<<"$walk" | head -1 | cut -d: -f1)"
crossed_at="$(grep -n -E '^AI: actor 102 "Guard Captain" walks from region 1 into region 0 ' <<<"$walk" | head -1 | cut -d: -f1)"
[ "$opened_at" -lt "$crossed_at" ] || fail "the captain crossed before he opened the door"
awk -v p="$crossing" 'BEGIN { split(p, c, " "); exit !(c[1] >= 360 && c[1] <= 440 && c[2] > 150 && c[2] < 250) }' ||
  fail "the captain crossed into room 1 at ($crossing), not through the doorway (x 400, y 150..250)"
# The physics step lists the area's loose bodies for the path test as they settle at the start.
echo "$moves"
grep -q -E '\(up to [1-9][0-9]* bodies listed, [1-9][0-9]* moving at once\)$' <<<"$moves" ||
  fail "the physics step listed no moving body for the path following"
arrived="$(grep -E '^AI: actor 102 "Guard Captain" Task_MoveTo to \(200, 200, 0\) succeeded \(arrived\)' <<<"$walk" || true)"
[ -n "$arrived" ] || fail "the captain did not arrive"
gap="$(sed -E 's/.*\), ([0-9.]+) from the goal, ([0-9]+) from the floor, region ([0-9-]+)$/\1 \2 \3/' <<<"$arrived")"
awk -v g="$gap" 'BEGIN { split(g, v, " "); exit !(v[1] < 50 && v[2] <= 10 && v[3] == 0) }' ||
  fail "the captain stopped off the mark (goal, floor, region: $gap)"
# The guard's investigation of a point of his own room: ordered once, it ends as the plain one it was, succeeded
# within 150 of the point (in room 2, region 1).
echo "$looked"
grep -q -E '^AI: actor 101 "Guard" ordered from the console to Task_Investigate \(600, 300, 0\) from ' <<<"$looked" ||
  fail "the guard was not ordered to investigate"
ended="$(grep -E '^AI: actor 101 "Guard" Task_[A-Za-z]*Investigate of \(600, 300, 0\) ' <<<"$looked" | head -1)"
grep -q -E '^AI: actor 101 "Guard" Task_Investigate of \(600, 300, 0\) succeeded: at \([-0-9]+, [-0-9]+, [-0-9]+\), [0-9.]+ from the point, region 1$' <<<"$ended" ||
  fail "the guard's investigation did not end as a plain one succeeded in room 2: ${ended:-no end}"
near="$(sed -E 's/.*\), ([0-9.]+) from the point.*/\1/' <<<"$ended")"
awk -v d="$near" 'BEGIN { exit !(d < 150) }' || fail "the guard's investigation ended $near from its point"
# The service table at the level's end: every query the walks and the investigation asked was made in a slot and
# freed, served or abandoned (the kinds add up to the two), none was refused for a full table; the walks asked paths
# and the investigation whether its point is reachable.
echo "$services"
awk -v l="$services" 'BEGIN {
  if (match(l, /^AI: services: [0-9]+ queries served, [0-9]+ with a result, [0-9]+ abandoned running, [0-9]+ refused, /) == 0) exit 1
  split(substr(l, 1, RLENGTH), w, " "); served = w[3]; abandoned = w[10]; refused = w[13]
  kinds = l; sub(/.*\(/, "", kinds); sub(/\)$/, "", kinds); n = split(kinds, k, ", ")
  for (i = 1; i <= n; ++i) { split(k[i], kv, " "); sum += kv[2]; by[kv[1]] = kv[2] }
  exit !(refused == 0 && sum == served + abandoned && by["FindPath"] >= 3 && by["IsPointReachable"] >= 1)
}' || fail "the service table does not add up or lacks the walks' and the investigation's queries: ${services:-no line}"
# The guard's walk to nowhere ends at once: no path.
grep -q -E '^AI: actor 101 "Guard" Task_MoveTo to \(5000, 5000, 0\) failed \(no path\)' <<<"$walk" ||
  fail "the guard's walk to a point outside every room did not fail for want of a path"
# The captain's second walk: from room 1 back through the door (opened again, heard by the guard) into room 3.
second="$(sed -n '/^AI: actor 102 "Guard Captain" ordered from the console to walk from .* to (1000, 200, 0)$/,$p' <<<"$walk")"
[ -n "$second" ] || fail "the captain was not sent on to room 3"
grep -q -E '^AI: door 0 opened for actor 102 "Guard Captain" at \(400, 200, 0\): heard by [0-9]+, actors( [0-9]+)* 101( |$)' <<<"$second" ||
  fail "on his way to room 3 the captain did not open the door, or the guard did not hear it"
back="$(grep -E '^AI: actor 102 "Guard Captain" walks from region 0 into region 1 at ' <<<"$second" | head -1 |
  sed -E 's/.* at \(([-0-9]+), ([-0-9]+), [-0-9]+\)$/\1 \2/')"
awk -v p="$back" 'BEGIN { split(p, c, " "); exit !(p != "" && c[1] >= 360 && c[1] <= 440 && c[2] > 150 && c[2] < 250) }' ||
  fail "the captain went back into room 2 at (${back:-nowhere}), not through the doorway (x 400, y 150..250)"
room3="$(grep -E '^AI: actor 102 "Guard Captain" Task_MoveTo to \(1000, 200, 0\) succeeded \(arrived\)' <<<"$second" || true)"
[ -n "$room3" ] || fail "the captain did not arrive in room 3"
gap3="$(sed -E 's/.*\), ([0-9.]+) from the goal, ([0-9]+) from the floor, region ([0-9-]+)$/\1 \2 \3/' <<<"$room3")"
# Room 3's flood stands 80 above its floor at the start and some 65 once it has run into room 1: the water lifts his
# feet off the floor, but they stay under its surface.
awk -v g="$gap3" 'BEGIN { split(g, v, " "); exit !(v[1] < 50 && v[2] < 60 && v[3] == 1) }' ||
  fail "the captain stopped off the mark in room 3 (goal, floor, region: $gap3)"
# The line number of the first line matching a pattern, 0 when none.
at() { grep -n -E "$1" <<<"$lines" | head -1 | cut -d: -f1 || true; }
if grep -qx 'hkabi.setteeter 0.25 1' zwStartup.txt 2>/dev/null; then
  grep -qx 'Setting teeter difficulty to 0.250000, stick factor to 1.000000' <<<"$lines" ||
    fail "the start-up file's teeter line was not answered"
fi
grabbed="$(at '^Ladders: player grabbed a ladder from the ground')"
hold="$(at '^Characters: player state .* -> 181 "Grab_Ladder_Ground"')"
out="$(at '^Characters: player state .* -> (166 "ClimbRungs_Out_RH"|168 "Climb_Rungs_Out_LH")')"
top="$(at '^Ladders: player left a ladder at the top, ')"
cover="$(at '^Cover: player took low cover')"
idle="$(at '^Characters: player state .* -> (58 "Cover_Left_Idle_Pistol"|59 "Cover_Right_Idle_Pistol")')"
[ -n "$grabbed" ] && [ -n "$hold" ] && [ "$grabbed" -le "$hold" ] || fail "no grab from the ground"
[ -n "$top" ] && [ -n "$out" ] && [ "$hold" -lt "$out" ] || fail "she did not leave the ladder at the top"
rise="$(sed -n "${top}p" <<<"$lines" | sed -E 's/.*at the top, ([0-9.]+) m above.*/\1/')"
awk -v r="$rise" 'BEGIN { exit !(r >= 2.4) }' || fail "the climb rose only $rise m"
[ -n "$cover" ] && [ "$top" -lt "$cover" ] || fail "no low cover after the ladder"
ladder="$(at '^Player: [A-Za-z]+: Ladder -> ')"
[ -n "$ladder" ] && [ "$grabbed" -lt "$ladder" ] && [ "$ladder" -lt "$cover" ] ||
  fail "the player's machine was not on the ladder while she climbed"
[ -n "$idle" ] && [ "$cover" -lt "$idle" ] || fail "she did not reach a cover idle"
[ -n "$pelvis" ] && [ "$pelvis" -ge 25 ] || fail "the cover's crouch does not show in her models (pelvis lowered ${pelvis:-?} cm)"
last="$(grep -n -E '^Characters: player state' <<<"$lines" | tail -1 | cut -d: -f1)"
[ "$last" -eq "$idle" ] || fail "she left cover before the run ended: $(sed -n "${last}p" <<<"$lines")"
