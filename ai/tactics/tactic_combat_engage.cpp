// The combat tactic's target choice (a member's own re-pick, the team's assignment) and the engagement of a member
// without a cover order: aim and fire, back off, or move to a firing position.
#include <cmath>

#include "ai/actor_perception.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_positions.h"
#include "ai/team_event_queue.h"
#include "ai/weapon_handling.h"

using namespace combat_parts;

namespace {

// What a target's own controller is doing: firing counts 0.5, reloading makes the whole score 0.1.
float ActivityScore(const CActor* x, float base, float firing) {
    const CAIController* c = ControllerOf(x);
    if (!c) return base;
    if (c->HasTaskKind(Task_Reload)) return 0.1f;
    if (c->HasTaskKind(Task_Fire) || c->HasTaskKind(Task_PeekFire)) base += firing;
    return base;
}

bool BlocksAnyMembersFire(const CTactic& t, const CActor& x) {
    for (int32_t i = 0; i < t.m_iMemberCount; ++i) {
        const CActor* m = t.m_apMembers[i];
        if (m && m != &x && BlocksLineOfFire(*m, x)) return true;
    }
    return false;
}

bool IsAimingState(int32_t s) { return s == 39 || s == 119 || s == 204 || s == 207 || s == 208; }

// The member's mesh passes the segment from its ground point to b, and b lies enclosed by the edges of the member's
// region.
bool FloorClear(const CTeamManager* team, int region, const Vec3& from, const Vec3& b) {
    CNavMesh* mesh = NavMeshOf(team);
    if (!mesh || !mesh->IsBuilt()) return false;
    return mesh->TestRay(from, b, 0, 0, 0.0f, nullptr) == 1 && !NavMesh::IsPointUnenclosed(region, *mesh, b);
}

}  // namespace

void CTacticCombat::ChooseBestTarget(int32_t slot) {
    CActor* m = m_apMembers[slot];
    const int32_t ls = LeaderSlot();
    const ActorSlotList* list = ls >= 0 ? TargetsOf(m_apMembers[ls]) : nullptr;
    ActorSlotList* own = TargetsOf(m);
    if (!list || !own || !m) return;
    const Vec3 mg = m->GetGroundPoint();
    float best = -1.0f;
    CActor* winner = nullptr;
    for (int32_t i = 0; i < list->count; ++i) {
        const ActorSlotEntry* e = list->GetEntryAt(i);
        if (!e || !e->actor) continue;
        float score = 0.0f;
        if (ControllerOf(e->actor)) score = ActivityScore(e->actor, e->timeSinceSeen < 1.0f ? 0.75f : 0.0f, 0.5f);
        score -= 0.0001f * Distance(mg, e->actor->GetGroundPoint());
        if (score > best) best = score, winner = e->actor;
    }
    if (winner && own->Contains(winner)) own->SelectActor(winner);
}

