// "PlayerObject": the live actors of the actor table by running id, the player and the
// non-player characters. The Cindral rows read and set the combat controller of a non-player
// character (its accuracy, clip and task slots) and give it a move task.
#include <cmath>

#include "app/engine_frame.h"
#include "app/input.h"
#include "game/editor_words.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/interaction_candidates.h"
#include "ai/target_list.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "player/player_record.h"
#include "script/classes/placed_objects.h"
#include "script/classes/player_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

CActor* Actor(const ScriptValueBlock& a, int i = 0) { return FindScriptActor(a, i); }
CActor* Npc(const ScriptValueBlock& a) {
    CActor* actor = Actor(a);
    return actor && actor->m_eType == ActorType_Cindral ? actor : nullptr;
}
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
// The head: the character's head bone (its second tracked bone), else 170 above the actor's place.
Vec3 Head(const CActor& actor) { return InteractionReferencePoint(actor); }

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
// The behaviour event of that name (exact) of the character's graph set, requested through the brain; false when
// the set names no such event or the actor has no brain to request it.
void PlayerTriggerAnim(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    if (!actor) return;
    const char* name = a.GetString(1);
    const CharacterController* c = actor->GetCharacter();
    const BhvNameList* events = c ? BehaviourEventNameList(c->graphSet) : nullptr;
    int32_t found = -1;
    for (int32_t i = 0; name && events && i < events->Count() && found < 0; ++i)
        if (events->Name(i) == name) found = i;
    if (found >= 0 && actor->m_pController) actor->m_pController->SetCharacterState(found);
    r.AddInt(found >= 0 && actor->m_pController ? 1 : 0);
}
// The name of the character's current global behaviour state; none outside the state table.
void PlayerGetAnimState(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    const CharacterController* c = actor ? actor->GetCharacter() : nullptr;
    if (const char* name = c ? c->GetStateName(c->currentState) : nullptr) r.AddString(name);
}
void PlayerIsHeadUnderwater(ScriptValueBlock& a, ScriptValueBlock& r) {
    CActor* actor = Actor(a);
    ZWMap* map = ScriptMap();
    if (!actor) return;
    // While the free camera is the view the player's head counts as dry (the view is not hers); otherwise below the
    // surface by more than 5 units (0.05 in script units).
    if (FreeCameraView && actor->m_eType == ActorType_Player) {
        r.AddInt(0);
        return;
    }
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
void PlayerGetMaskOxygen(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (CActor* actor = Actor(a)) r.AddFloat(g_Player.MaskOxygen(actor));
}
// A character's screen on the device, by the name given: the player's only (another actor opens none).
void PlayerOpenNPCZept(ScriptValueBlock& a, ScriptValueBlock&) {
    CActor* actor = Actor(a);
    if (actor && actor->m_eType == ActorType_Player) g_Player.OpenNPCZept(a.GetString(1));
}

// The Cindral rows over the NPC's combat controller: with no controller the getters answer 0.0 and 0 and the
// setters change nothing.
CAIController* Brain(const ScriptValueBlock& a) {
    CActor* npc = Npc(a);
    return npc ? npc->m_pController : nullptr;
}
void CindralGetAccuracy(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (!Npc(a)) return;
    const CAIController* c = Brain(a);
    r.AddFloat(c ? c->m_fAccuracy : 0.0f);
}
// The controller keeps one accuracy: the weapon's and the current one are the same value.
void CindralSetAccuracy(ScriptValueBlock& a, ScriptValueBlock&) {
    const float v = a.GetFloat(1);
    if (CAIController* c = Brain(a); c && std::isfinite(v)) c->m_fAccuracy = v;
}
void CindralGetRateOfFire(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (!Npc(a)) return;
    const CAIController* c = Brain(a);
    r.AddInt(c ? c->m_iRateOfFire : 0);
}
void CindralSetRateOfFire(ScriptValueBlock& a, ScriptValueBlock&) {
    if (CAIController* c = Brain(a)) c->m_iRateOfFire = a.GetInt(1);
}
void CindralGetAmmoInClip(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (const CAIController* c = Brain(a)) r.AddInt(c->m_iAmmo);
}
void CindralSetAmmoInClip(ScriptValueBlock& a, ScriptValueBlock&) {
    if (CAIController* c = Brain(a)) c->m_iAmmo = a.GetInt(1);
}
// Hidden from the NPC: not among its sensed targets while the enemy holds the water cover under water.
void CindralEnemyIsHidden(ScriptValueBlock& a, ScriptValueBlock& r) {
    const CActor* npc = Actor(a);
    const CActor* enemy = Actor(a, 1);
    const CAIController* c = npc ? npc->m_pController : nullptr;
    const CharacterController* body = enemy ? enemy->GetCharacter() : nullptr;
    const bool hidden = c && c->m_pTargets && !c->m_pTargets->Contains(enemy) && body &&
                        body->currentState == kStateWaterManipulateIdle && body->swimCover;
    r.AddInt(hidden ? 1 : 0);
}
// A move to the point as a task of priority 3 (order 1, animation 9), with no time limit of its own (value 0).
void CindralMoveToCombatLocation(ScriptValueBlock& a, ScriptValueBlock&) {
    CAIController* c = Brain(a);
    const Vec4 v = a.GetVector(1);
    if (!c || !std::isfinite(v.x + v.y + v.z)) return;
    const Vec4 at = ScriptToWorld(v);
    AITask task;
    MakeAITask(&task, 3, Task_MoveTo, &at, 0.0f, nullptr, nullptr, 0, false, 1, 9, nullptr);
    c->AddTask(task, false);
}
void CindralGetTactic(ScriptValueBlock& a, ScriptValueBlock& r) {
    const CActor* npc = Npc(a);
    const CTactic* t = npc && npc->m_pController ? npc->m_pController->m_pTactic : nullptr;
    r.AddInt(t ? t->GetKind() : 0);
}
// The kind of the first task slot (0 with none), whether any slot is a fire task, whether the first is.
const AITask* FirstTask(const ScriptValueBlock& a) {
    CAIController* c = Brain(a);
    return c ? c->GetTaskSlot(0) : nullptr;
}
void CindralGetCurrentTask(ScriptValueBlock& a, ScriptValueBlock& r) {
    const AITask* t = FirstTask(a);
    r.AddInt(t ? t->kind : 0);
}
void CindralIsWantingToFire(ScriptValueBlock& a, ScriptValueBlock& r) {
    CAIController* c = Brain(a);
    r.AddInt(c && c->HasTaskKind(Task_Fire) ? 1 : 0);
}
void CindralIsFiring(ScriptValueBlock& a, ScriptValueBlock& r) {
    const AITask* t = FirstTask(a);
    r.AddInt(t && t->kind == Task_Fire ? 1 : 0);
}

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
        QEN_SCRIPT_FUNC("OpenNPCZept", "Player_OpenNPCZept", "ps v", PlayerOpenNPCZept),
        QEN_SCRIPT_FUNC("GetAccuracy", "Cindral_GetAccuracy", "p f", CindralGetAccuracy),
        QEN_SCRIPT_FUNC("SetAccuracy", "Cindral_SetWeaponAccuracy", "pf v", CindralSetAccuracy),
        QEN_SCRIPT_FUNC("SetCurrentAccuracy", "Cindral_SetCurrentWeaponAccuracy", "pf v", CindralSetAccuracy),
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
