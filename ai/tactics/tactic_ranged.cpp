// The ranged-combat tactic's update, its members' state machine, and its reactions to task results and team events.
#include "ai/tactics/tactic_ranged.h"

#include <cmath>

#include "ai/actor_perception.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/difficulty_accuracy.h"
#include "ai/grenade_solver.h"
#include "ai/grenade_throw.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/task_cover.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/core/random.h"

using namespace combat_parts;

uint32_t CTacticRangedCombat::s_uStateChanges = 0;
uint32_t CTacticRangedCombat::s_uStateChangesTold = 0;
uint32_t CTacticRangedCombat::s_uGrenadeChoicesTold = 0;

namespace ranged_tactic {

constexpr float kCrowdedReach = 500.0f;
constexpr float kRevisitReach = 20.0f;
constexpr float kRevisitAge = 5.0f;
constexpr float kSightSettle = 0.5f;    // a walker counts its target as seen only after this long in sight
constexpr float kFacingTolerance = 0.15f;
constexpr float kStaleForCover = 5.0f;
constexpr float kUnderWater = -0.05f;
// The state changes told on the console over a level; the rest are counted only.
constexpr uint32_t kStateChangesTold = 200;

bool Active(const CAIController* c, int32_t kind) { return c && c->FindTask(kind); }
bool Has(const CAIController* c, int32_t kind) { return c && c->HasTaskKind(kind); }
void Drop(CAIController* c, int32_t kind) {
    if (c) c->RemoveTasksOfKind(kind);
}
bool Crouched(const CAIController* c) { return c && c->m_bCrouch && c->m_fCrouchTime > 0.0f; }
bool Submerged(const CActor* a) { return a && a->GetWaterDepth() < kUnderWater; }
int32_t BehaviourState(const CAIController* c) { return c && c->m_pCharacter ? c->m_pCharacter->currentState : -1; }
// Its character in a cover state, or its cover flag.
bool MemberInCover(const CAIController* c) { return InCoverState(c) || (c && c->m_bInCover); }
const void* CoverEdgeOf(CAIController* c) {
    ScopedLock lock(c->m_Lock);
    return c->m_pCoverEdge;
}

// A task of the tactic: the priority is the tag, the second parameter the order.
void Give(CTactic* t, CActor* m, int32_t tag, int32_t kind, const Vec3* at, CActor* target, float value,
          int32_t parameter, bool flag, int32_t order, int32_t animation = kAITaskKeepAnimation) {
    CAIController* c = ControllerOf(m);
    if (!c) return;
    const Vec4 p = at ? Vec4FromVec3(*at) : Vec4{};
    AITask task = {};
    MakeAITask(&task, tag, kind, at ? &p : nullptr, value, nullptr, target, parameter, flag, order, animation, t);
    c->AddTask(task, false);
}

// The facing test of the fight states: the view direction within 0.15 rad of the direction to P.
bool FacesPoint(const CActor& m, const Vec3& p) {
    const Vec3 to = Vec3Sub(p, m.GetPosition());
    return std::fabs(YawDifference(m.GetViewDirection(), to)) < kFacingTolerance;
}

// The animation written by the actor's rules, unless it is already one of the two kept ones or a task no tactic
// owns runs (it has the body).
bool RunsUnownedTask(const CAIController* c) {
    const AITaskList* list = c ? c->m_pTasks : nullptr;
    for (int i = 0; list && i < list->m_iTaskCount; ++i) {
        const AITask& t = list->m_aTasks[i];
        if (t.started && !t.tactic) return true;
        if (!t.continueFlag) break;
    }
    return false;
}

// The low 16 bits of the shared random state below 16384: one time in four.
bool OneInFour() { return (uint32_t(RandomInt(-1)) & 0xFFFFu) < 16384u; }

void Say(const CActor& m, const char* cue) {
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(m, cue, 0);
}

int FriendsInRegion(const CActor& m) {
    const CAIController* c = m.m_pController;
    int n = 0;
    for (int i = 0; c && i < CActorManager::kActorCount; ++i) {
        const CActor* a = GetActorManager()->LiveActorAt(i);
        if (!a || a == &m || !a->m_pController || a->IsDead() || !a->m_bActive || a->m_iRegion != m.m_iRegion) continue;
        if (c->GetBehaviourTo(a) == BehaviourToGroup_Friend) ++n;
    }
    return n;
}

// The throw's planner finds an arc from the member's hand to the point, and nothing of the world stands in it short of
// the landing (a throw into the door's frame comes back at the thrower's own team).
bool ThrowReaches(const CActor& m, const Vec3& point) {
    GrenadeThrow plan{};
    const Vec3 grip = GrenadeReleasePoint(m, point);
    return SolveGrenadeThrow(grip, point, plan, false) && GrenadeArcIsClear(grip, plan, point, nullptr);
}

// The stand point on a found cover edge, claimed for the member (its box and cover record), for a threat at p.
// The claimed cover's ends and stand point are also the ones Task_EnterCover looks its cover up by once the walk there
// has ended: without them the entry finds no cover and fails at once.
Vec3 ClaimCover(CAIController& c, const NavEdge* edge, const Vec3& threat) {
    CopyCoverBox(c, edge);
    const Vec3 from = c.m_pPawn ? c.m_pPawn->GetPosition() : threat;
    const Vec3 stand = !IsTallCover(*edge) ? LowCoverStandPoint(*edge, from)
                                           : TallCoverStandPoint(*edge, CoverPeekSideOf(*edge, edge->start) ==
                                                                            PeekDirection_Left);
    ScopedLock lock(c.m_Lock);
    c.m_pCover = c.m_pCoverEdge = const_cast<NavEdge*>(edge);
    c.m_vCoverEdgeA = Vec4FromVec3(edge->start);
    c.m_vCoverEdgeB = Vec4FromVec3(edge->end);
    c.m_vCoverEntry = Vec4FromVec3(stand);
    return stand;
}

// The member's cover given up, unless a cover task still holds it.
void LetCoverGo(CAIController& c) {
    if (Has(&c, Task_TakeCover) || Has(&c, Task_MoveToCover) || Has(&c, Task_EnterCover)) return;
    CopyCoverBox(c, nullptr);
    ScopedLock lock(c.m_Lock);
    c.m_pCover = nullptr;
}

// The actor stands in the team's zone: its place tested 10 units over its feet (z down), as a standing character
// settles a unit or two into its floor.
bool StandsInZone(const CTeamManager* team, const CActor* a) {
    if (!team || !a) return false;
    const Vec3 p = a->GetPosition();
    return IsPositionInTeamZone(*team, MakeVec3(p.x, p.y, p.z - 10.0f));
}

void ReleaseSearch(int32_t& id) {
    if (id >= 0) GetAIServiceManager().Release(id);
    id = -1;
}
bool SearchLive(int32_t id) { return id >= 0 && GetAIServiceManager().Exists(id); }

}  // namespace ranged_tactic

