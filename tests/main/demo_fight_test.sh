#!/usr/bin/env bash
# The fight replayed by the headless game, its sound captured through SDL's disk driver ("-joy:joy/fight_demo.joy",
# 1000 frames: the pilot's walk of data/input/fight_demo.route, then her standing with the pistol lowered; the length
# leaves the guard time to peek after his walk to the stack, which a small body moving across its path could hold up
# until it came to rest; the captain's dropped shotgun now lands in the water, which no walk waits for): Marra walks into room 2, the guard fires at her and her
# health falls with every hit, the HUD marks the side the shots come from (the act's graph watches his brain and says
# he has seen her); she aims the pistol at the captain and shoots him until he dies and falls as his ragdoll; the
# guard spends his magazine and reloads through his behaviour graph; she puts two more rounds into the captain's body
# where it lies under the water, and a hit there bleeds; the soldiers' shots come from their fire tasks. Once she stands in their zone the soldiers' team
# takes the combat tactic, whose stages the console tells ("AI: team 0 combat stage 19"), and a soldier calls out his
# sighting of her ("AI: team 0 chatter"), his call heard in the capture; before she comes the team patrols, each
# soldier reaching the marker by his post, and while she is in room 1 it fights at range and tells each soldier's state ("AI: team 0
# ranged state 6 for Guard (from 0)"). She wins the first exchange: the captain stands in the open, her shots at his
# chest kill him while she still holds most of her health, and the guard takes the stack of cargo's cover once
# he has fallen (the captain beside it held the spot before) and fires on at her from it. Whether she outlives the
# guard is not checked: her recorded shots are all aimed at the captain. The guard walks round the stack to its far
# side, settles there, his character enters the stack's cover and he leans out of it to aim at her; she stands
# beyond his threat range (his record's 3 m, the distance his cover search keeps from her), so he holds that cover
# and peeks again (the solid stack takes the shots of a lean from behind its middle).
set -euo pipefail
build="$1"
cd "$build"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$runtime/cfg/qentara" "$runtime/data"
printf '; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n; end\n' \
  > "$runtime/cfg/qentara/registry.txt"
out="$runtime/out.log"
status=0
XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/cfg" XDG_DATA_HOME="$runtime/data" \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$runtime/capture.raw" \
  ./qentara -nodialog -640 -frames:1000 -joy:joy/fight_demo.joy < /dev/null > "$out" 2>&1 || status=$?
fail() {
  echo "$1"
  grep -a -E '^(Bullet|HUD: hit|Characters: .* died|AI: weapons|AI: team|Player: [0-9]+ frames)' "$out" | head -80 || true
  exit 1
}
[ "$status" -eq 0 ] && grep -q -a '^Qentara ended' "$out" || { tail -n 40 "$out"; fail "the run ended with status $status"; }
# The guard's shots reach her and each takes health; the HUD marks where they came from. (His pellets took more than
# 0.2 of her health while the soldiers' records held a filler accuracy of 26, their aim settling over 15.6 s; with
# the designer's accuracy of 1 it settles in 0.6 s and his 27 or so pellet hits land on her arm and head, 0.88 to
# 0.85: the check asks that they take health.)
hits="$(grep -a -c '^Bullet: kind 6 of Guard hit Marra at bone ' "$out" || true)"
[ "$hits" -ge 5 ] || fail "only $hits of the guard's pellets hit her"
first="$(grep -a -m1 '^Bullet: kind 6 of Guard hit Marra' "$out" | sed -E 's/.*health ([0-9.]+) -> .*/\1/')"
last="$(grep -a '^Bullet: kind 6 of Guard hit Marra' "$out" | tail -n1 | sed -E 's/.*-> ([0-9.]+)$/\1/')"
awk -v a="$first" -v b="$last" 'BEGIN { exit !(a > b) }' || fail "her health went from $first to $last"
grep -q -a '^HUD: hit direction marker (.*), a shot from .* of the view by Guard' "$out" || fail "no hit direction on the HUD"
# Her aimed shots strike the captain's body (a zone of his, not her own arm) until he dies as a ragdoll.
captain="$(grep -a -c '^Bullet: kind 0 of Marra hit Guard Captain at bone [0-9]' "$out" || true)"
[ "$captain" -ge 3 ] || fail "only $captain of her shots hit the captain"
grep -q -a 'of Marra hit Guard Captain at bone [0-9]*: health 0\.[0-9]* -> 0\.00$' "$out" || fail "her shots did not kill him"
grep -q -a '^Characters: Guard Captain (102) died: his character falls as a ragdoll (state 7)$' "$out" ||
  fail "the captain did not fall as his ragdoll"
