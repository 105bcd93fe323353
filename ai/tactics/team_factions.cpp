// The faction team managers: how Cindral, Engineer, Passenger and Incidental teams take team events and which tactic
// they run.
#include <cstdio>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/event_memory.h"
#include "ai/ai_task_list.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_door_entry.h"
#include "ai/tactics/tactic_escape.h"
#include "ai/tactics/tactic_passenger.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/team_manager.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "world/map.h"
#include "world/game_map.h"

namespace {

bool IsCombatKind(int32_t kind) {
    return kind == Tactic_Combat || kind == Tactic_RangedCombat || kind == Tactic_WaterCombat;
}

bool IsMember(const CTeamManager& team, const CActor* actor) { return actor && team.HasMember(actor); }

bool AnyLivingMemberSwimming(const CTeamManager& team) {
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CActor* m = team.m_apMembers[i];
        if (m && !m->IsDead() && m->IsSwimming()) return true;
    }
    return false;
}

ActorSlotList* TargetsOf(const CActor* actor) {
    return actor && actor->m_pController ? actor->m_pController->m_pTargets : nullptr;
}

// Every member records a sighting of the subject (at the event's position when given).
void AllSight(CTeamManager& team, CActor* subject, const Vec3* at) {
    if (!subject) return;
    for (int i = 0; i < team.m_iMemberCount; ++i)
        if (ActorSlotList* t = TargetsOf(team.m_apMembers[i])) t->UpdateTarget(subject, true, 0, at, nullptr, nullptr, false);
}

void AllForget(CTeamManager& team, const CActor* subject) {
    if (!subject) return;
    for (int i = 0; i < team.m_iMemberCount; ++i)
        if (ActorSlotList* t = TargetsOf(team.m_apMembers[i])) t->Remove(subject);
}

// The actor's position lifted this far (z down).
constexpr float kReachLift = 10.0f;
Vec3 OverTheFeet(const CActor& a) {
    const Vec3 p = a.GetPosition();
    return MakeVec3(p.x, p.y, p.z - kReachLift);
}

// A door of the team's mesh joining the two regions; null none.
const NavDoor* DoorBetweenRegions(const CTeamManager& team, int a, int b) {
    const CNavMesh* mesh = team.Activation() == CTeamManager::kTeamActive ? team.m_pNavMesh : nullptr;
    if (!mesh || a < 0 || b < 0 || a == b) return nullptr;
    for (int i = 0; i < mesh->m_doorCount; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (d && ((d->regionA == a && d->regionB == b) || (d->regionA == b && d->regionB == a))) return d;
    }
    return nullptr;
}

// Whose eyes judge friend and foe for the team: the leader's controller, else the first member's with one.
const CAIController* TeamJudge(const CTeamManager& team) {
    const CAIController* judge = team.m_pLeader ? team.m_pLeader->m_pController : nullptr;
    for (int i = 0; !judge && i < team.m_iMemberCount; ++i)
        judge = team.m_apMembers[i] ? team.m_apMembers[i]->m_pController : nullptr;
    return judge;
}

// A grenade seen by a member that a friend of the team threw: the team's own throw, which its fight ordered; no
// news of the enemy.
bool IsFriendlyGrenade(const CTeamManager& team, const TeamEvent& e) {
    const CGrenade* g = e.kind == TeamEvent_Grenade ? dynamic_cast<const CGrenade*>(e.subject) : nullptr;
    const CActor* thrower = g ? g->Thrower() : nullptr;
    const CAIController* judge = thrower ? TeamJudge(team) : nullptr;
    return judge && judge->GetBehaviourTo(thrower) == BehaviourToGroup_Friend;
}

// Bit 0 of the leader's record flags (the state block's flag word): the team holds its ground against an enemy
// who went into another region of its zones.
bool LeaderHoldsGround(const CTeamManager& team) {
    const CAIController* c = team.m_pLeader ? team.m_pLeader->m_pController : nullptr;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!c || !map || c->m_iNpcRecord < 0 || size_t(c->m_iNpcRecord) >= map->m_npcs.size()) return false;
    return (map->m_npcs[size_t(c->m_iNpcRecord)].words[kQenNpcStateFlagsWord] & 1u) != 0;
}

// The opening edges of the region that are cover against the enemy's place inside the team's zones.
int CountCoverEdgesFacing(const TeamNavInfo* info, int region, const Vec3& enemy, const CActor* leader) {
    const NavEdge* edges[kCoverCandidateSlots];
    int count = kCoverCandidateSlots;
    CollectCoverEdges(region, info, enemy, edges, &count, leader);
    return count;
}

