#pragma once
// What the game's sound system asks of the subsystems that own actors, characters, behaviour graphs, the player
// and the water: one table of function slots per owner, filled by the owner when it lands. Every slot may be null;
// the helpers below answer for an empty slot with "none": no actors, no player, no character, no water (surface
// -1e8). The game flow's values are read directly (game/game_flow.h, game/region_lists.h).
#include <cstdint>

#include "app/core/maths.h"

class CriticalSection;
class PhysRigidBody;

// The owners' own records, seen here only through their slots.
class CActor;
class CAIController;
struct CharacterController;

#include "ai/actors/ai_enums.h"
#include "world/water_surface.h"

struct CharacterContactEffect;

// The AI event record built for each hearer, as the sound system keeps it; the AI's own is AIEvent.
struct SoundAIEvent {
    int32_t kind;
    int32_t desc;
    Vec4 position;
    const CActor* ignore;
    int32_t reserved;
    float radius;
    Vec4 direction;
    const CActor* source;
};
struct AIStimulus {
    SoundAIEvent event;
};

// AI actors and controllers.
struct QenSoundAIHooksTable {
    int (*liveCount)();                // live-actor slots in use, walked in slot order below this count
    CActor* (*liveActor)(int slot);    // null for an empty slot
    CActor* (*getActor)(int32_t handle);
    CActor* (*getPlayer)();
    CActor* (*findActorById)(int32_t id);  // an owner id: the actor's handle (the player's is the player object index)
    CActor* (*findActorByName)(const char* name);
    CAIController* (*controller)(CActor* actor);
    CharacterController* (*character)(CActor* actor);
    int (*position)(const CActor* actor, Vec4* out);
    int (*isDead)(const CActor* actor);
    float (*air)(const CActor* actor);
    float (*stun)(const CActor* actor);
    int32_t (*type)(const CActor* actor);
    int32_t (*weapon)(const CActor* actor);
    int32_t (*runningId)(const CActor* actor);
    int32_t (*controllerActorId)(const CAIController* controller);
    int (*isInvestigating)(const CAIController* controller);
    int (*knowsEnemy)(const CAIController* controller, const CActor* enemy);
    void (*makeAIEvent)(const Vec4& position, const Vec4* direction, const CActor* source, float radius, SoundAIEvent* out,
                        int32_t kind, int32_t desc, const CActor* ignore);
    void (*broadcastEvent)(const SoundAIEvent& event);
    void (*copyStimulus)(AIStimulus* out, const SoundAIEvent& event);
    void (*onEvent)(CAIController* controller, const AIStimulus& stimulus);
    // The actor's last sound-event code (its sound-event timer back to 0).
    void (*setSoundEventState)(CActor* actor, int32_t code);
    // The owner id of an actor (its handle); the ragdoll and death countdown of the actor.
    int32_t (*actorId)(const CActor* actor);
    int (*isRagdoll)(const CActor* actor);
    int (*isCountingDown)(const CActor* actor);
    // The live actor whose character it is (the player's too); null none.
    CActor* (*actorOfCharacter)(const CharacterController* c);
    // The damage of a physical impact of that speed; negative when the hit hurt, 0 when it did nothing.
    float (*applyImpactDamage)(CActor* actor, float speed);
    // A moving content item struck the actor: the contact point (game units), the unit push into it, the item's
    // speed into it (metres a second), its mass (kg) and content index.
    float (*takeCollisionDamage)(CActor* actor, const Vec4& point, const Vec4& direction, float speed, float mass,
                                 int32_t content);
    // The antagonist's damage window: 1 while open, with its damage range (game units).
    int (*damageWindow)(const CActor* actor, float* range);
    // The first word of the actor's hit-bone entry nearest to the point (game units), the distance beside it; -1
    // without a character or entries.
    int32_t (*nearestHitBone)(const CActor* actor, const Vec4& point, float* distance);
    // The actor's own cough flag.
    int (*coughFlag)(const CActor* actor);
};
extern QenSoundAIHooksTable g_QenSoundAIHooks;

// Character controller.
struct QenSoundCharacterHooksTable {
    int32_t (*soundBone)(const CharacterController* c);  // -1 none
    int32_t (*swimBone)(const CharacterController* c);
    int (*boneModelPosition)(const CharacterController* c, int bone, Vec4* out);    // physics units
    int (*ragdollBodyTranslation)(const CharacterController* c, int bone, Vec4* out);  // physics units
    int (*isInState)(const CharacterController* c, int state);
    int (*isInCover)(const CharacterController* c);
    float (*mass)(const CharacterController* c);
    uint32_t (*flags)(const CharacterController* c);
    float (*speed)(const CharacterController* c);
    int (*facing)(const CharacterController* c, Vec4* out);
    float (*behaviourVariable)(const CharacterController* c, int variable);
    // The bones of a pair (0 hands, 1 feet), -1 where the character lacks one; 0 without a pair.
    int (*bonePair)(const CharacterController* c, int pair, int32_t out[2]);
    int32_t (*bodyBone)(const CharacterController* c);  // -1 none
    int32_t (*boneCount)(const CharacterController* c);
    // The ragdoll's rigid bodies, the ragdoll bone a body follows (-1 none) and the owner the character names
    // (its actor's handle, -1 none).
    int32_t (*ragdollBodyCount)(const CharacterController* c);
    PhysRigidBody* (*ragdollBody)(const CharacterController* c, int32_t body);
    int32_t (*ragdollBoneOfBody)(const CharacterController* c, int32_t body);
    int32_t (*ownerNumber)(const CharacterController* c);
    // The ragdoll is active; a marked contact's normal (physics units) for the power swim.
    int (*isRagdollActive)(const CharacterController* c);
    void (*powerSwimImpact)(CharacterController* c, const Vec4& normal);
    // The linear velocity (physics units) of the ragdoll body of a bone; 0 without one.
    int (*boneBodyVelocity)(const CharacterController* c, int bone, Vec4* out);
};
extern QenSoundCharacterHooksTable g_QenSoundCharacterHooks;