! grep -q -a 'of Marra hit Marra' "$out" || fail "her shots struck herself"
# Her last rounds go into his body where it lies under room 2's water (60 above the floor): a hit under the surface
# bleeds there, its blood started at the struck bone.
blood="$(grep -a -m1 '^Characters: underwater blood on Guard Captain at bone ' "$out" || true)"
[[ "$blood" =~ at\ bone\ [0-9]+\ \(([0-9]+),\ ([0-9]+),\ (-?[0-9]+)\)$ ]] || fail "no blood under the water from his body"
[ "${BASH_REMATCH[1]}" -gt 400 ] && [ "${BASH_REMATCH[1]}" -lt 800 ] && [ "${BASH_REMATCH[3]}" -gt -60 ] ||
  fail "the blood is not under room 2's water: $blood"
# Her pistol's shots and hits reach her shot statistics: each hit on the captain is one of its hits, every hit a shot.
# They are told at the end of play and before a checkpoint replaces them (she may die and start again): summed.
stats="$(grep -a "^Shots: the player's statistics: " "$out" || true)"
fired="$(sed -E 's/.*statistics: ([0-9]+) shots fired.*/\1/' <<<"$stats" | awk '{ n += $1 } END { print n + 0 }')"
her_hits="$(sed -E 's/.* ([0-9]+) hits .*/\1/' <<<"$stats" | awk '{ n += $1 } END { print n + 0 }')"
[ -n "$stats" ] && [ "$her_hits" -ge "$captain" ] && [ "$fired" -ge "$her_hits" ] ||
  fail "her shot statistics do not hold her $captain hits on the captain: $stats"
# Her pistol's model takes its shot clip (the model tool's, beside it on its own skeleton) as its animation 1, and
# each of her shots plays it on the pistol in her hand, its slide kicked back.
grep -q -a '^Animation: "assets\\props\\LP5" takes "assets\\props\\LP5_1.anm" as its animation 1$' "$out" ||
  fail "her pistol's model took no shot clip"
clips="$(grep -a '^Player: her weapon.s shot clip played at ' "$out" | sed -E 's/.* at ([0-9]+) of.*/\1/' |
  awk '{ n += $1 } END { print n + 0 }')"
shots="$(grep -a -E '^Player: [0-9]+ frames, ' "$out" | sed -E 's/.*, ([0-9]+) shots fired.*/\1/' |
  awk '{ n += $1 } END { print n + 0 }')"
[ "$shots" -gt 0 ] && [ "$clips" -eq "$shots" ] || fail "her pistol's shot clip played at $clips of her $shots shots"
# The act's "Particles" group gives their weapons and hers the muzzle-flash effect: each soldier's flash object and
# hers are made, and room 3's turret's, armed at its head's request (two before her weapon step asked for hers, three
# before the turret took the effect; the shotgun flashes with its particles and her pistol with its light and its
# own, and the turret never fires in the fight, so none is shown).
grep -q -a '^AI: muzzle-flash objects: 4 asked for, 4 made, 0 failed, 0 shown' "$out" ||
  fail "the soldiers' and her flash objects were not made: $(grep -a 'muzzle-flash objects' "$out" | tail -n1)"
# Both soldiers' characters bring them the default light from the weapon (the act names no preset for them), lit;
# the captain's goes out with him.
for who in "Guard (101)" "Guard Captain (102)"; do
  grep -q -a "^AI: $who carries a light: mode 1, on, cone 45, radii 500 and 2200 (the default light)\$" "$out" ||
    fail "$who carries no lit default light: $(grep -a 'carries a light' "$out")"
