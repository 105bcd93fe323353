#!/usr/bin/env bash
# The play-through from the main menu to the score screen, replayed twice side by side by the headless game ("-menu
# -joy:joy/demo_playthrough.joy", 4100 frames) with the pad alone (the console only prints her rooms and states, and the water levels in each menu): the
# intro movie, the menu's "Start game", play: she walks from room 1 through the door (the deck log, the door's
# checkpoint), shoots the guard dead from room 2 while both soldiers fire at her, then from where she stands the
# captain at his round's marker, reaches room 3 (its entry's checkpoint, the first objective done), waits there
# for her health, goes back into room 2 for the captain's keycard, then back through room 1 to the climbing hall,
# up its ladder to the gallery, through the store's locked door with the card (the second objective done), through the
# store's east door into the flooded passage, where her water powers' column moves the floating boom aside and she
# goes into the deep water, swims across the pool under water, comes up and catches the lip of the shelf beside the far
# steps from the swim at the surface, climbs out onto it by the hands, takes the box of pistol rounds on the far
# landing below it and comes back up the steps out of the channel and through the store, off the gallery's lip down to the hall
# floor and across rooms 1, 2 and 3 (past the captain's empty post) into room 3's
# end trigger, alive all the way and without passing the act's pad at her start again; the level script ends the
# act, the score screen shows the results and Start closes it for the main menu. Both runs pass the milestones in order at the same frames with the same score,
# the last one too. The pad is the pilot's walk of data/input/demo_playthrough.route (tools/qentara-pilot.py; the
# score screen at frame 3682 and its close at 3743: walked again on the merge of the cypher annex with a newly
# gripped body put at the hand at rest; the annex stands behind a door of the flooded passage's far landing (its
# stairwell is the passage's neighbour, so its collision and models come in as she goes down into the deep water,
# and from that frame her fall into the water is some 0.0001 apart: the swim, the catch of the shelf's lip and the
# way back take 7 frames more; 3683 and 3744 on the annex's own tree); a dead soldier's weapon, gripped anew by his
# dead body's character, no longer takes 21.6 m/s downward from its keyframing to the hand and keeps it once let go,
# so it and his body lie otherwise (3688 and 3749 on that tree); 3676 and 3737 before, walked
# again once the soldiers' combat tactic engages each member without a cover order on his own AI frame (the
# controller's character index filled); 3672 and 3733 before, walked
# again on the merge of the soldiers' own turns (a standing
# soldier turns only where his AI turns him, no longer toward her by the character step's own rule; 3690 and 3751 on
# that tree) with her pistol in her hand; 3674 and 3735 before, walked again on the merge of her pistol in her hand with her aimed walk
# following the aim's pitch; 3673 and 3734 before (3675 and 3736 on the aimed walk's tree), walked again once the item in hand's frame reads her hand bone's
# finished pose sample (the swim under water ends 20 further south, at (1100, 750): from (1100, 730) she rose into the
# lip's underside and climbed out there, a climb the route does not take); 3676 and 3737 before, walked again once her
# pistol is the act's placed item held in her
# right hand (her shots leave from where the hand holds it; the swim's stroke into the shelf's lip takes 60 frames
# now); 3674 and 3735 before, walked again once room 2's sign is held still until its hinge
# comes in (it fell free before, on the patrol's way) and the guards taunt her aloud; 3678 and 3739 before, walked
# again on the tree that joined the soldiers' patrol to the
# swim under water standing in the treading graph and the climb-out at the shelf: the boom floats off the lip there
# now, so the swim at the surface goes to the lip south of it and pushes on into it with the camera turned to it, and
# the catch's state line is waited for; a treader with her head out of the water is no longer sent back to the
# underwater idle every other step, and a floating body no longer keeps a swimmer out of her treading shape; 3195
# and 3256 on the patrol's tree (3677 and 3738 on the swim's), walked again once the demo's soldiers patrol now (they guarded
# their posts): the captain walks his round to the marker by his post and no longer comes after her into room 3 (his
# team's combat takes him off towards the climbing hall), so she shoots him from where she shot the guard; 3691 and
# 3752 before, walked again once her shots that pass a soldier were close
# bullets of hers in his memory (they had been filed as his own, so none counted): the captain, whom her shots at the
# guard passed, comes after her into room 3, where she now shoots him, no longer at door 0, and once the flooded
# passage had its shelf beside the far steps and the water mode ended where no water lies under her; 3671 and 3732
# before, walked again on the tree that gave room 2 its two work lamps (her light level there, which the soldiers'
# sight reads, rose); 3472 and 3533 before, walked again once the first contacts of ragdoll bodies gave
# their bones a push through the hit reactions (the dead soldiers lie otherwise, and her jog off the gallery's lip
# toward (190, 700) caught the lip's ledge and pushed off it: the goal moved 5 west, to (185, 700), where she runs
# off it into the controlled fall again); 3447 and 3508 before, walked again on the tree that joined the soldiers'
# half-second reaction (they act on her shots and sightings within the second), the swim through the flooded passage
# and back (the drop off the gallery's lip moved clear of the ladder's top: from the swim her way to it ran onto the
# ladder's top and into a climb), a press of the use button that opens a door she faces no longer also catching a
# ledge (at the store's door she hung in the climb for some 30 frames as it opened), her aim from the weapon in her
# hand, her probes at her ragdoll's bodies and a dead body's kept pose, once a character's reset at a pose generated
# into its own output (the next step's pose matcher read a pose gone with the reset), a body lay still in its kept
# pose, a body the water holds stopped counting as a moving obstacle and the collision lining door 0's opening kept
# to the opening's sides (room 1's collision, built again as she came back while the door slid, had stood one across
# the doorway); 3672 and 3733 without the actors' pieces and the doorway's lining, 3923 and 3984 with them but without
# the reaction and the door's use; 2478 and 2539 before, walked again once room 3's construction robot came into the
# act (running id 104: every later actor's id is one higher, and a bullet's random stream is seeded by its id) with
# its arm holding its pose (2472 and 2533 before); walked before that on the tree that joined the stand-in's
# removal, the blast push's cap, the water power's turns, the spent cases' bound and the tactics' mends (each
# branch alone made its pad; 2505 and 2566 before); walked before that with its way back through room 1 by (300, 305),
# clear of the room's floating crate, which its old point (300, 340) met with the soldiers' half-second reaction;
# 2709 and 2770 before, walked once the loader made no soldier of its own (the stand-in of room 2 that no actor
# drove, whose proxy stood by door 0's approach: the way back went round it; 2711 and 2772 before that); walked before
# that with the content bodies' sweep, which moved where the bodies lie (2723 and
# 2784 before it); walked before that once the spin out of the aim at a run ended in the idle (it had
# held her on the spot while the stick stayed pushed, so the route stepped her back after each kill; without the
# steps, on the way back through room 1 it no longer stalls up on a crate for some 500 frames), where the walk
# before it reached them at 3441 and 3502);
# DemoReplay.ThePilotsRecordingReplaysThePilotedRun checks that the route still makes it.
set -euo pipefail
source "$(dirname "$0")/joy_run.sh"
source "$(dirname "$0")/playthrough_route.sh"
build="$1"
cd "$build"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The water levels are printed once in each menu (frame 30 in the first, 4050 well into the one after play).
run() {
  joy_run "$1" 4100 demo_playthrough 'qenta.playerstates 1\nqenta.atframe 30 qenta.waterlevels\nqenta.atframe 4050 qenta.waterlevels\n' -menu
}
fail() {
  echo "$1"
  grep -a -E '^(Playthrough|Results|Front end|Stats: act|Lua: Demo level end|Collectables|Checkpoint|Objectives: "|Player: in region|Characters: .* died|Bullet: kind 0 of Marra)' "$work/first.log" | head -40 || true
  exit 1
}
joy_run_pair
joy_check_menu_to_end
# The route by play, in its order: the deck log at the door's approach and the door's checkpoint, room 2, the guard
# killed by her pistol, room 3's entry (its checkpoint and the first objective), the keycard, room 1 again, the
# ladder from the hall floor to the gallery, the store's door opened with the card, the store (the second
# objective), the passage's door, the passage, into the water, out of it by the climb at the shelf (the catch from the
# swim into the climb out of the water, then on foot), the rounds there, into the
# water again, out of it up the channel's steps, the store again, the gallery again, her drop off its lip, room 2 again and the end trigger.
route="$(playthrough_route "$work/first.log")"
expected_route="$playthrough_expected_route"
[ "$route" = "$expected_route" ] || fail "the route: $route"
grep -q -a '^Bullet: kind 0 of Marra hit Guard at bone ' "$work/first.log" || fail "her shots never hit the guard"
# Her aim locks onto each soldier by a zone of his own (the zone whose ragdoll body is under the crosshair), shown red
# with the marker's animation running on him.
for who in "Guard (101)" "Guard Captain (102)"; do
  grep -a "^Player: aim on $who " "$work/first.log" |
    grep -q -a -E 'at zone [0-9]+, marker 0xFFFF0000, its pulse (1\.00|0\.[0-9]*[1-9])' ||
    fail "her aim never locked onto $who's zones with the marker animating: $(grep -a '^Player: aim on' "$work/first.log")"