// Every member takes cover against the enemy and fires at him, under the team's tactic.
void TakeCoverAgainst(CTeamManager& team, CActor* x) {
    const Vec3 g = x->GetGroundPoint(), at = x->GetPosition();
    const Vec4 ground = {g.x, g.y, g.z, 0.0f}, place = {at.x, at.y, at.z, 0.0f};
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        CAIController* c = team.m_apMembers[i] ? team.m_apMembers[i]->m_pController : nullptr;
        if (!c) continue;
        AITask cover = {}, fire = {};
        MakeAITask(&cover, 10, Task_TakeCover, &ground, kAITaskNoTimeLimit, nullptr, x, 0, false, 10, kAITaskKeepAnimation,
                   team.m_pTactic);
        MakeAITask(&fire, 0, Task_Fire, &place, kAITaskNoTimeLimit, nullptr, x, 0, true, 5, kAITaskKeepAnimation, team.m_pTactic);
        c->AddTask(cover, true);
        c->AddTask(fire, true);
    }
}

// The living member nearest the zone spot walks there, under no tactic.
void ApproachFromZone(CTeamManager& team, const Vec3& spot) {
    CActor* nearest = nullptr;
    float best = 0.0f;
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        CActor* m = team.m_apMembers[i];
        if (!m || !m->m_pController || m->IsDead()) continue;
        const float d = Vec3Length(Vec3Sub(m->GetPosition(), spot));
        if (!nearest || d < best) nearest = m, best = d;
    }
    if (!nearest) return;
    const Vec4 to = {spot.x, spot.y, spot.z, 0.0f};
    AITask t = {};
    MakeAITask(&t, 5, Task_MoveTo, &to, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 10, AN_SWATStrafe, nullptr);
    nearest->m_pController->AddTask(t, true);
    ConsolePrint("AI: team %d: %s approaches the enemy from the zone at (%.0f, %.0f, %.0f)\n", TeamNumber(team),
                 nearest->m_szName, double(spot.x), double(spot.y), double(spot.z));
}

void PassOn(CTeamManager& team, const TeamEvent& e) {
    if (team.m_pTactic) TacticOnTeamEvent(team.m_pTactic, e);
}

void PassOnIfCombat(CTeamManager& team, const TeamEvent& e) {
    if (IsCombatKind(TacticKindOf(team.m_pTactic))) PassOn(team, e);
}

// The team searches the region of the point (the last known enemy place, or the member who ordered it).
void SearchFrom(CTeamManager& team, const Vec3& p) {
    ZWMap* map = GetLiveMap();
    const int32_t region = map ? map->GetRegionAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)) : -1;
    StartTeamSearch(SetTeamTactic(team, Tactic_Search), region);
}

void ToDefaultTactic(CTeamManager& team) {
    if (team.m_pTactic && TacticKindOf(team.m_pTactic) != team.m_eDefaultTacticKind)
        SetTeamTactic(team, team.m_eDefaultTacticKind);
}

}  // namespace

CTactic* SetTeamTactic(CTeamManager& team, int32_t kind) {
    team.m_pTactic = NewTeamTactic(team, kind);
    const int32_t now = TacticKindOf(team.m_pTactic);
    if (team.m_pTactic && now != team.m_iSaidTacticKind) {
        const char* name = TacticName(now);
        if (std::strncmp(name, "Tactic_", 7) == 0) name += 7;
        ConsolePrint("AI: team %d \"%s\" tactic %s\n", TeamNumber(team), TeamName(team), name);
        team.m_iSaidTacticKind = now;
    }
    return team.m_pTactic;
}

// --- Cindral and Engineer -----------------------------------------------------------------------

void CCindralTeamManager::Init() {
    CTeamManager::Init();
    m_pTactic = nullptr;
    m_bChooseCombat = 0;
    m_iCombatChoiceStage = 0;
    m_bTargetReachable = 0;
    m_iReachQuery = -1;
}

