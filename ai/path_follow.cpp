// A controller's path following: the steering along m_aPath, the doors held open on the way, the arrival radii, and
// the edge probes that keep points off walls. Also the door operation for an actor.
#include "ai/path_follow.h"

#include <cmath>
#include <cstdio>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/controller_events.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "game/dynamic_objects.h"
#include "render/geometry/geometry_tests.h"
#include "world/map.h"

AIPathHooks g_AIPathHooks = {};

namespace {

constexpr float kPfSteerAhead = 150.0f;
constexpr float kPfArriveRadius = 50.0f, kPfArriveSwimming = 150.0f, kPfArriveCover = 30.0f;
constexpr float kPfDoorReach = 300.0f;
constexpr float kPfDoorHearing = 5000.0f;
constexpr float kPfPathNear = 400.0f;
constexpr int kPfPushRounds = 9;
constexpr float kPfFacingLimit = 1.3f;
// The blocked-path test: segments raised off the floor (heights grow downwards), boxes widened, kind 5 passed by.
// A body whose underside is higher over a segment's lower end than a standing walker's head passes over him, whatever
// the margin: a sign hanging overhead beside his way is not in it. The lower end, as a path's points stand at or over
// the floor he treads (a walk's goal may be a marker's middle, 50 up).
constexpr float kPfObstacleLift = 100.0f, kPfObstacleMargin = 100.0f;
constexpr float kPfWalkerHeadroom = kActorHeadHeight;
constexpr int32_t kPfObstacleIgnoredKind = 5;
// A door the pawn may take hold of: none of the locked, refused-by-flag and shut bits, and not of the fixed kind.
constexpr uint32_t kPfDoorHoldRefusedFlags = 0x8u | 0x10u | 0x40u;
constexpr uint32_t kPfDoorFixedKind = 2;
constexpr uint32_t kPfDoorUsableState = 1;

float PfPathDistance(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }
float PfFlatDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool PfInCoverMove(const CAIController& c) {
    return c.FindTask(Task_TakeCover) || c.FindTask(Task_MoveToCover) || c.FindTask(Task_EnterCover);
}

// The point the arrival and the steering measure from.
Vec3 PfReferencePoint(CActor& p, bool coverMove) {
    if (p.IsSwimming()) return p.GetPosition();
    return coverMove ? p.GetGroundPoint() : p.GetFootPosition();
}

// Whether the edge's normal points the probe's way.
bool PfNormalAlongProbe(const Vec3& n, int axis) {
    switch (axis) {
        case AIProbe_NegX: return n.x < 0.0f;
        case AIProbe_PosX: return n.x > 0.0f;
        case AIProbe_NegY: return n.y < 0.0f;
        default: return n.y > 0.0f;
    }
}

Vec3 PfDoorCentre(const ZWEdgeDesc& d) {
    return MakeVec3((d.endCentre.x + d.startCentre.x) * 0.5f, (d.endCentre.y + d.startCentre.y) * 0.5f,
                    (d.endCentre.z + d.startCentre.z) * 0.5f);
}

bool PfDoorClosed(const ZWEdgeDesc& d) { return d.opening[0] < 1.0f || d.targetOpening[0] < 1.0f; }

}  // namespace

void ApplyStanceReset(CAIController& c, bool target) {
    CActor* p = c.m_pPawn;
    const bool crouching = c.m_bCrouch && c.m_fCrouchTime > 0.0f;
    const int32_t wanted = target ? (crouching ? AN_CrouchTarget : AN_StandTarget) : (crouching ? AN_CrouchIdle : AN_Stand);
    const int32_t noOp = target ? AN_StandTarget : AN_Stand;
    if (!p || p->m_eType == ActorType_PyraHead || p->m_eType == ActorType_Player || p->m_eAnimation == noOp) return;
    p->m_fAnimationTime = AITime;
    if (p->IsDead()) return;
    const int32_t a = p->m_eAnimation;
    if (a == AN_Death || a == AN_RollLeft || a == AN_Roll_Right) return;
    if (a == AN_Grenade && c.FindTask(Task_Grenade)) return;
    p->m_eAnimation = wanted;
}

