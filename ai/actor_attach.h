#pragma once
// What an actor holds at its grips and where it can be hit: the grip table by actor type, the held-object
// placement by model, actor type and grip key, and the actor body's set-up when its character arrives (grips, hit
// zones, inventory, weapon). Bodies are bound and let go through the character's grip entries under the physics
// world lock. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// One grip of the grip table: its key and the bone it holds at.
struct ActorGrip {
    int32_t key;
    const char* bone;
};
// The grips of an actor type; 0 for a type without grips of its own.
int GetActorGrips(int32_t actorType, const ActorGrip** out);

// The placement of a held object relative to its grip: offset in metres and rotation as a quaternion (x, y, z, w).
// gripStyle is the NPC record's grip style (-1 none).
struct HeldPlacement {
    Vec4 offset;
    Vec4 rotation;
};
// The model of the player's pistol, which her weapon grip holds.
inline constexpr const char* kPlayerPistolModel = "LP5";
// Her hand-held device's model, the asset of the act's placed item her device entry holds.
inline constexpr const char* kPlayerDeviceModel = "ZEPT";
HeldPlacement GetHeldPlacement(const char* modelName, int32_t actorType, int32_t gripKey, int32_t gripStyle);

// CActor::ReleaseContent on every live actor.
void ReleaseContentEverywhere(int32_t contentIndex);
// The map's notice of a content record leaving its table (QenMapGameHooks.contentRemoved): every live actor lets go
// of the record's body and drops its references to it (CActorManager::BroadcastContentRemoved), and a content link
// to the table's last record, which takes the freed index, follows it there.
void OnMapContentRemoved(uint32_t uid, int32_t index, int32_t last);
// Fills the notice; the AI manager's start-up calls it.
void InstallActorContentNotices();
// Once a frame of the AI update, for every live actor: bodies still to bind are bound to their grips, and carried
// and held content follows the actor.
void UpdateActorBodies();

// The tests the player's aim asks of an actor's hit zone (a bone key of its character's skeleton). The zone test:
// the zone is one of the actor's zones, a hit there counts (its weight is above 0) and the character has its bone.
// The threat test: the actor is alive and no friend of the player, and a hit at the zone counts (zone -1: the
// actor as a whole).
bool IsActorZoneAimable(const CActor& actor, int32_t zone);
bool IsActorThreatAtZone(const CActor& actor, int32_t zone);

// The body of an actor whose character has just been given to it: its grips, hit zones, inventory and the weapon
// the inventory arms it with. Logs one line.
void SetUpActorBody(CActor& actor);
