// The combat tactic's life, its per-update member upkeep, the grenade or investigate order and the stage machine.
#include <cstdio>
#include <cstring>

#include "ai/actors/actor_manager.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_search.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/task_cover.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/core/random.h"

using namespace combat_parts;

float CTacticCombat::s_fReactionTime = 0.05f;
float CTacticCombat::s_fAimTolerance = 0.15f;
uint32_t CTacticCombat::s_uStageChanges = 0;
CTacticCombat::EngageCounts CTacticCombat::s_engage = {};

namespace {

// How long the holding stages wait before the tactic's own policy moves them on, seconds.
constexpr float kHoldBeforeFlank = 8.0f;
constexpr float kFlankBeforeAdvance = 10.0f;
// A target unseen this long by every member is worth flanking.
constexpr float kUnseenBeforeFlank = 4.0f;
// A manoeuvre stage set again by a failed order of it waits this long after its last orders before it gives them
// again (an order that fails at once would otherwise be given every update).
constexpr float kManoeuvreRetry = 2.0f;

void PostFromLeader(CActor* leader, int32_t kind, CActor* about, const Vec3& at) {
    CAIController* c = ControllerOf(leader);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = leader;
    e.kind = kind;
    e.subject = about;
    e.instigator = about;
    e.position = at;
    PostTeamEvent(c->m_pTeam, e);
}

// The ((low 16 bits) x 5) >> 16 == 4 draw of the shared random state.
// The mover's weapon range for the retreat search, at most 3000.
float RetreatRange(const CActor& m) {
    const float r = m.GetWeaponRange();
    return r > 0.0f && r < 3000.0f ? r : 3000.0f;
}

// A line of the leader's orders, heard by a team of more than one: not while he counts down or is under water.
void LeaderSays(const CTeamManager* team, const CActor* leader, const char* cue) {
    if (!team || !leader || team->MemberCount() <= 1 || leader->IsCountdownActive() || leader->GetWaterDepth() < -0.05f)
        return;
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(*leader, cue, 1);
}

bool OneInFive() { return ((uint32_t(RandomInt(0x10000)) & 0xFFFFu) * 5u >> 16) == 4u; }

// The team mesh's waypoint of the member's place (none without a mesh).
const NavWaypoint* WaypointUnder(CNavMesh* mesh, const CActor& member) {
    if (!mesh) return nullptr;
    const Vec3 p = member.GetPosition();
    return mesh->GetWaypoint(mesh->FindWaypointForPoint(p.x, p.y, p.z, 0, 0));
}
}  // namespace

int32_t CombatStageOf(const CTactic* tactic) {
    return tactic && tactic->GetKind() == Tactic_Combat ? static_cast<const CTacticCombat*>(tactic)->stage : -1;
}

void CTacticCombat::Init() {
    CTactic::Init();
    plan = kPlanNone;
    combatTime = 0.0f;
    stage = 10;
    stageCursor = stageCount = 0;
    stageTimer = 0.0f;
    std::memset(stageWords, 0, sizeof stageWords);
    stageFlag = 0;
    std::memset(targetTimers, 0, sizeof targetTimers);
    std::memset(memberTargets, 0, sizeof memberTargets);
    std::memset(ordered, 0, sizeof ordered);
    std::memset(orderTimers, 0, sizeof orderTimers);
    for (MemberOrder& o : memberOrders) o = NewMemberOrder();
    for (Vec4& p : memberPoints) p = {};
    quietTimer = 2.0f;
    searchCooldown = 0.0f;
    grenadeOrdered = 0;
    assignTimer = 0.0f;
    regionCount = 0;
    flankQuery = -1;
    flankCoverA = flankCoverB = nullptr;
    searchDelay = 30.0f + 4.0f * RandomFloat();
    toldStage = -1;
}

int32_t CTacticCombat::SlotOf(const CActor* actor) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

