#!/usr/bin/env bash
# Soldiers' grenades in play, replayed twice by the headless game ("-joy:joy/grenade_demo.joy", 2200 frames): the
# guard captain, set down by room 2's near wall and given the act's grenade pouch from the console ("qenta.ai_grenade
# 102 9 carry"), throws at Marra through the open door when his team's ranged fight finds him no spot; it goes off
# in room 1 through its item and the explosion manager as she runs from it. Later the guard, given the pouch too,
# leads his team's door entry ("qenta.ai_doorentry 0 40 1"; the team, sent to look round room 2 at 25 s, has stood
# down from its fight, and the captain is set back in room 2 just before, out of her sight): the team stacks up beside
# the door, he leans through it and throws into room 1 across his body before they go in: it leaves his hand past him
# and goes off in room 1, and neither soldier is hurt by a grenade of his team. Both runs end on the same digest of the
# actors, their brains and the player, and their content bodies move alike (the digest's body lines).
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
console='qenta.replaydigestactors 1\nqenta.placeactor 102 720 50 0 1 180\nqenta.ai_grenade 102 9 carry\nqenta.ai_grenade 101 38 carry\n'
# At 25 s both soldiers are sent to look round room 2: the team stands down from its ranged fight (its members
# investigating, all quiet) and guards again before the door entry (a look ordered at 30 s ended after the entry's
# order and stood the team down from it). Her steps in room 1 and the hall lie outside the
# team's zone (room 2) and tell it nothing, so without the order the team would hold its fight against her unseen.
console+='qenta.ai_investigate 101 0 560 240 0 25\nqenta.ai_investigate 102 0 560 160 0 25\n'
console+='qenta.placeactor 102 720 50 0 39 180\nqenta.ai_doorentry 0 40 1\n'
run() { joy_run "$1" 2200 grenade_demo "$console"; }
out="$work/first.log"
fail() {
  echo "$1"
  grep -a -E '^(AI: .*grenade|AI: team 0 (ranged:|door entry|ordered)|AI: grenades|Damageable: content|Explosion: |Player: [0-9]+ frames|Replay: digest)' "$out" |
    head -40 || true
  exit 1
}
# A throw line's aim and arc: the aim's x and y must match, its speed 500..1000 units/s and its flight 0.5..1.2 s.
arc() {
  [[ "$1" =~ at\ \(($2),\ ($3),\ -?[0-9]+\):\ ([0-9]+)\ units/s,\ ([0-9.]+)\ s\ in\ flight$ ]] || return 1
  awk -v s="${BASH_REMATCH[3]}" -v t="${BASH_REMATCH[4]}" 'BEGIN { exit !(s >= 500 && s <= 1000 && t > 0.5 && t < 1.2) }'
}
run first & run second & wait
for log in first second; do
  grep -q -a '^Qentara ended' "$work/$log.log" || { tail -n 40 "$work/$log.log"; fail "the $log run did not end"; }
done
# The captain's own throw: stocked, his team's fight chooses it (no spot for him), he throws at her start.
grep -q -a '^AI: Guard Captain (102) carries 1 grenade(s) from the console for his own throws$' "$out" ||
  fail "the captain never carried a grenade"
grep -q -a '^AI: team 0 ranged: Guard Captain finds no spot and throws a grenade at Marra at (200, 300, [0-9]*)$' "$out" ||
  fail "his team's fight did not choose his throw"
first="$(grep -a -m1 '^AI: Guard Captain (102) throws a grenade (item [0-9]*) at ' "$out" || true)"
arc "$first" 200 300 || fail "no throw at her start: $first"
# It goes off through its item and the explosion manager in room 1 (x below the door's 400): it flew through the door.
[ "$(grep -c -a '^Damageable: content [0-9]* destroyed (type 3): explosion kind 1, radius 300$' "$out")" -eq 2 ] ||
  fail "not two grenade items went off"
mapfile -t blasts < <(grep -a '^Explosion: kind 1 at ' "$out")
[ "${#blasts[@]}" -eq 2 ] || fail "not two blasts"
[[ "${blasts[0]}" =~ ^Explosion:\ kind\ 1\ at\ \(([-0-9]+),\ ([-0-9]+),\ [-0-9]+\),\ radius\ 300: ]] ||
  fail "no blast line: ${blasts[0]}"