namespace {

// The first moving body whose widened box a path segment crosses, from the last segment on; its centre in `centre`.
bool PfFindBlockingBody(const std::vector<Vec4>& path, Vec3* centre) {
    if (path.size() < 2 || !DynamicObjectLock.TryEnter()) return false;
    const DynamicObjectLists& lists = DynamicObjects();
    bool blocked = false;
    for (size_t i = path.size() - 1; i >= 1 && !blocked; --i) {
        Vec3 a = Vec3FromVec4(path[i]), b = Vec3FromVec4(path[i - 1]);
        const float headTop = std::fmax(a.z, b.z) - kPfWalkerHeadroom;
        a.z -= kPfObstacleLift;
        b.z -= kPfObstacleLift;
        for (int k = 0; k < lists.boxVolumes.Count() && !blocked; ++k) {
            const ActiveBoxVolume* v = *lists.boxVolumes.At(k);
            if (!v || !v->active || v->kind == kPfObstacleIgnoredKind || Vec3Dot(v->halfExtents, v->halfExtents) < 1.0f)
                continue;
            if (v->centre.z + v->halfExtents.z < headTop) continue;
            const Vec3 half = Vec3Add(v->halfExtents, MakeVec3(kPfObstacleMargin, kPfObstacleMargin, kPfObstacleMargin));
            blocked = SegmentBoxIntersection(Vec3Sub(v->centre, half), Vec3Add(v->centre, half), a, b, nullptr) != 0;
            if (blocked && centre) *centre = v->centre;
        }
    }
    DynamicObjectLock.Leave();
    return blocked;
}

}  // namespace

bool CAIController::FollowPath(int32_t animation) {
    if (m_aPath.empty() || !m_pPawn) return false;
    CActor& p = *m_pPawn;
    if (IsPathBlocked()) {
        if (!m_bPathBlocked) {
            m_bPathBlocked = 1;
            ++GetMoveTaskCounters().blockedStops;
            const Vec3 at = p.GetGroundPoint();
            Vec3 body = {};
            char where[64] = "";
            if (PfFindBlockingBody(m_aPath, &body))
                std::snprintf(where, sizeof where, " (the body at (%.0f, %.0f, %.0f))", double(body.x), double(body.y),
                              double(body.z));
            ConsolePrint("AI: actor %d \"%s\" stops at (%.0f, %.0f, %.0f): a moving body crosses its path%s\n",
                         int(p.m_iId), p.m_szName, double(at.x), double(at.y), double(at.z), where);
        }
        ApplyStanceReset(*this, IsCombatTactic(m_pTactic));
        return false;
    }
    m_bPathBlocked = 0;
    UpdateDoors();
    const bool cover = PfInCoverMove(*this);
    Vec3 steer;
    const Vec3 move = GetSteerPoint(steer, cover) ? steer : Vec3Sub(steer, p.GetFootPosition());
    p.SetMoveDirection(move, false);
    const float radius = p.IsSwimming() ? kPfArriveSwimming : cover ? kPfArriveCover : kPfArriveRadius;
    if (PfPathDistance(PfReferencePoint(p, cover), Vec3FromVec4(m_aPath[0])) >= radius) {
        if (animation != kAITaskKeepAnimation && animation != p.m_eAnimation) p.SetAnimation(animation);
        return true;
    }
    if (cover) {
        p.SetAnimation(AN_Cover);
        m_iCoverPhase = 5;
    } else {
        ApplyStanceReset(*this, IsCombatTactic(m_pTactic));
    }
    return false;
}

bool CAIController::GetSteerPoint(Vec3& out, bool coverWalk) {
    const size_t n = m_aPath.size();
    if (!m_pPawn || n == 0) {
        out = m_pPawn ? m_pPawn->GetGroundPoint() : Vec3{};
        return false;
    }
    if (n == 1) {
        out = Vec3FromVec4(m_aPath[0]);
        return false;
    }
    CActor& p = *m_pPawn;
    const Vec3 ref = p.IsSwimming() && p.m_eAnimation == AN_Swim ? p.GetHeadPosition() : p.GetFootPosition();
    // The nearest projection on the segments, from the start end towards the goal.
    size_t seg = n - 1;
    Vec3 on = Vec3FromVec4(m_aPath[n - 1]);
    float best = 1e30f;
    for (size_t i = n - 1; i >= 1; --i) {
        const Vec3 q = ClosestPointOnSegment(ref, Vec3FromVec4(m_aPath[i]), Vec3FromVec4(m_aPath[i - 1]));
        const float d = PfPathDistance(ref, q);
        if (d < best) best = d, seg = i, on = q;
    }
    // Then up to 150 units further along the path, less the way back to it. A cover walk goes no further than a
    // corner its pawn has not come within arrival reach of: a point beyond would cut the corner through what the
    // path rounds (a cover often stands against the content it rounds).
    float budget = kPfSteerAhead - best;
    Vec3 steer = on;
    for (size_t i = seg; budget > 0.0f && i >= 1; --i) {
        const Vec3 next = Vec3FromVec4(m_aPath[i - 1]);
        const float l = PfPathDistance(steer, next);
        if (l >= budget) {
            steer = Vec3Add(steer, Vec3Scale(Vec3Sub(next, steer), budget / l));
            budget = 0.0f;
        } else {
            steer = next;
            budget -= l;
            if (coverWalk && i > 1 && PfFlatDistance(ref, next) > kPfArriveCover) break;
        }
    }
    out = DirectionTo(ref, steer);
    return true;
}