int32_t CTacticCombat::LeaderSlot() const {
    const CActor* leader = m_pTeamManager ? m_pTeamManager->m_pLeader : nullptr;
    const int32_t s = SlotOf(leader);
    if (s >= 0 && Alive(leader)) return s;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (Alive(m_apMembers[i])) return i;
    return -1;
}

void CTacticCombat::SetStage(int32_t s) {
    stage = s;
    if (s == toldStage) return;
    toldStage = s;
    ++s_uStageChanges;
    ConsolePrint("AI: team %d combat stage %d (%d members, %.1f s)\n", m_pTeamManager ? TeamNumber(*m_pTeamManager) : -1,
                 int(s), int(m_iMemberCount), double(combatTime));
}

void CTacticCombat::AddMember(CActor* actor) {
    const int32_t before = m_iMemberCount;
    CTactic::AddMember(actor);
    const int32_t k = SlotOf(actor);
    if (k < 0) return;
    if (CAIController* c = ControllerOf(actor)) {
        for (int32_t kind : {Task_MoveTo, Task_Wait, Task_WaitSuspicious}) {
            const int i = c->FindTaskIndex(kind);
            if (i >= 0) c->RemoveTaskAt(i);
        }
    }
    if (m_iMemberCount > before) {
        targetTimers[k] = 0.0f;
        memberTargets[k] = nullptr;
        memberOrders[k] = NewMemberOrder();
        memberPoints[k] = {};
    }
    ordered[k] = 1;
    orderTimers[k] = 0.0f;
}

void CTacticCombat::RemoveMember(CActor* actor) {
    const int32_t k = SlotOf(actor);
    if (CAIController* c = ControllerOf(actor); c && k >= 0) {
        const int i = c->FindTaskIndex(Task_Fire);
        if (i >= 0) c->RemoveTaskAt(i);
        c->m_bFiring = 0;
    }
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    // The later members moved down one slot: their per-member records move with them.
    for (int32_t i = k; i < kMaxMembers - 1; ++i) {
        targetTimers[i] = targetTimers[i + 1];
        memberPoints[i] = memberPoints[i + 1];
        memberTargets[i] = memberTargets[i + 1];
        ordered[i] = ordered[i + 1];
        orderTimers[i] = orderTimers[i + 1];
        memberOrders[i] = memberOrders[i + 1];
    }
    targetTimers[kMaxMembers - 1] = orderTimers[kMaxMembers - 1] = 0.0f;
    memberTargets[kMaxMembers - 1] = nullptr;
    ordered[kMaxMembers - 1] = 0;
    memberOrders[kMaxMembers - 1] = NewMemberOrder();
}

void CTacticCombat::DrawDebug() {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (const CActor* m = m_apMembers[i])
            DrawDebugCircle(m->GetPosition(), 50.0f, ordered[i] ? 0xFFFF0000u : 0xFF0000FFu);
}

const char* CTacticCombat::GetName(int32_t which) {
    if (which == 1) {
        std::snprintf(m_szName, sizeof m_szName, "TacticStage: %d\n", int(stage));
        return m_szName;
    }
    return CTactic::GetName(which);
}

