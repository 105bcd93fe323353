// The door entry's stages: the door and its sides, the stack-up along cover beside it, the point man's door work or
// the breach, the entry on a half circle beyond, and the report to the team. Also the console's door-entry order.
#include "ai/tactics/tactic_door_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "ai/grenade_solver.h"
#include "ai/grenade_throw.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/path_follow.h"
#include "ai/tactics/refined_path.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "player/player_services.h"
#include "world/map.h"
#include "world/map_records.h"

using namespace combat_parts;

namespace {

constexpr float kNearestDoorStart = 9999.9f;
constexpr float kStackFacing = -0.8f;
constexpr float kStackNearer = 500.0f;
constexpr float kStackLengthPerMember = 100.0f;
constexpr float kStackOff = 50.0f;
constexpr float kStackSpacing = 100.0f;
constexpr int kStackProbeSteps = 16;
constexpr float kPointManBack = 100.0f;
constexpr float kGrenadeReach = 1000.0f;
constexpr float kGrenadeReachStep = 50.0f, kGrenadeReachLeast = 100.0f;
constexpr int32_t kLeanOrder = 4;  // the door lean runs before the grenade task (order 5)
constexpr float kEntryDepth = 250.0f;
constexpr float kEntryRadius = 200.0f;
constexpr float kEntryPullIn = 20.0f;
constexpr float kBreachRadius = 200.0f;
constexpr float kBreachForce = 1.0f;
// The charge's blast is centred this far into the room it opens: the team waits beside the door, well inside the
// radius of the door's own face, and a blast there set the whole stack alight.
constexpr float kBreachInto = 150.0f;
// A member standing short of his place in line (a walk ends within its arrival radius) may still be in that reach: the
// centre goes on into the room by steps until every standing member's box lies this far beyond the radius.
constexpr float kBreachClear = 10.0f, kBreachStep = 25.0f, kBreachIntoMost = 400.0f;
constexpr float kLineUpWait = 2.0f;
constexpr float kStackRetry = 1.0f;

bool Standing(const CActor* m) { return Alive(m) && !m->IsCountdownActive(); }

Vec3 FlatUnit(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 1e-4f ? MakeVec3(v.x / l, v.y / l, 0.0f) : MakeVec3(0.0f, 0.0f, 0.0f);
}

void Move(CTactic* t, CActor* m, int32_t tag, const Vec3& to, float delay = 0.0f) {
    const Vec4 at = Vec4FromVec3(to);
    Order(t, m, tag, Task_MoveTo, &at, nullptr, 10, false, 0.0f, AN_Strafe, 0, delay);
}

void Drop(CActor* m, int32_t kind) {
    CAIController* c = ControllerOf(m);
    const int i = c ? c->FindTaskIndex(kind) : -1;
    if (i >= 0) c->RemoveTaskAt(i);
}

void Tell(const CTactic& t, const char* what) {
    const CTeamManager* team = t.GetTeamManager();
    ConsolePrint("AI: team %d door entry: %s\n", team ? TeamNumber(*team) : -1, what);
}

}  // namespace

ZWEdgeDesc* DoorRecordOf(const NavDoor* door) { return door ? const_cast<ZWEdgeDesc*>(door->attachment) : nullptr; }

CTacticDoorEntry::CTacticDoorEntry() {
    order = {};
    active = 0;
    CTacticDoorEntry::Init();
    ordered = 0;
    active = 1;
}

void CTacticDoorEntry::Init() {
    CTactic::Init();
    std::memset(states, 0, sizeof states);
    stage = kStageEntering;
    phase = 0;
    timer = 0.0f;
    stackEdge = nullptr;
    door = nullptr;
}

bool CTacticDoorEntry::Start(const DoorEntryOrder& o) {
    order = o;
    Init();
    active = 1;
    ordered = 1;
    return true;
}

int32_t CTacticDoorEntry::SlotOf(const CActor* a) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == a) return i;
    return -1;
}

void CTacticDoorEntry::RemoveMember(CActor* actor) {
    const int32_t k = SlotOf(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) states[i] = states[i + 1];
    states[kMaxMembers - 1] = {};
}

// --- Member states --------------------------------------------------------------------------------------------------

