#!/usr/bin/env bash
# Her death in play and the restart after it, replayed twice side by side by the headless game
# ("-joy:joy/death_demo.joy", 1700 frames): killed from the console 3 s into play ("qenta.killactor 100 3 full"),
# she dies, the death state's delay runs out and play restarts at the act's start with the level's actors made
# again, their characters built again and the content play made taken back from the pool; the new life answers the
# pad (it walks once the opening pan is over), and its pistol, given back full with one clip in reserve, reloads by
# the pad's X and by itself when the magazine is empty, and fires again after each; both runs end on the same digest.
# Meanwhile the new life's guard, set down at room 3's live cable 8 s into it ("qenta.placeactor 101 1160 40 0 8"),
# is shocked to death there and his body smokes.
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run() { joy_run "$1" 1700 death_demo 'qenta.killactor 100 3 full\nqenta.placeactor 101 1160 40 0 8 0\n'; }
out="$work/first.log"
fail() {
  echo "$1"
  grep -a -E '^(AI: actor 100|AI: level (ends|actors)|AI: turret 103 has|Content: |Player: |Replay: digest)' "$out" |
    head -40 || true
  exit 1
}
joy_run_pair
grep -q -a '^Qentara ended' "$out" || fail "the first run did not end"
grep -q -a '^AI: actor 100 "Marra" killed from the console at AI time 3.0 s$' "$out" || fail "she was not killed"
# The restart: the level's actors are made again and the new life waits in Abort until her character settles.
[ "$(grep -a -c '^AI: level actors: 100 "Marra" (player)' "$out")" -eq 2 ] || fail "the level's actors were not made again"
grep -q -a '^Player: Default: Abort -> Default$' "$out" || fail "the new life never left Abort"
# The soldiers made again are joined to their records and given characters again (before, the old actors' rows
# stayed and the new actors were never built: no soldier of the new life moved or fought); with them room 3's turret
# and its robot (four since the robot stands in the act).
[ "$(grep -a -c '^Characters: 4 level actors joined to their records$' "$out")" -eq 2 ] ||
  fail "the new life's actors were not joined to their records"
[ "$(grep -a -c '^Characters: NPC 9101 attached (pool 1)$' "$out")" -ge 2 ] || fail "the new life's guard got no character"
# The respawn gives the content play made (the guards' weapons and muzzle-flash objects, hers, the turret's head and
# base) back to the pool, and the new life's turret takes its head and base from it again: the same two items, so a
# respawn adds no content. (Eight since the turret, armed, asks for its flash object; seven since her weapon step
# asks for her flash object too; six since the act's "Particles" group gives the guards' weapons their flash
# objects; four before.)
grep -q -a '^Content: 8 items play made back in the pool (8 pooled)$' "$out" || fail "play's content was not pooled"
parts="$(grep -a -E '^AI: turret 103 has its (head|base) \(content [0-9]+\)$' "$out" || true)"
[ "$(printf '%s\n' "$parts" | wc -l)" -eq 4 ] || fail "the turret's parts: $parts"
[ "$(printf '%s\n' "$parts" | head -2 | sort)" = "$(printf '%s\n' "$parts" | tail -2 | sort)" ] ||
  fail "the new life's turret made new parts: $parts"
# The new life reads the pad: the jog after the pan moves her (the first life stood still).
walked="$(grep -a -m1 '^Player: [0-9]* frames, walked ' "$out" || true)"
[[ "$walked" =~ walked\ ([0-9]+)\ units ]] || fail "no player line"
[ "${BASH_REMATCH[1]}" -ge 150 ] || fail "the life after the restart did not answer the pad: $walked"
# The new life's reloads: three shots, X takes three rounds back from the reserve of 12; twelve shots empty the
# magazine and it reloads by itself from the reserve's last nine; two more shots go (17 in all), none dry.
reloads="$(grep -a -E '^(Inventory: reloaded|Player: magazine of kind|Player: dry fire|AI: level actors)' "$out" |
  awk '/^AI: level actors/ { s = ""; next } { s = s $0 ";" } END { printf "%s", s }')"
expected='Inventory: reloaded 12 rounds of type 0: magazine 12 of 12, reserve 12;'
expected+='Inventory: reloaded 3 rounds of type 0: magazine 12 of 12, reserve 9;Player: magazine of kind 0 empty;'
expected+='Inventory: reloaded 9 rounds of type 0: magazine 9 of 12, reserve 0;'
[ "$reloads" = "$expected" ] || fail "the new life's reloads: $reloads"
[[ "$walked" =~ ,\ 17\ shots\ fired, ]] || fail "not every shot went: $walked"
# The cable's sparks are a hazard of kind 3 that shocks whoever stands at them: the guard set down there dies of the
# shocks, falls as his ragdoll, and his body smokes from the six bones, its smoke following his ragdoll's bodies.
grep -q -a '^Hazards: instance [0-9]* (uid 6004) is a hazard of kind 3, strength 0.20$' "$out" || fail "no live cable"
grep -q -a '^Hazard: instance uid 6004 (kind 3, strength 0.20) hurts actor [0-9]*: health 0.80$' "$out" ||
  fail "the cable did not shock the guard"
grep -q -a '^Characters: Guard (101) died: his character falls as a ragdoll (state 7)$' "$out" || fail "the guard did not die"
grep -q -a -E '^Characters: Guard \(101\) killed by damage kind 3 smokes from 6 bones, [1-6] trackers on its ragdoll$' "$out" ||
  fail "his body did not smoke: $(grep -a 'smokes from' "$out")"
digest="$(grep -a -m1 '^Replay: digest at frame 1699 of play: ' "$out" || true)"
[ -n "$digest" ] || fail "no end digest"
again="$(grep -a -m1 '^Replay: digest at frame 1699 of play: ' "$work/second.log" || true)"
[ "$digest" = "$again" ] || fail "the second run ended elsewhere: \"$again\" after \"$digest\""
echo "$walked; $digest"