// Behaviour events of the character's graph. The callback runs on every step while the event's state runs.
using BehaviourStepFn = void (*)(CharacterController* behaviour);
struct QenSoundBehaviourHooksTable {
    int (*sendEventOnce)(CharacterController* c, int event, BehaviourStepFn callback);
    void (*setLipSyncVariable)(CharacterController* c, float value);
};
extern QenSoundBehaviourHooksTable g_QenSoundBehaviourHooks;


// Water.
struct QenSoundWaterHooksTable {
    CriticalSection* (*gridLock)();
    float (*surfaceHeight)(const Vec4& point);  // game units; -1e8 where no grid covers the point
    int (*isRegionWaterFlowing)(int region);
    float (*regionWaterFlow)(int region);
    float (*regionWaterValue)(int region);
    int (*flowSourceCount)(int region);
    // Flow source i of the region (strength, level, position, its two end points); 0 when there is none.
    int (*flowSource)(int region, int i, struct QenFlowSource* out);
    // The bounding box of the region's water record (minimum x, y, z, w, then maximum); 0 without one.
    int (*regionWaterBox)(int region, float out[8]);
    // The water powers let a character's impact damage the content item (their held content, nothing blocking).
    int (*acceptsImpactDamage)(int content);
};
extern QenSoundWaterHooksTable g_QenSoundWaterHooks;

// The answers, "none" for an empty slot.
namespace QenOwners {
int LiveCount();
CActor* LiveActor(int slot);
CActor* Player();
CActor* FindActorById(int32_t id);
CActor* FindActorByName(const char* name);
CAIController* Controller(CActor* a);
CharacterController* Character(CActor* a);
int Position(const CActor* a, Vec4* out);
int IsDead(const CActor* a);
float Air(const CActor* a);
float Stun(const CActor* a);
int32_t Type(const CActor* a);
int32_t RunningId(const CActor* a);
int32_t ActorId(const CActor* a);  // -1 without an actor or an answer
int IsRagdoll(const CActor* a);
int IsCountingDown(const CActor* a);
CActor* ActorOfCharacter(const CharacterController* c);
float ApplyImpactDamage(CActor* a, float speed);  // 0 without an answer
float TakeCollisionDamage(CActor* a, const CharacterContactEffect& strike);  // 0 without an answer
int DamageWindow(const CActor* a, float* range);
int32_t NearestHitBone(const CActor* a, const Vec4& point, float* distance);
int IsRagdollActive(const CharacterController* c);
void PowerSwimImpact(CharacterController* c, const Vec4& normal);
int BoneBodyVelocity(const CharacterController* c, int bone, Vec4* out);
int32_t BodyBone(const CharacterController* c);  // -1 none
int AcceptsImpactDamage(int content);
int CoughFlag(const CActor* a);
int32_t BoneCount(const CharacterController* c);
int32_t RagdollBodyCount(const CharacterController* c);
PhysRigidBody* RagdollBody(const CharacterController* c, int32_t body);
int32_t RagdollBoneOfBody(const CharacterController* c, int32_t body);
int32_t OwnerNumber(const CharacterController* c);
float CharacterMass(const CharacterController* c);
float GlobalFearLevel();
int CollisionSoundSwitch();
int32_t ControllerActorId(const CAIController* c);
int IsInvestigating(const CAIController* c);
int KnowsEnemy(const CAIController* c, const CActor* enemy);
void MakeEvent(const Vec4& position, const Vec4* direction, const CActor* source, float radius, SoundAIEvent* out,
               int32_t kind, int32_t desc, const CActor* ignore);
void BroadcastEvent(const SoundAIEvent& e);
void Deliver(CAIController* c, const SoundAIEvent& e);

int32_t SoundBone(const CharacterController* c);
// The translation of the ragdoll body of a bone, in game units (x 100, y 100, z x -100, w 0); 0 without one.
int BoneGamePosition(const CharacterController* c, int bone, Vec4* out);
int IsInState(const CharacterController* c, int state);
// The global behaviour state of a character in its ragdoll.
constexpr int32_t kRagdollState = 7;
// A bone's world position in game units (x 100, y 100, z x -100, w 0); 0 without one.
int BoneModelGamePosition(const CharacterController* c, int bone, Vec4* out);
// The bones of a pair (0 hands, 1 feet); both -1 and 0 without one.
int BonePair(const CharacterController* c, int pair, int32_t out[2]);
// The character's facing in game axes (z negated); 0 without one.
int Facing(const CharacterController* c, Vec4* out);

int SendBehaviourEventOnce(CharacterController* c, int event, BehaviourStepFn callback);
void SetLipSyncVariable(CharacterController* c, float value);

uint32_t PlayerFlags();

// The water queries hold the grid lock for their own duration.
float SurfaceHeight(const Vec4& point);
int IsRegionWaterFlowing(int region);
float RegionWaterFlow(int region);
float RegionWaterValue(int region);
int FlowSourceCount(int region);
int FlowSource(int region, int i, struct QenFlowSource* out);
int RegionWaterBox(int region, float out[8]);
CriticalSection* WaterGridLock();

int IsSpeechBlocked();
int CheckpointRestorePending();
int WaterSimulationSwitch(int which);
int ViewpointRegions(int* out, int n);
int ActiveRegions(int* out, int n);
// The water ambience's master factor from the game flow: 0.7 while the state is 1, or is not 5 with a fade above
// 0; 1 otherwise.
float FlowMasterFactor();
}  // namespace QenOwners