done
# Until she is seen the soldiers patrol (the team's first tactic): each reaches a point of interest of rooms 2 and 3
# (the door's side in room 2 or one of the four markers, points 0 to 4) before the guard dies.
[ "$(grep -a -m1 '^AI: team 0 "Deck Guards" tactic ' "$work/first.log")" = 'AI: team 0 "Deck Guards" tactic Patrol' ] ||
  fail "the soldiers' first tactic is not the patrol"
before_kill="$(sed -n '/^Characters: Guard (101) died/q;p' "$work/first.log")"
for who in "Guard" "Guard Captain"; do
  grep -q -a -E "^AI: team 0 patrol: $who at point [0-4] side [0-2], \\((4[5-9]|[5-9][0-9]|1[01][0-9])[0-9], -?[0-9]+, -?[0-9]+\\), region 1\$" <<<"$before_kill" ||
    fail "$who reached no point of his patrol: $(grep -a '^AI: team 0 patrol' "$work/first.log" | head -4)"
done
grep -q -a -E '^AI: placed|from the console' "$work/first.log" && fail "a console placement stands in for the walk"
grep -q -a '^Player: restored from checkpoint' "$work/first.log" && fail "she died on the way and started again"
grep -q -a '^Act: trigger "Act1" reached again' "$work/first.log" && fail "the act's pad at her start ended the act on the way"
# The captain is hers: the hit that takes his last health is her pistol's, logged just after his death.
grep -a -A1 '^Characters: Guard Captain (102) died' "$work/first.log" |
  grep -q -a -E '^Bullet: kind 0 of Marra hit Guard Captain at bone [0-9]+: health [0-9.]+ -> 0\.00$' ||
  fail "her pistol did not kill the captain"