int32_t CCindralTeamManager::ChooseCombatTactic(const TeamEvent& event) {
    CActor* s = IsMember(*this, event.sender) ? event.sender : nullptr;
    if (!s) {
        const int first = FirstLivingMemberIndex(*this);
        s = first >= 0 ? m_apMembers[first] : event.sender;
    }
    CActor* t = event.subject;
    const bool ts = t && t->IsSwimming(), ss = s && s->IsSwimming();
    const bool tf = t && t->GetWaterDepth() < -200.0f;
    switch (m_iCombatChoiceStage) {
    case 0:
        m_bTargetReachable = t && IsPositionInTeamZone(*this, t->GetGroundPoint());
        m_iCombatChoiceStage = 1;
        return 0;
    case 1:
        // Whether the target can be walked to, asked of the services from the reporter's place. Both ends a little
        // over the feet: a standing character settles a unit or two into its floor, and the mesh finds no waypoint
        // for a point under the floor.
        if (m_bTargetReachable && s && t)
            m_iReachQuery = GetAIServiceManager().RequestIsPointReachable(ServicePoint(OverTheFeet(*s)),
                                                                          ServicePoint(OverTheFeet(*t)), s);
        m_iCombatChoiceStage = 2;
        return 0;
    default: break;
    }
    if (m_iReachQuery >= 0 && GetAIServiceManager().Exists(m_iReachQuery)) {
        int32_t status = 0;
        uint8_t reachable = 0;
        if (!GetAIServiceManager().GetIsPointReachableResult(m_iReachQuery, &status, &reachable)) return 0;
        GetAIServiceManager().Release(m_iReachQuery);
        m_bTargetReachable = status == Status_Complete && reachable;
    }
    m_iReachQuery = -1;
    m_bChooseCombat = 0;
    m_iCombatChoiceStage = 0;
    const int n = CountTeamZoneRects(*this);
    if (ss && m_bTargetReachable) return Tactic_WaterCombat;
    if (IsCombatArena()) return Tactic_Combat;
    if (!m_bTargetReachable && n <= 15) return Tactic_RangedCombat;
    if (!ss && ts && !tf && n <= 15) return Tactic_RangedCombat;
    return Tactic_Combat;
}

void CCindralTeamManager::StartCombatChoice(const TeamEvent& event) {
    m_bChooseCombat = 1;
    m_iCombatChoiceStage = 0;
    m_PendingEvent = event;
    ChooseCombatTactic(m_PendingEvent);
}

void CCindralTeamManager::Update() {
    CTeamManager::Update();
    if (m_bChooseCombat) {
        const int32_t k = ChooseCombatTactic(m_PendingEvent);
        if (k == 0) return;
        if (TacticKindOf(m_pTactic) != k || !m_pTactic) SetTeamTactic(*this, k);
    }
    bool engaged = false, allSwim = true, allTargetsSwim = true;
    for (int i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        const ActorSlotList* targets = m && !m->IsDead() ? TargetsOf(m) : nullptr;
        const ActorSlotEntry* current = targets ? targets->GetCurrent() : nullptr;
        if (!current || !current->actor) continue;
        engaged = true;
        allSwim = allSwim && m->IsSwimming();
        allTargetsSwim = allTargetsSwim && current->actor->IsSwimming();
    }
    if (!engaged) return;
    const int32_t kind = TacticKindOf(m_pTactic);
    if ((allSwim || allTargetsSwim) && m_pTactic && kind != Tactic_WaterCombat && AnyLivingMemberSwimming(*this))
        SetTeamTactic(*this, Tactic_WaterCombat);
    else if (kind == Tactic_WaterCombat && !AnyLivingMemberSwimming(*this))
        SetTeamTactic(*this, Tactic_Combat);
}

void CCindralTeamManager::ReactToFriendlyBody(CActor* reporter, CActor* body) {
    // A friend's body (as the leader sees it; the first member with a controller without a leader): the reporter
    // and every member within 2000 of it go to look.
    const CAIController* judge = TeamJudge(*this);
    if (!judge || judge->GetBehaviourTo(body) != BehaviourToGroup_Friend) return;
    for (int i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        CAIController* c = m ? m->m_pController : nullptr;
        if (!c || (m != reporter && Vec3Length(Vec3Sub(m->GetPosition(), body->GetPosition())) > 2000.0f)) continue;
        c->ReactToDeadActor(body);
    }
}