void CAIController::UpdateDoors() {
    if (!m_pPawn || !g_AIPathHooks.doors) return;
    AIPathDoor records[kAIPathDoorsMax];
    const int n = g_AIPathHooks.doors(*this, records, kAIPathDoorsMax);
    const Vec3 ground = m_pPawn->GetGroundPoint();
    for (int i = 0; i < n; ++i) {
        ZWEdgeDesc* door = records[i].door;
        if (!door) continue;
        const float d = PfPathDistance(ground, records[i].position);
        if (door == m_pHeldDoor) {
            if (d > kPfDoorReach) {
                OperateDoor(door, 1, m_pPawn);
                m_pHeldDoor = nullptr;
                continue;
            }
            if (door->state == kPfDoorUsableState) OperateDoor(door, 0, m_pPawn);
            return;
        }
        if (m_pHeldDoor || !PfDoorClosed(*door) || (door->flags & kPfDoorHoldRefusedFlags) || door->kind == kPfDoorFixedKind)
            continue;
        const auto clear = [](int r) { return r < 0 || !g_AIPathHooks.regionClear || g_AIPathHooks.regionClear(r); };
        if (clear(records[i].regionA) && clear(records[i].regionB) && d <= kPfDoorReach) {
            m_pHeldDoor = door;
            return;
        }
    }
}

// The path's segments, at waist height, against the moving bodies' boxes of the physics side. The list is only tried:
// a busy list blocks nothing, so the main thread never waits for the physics worker.

bool CAIController::IsPathBlocked() const { return PfFindBlockingBody(m_aPath, nullptr); }

Vec3 CAIController::CopyPathGoal() {
    if (!m_aPath.empty()) return Vec3FromVec4(m_aPath[0]);
    return m_pPawn ? m_pPawn->GetGroundPoint() : Vec3{};
}

Vec3 CAIController::GetNextPathPoint() const {
    if (!m_aPath.empty()) return Vec3FromVec4(m_aPath[0]);
    return m_pPawn ? m_pPawn->GetPosition() : Vec3{};
}

void CAIController::PublishCoverWalk() {
    const bool walk = HasTaskKind(Task_MoveToCover) || HasTaskKind(Task_TakeCover);
    const Vec3 point = GetNextPathPoint();
    ScopedLock lock(m_Lock);
    m_bCoverWalk = walk ? 1 : 0;
    m_vCoverWalkPoint = point;
}

bool CAIController::GetCoverWalkPoint(Vec3& out) {
    ScopedLock lock(m_Lock);
    out = m_vCoverWalkPoint;
    return m_bCoverWalk != 0;
}

bool CAIController::PathPassesNear(const Vec3& point) {
    if (m_aPath.size() < 2 || !m_pPawn) return false;
    const Vec3 ground = m_pPawn->GetGroundPoint();
    for (size_t i = m_aPath.size() - 1; i >= 1; --i) {
        const Vec3 a = Vec3FromVec4(m_aPath[i]);
        if (PfPathDistance(ground, a) > 99999.9f) return false;
        if (DistanceToSegment(point, a, Vec3FromVec4(m_aPath[i - 1])) < kPfPathNear) return true;
    }
    return false;
}

