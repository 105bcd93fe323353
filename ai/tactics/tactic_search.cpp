#include "ai/tactics/tactic_search.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_debug_draw.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactic_sweep.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/engine_frame.h"

using namespace combat_parts;
using sweep::BusyFighting;
using sweep::RemoveFirst;

uint32_t CTacticSearch::s_uSetUps = 0, CTacticSearch::s_uPointsSpotted = 0, CTacticSearch::s_uCompletions = 0;

namespace {

constexpr float kExitStandOff = 150.0f;
constexpr float kSameDoor = 10.0f;
constexpr float kShortSegment = 120.0f;
// A segment this long weighs 1 (a second of watching after it was seen), twice as long or more 2.
constexpr float kWeightLength = 200.0f;
constexpr float kApproachOffset = 20.0f;
constexpr float kSameLevel = 100.0f;
constexpr float kSpotRange = 700.0f;
constexpr float kSpotCosine = 0.6f;
constexpr float kSpotTurn = 0.2f;
// Seen points are tested this far over the floor in front of their wall.
constexpr float kSpotLift = 50.0f;
constexpr float kFloodDepth = 50.0f;
constexpr float kLeadHeightRange = 500.0f;
constexpr float kLeadReach = 3000.0f;
constexpr float kNearPoint = 500.0f, kNearPointStrafing = 600.0f;
constexpr float kExitArrived = 200.0f;
constexpr float kExitLookAhead = 500.0f, kExitLookDrop = 160.0f;
// The most an exit point may lie over or under the floor beneath it for a guard to stand there.
constexpr float kExitGroundStep = 50.0f;
constexpr float kNothingLeftWait = 4.0f;

enum SearchTag : int32_t {
    kTagGo = 2,          // move to a point
    kTagExit = 3,        // move to an exit
    kTagTurned = 4,      // the guard faces out of its exit
    kTagWait = 5,        // nothing left: the suspicious wait (the reactions' investigation shares it)
};

// A floor of the mesh's map within a step of p (z grows downwards); a mesh without a map cannot tell and keeps it.
bool HasGroundNear(const CNavMesh* mesh, const Vec3& p) {
    ZWMap* map = mesh ? mesh->GetMap() : nullptr;
    if (!map) return true;
    const ZWRect* r = map->GetRect(map->FindRectBelowPoint(p, p.z - kExitGroundStep, p.z + kExitGroundStep));
    return r && std::fabs(NavMap::Floor(*r) - p.z) <= kExitGroundStep;
}

bool Embodied(const CActor* a) {
    const CAIController* c = ControllerOf(a);
    return c && c->m_pCharacter;
}



float Angle(const Vec3& d) { return std::atan2(d.y, d.x); }

Vec3 Mid(const Vec3& a, const Vec3& b) { return MakeVec3(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)); }

}  // namespace

uint32_t CTacticSearch::GetMemberDebugColour(int32_t member) {
    static const uint32_t kColours[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                         0xFFFF00FFu, 0xFF00FFFFu, 0xFF330033u, 0xFF003333u};
    return kColours[uint32_t(member) % 8u];
}

void CTacticSearch::Init() {
    CTactic::Init();
    Prepare();
}

void CTacticSearch::Prepare() {
    std::memset(memberRecords, 0, sizeof memberRecords);
    std::memset(points, 0, sizeof points);
    std::memset(exits, 0, sizeof exits);
    for (MemberRecord& r : memberRecords) r.targetIndex = -1;
    exitCount = 0;
    spotterIndex = 0;
    spotterTimer = 0.0f;
    searchRegion = -1;
    pointCount = -1;
    searchFocus = {};
    sectorCount = 0;
    completePosted = 0;
}

void CTacticSearch::AddMember(CActor* actor) {
    if (!actor) return;
    const int32_t before = m_iMemberCount;
    CTactic::AddMember(actor);
    if (m_iMemberCount > before) {
        MemberRecord& r = memberRecords[m_iMemberCount - 1];
        r = {};
        r.targetIndex = -1;
    }
}

// The later members move down a slot: their records go with them, and an exit keeps its guard.
void CTacticSearch::RemoveMember(CActor* actor) {
    const int32_t k = FindMember(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || FindMember(actor) >= 0) return;
    for (Exit& e : exits)
        if (e.assigned == actor) e.assigned = nullptr;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) memberRecords[i] = memberRecords[i + 1];
    memberRecords[kMaxMembers - 1] = {};
    memberRecords[kMaxMembers - 1].targetIndex = -1;
    if (spotterIndex >= m_iMemberCount) spotterIndex = 0;
}