void CTacticCombat::AssignTargets() {
    assignTimer = 2.0f;
    regionCount = 0;
    int32_t ls = LeaderSlot();
    if (ls < 0 && m_iMemberCount > 0) ls = 0;
    const ActorSlotList* list = ls >= 0 ? TargetsOf(m_apMembers[ls]) : nullptr;
    if (!list) return;
    struct Ranked {
        CActor* actor;
        Vec4 position;
        float score;
    } ranked[kTargetSlots];
    int n = 0;
    for (int32_t i = 0; i < list->count && n < kTargetSlots; ++i) {
        const ActorSlotEntry* e = list->GetEntryAt(i);
        if (!e || !e->actor) continue;
        CActor* x = e->actor;
        float score = 0.0f;
        if (m_pTeamManager && m_pTeamManager->HasMember(x)) score += 0.25f;
        if (BlocksAnyMembersFire(*this, *x)) score += 0.5f;
        if (const CAIController* xc = ControllerOf(x)) {
            score = ActivityScore(x, score, 0.5f);
            // A dangerous shooter ranks higher: its kills, and its hits weighed by the reaction time.
            if (!xc->HasTaskKind(Task_Reload))
                score += 0.1f * float(xc->m_iKillCount) + float(xc->m_iHitCount) * CTacticCombat::s_fReactionTime;
        }
        if (x->m_eType == ActorType_Player) score = 2.0f;
        bool listed = false;
        for (int32_t r = 0; r < regionCount && !listed; ++r) listed = targetRegions[r] == x->m_iRegion;
        if (!listed && regionCount < 8) {
            targetRegions[regionCount] = x->m_iRegion;
            regionPoints[regionCount++] = Vec4FromVec3(x->GetPosition());
        }
        // Rank order, highest first; an equal score keeps the earlier entry first.
        int at = n;
        while (at > 0 && ranked[at - 1].score < score) {
            ranked[at] = ranked[at - 1];
            --at;
        }
        ranked[at] = {x, e->seenPosition, score};
        ++n;
    }
    if (n == 0) return;
    bool served[kMaxMembers] = {};
    int32_t left = 0;
    for (int32_t k = 0; k < m_iMemberCount; ++k)
        if (Alive(m_apMembers[k]) && TargetsOf(m_apMembers[k])) ++left;
        else served[k] = true;
    for (int32_t pass = 0; pass < m_iMemberCount && left > 0; ++pass) {
        for (int t = 0; t < n && left > 0; ++t) {
            CActor* x = ranked[t].actor;
            float best = -1.0f;
            int32_t chosen = -1;
            for (int32_t k = 0; k < m_iMemberCount; ++k) {
                if (served[k]) continue;
                CActor* m = m_apMembers[k];
                ActorSlotList* own = TargetsOf(m);
                float score = BlocksLineOfFire(*m, *x) ? 0.5f : 0.0f;
                const ActorSlotEntry* cur = own->GetCurrent();
                if (cur && cur->actor == x) score += 0.25f;
                if (const ActorSlotEntry* mine = own->Find(x); mine && mine->timeSinceSeen < 1.0f) {
                    const float d = Distance(m->GetGroundPoint(), Vec3FromVec4(mine->seenPosition));
                    score += 0.0002f * (d < 2500.0f ? 2500.0f - d : 0.0f);
                }
                if (Holds(m, Task_Reload)) score = 0.1f;
                if (score > best) best = score, chosen = k;
            }
            if (chosen < 0) continue;
            served[chosen] = true;
            --left;
            if (targetTimers[chosen] <= 0.0f) TargetsOf(m_apMembers[chosen])->SelectActor(x);
        }
    }
}