void CCindralTeamManager::OnTeamEvent(const TeamEvent& e) {
    const int32_t kind = TacticKindOf(m_pTactic);
    if (kind == Tactic_ScriptOnly) return;
    switch (e.kind) {
    case TeamEvent_EnemySpotted: case TeamEvent_UnderFire: case TeamEvent_BeenHit: case TeamEvent_CoverMe:
    case TeamEvent_Grenade: case TeamEvent_SearchTheArea: case TeamEvent_EnemyPosKnown:
        if (IsFriendlyGrenade(*this, e)) return;
        if (e.kind == TeamEvent_EnemySpotted || e.kind == TeamEvent_SearchTheArea ||
            (e.kind == TeamEvent_UnderFire && e.sender && e.sender->IsSwimming()))
            AllSight(*this, e.subject, &e.position);
        // A door entry under way (past its line-up, not yet over) holds the team's reactions back.
        if (kind == Tactic_DoorEntry && !static_cast<const CTacticDoorEntry*>(m_pTactic)->IsIdle()) return;
        PassOnIfCombat(*this, e);
        if (CountTargets(*this) > 0) StartCombatChoice(e);
        else PassOn(*this, e);
        return;
    case TeamEvent_EnemyDown:
        AllForget(*this, e.subject);
        PassOnIfCombat(*this, e);
        return;
    case TeamEvent_EnemyChangedRegion: {
        // The leader saw the enemy go into another region. Into the team's zones: a weakened team enters through
        // the door between, a team whose leader holds its ground takes cover against him where the region gives
        // every member a cover edge. Out of them: the member nearest a zone spot that sees him goes there.
        CActor* r = e.sender;
        CActor* x = e.subject;
        if (!r || r != m_pLeader || !r->m_pController || r->m_fHealth <= 0.0f || !x) return;
        const bool inZone = IsPositionInTeamZone(*this, x->GetGroundPoint());
        TeamNavInfo* info = m_pNavMeshBuffers ? m_pNavMeshBuffers->info : nullptr;
        bool holds = LeaderHoldsGround(*this);
        if (holds && inZone) holds = CountCoverEdgesFacing(info, x->m_iRegion, x->GetPosition(), r) >= m_iMemberCount;
        Vec3 spot = {};
        const bool approach = !inZone && FindPointToSeeTarget(info, x->GetPosition(), r, &spot, true);
        const bool weakened = !IsStrongEnough(*this) || CountDeadMembers(*this) > 0;
        const NavDoor* door = inZone && weakened ? DoorBetweenRegions(*this, r->m_iRegion, x->m_iRegion) : nullptr;
        if (door) {
            CTactic* t = SetTeamTactic(*this, Tactic_DoorEntry);
            if (t && t->GetKind() == Tactic_DoorEntry) static_cast<CTacticDoorEntry*>(t)->Start({door, 1, 0, 0, 0, 0});
        } else if (inZone && holds) {
            if (!m_pTactic) StartCombatChoice(e);
            TakeCoverAgainst(*this, x);
        } else if (approach) {
            ApproachFromZone(*this, spot);
        }
        return;
    }
    case TeamEvent_EnemyLost: {
        const ActorSlotList* reporter = TargetsOf(e.sender);
        const ActorSlotEntry* current = reporter ? reporter->GetCurrent() : nullptr;
        // Read before the members forget the entry.
        CActor* lost = current ? current->actor : nullptr;
        const Vec3 from = current ? Vec3FromVec4(current->seenPosition) : e.position;
        PassOnIfCombat(*this, e);
        if (lost) AllForget(*this, lost);
        if (CountTargets(*this) > 0) return;
        if (lost)
            ConsolePrint("AI: team %d \"%s\" lost actor %d \"%s\", last seen at (%.0f, %.0f, %.0f)\n", TeamNumber(*this),
                         TeamName(*this), int(lost->m_iId), lost->m_szName, double(from.x), double(from.y),
                         double(from.z));
        if (!m_pTactic || kind == Tactic_Search || kind == Tactic_RangedCombat) SetTeamTactic(*this, m_eDefaultTacticKind);
        else SearchFrom(*this, from);
        return;
    }
    case TeamEvent_SeenSomethingQuiet: case TeamEvent_SeenSomething: case TeamEvent_SeenSomeone:
        if (!m_pTactic || kind == Tactic_Combat || kind == Tactic_DoorEntry) return;
        if (!e.subject || !e.subject->IsDead()) {
            PassOn(*this, e);
            return;
        }
        for (int i = 0; i < m_iMemberCount; ++i) {
            const CAIController* c = m_apMembers[i] ? m_apMembers[i]->m_pController : nullptr;
            if (c && c->m_pKnownObjects) c->m_pKnownObjects->AddDeadBody(e.subject);
        }
        ReactToFriendlyBody(e.sender, e.subject);
        return;
    case TeamEvent_HeardSomethingQuiet: case TeamEvent_HeardSomething: case TeamEvent_HeardSomeone:
        PassOn(*this, e);
        return;
    case TeamEvent_ItWasNothing:
        // A searcher with no point left waits suspiciously, and its wait's end says "it was nothing": the search
        // ends on its own SearchComplete once every member is done, not when the first of them is.
        if (kind == Tactic_Search) return;
        ToDefaultTactic(*this);
        return;
    case TeamEvent_BackToNormal:
        ToDefaultTactic(*this);
        return;
    case TeamEvent_SearchComplete:
        if (kind != Tactic_Search) return;
        if (m_eDefaultTacticKind != Tactic_Search) SetTeamTactic(*this, m_eDefaultTacticKind);
        return;
    case TeamEvent_OrderSearch:
        if (m_pTactic && kind != Tactic_Search && !IsCombatKind(kind))
            SearchFrom(*this, e.sender ? e.sender->GetPosition() : e.position);
        return;
    case TeamEvent_EscapeOver:
        if (kind == Tactic_Escape && static_cast<const CTacticEscape*>(m_pTactic)->IsFinished())
            SetTeamTactic(*this, Tactic_Guard);
        return;
    default: return;  // 25 and 26 (escape) wait for their poster; 10 and 17..22 do nothing
    }
}

