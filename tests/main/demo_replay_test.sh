#!/usr/bin/env bash
# The headless demo replays the recorded walk twice, in the game's data folder: first on OpenGL, then on the null
# device ("No output"), whose frames cost next to nothing; both runs end with the same player line (frames, length
# walked, state changes, last state), so the walk neither varies from run to run nor follows the device; the walk is
# some 600 units or more, passes into room 2 (region 1) and ends with the pistol drawn once the ammunition switch the
# recording asks for last is done and the aim let go; the water ambience of the water in the rooms is heard; no device
# call is refused; the guard, killed from the console 18 s in (after the lines of his that the docs name), drops the
# shotgun he held in his right hand as a free body, a pick-up of the weapon class, and the player's interaction
# candidates list the door between the rooms as she walks up to it; the captain, set down at his post from the
# console, keeps his shotgun in his grip. The first run prints every line of the table of
# docs/DEMO-RUN.md and of the README's table of what works today. The guard, given a walk toward room 2's door
# ("ai_walk"), walks there on his own proxy, turning on the way, and stops with his feet on the floor. Both runs print
# the same replay digests.
set -euo pipefail
build="$1"
source="${2:-}"
cd "$build"
full="$(mktemp)"
trap 'rm -f "$full"' EXIT
# A run's player lines; its render device the argument (0 OpenGL, 1 no output).
line() {
  local runtime
  runtime="$(mktemp -d)"
  # Settings and saves of the run's own: neither the user's nor the other run's. Edge anti-aliasing off: the
  # checks read the log, and it is a third of a frame's cost under the software rasteriser.
  mkdir -p "$runtime/cfg/qentara" "$runtime/data"
  printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:0000000%s\nANTIALIASING=dword:00000000\n; end\n' "$1" \
    > "$runtime/cfg/qentara/registry.txt"
  local status=0
  # The guard is killed from the console 18 s into play (22 before the loader stopped making a soldier of its own
  # in room 2: that stand-in took part of his fire, and without him she died under it before 22 s; 14 while the
  # character step turned the soldiers toward her: now, on his round's point facing away, he turns only once he
  # hears the door she comes through, and killed at 14 s he died as he turned, before he saw her).
  # The captain is held stunned at his post (740, 120) for the run: free, he takes the stack's cover or not as his
  # sight and cover queries fall, and his pellets' stumbles then move her by a unit or three from run to run.
  printf 'qenta.playerstates 1\nqenta.placeactor 102 740 120 0 0.5 180 30\nai_walk 101 660 320 600 285\nqenta.killactor 101 18\n' | XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/cfg" XDG_DATA_HOME="$runtime/data" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ./qentara -nodialog -640 -frames:800 -joy:demo_walk.joy > "$full" 2>&1 || status=$?
  # A run that failed or did not end normally leaves its status and the end of its output in the test's output.
  if [ "$status" -ne 0 ] || ! grep -q -a '^Qentara ended' "$full"; then
    echo "the run on device $1 ended with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))" )," \
      "$(wc -l < "$full") lines of output; its last 40:" >&2
    tail -n 40 "$full" | sed 's/^/  | /' >&2
  fi
  grep -a -E '^(Replay: (frame [0-9]+ digest|digest at )|Player: ([0-9]+ frames, walked|in region 1 |interaction candidates: door)|Player: the world did not settle|Sound: water ambience sector|AI: "Guard" \(101\) (holds|dropped) its weapon|AI: "Guard Captain" \(102\) placed at |AI: actor 101 "Guard" arrived )|gfx: invalid call' "$full" || true
  rm -rf "$runtime"
}
first="$(line 0)"
if [ -n "$source" ]; then
  checked=0
  bash "$source/tests/main/demo_lines_check.sh" "$source/docs/DEMO-RUN.md" demo-lines 1 "$full" || checked=1
  bash "$source/tests/main/demo_lines_check.sh" "$source/README.md" works 3 "$full" || checked=1
  [ "$checked" -eq 0 ] || { echo "the run does not print the lines the docs give"; exit 1; }
