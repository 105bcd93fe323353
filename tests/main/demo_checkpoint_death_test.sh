#!/usr/bin/env bash
# Her death after a checkpoint, replayed twice side by side by the headless game from the main menu ("-menu
# -joy:joy/death_checkpoint_demo.joy", 1300 frames): she walks into the door's trigger (the deck log, the door's
# checkpoint), is killed there from the console ("qenta.killactor 100 13.5 full"), stands again at the checkpoint with
# its saved state read back, shoots the guard in her way and runs on through rooms 2 and 3 into the end trigger: the
# score screen, closed by Start for the main menu. The checkpoint's blocks as the save wrote them and as the game
# holds them after the respawn are the same; the deck log collected before the death counts in the results; both
# runs agree to the last line. (The pad was walked again when the soldiers' aimed stance came to turn them on the spot
# toward her: the guard in her way turns and fires otherwise; one frame longer, the same goals.)
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run() { joy_run "$1" 1300 death_checkpoint_demo 'qenta.killactor 100 13.5 full\n' -menu; }
out="$work/first.log"
fail() {
  echo "$1"
  grep -a -E '^(Playthrough|Results|Checkpoint|Player: (restored|stands|checkpoint)|AI: actor 100|Objectives: "|Lua: Demo (level end|objects: checkpoint)|Inventory: picked)' \
    "$out" | cut -c1-400 | head -40 || true
  exit 1
}
joy_run_pair
joy_check_menu_to_end
# In order: the door's checkpoint, her death, the respawn there with the checkpoint read back, room 3's checkpoint,
# the first objective done and the end trigger; she dies once.
lines_of_order='^(Lua: Demo objects: checkpoint at DoorApproach|Checkpoint: "CurrentCheckpoint" saved'
lines_of_order+='|AI: actor 100 "Marra" killed from the console|Player: restored from checkpoint'
lines_of_order+='|Player: stands again at the respawn point .*|Objectives: "REACH_ROOM3" state 1'
lines_of_order+='|Lua: Demo level end: the player is inside LevelEnd)'
order="$(grep -a -E -o "$lines_of_order" "$out" | tr '\n' ';')"
want='Lua: Demo objects: checkpoint at DoorApproach;Checkpoint: "CurrentCheckpoint" saved;'
want+='AI: actor 100 "Marra" killed from the console;Player: restored from checkpoint;'
want+='Player: stands again at the respawn point (400, 200, 0);Checkpoint: "CurrentCheckpoint" saved;'
want+='Objectives: "REACH_ROOM3" state 1;Lua: Demo level end: the player is inside LevelEnd;'
[ "$order" = "$want" ] || fail "the checkpoint, the death and the respawn: $order"
# Every image play reads is taken: the checkpoint the respawn reads belongs to the act's map data, which its load
# named before the save (a checkpoint of other map data is refused).
! grep -q -a -E '^(Checkpoint refused|Play starts without the pending checkpoint)' "$out" ||
  fail "an image was refused: $(grep -a -m1 -E '^(Checkpoint refused|Play starts without)' "$out")"
# The restore puts the two soldiers back on their posts, the spawn points of their records, facing the door (their
# saved places, a unit or so off their posts, are not taken back; the actors' block digest leaves those out), and the
# captain, the team's leader, starts the team over with his record's tactic, the patrol (kind 2: the act's soldiers
# patrol now; they guarded their posts, and his record named no tactic, kind 0).
for line in '^Actors: 101 "Guard" restored at a spawn point of its record, \(700, 320, 0\)$' \
    '^Actors: 102 "Guard Captain" restored at a spawn point of its record, \(740, 120, 0\)$' \
    '^AI: team 0 "Deck Guards" starts over with its restored leader Guard Captain \(tactic kind 2\)$'; do
  grep -q -a -E "$line" "$out" || fail "no line $line"
done
# The door's checkpoint holds the blocks of the player (her inventory and objectives), the links (the door's mover),
# the scripts, the statistics, the collectables and the actors; after the respawn the game holds the same. The
# sound's block is left out: its read acts at the next sound update (the saved music asked for, or the music playing
# stopped), so right after the respawn it still tells the music of the death.
saved="$(grep -a -m1 '^Checkpoint: "CurrentCheckpoint" blocks: ' "$out" | sed 's/^[^:]*: [^:]*: //' || true)"
again="$(grep -a -m1 '^Checkpoint: the blocks after the respawn: ' "$out" | sed 's/^[^:]*: [^:]*: //' || true)"
for block in player links scripts stats collectables actors; do
  [[ "$saved" =~ (^|, )$block\ [0-9]+\  ]] || fail "the checkpoint has no $block block: $saved"
done
without_sound() { tr ',' '\n' <<< "$1" | sed 's/^ //' | grep -v '^audio ' | tr '\n' ';'; }
[ "$(without_sound "$saved")" = "$(without_sound "$again")" ] ||
  fail "the blocks after the respawn are not the checkpoint's: \"$again\" after \"$saved\""
# The block's pistol is made anew by the content queue at the respawn point and held at her weapon grip once made
# (its entry is carried meanwhile, so the blocks above are whole); the one she held before is let go.
after_restore="$(sed -n '/^Player: restored from checkpoint/,$p' "$out")"
grep -q -a -E '^Player: her weapon \(content [0-9]+\) held at her grip 4$' <<<"$after_restore" ||
  fail "her remade pistol is not held after the respawn: $(grep -a 'her weapon' "$out" | tr '\n' ';')"
# The inventory's block gave back her reserve: the pistol's 12 and its magazine's 12 (saved as reserve), and the box
# of pistol rounds she passes in room 2 after the respawn adds its 7.
grep -q -a '^Inventory: picked up Pistol rounds: 7 cartridges of type 0, reserve 31 of 48$' "$out" ||
  fail "the reserve after the respawn: $(grep -a -m1 '^Inventory: picked up Pistol' "$out" || echo none)"
# The results count the deck log collected before her death: 1000 points and one of the two collectables, with
# the box of pistol rounds' 500 and the guard's 50 (since the soldiers act on her within their half second's
# reaction she shoots the guard, who stands in her way, rather than run past him: 1500 before).
results="$(grep -a -m1 '^Results: ' "$out" || true)"
[[ "$results" =~ ^Results:\ score\ 1550,\ time\ [0-9]+:[0-5][0-9],\ collectables\ 1\ of\ 2, ]] ||
  fail "the results line: \"$results\""
lines="$(grep -a '^Playthrough: ' "$out")"
other="$(grep -a '^Playthrough: ' "$work/second.log")"
[ "$lines" = "$other" ] || fail "the second run differs: $(echo "$other" | tr '\n' ';') after $(echo "$lines" | tr '\n' ';')"
digests() { grep -a '^Replay: frame ' "$work/$1.log" | sed -E 's/, random [0-9a-f]+\)$/)/'; }
[ "$(digests first | wc -l)" -ge 30 ] || fail "too few digest lines: $(digests first | wc -l)"
[ "$(digests first)" = "$(digests second)" ] ||
  fail "the runs part at: $(diff <(digests first) <(digests second) | grep -a -m1 '^>' | cut -c3-)"
echo "$results; $(grep -a '^Playthrough: end' "$out")"
