#include "ai/tactics/tactic_sweep.h"

#include "ai/tactics/tactic_combat_parts.h"
#include "ai/team_event_queue.h"

using namespace combat_parts;

namespace sweep {

namespace {

constexpr float kSameInvestigation = 300.0f;
constexpr float kAttackedSuspicion = 30.0f;

bool InvestigatesNear(const CActor* m, int32_t kind, const Vec3& p) {
    CAIController* c = ControllerOf(m);
    const int i = c ? c->FindTaskIndex(kind) : -1;
    const AITask* t = i >= 0 ? c->GetTaskSlot(i) : nullptr;
    return t && Distance(Vec3FromVec4(t->targetPosition), p) <= kSameInvestigation;
}

// Where the member last knew the attacker to be: its target entry's sighting, else the attacker's place.
Vec4 WatchedPosition(const CActor* m, CActor* attacker) {
    if (ActorSlotList* t = TargetsOf(m))
        if (const ActorSlotEntry* e = t->Find(attacker)) return e->seenPosition;
    return Vec4FromVec3(attacker->GetPosition());
}

}  // namespace

void ReactToTeamEvent(CTactic& tactic, const TeamEvent& e, Rules rules) {
    const Vec4 p = Vec4FromVec3(e.position);
    switch (e.kind) {
    case TeamEvent_SeenSomethingQuiet: case TeamEvent_HeardSomethingQuiet: {
        const int32_t n = CTactic::FindNearestMember(tactic.m_apMembers, tactic.m_iMemberCount, p, 0.0f, false);
        CActor* m = n >= 0 ? tactic.m_apMembers[n] : nullptr;
        CAIController* c = ControllerOf(m);
        if (!c) return;
        if (InvestigatesNear(m, Task_Investigate, e.position) || Holds(m, Task_RunToInvestigate)) return;
        if (rules == Rules::kPatrol && (InvestigatesNear(m, Task_SWATInvestigate, e.position) ||
                                        Holds(m, Task_SWATInvestigate)))
            return;
        const bool relaxed = c->m_eAlertStatus == AlertStatus_Relaxed;
        const int32_t kind = rules == Rules::kSearch || relaxed ? Task_Investigate : Task_SWATInvestigate;
        int32_t order = 20;
        if (rules == Rules::kPatrol) {
            const int ci = c->FindTaskIndex(Task_CoverDirection);
            if (const AITask* cover = ci >= 0 ? c->GetTaskSlot(ci) : nullptr) order = cover->order - 1;
        }
        Order(&tactic, m, kTagInvestigate, kind, &p, e.subject, order);
        c->m_bInvestigateSound = e.kind == TeamEvent_HeardSomethingQuiet;
        return;
    }
    case TeamEvent_SeenSomething: case TeamEvent_HeardSomething: {
        const int32_t order = rules == Rules::kSearch ? 20 : 3;
        for (int32_t i = 0; i < tactic.m_iMemberCount; ++i) {
            CActor* m = tactic.m_apMembers[i];
            CAIController* c = ControllerOf(m);
            if (!c || !Alive(m) || e.eventDescription == EventDesc_Fire) continue;
            if (Holds(m, Task_TakeCover) || Holds(m, Task_CoverDirection)) continue;
            Order(&tactic, m, kTagInvestigate, Task_RunToInvestigate, &p, e.subject, order);
            c->m_bInvestigateSound = e.kind == TeamEvent_HeardSomething;
        }
        return;
    }
    case TeamEvent_UnderFire: case TeamEvent_BeenHit:
        for (int32_t i = 0; i < tactic.m_iMemberCount; ++i) {
            CActor* m = tactic.m_apMembers[i];
            CAIController* c = ControllerOf(m);
            if (!c || !Alive(m)) continue;
            if (e.subject) {
                c->RemoveInvestigateTasks();
                m->SetAnimation(AN_Strafe);
                const Vec4 at = WatchedPosition(m, e.subject);
                Order(&tactic, m, kTagCoverStep, Task_TakeCover, &at, e.subject, 20);
                Order(&tactic, m, kTagFire, Task_Fire, &at, e.subject, 5, true);
            }
            c->m_fSuspicion = c->m_fMinSuspicion = kAttackedSuspicion;
        }
        return;
    default: return;
    }
}

void AfterCoverStep(CTactic& tactic, CActor* member, const AITask* task, int32_t result) {
    CAIController* c = ControllerOf(member);
    if (!c || !task) return;
    const Vec4 at = task->targetPosition;
    if (result == TaskResult_Failed) {
        const int i = c->FindTaskIndex(Task_Fire);
        if (i >= 0) c->RemoveTaskAt(i);
        Order(&tactic, member, kTagSwatInvestigate, Task_SWATInvestigate, &at, task->targetActor, 20, false, 0.0f,
              kAITaskKeepAnimation, task->parameter);
        return;
    }
    Order(&tactic, member, kTagCoverDirection, Task_CoverDirection, &at, nullptr, 20, false, 5.0f,
          kAITaskKeepAnimation, task->parameter);
}

void RemoveFirst(CActor* member, int32_t kind) {
    CAIController* c = ControllerOf(member);
    const int i = c ? c->FindTaskIndex(kind) : -1;
    if (i >= 0) c->RemoveTaskAt(i);
}

bool BusyFighting(const CAIController* c) {
    for (int32_t kind : {Task_TakeCover, Task_CoverDirection, Task_PeekFire, Task_OnFireAttack})
        if (c->FindTask(kind)) return true;
    return false;
}

void PostOrderSearch(CActor* member) {
    CAIController* c = ControllerOf(member);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = member;
    e.kind = TeamEvent_OrderSearch;
    e.position = member->GetPosition();
    PostTeamEvent(c->m_pTeam, e);
}

}  // namespace sweep