void CTacticCombat::Update() {
    CTactic::Update();
    if (m_iMemberCount <= 0 || !m_pTeamManager || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return;
    const float dt = AIFrameTime;
    combatTime += dt;
    stageTimer -= dt;
    searchCooldown -= dt;
    const int32_t ls = LeaderSlot();
    if (ls < 0) return;
    CActor* leader = m_apMembers[ls];
    if (assignTimer <= 0.0f) AssignTargets();
    assignTimer -= dt;

    bool anyTarget = false;
    for (int32_t k = 0; k < m_iMemberCount; ++k) {
        CActor* m = m_apMembers[k];
        memberTargets[k] = nullptr;
        if (!Alive(m) || m->IsCountdownActive() || Holds(m, Task_OnFireAttack)) continue;
        MaintainMember(k, leader);
        anyTarget = anyTarget || (memberTargets[k] && memberTargets[k]->actor);
    }
    // A member may have left in its upkeep (its task results reach the tactic at once).
    if (m_iMemberCount <= 0) return;

    if (!anyTarget && plan == kPlanNone) {
        quietTimer -= dt;
        if (quietTimer < 0.0f) {
            quietTimer = 2.0f;
            PostFromLeader(leader, TeamEvent_BackToNormal, nullptr, m_apMembers[0]->GetPosition());
        }
    } else {
        quietTimer = 2.0f;
    }
    GrenadeOrInvestigate(leader);
    if (anyTarget || plan != kPlanNone) RunStages(leader);
}

void CTacticCombat::MaintainMember(int32_t k, CActor* leader) {
    CActor* m = m_apMembers[k];
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pTargets) return;
    const float dt = AIFrameTime;
    if (c->HasTaskKind(Task_StandAim) && targetTimers[k] <= 0.0f) {
        ChooseBestTarget(k);
        targetTimers[k] = 3.0f;
    }
    targetTimers[k] -= dt;
    ActorSlotEntry* e = c->m_pTargets->GetCurrent();
    memberTargets[k] = e;

    // Fresher sightings of the same actor from the others in the region or the team, second-hand.
    if (AIFramePhase == 0 && e && e->actor) {
        CActorManager* actors = GetActorManager();
        LiveActorIterator it;
        for (CActor* o = actors->FirstLiveActor(it); o; o = actors->NextLiveActor(it)) {
            if (o == m || o->m_eType == ActorType_Player || !Alive(o)) continue;
            const CAIController* oc = o->m_pController;
            if (!oc || !oc->m_pCharacter || (o->m_iRegion != m->m_iRegion && oc->m_pTeam != c->m_pTeam)) continue;
            const ActorSlotEntry* oe = oc->m_pTargets ? oc->m_pTargets->GetCurrent() : nullptr;
            if (!oe || oe->actor != e->actor || oe->timeSinceSeen >= e->timeSinceSeen) continue;
            e->seenPosition = oe->seenPosition;
            e->aimPoint = oe->aimPoint;
            e->groundPoint = oe->groundPoint;
            e->groundAimPoint = oe->groundAimPoint;
            e->timeSinceSeen = oe->timeSinceSeen;
            e->inDark = 1;
        }
    }
    if (e && e->actor) {
        const int i = c->FindTaskIndex(Task_MoveTo);
        if (i >= 0 && !c->m_pTasks->m_aTasks[i].tactic && c->m_pTasks->m_aTasks[i].order == 1) c->RemoveTaskAt(i);
    }
    // In the water: out of cover, and cover again at the target.
    if (m->IsSwimming() && !c->HasTaskKind(Task_TakeCover)) {
        m->SetAnimation(Crouching(c) ? AN_CrouchIdle : AN_Stand);
        {
            ScopedLock lock(c->m_Lock);
            c->m_bInCover = 0;
        }
        if (PeekingOut(c)) c->m_ePeekStage = PeekStage_Returning;
        if (e) CoverAndFire(this, m, e, 10, 5);
    }
    // An empty magazine while aiming: reload.
    if (c->m_iAmmo == 0) {
        const int i = c->FindTaskIndex(Task_StandAim);
        if (i >= 0 && c->m_pTasks->m_aTasks[i].value > 0.5f) {
            const bool reloading = c->HasTaskKind(Task_Reload);
            if (m->m_bNpcCombatFlag) Order(this, m, 90, Task_Reload, nullptr, nullptr, 5);
            // Said with a reload newly given, to the mates in the room only; the draw comes last, so a lone
            // member's reload draws nothing.
            if (!reloading && m->GetWaterDepth() >= -0.05f && CountFriendsInRegion(*c) > 1) {
                const bool won = RandomInt(4) == 0;
                if (won && g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(*m, "CombatTeamReload", 1);
                TellReloadCall(*m, "combat", won, won);
            }
        }
    }

    // Engagement choice: close in on the one region the enemy is in, or engage where it stands.
    const bool stale = !e || e->timeSinceSeen >= 10.0f || e->inDark;
    if (stale && !InCoverState(c) && !c->IsInvestigating() && regionCount == 1 && m->m_iRegion != targetRegions[0] &&
        m_pTeamManager && IsPositionInTeamZone(*m_pTeamManager, Vec3FromVec4(regionPoints[0]))) {
        if (!c->HasTaskKind(Task_MoveToWithCover))
            Order(this, m, 9, Task_MoveToWithCover, &regionPoints[0], nullptr, 10, false, 0.0f, AN_SWATStrafe);
        return;
    }
    const int closing = c->FindTaskIndex(Task_MoveToWithCover);
    if (closing >= 0 && c->m_pTasks->m_aTasks[closing].tag == 9 && c->m_pTasks->m_aTasks[closing].order == 10) {
        c->RemoveTaskAt(closing);
        if (e) CoverAndFire(this, m, e, 50, 5);
    }
    const bool ready = c->m_fTacticTimer <= 0.0f || m->m_eAnimation == AN_Stand;
    if (ordered[k]) {
        for (int32_t kind : {Task_MoveTo, Task_StandAim}) {
            const int i = c->FindTaskIndex(kind);
            if (i >= 0) c->RemoveTaskAt(i);
        }
        if (e && ready && IdleButFiring(m)) {
            m->SetAnimation(Crouching(c) ? AN_CrouchTarget : AN_StandTarget);
            CoverAndFire(this, m, e, 10, 5);
        }
    } else {
        EngageMember(k);
        if (e && (c->HasTaskKind(Task_StandAim) || c->HasTaskKind(Task_Reload))) orderTimers[k] -= dt;
        else orderTimers[k] = 3.0f;
        if (orderTimers[k] < 0.0f && c->m_fTacticTimer <= 0.0f) {
            if (e) CoverAndFire(this, m, e, 10, 5);
            ordered[k] = 1;
        }
    }
    if (e && e->actor && ready && IdleButFiring(m)) {
        const Vec4 now = Vec4FromVec3(e->actor->GetPosition());
        Order(this, m, 62, Task_StandAim, &now, e->actor, 25, true, kAITaskNoTimeLimit);
        Order(this, m, 63, Task_Fire, &e->seenPosition, e->actor, 5, true, kAITaskNoTimeLimit);
    }
    (void)leader;
}

void CTacticCombat::GrenadeOrInvestigate(CActor* leader) {
    float unseen = 1e30f;
    int32_t busy = 0;
    bool near = false;
    for (int32_t k = 0; k < m_iMemberCount; ++k) {
        const CActor* m = m_apMembers[k];
        const CAIController* c = ControllerOf(m);
        if (!c) continue;
        const bool inCover = InCoverState(c) || c->m_bInCover;
        const int tc = c->FindTaskIndex(Task_TakeCover), mc = c->FindTaskIndex(Task_MoveToCover);
        // Busy with cover is an embodied member's: an unembodied one's take-cover counts as started once it is added
        // before his other tasks, though it never runs.
        if (c->m_bHasCharacter && (inCover || (tc >= 0 && c->m_pTasks->m_aTasks[tc].started) ||
                                   (mc >= 0 && c->m_pTasks->m_aTasks[mc].started)))
            ++busy;
        const ActorSlotEntry* e = memberTargets[k];
        if (!e) continue;
        if (!inCover && e->timeSinceSeen < unseen) unseen = e->timeSinceSeen;
        near = near || Distance(m->GetPosition(), Vec3FromVec4(e->seenPosition)) <= 800.0f ||
               (ordered[k] && !c->m_bHasCharacter);
    }
    if (unseen == 1e30f) return;
    if (searchDelay > unseen) grenadeOrdered = 0;
    if (unseen <= searchDelay || searchCooldown >= 0.0f || busy >= m_iMemberCount || !near) return;
    if (AnyMemberHasTask(*m_pTeamManager, Task_CautiouslyInvestigate) ||
        AnyMemberHasTask(*m_pTeamManager, Task_SWATInvestigate))
        return;
    const ActorSlotEntry* le = CurrentOf(leader);
    if (!le) return;
    const Vec4 p = le->seenPosition;
    CActor* x = le->actor;
    searchDelay = 30.0f + 4.0f * RandomFloat();
    int32_t thrower = FindNearestMember(m_apMembers, m_iMemberCount, p, 2.0f * leader->GetCarriedRange(), true);
    if (thrower < 0) thrower = FindNearestMember(m_apMembers, m_iMemberCount, p, 0.0f, false);
    if (thrower < 0) {
        PostFromLeader(leader, TeamEvent_EnemyLost, x, leader->GetPosition());
        return;
    }
    CActor* t = m_apMembers[thrower];
    CAIController* tc = ControllerOf(t);
    // A thrower who cannot act toward P (not facing it, or far below it) lobs a grenade at it; one who can goes
    // and looks.
    const bool facing = tc && tc->IsFacingPoint(Vec3FromVec4(p));
    if ((!tc || !facing) && TeamMayThrow(*this) && !grenadeOrdered && t->HasCarriedObject()) {
        grenadeOrdered = 1;
        Order(this, t, 10, tc && InCoverState(tc) ? Task_PeekGrenade : Task_Grenade, &p, x, 45);
        LeaderSays(m_pTeamManager, leader, "Order Grenade");
        searchCooldown = 8.0f;
        ConsolePrint("AI: team %d combat: %s ordered to throw a grenade\n", TeamNumber(*m_pTeamManager), t->m_szName);
        return;
    }
    if (IsPositionInTeamZone(*m_pTeamManager, Vec3FromVec4(p))) {
        if (searchCooldown > 0.0f) return;
        Order(this, t, 71, Task_SWATInvestigate, &p, x, 10, false, 1.0f);
        if (tc && tc->m_iAmmo <= tc->GetScaledMagazineSize() && t->m_bNpcCombatFlag)
            Order(this, t, 72, Task_Reload, nullptr, nullptr, 5);
        if (tc) {
            const int i = tc->FindTaskIndex(Task_TakeCover);
            if (i >= 0) tc->RemoveTaskAt(i);
            else if (const int j = tc->FindTaskIndex(Task_StandAim); j >= 0) tc->RemoveTaskAt(j);
        }
        LeaderSays(m_pTeamManager, leader, "Order Investigate");
        searchCooldown = 5.0f;
        ConsolePrint("AI: team %d combat: %s ordered to investigate\n", TeamNumber(*m_pTeamManager), t->m_szName);
        return;
    }
    PostFromLeader(leader, TeamEvent_EnemyLost, x, leader->GetPosition());
}

void CTacticCombat::PlanNextStage() {
    // The plan follows the team: half its members down is a fall-back, a team with no zone holds its ground.
    const int32_t living = ::CountLivingMembers(*m_pTeamManager), members = m_pTeamManager->MemberCount();
    if (members >= 2 && 2 * living <= members && plan != kPlanFallBack) {
        plan = kPlanFallBack;
        stageTimer = 0.0f;
        SetStage(50);
        return;
    }
    if (plan != kPlanNone || stageTimer > 0.0f) return;
    float unseen = 1e30f;
    for (int32_t k = 0; k < m_iMemberCount; ++k)
        if (memberTargets[k] && memberTargets[k]->timeSinceSeen < unseen) unseen = memberTargets[k]->timeSinceSeen;
    if (stage == 19 && unseen != 1e30f && unseen >= kUnseenBeforeFlank && m_iMemberCount >= 2) {
        SetStage(20);
    } else if (stage == 29) {
        SetStage(30);
    }
}

void CTacticCombat::RunStages(CActor* leader) {
    if (m_iMemberCount != ::CountEmbodiedMembers(*m_pTeamManager)) return;
    const int32_t ls = SlotOf(leader);
    const ActorSlotEntry* target = ls >= 0 ? memberTargets[ls] : nullptr;
    for (int32_t k = 0; !target && k < m_iMemberCount; ++k) target = memberTargets[k];
    if (m_pTeamManager && CountTeamZoneRects(*m_pTeamManager) == 0 && plan == kPlanNone) plan = kPlanHold;
    switch (stage) {
    case 10:
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            CActor* m = m_apMembers[k];
            const ActorSlotEntry* e = memberTargets[k];
            Vec4 at = e ? e->seenPosition : Vec4{};
            if (plan != kPlanNone) at = Vec4FromVec3(m->GetGroundPoint());
            Order(this, m, 10, Task_TakeCover, &at, e ? e->actor : nullptr, 50);
            Order(this, m, 80, Task_Fire, &at, e ? e->actor : nullptr, 45, true);
            if (CAIController* c = ControllerOf(m)) c->RemoveTasksOfKind(Task_MoveTo);
        }
        stageTimer = kHoldBeforeFlank;
        SetStage(19);
        return;
    case 19: case 29:
        PlanNextStage();
        return;
    case 20: {
        if (!target || stageTimer > 0.0f) return;
        Vec3 mean = MakeVec3(0, 0, 0);
        for (int32_t k = 0; k < m_iMemberCount; ++k) mean = Vec3Add(mean, m_apMembers[k]->GetPosition());
        mean = Vec3Scale(mean, 1.0f / float(m_iMemberCount));
        flankQuery = GetAIServiceManager().RequestFindFlank(Vec4FromVec3(mean), target->seenPosition, m_apMembers[0], 1);
        SetStage(flankQuery >= 0 ? 21 : 29);
        stageTimer = kFlankBeforeAdvance;
        return;
    }
    case 21: case 22: {
        CServiceManager& services = GetAIServiceManager();
        if (flankQuery >= 0 && services.Exists(flankQuery)) {
            if (!services.IsFinished(flankQuery)) return;
            const NavEdge* cover = nullptr;
            const NavWaypoint* w = nullptr;
            const bool found = services.GetFindFlankResult(flankQuery, &cover, &w);
            services.Release(flankQuery);
            const void* chosen = found ? static_cast<const void*>(w) : nullptr;
            if (stage == 21) flankCoverA = chosen;
            else flankCoverB = chosen;
        }
        flankQuery = -1;
        if (stage == 21) {
            if (target) {
                Vec3 mean = MakeVec3(0, 0, 0);
                for (int32_t k = 0; k < m_iMemberCount; ++k) mean = Vec3Add(mean, m_apMembers[k]->GetPosition());
                mean = Vec3Scale(mean, 1.0f / float(m_iMemberCount));
                flankQuery = GetAIServiceManager().RequestFindFlank(Vec4FromVec3(mean), target->seenPosition,
                                                                    m_apMembers[0], 0);
            }
            SetStage(22);
            return;
        }
        const auto* a = static_cast<const NavWaypoint*>(flankCoverA);
        const auto* b = static_cast<const NavWaypoint*>(flankCoverB);
        stageCursor = stageCount = 0;
        if (a && b) {
            for (int32_t k = 0; k < m_iMemberCount; ++k) {
                CActor* m = m_apMembers[k];
                const Vec3 p = m->GetPosition();
                const bool toA = Distance(p, a->position) <= Distance(p, b->position);
                const Vec4 go = Vec4FromVec3((toA ? a : b)->position);
                const Vec4 other = Vec4FromVec3((toA ? b : a)->position);
                Order(this, m, 20, Task_MoveToWithCover, &go, nullptr, 50);
                Order(this, m, 20, Task_Fire, &other, memberTargets[k] ? memberTargets[k]->actor : nullptr, 45, true);
            }
        }
        stageTimer = kFlankBeforeAdvance;
        SetStage(29);
        return;
    }
    case 30:
        if (stageTimer > 0.0f) return;
        stageTimer = kManoeuvreRetry;
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            const ActorSlotEntry* e = memberTargets[k];
            Order(this, m_apMembers[k], 30, Task_TakeCover, e ? &e->seenPosition : &memberPoints[k],
                  e ? e->actor : nullptr, 50);
            Order(this, m_apMembers[k], 80, Task_Fire, e ? &e->seenPosition : &memberPoints[k],
                  e ? e->actor : nullptr, 45, true);
            if (e) memberPoints[k] = e->seenPosition;
        }
        stageCursor = stageCount = 0;
        SetStage(31);
        return;
    case 31:
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            CActor* m = m_apMembers[k];
            CAIController* c = ControllerOf(m);
            if (!c || !InCoverState(c) || !IsCoverSafe(*c) || c->m_ePeekDirection == PeekDirection_None) continue;
            if (c->HasTaskKind(Task_PeekFire) || c->HasTaskKind(Task_PeekGrenade)) continue;
            const ActorSlotEntry* e = memberTargets[k];
            const Vec4 at = e ? e->aimPoint : memberPoints[k];
            m->SetAnimation(AN_Cover);
            const bool grenade = TeamMayThrow(*this) && OneInFive() && m->HasCarriedObject() && e &&
                                 Distance(m->GetPosition(), Vec3FromVec4(e->seenPosition)) > 2.0f * m->GetCarriedRange();
            Order(this, m, 31, grenade ? Task_PeekGrenade : Task_PeekFire, &at, e ? e->actor : nullptr, 50);
        }
        if (stageCount >= m_iMemberCount) SetStage(32);
        return;
    case 32: {
        bool allNear = true;
        for (int32_t k = 0; k < m_iMemberCount; ++k)
            allNear = allNear && Distance(m_apMembers[k]->GetPosition(), Vec3FromVec4(memberPoints[k])) <= 1000.0f;
        if (!allNear) {
            int32_t mover = -1;
            for (int32_t k = 0; k < m_iMemberCount && mover < 0; ++k)
                if (!PeekingOut(ControllerOf(m_apMembers[k]))) mover = k;
            if (mover < 0) mover = 0;
            stageCursor = mover;
            AdvanceStep(mover, memberPoints[mover]);
        }
        SetStage(31);  // stage 33 hands back to 31 in the same update
        return;
    }
    case 40:
        // The assault points' search is not in the tree: the assault holds as the flank does.
        SetStage(49);
        return;
    case 50:
        if (stageTimer > 0.0f) return;
        stageTimer = kManoeuvreRetry;
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            const ActorSlotEntry* e = memberTargets[k];
            const Vec4 at = e ? e->seenPosition : memberPoints[k];
            Order(this, m_apMembers[k], 50, Task_TakeCover, &at, e ? e->actor : nullptr, 50);
            Order(this, m_apMembers[k], 50, Task_Fire, &at, e ? e->actor : nullptr, 45, true);
        }
        stageCursor = stageCount = 0;
        SetStage(59);
        return;
    default: return;
    }
}

