#pragma once
// The controller table: every controller of the level in one fixed table of 512 entries, made by kind into the
// first free entry and released only all together at level end, so that within one level set-up the controllers
// fill entries 0 .. count-1 without gaps. The table owns them; an actor reaches its own through m_pController.
// Main thread (level set-up and clear also run on the game flow's background thread, under the AI level lock).
#include <cstdint>

class CAIController;
class CActor;

constexpr int kControllerTableSize = 512;
struct AIControllerTable {
    CAIController* entries[kControllerTableSize];
    int32_t count;
};
AIControllerTable& GetControllerTable();

// A controller of the kind (an ObjectType: 0 player, 1 Cindral, 4 Passenger, 5 Incidental, 6 Engineer, 8 Pyra,
// 9 construction robot, 10 gun turret, 11 Pyra head) in the first free entry, initialised, its kind stored after
// Init. Null, with the table untouched, when the kind has no class, the table is full or the allocation fails.
CAIController* CreateController(int32_t kind);
// The controller kind that drives an actor type (the player's, the factions', the boss's ...); -1 none.
int32_t ControllerKindOfActorType(int32_t actorType);
// Every controller destroyed and freed, its actor let go of it; the table empty. Level clear runs it, and level
// set-up again for what a path without a level clear (the checkpoint respawn) left.
void ReleaseAllControllers();

// An NPC actor of the type in the actor table, with a controller of the type's kind carrying the NPC record (its
// handle key); null when either table is full or the type has no controller class. For the actors the map's state
// blocks and the scripts make outside the level set-up.
CActor* CreateNpcActor(int32_t actorType, const char* name, int32_t npcRecord);