void CTacticCombat::EngageMember(int32_t k) {
    CActor* m = m_apMembers[k];
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pCharacter) return;
    const int32_t index = c->m_iCharacterIndex;
    if (index < 0 || index % 8 != AIFramePhase) return;
    ++s_engage.engaged;
    ActorSlotEntry* e = c->m_pTargets ? c->m_pTargets->GetCurrent() : nullptr;
    if (!e || !e->actor) {
        m->SetAnimation(Crouching(c) ? AN_CrouchIdle : AN_Stand);
        return;
    }
    CActor* x = e->actor;
    const Vec3 p = Vec3FromVec4(e->seenPosition);
    Vec3 goal = p;
    const float dP = Distance(m->GetPosition(), p);
    MemberOrder& rec = memberOrders[k];

    // Seeing, after the reaction time; a reload keeps the target counted as seen.
    const bool reloading = c->HasTaskKind(Task_Reload);
    bool sight = CanSeeActor(m, x, nullptr, true, false);
    if (sight && rec.reactionTimer > 0.0f) {
        rec.reactionTimer -= AIFrameTime;
        sight = false;
    } else if (!sight && !reloading) {
        rec.reactionTimer = s_fReactionTime;
    }
    bool seen = sight || reloading;
    if (seen) rec.lastSeenTime = AITime;
    seen = seen || AITime - rec.lastSeenTime < 1.0f;

    bool crowded = false;
    for (int32_t i = 0; i < m_iMemberCount && !crowded; ++i) {
        const CActor* o = m_apMembers[i];
        crowded = o && o != m && Holds(o, Task_StandAim) && Distance(o->GetPosition(), m->GetPosition()) < 150.0f;
    }
    bool inZone = m_pTeamManager && IsPositionInTeamZone(*m_pTeamManager, p);
    bool hasFiringPosition = false;
    const Vec3 mg = m->GetGroundPoint();
    if (!seen && !IsLineOfFireClear(m, false, Vec3FromVec4(e->aimPoint))) {
        // No line of fire from here: a firing position in the team's zones. Without one the member holds and aims
        // (a goal never found is no place to walk to).
        inZone = false;
        if (!rec.hasFiringPosition) {
            Vec3 spot = {};
            if (PickZoneFiringPoint(NavInfoOf(m_pTeamManager), x, m, &spot, true)) {
                rec.firingPosition = Vec4FromVec3(spot);
                rec.hasFiringPosition = 1;
            }
        }
        if (rec.hasFiringPosition) {
            goal = Vec3FromVec4(rec.firingPosition);
            hasFiringPosition = true;
        }
    } else if (!inZone) {
        // No approach search: the member stays where it stands on its side of the zone's edge.
        goal = mg;
    }

    const Vec3 away = UnitXY(x->GetGroundPoint(), mg);
    if (seen && dP < 800.0f && !reloading) {
        const Vec3 b = Vec3Add(mg, Vec3Scale(away, 200.0f));
        if (FloorClear(m_pTeamManager, m->m_iRegion, mg, b)) {
            c->AbortTaskOfKind(Task_MoveTo);
            c->m_fTacticTimer = 1.0f;
        }
    }
    const bool holdA = !inZone && !hasFiringPosition;
    const bool holdB = seen && !inZone;
    const bool near = seen && dP < 0.75f * m->GetWeaponRange() && !crowded;
    auto fireCheck = [&] {
        const CharacterController* ch = c->m_pCharacter;
        if (!ch || !IsAimingState(ch->currentState) || x->IsDead()) return;
        const Vec3 v = m->GetViewDirection(), to = Vec3Sub(p, m->GetPosition());
        const float lv = Vec3Length(v), lt = Vec3Length(to);
        if (!(lv > 0.0f) || !(lt > 0.0f)) return;
        const float lvf = std::hypot(v.x, v.y), ltf = std::hypot(to.x, to.y);
        if (lvf > 0.0f && ltf > 0.0f && (v.x * to.x + v.y * to.y) / (lvf * ltf) > std::cos(0.8f)) ++s_engage.facing;
        float cosA = Vec3Dot(v, to) / (lv * lt);
        cosA = cosA > 1.0f ? 1.0f : cosA < -1.0f ? -1.0f : cosA;
        if (std::acos(cosA) < s_fAimTolerance) {
            Order(this, m, 63, Task_Fire, &e->seenPosition, x, 5, true, kAITaskNoTimeLimit);
            ++s_engage.fires;
        }
    };
    if (c->m_fTacticTimer <= 0.0f && (holdA || holdB || near)) {
        if (const int i = c->FindTaskIndex(Task_MoveTo); i >= 0) c->RemoveTaskAt(i);
        const Vec4 at = Vec4FromVec3(x->GetPosition());
        Order(this, m, 62, Task_StandAim, &at, x, 25, true, kAITaskNoTimeLimit);
        ++s_engage.aims;
        fireCheck();
        return;
    }
    if (c->m_fTacticTimer > 0.0f) {
        const Vec3 b = Vec3Add(mg, Vec3Scale(away, 20.0f));
        if (FloorClear(m_pTeamManager, m->m_iRegion, mg, b)) {
            if (const int i = c->FindTaskIndex(Task_StandAim); i >= 0) c->RemoveTaskAt(i);
            m->SetMoveDirection(away, false);
            m->SetAnimation(m->IsSwimming() ? AN_Swim : AN_StrafeWalk);
            ++s_engage.backOffs;
            fireCheck();
            return;
        }
        c->m_fTacticTimer = 0.0f;
    }
    m->SetLookAtBlendTarget(1.0f);
    if (const int i = c->FindTaskIndex(Task_StandAim); i >= 0) c->RemoveTaskAt(i);
    if (e->timeSinceSeen <= 5.0f && !e->inDark) {
        c->AbortTaskOfKind(Task_MoveTo);
        return;
    }
    if (Distance(m->GetPosition(), goal) < 200.0f && !c->HasTaskKind(Task_MoveTo)) {
        if (c->m_pTeam) {
            TeamEvent ev = {};
            ev.sender = m;
            ev.kind = TeamEvent_EnemyLost;
            ev.subject = ev.instigator = x;
            ev.position = m->GetPosition();
            PostTeamEvent(c->m_pTeam, ev);
            ++s_engage.lost;
        }
        return;
    }
    const Vec4 g = Vec4FromVec3(goal);
    Order(this, m, 66, Task_MoveTo, &g, nullptr, 50, true, kAITaskNoTimeLimit, AN_Strafe);
    ++s_engage.moves;
}