int32_t CTacticDoorEntry::ChooseLeader() const {
    if (m_iMemberCount <= 0) return -1;
    const CActor* leader = m_pTeamManager ? m_pTeamManager->m_pLeader : nullptr;
    const int32_t l = SlotOf(leader);
    if (l >= 0 && Standing(leader)) return l;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (Standing(m_apMembers[i])) return i;
    return 0;
}

void CTacticDoorEntry::ExcludeMembers(int32_t leader) {
    const CActor* l = GetMember(leader);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        if (!Standing(m) || !l || m->m_iRegion != l->m_iRegion) states[i].excluded = 1;
    }
}

int32_t CTacticDoorEntry::CountActiveMembers() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i) n += states[i].excluded ? 0 : 1;
    return n;
}

void CTacticDoorEntry::ClearReadyFlags() {
    for (int32_t i = 0; i < m_iMemberCount; ++i) states[i].ready = states[i].entryTries = 0;
}

bool CTacticDoorEntry::AllReady() const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (!states[i].ready && !states[i].excluded) return false;
    return true;
}

CTacticDoorEntry::MemberState* CTacticDoorEntry::GetMemberState(const CActor* member) {
    const int32_t i = SlotOf(member);
    return i >= 0 ? &states[i] : nullptr;
}

int32_t CTacticDoorEntry::GetPointMan() const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (!states[i].excluded) return i;
    return 0;
}

// --- The door and the stack-up --------------------------------------------------------------------------------------

CNavMesh* CTacticDoorEntry::MeshOfRegion(int32_t region) const {
    if (!m_pTeamManager || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return nullptr;
    CNavMesh* mesh = QueryMesh(NavInfoOf(m_pTeamManager), region);
    return mesh ? mesh : NavMeshOf(m_pTeamManager);
}

const NavDoor* CTacticDoorEntry::FindNearestDoor(const CActor* leader) const {
    CNavMesh* mesh = leader ? MeshOfRegion(leader->m_iRegion) : nullptr;
    if (!mesh) return nullptr;
    const NavDoor* best = nullptr;
    float bestDistance = kNearestDoorStart;
    for (int32_t i = 0; i < mesh->m_doorCount; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (!d || (d->regionA != leader->m_iRegion && d->regionB != leader->m_iRegion)) continue;
        const float distance = Distance(leader->GetPosition(), d->centre);
        if (!best || distance < bestDistance) best = d, bestDistance = distance;
    }
    return best;
}

const NavEdge* CTacticDoorEntry::ChooseStackEdge(const CActor* leader) const {
    CNavMesh* mesh = leader ? MeshOfRegion(leader->m_iRegion) : nullptr;
    if (!mesh) return nullptr;
    float best = kNearestDoorStart, bestLength = 0.0f;
    const NavEdge* chosen = nullptr;
    for (int32_t i = 0; i < mesh->m_edgeCount; ++i) {
        const NavEdge* e = mesh->GetEdge(i);
        if (!e || e->door || Vec3Dot(e->normal, doorDirection) > kStackFacing) continue;
        if (RegionUnderPathPoint(EdgeMidpoint(*e)) != leader->m_iRegion) continue;
        const float length = e->Length();
        const float n = std::fmin(Distance(doorPoint, e->start), Distance(doorPoint, e->end));
        if (!chosen || (n < best && length != 0.0f) ||
            (n - best < kStackNearer && length - bestLength > kStackLengthPerMember * float(m_iMemberCount))) {
            chosen = e;
            best = n;
            bestLength = length;
        }
    }
    return chosen;
}

void CTacticDoorEntry::AssignStackPositions(const CActor* leader) {
    const NavEdge* e = stackEdge;
    CNavMesh* mesh = leader ? MeshOfRegion(leader->m_iRegion) : nullptr;
    if (!e || !mesh) return;
    const bool endNearer = Distance(e->end, doorPoint) < Distance(e->start, doorPoint);
    Vec3 s = endNearer ? e->end : e->start;
    Vec3 along = FlatUnit(endNearer ? Vec3Sub(e->start, e->end) : Vec3Sub(e->end, e->start));
    // The mesh runs a wall's edge on past a door in it: then the line starts at the door's side, on the edge's
    // longer part.
    const Vec3 u = FlatUnit(Vec3Sub(e->end, e->start));
    const float length = e->Length();
    const float q = Vec3Dot(Vec3Sub(doorPoint, e->start), u);
    if (q > 0.0f && q < length) {
        const float half = door ? door->width * 0.5f : 0.0f;
        const bool towardEnd = length - q >= q;
        along = towardEnd ? u : Vec3Scale(u, -1.0f);
        s = Vec3Add(e->start, Vec3Scale(u, towardEnd ? std::fmin(q + half, length) : std::fmax(q - half, 0.0f)));
    }
    const Vec3 n = FlatUnit(e->normal);
    Vec3 p = Vec3Sub(Vec3Add(s, Vec3Scale(n, kStackOff)), Vec3Scale(along, kStackOff));
    // Off the cover until the point stands over the leader's region (the region test, not the mesh's enclosure test).
    for (int k = 0; k < kStackProbeSteps && RegionUnderPathPoint(p) != leader->m_iRegion; ++k)
        p = Vec3Add(p, Vec3Scale(n, kStackSpacing));
    const Vec3 probe = p;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        if (states[i].excluded) continue;
        Vec3 t = Vec3Add(p, Vec3Scale(along, kStackSpacing));
        if (mesh->TestRay(probe, t, 0, 0, 0.0f, nullptr) != 1 || RegionUnderPathPoint(t) != leader->m_iRegion)
            t = Vec3Add(p, Vec3Scale(n, kStackSpacing));
        states[i].target = t;
        p = t;
    }
}