done
grep -q -a '^AI: Guard Captain (102) carried light out (dead)$' "$out" || fail "the captain's light did not go out"
# Their lamps light her for their sight: with her in a beam and his view steady the score is full.
grep -q -a "^AI: sight: .*; [1-9][0-9]* visibility scores lit by the observer's lamp\$" "$out" ||
  fail "no soldier's lamp lit her for his sight: $(grep -a '^AI: sight: ' "$out")"
# Before she comes, the team patrols (its first tactic, from its leader's record): its points are room 2's door and
# the four AI markers of rooms 2 and 3, and each soldier reaches the marker by his post, the guard's (700, 340) and
# the captain's (740, 60). (The act's soldiers patrol now; they guarded their posts, and these lines were the guard
# tactic's: "tactic Guard", each on his post, "2 posts taken".)
[ "$(grep -a -m1 '^AI: team 0 "Deck Guards" tactic ' "$out")" = 'AI: team 0 "Deck Guards" tactic Patrol' ] ||
  fail "the team's first tactic is not the patrol: $(grep -a '^AI: team 0 "Deck Guards" tactic ' "$out" | head -3)"
grep -q -a '^AI: team 0 "Deck Guards" points of interest: 1 door, 0 windows, 4 markers, 0 stair zones$' "$out" ||
  fail "the patrol's points are not the door and the four markers: $(grep -a '^AI: team 0 "Deck Guards" points' "$out")"
grep -q -a -E '^AI: team 0 patrol: Guard at point 1 side [0-2], \((6[5-9]|7[0-4])[0-9], 3[0-4][0-9], [0-2]\), region 1$' "$out" ||
  fail "the guard never reached the marker by his post: $(grep -a '^AI: team 0 patrol' "$out")"
grep -q -a -E '^AI: team 0 patrol: Guard Captain at point 4 side [0-2], \(7[0-9][0-9], ([5-9][0-9]|1[01][0-9]), [0-2]\), region 1$' "$out" ||
  fail "the captain never reached the marker by his post: $(grep -a '^AI: team 0 patrol' "$out")"
grep -q -a -E '^AI: patrol tactics: [2-9][0-9]* points of interest reached$' "$out" ||
  fail "the patrol's arrivals were not counted: $(grep -a '^AI: patrol tactics' "$out")"
# Alerted with her inside their zone, the soldiers' team fights as a team: the combat tactic's first stage sends
# both into cover against her and holds; the captain's death (half the team) makes it fall back.
grep -q -a '^AI: team 0 "Deck Guards" tactic Combat$' "$out" || fail "the team never chose the combat tactic"
# While she is in room 1, outside their zone, the team fights at range: each soldier starts by asking for cover, and
# once she stands in the zone a soldier tells the team, which then chooses the combat tactic.
ranged="$(grep -a -n -m1 '^AI: team 0 "Deck Guards" tactic RangedCombat$' "$out" | cut -d: -f1)"
[ -n "$ranged" ] || fail "the team never fought at range"
for who in "Guard" "Guard Captain"; do
  grep -q -a "^AI: team 0 ranged state 6 for $who (from 0)\$" "$out" || fail "$who's ranged state never left 0 for 6"
done
told="$(grep -a -n -m1 '^AI: team 0 ranged: .* tells the team Marra stands in its zone$' "$out" | cut -d: -f1)"
combat="$(grep -a -n -m1 '^AI: team 0 "Deck Guards" tactic Combat$' "$out" | cut -d: -f1)"
[ -n "$told" ] && [ "$ranged" -lt "$told" ] && [ "$told" -lt "$combat" ] ||
  fail "no soldier told the team she stood in its zone between the ranged and the combat tactic"
