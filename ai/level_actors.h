#pragma once
// The level's actors: at each level set-up the player's actor (running id 100, "Marra") with its player controller,
// and one NPC, a pawn and a controller of its team's kind, for every NPC record of the current area's teams that the
// area's "Initial" list places. The map's records are outside input: a name that does not fit the actor's name field
// is refused with a message and makes no actor.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class QenMap;

// Called by AIBeginLevel after the actor table was reset; prints the actors it made. The number made.
int CreateLevelActors();
// The player's actor and controller from the record "Marra"; null without the record or with the tables full.
CActor* SetUpPlayer(QenMap& map);
// An NPC of the team kind (NpcKind) in the team list's entry `team` (negative: no team), placed at `position` and,
// for the kinds that face, facing `facing`. Null when the kind makes nothing, the team is past its list, the record's
// name is refused or the actor table is full; a full controller table leaves the pawn without a controller.
CActor* CreateLevelNpc(int32_t kind, int team, const Vec3& position, const Vec3& facing, int32_t npcRecord);
// A spawn point of the actor's NPC record drawn as the level set-up draws one (RandomInt over the record's points in
// the area's "Initial" list): its position and its facing's yaw (radians); false when the record has none.
bool DrawRecordSpawnPoint(const CActor& actor, Vec3* position, float* yaw);
// A checkpoint's restore of the actors reaches the level's records and the controllers through
// g_ActorCharacterHooks: the spawn-point draw and CAIController::Reset.
void InstallLevelActorRestore();
// The record's flag word has the "Initial" (bit 28) or "Script" (bit 29) bit; false outside the records.
bool IsNpcInScriptLists(int32_t npcRecord);
