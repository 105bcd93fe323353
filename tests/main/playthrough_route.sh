# Sourced by the play-through test and tools/playthrough-trials.sh: the route's own lines in a log, in their order
# (repeats folded, and a room left and entered again with nothing of the route between: standing on a doorway's
# line, sliding along its jamb, her region goes to the next room's and back within a few frames), and the route the
# play-through walks.
playthrough_route() {
  grep -a -o -E '^(Collectables: 700[12] "[^"]*" collected|Checkpoint: "CurrentCheckpoint" saved|Player: in region [0-9]+ at|Characters: Guard \(101\) died|Objectives: "(REACH_ROOM3|OPEN_STORE)" state 1|Ladders: player (grabbed a ladder from the ground|left a ladder at the top)|Player: door [23] opened|Player: Default: (Abort -> Swimming|Swimming -> Default|Climbing -> Default)|Inventory: picked up Pistol rounds|Characters: player state [0-9]+ "Jog_Graph" -> 384 "Into_Controlled_Fall"|Characters: player state [0-9]+ "[^"]+" -> 227 "Swim_Cat_Climb"|Lua: Demo level end: the player is inside LevelEnd)' "$1" | uniq |
    awk '/^Player: in region/ && n >= 2 && l[n - 1] ~ /^Player: in region/ && l[n - 2] == $0 { n--; next }
         { l[n++] = $0 } END { for (i = 0; i < n; i++) print l[i] }' | tr '\n' ';'
}
playthrough_expected_route='Player: in region 0 at;Collectables: 7001 "Deck log" collected;Checkpoint: "CurrentCheckpoint" saved;'
playthrough_expected_route+='Player: in region 1 at;Inventory: picked up Pistol rounds;Characters: Guard (101) died;'
playthrough_expected_route+='Checkpoint: "CurrentCheckpoint" saved;'
playthrough_expected_route+='Objectives: "REACH_ROOM3" state 1;Collectables: 7002 "Captain'"'"'s keycard" collected;Player: in region 0 at;'
playthrough_expected_route+='Ladders: player grabbed a ladder from the ground;Ladders: player left a ladder at the top;'
playthrough_expected_route+='Player: in region 0 at;Player: door 2 opened;Player: in region 3 at;'
playthrough_expected_route+='Objectives: "OPEN_STORE" state 1;Player: door 3 opened;Player: in region 4 at;'
# She climbs out of the pool once, by the hands at the shelf beside the far steps: the catch from the swim at the
# surface takes the climb out of the water, which ends with her on foot on the shelf (she climbed out at the far steps
# before; on the tree with the doorway's lining and without the soldiers' half-second reaction she slipped back off
# them into the pool as a ragdoll and climbed out again). Her player state leaves the swim for the default state as
# the catch starts (the climb's decision then takes her into the climb). That line is new with the catch at the lip's
# south end beside the far steps, clear of the floating boom; on the swim's own tree, whose catch came 50 further
# north, the swim went into the climb without it (which of the two places makes the difference is not pinned down).
playthrough_expected_route+='Player: Default: Abort -> Swimming;Characters: player state 11 "Breaststroke" -> 227 "Swim_Cat_Climb";'
playthrough_expected_route+='Player: Default: Swimming -> Default;'
# Since the soldiers in their aimed stance turn on the spot to face her, the fights before go otherwise and the pad was
# walked again: on that walk she slips back into the pool from the shelf once after the climb and wades out again
# before the rounds (one more swim in and out); the route's goals and their order are unchanged.
playthrough_expected_route+='Player: Default: Climbing -> Default;'
playthrough_expected_route+='Player: Default: Abort -> Swimming;Player: Default: Swimming -> Default;'
playthrough_expected_route+='Inventory: picked up Pistol rounds;'
playthrough_expected_route+='Player: Default: Abort -> Swimming;Player: Default: Swimming -> Default;'
playthrough_expected_route+='Player: in region 3 at;Player: in region 0 at;'
playthrough_expected_route+='Characters: player state 2 "Jog_Graph" -> 384 "Into_Controlled_Fall";Player: in region 1 at;'
playthrough_expected_route+='Lua: Demo level end: the player is inside LevelEnd;'
