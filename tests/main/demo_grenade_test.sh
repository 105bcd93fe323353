#!/usr/bin/env bash
# A soldier's grenade in play, replayed twice by the headless game ("-joy:joy/grenade_demo.joy", 660 frames): the
# guard captain, set down by room 2's near wall and ordered from the console ("qenta.ai_grenade 102 13"), takes the
# act's grenade pouch, the carried-object spawner makes his grenade, and he throws it at Marra standing at her start
# through the open door; it flies into room 1 and goes off there through its item and the explosion manager while
# she runs to the edge of its reach. Both runs end on the same digest of the actors, their brains and the player.
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run() { joy_run "$1" 660 grenade_demo 'qenta.placeactor 102 720 50 0 1 180\nqenta.ai_grenade 102 13\n'; }
out="$work/first.log"
fail() {
  echo "$1"
  grep -a -E '^(AI: .*grenade|AI: grenades|Damageable: content|Explosion: |Player: [0-9]+ frames|Replay: digest)' "$out" |
    head -40 || true
  exit 1
}
run first || { tail -n 40 "$out"; fail "the first run failed"; }
grep -q -a '^Qentara ended' "$out" || fail "the first run did not end"
# The order stocks him; the spawner's grenade reaches him; the task throws it at her from his place by the wall.
grep -q -a '^AI: Guard Captain (102) carries object 1 (content uid [0-9]*) to throw$' "$out" ||
  fail "the captain never carried a grenade"
grep -q -a '^AI: Guard Captain (102) ordered from the console to throw a grenade at Marra at (200, 300, [0-9]*), 5[0-9][0-9] units away$' "$out" ||
  fail "the order gave no grenade task at her"
throw="$(grep -a -m1 '^AI: Guard Captain (102) throws a grenade (item [0-9]*) at ' "$out" || true)"
[[ "$throw" =~ at\ \(200,\ 300,\ [0-9]+\):\ ([0-9]+)\ units/s,\ ([0-9.]+)\ s\ in\ flight$ ]] ||
  fail "no throw at her start: $throw"
speed="${BASH_REMATCH[1]}" flight="${BASH_REMATCH[2]}"
awk -v s="$speed" -v t="$flight" 'BEGIN { exit !(s >= 500 && s <= 1000 && t > 0.5 && t < 1.2) }' ||
  fail "the throw's arc is off: $throw"
# It goes off through its item and the explosion manager, in room 1 (x below the door's 400): it flew through the
# door, not into its leaf or the wall beside it.
grep -q -a '^Damageable: content [0-9]* destroyed (type 3): explosion kind 1, radius 300$' "$out" ||
  fail "the grenade's item did not go off"
blast="$(grep -a -m1 '^Explosion: kind 1 at ' "$out" || true)"
[[ "$blast" =~ ^Explosion:\ kind\ 1\ at\ \(([-0-9]+),\ ([-0-9]+),\ [-0-9]+\),\ radius\ 300:\ ([0-9]+)\ characters ]] ||
  fail "no blast line: $blast"
x="${BASH_REMATCH[1]}" y="${BASH_REMATCH[2]}" hurt="${BASH_REMATCH[3]}"
[ "$x" -ge 0 ] && [ "$x" -lt 400 ] && [ "$y" -ge 0 ] && [ "$y" -le 400 ] || fail "the grenade went off outside room 1: $blast"
# She ran to its edge: at most she is hurt, and only a little; nobody died, and the thrower lives.
[ "$hurt" -le 1 ] || fail "the blast hurt $hurt characters: $blast"
if her="$(grep -a -m1 '^Explosion: actor 100 "Marra" hurt at ' "$out")"; then
  [[ "$her" =~ health\ [0-9.]+\ -\>\ ([0-9.]+)$ ]] || fail "her hurt line reads otherwise: $her"
  awk -v h="${BASH_REMATCH[1]}" 'BEGIN { exit !(h >= 0.9) }' || fail "she was near the blast: $her"
fi
! grep -q -a '^Characters: .* died' "$out" || fail "somebody died: $(grep -a '^Characters: .* died' "$out")"
grep -q -a '^AI: grenades: 1 tasks, 1 thrown, 0 tasks ended without a throw' "$out" ||
  fail "the grenade counts are off: $(grep -a -m1 '^AI: grenades' "$out")"
# The same replay again ends on the same digest.
digest="$(grep -a -m1 '^Replay: digest at frame 659 of play: ' "$out" || true)"
[ -n "$digest" ] || fail "no end digest"
run second || { tail -n 40 "$work/second.log"; fail "the second run failed"; }
again="$(grep -a -m1 '^Replay: digest at frame 659 of play: ' "$work/second.log" || true)"
[ "$digest" = "$again" ] || fail "the second run ended elsewhere: \"$again\" after \"$digest\""
echo "$throw; $blast; $digest"