using namespace ranged_tactic;

CTacticRangedCombat::MemberRecord CTacticRangedCombat::NewRecord() {
    MemberRecord r = {};
    r.fireDelay = 0.5f;
    r.search = -1;
    r.state = kNew;
    for (float& a : r.historyAge) a = 1e9f;
    return r;
}

void CTacticRangedCombat::Init() {
    CTactic::Init();
    for (MemberRecord& r : records) r = NewRecord();
}

int32_t CTacticRangedCombat::SlotOf(const CActor* actor) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

void CTacticRangedCombat::SetState(int32_t slot, int32_t state) {
    MemberRecord& r = records[slot];
    if (r.state == state) return;
    const int32_t was = r.state;
    r.state = state;
    if (state == kNoPosition) r.taunted = 0;
    ++s_uStateChanges;
    if (s_uStateChangesTold >= kStateChangesTold) return;
    ++s_uStateChangesTold;
    const CActor* m = m_apMembers[slot];
    ConsolePrint("AI: team %d ranged state %d for %s (from %d)%s\n", m_pTeamManager ? TeamNumber(*m_pTeamManager) : -1,
                 int(state), m ? m->m_szName : "?", int(was),
                 s_uStateChangesTold == kStateChangesTold ? "; further changes are counted only" : "");
}

void CTacticRangedCombat::AddMember(CActor* actor) {
    const int32_t before = m_iMemberCount;
    const bool already = HasMember(actor);
    CTactic::AddMember(actor);
    const int32_t k = SlotOf(actor);
    if (k < 0) return;
    CAIController* c = ControllerOf(actor);
    if (c) c->RemoveTasksOfKind(Task_MoveTo);
    // The record reset is the actor's own: a member added again keeps its slot and only starts over.
    if (!already && m_iMemberCount > before) {
        records[k] = NewRecord();
    } else {
        ReleaseSearch(records[k].search);
        records[k].state = kNew;
    }
    if (c) {
        c->RemoveIdleTasks();
        c->RemoveInvestigateTasks();
    }
}

