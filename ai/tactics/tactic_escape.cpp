// The escape tactic's update, its choice of points, the sealing member's walk to the door, and the escape queries it
// shares with the passengers' flight.
#include "ai/tactics/tactic_escape.h"

#include <cstring>

#include "ai/ai_debug_draw.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/path_follow.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/escape_queries.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_search.h"
#include "ai/team_event_queue.h"
#include "app/core/random.h"
#include "world/map_records.h"

using namespace combat_parts;

namespace {

constexpr float kAreaDistance = 200.0f;
constexpr float kEscapeCoverReach = 1000.0f;
constexpr float kSealStandOff = 150.0f;
constexpr float kNearestStart = 9999.9f;

// The ((low 16 bits) x 3) >> 16 == 1 draw of the shared random state.
bool EscapeOneInThree() { return ((uint32_t(RandomInt(0x10000)) & 0xFFFFu) * 3u >> 16) == 1u; }

const int32_t kDroppedKinds[] = {Task_Investigate, Task_RunToInvestigate, Task_CautiouslyInvestigate,
                                 Task_SWATInvestigate, Task_StandAim, Task_Wait, Task_Talk, Task_Listen};

const NavWaypoint* EscapeWaypointUnder(CNavMesh* mesh, const CActor& m) {
    if (!mesh) return nullptr;
    const Vec3 p = m.GetPosition();
    return mesh->GetWaypoint(mesh->FindWaypointForPoint(p.x, p.y, p.z, 0, 0));
}

void MoveOrder(CTactic* t, CActor* m, int32_t tag, const Vec3& to, int32_t animation) {
    const Vec4 at = Vec4FromVec3(to);
    Order(t, m, tag, Task_MoveTo, &at, nullptr, 10, false, 0.0f, animation);
}

void StandStill(CActor* m) {
    const CAIController* c = ControllerOf(m);
    m->SetAnimation(c && c->m_bCrouch ? AN_CrouchIdle : AN_Stand);
}

}  // namespace

// --- The escape queries ---------------------------------------------------------------------------------------------

bool FindEscapeArea(CActor& actor, const Vec3& danger, float distance, const NavDoor** area) {
    return FindEscapeDoor(actor, danger, distance, area);
}

bool GetEscapePoint(CActor& actor, const NavDoor* area, Vec3* out) { return GetPointBeyondDoor(area, actor, out); }

bool FindSafeNode(CActor& actor, const Vec3& danger) { return FindStairWaypointAbove(actor, danger, nullptr); }

const NavEdge* FindEscapeCover(CActor& actor, const Vec3& danger) {
    const CTeamManager* team = actor.m_pController ? actor.m_pController->m_pTeam : nullptr;
    const TeamNavInfo* info = NavInfoOf(team);
    const NavWaypoint* start = EscapeWaypointUnder(NavMeshOf(team), actor);
    if (!info || !start) return nullptr;
    const NavWaypoint* wp = nullptr;
    const NavEdge* edge = nullptr;
    if (!FindRetreatCover(info, start, danger, &wp, &edge, &actor, kEscapeCoverReach, 0.0f, false)) return nullptr;
    return edge;
}

// --- The tactic -----------------------------------------------------------------------------------------------------

const char* CTacticEscape::DebugText(int32_t code) {
    static const char* const kTexts[kDebugCount] = {
        "EscapeDebug_None", "EscapeDebug_ReachingDanger", "EscapeDebug_ShouldSealButCant",
        "EscapeDebug_WaitingForResolve", "EscapeDebug_WaitingForResolveNoCover", "EscapeDebug_CantResolveFleeing",
        "EscapeDebug_NoEscapeUnresolvable", "EscapeDebug_EscapingRisingWater", "EscapeDebug_CantEscapeRisingWater",
        "EscapeDebug_EscapedWaitingOthers", "EscapeDebug_EscapingTerrorist"};
    return code >= 0 && code < kDebugCount ? kTexts[code] : "";
}