void CTacticDoorEntry::AssignEntryPositions() {
    const int32_t n = CountActiveMembers();
    const Vec3 m = Vec3Add(doorPoint, Vec3Scale(doorDirection, kEntryDepth));
    Vec3 v = MakeVec3(doorDirection.y, -doorDirection.x, 0.0f);
    const float step = n > 1 ? float(M_PI) / float(n - 1) : 0.0f;
    const float c = std::cos(step), s = std::sin(step);
    CNavMesh* mesh = MeshOfRegion(farRegion);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        if (states[i].excluded) continue;
        states[i].target = PlaceInFarRoom(mesh, m, v);
        v = MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, 0.0f);
    }
}

// On the far room's mesh: the point M + 200 x V drawn in toward M until the mesh's segment test from M passes, on
// the floor of the room's nearest waypoint; that waypoint when no point of the radius lies in the room.
Vec3 CTacticDoorEntry::PlaceInFarRoom(CNavMesh* mesh, const Vec3& m, const Vec3& v) const {
    const NavWaypoint* nearest = nullptr;
    const Vec3 wanted = Vec3Add(m, Vec3Scale(v, kEntryRadius));
    float best = 0.0f;
    for (int32_t k = 0; mesh && k < mesh->m_waypointCount; ++k) {
        const NavWaypoint* w = mesh->GetWaypoint(k);
        if (!w || w->index < 0 || w->region != farRegion) continue;
        const float d = Distance(w->position, wanted);
        if (!nearest || d < best) nearest = w, best = d;
    }
    if (!nearest) return wanted;
    Vec3 centre = m;
    centre.z = nearest->position.z;
    for (float r = kEntryRadius; r > 0.0f; r -= kEntryPullIn) {
        Vec3 t = Vec3Add(centre, Vec3Scale(v, r));
        if (RegionUnderPathPoint(t) == farRegion && mesh->TestRay(centre, t, 0, 0, 0.0f, nullptr) == 1) return t;
    }
    return nearest->position;
}

// The charge's centre: kBreachInto into the far room, or further in (while the far room's mesh holds the point) until
// no standing member's box is within the blast's reach; the last point the room holds when none clears them all.
Vec3 CTacticDoorEntry::BreachPoint() const {
    CNavMesh* mesh = MeshOfRegion(farRegion);
    const Vec3 first = Vec3Add(doorPoint, Vec3Scale(doorDirection, kBreachInto));
    Vec3 blast = first;
    for (float into = kBreachInto; into <= kBreachIntoMost; into += kBreachStep) {
        const Vec3 t = Vec3Add(doorPoint, Vec3Scale(doorDirection, into));
        if (into > kBreachInto &&
            (!mesh || RegionUnderPathPoint(t) != farRegion || mesh->TestRay(first, t, 0, 0, 0.0f, nullptr) != 1))
            break;
        blast = t;
        bool clear = true;
        for (int32_t i = 0; i < m_iMemberCount && clear; ++i) {
            const CActor* m = m_apMembers[i];
            if (!Standing(m)) continue;
            Vec3 c = m->GetPosition(), h = MakeVec3(0.0f, 0.0f, 0.0f);
            m->GetVectorPairIfSet(c, h);
            const float dx = std::max(std::fabs(c.x - t.x) - std::fabs(h.x), 0.0f);
            const float dy = std::max(std::fabs(c.y - t.y) - std::fabs(h.y), 0.0f);
            clear = std::sqrt(dx * dx + dy * dy) > kBreachRadius + kBreachClear;
        }
        if (clear) break;
    }
    return blast;
}

