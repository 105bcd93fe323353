#pragma once
// The player's use of the map's doors: one use record per door of the live map, taken from the door (its flags,
// access level, key collectable and opening) each time the player aims at it, and the marks a use leaves written
// back to the door afterwards (a blocked or refused use becomes the door's scan request, so its scanner sweeps the
// player). The connection test, the door's operation for the player and the device letting go of the door it holds.
#include <cstdint>

struct PlayerDoorUse;

// Fills the player's four door entries.
void InstallPlayerDoorServices();

// The use record of the door an edge carries (null: no such edge or no door on it); its map fields are read anew.
PlayerDoorUse* PlayerDoorOfEdge(int32_t edge);
// The door index of a use record, -1 when it is not one of the table's.
int32_t PlayerDoorIndex(const PlayerDoorUse& use);
// After the player's update: each record's use state goes to its door as the scan request and is cleared. Returns
// the records written.
int WriteBackPlayerDoorUses();
// Forgets every record (a new map).
void ResetPlayerDoorUses();