x="${BASH_REMATCH[1]}" y="${BASH_REMATCH[2]}"
[ "$x" -ge 0 ] && [ "$x" -lt 400 ] && [ "$y" -ge 0 ] && [ "$y" -le 400 ] || fail "it went off outside room 1: ${blasts[0]}"
# She ran from it: out of its reach or hurt at most by its edge, and she lives through the run (no restart: a
# death's restart, or her body thrown as a ragdoll, would make the replay differ between runs).
if her="$(grep -a -m1 '^Explosion: actor 100 "Marra" hurt at ' "$out")"; then
  [[ "$her" =~ at\ ([0-9]+)\ from.*health\ [0-9.]+\ -\>\ ([0-9.]+)$ ]] || fail "her hurt line reads otherwise: $her"
  awk -v h="${BASH_REMATCH[2]}" 'BEGIN { exit !(h >= 0.5) }' || fail "she was near the blast: $her"
fi
! grep -q -a -E '^(Characters: Marra .*died|Explosion: actor 100 .*killed)' "$out" || fail "she died"
[ "$(grep -c -a '^AI: level actors: ' "$out")" -eq 1 ] || fail "the level started again"
# The door entry: ordered, stacked up, the point man leans through the door with his grenade and throws it at a
# point in room 1 along the door's line, then comes back from the door.
for line in '^AI: Guard \(101\) carries 1 grenade\(s\) from the console for his own throws$' \
    '^AI: team 0 ordered from the console through the door nearest its leader, entry mode 1$' \
    '^AI: team 0 door entry: 2 stacked up at door 0 along ' \
    '^AI: team 0 door entry: Guard leans through the door to throw a grenade at \([0-9]+, 200, -?[0-9]+\)$' \
    '^AI: team 0 door entry: Guard is back from the door \(TaskResult_Succeeded\)$'; do
  grep -q -a -E "$line" "$out" || fail "no line $line"
done
lean="$(grep -a -m1 '^AI: team 0 door entry: Guard leans through the door' "$out")"
[[ "$lean" =~ at\ \(([0-9]+),\ 200, ]] && [ "${BASH_REMATCH[1]}" -lt 400 ] || fail "the door grenade aims outside room 1: $lean"
second="$(grep -a -m1 '^AI: Guard (101) throws a grenade (item [0-9]*) at ' "$out" || true)"
arc "$second" "${BASH_REMATCH[1]}" 200 || fail "no door throw at its aim: $second"
# Thrown across his body (his hand on the far side from the door), it leaves his hand past him and goes off in
# room 1 through the door, not back in room 2 among his team; no soldier is hurt by his team's own grenades.
[[ "${blasts[1]}" =~ ^Explosion:\ kind\ 1\ at\ \(([-0-9]+),\ ([-0-9]+),\ [-0-9]+\),\ radius\ 300: ]] ||
  fail "no blast line: ${blasts[1]}"
x="${BASH_REMATCH[1]}" y="${BASH_REMATCH[2]}"
[ "$x" -ge 0 ] && [ "$x" -lt 400 ] && [ "$y" -ge 0 ] && [ "$y" -le 400 ] ||
  fail "the door grenade went off outside room 1: ${blasts[1]}"
own="$(grep -a -m1 -E '^Explosion: actor 10[12] ' "$out" || true)"
[ -z "$own" ] || fail "a soldier was hurt by his team's own grenade: $own"
grep -q -a '^AI: grenades: 2 tasks, 2 thrown, 0 tasks ended without a throw' "$out" ||
  fail "the grenade counts are off: $(grep -a -m1 '^AI: grenades' "$out")"
# The same replay again ends on the same digest.
digest="$(grep -a -m1 '^Replay: digest at frame 2199 of play: ' "$out" || true)"
[ -n "$digest" ] || fail "no end digest"
again="$(grep -a -m1 '^Replay: digest at frame 2199 of play: ' "$work/second.log" || true)"
[ "$digest" = "$again" ] || fail "the second run ended elsewhere: \"$again\" after \"$digest\""
# The digest holds no bodies: the crates the blasts throw and the grenades' own bodies must move alike too.
bodies() { grep -a -E '^Replay: (frame|  body)' "$work/$1.log" | sed -E 's/, random [0-9a-f]+\)$/)/'; }
apart="$(diff <(bodies first) <(bodies second) | grep -a -m1 '^[<>]' || true)"
[ -z "$apart" ] || fail "the runs' bodies part: $apart (after $(bodies first | grep -c '  body') body lines)"
echo "$first; $lean; $second; ${blasts[*]}; $digest"