void CTacticRangedCombat::RemoveMember(CActor* actor) {
    const int32_t k = SlotOf(actor);
    if (k >= 0) ReleaseSearch(records[k].search);
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    // The later members moved down one slot: their records move with them.
    for (int32_t i = k; i < kMaxMembers - 1; ++i) records[i] = records[i + 1];
    records[kMaxMembers - 1] = NewRecord();
}

void CTacticRangedCombat::Update() {
    CTactic::Update();
    if (m_iMemberCount <= 0 || !m_pTeamManager || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return;
    Sight s = {};
    bool allQuiet = true;
    // The count is read again after every member: a task result may take one out.
    for (int32_t i = 0; i < m_iMemberCount; ++i) UpdateMember(i, s, allQuiet);
    if (!allQuiet || m_iMemberCount <= 0) return;
    CActor* first = m_apMembers[0];
    CAIController* c = ControllerOf(first);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = first;
    e.kind = TeamEvent_EnemyLost;
    e.subject = e.instigator = s.target;
    e.position = first->GetPosition();
    PostTeamEvent(c->m_pTeam, e);
}

void CTacticRangedCombat::UpdateMember(int32_t i, Sight& s, bool& allQuiet) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pCharacter || m->IsDead() || Active(c, Task_OnFireAttack)) return;
    MemberRecord& r = records[i];
    const float dt = AIFrameTime;
    const ActorSlotEntry* tracked = c->m_pTargets && c->m_pTargets->count > 0 ? c->m_pTargets->GetCurrent() : nullptr;
    if (const ActorSlotEntry* e = tracked; e && e->actor) {
        s.target = e->actor;
        s.known = Vec3FromVec4(e->seenPosition);
        s.second = Vec3FromVec4(e->groundPoint);
        s.staleness = e->timeSinceSeen;
        TellIfInZone(*m, r, e->actor);
    }
    // A region without its own mesh: aim and fire where the member stands.
    if (!GetRegionNavMesh(m->m_iRegion, nullptr)) {
        if (s.target) {
            Give(this, m, kTagNoMeshAim, Task_StandAim, &s.known, s.target, 0.0f, 0, false, 21);
            Give(this, m, kTagFire, Task_Fire, &s.known, s.target, kAITaskNoTimeLimit, 0, true, 5);
            allQuiet = false;
        }
        return;
    }
    // Reload below 30% of the magazine; against a weapon pickup only once the magazine is empty.
    const bool pickup = s.target && tracked && IsAmmoPickupTarget(s.target);
    const int32_t threshold = c->m_iMagazineSize > 0 && !pickup ? c->GetScaledMagazineSize() : 0;
    if (c->m_iAmmo <= threshold) {
        if (!Has(c, Task_TakeCover) && !Has(c, Task_Reload) && m->m_bNpcCombatFlag && !m->IsCountdownActive()) {
            Give(this, m, kTagReloadAim, Task_Reload, nullptr, nullptr, 0.0f, 0, false, 20);
            if (!Submerged(m)) {
                const bool won = OneInFour();
                const bool said = won && FriendsInRegion(*m) >= 2;
                if (said) Say(*m, "CombatTeamReload");
                TellReloadCall(*m, "ranged", won, said);
            }
            r.holdTime = 0.0f;
        }
        allQuiet = false;
        return;
    }
    if (!s.target) return;
    if (Has(c, Task_Grenade)) {
        allQuiet = false;
        return;
    }
    const bool walking = Active(c, Task_MoveTo);
    for (int32_t j = 0; j < m_iMemberCount && walking; ++j) {
        if (j == i || !m_apMembers[j]) continue;
        if (j < i && records[j].state != kFight && records[j].state != kHoldAim) continue;
        if (Distance(m_apMembers[j]->GetPosition(), m->GetPosition()) <= kCrowdedReach) r.crowded = 1;
    }
    if (r.holdTime > 0.0f) r.holdTime -= dt;
    bool visible = CanSeeActor(m, s.target, nullptr, true, false);
    r.visibleTime = visible ? r.visibleTime + dt : 0.0f;
    if (r.visibleTime < kSightSettle && walking) visible = false;
    for (float& a : r.historyAge) a += dt;
    if (c->IsInvestigating() && !visible) return;
    if (r.state == kNew) SetState(i, r.holdTime > 0.0f && r.holdAndAim ? kHoldAim : kAskCover);
    RunStates(i, s, visible);
    if (StillAlert(c)) allQuiet = false;
}

