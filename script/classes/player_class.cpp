// "PlayerObject": the live actors of the actor table by running id, the player and the
// non-player characters. The Cindral rows read the combat controller of a non-player character;
// the actor table's brains carry none yet, so they answer as for a character without one.
#include <cmath>

#include "app/engine_frame.h"
#include "app/input.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "script/classes/placed_objects.h"
#include "script/classes/player_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

// The head stands this far above an actor's position until characters give their tracked bones.
constexpr float kHeadHeight = 170.0f;

CActor* Actor(const ScriptValueBlock& a, int i = 0) { return FindScriptActor(a, i); }
CActor* Npc(const ScriptValueBlock& a) {
    CActor* actor = Actor(a);
    return actor && actor->m_eType == ActorType_Cindral ? actor : nullptr;
}
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
Vec3 Head(const CActor& actor) { return MakeVec3(actor.m_vPosition.x, actor.m_vPosition.y, actor.m_vPosition.z - kHeadHeight); }

void PlayerGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddVector(WorldToScript(V4(actor->GetPosition())));
}
void PlayerGetHeadPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddVector(WorldToScript(V4(Head(*actor))));
}
void PlayerGetDirection(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddVector(V4(actor->m_vLook));
}
void PlayerToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    if (!actor) return;
    char name[sizeof actor->m_szName + 1] = {};
    for (size_t k = 0; k < sizeof actor->m_szName && actor->m_szName[k]; ++k) name[k] = actor->m_szName[k];
    r.AddString(name);
}
void PlayerGetAlertLevel(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(float(CindralAlertLevel())); }
void PlayerGetProximity(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(DistanceToNearestCindral() * 0.01f); }
void PlayerGetHealth(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddFloat(actor->m_fHealth);
}
void PlayerAdjustHealth(ScriptValueBlock& a, ScriptValueBlock&) {
    CActor* actor = Actor(a);
    float delta = a.GetFloat(1);
    if (actor && IsFiniteScriptNumber(delta)) actor->ChangeHealth(delta, EngineTickCounter);
}
// No behaviour graph names its events to scripts yet.
void PlayerTriggerAnim(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Actor(a)) r.AddInt(0);
}
void PlayerGetAnimState(ScriptValueBlock&, ScriptValueBlock&) {}
void PlayerIsHeadUnderwater(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    ZWMap* map = ScriptMap();
    if (!actor) return;
    // Below the surface by more than 5 units (0.05 in script units).
    r.AddInt(map && QueryWaterHeightAbove(*map, Head(*actor)) < -5.0f ? 1 : 0);
}
void PlayerIsDead(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddInt(actor->m_fHealth <= 0.0f ? 1 : 0);
}
void PlayerMoved(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    if (!actor || actor->m_eType != ActorType_Player) return;
    InputValue v = GetActionValue(InputActionSets.playSet, 0);
    r.AddInt(v.x != 0.0f || v.y != 0.0f ? 1 : 0);
}
void PlayerGetOxygen(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddFloat(actor->m_fBreath);
}
// Actors carry no mask oxygen yet.
void PlayerGetMaskOxygen(ScriptValueBlock&, ScriptValueBlock&) {}