grep -q -a '^AI: team 0 combat stage 19 (2 members, ' "$out" || fail "the combat tactic's first stage did not run"
grep -q -a '^AI: team 0 combat stage 50 (2 members, ' "$out" || fail "the team did not fall back after the captain died"
# Their sighting of her goes through the team's event queue, and a soldier calls it out: the chatter line is spoken
# from the soldiers' speech set "Guard" (the captain's by his template), and its call, the demo's only 2400 Hz
# sound, is in the capture at the output frame the console gives.
grep -q -a '^AI: team 0 chatter "EnemySpotted" by 10[12] "Guard[^"]*"$' "$out" || fail "no soldier called out his sighting of her"
call="$(grep -a -m1 '^Sound: chatter "EnemySpotted" of owner [02], output frame ' "$out" | sed -E 's/.* frame ([0-9]+)$/\1/')"
[ -n "$call" ] || fail "no chatter line's voice started"
format="$(grep -a -m1 '^Audio: output ' "$out")"
[[ "$format" =~ output\ ([0-9]+)\ channels\ at\ ([0-9]+)\ Hz ]] || fail "no audio output line"
./tools/qentara-sound check-windows "$runtime/capture.raw" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "chatter:2400:$call" ||
  fail "the chatter's call was not heard at output frame $call"
# The demo's graph reads the guard's brain: he has seen her.
grep -q -a '] DemoGuardSight: the guard has seen Marra$' "$out" || fail "the graph's watch never saw the guard see her"
# The guard empties his magazine and reloads through his graph (request 108, state 464).
weapons="$(grep -a -m1 '^AI: weapons: ' "$out")"
reloads="$(sed -E 's/.* ([0-9]+) reloads.*/\1/' <<<"$weapons")"
[ "$reloads" -ge 1 ] || fail "no reload: $weapons"
# The shooters' controllers count what their bullets did: the guard's hits on her (the last may have killed her) and
# the captain's death by her pistol, as the combat tactic's target score and the team's strength read them.
counts="$(grep -a -m1 "^AI: shooters' counts: " "$out" || true)"
counted_hits="$(sed -E 's/.*counts: ([0-9]+) bullet hits.*/\1/' <<<"$counts")"
counted_kills="$(sed -E 's/.* ([0-9]+) kills.*/\1/' <<<"$counts")"
[ -n "$counts" ] && [ "$counted_hits" -ge $((hits - 1)) ] && [ "$counted_kills" -ge 1 ] ||
  fail "the shooters' counts do not hold the hits ($hits on her, $captain on him) and the kill: $counts"
# The rounds that meet her ragdoll's bodies push the struck bone through its hit reactions (a bone whose two slots
# still live refuses a third).
ragdoll="$(grep -a -m1 '^AI: ragdoll hits: ' "$out" || true)"
pushed="$(sed -E 's/.*hits: ([0-9]+) rounds.*/\1/' <<<"$ragdoll")"
taken="$(sed -E 's/.* ([0-9]+) taken.*/\1/' <<<"$ragdoll")"
[ -n "$ragdoll" ] && [ "$taken" -ge 1 ] && [ "$taken" -le "$pushed" ] || fail "no round pushed a ragdoll bone: $ragdoll"
# So do the contacts of ragdoll bodies with what they meet (the captain's fall, the soldiers' limbs on the stacks).
contact="$(grep -a -m1 '^AI: ragdoll contact hits: ' "$out" || true)"
contacts="$(sed -E 's/.*hits: ([0-9]+) contacts.*/\1/' <<<"$contact")"
contacts_taken="$(sed -E 's/.* ([0-9]+) taken.*/\1/' <<<"$contact")"
[ -n "$contact" ] && [ "$contacts_taken" -ge 1 ] && [ "$contacts_taken" -le "$contacts" ] ||
  fail "no contact pushed a ragdoll bone: $contact"
# The trigger aims at the body point each sighting reached, else the upper body.
grep -q -a '^AI: aim: [0-9]* aims at a sighted body point, [1-9][0-9]* at the default point' "$out" ||
  fail "no aim was counted: $(grep -a '^AI: aim' "$out")"