fi
second="$(line 1)"
echo "first:  $first"
echo "second: $second"
[ -n "$first" ] || { echo "no player line"; exit 1; }
# The clock stands until the world settles; a hold that only runs out starts the walk at a time the load decides.
! grep -q '^Player: the world did not settle' <<<"$first$second" || { echo "the world never settled"; exit 1; }
! grep -q 'gfx: invalid call' <<<"$first$second" || { echo "device calls were refused"; exit 1; }
grep -q '^Player: in region 1 ' <<<"$first" || { echo "the walk did not reach room 2"; exit 1; }
grep -q '^Sound: water ambience sector' <<<"$first" || { echo "the water ambience was not heard"; exit 1; }
grep -q '^AI: "Guard" (101) holds its weapon "Soldier shotgun" .* in the right hand$' <<<"$first" ||
  { echo "the guard's weapon object was not in his hand"; exit 1; }
dropped='^AI: "Guard" \(101\) dropped its weapon "Soldier shotgun" as a body \(content [0-9]*, free body, item class 1\)'
grep -qE "$dropped" <<<"$first" ||
  { echo "the killed guard did not drop his weapon as a body, a weapon pick-up"; exit 1; }
grep -q '^Player: interaction candidates: door on edge ' <<<"$first" || { echo "the door was never a candidate"; exit 1; }
# The captain, set down at his post from the console with his shotgun in hand, keeps it: the grip takes it again and
# the held body goes along with him.
grep -qE '^AI: "Guard Captain" \(102\) placed at \(740, 120, 0\) keeps content [0-9]+ in its grip \(linked again\), 1 held bodies moved' <<<"$first" ||
  { echo "the captain's weapon did not stay in his grip when he was placed"; exit 1; }
# The guard given a walk toward room 2's door walks it on his own proxy in two legs, west along his post's line and
# then south-west past the stack's corner, turning on the way, and stops there with his feet on the floor (still in
# sight of her way in, so the sight and fire lines above hold). South of y 280 the stack and crate 2002 leave a gap
# narrower than his proxy.
guard="$(grep -E '^AI: actor 101 "Guard" arrived ' <<<"$first" || true)"
[ -n "$guard" ] || { echo "the guard did not arrive"; exit 1; }
grep -qE 'arrived at \((6[1-6][0-9]), (2[89][0-9]|3[01][0-9]), -?[0-9]\) ' <<<"$guard" ||
  { echo "the guard stopped elsewhere: $guard"; exit 1; }
grep -qE 'its proxy at \((6[0-7][0-9]), (2[89][0-9]|3[01][0-9]), -?[0-9]\), its feet [0-4] units from the floor' <<<"$guard" \
  || { echo "the guard's proxy or feet are off: $guard"; exit 1; }
turned="$(sed -E 's/.*turned ([0-9]+) degrees.*/\1/' <<<"$guard")"
grep -qE '"Walk"' <<<"$guard" && [ "$turned" -ge 20 ] || { echo "no walk and turn: $guard"; exit 1; }
# The game's state hangs on the recording alone, not on the device or the machine's load: the two runs' digests of
# the actors, their brains and the player (every 30 frames of play and at the last) are the same.
digests() { grep -E '^Replay: (frame [0-9]+ digest|digest at )' <<<"$1" | sed -E 's/ \(actors .*//'; }
[ "$(digests "$first" | wc -l)" -ge 20 ] || { echo "the runs printed no digest lines"; exit 1; }
[ "$(digests "$first")" = "$(digests "$second")" ] ||
  { echo "the two runs' digests differ from: $(diff <(digests "$first") <(digests "$second") | head -3)"; exit 1; }
first="$(grep -E '^Player: [0-9]+ frames' <<<"$first")"
second="$(grep -E '^Player: [0-9]+ frames' <<<"$second")"
[ "$first" = "$second" ] || { echo "the two runs differ"; exit 1; }
walked="$(sed -E 's/.*walked ([0-9]+) units.*/\1/' <<<"$first")"
[ "$walked" -ge 600 ] || { echo "walked only $walked units"; exit 1; }
case "$first" in *"last state StoodWeaponIsDrawn, "*) ;; *) echo "the walk did not reach its end"; exit 1 ;; esac
