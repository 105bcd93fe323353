// The combat tactic's reactions: to the end of each task it gave (by the task's tag) and to the team's events.
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/core/random.h"

using namespace combat_parts;

namespace {

// In cover: its character in a cover state and, with a cover edge, standing within 100 of it.
bool CombatInCover(CActor* m) {
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pCharacter || !c->m_pCharacter->IsInCover()) return false;
    ScopedLock lock(c->m_Lock);
    const auto* edge = static_cast<const NavEdge*>(c->m_pCoverEdge);
    if (!edge) return true;
    const Vec3 g = m->GetGroundPoint();
    const Vec3 ab = Vec3Sub(edge->end, edge->start), ag = Vec3Sub(g, edge->start);
    const float l2 = Vec3LengthSquared(ab);
    float t = l2 > 0.0f ? Vec3Dot(ag, ab) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return Distance(g, Vec3Add(edge->start, Vec3Scale(ab, t))) <= 100.0f;
}

void LeaderPostsLost(CTacticCombat& t, CActor* about) {
    const int32_t ls = t.LeaderSlot();
    CActor* leader = ls >= 0 ? t.m_apMembers[ls] : nullptr;
    CAIController* c = ControllerOf(leader);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = leader;
    e.kind = TeamEvent_EnemyLost;
    e.subject = e.instigator = about;
    e.position = leader->GetPosition();
    PostTeamEvent(c->m_pTeam, e);
}

}  // namespace