# The trails and the struck surfaces are told (the act has no bubble or shock system and no bullet-hole material:
# their counts are not checked).
grep -q -a '^Bullet: [0-9]* bubble trails under water, [0-9]* shock trails, ' "$out" || fail "no trail count"
grep -q -a '^Shots: [0-9]* strikes on wood, [0-9]* bullet holes left, ' "$out" || fail "no count of the struck surfaces"
# The soldiers' shots come from their fire tasks.
grep -q -a '^AI: fire tasks: [1-9][0-9]* given' "$out" || fail "no fire task was given: $(grep -a '^AI: fire tasks' "$out")"
# The combat tactic's take-cover tasks ask the nearest-cover query (the door's two sides never serve against her at
# the door, and while both soldiers live each holds the stack's far side against the other).
grep -q -a '^AI: services: .*FindNearestCover [1-9]' "$out" ||
  fail "no nearest-cover query was served: $(grep -a '^AI: services' "$out")"
# Room 2's stack of cargo gives the region's mesh its cover: the door's two sides and the stack's two long sides are
# the cover edges the nearest-cover queries scan.
grep -q -a '^NavMesh: region 1 published: .* edges (4 cover), ' "$out" ||
  fail "room 2's mesh lacks the stack's cover edges: $(grep -a '^NavMesh: region 1 published' "$out")"
# Her shots kill the captain before the soldiers' fire kills her.
dead="$(grep -a -n -m1 '^Characters: Guard Captain (102) died' "$out" | cut -d: -f1 || true)"
left="$(head -n "$dead" "$out" | grep -a '^Bullet: kind 6 of Guard[^:]* hit Marra' | tail -n1 | sed -E 's/.*-> ([0-9.]+)$/\1/' || true)"
awk -v h="${left:-1}" 'BEGIN { exit !(h > 0) }' || fail "she was dead before the captain fell (health $left)"
# Once the captain has fallen the guard takes the stack's far side, the tall cover away from her, and fires from it:
# his shots after he took it strike her. (While the arc under room 2's water pulses the whole room is kept clear in
# the mesh and a query in those frames finds no cover; he asks again.)
cover="$(grep -a -n -m1 '^AI: "Guard" takes tall cover (796 125)-(796 309) at ' "$out" | cut -d: -f1 || true)"
[ -n "$cover" ] || fail "the guard never took the stack's cover: $(grep -a '^AI: cover: ' "$out")"
after="$(tail -n "+$cover" "$out" | grep -a -c '^Bullet: kind 6 of Guard hit Marra' || true)"
[ "$after" -ge 1 ] || fail "the guard never fired at her from the stack's cover"
# The team's combat stages in order: the first (19) while both live, then the fall-back (50) and its next stage (59)
# once the captain has died; the cover tasks count the cover taken.
stage_list="$(grep -a '^AI: team 0 combat stage ' "$out" | sed -E 's/.*stage ([0-9]+) .*/\1/' | tr '\n' ' ' || true)"
[[ "$stage_list" =~ ^19\ (19\ )*50\ 59 ]] || fail "the combat stages ran out of order: $stage_list"
taken="$(grep -a -m1 '^AI: cover: ' "$out" | sed -E 's/.*cover: ([0-9]+) covers taken.*/\1/' || true)"
[ "${taken:-0}" -ge 1 ] || fail "the cover tasks counted no cover taken: $(grep -a '^AI: cover: ' "$out")"
# His path rounds the stack (the path service searches room 2's own mesh, which has the stack as an obstacle) and
# his strafe follows it, so he arrives and settles behind the stack, and his peek-and-fire cycle peeks out from it.
settled="$(grep -a -m1 '^AI: cover: ' "$out" | sed -E 's/.* ([0-9]+) settled.*/\1/' || true)"
peeks="$(grep -a -m1 '^AI: cover: ' "$out" | sed -E 's/.* ([0-9]+) peeks.*/\1/' || true)"
[ "${settled:-0}" -ge 1 ] && [ "${peeks:-0}" -ge 1 ] ||
  fail "the guard never settled behind the stack and peeked: $(grep -a '^AI: cover: ' "$out")"
# Once he stands behind the stack his character finds its face ahead and enters the cover (the front entry, then the
# side's cover idle), and his peek leans out of that idle to the side's aim pose and back. (The captain is dead by
# then: the soldier's state lines after the cover is taken are the guard's.)
soldier="$(tail -n "+$cover" "$out" | grep -a '^Characters: soldier state ' || true)"
grep -q -a -E '^Characters: soldier state (0|1|117|118|119) "[A-Za-z_]+" -> (54|55|56|57) "Cover_' <<<"$soldier" ||
  fail "the guard's character never entered the stack's cover: $(head -n 8 <<<"$soldier")"