void CTacticDoorEntry::Breach() {
    ZWEdgeDesc* record = DoorRecordOf(door);
    if (!record || record->heldMask != 0) return;
    const CActor* pm = GetMember(GetPointMan());
    OperateDoor(record, 0, const_cast<CActor*>(pm));
    const Vec3 blast = BreachPoint();
    if (g_PlayerServices.addExplosion) g_PlayerServices.addExplosion(0, blast, kBreachRadius, kBreachForce, nullptr);
    Tell(*this, "the door is breached");
}

void CTacticDoorEntry::StandFacing(CActor* m, const Vec3& direction) {
    m->SetAnimation(AN_StandTarget);
    const CAIController* c = ControllerOf(m);
    if (c && c->m_bCrouch && m->m_eAnimation == AN_StandTarget) m->SetAnimation(AN_CrouchTarget);
    const Vec3 d = FlatUnit(direction);
    if (d.x != 0.0f || d.y != 0.0f) m->SetMoveDirection(d, true);
}

// --- The update -----------------------------------------------------------------------------------------------------

void CTacticDoorEntry::LineUp() {
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        MemberState& s = states[i];
        if (s.excluded || s.ready || !m) continue;
        if (!order.instant) {
            if (!Holds(m, Task_MoveTo)) Move(this, m, kTagStack, s.target, s.entryTries > 0 ? kRetryWait : 0.0f);
            continue;
        }
        m->SetPosition(s.target, true);
        const Vec3 toDoor = FlatUnit(Vec3Sub(doorPoint, s.target));
        m->SetMoveDirection(toDoor, true);
        m->SetFacing(toDoor, true, true);
        s.ready = 1;
    }
    if (!AllReady()) return;
    if (CActor* pm = GetMember(GetPointMan())) pm->SetAnimation(AN_CrouchTarget);
    phase = 2;
    timer = kLineUpWait;
    char line[160];
    const Vec3 a = stackEdge ? stackEdge->start : Vec3{}, b = stackEdge ? stackEdge->end : Vec3{};
    std::snprintf(line, sizeof line, "%d stacked up at door %d along (%.0f, %.0f)-(%.0f, %.0f), the first at (%.0f, %.0f)",
                  int(CountActiveMembers()), door ? door->index : -1, double(a.x), double(a.y), double(b.x),
                  double(b.y), double(states[GetPointMan()].target.x), double(states[GetPointMan()].target.y));
    Tell(*this, line);
}

void CTacticDoorEntry::Enter() {
    if (order.entryMode == kEntryBreach && !breached) {
        Breach();
        timer = 0.0f;
        breached = 1;
    }
    if (timer > 0.0f) return;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        MemberState& s = states[i];
        if (s.excluded || s.ready || !m || Holds(m, Task_MoveTo)) continue;
        Drop(m, Task_StandAim);
        Drop(m, Task_Fire);
        Move(this, m, kTagEnter, s.target, s.entryTries > 0 ? kRetryWait : kEntryDelay * float(i));
    }
    if (!AllReady()) return;
    stage = kStageEntered;
}