int32_t CTacticSearch::FindMember(const CActor* actor) const {
    for (int32_t i = 0; actor && i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

int32_t CTacticSearch::GetMemberTarget(const CActor* actor) const {
    const int32_t i = FindMember(actor);
    return i >= 0 ? memberRecords[i].targetIndex : -1;
}

int32_t CTacticSearch::CountLiving() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i) n += Alive(m_apMembers[i]) && m_apMembers[i]->m_bActive ? 1 : 0;
    return n;
}

int32_t CTacticSearch::SectorOf(const Vec3& p) const {
    if (sectorCount <= 1) return 0;
    const float step = 2.0f * kPi / float(sectorCount);
    float a = Angle(MakeVec3(p.x - centre.x, p.y - centre.y, 0.0f)) - Angle(sectorAxes[0]);
    while (a < 0.0f) a += 2.0f * kPi;
    while (a >= 2.0f * kPi) a -= 2.0f * kPi;
    const int32_t s = int32_t(a / step);
    return s < sectorCount ? s : sectorCount - 1;
}

bool CTacticSearch::SetUp() {
    CActor* lead = nullptr;
    const CActor* leader = m_pTeamManager ? m_pTeamManager->m_pLeader : nullptr;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!Embodied(m) || !Alive(m)) continue;
        if (!lead || m == leader) lead = m;
    }
    if (!lead) return false;
    if (searchRegion < 0) searchRegion = lead->m_iRegion;
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    CNavMesh* mesh = QueryMesh(info, searchRegion);
    if (!mesh && m_pTeamManager) mesh = NavMeshOf(m_pTeamManager);
    const Vec3 leadAt = lead->GetPosition();

    // Exits: the doors of the region, each looking out of it.
    exitCount = 0;
    for (int32_t i = 0; mesh && i < mesh->m_doorCount && exitCount < kMaxExits; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (!d || (d->regionA != searchRegion && d->regionB != searchRegion) || d->regionA == d->regionB) continue;
        // Each side of a door has its record: one exit per opening.
        bool listed = false;
        for (int32_t k = 0; k < exitCount && !listed; ++k) {
            const NavDoor* o = mesh->GetDoor(exits[k].door);
            listed = o && Distance(o->centre, d->centre) < kSameDoor;
        }
        if (listed) continue;
        Vec3 n = MakeVec3(d->direction.x, d->direction.y, 0.0f);
        if (d->regionA == searchRegion) n = Vec3Scale(n, -1.0f);
        Exit& e = exits[exitCount++];
        e = {};
        e.door = i;
        e.normal = n;
        e.point = Vec3Add(d->centre, Vec3Scale(n, kExitStandOff));
        e.level = e.point.z;
        e.priority = d->closed ? 2 : 1;
        e.grounded = HasGroundNear(mesh, e.point) ? 1 : 0;
    }

    // Exit guards: every living member after the first three.
    int32_t living = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        if (!Alive(m_apMembers[i]) || !m_apMembers[i]->m_bActive) continue;
        if (++living > 3) memberRecords[i] = {-1, kGuardExit, 0, 0, 0.0f, 0};
    }

    // Points: the mesh's boundary edges of the region inside the team's zones, at most kMaxPoints.
    pointCount = 0;
    Vec3 sum = {};
    for (int32_t i = 0; mesh && i < mesh->m_edgeCount && pointCount < kMaxPoints; ++i) {
        const NavEdge* e = mesh->GetEdge(i);
        if (!e) continue;
        const int32_t ra = e->waypointA ? e->waypointA->region : -1, rb = e->waypointB ? e->waypointB->region : -1;
        if (ra != searchRegion && rb != searchRegion) continue;
        const Vec3 mid = Mid(e->start, e->end);
        if (m_pTeamManager && !IsPositionInTeamZone(*m_pTeamManager, mid)) continue;
        const float length = e->Length();
        SearchPoint& p = points[pointCount++];
        p = {};
        p.stamp = GameClock.load();
        p.shortSegment = length < kShortSegment;
        p.weight = std::fmin(2.0f, std::fmax(1.0f, length / kWeightLength));
        p.a = e->start;
        p.b = e->end;
        p.approach = Vec3Add(mid, Vec3Scale(e->normal, kApproachOffset));
        sum = Vec3Add(sum, mid);
    }
    centre = pointCount > 0 ? Vec3Scale(sum, 1.0f / float(pointCount)) : leadAt;

    // Sectors round the centre, the first axis towards the lead.
    sectorCount = living >= 3 ? 3 : (living > 0 ? living : 1);
    const Vec3 toLead = UnitXY(centre, leadAt);
    const float a0 = Vec3Length(toLead) > 0.0f ? Angle(toLead) : 0.0f;
    for (int32_t s = 0; s < kMaxSectors; ++s) {
        const float a = a0 + float(s) * 2.0f * kPi / float(sectorCount);
        sectorAxes[s] = s < sectorCount ? MakeVec3(std::cos(a), std::sin(a), 0.0f) : Vec3{};
    }

    // Points no searcher should walk to: flooded ones (unless the lead is in the water too), ones too far above,
    // below or away for the lead's range, and ones whose approach leaves the team's zones.
    const CAIController* lc = ControllerOf(lead);
    const int32_t range = lc ? lc->m_iEngageMode : 2;
    const Vec3 ground = lead->GetGroundPoint();
    const bool leadFlooded = IsPointBelowWaterSurface(MakeVec3(ground.x, ground.y, ground.z - kFloodDepth));
    int32_t struck = 0;
    for (int32_t i = 0; i < pointCount; ++i) {
        SearchPoint& p = points[i];
        p.sector = SectorOf(Mid(p.a, p.b));
        bool skip = !leadFlooded && IsPointBelowWaterSurface(MakeVec3(p.a.x, p.a.y, p.a.z - kFloodDepth));
        if (!skip && range < 2)
            skip = std::fabs(p.approach.z - ground.z) > kLeadHeightRange ||
                   (range == 0 && Distance(p.approach, ground) > kLeadReach);
        if (!skip && m_pTeamManager) skip = !IsPositionInTeamZone(*m_pTeamManager, p.approach);
        if (skip) p.searched = 1, ++struck;
    }
    ++s_uSetUps;
    ConsolePrint("AI: team %d search of region %d: %d points (%d left out), %d exits, %d sectors\n",
                 m_pTeamManager ? TeamNumber(*m_pTeamManager) : -1, int(searchRegion), int(pointCount), int(struck),
                 int(exitCount), int(sectorCount));
    return true;
}

