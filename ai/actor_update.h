#pragma once
// The actor update's steps beyond the body's: the stun countdown, the weapon object's upkeep and its drop at death,
// and the respawn of dead non-player characters at points of their NPC record that the camera has not seen for a
// while. Each humanoid's points are measured by a small task on its own "RespawnVisibility" task list every eighth
// AI frame; the update reads the timers the task writes. Main thread but for the task.
#include <atomic>
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CAIController;
class ZWMap;
struct AreaTrigger;

// A respawn point of an NPC record: where the NPC stands and faces after respawning, and its visibility timer (0 or
// above: usable; -2, -1 in combat arenas: seen at the last check). Written by the task, read by the update.
struct RespawnPoint {
    Vec3 position;
    Vec3 direction;
    std::atomic<float> timer{0.0f};
};
constexpr int kMaxRespawnPoints = 16;
struct NpcRespawnPoints {
    RespawnPoint points[kMaxRespawnPoints];
    int32_t count = 0;
    int32_t lastUsed = -1;
};

// The record's points (null for a record outside the table); the table grows to the map's NPC records.
NpcRespawnPoints* GetNpcRespawnPoints(int32_t npcRecord);
// A point added to the record (the place the level set the NPC at); false when the record is full or unknown.
bool AddNpcRespawnPoint(int32_t npcRecord, const Vec3& position, const Vec3& direction);
// The timer of point i; i must be 0..count-1.
float GetRespawnPointTimer(const NpcRespawnPoints& record, int32_t i);
const RespawnPoint* GetRespawnPoint(const NpcRespawnPoints& record, int32_t i);

// What the visibility test sees: the camera's place and view volume.
struct RespawnView {
    Vec3 eye;
    ConvexVolume frustum;
};
// The current camera's view; false without one.
bool CurrentRespawnView(RespawnView& out);
// One check of the record's points from the view over `seconds` since the last: a point outside the view, or in
// view with the map's floor between it and the ray's end 180 below, and 800 or more from the eye gains 8 x seconds;
// any other is set to -2 (-1 in an arena).
void CheckRespawnVisibility(ZWMap* map, NpcRespawnPoints& record, const RespawnView& view, float seconds, bool arena);

// The update's steps for one actor after its body step (ai/actor_health.cpp): the stun countdown, the weapon
// object, the visibility task (every eighth AI frame by running id), the drop at death, the get-up and the respawn.
void UpdateActorStep(CActor& actor, float frameTime);
// A respawn point the controller's team may use: inside its team's zone and not enclosed by the edges of its team's
// mesh (a point off the mesh, or in a region without one).
bool IsRespawnPointInTeamArea(const CAIController& controller, const Vec3& point);
// The water's knock-down taken (m_bPickedUpByWater): a living non-player actor is stunned for 5 s and says
// "PickedUpByWater"; true when taken. Its frame runs no countdown.
bool UpdateWaterPickUp(CActor& actor);
// The head look's weight (m_fLookAtBlend) moved toward its target by the frame time, one unit a second, never past it.
void UpdateLookAtBlend(CActor& actor, float frameTime);
// The head look handed to the actor's character each update: along m_vLookAtDirection while a look task holds the
// blend target at 0 and the actor lives, else switched off (the direction still given). True when on and the
// character has a look-at.
bool UpdateHeadLook(CActor& actor);
// A burning animation (AN_OnFire, ..Walk, ..Run, ..Attack) of an actor no longer burning nor exposed to the kind-2
// status, once its "On Fire" line is free again: a living non-player actor stands (AN_CrouchTarget while its
// controller crouches with crouch time left) and its controller's burning tasks go. True when ended.
bool UpdateBurningAnimation(CActor& actor);
// The stun countdown of one frame: a dead actor's ends at once; one that just ended on a living actor above the
// water says "Stunned_Recover".
void UpdateStunCountdown(CActor& actor, float frameTime);
// A living non-player actor whose character lies limp (its ragdoll state) with no stun left is asked to get up
// (AN_GetUp, unless it rolls or throws a grenade; an escaping controller notes it). True when asked.
bool UpdateGetUp(CActor& actor);
// The area triggers around the player that steer respawns (over the active regions): the last one with flag
// 0x1000 that holds the player is the exclusion box, the last with 0x800 the respawn box; null none.
struct RespawnBoxes {
    const AreaTrigger* exclusion = nullptr;
    const AreaTrigger* respawn = nullptr;
};
RespawnBoxes FindRespawnBoxes(ZWMap& map, const Vec3& player);
// An actor belongs to the respawn box when one of its record's points lies in it.
bool BelongsToRespawnBox(const NpcRespawnPoints& record, const RespawnBoxes& boxes);
// A living non-player actor of the respawn box standing outside it and out of the view is taken for a respawn
// (awaiting, health 0); true when taken. No view: nothing.
bool UpdateRecycling(CActor& actor, const RespawnBoxes& boxes, const RespawnView* view);
// The respawn of a dead non-player actor (a point in the respawn box when the actor belongs to one, none in the
// exclusion box): true when it was placed at one of its record's points this frame.
bool UpdateRespawn(CActor& actor, float frameTime);

// Every visibility check pushed so far has finished.
void WaitForRespawnChecks();
// Level end: every respawn task finished and its list freed before the actors go, and the record points emptied.
void EndLevelRespawns();
// The level's end, once the actors and their lights are gone: "AI: carried lights: N projectors made (U without a
// free slot of the 16), F freed, drawn in D frames" when any was made; the counts start again.
void ReportCarriedLightProjectors();
// The console command "qenta.killactor ID [SECONDS]" (kills the actor when the AI clock reaches SECONDS) and the
// end-of-level counts; 1 when registered.
int InstallActorUpdate();

struct ActorUpdateCounts {
    uint32_t visibilityTasks, respawns, recycled, stunsEnded, getUps, waterPickUps, lookBlendsReached, burningEnded;
    uint32_t headLooksOn, headsTurned;  // updates with the head look on; of those, with the look applied at half or more
};
const ActorUpdateCounts& GetActorUpdateCounts();
// The visibility checks whose task has run to its end (every one pushed, once the level has ended).
uint32_t GetFinishedVisibilityChecks();