void CTacticDoorEntry::Evaluate() {
    CActor* sender = nullptr;
    CActor* withTarget = nullptr;
    const ActorSlotEntry* current = nullptr;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!Standing(m)) continue;
        if (!sender) sender = m;
        const ActorSlotList* targets = TargetsOf(m);
        if (targets && targets->count > 0) order.result = order.result == 2 ? 2 : 1;
        if (!withTarget && CurrentOf(m) && CurrentOf(m)->actor) withTarget = m, current = CurrentOf(m);
    }
    CAIController* c = ControllerOf(sender);
    if (c && c->m_pTeam) {
        TeamEvent e = {};
        e.sender = sender;
        e.position = sender->GetPosition();
        if (order.result == 1 && withTarget) {
            e.kind = TeamEvent_SearchTheArea;
            e.sender = withTarget;
            e.instigator = e.subject = current->actor;
            e.position = withTarget->GetPosition();
        } else {
            e.kind = order.result == 2 ? TeamEvent_BackToNormal : TeamEvent_EnemyLost;
        }
        PostTeamEvent(c->m_pTeam, e);
    }
    Tell(*this, order.result == 1 ? "in; a member holds a target" : "in; nobody found");
}

void CTacticDoorEntry::Update() {
    CTactic::Update();
    CTeamManager* team = m_pTeamManager;
    if (!team || team->m_iMemberCount <= 0 || m_iMemberCount < ::CountEmbodiedMembers(*team)) return;
    const int32_t l = ChooseLeader();
    CActor* leader = GetMember(l);
    if (!leader || !active) return;
    // The region's mesh (the navigation layer's, else the team's): none while the team is not active.
    if (!MeshOfRegion(leader->m_iRegion)) return;
    ExcludeMembers(l);
    if (!door) {
        const NavDoor* d = order.mode != 0 ? order.door : FindNearestDoor(leader);
        if (!d) return;
        const Vec3 n = FlatUnit(MakeVec3(d->direction.x, d->direction.y, 0.0f));
        const Vec3 toLeader = FlatUnit(Vec3Sub(leader->GetGroundPoint(), d->centre));
        doorDirection = Vec3Dot(n, toLeader) > 0.0f ? Vec3Scale(n, -1.0f) : n;
        door = d;
        farRegion = d->regionA == leader->m_iRegion ? d->regionB : d->regionA;
        doorPoint = d->centre;
        return;
    }
    if (!MeshOfRegion(farRegion)) return;
    timer -= AIFrameTime;
    if (stage == kStageEntering) {
        if (timer <= 0.0f) stackEdge = ChooseStackEdge(leader);
        if (!stackEdge) {
            timer = kStackRetry;
            return;
        }
        if (order.hold) return;
        CActor* pm = GetMember(GetPointMan());
        switch (phase) {
        case 0: {
            breached = 0;
            AssignStackPositions(leader);
            ClearReadyFlags();
            if (order.entryMode == kEntryAtOnce) {
                AssignEntryPositions();
                phase = 5;
                return;
            }
            const ZWEdgeDesc* record = DoorRecordOf(door);
            if (record && (record->flags & kDoorBreach) && order.entryMode != kEntryBreach) {
                order.entryMode = kEntryBreach;
                return;
            }
            phase = 1;
            return;
        }
        case 1: LineUp(); return;
        case 2:
            if (order.entryMode == kEntryBreach) {
                AssignEntryPositions();
                ClearReadyFlags();
                phase = 5;
                return;
            }
            if (timer > 0.0f) return;
            OperateDoor(DoorRecordOf(door), 0, pm);
            phase = 3;
            return;
        case 3:
            if (pm && !Holds(pm, Task_MoveTo))
                Move(this, pm, kTagToDoor, Vec3Sub(doorPoint, Vec3Scale(doorDirection, kPointManBack)));
            return;
        case 4:
            if (pm && !Holds(pm, Task_MoveTo)) Move(this, pm, kTagBackInLine, states[GetPointMan()].target);
            return;
        case 5: Enter(); return;
        default: return;
        }
    }
    if (stage == kStageEntered) {
        Evaluate();
        stage = kStageFinished;
    }
}