# The results are the tracker's: the deck log's 1000 points, the two boxes of pistol rounds' 500 each (ammunition
# pick-ups, taken as she passes one in room 2 and on the passage's far landing), the guard's 50, the keycard's 500 and
# the captain's 50 (shot dead by her pistol at door 0), both of the act's counted collectables.
results="$(grep -a -m1 '^Results: ' "$work/first.log" || true)"
[[ "$results" =~ ^Results:\ score\ 2600,\ time\ [0-9]+:[0-5][0-9],\ collectables\ 2\ of\ 2,\ achievements\ [0-9]+$ ]] ||
  fail "the results line: \"$results\""
grep -q -a '^Stats: act 0 ended: total 2600$' "$work/first.log" || fail "the act did not end in the statistics"
grep -q -a '^\[FLASH\] Main menu: Scores shown, score 2600$' "$work/first.log" || fail "the score page did not show"
grep -q -a '^\[FLASH\] Main menu: Scores closed$' "$work/first.log" || fail "the score page was not closed"
# Room 3's construction robot is in play on her way: its character comes in once its room does, and with her in its
# reach and bearing window it turns its arm to her, lights her with its beam and strikes. Each wind-up starts lined
# up on her (the arm within 5 degrees of her bearing, the bearing inside the window of -70 to 70, she within its
# strike range of 800), and each strike is followed by its recovery.
robot="$(grep -a -E '^(Characters: NPC 9105 attached|AI: robot 104 )' "$work/first.log" || true)"
[ "$(grep -c '^Characters: NPC 9105 attached (pool 4)$' <<<"$robot")" -ge 1 ] || fail "the robot's character never came in"
grep -q -E '^AI: robot 104 beam on \(cone [3-6]\.[0-9], yaw error [0-8]\.[0-9], player at [0-9]+\)$' <<<"$robot" ||
  fail "the robot's beam never lit her: $(echo "$robot" | tr '\n' ';')"