void CTacticRangedCombat::TellIfInZone(CActor& m, MemberRecord& r, CActor* target) {
    const bool inZone = Alive(target) && StandsInZone(m_pTeamManager, target);
    if (!inZone) {
        r.toldInZone = nullptr;
        return;
    }
    if (r.toldInZone == target || !m.m_pController || !m.m_pController->m_pTeam) return;
    r.toldInZone = target;
    TeamEvent e = {};
    e.sender = &m;
    e.kind = TeamEvent_EnemyPosKnown;
    e.subject = e.instigator = target;
    e.eventKind = Event_SeeThreatening;
    e.eventDescription = EventDesc_SeeEnemy;
    e.position = target->GetPosition();
    PostTeamEvent(m.m_pController->m_pTeam, e);
    ConsolePrint("AI: team %d ranged: %s tells the team %s stands in its zone\n", TeamNumber(*m_pTeamManager),
                 m.m_szName, target->m_szName);
}

void CTacticRangedCombat::RunStates(int32_t i, const Sight& s, bool visible) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    MemberRecord& r = records[i];
    CServiceManager& services = GetAIServiceManager();
    if (r.state == kFight) FightFromPosition(i, s, visible);
    if (r.state == kHoldAim) HoldAndAim(i, s);
    if (r.state == kAskCover) {
        if (!SearchLive(r.search))
            r.search = services.RequestFindNearestCover(ServicePoint(m->GetPosition()), ServicePoint(s.known), m, 1,
                                                        m->m_iRegion);
        SetState(i, kWaitCover);
    }
    if (r.state == kWaitCover) {
        if (!SearchLive(r.search)) {
            r.search = -1;
            SetState(i, kAskSight);
        } else if (services.IsFinished(r.search)) {
            int32_t status = 0;
            const NavWaypoint* node = nullptr;
            const NavEdge* edge = nullptr;
            float score = 0.0f;
            services.GetFindNearestCoverResult(r.search, &status, &node, &edge, &score);
            ReleaseSearch(r.search);
            const bool found = status == Status_Complete && edge;
            if (!found || (MemberInCover(c) && CoverEdgeOf(c) == edge)) {
                r.coverDestination = 0;
                SetState(i, kAskSight);
            } else {
                r.destination = ClaimCover(*c, edge, s.target->GetPosition());
                r.coverDestination = 1;
                SetState(i, kMove);
            }
        }
    }
    if (r.state == kAskSight) {
        if (!SearchLive(r.search))
            r.search = services.RequestFindLocationToSeeTarget(ServicePoint(m->GetPosition()), ServicePoint(s.known), m);
        r.coverDestination = 0;
        SetState(i, kWaitSight);
    }
    if (r.state == kWaitSight) {
        if (!SearchLive(r.search)) {
            r.search = -1;
            SetState(i, kAskSight);
        } else if (services.IsFinished(r.search)) {
            int32_t status = 0;
            Vec4 spot = {};
            services.GetFindLocationToSeeTargetResult(r.search, &status, &spot);
            ReleaseSearch(r.search);
            if (status == Status_Complete) {
                r.destination = Vec3FromVec4(spot);
                SetState(i, kMove);
            } else {
                SetState(i, kNoPosition);
            }
        }
    }
    if (r.state == kMove) Move(i, s);
    if (r.state == kNoPosition) NoPosition(i, s, visible);
    if (r.state == kMoving) {
        if (r.coverDestination) {
            if (!Has(c, Task_TakeCover) && !Has(c, Task_MoveToCover) && !Has(c, Task_EnterCover))
                SetState(i, kAskSight);
        } else if (visible && !r.crowded) {
            // In sight on the way: the walk ends here.
            if (const int k = c->FindTaskIndex(Task_MoveTo); k >= 0) c->FinishTask(k, TaskResult_Aborted);
            if (SlotOf(m) == i) SetState(i, kFight);
        } else if (!Has(c, Task_MoveTo)) {
            SetState(i, kAskSight);
        }
    }
    if (SlotOf(m) != i) return;
    if (r.state == kEnterCover) {
        if (MemberInCover(c)) SetState(i, kFight);
        else if (!Active(c, Task_EnterCover)) SetState(i, kAskSight);
    }
}