void CTacticDoorEntry::OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) {
    MemberState* s = GetMemberState(member);
    if (!s) return;
    switch (tag) {
    case kTagStack:
        // A walk to the line that ended short within the breach's reach of the door (held by the door's leaf) is
        // ordered again: counted as in line, the member would stand there. One that stopped farther off (pressed
        // by the others on their way to the line) is in line where it stands: walked again into the same crowd, its
        // tries kept the whole team waiting for seconds.
        if (result != TaskResult_Succeeded && s->entryTries < kEntryRetries &&
            Distance(member->GetPosition(), doorPoint) < kBreachRadius) {
            ++s->entryTries;
            char line[120];
            std::snprintf(line, sizeof line, "%s did not reach the line (%s), going again", member->m_szName,
                          TaskResultName(result));
            Tell(*this, line);
            break;
        }
        s->ready = 1;
        StandFacing(member, Vec3Sub(doorPoint, member->GetPosition()));
        break;
    case kTagToDoor: {
        // 1000 through the door, or the farthest point short of it in the room beyond whose arc from his hand meets
        // nothing on the way (else the farthest in the room): the planner finds no arc to a point over no floor, a
        // room is seldom 1000 deep, and a grenade that strikes the door's frame comes back at the team. A point
        // within twice his least reach is none: the grenade task refuses it.
        Vec3 aim = Vec3Add(doorPoint, Vec3Scale(doorDirection, kGrenadeReach));
        bool inRoom = false;
        const float least = 2.0f * member->GetCarriedRange();
        for (float d = kGrenadeReach; d >= kGrenadeReachLeast; d -= kGrenadeReachStep) {
            const Vec3 p = Vec3Add(doorPoint, Vec3Scale(doorDirection, d));
            if (RegionUnderPathPoint(p) != farRegion) continue;
            if (!inRoom) aim = p, inRoom = true;
            if (std::hypot(p.x - member->m_vPosition.x, p.y - member->m_vPosition.y) < least) break;
            const Vec3 hand = GrenadeReleasePoint(*member, p);
            GrenadeThrow plan{};
            if (SolveGrenadeThrow(hand, p, plan, false) && GrenadeArcIsClear(hand, plan, p, nullptr)) {
                aim = p;
                break;
            }
        }
        const Vec4 at = Vec4FromVec3(aim);
        CAIController* c = ControllerOf(member);
        s->throwResult = TaskResult_InProgress;
        if (c) {
            AITask t = {};
            MakeAITask(&t, kTagGrenade, Task_Grenade, &at, 0.0f, nullptr, nullptr, 0, false, 5, AN_Stand, this);
            c->AddTask(t, false);
            ++g_GrenadeTaskCounts.tasks;
            // With a grenade in hand he leans through the doorway from where he stands for the throw, and back once
            // it is gone: ahead of the grenade task, which holds the tasks behind it, and letting it run after.
            if (member->HasCarriedObject()) {
                const Vec4 place = Vec4FromVec3(member->GetPosition());
                const Vec4 lean = Vec4FromVec3(doorDirection);
                AITask d = {};
                MakeAITask(&d, kTagGrenade, Task_GrenadeThroughDoor, &place, kAITaskNoTimeLimit, &lean, nullptr, 0,
                           true, kLeanOrder, kAITaskKeepAnimation, this);
                c->AddTask(d, false);
                char line[160];
                std::snprintf(line, sizeof line, "%s leans through the door to throw a grenade at (%.0f, %.0f, %.0f)",
                              member->m_szName, double(at.x), double(at.y), double(at.z));
                Tell(*this, line);
            }
        }
        ++phase;
        break;
    }
    case kTagGrenade: {
        CAIController* c = ControllerOf(member);
        if (!c || !task) break;
        if (task->kind == Task_GrenadeThroughDoor) {
            // The lean itself always comes back; what the door work came to is the throw's own result.
            const int32_t outcome = s->throwResult != TaskResult_InProgress ? s->throwResult : result;
            char line[120];
            std::snprintf(line, sizeof line, "%s is back from the door (%s)", member->m_szName, TaskResultName(outcome));
            Tell(*this, line);
            s->throwResult = TaskResult_InProgress;
        } else if (task->kind == Task_Grenade) {
            s->throwResult = uint8_t(result);
            // A grenade task that ended without its throw brings the lean back as the throw would.
            if (result != TaskResult_Succeeded && c->HasTaskKind(Task_GrenadeThroughDoor) &&
                c->m_ePeekStage == PeekStage_MovingOut)
                c->m_ePeekStage = PeekStage_Peeking;
        }
        break;
    }
    case kTagBackInLine:
        member->SetAnimation(AN_CrouchTarget);
        member->SetMoveDirection(FlatUnit(Vec3Sub(doorPoint, member->GetPosition())), true);
        AssignEntryPositions();
        ClearReadyFlags();
        ++phase;
        timer = kLineUpWait;
        break;
    case kTagEnter:
        // A move in that failed (the breached door's leaf still swinging across the doorway stops it) is ordered
        // again by the entry phase: counted as in, the member would report the room from outside it.
        if (result != TaskResult_Succeeded && s->entryTries < kEntryRetries) {
            ++s->entryTries;
            char line[120];
            std::snprintf(line, sizeof line, "%s did not get in (%s), going again", member->m_szName, TaskResultName(result));
            Tell(*this, line);
            break;
        }
        s->ready = 1;
        StandFacing(member, doorDirection);
        break;
    default: break;
    }
}