strikes="$(grep -c '^AI: robot 104 arm strike ' <<<"$robot" || true)"
[ "$strikes" -ge 1 ] || fail "the robot never struck at her: $(echo "$robot" | tr '\n' ';')"
[ "$(grep -c '^AI: robot 104 arm recover ' <<<"$robot" || true)" -ge "$strikes" ] || fail "a strike without its recovery"
awk '/^AI: robot 104 arm wind-up / {
       match($0, /yaw -?[0-9.]+ to/); yaw = substr($0, RSTART + 4, RLENGTH - 7) + 0
       match($0, /player at [0-9]+/); d = substr($0, RSTART + 10, RLENGTH - 10) + 0
       match($0, /bearing -?[0-9.]+/); b = substr($0, RSTART + 8, RLENGTH - 8) + 0
       e = yaw - b; if (e < 0) e = -e; a = b < 0 ? -b : b
       if (e >= 5 || a > 70 || d > 800) { print "not lined up: " $0; bad = 1 }
       n++ }
     END { if (!n) print "no wind-up"; exit (bad || !n) }' <<<"$robot" || fail "a robot wind-up not on her"
# Back at the main menu after the score page, the menu shows over the act's rooms again: the act read afresh for it,
# and its title-screen sequence started with the main-menu camera, as at the start (before, only the first menu had
# its background; the later ones showed over a cleared frame).
after_end="$(sed -n '/^Playthrough: results at frame /,$p' "$work/first.log")"
grep -q -a '^Menu background: Act1.dat read for the main menu$' <<<"$after_end" ||
  fail "the act was not read for the menu after the play-through"
after_close="$(sed -n '/^Playthrough: end at frame /,$p' <<<"$after_end")"
grep -q -a '^Menu background: sequence "EP1-MainMenu_PC" started$' <<<"$after_close" ||
  fail "the menu after the play-through has no background"
# And it begins as the first menu does: play's pooled lights went back with the level, and its last view with them,
# so the menu's first query lends none of the lights of the rooms play ended in (it lent them, the first none).
first_menu_lights="$(grep -a -m1 '^Region visuals: ' "$work/first.log" | grep -o -E '[0-9]+ of [0-9]+ pooled lights lent' || true)"
menu_lights="$(grep -a -m1 '^Region visuals: ' <<<"$after_close" | grep -o -E '[0-9]+ of [0-9]+ pooled lights lent' || true)"
[ "$first_menu_lights" = "0 of 96 pooled lights lent" ] && [ "$menu_lights" = "$first_menu_lights" ] ||
  fail "the menu after play: \"$menu_lights\", the first menu: \"$first_menu_lights\""
# The lights its view is then lent are the first menu's, each where the act puts it with its colour and reach.
first_lent="$(grep -a -m1 '^Region lights: ' "$work/first.log" || true)"
menu_lent="$(grep -a -m1 '^Region lights: ' <<<"$after_close" || true)"
[[ "$first_lent" =~ ^Region\ lights:\ [1-9][0-9]*\ lent ]] && [ "$menu_lent" = "$first_lent" ] ||
  fail "the lights lent to the menu after play: \"$menu_lent\", to the first menu: \"$first_lent\""
# The water table went with the level too: the menu's builds its own from the act, with the act's levels, as the
# first menu did (it stepped on with play's table before). Once the water runs, the regions the menu's view builds
# (0, 1 and 3) stand at the same levels in both menus: room 1's water where the act puts it, not where play left it.
first_table="$(grep -a -m1 '^Water levels: table built ' "$work/first.log" || true)"
menu_table="$(grep -a -m1 '^Water levels: table built ' <<<"$after_close" || true)"
[ -n "$first_table" ] && [ "$menu_table" = "$first_table" ] ||
  fail "the menu after play's water table: \"$menu_table\", the first menu's: \"$first_table\""