// Cindral rows without a combat controller: their defaults.
void CindralGetAccuracy(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Npc(a)) r.AddFloat(0.0f);
}
void CindralSetAccuracy(ScriptValueBlock&, ScriptValueBlock&) {}
void CindralSetCurrentAccuracy(ScriptValueBlock&, ScriptValueBlock&) {}
void CindralGetRateOfFire(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Npc(a)) r.AddInt(0);
}
void CindralSetRateOfFire(ScriptValueBlock&, ScriptValueBlock&) {}
void CindralGetAmmoInClip(ScriptValueBlock&, ScriptValueBlock&) {}
void CindralSetAmmoInClip(ScriptValueBlock&, ScriptValueBlock&) {}
void CindralEnemyIsHidden(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void CindralMoveToCombatLocation(ScriptValueBlock&, ScriptValueBlock&) {}
// The kind of the NPC's current tactic; 0 without an NPC, a controller or a tactic.
void CindralGetTactic(ScriptValueBlock& a, ScriptValueBlock& r) {
    const CActor* npc = Npc(a);
    const CTactic* t = npc && npc->m_pController ? npc->m_pController->m_pTactic : nullptr;
    r.AddInt(t ? t->GetKind() : 0);
}
void CindralGetCurrentTask(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void CindralIsWantingToFire(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }
void CindralIsFiring(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(0); }

}  // namespace

CActor* FindScriptActor(const ScriptValueBlock& a, int i) {
    // Only a PlayerObject names an actor: another handle (a light, a content item) names none.
    if (a.count <= i) return nullptr;
    ScriptObjectRef ref = a.GetObjectRef(i);
    CActorManager* actors = GetActorManager();
    if (ref.type != kScriptObjectPlayer || !actors) return nullptr;
    return actors->FindActorById(int32_t(ref.handle));
}

void RegisterPlayerClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "Player_GetPosition", "p z", PlayerGetPosition),
        QEN_SCRIPT_FUNC("GetHeadPosition", "Player_GetHeadPosition", "p z", PlayerGetHeadPosition),
        QEN_SCRIPT_FUNC("GetDirection", "Player_GetDirection", "p z", PlayerGetDirection),
        QEN_SCRIPT_FUNC("ToString", "Player_ToString", "p s", PlayerToString),
        QEN_SCRIPT_FUNC("GetCindralAlertLevel", "Player_GetCindralAlertLevel", "p f", PlayerGetAlertLevel),
        QEN_SCRIPT_FUNC("GetCindralProximity", "Player_GetCindralProximity", "p f", PlayerGetProximity),
        QEN_SCRIPT_FUNC("GetHealth", "Player_GetHealth", "p f", PlayerGetHealth),
        QEN_SCRIPT_FUNC("AdjustHealth", "Player_AdjustHealth", "pf v", PlayerAdjustHealth),
        QEN_SCRIPT_FUNC("TriggerAnim", "Player_TriggerAnim", "ps b", PlayerTriggerAnim),
        QEN_SCRIPT_FUNC("GetAnimState", "Player_GetAnimState", "p s", PlayerGetAnimState),
        QEN_SCRIPT_FUNC("IsHeadUnderwater", "Player_IsHeadUnderwater", "p b", PlayerIsHeadUnderwater),
        QEN_SCRIPT_FUNC("IsDead", "Player_IsDead", "p b", PlayerIsDead),
        QEN_SCRIPT_FUNC("Moved", "Player_Moved", "p b", PlayerMoved),
        QEN_SCRIPT_FUNC("GetOxygen", "Player_GetOxygen", "p f", PlayerGetOxygen),
        QEN_SCRIPT_FUNC("GetMaskOxygen", "Player_GetMaskOxygen", "p f", PlayerGetMaskOxygen),
        QEN_SCRIPT_FUNC("GetAccuracy", "Cindral_GetAccuracy", "p f", CindralGetAccuracy),
        QEN_SCRIPT_FUNC("SetAccuracy", "Cindral_SetWeaponAccuracy", "pf v", CindralSetAccuracy),
        QEN_SCRIPT_FUNC("SetCurrentAccuracy", "Cindral_SetCurrentWeaponAccuracy", "pf v", CindralSetCurrentAccuracy),
        QEN_SCRIPT_FUNC("GetRateOfFire", "Cindral_GetRateOfFire", "p i", CindralGetRateOfFire),
        QEN_SCRIPT_FUNC("SetRateOfFire", "Cindral_SetRateOfFire", "pi v", CindralSetRateOfFire),
        QEN_SCRIPT_FUNC("GetAmmoInClip", "Cindral_GetAmmoInClip", "p i", CindralGetAmmoInClip),
        QEN_SCRIPT_FUNC("SetAmmoInClip", "Cindral_SetAmmoInClip", "pi v", CindralSetAmmoInClip),
        QEN_SCRIPT_FUNC("IsEnemyHidden", "Cindral_EnemyIsHidden", "pp b", CindralEnemyIsHidden),
        QEN_SCRIPT_FUNC("MoveToCombatLocation", "Cindral_MoveToCombatLocation", "pz v", CindralMoveToCombatLocation),
        QEN_SCRIPT_FUNC("GetTactic", "Cindral_GetTactic", "p i", CindralGetTactic),
        QEN_SCRIPT_FUNC("GetCurrentTask", "Cindral_GetCurrentTask", "p i", CindralGetCurrentTask),
        QEN_SCRIPT_FUNC("IsWantingToFire", "Cindral_IsWantingToFire", "p b", CindralIsWantingToFire),
        QEN_SCRIPT_FUNC("IsFiring", "Cindral_IsFiring", "p b", CindralIsFiring),
    };
    RegisterScriptClassFuncs(L, "PlayerObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