Vec3 CAIController::PushAwayFromEdges(int region, const Vec3& point, float distance) const {
    if (!g_AIPathHooks.probeEdge) return point;
    Vec3 p = point;
    for (int round = 0; round < kPfPushRounds; ++round) {
        float bestD = 99999.0f;
        bool found = false;
        Vec3 best = p;
        for (int axis = 0; axis < AIProbe_Count; ++axis) {
            AIEdgeProbe e = {};
            if (!g_AIPathHooks.probeEdge(*this, region, p, axis, &e) || !PfNormalAlongProbe(e.normal, axis)) continue;
            const Vec3 q = Vec3Add(ClosestPointOnSegment(p, e.start, e.end), Vec3Scale(e.normal, distance));
            const float d = PfPathDistance(p, q);
            if (d < bestD) bestD = d, best = q, found = true;
        }
        if (!found) return point;
        Vec3 dir = MakeVec3(best.x - p.x, best.y - p.y, 0.0f);
        const float l = Vec3Length(dir);
        if (l > 0.0f) dir = Vec3Scale(dir, 1.0f / l);
        const Vec3 next = MakeVec3(p.x + dir.x * (bestD + 2.0f), p.y + dir.y * (bestD + 2.0f), p.z);
        if (IsPointInTeamZone(*this, nullptr, false, next) && !IsOutsideEdges(region, next)) return next;
        p = next;
    }
    return point;
}

bool CAIController::IsOutsideEdges(int region, const Vec3& point) const {
    if (!g_AIPathHooks.probeEdge || (g_AIPathHooks.hasMesh && !g_AIPathHooks.hasMesh(*this, region))) return true;
    for (int axis = 0; axis < AIProbe_Count; ++axis) {
        AIEdgeProbe e = {};
        if (!g_AIPathHooks.probeEdge(*this, region, point, axis, &e)) return true;
        if (PfNormalAlongProbe(e.normal, axis) && !e.onEdge) return true;
    }
    return false;
}

bool CAIController::IsFacingPoint(const Vec3& point) const {
    const CActor* p = m_pPawn;
    if (!p || !p->HasCarriedObject()) return false;
    const Vec3 at = p->GetPosition();
    // Heights grow downwards: a pawn more than 150 below the point does not act towards it.
    if (std::fabs(point.z - at.z) > 150.0f && at.z > point.z) return false;
    const Vec3 to = DirectionTo(at, point);
    const float l = Vec3Length(p->m_vFacing);
    if (l <= 0.0f || Vec3Length(to) <= 0.0f) return false;
    const Vec3 f = Vec3Scale(p->m_vFacing, 1.0f / l);
    const float dot = std::fmax(-1.0f, std::fmin(1.0f, f.x * to.x + f.y * to.y + f.z * to.z));
    return std::acos(dot) < kPfFacingLimit;
}

bool OperateDoor(ZWEdgeDesc* door, int closeFlag, CActor* actor) {
    ZWMap* map = GetLiveMap();
    if (!map || !door || map->GetDoorCount() <= 0) return false;
    const long index = door - map->GetDoor(0);
    if (index < 0 || index >= map->GetDoorCount()) return false;
    const float target = closeFlag ? 0.0f : 1.0f;
    const bool change = door->targetOpening[0] != target;
    map->SetDoorTarget(int(index), -1, target);
    if (g_AIPathHooks.stampDoorLink) g_AIPathHooks.stampDoorLink(door, actor, GameClock.load());
    if (!change) return true;
    // The door is heard as it starts to move: each controller that files the event counts it.
    MoveTaskCounters& counters = GetMoveTaskCounters();
    ++(closeFlag ? counters.doorsClosed : counters.doorsOpened);
    const Vec3 centre = PfDoorCentre(*door);
    AIControllerTable& table = GetControllerTable();
    int32_t before[kControllerTableSize] = {};
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i)
        before[i] = table.entries[i] ? table.entries[i]->eventsHeard : 0;
    // The noise is the door's: its user is the source (not told of it) but no instigator, so his friends hear it too.
    if (CActorManager* actors = GetActorManager()) {
        AIEvent e = {};
        actors->BroadcastEvent(
            MakeAIEvent(&e, Event_HearNonThreatening, EventDesc_Door, &centre, nullptr, kPfDoorHearing, actor, nullptr));
    }
    char heard[160] = "";
    int used = 0, hearers = 0;
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i) {
        const CAIController* c = table.entries[i];
        if (!c || !c->m_pPawn || c->eventsHeard == before[i] || c->lastEventDesc != EventDesc_Door) continue;
        if (used < int(sizeof heard) - 24)
            used += std::snprintf(heard + used, sizeof heard - size_t(used), " %d", int(c->m_pPawn->m_iId));
        ++hearers;
    }
    ConsolePrint("AI: door %ld %s for actor %d \"%s\" at (%.0f, %.0f, %.0f): heard by %d%s%s\n", index,
                 closeFlag ? "closed" : "opened", actor ? int(actor->m_iId) : -1, actor ? actor->m_szName : "",
                 double(centre.x), double(centre.y), double(centre.z), hearers, hearers ? ", actors" : " actors",
                 heard);
    return true;
}