void CTacticDoorEntry::DrawDebug() {
    if (!active) return;
    if (door) {
        const Vec3 side = Vec3Scale(MakeVec3(doorDirection.y, -doorDirection.x, 0.0f), door->width * 0.5f);
        const Vec3 line[2] = {Vec3Add(doorPoint, side), Vec3Sub(doorPoint, side)};
        AIDebugDrawLineStrip(2, line, 5.0f, 0xFFFF0000u);
    }
    if (stackEdge) {
        const Vec3 line[2] = {stackEdge->start, stackEdge->end};
        AIDebugDrawLineStrip(2, line, 5.0f, 0xFFFFFF00u);
    }
    if (const CActor* l = GetMember(ChooseLeader())) DrawDebugCircle(l->GetPosition(), 40.0f, 0xFFFFFF00u);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const Vec3 t = states[i].target;
        AIDebugDrawLine(t, MakeVec3(t.x, t.y, t.z - 200.0f), 0xFFFFFF00u);
    }
}

// --- The console's order --------------------------------------------------------------------------------------------

namespace {

struct DoorEntryRequest {
    int32_t team;
    float at;           // AI clock seconds
    int32_t entryMode;  // 0 at once, 1 door work and a grenade, 2 a breach
};
std::vector<DoorEntryRequest> s_doorEntryRequests;

int DoorEntryCommand(const char* args, void*) {
    DoorEntryRequest r = {-1, 0.0f, 1};
    if (!args || std::sscanf(args, "%d %f %d", &r.team, &r.at, &r.entryMode) < 1 || r.team < 0 ||
        !std::isfinite(r.at) || r.entryMode < 0 || r.entryMode > 2) {
        ConsolePrint("qenta.ai_doorentry TEAM [SECONDS [MODE]]: the Cindral team of that number enters through the "
                     "door nearest its leader when the AI clock reaches SECONDS (at once without): MODE 0 at once, 1 "
                     "(the default) the point man opens it and throws a grenade, 2 a breach\n");
        return 1;
    }
    s_doorEntryRequests.push_back(r);
    return 1;
}

// The orders wait for the team's mesh.
void RunDoorEntryRequests() {
    for (size_t i = 0; i < s_doorEntryRequests.size();) {
        const DoorEntryRequest r = s_doorEntryRequests[i];
        const std::vector<CTeamManager*>& teams = TeamManagerList(kTeamListCindral);
        CTeamManager* team = size_t(r.team) < teams.size() ? teams[size_t(r.team)] : nullptr;
        CNavMesh* mesh = NavMeshOf(team);
        if (AITime < r.at || !team || team->Activation() != CTeamManager::kTeamActive || !mesh) {
            ++i;
            continue;
        }
        s_doorEntryRequests.erase(s_doorEntryRequests.begin() + long(i));
        CTacticDoorEntry::DoorEntryOrder o = {};
        o.mode = 0;
        o.entryMode = r.entryMode;
        CTactic* t = SetTeamTactic(*team, Tactic_DoorEntry);
        if (t && t->GetKind() == Tactic_DoorEntry) static_cast<CTacticDoorEntry*>(t)->Start(o);
        ConsolePrint("AI: team %d ordered from the console through the door nearest its leader, entry mode %d\n",
                     r.team, int(r.entryMode));
    }
}

void ClearRequests(void*) { s_doorEntryRequests.clear(); }

}  // namespace

void RunDoorEntryOrders() { RunDoorEntryRequests(); }

int InstallDoorEntryOrders() {
    static KSLConsoleCallback command("qenta.ai_doorentry", DoorEntryCommand);
    (void)command;
    return RegisterGameFlowStep(kStepsGameShutdown, ClearRequests, nullptr);
}