bool CTacticEscape::DoorSealable(const NavDoor* door) {
    return door && door->attachment && (door->attachment->flags & kDoorSealable) != 0;
}

bool CTacticEscape::DoorClosesBehind(const NavDoor* door) {
    return DoorSealable(door) && (door->attachment->flags & kDoorKeepOpen) == 0;
}

void CTacticEscape::Init() {
    CTactic::Init();
    order = {};
    std::memset(states, 0, sizeof states);
}

void CTacticEscape::Start(const EscapeOrder& o) {
    order = o;
    std::memset(states, 0, sizeof states);
    order.seal = order.doorGiven == 1 && DoorSealable(order.door) ? 1 : 0;
}

int32_t CTacticEscape::SlotOf(const CActor* a) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == a) return i;
    return -1;
}

void CTacticEscape::RemoveMember(CActor* actor) {
    const int32_t k = SlotOf(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) states[i] = states[i + 1];
    states[kMaxMembers - 1] = {};
}

bool CTacticEscape::IsFinished() const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (states[i].state != kStateDone) return false;
    return true;
}

bool CTacticEscape::AnySealer() const {
    if (!order.seal) return false;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (states[i].sealer) return true;
    return false;
}

int32_t CTacticEscape::CountHeadingTo(const void* target) const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        const MemberState& s = states[i];
        if (ControllerOf(m) && Alive(m) && s.state == kStateMoving && (s.door == target || s.cover == target)) ++n;
    }
    return n;
}

void CTacticEscape::RemoveTasksOfKind(int32_t kind) {
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CAIController* c = ControllerOf(m_apMembers[i]);
        if (!c || !c->m_bHasCharacter || !Alive(m_apMembers[i])) continue;
        const int k = c->FindTaskIndex(kind);
        if (k >= 0) c->RemoveTaskAt(k);
    }
}