void CTacticCombat::AdvanceStep(int32_t slot, const Vec4& s) {
    const Vec3 target = Vec3FromVec4(s);
    bool far = false;
    for (int32_t k = 0; k < m_iMemberCount; ++k) far = far || Distance(m_apMembers[k]->GetPosition(), target) > 1000.0f;
    const int32_t ls = LeaderSlot();
    CActor* leader = ls >= 0 ? m_apMembers[ls] : nullptr;
    if (!far || m_iMemberCount == 0) {
        if (leader) Order(this, leader, 31, Task_Wait, nullptr, nullptr, 50, false, 2.0f);
        return;
    }
    int32_t mover = -1;
    for (int32_t k = 0; k < m_iMemberCount && mover < 0; ++k) {
        const CAIController* c = ControllerOf(m_apMembers[k]);
        if (c && c->m_ePeekDirection == PeekDirection_None) mover = k;
    }
    if (mover < 0) {
        float most = -1.0f;
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            const float d = Distance(m_apMembers[k]->GetPosition(), target);
            if (d > most) most = d, mover = k;
        }
    }
    (void)slot;
    stageCursor = mover;
    CActor* m = m_apMembers[mover];
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    const NavWaypoint* start = WaypointUnder(NavMeshOf(m_pTeamManager), *m);
    const NavWaypoint* to = nullptr;
    const NavEdge* edge = nullptr;
    const bool found = info && start && FindAdvanceCover(info, start, target, &to, &edge, m, 3000.0f, 500.0f, false);
    for (int32_t k = 0; k < m_iMemberCount; ++k) {
        const CAIController* c = ControllerOf(m_apMembers[k]);
        if (k != mover && c && c->m_ePeekDirection != PeekDirection_None)
            Order(this, m_apMembers[k], 33, Task_CoverDirection, &s, nullptr, 50, false, 0.0f, kAITaskKeepAnimation, 3);
    }
    if (found && to) {
        const Vec4 go = Vec4FromVec3(to->position);
        Order(this, m, 32, Task_MoveToWithCover, &go, nullptr, 50, false, 0.0f, m->IsSwimming() ? AN_Swim : AN_Strafe);
    } else if (leader) {
        Order(this, leader, 31, Task_Wait, nullptr, nullptr, 50, false, 2.0f);
    }
}