grep -q -a -E -- '-> (58 "Cover_Left_Idle_Pistol"|59 "Cover_Right_Idle_Pistol")$' <<<"$soldier" ||
  fail "the guard's entry never ended in a cover idle: $(head -n 8 <<<"$soldier")"
grep -q -a -E -- '^Characters: soldier state (58|59) "[A-Za-z_]+" -> (64 "Sneak_Peer_L"|70 "Sneak_Peer_R")$' <<<"$soldier" &&
  grep -q -a -E -- '-> (66 "Sneak_Target_L"|72 "Sneak_Target_R")$' <<<"$soldier" ||
  fail "the guard never leaned out of his cover idle to aim: $(head -n 12 <<<"$soldier")"
# Her 386 or so from him lies beyond his threat range: he holds the cover and peeks out again and again.
# She stands beyond the stack's far side, and his stand point is the middle of its face: a lean reaches 12 out, the
# stack 52 to either side of him, so the solid stack takes a lean's pellets (his hits on her come before he settles).
# Every cover he takes is that one: her shots at the captain pass him, close bullets of hers that warn the team, which
# turns from its ranged fight to its combat tactic again after the captain's death, and each tactic's take-cover gives
# him the same spot (it was taken once while her close bullets were filed as his own and warned no one).
[ "$(grep -a '^AI: "Guard" takes ' "$out" | sort -u | wc -l)" -eq 1 ] ||
  fail "the guard took another cover: $(grep -a '^AI: "Guard" takes ' "$out")"
[ "${peeks:-0}" -ge 2 ] || fail "the guard peeked only ${peeks:-0} times from his cover"
lean_hits="$(tail -n "+$cover" "$out" | awk '
  /^Characters: soldier state / { aiming = ($0 ~ /-> (66 "Sneak_Target_L"|72 "Sneak_Target_R")$/) }
  /^Bullet: kind 6 of Guard hit Marra/ && aiming { n++ }
  END { print n + 0 }')"