int32_t CTacticSearch::ChoosePoint(int32_t b, bool ownSector, bool sameLevel) const {
    const CActor* m = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    if (!m || pointCount <= 0) return -1;
    const Vec3 at = m->GetPosition();
    const Vec3 from = HasFocus() ? searchFocus : at;
    const int32_t sector = sectorCount > 0 ? b % sectorCount : 0;
    int32_t best = -1;
    float bestDistance = 1e30f;
    for (int32_t i = 0; i < pointCount; ++i) {
        const SearchPoint& p = points[i];
        if (p.searched || (ownSector && p.sector != sector)) continue;
        if (sameLevel && std::fabs(p.approach.z - at.z) > kSameLevel) continue;
        const float d = Distance(p.approach, from);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

void CTacticSearch::SpotPoints(int32_t b) {
    CActor* m = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    if (!m) return;
    const Vec3 at = m->GetPosition();
    const Vec3 forward = UnitXY(MakeVec3(0, 0, 0), m->GetForward());
    MemberRecord& r = memberRecords[b];
    for (int32_t i = 0; i < pointCount; ++i) {
        SearchPoint& p = points[i];
        if (p.searched || DistanceToSegment(at, p.a, p.b) > kSpotRange) continue;
        const Vec3 look = MakeVec3(p.approach.x, p.approach.y, p.approach.z - kSpotLift);
        if (Vec3Dot(forward, UnitXY(at, look)) < kSpotCosine) continue;
        if (!m->CanSeePoint(false, nullptr, look)) continue;
        p.searched = 1;
        if (r.state == kGoing && r.targetIndex == i) SetDeadline(p.stamp, p.weight);
        ++r.pointsSeen;
        ++s_uPointsSpotted;
        ConsolePrint("AI: team %d search: %s sees point %d of sector %d\n",
                     m_pTeamManager ? TeamNumber(*m_pTeamManager) : -1, m->m_szName,
                     int(i), int(p.sector));
    }
}

int32_t CTacticSearch::ChooseExit(int32_t b) {
    CActor* m = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    int32_t best = -1;
    for (int32_t i = 0; m && i < exitCount; ++i) {
        // Beyond a door with no floor under its point (a drop, deep water) nobody can hold it.
        if ((exits[i].assigned && exits[i].assigned != m) || !exits[i].grounded) continue;
        if (best < 0 || exits[i].priority > exits[best].priority) best = i;
    }
    if (best >= 0) exits[best].assigned = m;
    return best;
}

void CTacticSearch::SetStanding(CActor* m) {
    const CAIController* c = ControllerOf(m);
    const int32_t a = Crouching(c) ? AN_CrouchIdle : AN_Stand;
    if (m->m_eAnimation != a) m->SetAnimation(a);
}

void CTacticSearch::HoldExit(int32_t b) {
    CActor* member = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    MemberRecord& r = memberRecords[b];
    if (!member || r.targetIndex < 0 || r.targetIndex >= exitCount) return;
    r.holding = 1;
    const Vec3 n = exits[r.targetIndex].normal;
    const Vec3 at = member->GetPosition();
    ConsolePrint("AI: team %d search: %s holds exit %d at (%.0f, %.0f, %.0f) facing (%.2f, %.2f)\n",
                 m_pTeamManager ? TeamNumber(*m_pTeamManager) : -1, member->m_szName, int(r.targetIndex),
                 double(at.x), double(at.y), double(at.z), double(n.x), double(n.y));
    const Vec4 out = Vec4FromVec3(Vec3Add(at, Vec3Scale(n, kExitLookAhead)));
    Order(this, member, kTagTurned, Task_TurnTowards, &out, nullptr, 10);
    const Vec3 head = member->GetHeadPosition();
    const Vec3 look = Vec3Sub(Vec3Add(Vec3Add(head, Vec3Scale(n, kExitLookAhead)), MakeVec3(0, 0, kExitLookDrop)), head);
    const float l = Vec3Length(look);
    if (l > 1e-3f) member->SetLookAtDirection(Vec3Scale(look, 1.0f / l));
}

// A member who cannot look for points now hands the spotting turn on.
void CTacticSearch::Passes(int32_t b) {
    if (spotterIndex == b && m_iMemberCount > 0) spotterIndex = (b + 1) % m_iMemberCount;
}

void CTacticSearch::Update() {
    CTactic::Update();
    if (m_iMemberCount <= 0 || !m_pTeamManager || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return;
    if (pointCount < 0) {
        SetUp();
        return;
    }
    const float dt = AIFrameTime;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        for (int32_t kind : {Task_HeadOnlyLookAt, Task_LookAt, Task_Scan}) RemoveFirst(m_apMembers[i], kind);
        memberRecords[i].timer -= dt;
    }
    for (int32_t b = 0; b < m_iMemberCount; ++b) {
        CActor* m = m_apMembers[b];
        CAIController* c = ControllerOf(m);
        MemberRecord& r = memberRecords[b];
        if (!c || !Alive(m) || m->IsCountdownActive() || r.state != kGoing) Passes(b);
        if (!c || !Alive(m) || m->IsCountdownActive()) continue;
        if (c->IsInvestigating() || BusyFighting(c)) continue;
        switch (r.state) {
        case kChoose: {
            RemoveFirst(m, Task_MoveTo);
            int32_t t = ChoosePoint(b, true, true);
            if (t < 0) t = ChoosePoint(b, false, true);
            if (t < 0) t = ChoosePoint(b, true, false);
            if (t >= 0) {
                r.targetIndex = t;
                r.state = kGoing;
            } else {
                r.targetIndex = -1;
                r.state = kNothingLeft;
                r.timer = c->m_eAlertStatus >= AlertStatus_Alert ? 5.0f : 0.0f;
            }
            break;
        }
        case kGoing: {
            if (spotterIndex == b && spotterTimer <= 0.0f) {
                SpotPoints(b);
                spotterIndex = (b + 1) % m_iMemberCount;
                spotterTimer = kSpotTurn;
            }
            if (r.targetIndex < 0 || r.targetIndex >= pointCount) {
                r.state = kChoose;
                break;
            }
            const SearchPoint& p = points[r.targetIndex];
            if (p.searched && int32_t(GameClock.load() - p.stamp) >= 0) {
                r.state = kChoose;
                break;
            }
            const Vec3 head = m->GetHeadPosition();
            const Vec3 toPoint = Vec3Sub(p.approach, head);
            const float l = Vec3Length(toPoint);
            if (l > 1e-3f) m->SetLookAtDirection(Vec3Scale(toPoint, 1.0f / l));
            const int mi = c->FindTaskIndex(Task_MoveTo);
            const AITask* move = c->GetTaskSlot(mi);
            const bool strafing = move && move->animation == AN_StrafeWalk;
            const float d = Distance(m->GetPosition(), p.approach);
            const int32_t anim = d < (strafing ? kNearPointStrafing : kNearPoint) ? AN_StrafeWalk : AN_SWATStrafe;
            if (move) {
                if (move->animation != anim) c->SetTaskAnimation(anim, mi);
            } else {
                const Vec4 at = Vec4FromVec3(p.approach);
                Order(this, m, kTagGo, Task_MoveTo, &at, nullptr, 35, true, 0.0f, anim);
            }
            break;
        }
        case kGuardExit: {
            if (r.targetIndex < 0) {
                r.targetIndex = ChooseExit(b);
                if (r.targetIndex >= 0 && r.targetIndex < exitCount) {
                    const Exit& e = exits[r.targetIndex];
                    ConsolePrint("AI: team %d search: %s guards exit %d (door %d, priority %d) at (%.0f, %.0f, %.0f)\n",
                                 TeamNumber(*m_pTeamManager), m->m_szName, int(r.targetIndex), int(e.door),
                                 int(e.priority), double(e.point.x), double(e.point.y), double(e.point.z));
                }
            }
            if (r.targetIndex < 0 || r.targetIndex >= exitCount) break;
            const Exit& e = exits[r.targetIndex];
            if (Distance(m->GetPosition(), e.point) > kExitArrived) {
                if (!Holds(m, Task_MoveTo)) {
                    r.holding = 0;
                    const Vec4 at = Vec4FromVec3(e.point);
                    Order(this, m, kTagExit, Task_MoveTo, &at, nullptr, 10, false, 0.0f, AN_SWATStrafe);
                }
            } else if (!r.holding && !Holds(m, Task_MoveTo)) {
                // Already at his exit when he took it: he turns out as at the end of a walk there.
                HoldExit(b);
            }
            break;
        }
        case kNothingLeft:
            SetStanding(m);
            if (!Holds(m, Task_WaitSuspicious))
                Order(this, m, kTagWait, Task_WaitSuspicious, nullptr, nullptr, 3, false, kNothingLeftWait, AN_Stand);
            break;
        case kDone: SetStanding(m); break;
        default: break;
        }
    }
    spotterTimer -= dt;

    if (completePosted) return;
    int32_t firstLiving = -1;
    for (int32_t b = 0; b < m_iMemberCount; ++b) {
        const CActor* m = m_apMembers[b];
        if (firstLiving < 0 && Alive(m)) firstLiving = b;
        const int32_t s = memberRecords[b].state;
        const bool done = s == kDone || s == kGuardExit || !Alive(m) ||
                          (m && m->IsCountdownActive() && m_iMemberCount >= 2);
        if (!done) return;
    }
    CActor* reporter = m_apMembers[firstLiving >= 0 ? firstLiving : 0];
    CAIController* rc = ControllerOf(reporter);
    if (!rc || !rc->m_pTeam) return;
    TeamEvent e = {};
    e.sender = reporter;
    e.kind = TeamEvent_SearchComplete;
    e.position = reporter->GetPosition();
    PostTeamEvent(rc->m_pTeam, e);
    completePosted = 1;
    ++s_uCompletions;
    int32_t searched = 0;
    for (int32_t i = 0; i < pointCount; ++i) searched += points[i].searched;
    ConsolePrint("AI: team %d search complete: %d of %d points searched\n", TeamNumber(*m_pTeamManager),
                 int(searched), int(pointCount));
}

void CTacticSearch::OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) {
    const int32_t b = FindMember(member);
    if (b < 0) return;
    MemberRecord& r = memberRecords[b];
    CAIController* c = ControllerOf(member);
    switch (tag) {
    case 1: r.state = kGoing; return;
    case kTagGo:
        member->SetByteParam(0);
        if (r.targetIndex >= 0 && r.targetIndex < pointCount) {
            SearchPoint& p = points[r.targetIndex];
            if (result != TaskResult_Succeeded) ++r.movesFailed;
            else if (!p.searched) ++r.pointsSeen;
            p.searched = 1;
            p.stamp = GameClock.load();
        }
        r.state = kChoose;
        return;
    case kTagExit: {
        if (r.state != kGuardExit) return;
        if (result != TaskResult_Succeeded) {
            if (r.targetIndex >= 0 && r.targetIndex < exitCount && exits[r.targetIndex].assigned == member)
                exits[r.targetIndex].assigned = nullptr;
            r.targetIndex = -1;
            return;
        }
        HoldExit(b);
        return;
    }
    case kTagTurned: {
        if (member->m_eType == ActorType_PyraHead || member->m_eAnimation == AN_StandTarget) return;
        member->SetAnimation(Crouching(c) ? AN_CrouchTarget : AN_StandTarget);
        return;
    }
    case kTagWait:
        r.state = kDone;
        if (result != TaskResult_Succeeded) Prepare();
        return;
    case sweep::kTagSwatInvestigate:
        if (result != TaskResult_Succeeded) Prepare();
        return;
    case sweep::kTagCoverDirection: Prepare(); return;
    case sweep::kTagCoverStep: sweep::AfterCoverStep(*this, member, task, result); return;
    default: return;
    }
}

void CTacticSearch::OnTeamEvent(const TeamEvent& event) {
    sweep::ReactToTeamEvent(*this, event, sweep::Rules::kSearch);
}

void CTacticSearch::DrawDebug() {
    if (HasFocus())
        AIDebugDrawLine(searchFocus, MakeVec3(searchFocus.x, searchFocus.y, searchFocus.z - 300.0f), 0xFFFF0000u);
    // Each sector's axis in its member's colour; the selected member's own sector (its slot's) wide.
    const int32_t selected = SelectedDebugMember(*this);
    for (int32_t s = 0; s < sectorCount; ++s) {
        const Vec3 axis[2] = {centre, Vec3Add(centre, Vec3Scale(sectorAxes[s], 1000.0f))};
        const bool wide = selected >= 0 && selected % sectorCount == s;
        AIDebugDrawLineStrip(2, axis, wide ? 6.0f : 2.0f, GetMemberDebugColour(s));
    }
    char text[32];
    for (int32_t i = 0; i < pointCount; ++i) {
        const SearchPoint& p = points[i];
        uint32_t colour = p.searched ? 0xFF333333u : 0xFFFFFFFFu;
        for (int32_t b = 0; b < m_iMemberCount; ++b)
            if (memberRecords[b].state == kGoing && memberRecords[b].targetIndex == i) colour = GetMemberDebugColour(b);
        AIDebugDrawLine(p.a, p.b, colour);
        const Vec3 mid = Mid(p.a, p.b);
        std::snprintf(text, sizeof text, "%d (%d)", int(i), int(p.searched));
        AIDebugDrawText3D(MakeVec3(mid.x, mid.y, mid.z - 50.0f), text, colour, 0, 1.0f);
        const int32_t left = int32_t(p.stamp - GameClock.load());
        if (left > 0) {
            std::snprintf(text, sizeof text, "%.2fs", double(left) / 100.0);
            AIDebugDrawText3D(MakeVec3(mid.x, mid.y, mid.z - 60.0f), text, colour, 0, 1.0f);
        }
    }
    for (int32_t i = 0; i < exitCount; ++i) {
        std::snprintf(text, sizeof text, "Priority (%d)", int(exits[i].priority));
        const Vec3& p = exits[i].point;
        AIDebugDrawText3D(MakeVec3(p.x, p.y, p.z + 50.0f), text, 0xFFFFFF00u, 0, 1.0f);
    }
    for (int32_t b = 0; b < m_iMemberCount; ++b)
        if (const CActor* m = m_apMembers[b]) DrawDebugCircle(m->GetPosition(), 40.0f, GetMemberDebugColour(b));
}

void StartTeamSearch(CTactic* tactic, int32_t region) {
    if (!tactic || tactic->GetKind() != Tactic_Search) return;
    auto* s = static_cast<CTacticSearch*>(tactic);
    s->Prepare();
    s->searchRegion = region;
}