void CTacticCombat::OnTaskFinished(CActor* m, AITask* task, int32_t result, int32_t tag) {
    const int32_t k = SlotOf(m);
    CAIController* c = ControllerOf(m);
    if (k < 0 || !c || !task) return;
    const ActorSlotEntry* e = memberTargets[k] ? memberTargets[k] : CurrentOf(m);
    const Vec4 s = e ? e->seenPosition : memberPoints[k];
    const Vec4 a = e ? e->aimPoint : memberPoints[k];
    CActor* x = e && e->actor ? e->actor : task->targetActor;
    const bool retargeted = e && e->actor != task->targetActor;
    const bool ok = result == TaskResult_Succeeded;
    const bool failed = result == TaskResult_Failed || result == TaskResult_Aborted;
    const bool coverState = InCoverState(c);

    switch (tag) {
    case 10:
        if (ok) {
            const bool busy = c->HasTaskKind(Task_TakeCover) || c->HasTaskKind(Task_MoveToCover) ||
                              c->HasTaskKind(Task_EnterCover);
            if (task->kind == Task_Reload && busy) return;
            if (!busy && (c->m_ePeekDirection == PeekDirection_None || c->m_fCoverTime > 5.0f)) {
                Order(this, m, 14, Task_EvaluateCombat, nullptr, x, 2, true);
            } else if (retargeted) {
                Order(this, m, 11, Task_TakeCover, &s, x, 10);
                Order(this, m, 80, Task_Fire, &s, x, 5, true);
            } else {
                m->SetAnimation(AN_Cover);
                Order(this, m, 10, Task_PeekFire, &a, x, 50, false, 0.0f, AN_Cover);
            }
        } else if (failed) {
            if (c->m_pTargets && c->m_pTargets->count > 0 && task->kind != Task_TakeCover && ordered[k]) {
                Order(this, m, 11, Task_TakeCover, &s, x, 10);
                Order(this, m, 80, Task_Fire, &s, x, 5, true);
            } else if (!coverState) {
                ordered[k] = 0;
                orderTimers[k] = 3.0f;
            }
        }
        return;
    case 11: case 13:
        if (tag == 13 && task->kind == Task_EnterCover)
            ConsolePrint("AI: team %d combat: \"%s\" enters his new cover, tag 13: %s\n", TeamNumber(*m_pTeamManager),
                         m->m_szName, !ok ? "failed" : coverState ? "in cover, peeks from it" : "takes cover again");
        if (!ok) return;
        if (coverState) {
            m->SetAnimation(AN_Cover);
            Order(this, m, 10, Task_PeekFire, &a, x, 50, false, 0.0f, AN_Cover);
        } else {
            Order(this, m, 13, Task_TakeCover, &a, x, 50);
        }
        return;
    case 12:
        if (ok) {
            if (task->kind == Task_MoveToCover)
                ConsolePrint("AI: team %d combat: \"%s\" reaches his new cover, tag 12\n", TeamNumber(*m_pTeamManager),
                             m->m_szName);
            Order(this, m, 13, Task_EnterCover, &s, x, 50);
        } else if (failed) {
            const int32_t state = c->m_pCharacter ? c->m_pCharacter->currentState : -1;
            if (CombatInCover(m) && state != 58 && state != 59) {
                Order(this, m, 12, Task_PeekFire, &a, x, 50, false, 0.0f, kAITaskKeepAnimation, 0, 0.2f);
                c->m_ePeekStage = PeekStage_Returning;
            } else {
                m->SetAnimation(Crouching(c) ? AN_CrouchIdle : AN_Stand);
                Order(this, m, 62, Task_StandAim, &a, x, 10, true, 2.0f);
                Order(this, m, 80, Task_Fire, &a, x, 5, true);
            }
        }
        return;
    case 20:
        if (ok) {
            Order(this, m, 21, Task_TakeCover, &s, x, 10);
            Order(this, m, 21, Task_Fire, &s, x, 5, true);
        } else if (failed) {
            SetStage(20);
        }
        return;
    case 21:
        if (ok && task->kind == Task_TakeCover) {
            const bool grenade = m->HasCarriedObject() &&
                                 Distance(m->GetPosition(), Vec3FromVec4(s)) < 2.0f * m->GetCarriedRange() &&
                                 ((uint32_t(RandomInt(0x10000)) * 5u) >> 16) == 4u;
            // The flank cover is held by peeking out at the target; a grenade now and then instead.
            Order(this, m, 21, grenade ? Task_PeekGrenade : Task_PeekFire, &s, x, 50);
        } else if (failed) {
            Order(this, m, 21, Task_TakeCover, &s, x, 10);
            Order(this, m, 21, Task_Fire, &s, x, 5, true);
        }
        return;
    case 30:
        if (ok) {
            if (++stageCount >= m_iMemberCount) AdvanceStep(k, s);
        } else if (failed) {
            SetStage(30);
        }
        return;
    case 31:
        if (ok) AdvanceStep(k, s);
        return;
    case 32:
        if (stageCursor >= 0 && stageCursor < m_iMemberCount)
            Order(this, m_apMembers[stageCursor], 31, Task_TakeCover, &s, x, 50);
        return;
    case 40:
        if (failed) SetStage(40);
        return;
    case 50: case 51: {
        if (failed) {
            if (tag == 50) SetStage(50);
            return;
        }
        if (!ok) return;
        // The fall-back's count is of those who can settle: a fallen member never completes its order.
        const bool moved = tag == 51 ? RetreatStep(k, s) : ++stageCount >= LivingMemberCount() && RetreatStep(k, s);
        // Settled and not sent back yet: he fights from the cover while the fall-back waits.
        if (!moved && coverState && !c->HasTaskKind(Task_PeekFire) && !c->HasTaskKind(Task_PeekGrenade)) {
            m->SetAnimation(AN_Cover);
            Order(this, m, 10, Task_PeekFire, &a, x, 50, false, 0.0f, AN_Cover);
        }
        return;
    }
    case 52:
        if (stageCursor >= 0 && stageCursor < m_iMemberCount)
            Order(this, m_apMembers[stageCursor], 51, Task_TakeCover, &s, x, 50);
        return;
    case 62: case 66:
        memberOrders[k].hasFiringPosition = 0;
        if (tag == 66 && ok && Distance(m->GetFootPosition(), Vec3FromVec4(a)) > 300.0f) {
            Order(this, m, 71, Task_SWATInvestigate, &a, x, 10, false, 1.0f);
            if (c->m_iAmmo <= c->GetScaledMagazineSize() && m->m_bNpcCombatFlag)
                Order(this, m, 72, Task_Reload, nullptr, nullptr, 5);
        } else {
            Order(this, m, 16, Task_StandAim, &a, x, 10, true, 2.0f);
        }
        return;
    case 9:
        if (ok) LeaderPostsLost(*this, x);
        return;
    case 71:
        if (ok || result == TaskResult_Failed) {
            LeaderPostsLost(*this, x);
        } else if (result == TaskResult_Aborted && x) {
            const Vec4 now = Vec4FromVec3(x->GetPosition());
            Order(this, m, 10, Task_TakeCover, &now, x, 50);
            Order(this, m, 80, Task_Fire, &now, x, 45, true);
        }
        return;
    default: return;
    }
}