void CTacticRangedCombat::FightFromPosition(int32_t i, const Sight& s, bool visible) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    MemberRecord& r = records[i];
    if (r.coverDestination) {
        if (!visible && s.staleness > kStaleForCover) SetState(i, kAskCover);
        else if (!Active(c, Task_PeekFire))
            Give(this, m, kTagPeekFire, Task_PeekFire, &r.destination, s.target, 0.0f, 0, false, 50);
        return;
    }
    if (m->m_eAnimation != AN_Stand && m->m_eAnimation != AN_StandTarget && !RunsUnownedTask(c))
        m->SetAnimation(Crouched(c) ? AN_CrouchIdle : AN_Stand);
    Drop(c, Task_MoveTo);
    const Vec3 now = s.target->GetPosition();
    Give(this, m, kTagReloadAim, Task_StandAim, &now, s.target, kAITaskNoTimeLimit, 0, true, 25);
    const int32_t b = BehaviourState(c);
    if ((b == 39 || b == 119) && FacesPoint(*m, s.known) && Alive(s.target) && r.fireDelay < 0.0f)
        Give(this, m, kTagFire, Task_Fire, &s.known, s.target, kAITaskNoTimeLimit, 0, true, 5);
    else
        Drop(c, Task_Fire);
    r.fireDelay -= AIFrameTime;
    if (!visible) SetState(i, kHoldAim);
}

void CTacticRangedCombat::HoldAndAim(int32_t i, const Sight& s) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    MemberRecord& r = records[i];
    const Vec3 now = s.target->GetPosition();
    Give(this, m, kTagReloadAim, Task_StandAim, &now, s.target, kAITaskNoTimeLimit, 0, true, 25);
    if (BehaviourState(c) == 39 && r.holdTime > 0.5f && r.holdTime < 1.0f && FacesPoint(*m, s.known) &&
        Alive(s.target))
        Give(this, m, kTagFire, Task_SuppressFire, &s.known, s.target, kAITaskNoTimeLimit, 0, true, 50);
    else
        Drop(c, Task_SuppressFire);
    if (r.holdTime <= 0.0f) SetState(i, kAskCover);
}

void CTacticRangedCombat::Move(int32_t i, const Sight& s) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    MemberRecord& r = records[i];
    Drop(c, Task_StandAim);
    Drop(c, Task_Fire);
    m->SetLookAtBlendTarget(1.0f);
    if (r.coverDestination) {
        Give(this, m, kTagCoverMove, Task_MoveToCover, &r.destination, nullptr, 0.0f, 0, false, 20, AN_Strafe);
        Give(this, m, kTagFire, Task_Fire, &s.known, s.target, kAITaskNoTimeLimit, 0, true, 5);
    } else {
        r.revisit = 0;
        for (int k = 0; k < kHistory; ++k)
            if (r.historyAge[k] < kRevisitAge && Distance(r.history[k], r.destination) <= kRevisitReach) r.revisit = 1;
        Give(this, m, kTagSightMove, Task_MoveTo, &r.destination, nullptr, 0.0f, 0, false, 20, AN_Strafe);
        for (int k = kHistory - 1; k > 0; --k) r.history[k] = r.history[k - 1], r.historyAge[k] = r.historyAge[k - 1];
        r.history[0] = r.destination;
        r.historyAge[0] = 0.0f;
    }
    SetState(i, kMoving);
}

void CTacticRangedCombat::NoPosition(int32_t i, const Sight& s, bool visible) {
    CActor* m = m_apMembers[i];
    CAIController* c = ControllerOf(m);
    MemberRecord& r = records[i];
    if (TeamMayThrow(*this) && RandomInt(3) == 2 && m->HasCarriedObject() && ThrowReaches(*m, s.second)) {
        Give(this, m, kTagZone, Task_Grenade, &s.second, s.target, 0.0f, 0, false, 5);
        ++g_GrenadeTaskCounts.tasks;
        if (s_uGrenadeChoicesTold < kGrenadeChoicesTold) {
            ++s_uGrenadeChoicesTold;
            ConsolePrint("AI: team %d ranged: %s finds no spot and throws a grenade at %s at (%.0f, %.0f, %.0f)\n",
                         TeamNumber(*m_pTeamManager), m->m_szName, s.target ? s.target->m_szName : "a point",
                         double(s.second.x), double(s.second.y), double(s.second.z));
        }
        return;
    }
    Vec3 spot = {};
    if (PickRangedCombatPoint(NavInfoOf(m_pTeamManager), s.target, m, &spot)) {
        Give(this, m, kTagZone, Task_Wait, &spot, nullptr, 0.5f + RandomFloat(), 0, false, 6);
        Give(this, m, kTagZone, Task_MoveTo, &spot, nullptr, 0.0f, 0, false, 7, AN_Strafe);
        Give(this, m, kTagFire, Task_Fire, &s.known, s.target, kAITaskNoTimeLimit, 0, true, 5);
        r.destination = spot;
        r.coverDestination = 0;
        SetState(i, kMoving);
    } else if (visible) {
        // Only at a target in sight: the stand-aim of the step input does not leave a turn begun toward one behind a
        // wall (the soldier spins on).
        m->SetAnimation(Crouched(c) ? AN_CrouchTarget : AN_StandTarget);
    }
    // One taunt a stay in this state (it is entered again after a zone walk or a failed throw).
    if (!r.taunted && !Submerged(m) && !Submerged(s.target)) {
        r.taunted = 1;
        Say(*m, "CombatTaunt");
    }
}