# The level's end took the physics world down with every body on it (the pooled characters' and the player's
# included), so the menu's act has no world, as the first menu has none: none of its regions gets collision and none of
# its items or doors a body (before, the world lived on, and the items in room 1's water floated under the menu).
grep -q -a -E '^Physics: the world ended with the level: 0 bodies and [0-9]+ shapes live$' <<<"$after_end" ||
  fail "the level's end: $(grep -a '^Physics: the world ended' <<<"$after_end" || echo 'no line')"
after_world="$(sed -n '/^Physics: the world ended with the level: /,$p' <<<"$after_end")"
grep -a -E '^Physics: (region -?[0-9]+ collision built|[0-9]+ (door and window parts|content items of loaded regions) got bodies)' \
  <<<"$after_world" && fail "the menu after play built physics on the menu's act"
menu_levels() { grep -a -A5 "^Frame $1: qenta.waterlevels\$" "$work/first.log" | grep -a -E '^region [013]: ' || true; }
[ "$(menu_levels 30 | wc -l)" -eq 3 ] && [ "$(menu_levels 4050)" = "$(menu_levels 30)" ] ||
  fail "the water levels in the menu after play: $(menu_levels 4050 | tr '\n' ';') in the first: $(menu_levels 30 | tr '\n' ';')"
# The first menu loads the sprites the act's particle definitions name before its asset packs, as play does, so the
# packs' sprite entries find their textures there too (they found none at the first menu, and room 1's effects had
# no sprite there until play had loaded them).
first_menu="$(sed -n '1,/^Menu background: Act1.dat read for the main menu$/p' "$work/first.log")"
first_packs="$(grep -a -m1 '^Asset packs: ' <<<"$first_menu" || true)"
grep -q -a -E '^Particle systems: [1-9][0-9]* sprites loaded for ' <<<"$first_menu" &&
  [[ "$first_packs" =~ ,\ [1-9][0-9]*\ textures, ]] || fail "the first menu's asset packs: \"$first_packs\""
# The frame-time record holds every frame of play and only those: as many as the player counted.
play_frames="$(grep -a -m1 -o -E '^Player: [0-9]+ frames' "$work/first.log" | grep -o -E '[0-9]+' || true)"
grep -q -a -E "^Frame time: null device, play: mean [0-9.]+ ms, 95th [0-9.]+ ms, most [0-9.]+ ms over ${play_frames:-none} frames; its thread's processor [0-9.]+ ms$" \
  "$work/first.log" || fail "no frame-time line over the ${play_frames:-?} frames of play"
grep -q -a -E '^Frame time: null device, heaviest region [0-9]+: 95th [0-9.]+ ms' "$work/first.log" ||
  fail "no heaviest region in the frame-time lines"
# Deterministic to the last line: the pad replay waits with the world's clock (for her first step after the load),
# so every milestone, the score page's close included, comes at the same frame in both runs.
lines="$(grep -a '^Playthrough: ' "$work/first.log")"
again="$(grep -a '^Playthrough: ' "$work/second.log")"
[ "$lines" = "$again" ] || fail "the second run differs: $(echo "$again" | tr '\n' ';') after $(echo "$lines" | tr '\n' ';')"
# And between the milestones: the actors and their brains agree at every digest (each 30 frames of play), so a
# run parted by the machine's load (a background result taken a frame late) shows even when it reconverges. The
# shared random's word is left out: only the effects and sounds draw from it.
digests() { grep -a '^Replay: frame ' "$work/$1.log" | sed -E 's/, random [0-9a-f]+\)$/)/'; }
[ "$(digests first | wc -l)" -ge 120 ] || fail "too few digest lines: $(digests first | wc -l)"
[ "$(digests first)" = "$(digests second)" ] ||
  fail "the runs part at: $(diff <(digests first) <(digests second) | grep -a -m1 '^>' | cut -c3-)"
echo "$results; $(grep -a '^Playthrough: end' "$work/first.log")"