int32_t CTacticEscape::FindNearestMember(const Vec3& point) const {
    int32_t best = -1;
    float bestDistance = kNearestStart;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        if (!ControllerOf(m) || !Alive(m)) continue;
        const float d = Distance(m->GetPosition(), point);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

bool CTacticEscape::ChooseEscapePoint(CActor* m, MemberState& s, bool preferCover) {
    if (!m || !GetActorTeamMesh(*m)) return false;
    const NavDoor* area = nullptr;
    Vec3 p;
    // Fleeing an attacker: the escape area away from him; without one, the choices below.
    if (order.mode == kModeAttacker && FindEscapeArea(*m, order.danger, kAreaDistance, &area) &&
        GetEscapePoint(*m, area, &p)) {
        s.pointKind = kPointEscape, s.point = p, s.door = area, s.cover = nullptr;
        return true;
    }
    if (FindSafeNode(*m, order.danger)) {
        s.pointKind = kPointSafeNode, s.door = nullptr, s.cover = nullptr;
        return true;
    }
    if (FindEscapeArea(*m, order.danger, kAreaDistance, &area) && GetEscapePoint(*m, area, &p)) {
        s.pointKind = kPointEscape, s.point = p, s.door = area, s.cover = nullptr;
        return true;
    }
    if (!preferCover) return false;
    const NavEdge* cover = FindEscapeCover(*m, order.danger);
    if (!cover) return false;
    s.pointKind = kPointCover, s.cover = cover, s.door = nullptr, s.point = EdgeMidpoint(*cover);
    return true;
}

const NavEdge* CTacticEscape::FindSealCover(CActor* m, const NavDoor* door) const {
    CNavMesh* mesh = NavMeshOf(m_pTeamManager);
    if (!m || !door || !mesh) return nullptr;
    const NavWaypoint* nearest = nullptr;
    float bestDistance = kNearestStart;
    for (int32_t i = 0; i < door->waypointCount && i < kNavDoorWaypointSlots; ++i) {
        const NavWaypoint* w = mesh->GetWaypoint(door->waypoints[i]);
        if (!w || w->region != m->m_iRegion) continue;
        const float d = Distance(w->position, m->GetPosition());
        if (d < bestDistance) nearest = w, bestDistance = d;
    }
    if (!nearest) return nullptr;
    for (int32_t i = 0; i < mesh->m_edgeCount; ++i) {
        const NavEdge* e = mesh->GetEdge(i);
        if (!e || e->door || (e->waypointA != nearest && e->waypointB != nearest)) continue;
        if (IsCoverEdgeFree(e, m)) return e;
    }
    return nullptr;
}

void CTacticEscape::PostEnd(CActor* m) {
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = m;
    e.kind = TeamEvent_EscapeOver;
    e.instigator = m;
    e.position = m->GetGroundPoint();
    PostTeamEvent(c->m_pTeam, e);
}

// At the point (or held where it stands): done, standing; through a door it closes it behind it unless another is on
// the way (with one other, one time in three), then watches the door.
void CTacticEscape::Arrive(int32_t slot, CActor* m) {
    MemberState& s = states[slot];
    s.state = kStateDone;
    s.debug = kDebugEscapedWaitingOthers;
    StandStill(m);
    if (s.pointKind == kPointEscape && s.door) {
        const int32_t others = CountHeadingTo(s.door);
        if ((others == 0 || (others == 1 && EscapeOneInThree())) && DoorClosesBehind(s.door))
            OperateDoor(const_cast<ZWEdgeDesc*>(s.door->attachment), 1, m);
        const Vec4 at = Vec4FromVec3(s.door->centre);
        Order(this, m, 0, Task_StandAim, &at, nullptr, 10);
    }
    PostEnd(m);
}

void CTacticEscape::PlanMember(int32_t slot, CActor* m, bool* ordered) {
    MemberState& s = states[slot];
    CAIController* c = ControllerOf(m);
    switch (order.mode) {
    case kModeRisingWater:
        if (s.state != kStateNew) break;
        s.committed = 0;
        s.state = kStateMoving;
        if (!ChooseEscapePoint(m, s, false)) {
            s.state = kStateCannotEscape, s.debug = kDebugCantEscapeRisingWater;
            break;
        }
        s.debug = kDebugEscapingRisingWater;
        // A safe node leaves no point to walk to: the member holds where it stands.
        if (s.pointKind == kPointSafeNode) Arrive(slot, m);
        else MoveOrder(this, m, kTagEscape, s.point, AN_Walk2);
        *ordered = true;
        break;
    case kModeAttacker:
        if (s.state != kStateNew) break;
        s.committed = 1;
        if (!ChooseEscapePoint(m, s, true)) {
            s.debug = kDebugNoEscapeUnresolvable, s.state = kStateDone;
            PostEnd(m);
            break;
        }
        s.state = kStateMoving, s.debug = kDebugEscapingTerrorist;
        if (s.pointKind == kPointSafeNode) Arrive(slot, m);
        else MoveOrder(this, m, kTagEscape, s.point, kAITaskKeepAnimation);
        *ordered = true;
        break;
    case kModeSeal:
        if (s.state == kStateNew) {
            s.committed = 1;
            if (order.doorGiven != 1 || !order.door) break;
            if (!order.seal) {
                if (!ChooseEscapePoint(m, s, true)) {
                    s.debug = kDebugNoEscapeUnresolvable, s.state = kStateDone;
                    PostEnd(m);
                    break;
                }
                s.state = kStateMoving, s.debug = kDebugCantResolveFleeing;
                if (s.pointKind == kPointSafeNode) Arrive(slot, m);
                else MoveOrder(this, m, kTagEscape, s.point, AN_Strafe);
                *ordered = true;
            } else if (!AnySealer()) {
                if (FindNearestMember(order.danger) != slot) break;
                s.sealer = 1;
                const NavEdge* cover = FindSealCover(m, order.door);
                if (!cover) {
                    // Sealer again next update, not a member waiting for one.
                    s.sealer = 0, s.debug = kDebugShouldSealButCant;
                    break;
                }
                const float side = order.door->regionA != m->m_iRegion ? -kSealStandOff : kSealStandOff;
                const Vec3 n = MakeVec3(order.door->direction.x, order.door->direction.y, 0.0f);
                s.point = Vec3Add(EdgeMidpoint(*cover), Vec3Scale(n, side));
                s.cover = cover, s.door = nullptr, s.pointKind = kPointCover;
                MoveOrder(this, m, kTagSealCover, s.point, AN_Strafe);
                s.state = kStateMoving, s.debug = kDebugReachingDanger;
                *ordered = true;
            } else if (const NavEdge* cover = FindEscapeCover(*m, order.danger)) {
                s.point = EdgeMidpoint(*cover), s.cover = cover, s.door = nullptr, s.pointKind = kPointCover;
                MoveOrder(this, m, kTagEscape, s.point, AN_Strafe);
                s.state = kStateMoving, s.debug = kDebugWaitingForResolve;
                *ordered = true;
            } else {
                s.state = kStateWaiting, s.debug = kDebugWaitingForResolveNoCover;
            }
        } else if (s.state == kStateMoving) {
            if (s.sealer && c && c->TakeGotUpFlag()) s.sealer = 0, order.seal = 0, s.state = kStateNew;
        } else if (s.state == kStateWaiting) {
            if (!AnySealer()) s.state = kStateNew;
        }
        break;
    default: break;
    }
    if (!*ordered && (s.state == kStateCannotEscape || s.state == kStateWaiting)) StandStill(m);
}

void CTacticEscape::Update() {
    CTactic::Update();
    CTeamManager* team = m_pTeamManager;
    if (!team || m_iMemberCount <= 0 || !order.doorGiven) return;
    if (m_iMemberCount < ::CountEmbodiedMembers(*team)) return;
    // The team's leader, or without one named its first living member: the team's mesh must be built.
    CActor* leader = team->m_pLeader;
    if (!leader) {
        const int first = FirstLivingMemberIndex(*team);
        leader = first >= 0 ? team->m_apMembers[first] : nullptr;
    }
    if (!leader || !HasMember(leader) || !GetActorTeamMesh(*leader)) return;
    for (int32_t kind : kDroppedKinds) RemoveTasksOfKind(kind);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!ControllerOf(m) || !Alive(m)) continue;
        bool ordered = false;
        PlanMember(i, m, &ordered);
        if (ordered) return;
    }
}