void CTacticRangedCombat::OnTaskFinished(CActor* m, AITask*, int32_t result, int32_t tag) {
    const int32_t i = SlotOf(m);
    CAIController* c = ControllerOf(m);
    if (i < 0 || !c) return;
    MemberRecord& r = records[i];
    switch (tag) {
    case kTagZone:
        if (result == TaskResult_Failed) SetState(i, kNoPosition);
        return;
    case kTagSightMove: {
        r.crowded = 0;
        if (r.revisit && result == TaskResult_Succeeded) {
            const ActorSlotEntry* e = CurrentOf(m);
            if (!e || !e->actor) return;
            r.holdTime = 1.0f + RandomFloat();
            if (CanSeeActor(m, e->actor, nullptr, false, false)) {
                r.fireDelay = 0.5f;
                c->m_fAimSettleTime = 0.6f * c->m_fAccuracy / GetDifficultyAccuracyFactor();
            } else {
                const uint32_t low = uint32_t(RandomInt(-1)) & 0xFFFFu;
                r.holdAndAim = low >= 16384u && low <= 32767u;
            }
            SetState(i, kFight);
            return;
        }
        if (result == TaskResult_Failed) SetState(i, kNoPosition);
        return;
    }
    case kTagCoverMove:
        r.crowded = 0;
        if (result == TaskResult_Succeeded) {
            const ActorSlotEntry* e = CurrentOf(m);
            Give(this, m, kTagEnterCover, Task_EnterCover, &r.destination, e ? e->actor : nullptr, 0.0f, 0, false,
                 20);
            SetState(i, kEnterCover);
        } else {
            SetState(i, kAskSight);
        }
        return;
    case kTagPeekFire:
        if (result == TaskResult_Succeeded) return;
        LetCoverGo(*c);
        m->SetAnimation(Crouched(c) ? AN_CrouchIdle : AN_Stand);
        SetState(i, kAskSight);
        return;
    default: return;
    }
}

void CTacticRangedCombat::OnTeamEvent(const TeamEvent& ev) {
    const bool urgent = ev.kind == TeamEvent_SeenSomething || ev.kind == TeamEvent_HeardSomething;
    if (!urgent && ev.kind != TeamEvent_SeenSomethingQuiet && ev.kind != TeamEvent_HeardSomethingQuiet) return;
    // Free: alive, and tracking nobody or somebody outside the team's zone; it takes an order only when idle.
    auto accepts = [this](const CActor* m) {
        if (!Alive(m) || !m->m_pController) return false;
        const ActorSlotEntry* e = CurrentOf(m);
        if (e && e->actor && StandsInZone(m_pTeamManager, e->actor)) return false;
        const CAIController* c = m->m_pController;
        return !Has(c, Task_RunToInvestigate) && !Has(c, Task_MoveTo) && !Has(c, Task_StandAim);
    };
    if (urgent) {
        for (int32_t i = 0; i < m_iMemberCount; ++i)
            if (accepts(m_apMembers[i]))
                Give(this, m_apMembers[i], kTagInvestigate, Task_RunToInvestigate, &ev.position, ev.subject, 0.0f,
                     ev.eventDescription, false, 20);
        return;
    }
    int32_t nearest = -1;
    float best = 1e10f;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        if (!Alive(m) || !m->m_pController) continue;
        const ActorSlotEntry* e = CurrentOf(m);
        if (e && e->actor && StandsInZone(m_pTeamManager, e->actor)) continue;
        const float d = Distance(m->GetPosition(), ev.position);
        if (d < best) best = d, nearest = i;
    }
    if (nearest >= 0 && accepts(m_apMembers[nearest]))
        Give(this, m_apMembers[nearest], kTagInvestigate, Task_Investigate, &ev.position, ev.subject, 0.0f,
             ev.eventDescription, false, 20);
}