void CEngineerTeamManager::OnTeamEvent(const TeamEvent& e) {
    const int32_t kind = TacticKindOf(m_pTactic);
    const bool combatOrRanged = kind == Tactic_Combat || kind == Tactic_RangedCombat;
    switch (e.kind) {
    case TeamEvent_EnemySpotted: case TeamEvent_UnderFire: case TeamEvent_BeenHit: case TeamEvent_CoverMe:
    case TeamEvent_Grenade: case TeamEvent_SearchTheArea: case TeamEvent_EnemyPosKnown:
        if (IsFriendlyGrenade(*this, e)) return;
        AllSight(*this, e.subject, nullptr);
        if (CountTargets(*this) > 0) StartCombatChoice(e);
        else PassOn(*this, e);
        return;
    case TeamEvent_EnemyDown:
        AllForget(*this, e.subject);
        if (combatOrRanged) PassOn(*this, e);
        return;
    case TeamEvent_EnemyLost:
        AllForget(*this, e.subject);
        if (combatOrRanged) PassOn(*this, e);
        if (CountTargets(*this) == 0 && kind != m_eDefaultTacticKind) SetTeamTactic(*this, m_eDefaultTacticKind);
        return;
    case TeamEvent_ItWasNothing: case TeamEvent_BackToNormal:
        if (kind != m_eDefaultTacticKind) SetTeamTactic(*this, m_eDefaultTacticKind);
        return;
    case TeamEvent_HeardSomethingQuiet: case TeamEvent_HeardSomething: case TeamEvent_HeardSomeone:
        if (!m_bInvestigating) PassOn(*this, e);
        return;
    default: return;
    }
}

// --- Incidental and Passenger -------------------------------------------------------------------

void CIncidentalTeamManager::Init() {
    CTeamManager::Init();
    SetTeamTactic(*this, Tactic_Incidental);
}

void CIncidentalTeamManager::OnTeamEvent(const TeamEvent& e) {
    if (e.kind == TeamEvent_HeardSomethingQuiet || e.kind == TeamEvent_HeardSomething ||
        e.kind == TeamEvent_HeardSomeone)
        PassOn(*this, e);
}

// A threat: the team's tactic becomes a Passenger one (kept from then on), which responds to the event's subject
// (spotted, hit) or to the last fresh threatening noise its members heard (seen or heard something, under fire).
void CPassengerTeamManager::OnTeamEvent(const TeamEvent& e) {
    if (e.kind != TeamEvent_EnemySpotted && e.kind != TeamEvent_SeenSomething && e.kind != TeamEvent_HeardSomething &&
        e.kind != TeamEvent_UnderFire && e.kind != TeamEvent_BeenHit)
        return;
    CActor* heard = nullptr;
    for (int i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        const CAIController* c = m ? m->m_pController : nullptr;
        if (!c || m->IsCountdownActive() || m->IsDead()) continue;
        heard = c->m_pEvents ? c->m_pEvents->GetFreshThreatSource() : nullptr;
    }
    if (TacticKindOf(m_pTactic) != Tactic_Passenger) SetTeamTactic(*this, Tactic_Passenger);
    if (TacticKindOf(m_pTactic) != Tactic_Passenger) return;
    auto* passenger = static_cast<CTacticPassenger*>(m_pTactic);
    passenger->Respond(e.kind == TeamEvent_EnemySpotted || e.kind == TeamEvent_BeenHit ? e.subject : heard);
}