void CTacticEscape::OnTaskFinished(CActor* member, AITask*, int32_t, int32_t tag) {
    const int32_t slot = SlotOf(member);
    if (slot < 0) return;
    MemberState& s = states[slot];
    switch (tag) {
    case kTagEscape: Arrive(slot, member); break;
    case kTagSealCover:
        s.state = kStateMoving;
        if (s.pointKind == kPointCover && s.cover && order.door) {
            const Vec3 c = order.door->centre;
            s.point = Distance(s.cover->start, c) <= Distance(s.cover->end, c) ? s.cover->start : s.cover->end;
            MoveOrder(this, member, kTagSealDoor, s.point, kAITaskKeepAnimation);
        }
        break;
    case kTagSealDoor:
        s.committed = 0;
        if (order.door) OperateDoor(const_cast<ZWEdgeDesc*>(order.door->attachment), 1, member);
        for (int32_t i = 0; i < m_iMemberCount; ++i) states[i].state = kStateDone;
        PostEnd(member);
        break;
    default: break;
    }
}

void CTacticEscape::DrawDebug() {
    const int32_t i = SelectedDebugMember(*this);
    const CActor* m = i >= 0 ? m_apMembers[i] : nullptr;
    if (!m) return;
    if (states[i].state == kStateMoving) {
        const Vec3 line[2] = {m->GetPosition(), states[i].point};
        AIDebugDrawLineStrip(2, line, 12.0f, 0xFFFF8800u);
    }
    AIDebugDrawScreenText(60.0f, 150.0f, DebugText(states[i].debug), 0xFFFFFFFFu);
}