# A lean waits for his character's cover to open the side he peeks to: the sensing marks the stack's end he stands
# at only once he is in its cover idle, and his lean goes out then (the leans above).
side_waits="$(grep -a -m1 '^AI: cover leans: ' "$out" | sed -E 's/.*leans: ([0-9]+) .*/\1/' || true)"
[ "${side_waits:-0}" -ge 1 ] || fail "no lean waited for his cover's side: $(grep -a '^AI: cover leans' "$out")"
# The replay plays alike on every run, whatever the machine's load: its last digest of the actors, their brains and
# the player is this one. A change to the act or to what the fight does moves it: take the run's own line then
# (taken again when the soldiers' records got the designer's accuracy, 1 for the filler's 26, and respawn off, when
# a peek on its way back into cover stopped counting as peeking out, when content bodies got swept collision: the
# captain's dropped shotgun, thrown from his hand, is stopped at a fixed body's face and comes to rest elsewhere, when
# the pad became the pilot's walk of data/input/fight_demo.route: she aims by the captain's bearing and fires
# whenever she is on him, not on a clock, when the loader stopped making a soldier of its own in room 2: that
# stand-in, driven by no actor, walked to her at door 0 and took the soldiers' fire; without him her stop just inside
# the door left no lean waiting for his cover's side, so the route stops a step further in, south of the doorway's
# line, when room 3's construction robot came into the act: one more actor and controller in every digest, when
# the robot's arm came to hold its pose, its ragdoll's joints no longer fighting it: its bones and bodies in the
# digest stand still, when the character proxy's solve stopped dropping a near-parallel bound that its answer
# broke (her steps along walls and the stacks move by a unit and the pad was walked again), and when her aim started
# at the weapon in her hand, her probes and look event at her ragdoll's bodies and the soldiers' held weapons could
# touch her: her killing shot then throws the captain's shotgun into room 2's water, where it bobs on for the rest of
# the run, and the guard waited for it as a moving body and never peeked until a body the water holds stopped
# counting as one; the fight's own checks above held as they were; when the contacts of ragdoll bodies became
# hits of their bones' hit reactions in the physics step: each first contact of a pair gives its bone a short push,
# so the dead captain and the bodies that touch things lie otherwise; and when her shots passing a soldier became
# close bullets of hers (filed as his own before): those at the captain warn the guard, and the team changes its
# tactic once more after the captain's death, the guard taking the same cover again; the fight's own checks above
# held as they were; and when the act's soldiers came to patrol their points of interest (they guarded their posts):
# on their rounds they stand at the markers by their posts, some units off, when she comes, and the pad was walked
# again; the fight's own checks above held as they were; and when she came to put two rounds into the captain's body
# after he fell: the pad was walked again, the run's last 40 frames of its walk are her aim on his body and the
# shots; the fight's own checks above held as they were; and when those shots met her pistol held in her right hand,
# her shots leaving from it: the pad was walked again; the fight's own checks above held as they were; and when a
# standing soldier came to turn only where his AI turns him, no longer toward her from his idle by the character
# step's own rule: they see her, aim and hit her otherwise, and the pad was walked again; the fight's own checks above
# held as they were; and when the combat tactic came to engage each soldier without a cover order on his own AI
# frame (the controller's character index filled; before, the engagement never ran): the soldiers aim, fire and step
# back otherwise, and the pad was walked again; and when a newly gripped body came to be put at the hand at rest: the
# captain's weapon, gripped anew by his dead body's character, no longer drops 0.72 m to its hand at 21.6 m/s and
# keeps that speed once let go, so it and his body lie otherwise, and the pad was walked again; the fight's own checks
# above held as they were; and when a soldier in his aimed stance came to turn on the spot to face her (before, the
# stance only strafed): the captain turns to her and hits her otherwise, and the pad was walked again; the fight's
# own checks above held as they were).
digest="$(grep -a -m1 '^Replay: digest at frame ' "$out" || true)"
[ "$digest" = "Replay: digest at frame 999 of play: c1729639" ] ||
  fail "the replay ended elsewhere: \"$digest\" (its digest lines: $(grep -a -c '^Replay: frame ' "$out"))"
stages="$(grep -a -c '^AI: team 0 combat stage ' "$out" || true)"
# The soldiers' look tasks give the head look's weight a target and the actor update carries it there (the level's
# end line counts each arrival).
blends="$(grep -a '^AI: weapon objects: ' "$out" | tail -n1 | sed -E 's/.* ([0-9]+) head-look blends reached.*/\1/')"
[[ "$blends" =~ ^[0-9]+$ ]] && [ "$blends" -ge 1 ] || fail "no soldier's head-look weight reached its target: $blends"
# While a look task holds that target at 0 the update hands his character the look, and its look-at turns the head.
head_look="$(grep -a '^AI: head look: ' "$out" | tail -n1 || true)"
turned="$(sed -E 's/.*the head turned in ([0-9]+)$/\1/' <<<"$head_look")"
[[ "$turned" =~ ^[0-9]+$ ]] && [ "$turned" -ge 1 ] || fail "no soldier's head turned to his look: $head_look"
# Each soldier's torch is placed by his update and drawn by the frame's actor light pass.
torches="$(grep -a '^AI: torches: ' "$out" | tail -n1 || true)"
[[ "$torches" =~ ^AI:\ torches:\ 2\ placed,\ 2\ put\ out,\ beams\ drawn\ in\ [1-9] ]] ||
  fail "the soldiers' torches were not placed and drawn: $torches"
# The team's stages and each member's cover entry, for the test's log.
grep -a -E '^AI: (team 0 combat stage |"[^"]*" takes (tall|low) cover |cover: )' "$out" || true
tail -n "+$cover" "$out" | grep -a -E '^Characters: soldier state .*"(Cover_|Sneak_)' || true
echo "hits on her $hits (health $first -> $last, ${left:-1} when the captain fell), hits on the captain $captain," \
  "$weapons, $stages combat stage lines, the guard's hits on her from cover $after ($lean_hits from his leans)," \
  "$blends head-look blends reached, a head turned in $turned updates"
