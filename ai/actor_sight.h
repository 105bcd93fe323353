#pragma once
// Proximity and sight between actors (the members live on CActor: CanSeePoint, GetFootPosition, GetEyePoint).
#include "app/core/maths.h"

class CActor;

// The nearest of the list's actors to p: active humanoids only, in p's region when sameRegion is set (the region
// of the rectangle at p; -1 when none), never the player with skipPlayer, never a dead one with aliveOnly; ties
// go to the earlier entry; nothing 100000 units or more away. Null when none.
CActor* FindNearestActor(int count, CActor* const* list, bool sameRegion, bool skipPlayer, bool aliveOnly,
                         const Vec3& p);
// The nearest non-player humanoid of the live actor table in p's region.
CActor* FindNearestNpc(const Vec3& p);

// Once per AI update: each NPC with a body looks for the player's actor on its think frame (its id modulo 8 is the
// AI frame phase) through CanSeeActor; the first time a sight line reaches her body in a level is logged with her
// visibility and whether she was seen. Sightings are forgotten with the level.
void AIWatchPlayerSightings();
void ResetAIPlayerSightings();
// How many NPCs a sight line has joined to the player's actor since the level began.
int AIPlayerSightingCount();

// The actors' body hooks the AI fills itself (the bump of a touched body).
void InstallActorBodyHooks();
