#include "script/game/graphs/graph_character_rows.h"

#include <algorithm>
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_task_list.h"
#include "ai/event_memory.h"
#include "ai/target_list.h"
#include "ai/tactics/tactic_patrol.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/team_manager.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "script/game/graphs/graph_action_fields.h"
#include "world/graphs/graph_routines.h"

namespace GSActions {

namespace {

constexpr uint32_t kFlagClimbing = 1u << 8, kFlagTeetering = 1u << 22;

CharacterController* LiveCharacter(const CActor& a) {
    if (a.character && a.character->controller) return a.character->controller;
    return a.m_pController ? a.m_pController->m_pCharacter : nullptr;
}

float StampNow() { return float(GameClock.load()) * 0.01f; }

// The stand state: crouched while the brain crouches.
int32_t StandState(const CAIController* c) {
    return c && c->m_bCrouch && c->m_fCrouchTime > 0.0f ? AN_CrouchIdle : AN_Stand;
}

// The player in the brain's known targets, or events she caused of the sense's kinds still in its memory.
bool HasPerceivedPlayer(const CActor& a, bool sight) {
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    const CAIController* c = a.m_pController;
    if (!player || !c) return false;
    if (c->m_pTargets && c->m_pTargets->Contains(player)) return true;
    if (!c->m_pEvents) return false;
    const int32_t k1 = sight ? Event_SeeNonThreatening : Event_HearNonThreatening;
    const int32_t k2 = sight ? Event_SeeThreatening : Event_HearThreatening;
    for (const AIEventMemoryEntry& m : c->m_pEvents->m_aEntries)
        if (m.event.description != EventDesc_None && m.event.instigator == player &&
            (m.event.kind == k1 || m.event.kind == k2))
            return true;
    return false;
}

// How the actor fell: its damage code's reaction state names the kill (2 electrocuted, 3 by an impact, 4 shot,
// 5 by a blast or a shock); 3 is stunned and alive, 5 drowned. Value 6's kind is written by no kill.
bool CheckDeathKind(const CActor& a, float value) {
    if (!std::isfinite(value)) return false;
    switch (int(value)) {
    case 0: return a.m_iReactionState == 2;
    case 1: return a.m_iReactionState == 3;
    case 2: return a.m_iReactionState == 4;
    case 3: return a.m_fCountdown > 0.0f && !a.IsDead();
    case 4: return a.m_iReactionState == 5;
    case 5: return a.IsDead() && a.m_fBreath < 0.0f;
    case 6: return a.m_iReactionState == 6;
    default: return false;
    }
}

// A movement state that follows the swimming: the state, or the swim while in water.
int32_t MoveStateOrSwim(const CActor& a, int32_t state) { return a.IsSwimming() ? AN_Swim : state; }

int SetAnimationMode(CActor& a, int32_t mode) {
    CAIController* c = a.m_pController;
    switch (mode) {
    case 0: SetGuardedAnimationState(a, StandState(c)); break;                      // Stand
    case 1: a.SetAnimation(AN_Walk2); break;                                          // Relaxed
    case 2: case 6: {                                                                 // Cautious, SWAT
        const int32_t own = mode == 2 ? AN_SneakStrafe : AN_SWATStrafe;
        if (a.m_eAnimation == own || (mode == 6 && a.m_eType == ActorType_Passenger)) break;
        const int32_t s = MoveStateOrSwim(a, own);
        a.m_eMoveAnimation = s;
        SetGuardedAnimationState(a, s);
        break;
    }
    case 3: case 5:                                                                   // Aggressive, Afraid
        a.SetAnimation(mode == 3 ? AN_Strafe : AN_Run);
        if (!a.IsDead()) SetGuardedAnimationState(a, AN_PanicRun);
        break;
    case 4:                                                                           // Ragdoll
        if (!LiveCharacter(a)) a.m_iPendingReaction = 9;
        else if (a.m_eAnimation != AN_Ragdoll && a.m_eAnimation != AN_RollLeft && a.m_eAnimation != AN_Roll_Right)
            a.m_eAnimation = AN_Ragdoll, a.m_fAnimationTime = StampNow();
        break;
    case 7: {                                                                         // StandTarget
        if (a.m_eType == ActorType_Passenger || a.m_eAnimation == AN_StandTarget) break;
        const bool crouched = c && c->m_bCrouch && c->m_fCrouchTime > 0.0f;
        SetGuardedAnimationState(a, crouched ? AN_CrouchTarget : AN_StandTarget);
        break;
    }
    case 8:                                                                           // Cower
        if (!a.IsDead()) SetGuardedAnimationState(a, AN_Cower);
        break;
    default: break;
    }
    return kTrue;
}

// "Check POI": patrolling, its current point of interest is that AI marker trigger.
bool IsAtPoi(const CActor& a, uint32_t trigger) {
    const CAIController* c = a.m_pController;
    const CTactic* t = c ? c->m_pTactic : nullptr;
    if (!t || t->GetKind() != Tactic_Patrol || trigger == 0) return false;
    return static_cast<const CTacticPatrol*>(t)->CurrentMarkerOf(&a) == trigger;
}

// "Enable POI": the flag of the marker's slot in the team's points, which the patrol's choice reads.
void EnablePoi(CAIController& c, uint32_t trigger, bool on) {
    const TeamNavInfo* info = c.m_pTeam ? TeamNavInfoOf(*c.m_pTeam) : nullptr;
    const int32_t slot = info ? FindMarkerPoi(*info, trigger) : -1;
    if (slot >= 0 && slot < kControllerSlotFlags) c.m_abSlotUsable[slot] = on ? 1 : 0;
}

// Respawn for every member of the character's team: the team's count applies and each member may come back.
void EnableTeamRespawn(const CActor& a, bool on) {
    CTeamManager* team = a.m_pController ? a.m_pController->m_pTeam : nullptr;
    if (!team) return;
    team->m_bRespawnEnabled = on ? 1 : 0;
    for (int i = 0; i < team->m_iMemberCount; ++i)
        if (CActor* m = team->m_apMembers[i]) m->m_bRespawnEnabled = on ? 1 : 0;
}

}  // namespace

void SetGuardedAnimationState(CActor& a, int32_t state) {
    if (a.m_eType == ActorType_PyraHead) return;
    if (a.IsDead() && state != AN_Ragdoll) return;
    if (a.m_eAnimation == AN_Death && state != AN_Ragdoll && state != AN_GetUp) return;
    if (a.m_eAnimation == AN_RollLeft || a.m_eAnimation == AN_Roll_Right) return;
    const CAIController* c = a.m_pController;
    if (a.m_eAnimation == AN_Grenade && state != AN_Ragdoll && state != AN_Death && c && c->FindTask(Task_Grenade)) return;
    a.m_eAnimation = state;  // without a live character it waits there for the next one
    if (LiveCharacter(a)) a.m_fAnimationTime = StampNow();
}

int SetCharacterTargetPosition(CActor& a, const Vec3& point, bool ignoreEnemy) {
    CAIController* c = a.m_pController;
    if (!c || !c->m_pTasks) return kTrue;
    if (!ignoreEnemy && c->m_pTargets) {
        const ActorSlotEntry* engaged = c->m_pTargets->GetCurrent();
        if (engaged && !engaged->unseenMark && engaged->timeSinceSeen <= 0.5f) return kTrue;
    }
    AITask t;
    const Vec4 at = {point.x, point.y, point.z, 0.0f};
    MakeAITask(&t, 0, Task_MoveTo, &at, 0.0f, nullptr, nullptr, 6, false, 3, kAITaskKeepAnimation, nullptr);
    c->AddTask(t, false);
    return kFalse;
}

void ClearCharacterTasks(CActor& a) {
    CAIController* c = a.m_pController;
    if (!c) return;
    if (c->m_pTasks) c->RemoveAllTasks();
    SetGuardedAnimationState(a, StandState(c));
}

void WalkCharacterTo(CActor& a, const Vec3& start) {
    CAIController* c = a.m_pController;
    if (!c || !c->m_pTasks) return;
    AITask t;
    const Vec4 at = {start.x, start.y, start.z, 0.0f};
    MakeAITask(&t, 0, Task_MoveTo, &at, 0.0f, nullptr, nullptr, 35, false, 3, kAITaskKeepAnimation, nullptr);
    c->AddTask(t, false);
    a.SetAnimation(AN_Walk2);
}

int CharacterBrainWatch(int row, CActor& a, GSElement* e, ZWMap*, int failure) {
    const CAIController* c = a.m_pController;
    const CharacterController* character = LiveCharacter(a);
    const uint32_t flags = character ? uint32_t(character->behaviourFlags) : 0u;
    switch (row) {
    case 137: return Bool(c && c->m_bInCover);
    case 138: {
        const AITask* first = c && c->m_pTasks ? c->m_pTasks->GetTaskSlot(0) : nullptr;
        return Bool(first && (first->kind == Task_Fire || first->kind == Task_StandAim));
    }
    case 140: return Bool(character && character->submergedMask != 0);
    case 142: case 143: return Bool(HasPerceivedPlayer(a, row == 142));
    case 144: return Bool(a.m_fCountdown > 0.0f);
    case 145: return Compare(e, row, 2, 3, c && c->m_pTactic ? c->m_fSuspicion : 0.0f);
    case 146: return Bool(flags & kFlagClimbing);
    case 151: return Bool(IsAtPoi(a, uint32_t(Int(e, row, 2))));
    case 147: return Bool(a.m_fHealthAtUpdate != a.m_fHealth);  // Was Damaged since its last actor update
    case 149: return Bool(flags & kFlagTeetering);
    case 152: return Bool(CheckDeathKind(a, Value(e, row, 2)));
    case 154: {  // Respawn Watch: 0 resets the count and holds
        CActorManager* actors = GetActorManager();
        const float v = Value(e, row, 2);
        if (!actors || !std::isfinite(v)) return kFalse;
        if (v == 0.0f) return actors->RespawnCount() = 0, kTrue;
        return Bool(float(actors->RespawnCount()) >= v);
    }
    default: return failure;
    }
}

int CharacterBrainControl(int row, CActor& a, GSElement* e, ZWMap*, int, int failure) {
    CAIController* c = a.m_pController;
    const float v = Value(e, row, 2);
    switch (row) {
    case 167:  // Accuracy
        if (c && std::isfinite(v)) c->m_fAccuracy = v;
        return kTrue;
    case 168: {  // Rate of Fire, the brain's whole number
        int32_t rate = 0;
        if (c && ToWord(v, &rate)) c->m_iRateOfFire = rate;
        return kTrue;
    }
    case 174: return SetAnimationMode(a, Int(e, row, 2));
    case 179: {  // Set Direction: the heading as the move direction while a tactic commands him
        const float direction = Float(e, row, 2, 0), elevation = Float(e, row, 2, 1);
        if (!c || !c->m_pTactic || !std::isfinite(direction) || !std::isfinite(elevation)) return kTrue;
        Vec3 forward;
        EulerDegreesToAxes(&forward, nullptr, direction, elevation, nullptr);
        a.SetMoveDirection(forward, true);
        return kTrue;
    }
    case 180:  // Set Suspicion, within the brain's range
        if (c && c->m_pTactic && std::isfinite(v)) c->m_fSuspicion = std::clamp(v, 0.0f, 30.0f);
        return kTrue;
    case 182:  // Disable All POI
        if (c) std::fill(std::begin(c->m_abSlotUsable), std::end(c->m_abSlotUsable), uint8_t(0));
        return kTrue;
    case 178: a.m_bActive = 1; return kTrue;  // Allow Spawn: the actor takes part again (no permission is kept)
    case 183: {  // Enable POI
        const float on = Value(e, row, 3);
        if (c && std::isfinite(on)) EnablePoi(*c, uint32_t(Int(e, row, 2)), on != 0.0f);
        return kTrue;
    }
    case 187: a.m_bRespawnEnabled = 1; return kTrue;  // Execute Respawn
    case 190:
        if (std::isfinite(v)) EnableTeamRespawn(a, v != 0.0f);
        return kTrue;
    default: return failure;
    }
}

}  // namespace GSActions
