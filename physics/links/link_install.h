#pragma once
// The links in the running game: the step's hooks, the map's link hooks, the game update's phase
// "Update4_1", the area change, the start of play, respawns and resets, the checkpoint section and
// the script commands on link records.
#include <cstdint>

// 1 when every registration took.
int InstallPhysicsLinks();

// The script and graph commands on link records, in their least form (record indices of the current
// area): enable clears 0x80 and queues the record when its region is active (a kind-5 link on a
// spline first takes its elapsed time from the spline point nearest to its position); disable sets
// 0x80 and queues its deactivation; pause and resume a mover; send a mover onto another path.
int LinkEnable(int record);
int LinkDisable(int record);
int LinkPauseMover(int record, int pause);
int LinkSwitchPath(int record, int nextRecord, int mode);
// The graph commands on a rope (0 when the record has no rope): snap it at a segment (`SnapRope`,
// under the physics write lock, as the step cuts it), and tie it to another link record with a value.
int LinkSnapRope(int record, int segment);
int LinkRopeTo(int record, int otherRecord, float value);
