// The owners' slot tables of the game's sound system and their "none" answers.
#include "audio/game/game_sound_owners.h"

#include "audio/game/collision_listener.h"

#include "app/core/sync.h"
#include "game/game_flow.h"
#include "game/region_lists.h"
#include "player/player_record.h"

QenSoundAIHooksTable g_QenSoundAIHooks = {};
QenSoundCharacterHooksTable g_QenSoundCharacterHooks = {};
QenSoundBehaviourHooksTable g_QenSoundBehaviourHooks = {};
QenSoundWaterHooksTable g_QenSoundWaterHooks = {};

namespace QenOwners {

namespace {
const QenSoundAIHooksTable& AI() { return g_QenSoundAIHooks; }

// The water grid's lock around one query; none while the water has not landed.
class WaterQuery {
public:
    WaterQuery() : m_lock(g_QenSoundWaterHooks.gridLock ? g_QenSoundWaterHooks.gridLock() : nullptr) {
        if (m_lock) m_lock->Enter();
    }
    ~WaterQuery() {
        if (m_lock) m_lock->Leave();
    }
    WaterQuery(const WaterQuery&) = delete;
    WaterQuery& operator=(const WaterQuery&) = delete;

private:
    CriticalSection* m_lock;
};
}  // namespace

int LiveCount() { return AI().liveCount ? AI().liveCount() : 0; }
CActor* LiveActor(int slot) { return AI().liveActor ? AI().liveActor(slot) : nullptr; }
CActor* Player() { return AI().getPlayer ? AI().getPlayer() : nullptr; }
CActor* FindActorById(int32_t id) { return AI().findActorById ? AI().findActorById(id) : nullptr; }
CActor* FindActorByName(const char* name) { return AI().findActorByName ? AI().findActorByName(name) : nullptr; }
CAIController* Controller(CActor* a) { return a && AI().controller ? AI().controller(a) : nullptr; }
CharacterController* Character(CActor* a) { return a && AI().character ? AI().character(a) : nullptr; }
int Position(const CActor* a, Vec4* out) { return a && AI().position ? AI().position(a, out) : 0; }
int IsDead(const CActor* a) { return a && AI().isDead ? AI().isDead(a) : 0; }
float Air(const CActor* a) { return a && AI().air ? AI().air(a) : 1.0f; }
float Stun(const CActor* a) { return a && AI().stun ? AI().stun(a) : 0.0f; }
int32_t Type(const CActor* a) { return a && AI().type ? AI().type(a) : -1; }
int32_t RunningId(const CActor* a) { return a && AI().runningId ? AI().runningId(a) : -1; }
int32_t ActorId(const CActor* a) { return a && AI().actorId ? AI().actorId(a) : -1; }
int IsRagdoll(const CActor* a) { return a && AI().isRagdoll ? AI().isRagdoll(a) : 0; }
int IsCountingDown(const CActor* a) { return a && AI().isCountingDown ? AI().isCountingDown(a) : 0; }
CActor* ActorOfCharacter(const CharacterController* c) {
    return c && AI().actorOfCharacter ? AI().actorOfCharacter(c) : nullptr;
}
float ApplyImpactDamage(CActor* a, float speed) {
    return a && AI().applyImpactDamage ? AI().applyImpactDamage(a, speed) : 0.0f;
}
float TakeCollisionDamage(CActor* a, const CharacterContactEffect& e) {
    return a && AI().takeCollisionDamage ? AI().takeCollisionDamage(a, e.position, e.strikeDirection, e.strikerSpeed,
                                                                    e.strikerMass, e.content)
                                         : 0.0f;
}
int DamageWindow(const CActor* a, float* range) { return a && AI().damageWindow ? AI().damageWindow(a, range) : 0; }
int32_t NearestHitBone(const CActor* a, const Vec4& point, float* distance) {
    return a && AI().nearestHitBone ? AI().nearestHitBone(a, point, distance) : -1;
}
int IsRagdollActive(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.isRagdollActive ? g_QenSoundCharacterHooks.isRagdollActive(c) : 0;
}
void PowerSwimImpact(CharacterController* c, const Vec4& normal) {
    if (c && g_QenSoundCharacterHooks.powerSwimImpact) g_QenSoundCharacterHooks.powerSwimImpact(c, normal);
}
int BoneBodyVelocity(const CharacterController* c, int bone, Vec4* out) {
    return c && out && g_QenSoundCharacterHooks.boneBodyVelocity ? g_QenSoundCharacterHooks.boneBodyVelocity(c, bone, out)
                                                                 : 0;
}
int32_t BodyBone(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.bodyBone ? g_QenSoundCharacterHooks.bodyBone(c) : -1;
}
int CoughFlag(const CActor* a) { return a && AI().coughFlag ? AI().coughFlag(a) : 0; }
int AcceptsImpactDamage(int content) {
    return g_QenSoundWaterHooks.acceptsImpactDamage ? g_QenSoundWaterHooks.acceptsImpactDamage(content) : 0;
}
int32_t BoneCount(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.boneCount ? g_QenSoundCharacterHooks.boneCount(c) : 0;
}
int32_t RagdollBodyCount(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.ragdollBodyCount ? g_QenSoundCharacterHooks.ragdollBodyCount(c) : 0;
}
PhysRigidBody* RagdollBody(const CharacterController* c, int32_t body) {
    return c && g_QenSoundCharacterHooks.ragdollBody ? g_QenSoundCharacterHooks.ragdollBody(c, body) : nullptr;
}
int32_t RagdollBoneOfBody(const CharacterController* c, int32_t body) {
    return c && g_QenSoundCharacterHooks.ragdollBoneOfBody ? g_QenSoundCharacterHooks.ragdollBoneOfBody(c, body) : -1;
}
int32_t OwnerNumber(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.ownerNumber ? g_QenSoundCharacterHooks.ownerNumber(c) : -1;
}
float CharacterMass(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.mass ? g_QenSoundCharacterHooks.mass(c) : 0.0f;
}
float GlobalFearLevel() { return ::GlobalFearLevel; }
int CollisionSoundSwitch() { return ::CollisionSoundSwitch; }
int32_t ControllerActorId(const CAIController* c) {
    return c && AI().controllerActorId ? AI().controllerActorId(c) : -1;
}
int IsInvestigating(const CAIController* c) { return c && AI().isInvestigating ? AI().isInvestigating(c) : 0; }
int KnowsEnemy(const CAIController* c, const CActor* enemy) {
    return c && enemy && AI().knowsEnemy ? AI().knowsEnemy(c, enemy) : 0;
}

void MakeEvent(const Vec4& position, const Vec4* direction, const CActor* source, float radius, SoundAIEvent* out,
               int32_t kind, int32_t desc, const CActor* ignore) {
    if (AI().makeAIEvent) {
        AI().makeAIEvent(position, direction, source, radius, out, kind, desc, ignore);
        return;
    }
    *out = {};
    out->kind = kind;
    out->desc = desc;
    out->position = position;
    out->ignore = ignore;
    out->radius = radius;
    if (direction) out->direction = *direction;
    out->source = source;
}

void BroadcastEvent(const SoundAIEvent& e) {
    if (AI().broadcastEvent) AI().broadcastEvent(e);
}

void Deliver(CAIController* c, const SoundAIEvent& e) {
    AIStimulus s = {};
    if (AI().copyStimulus) AI().copyStimulus(&s, e);
    else s.event = e;
    if (c && AI().onEvent) AI().onEvent(c, s);
}

int32_t SoundBone(const CharacterController* c) {
    return c && g_QenSoundCharacterHooks.soundBone ? g_QenSoundCharacterHooks.soundBone(c) : -1;
}

int BoneGamePosition(const CharacterController* c, int bone, Vec4* out) {
    Vec4 p = {};
    if (!c || !g_QenSoundCharacterHooks.ragdollBodyTranslation ||
        !g_QenSoundCharacterHooks.ragdollBodyTranslation(c, bone, &p))
        return 0;
    *out = Vec4{p.x * 100.0f, p.y * 100.0f, p.z * -100.0f, 0.0f};
    return 1;
}

int IsInState(const CharacterController* c, int state) {
    return c && g_QenSoundCharacterHooks.isInState ? g_QenSoundCharacterHooks.isInState(c, state) : 0;
}

int BoneModelGamePosition(const CharacterController* c, int bone, Vec4* out) {
    Vec4 p = {};
    if (!c || bone < 0 || !g_QenSoundCharacterHooks.boneModelPosition ||
        !g_QenSoundCharacterHooks.boneModelPosition(c, bone, &p))
        return 0;
    *out = Vec4{p.x * 100.0f, p.y * 100.0f, p.z * -100.0f, 0.0f};
    return 1;
}

int BonePair(const CharacterController* c, int pair, int32_t out[2]) {
    out[0] = out[1] = -1;
    return c && g_QenSoundCharacterHooks.bonePair ? g_QenSoundCharacterHooks.bonePair(c, pair, out) : 0;
}

int Facing(const CharacterController* c, Vec4* out) {
    Vec4 f = {};
    if (!c || !g_QenSoundCharacterHooks.facing || !g_QenSoundCharacterHooks.facing(c, &f)) return 0;
    *out = Vec4{f.x, f.y, -f.z, 0.0f};
    return 1;
}

int SendBehaviourEventOnce(CharacterController* c, int event, BehaviourStepFn callback) {
    return c && g_QenSoundBehaviourHooks.sendEventOnce ? g_QenSoundBehaviourHooks.sendEventOnce(c, event, callback) : 0;
}

void SetLipSyncVariable(CharacterController* c, float value) {
    if (c && g_QenSoundBehaviourHooks.setLipSyncVariable)
        g_QenSoundBehaviourHooks.setLipSyncVariable(c, value > 0.0f ? value : 0.0f);
}

// The player's mode flags (0x100 the breathing mask on).
uint32_t PlayerFlags() { return g_Player.modeFlags; }

float SurfaceHeight(const Vec4& point) {
    if (!g_QenSoundWaterHooks.surfaceHeight) return kNoWaterSurface;
    WaterQuery lock;
    return g_QenSoundWaterHooks.surfaceHeight(point);
}

int IsRegionWaterFlowing(int region) {
    if (!g_QenSoundWaterHooks.isRegionWaterFlowing) return 0;
    WaterQuery lock;
    return g_QenSoundWaterHooks.isRegionWaterFlowing(region);
}

float RegionWaterFlow(int region) {
    if (!g_QenSoundWaterHooks.regionWaterFlow) return 0.0f;
    WaterQuery lock;
    return g_QenSoundWaterHooks.regionWaterFlow(region);
}

float RegionWaterValue(int region) {
    if (!g_QenSoundWaterHooks.regionWaterValue) return 0.0f;
    WaterQuery lock;
    return g_QenSoundWaterHooks.regionWaterValue(region);
}

int FlowSourceCount(int region) {
    if (!g_QenSoundWaterHooks.flowSourceCount) return 0;
    WaterQuery lock;
    const int n = g_QenSoundWaterHooks.flowSourceCount(region);
    return n < 0 ? 0 : n > 16 ? 16 : n;
}

int FlowSource(int region, int i, QenFlowSource* out) {
    if (!g_QenSoundWaterHooks.flowSource || !out) return 0;
    WaterQuery lock;
    return g_QenSoundWaterHooks.flowSource(region, i, out);
}

int RegionWaterBox(int region, float out[8]) {
    if (!g_QenSoundWaterHooks.regionWaterBox) return 0;
    WaterQuery lock;
    return g_QenSoundWaterHooks.regionWaterBox(region, out);
}

CriticalSection* WaterGridLock() { return g_QenSoundWaterHooks.gridLock ? g_QenSoundWaterHooks.gridLock() : nullptr; }

int IsSpeechBlocked() { return ::IsSpeechBlocked(); }
int CheckpointRestorePending() { return ::CheckpointRestorePending(); }
int WaterSimulationSwitch(int which) { return which == 0 || which == 1 ? WaterSimulationSwitches[which] : 0; }
int ActiveRegions(int* out, int n) { return GetActiveRegions(out, n); }
float FlowMasterFactor() {
    return GameFlowState == 1 || (GameFlowState != 5 && GameFlowStateFade > 0.0f) ? 0.7f : 1.0f;
}
int ViewpointRegions(int* out, int n) { return GetViewpointRegions(out, n); }

}  // namespace QenOwners
