#pragma once
// What the combat tactic's three files share: the members' controllers, target lists and cover state, and the
// orders as AI tasks owned by the tactic.
#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_task_list.h"
#include "ai/tactics/tactic_combat.h"
#include "ai/tactics/team_manager.h"
#include "ai/target_list.h"
#include "character/character_controller.h"

namespace combat_parts {

inline CAIController* ControllerOf(const CActor* a) { return a ? a->m_pController : nullptr; }
inline ActorSlotList* TargetsOf(const CActor* a) {
    const CAIController* c = ControllerOf(a);
    return c ? c->m_pTargets : nullptr;
}
inline ActorSlotEntry* CurrentOf(const CActor* a) {
    const ActorSlotList* t = TargetsOf(a);
    return t ? t->GetCurrent() : nullptr;
}
inline bool Alive(const CActor* a) { return a && !a->IsDead(); }
inline bool Holds(const CActor* a, int32_t kind) {
    const CAIController* c = ControllerOf(a);
    return c && c->HasTaskKind(kind);
}
inline int TaskCount(const CActor* a) {
    const CAIController* c = ControllerOf(a);
    return c && c->m_pTasks ? c->m_pTasks->m_iTaskCount : 0;
}
// No task, or a single one that is a fire or a head-only look.
inline bool IdleButFiring(const CActor* a) {
    const int n = TaskCount(a);
    return n == 0 || (n == 1 && (Holds(a, Task_Fire) || Holds(a, Task_HeadOnlyLookAt)));
}
// The team's throw permission (CanTeamThrowGrenade); a tactic without a team: a living member carries something to
// throw and none is throwing already.
inline bool TeamMayThrow(const CTactic& t) {
    if (t.m_pTeamManager) return CanTeamThrowGrenade(*t.m_pTeamManager);
    bool carrier = false;
    for (int32_t i = 0; i < t.m_iMemberCount; ++i) {
        const CActor* m = t.m_apMembers[i];
        if (!Alive(m)) continue;
        if (Holds(m, Task_Grenade) || Holds(m, Task_PeekGrenade)) return false;
        carrier = carrier || m->HasCarriedObject();
    }
    return carrier;
}
// A member keeps its team's fight going while its suspicion is above 0: the alert status keeps a floor of Cautious
// once it was alert, so it would hold a fight against an enemy who stays unseen and quiet for good.
inline bool StillAlert(const CAIController* c) { return c && c->m_fSuspicion > 0.0f; }
inline bool Crouching(const CAIController* c) { return c && c->m_bCrouch && c->m_fCrouchTime > 0.0f; }
// Its character in a cover state; without a character, the controller's own flag.
inline bool InCoverState(const CAIController* c) {
    if (!c) return false;
    if (c->m_pCharacter) return c->m_pCharacter->IsInCover() != 0;
    return c->m_bInCover != 0;
}
inline bool PeekingOut(const CAIController* c) {
    return c && (c->m_ePeekStage == PeekStage_MovingOut || c->m_ePeekStage == PeekStage_Peeking);
}
inline float Distance(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }
inline Vec3 UnitXY(const Vec3& from, const Vec3& to) {
    Vec3 d = MakeVec3(to.x - from.x, to.y - from.y, 0.0f);
    const float l = Vec3Length(d);
    return l > 1e-4f ? Vec3Scale(d, 1.0f / l) : MakeVec3(0.0f, 0.0f, 0.0f);
}
inline const TeamNavInfo* NavInfoOf(const CTeamManager* team) {
    return team && team->m_pNavMeshBuffers ? team->m_pNavMeshBuffers->info : nullptr;
}
inline CNavMesh* NavMeshOf(const CTeamManager* team) {
    if (!team) return nullptr;
    if (team->m_pNavMeshBuffers && team->m_pNavMeshBuffers->mesh) return team->m_pNavMeshBuffers->mesh;
    return team->m_pNavMesh;
}

// An order of the tactic: a task owned by it, added through the controller's task list.
inline void Order(CTactic* tactic, CActor* m, int32_t tag, int32_t kind, const Vec4* at, CActor* target,
                  int32_t order, bool continueFlag = false, float value = 0.0f, int32_t animation = kAITaskKeepAnimation,
                  int32_t parameter = 0, float startDelay = 0.0f) {
    CAIController* c = ControllerOf(m);
    if (!c) return;
    AITask t = {};
    MakeAITask(&t, tag, kind, at, value, nullptr, target, parameter, continueFlag, order, animation, tactic,
               startDelay);
    c->AddTask(t, false);
}
// Tags 10 (take cover) and 80 (fire) at the entry, with the given orders.
inline void CoverAndFire(CTactic* tactic, CActor* m, const ActorSlotEntry* e, int32_t coverOrder, int32_t fireOrder,
                         int32_t coverTag = 10) {
    const Vec4 at = e ? e->seenPosition : Vec4{};
    CActor* target = e ? e->actor : nullptr;
    Order(tactic, m, coverTag, Task_TakeCover, &at, target, coverOrder);
    Order(tactic, m, 80, Task_Fire, &at, target, fireOrder, true);
}

}  // namespace combat_parts