int32_t CTacticCombat::LivingMemberCount() const {
    int32_t n = 0;
    for (int32_t k = 0; k < m_iMemberCount; ++k) n += Alive(m_apMembers[k]) ? 1 : 0;
    return n;
}

bool CTacticCombat::RetreatStep(int32_t slot, const Vec4& s) {
    (void)slot;
    const Vec3 target = Vec3FromVec4(s);
    bool near = false;
    for (int32_t k = 0; k < m_iMemberCount; ++k) near = near || Distance(m_apMembers[k]->GetPosition(), target) < 200.0f;
    if (!near) return false;
    int32_t mover = -1;
    for (int32_t k = 0; k < m_iMemberCount && mover < 0; ++k) {
        const CAIController* c = ControllerOf(m_apMembers[k]);
        if (c && c->m_ePeekDirection == PeekDirection_None) mover = k;
    }
    if (mover < 0) {
        float least = 9999.9f;
        for (int32_t k = 0; k < m_iMemberCount; ++k) {
            const float d = Distance(m_apMembers[k]->GetPosition(), target);
            if (d < least) least = d, mover = k;
        }
    }
    if (mover < 0) return false;
    stageCursor = mover;
    CActor* m = m_apMembers[mover];
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    const NavWaypoint* start = WaypointUnder(NavMeshOf(m_pTeamManager), *m);
    const NavWaypoint* to = nullptr;
    const NavEdge* edge = nullptr;
    if (!info || !start || !FindRetreatCover(info, start, target, &to, &edge, m, RetreatRange(*m), 100.0f, false) || !to) {
        SetStage(59);
        return false;
    }
    for (int32_t k = 0; k < m_iMemberCount; ++k) {
        const CAIController* c = ControllerOf(m_apMembers[k]);
        if (k != mover && c && c->m_ePeekDirection != PeekDirection_None)
            Order(this, m_apMembers[k], 53, Task_CoverDirection, &s, nullptr, 50, false, 0.0f, kAITaskKeepAnimation, 3);
    }
    const Vec4 go = Vec4FromVec3(to->position);
    Order(this, m, 52, Task_MoveToWithCover, &go, nullptr, 50);
    return true;
}