void CTacticCombat::OnTeamEvent(const TeamEvent& ev) {
    switch (ev.kind) {
    case TeamEvent_EnemySpotted:
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            CActor* m = m_apMembers[k];
            if (!Alive(m) || CurrentOf(m)) continue;
            const Vec4 at = Vec4FromVec3(ev.position);
            Order(this, m, 11, Task_TakeCover, &at, ev.subject, 10);
            Order(this, m, 80, Task_Fire, &at, ev.subject, 5, true);
        }
        AssignTargets();
        return;
    case TeamEvent_EnemyDown: case TeamEvent_EnemyLost: case TeamEvent_EnemyPosKnown:
        AssignTargets();
        return;
    case TeamEvent_SeenSomethingQuiet: case TeamEvent_HeardSomethingQuiet: case TeamEvent_SeenSomething:
    case TeamEvent_HeardSomething: {
        CActor* r = ev.sender;
        CAIController* c = ControllerOf(r);
        if (!c || !c->m_pCharacter) return;
        const bool urgent = ev.kind == TeamEvent_SeenSomething || ev.kind == TeamEvent_HeardSomething;
        const NavEdge* edge = nullptr;
        {
            ScopedLock lock(c->m_Lock);
            edge = static_cast<const NavEdge*>(c->m_pCoverEdge);
        }
        if (c->m_pCharacter->IsInCover() && edge) {
            const Vec3 d = Vec3Scale(edge->normal, -1.0f);  // the side the cover shields
            const Vec3 u = UnitXY(r->GetPosition(), ev.position);
            // The event's side of the line through the reporter along the protected direction.
            const float side = d.x * u.y - d.y * u.x;
            const bool onPeekSide = c->m_ePeekDirection == PeekDirection_Left ? side > 0.0f : side < 0.0f;
            if (!onPeekSide || Vec3Dot(u, d) <= -0.45f) return;
            const ActorSlotEntry* cur = c->m_pTargets ? c->m_pTargets->GetCurrent() : nullptr;
            if (PeekingOut(c) && (urgent || (cur && cur->timeSinceSeen > 3.0f))) c->m_ePeekStage = PeekStage_Returning;
            // The peek's executor turns the head there while it waits in cover.
            c->m_CoverWork.lookRequested = 1;
            c->m_CoverWork.lookPoint = ev.position;
            return;
        }
        const Vec4 at = Vec4FromVec3(ev.position);
        if (c->IsInvestigating() || c->HasTaskKind(Task_CautiouslyInvestigate) || c->HasTaskKind(Task_SWATInvestigate)) {
            if (!urgent) c->RemoveInvestigateTasks();
            if (urgent || (ev.eventKind >= 1 && ev.eventKind <= 5))
                Order(this, r, 5, Task_Investigate, &at, ev.subject, 20, false, 0.0f, kAITaskKeepAnimation,
                      ev.eventDescription);
            else
                Order(this, r, 5, Task_LookAt, &at, nullptr, 10);
            return;
        }
        if (!c->m_pTargets || c->m_pTargets->count == 0) {
            AITask t = {};
            MakeAITask(&t, 0, Task_LookAt, &at, 0.0f, nullptr, nullptr, 0, false, 30, kAITaskKeepAnimation, nullptr);
            c->AddTask(t, false);
        }
        return;
    }
    case TeamEvent_UnderFire: case TeamEvent_BeenHit: {
        // The shooter is where the reporter last heard him fire, not where his bullet passed or struck.
        const CAIController* c = ControllerOf(ev.sender);
        ActorSlotList* t = TargetsOf(ev.sender);
        if (!c || !t || !ev.subject || !t->Contains(ev.subject)) return;
        const Vec3 watched = c->FindWatchedPosition(ev.subject);
        t->UpdateEstimate(ev.subject, &watched);
        return;
    }
    default: return;
    }
}
