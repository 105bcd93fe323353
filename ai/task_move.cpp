// The executors that move a non-player character somewhere and act there: walk to a point, investigate in five
// manners, run from a threat, walk up to an actor and shoot it, talk to a listener. Paths come from the path
// queries (ai/path_follow.h) and are walked with FollowPath; the character is steered through the pawn's move
// direction and animation, which the character input reads.
#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/controller_events.h"
#include "ai/path_follow.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "physics/dynamic_obstacles.h"
#include "world/map.h"

namespace {

constexpr int32_t kMvStatusFound = 3;
constexpr int kMvPathService = 0, kMvSearchService = 3, kMvSearchService2 = 4;
constexpr int32_t kMvTagCombatMove = 66;
constexpr float kMvMoveArrive = 50.0f, kMvMoveArriveSwimming = 300.0f;
constexpr float kMvMovePathRefresh = 5.0f, kMvPathRefresh = 1.0f, kMvFailedHoldOff = 2.0f;
// A walk whose feet stay within 10 units for 3 s (pinned by a door leaf or a body it does not see) ends as failed.
constexpr float kMvHeadway = 10.0f, kMvHeadwaySeconds = 3.0f;
// Two walkers meeting, stalled against each other, the other coming towards him: the one with the lower actor id
// steps 80 aside (a body width and a little; 55 where the floor is narrower, the bodies then graze and slide past) and
// holds there until the other has passed (3 s at most); the other waits 1.5 s, and longer while the first is still
// stepping aside for him. One standing in the way, stalled against or pressed on for 1 s within 110 at under 50 a
// second (the characters' touch holds them some 85 to 105 apart and pushes one standing along, so that walk never
// stalls), is gone round: the walker steps to a point 80 beside him and walks on, unless his goal lies by him. A
// character ahead within 110 counts. A walk gives way three times at most. A point beside him that a third
// character stands within 85 of (the touch's nearest hold) is no way round: the walker could never reach it.
constexpr float kMvMeetReach = 110.0f, kMvMeetAhead = 0.3f, kMvMeetHeight = 100.0f, kMvSidestepClear = 85.0f;
constexpr float kMvPressSeconds = 1.0f, kMvPressHeadway = 50.0f, kMvGoalByHim = 150.0f;
constexpr float kMvSidestep = 80.0f, kMvSidestepNarrow = 55.0f, kMvSidestepArrive = 15.0f;
constexpr float kMvSidestepSeconds = 1.5f, kMvHoldAsideSeconds = 3.0f, kMvGiveWayWaitSeconds = 1.5f;
constexpr int kMvGiveWayRounds = 3;
enum : uint8_t { kMvGiveWayNone, kMvGiveWayStepping, kMvGiveWayHolding, kMvGiveWayWaiting };
constexpr float kMvFleeMinFromThreat = 500.0f;
constexpr int kMvFleeCandidates = 50;
constexpr float kMvSeenRecently = 0.5f;
constexpr float kMvBodyNear = 200.0f, kMvBodyFar = 400.0f;
constexpr float kMvAtPoint = 100.0f;
constexpr float kMvNoiseStop = 300.0f;
constexpr float kMvInvestigateArrive = 150.0f, kMvInvestigateArriveSwimming = 300.0f;
constexpr float kMvExecuteNear = 600.0f, kMvExecuteShoot = 300.0f, kMvExecuteReach = 150.0f;
constexpr float kMvTalkTurn = 0.5f;

bool MoveRunning(int32_t state) { return state == 1; }
uint32_t MvNow() { return GameClock.load(); }

Vec3 MvUnit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : v;
}
float MvDist(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }
float MvDist2D(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool MvInCoverBehaviour(const CAIController& c) { return c.m_pCharacter && c.m_pCharacter->IsInCover(); }

// Step shared by the flight and the investigation: out of cover unless a cover task or the cover behaviour holds it.
void MvLeaveCoverUnlessHeld(CAIController& c) {
    if (!c.FindTask(Task_TakeCover) && !MvInCoverBehaviour(c)) c.LeaveCover();
}

void MvReleaseService(CAIController& c, int slot) {
    ReleaseServiceRequest(c.m_aiServices[slot]);
    c.m_aiServices[slot] = -1;
}

bool MvLiveActor(const CActor* a) {
    const CActorManager* actors = GetActorManager();
    return a && actors && actors->IsLiveActor(a);
}

void MvApplyAnimation(CActor& p, int32_t animation) {
    if (animation != kAITaskKeepAnimation && animation != p.m_eAnimation) p.SetAnimation(animation);
}

int32_t MvRequestPath(CAIController& c, const Vec3& goal, uint8_t option) {
    if (!g_AIPathHooks.requestPath || !c.m_pPawn) return -1;
    return g_AIPathHooks.requestPath(c, c.m_pPawn->GetPosition(), goal, option);
}

// A finished path query's path into m_aPath: false while it runs (or with no query); the status out.
bool MvTakePath(CAIController& c, int32_t id, int32_t& status) {
    status = 0;
    if (id < 0 || !g_AIPathHooks.takePath) return false;
    return g_AIPathHooks.takePath(c, id, &status);
}

// A task's wait for the path it asked: in progress while it is searched; failed (and a hold-off before the next
// ask) when none was found; otherwise succeeded, the path is the controller's, refreshed after a second, and the
// pawn takes the task's walk. `release` frees the query as soon as it has answered.
int32_t MvAwaitPath(CAIController& c, CActor& p, int32_t id, int32_t animation, bool release) {
    int32_t status = 0;
    if (!MvTakePath(c, id, status)) return TaskResult_InProgress;
    if (release) MvReleaseService(c, kMvPathService);
    if (status != kMvStatusFound) {
        SetDeadline(c.m_uActionTime, kMvFailedHoldOff);
        return TaskResult_Failed;
    }
    SetDeadline(c.m_uPathTime, kMvPathRefresh);
    MvApplyAnimation(p, animation);
    return TaskResult_Succeeded;
}

bool MvIsZeroPoint(const Vec4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

const char* MvResultName(int32_t r) {
    switch (r) {
        case TaskResult_Succeeded: return "succeeded";
        case TaskResult_Failed: return "failed";
        case TaskResult_Aborted: return "aborted";
        default: return "in progress";
    }
}

// The floor under a point (z grows downwards: the larger of a rectangle's two heights); false without one.
bool MvFloorUnder(const Vec3& p, float& floor) {
    ZWMap* map = GetLiveMap();
    const int r = map ? map->FindRectAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)) : -1;
    const ZWRect* rect = r >= 0 ? map->GetRect(r) : nullptr;
    if (!rect) return false;
    floor = std::fmax(rect->top, rect->base);
    return true;
}

// The end of a walk: counted, and said with where the pawn's feet stand.
int32_t EndMove(CAIController& c, const AITask& task, int32_t result, const char* why) {
    MoveTaskCounters& counters = GetMoveTaskCounters();
    if (result >= 0 && result < 4) ++counters.ended[result];
    CActor* p = c.m_pPawn;
    if (!p) return result;
    const Vec3 feet = p->GetFootPosition();
    const Vec3 goal = Vec3FromVec4(task.targetPosition);
    float floor = 0.0f;
    char floorText[48] = "no floor under them";
    if (MvFloorUnder(feet, floor)) std::snprintf(floorText, sizeof floorText, "%.0f from the floor", double(std::fabs(feet.z - floor)));
    ConsolePrint("AI: actor %d \"%s\" %s to (%.0f, %.0f, %.0f) %s (%s): feet at (%.0f, %.0f, %.0f), %.1f from the goal, %s, "
                 "region %d\n",
                 int(p->m_iId), p->m_szName, TaskName(task.kind), double(goal.x), double(goal.y), double(goal.z),
                 MvResultName(result), why, double(feet.x), double(feet.y), double(feet.z), double(MvDist(feet, goal)),
                 floorText, int(p->m_iRegion));
    return result;
}

// The end of an investigation, said for the first 16 of a level with the kind it ended as (an unreachable point
// turns it into a ranged one) and where the pawn stands.
uint32_t s_investigationLines = 0;
int32_t EndInvestigation(CAIController& c, const AITask& task, int32_t result) {
    const CActor* p = c.m_pPawn;
    if (result == TaskResult_InProgress || !p || s_investigationLines >= 16) return result;
    ++s_investigationLines;
    const Vec3 at = p->GetPosition();
    const Vec3 point = Vec3FromVec4(task.targetPosition);
    ConsolePrint("AI: actor %d \"%s\" %s of (%.0f, %.0f, %.0f) %s: at (%.0f, %.0f, %.0f), %.1f from the point, "
                 "region %d\n",
                 int(p->m_iId), p->m_szName, TaskName(task.kind), double(point.x), double(point.y), double(point.z),
                 MvResultName(result), double(at.x), double(at.y), double(at.z), double(MvDist2D(at, point)),
                 int(p->m_iRegion));
    return result;
}

// False while the walk keeps moving (each 10 units restart the 3 s); true once the feet have stood still that long.
bool MvLacksHeadway(CAIController& c, const Vec3& feet) {
    if (!c.m_bHeadwayArmed || MvDist(feet, c.m_vHeadwayPoint) >= kMvHeadway) {
        c.m_bHeadwayArmed = 1;
        c.m_vHeadwayPoint = feet;
        SetDeadline(c.m_uHeadwayTime, kMvHeadwaySeconds);
        return false;
    }
    return MvNow() >= c.m_uHeadwayTime;
}

Vec3 MvFlatUnit(const Vec3& v) { return MvUnit(MakeVec3(v.x, v.y, 0.0f)); }

CAIController* MvControllerOfActor(int32_t id) {
    AIControllerTable& table = GetControllerTable();
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i)
        if (CAIController* o = table.entries[i]; o && o->m_pPawn && o->m_pPawn->m_iId == id) return o;
    return nullptr;
}

// The nearest other live character ahead of the walk within reach, and the walk's flat heading.
CAIController* MvCharacterAhead(CAIController& c, Vec3* heading) {
    CActor& p = *c.m_pPawn;
    const Vec3 feet = p.GetFootPosition();
    Vec3 steer;
    *heading = MvFlatUnit(c.GetSteerPoint(steer, false) ? steer : Vec3Sub(steer, feet));
    AIControllerTable& table = GetControllerTable();
    CAIController* best = nullptr;
    float bestD = kMvMeetReach;
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i) {
        CAIController* o = table.entries[i];
        if (!o || o == &c || !o->m_pPawn || o->m_pPawn == &p || o->m_pPawn->IsDead()) continue;
        const Vec3 at = o->m_pPawn->GetFootPosition();
        const float d = MvDist2D(at, feet);
        if (d >= bestD || std::fabs(at.z - feet.z) > kMvMeetHeight) continue;
        const Vec3 to = MvFlatUnit(Vec3Sub(at, feet));
        if (to.x * heading->x + to.y * heading->y < kMvMeetAhead) continue;
        best = o, bestD = d;
    }
    return best;
}

// Whether a live character other than the walker and the one he goes round stands within reach of a point.
bool MvPointTaken(const CAIController& c, const CAIController& other, const Vec3& point) {
    AIControllerTable& table = GetControllerTable();
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i) {
        const CAIController* o = table.entries[i];
        if (!o || o == &c || o == &other || !o->m_pPawn || o->m_pPawn == c.m_pPawn || o->m_pPawn->IsDead()) continue;
        const Vec3 at = o->m_pPawn->GetFootPosition();
        if (MvDist2D(at, point) < kMvSidestepClear && std::fabs(at.z - point.z) <= kMvMeetHeight) return true;
    }
    return false;
}

bool MvStandingForm(int32_t a) { return a == AN_Stand || a == AN_StandTarget || a == AN_CrouchIdle || a == AN_CrouchTarget; }

// Whether the character walks: a path and a walking form.
bool MvWalks(const CAIController& o) { return !o.m_aPath.empty() && !MvStandingForm(o.m_pPawn->m_eAnimation); }

// Whether a character has stood close ahead of the walk for the pressing time while the walk went on at less than a
// third of its pace (a walk that nears him or passes him at its pace is not pressing on).
bool MvPressing(CAIController& c) {
    Vec3 heading;
    if (!MvCharacterAhead(c, &heading)) {
        c.m_bPressArmed = 0;
        return false;
    }
    const Vec3 feet = c.m_pPawn->GetFootPosition();
    if (c.m_bPressArmed && MvNow() >= c.m_uPressTime) {
        if (MvDist2D(feet, c.m_vPressPoint) < kMvPressHeadway) return true;
        c.m_bPressArmed = 0;
    }
    if (!c.m_bPressArmed) {
        c.m_bPressArmed = 1;
        c.m_vPressPoint = feet;
        SetDeadline(c.m_uPressTime, kMvPressSeconds);
    }
    return false;
}

// A walk that meets another character (stalled, or pressing on against him): true when it gives way (steps aside or
// waits) or goes round him by the rule above.
bool MvMeetWalker(CAIController& c, bool stalled) {
    CActor& p = *c.m_pPawn;
    Vec3 heading;
    CAIController* other = MvCharacterAhead(c, &heading);
    if (!other || c.m_iGiveWayRounds >= kMvGiveWayRounds || c.m_aPath.empty()) return false;
    const Vec3 feet = p.GetFootPosition();
    const Vec3 there = other->m_pPawn->GetFootPosition();
    const int32_t otherId = other->m_pPawn->m_iId;
    const bool walks = MvWalks(*other);
    if (walks && !stalled) return false;  // pressing on counts against one standing; walkers meet once stalled
    if (walks) {
        // One walking the same way is followed, not met.
        const Vec3 his = MvFlatUnit(other->m_pPawn->m_vMoveDirection);
        if (his.x * heading.x + his.y * heading.y > 0.0f) return false;
    } else if (MvDist2D(Vec3FromVec4(c.m_aPath[0]), there) < kMvGoalByHim) {
        return false;
    }
    c.m_bPressArmed = 0;
    if (!walks || p.m_iId < otherId) {
        // Perpendicular to the heading, the side away from him first; a side off the mesh, behind a wall or taken by
        // a third character is refused.
        Vec3 side = MakeVec3(-heading.y, heading.x, 0.0f);
        if (side.x * (feet.x - there.x) + side.y * (feet.y - there.y) < 0.0f) side = Vec3Scale(side, -1.0f);
        bool found = false;
        Vec3 point = feet;
        // Round one standing: the point beside him, abreast.
        const Vec3 from = walks ? feet : MakeVec3(there.x, there.y, feet.z);
        for (int k = 0; k < 4 && !found; ++k, side = Vec3Scale(side, -1.0f)) {
            point = Vec3Add(from, Vec3Scale(side, k < 2 ? kMvSidestep : kMvSidestepNarrow));
            found = g_AIPathHooks.onMesh && g_AIPathHooks.onMesh(c, p.m_iRegion, point) &&
                    (!g_AIPathHooks.straightLine || g_AIPathHooks.straightLine(c, feet, point)) &&
                    !MvPointTaken(c, *other, point);
        }
        if (!found) return false;
        c.m_iGiveWay = kMvGiveWayStepping;
        c.m_vGiveWayPoint = point;
        SetDeadline(c.m_uGiveWayTime, kMvSidestepSeconds);
        ++GetMoveTaskCounters().stepsAside;
        ConsolePrint("AI: actor %d \"%s\" meets actor %d %s to (%.0f, %.0f, %.0f)\n", int(p.m_iId), p.m_szName,
                     int(otherId), walks ? "walking: steps aside" : "standing: goes round him", double(point.x),
                     double(point.y), double(point.z));
    } else {
        c.m_iGiveWay = kMvGiveWayWaiting;
        SetDeadline(c.m_uGiveWayTime, kMvGiveWayWaitSeconds);
        ++GetMoveTaskCounters().waitsForWalker;
        ConsolePrint("AI: actor %d \"%s\" meets actor %d walking: waits for him\n", int(p.m_iId), p.m_szName,
                     int(otherId));
    }
    ++c.m_iGiveWayRounds;
    c.m_iGiveWayTo = otherId;
    c.m_vGiveWayHeading = heading;
    c.m_iGiveWayAnimation = p.m_eAnimation;
    if (c.m_iGiveWay == kMvGiveWayWaiting) ApplyStanceReset(c, IsCombatTactic(c.m_pTactic));
    return true;
}

// One step of giving way: true while it lasts; once over, the walking animation taken up again and the stall test
// started afresh.
bool MvGiveWay(CAIController& c) {
    CActor& p = *c.m_pPawn;
    const Vec3 feet = p.GetFootPosition();
    const bool due = MvNow() >= c.m_uGiveWayTime;
    CAIController* other = MvControllerOfActor(c.m_iGiveWayTo);
    CActor* o = other ? other->m_pPawn : nullptr;
    switch (c.m_iGiveWay) {
        case kMvGiveWayStepping:
            if (!due && MvDist2D(feet, c.m_vGiveWayPoint) >= kMvSidestepArrive) {
                p.SetMoveDirection(MvFlatUnit(Vec3Sub(c.m_vGiveWayPoint, feet)), false);
                return true;
            }
            if (!o || !MvWalks(*other)) break;  // round one standing: on at once
            c.m_iGiveWay = kMvGiveWayHolding;
            SetDeadline(c.m_uGiveWayTime, kMvHoldAsideSeconds);
            ApplyStanceReset(c, IsCombatTactic(c.m_pTactic));
            return true;
        case kMvGiveWayHolding: {
            bool passed = !o || o->IsDead() || other->m_aPath.empty();
            if (!passed) {
                const Vec3 to = Vec3Sub(o->GetFootPosition(), feet);
                passed = MvDist2D(o->GetFootPosition(), feet) > 2.0f * kMvMeetReach ||
                         to.x * c.m_vGiveWayHeading.x + to.y * c.m_vGiveWayHeading.y <= 0.0f;
            }
            if (!passed && !due) return true;
            break;
        }
        default: {
            const bool beingPassed = o && other->m_iGiveWay == kMvGiveWayStepping && other->m_iGiveWayTo == p.m_iId;
            if (!due || beingPassed) return true;
            break;
        }
    }
    c.m_iGiveWay = kMvGiveWayNone;
    c.m_bHeadwayArmed = 0;
    if (p.m_eAnimation != c.m_iGiveWayAnimation) p.SetAnimation(c.m_iGiveWayAnimation);
    return false;
}

// The look while walking or checking: towards a point from the head, the blend to the look.
void MvLookAtPoint(CActor& p, const Vec3& point) {
    p.SetLookAtDirection(MvUnit(Vec3Sub(point, p.GetHeadPosition())));
    p.SetLookAtBlendTarget(0.0f);
}

bool MvIsStrafeAnimation(int32_t a) {
    return a == AN_Strafe || a == AN_StrafeWalk || a == AN_SneakStrafe || a == AN_SWATStrafe || a == AN_StrafeIdle;
}

// The regions the walkers of Task_MoveTo last stood in: a walk says where it crosses into another region.
struct MvWalkRegion {
    const CAIController* controller;
    int32_t region;
};
std::vector<MvWalkRegion> s_walkRegions;

void MvNoteRegion(const CAIController& c, bool start) {
    const CActor* p = c.m_pPawn;
    if (!p) return;
    for (MvWalkRegion& w : s_walkRegions) {
        if (w.controller != &c) continue;
        if (!start && w.region != p->m_iRegion) {
            const Vec3 at = p->GetPosition();
            ConsolePrint("AI: actor %d \"%s\" walks from region %d into region %d at (%.0f, %.0f, %.0f)\n", int(p->m_iId),
                         p->m_szName, int(w.region), int(p->m_iRegion), double(at.x), double(at.y), double(at.z));
        }
        w.region = p->m_iRegion;
        return;
    }
    s_walkRegions.push_back({&c, p->m_iRegion});
}

// The investigation's walking animation by mode (its walking table).
int32_t MvInvestigateWalk(int32_t mode, int32_t current, bool nearPoint) {
    switch (mode) {
        case 0: return MvIsStrafeAnimation(current) ? AN_StrafeWalk : AN_Walk2;
        case 1: return nearPoint ? AN_SneakStrafe : AN_Strafe;
        case 2: return nearPoint ? AN_SneakStrafe : AN_SWATStrafe;
        case 3: return AN_SWATStrafe;
        default: return nearPoint ? AN_SneakStrafe : AN_SWATStrafe;
    }
}

}  // namespace

int32_t CAIController::DoMoveTo(AITask& task, int32_t state) {
    if (state == 0 || state == 2) {
        m_aPath.clear();
        MvReleaseService(*this, kMvPathService);
        m_bHeadwayArmed = 0;
        m_iGiveWay = kMvGiveWayNone;
        m_iGiveWayRounds = 0;
        m_bPressArmed = 0;
        if (state == 0) m_uPathTime = MvNow();
        MvNoteRegion(*this, state == 0);
        return TaskResult_InProgress;
    }
    if (!m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    MvNoteRegion(*this, false);
    // A move with no goal (the zero vector and no actor) holds the pawn where it stands: never a walk to the origin.
    if (MvIsZeroPoint(task.targetPosition) && !task.targetActor) {
        ApplyStanceReset(*this, IsCombatTactic(m_pTactic));
        m_aPath.clear();
        return EndMove(*this, task, TaskResult_Failed, "no goal");
    }
    if (MvNow() >= m_uPathTime) {
        int32_t& id = m_aiServices[kMvPathService];
        if (id < 0) {
            id = MvRequestPath(*this, Vec3FromVec4(task.targetPosition), task.tag == kMvTagCombatMove ? 1 : 0);
        } else if (int32_t status = 0; MvTakePath(*this, id, status)) {
            MvReleaseService(*this, kMvPathService);
            if (status != kMvStatusFound) return EndMove(*this, task, TaskResult_Failed, "no path");
            SetDeadline(m_uPathTime, kMvMovePathRefresh);
        }
    }
    if (m_aPath.empty()) {
        m_bHeadwayArmed = 0;  // the wait for a path is not a stall
    } else if (m_iGiveWay != kMvGiveWayNone) {
        if (MvGiveWay(*this)) return TaskResult_InProgress;
    } else if (const bool stalled = MvLacksHeadway(*this, p.GetFootPosition());
               (stalled || MvPressing(*this)) && MvMeetWalker(*this, stalled)) {
        return TaskResult_InProgress;
    } else if (stalled) {
        m_aPath.clear();
        ApplyStanceReset(*this, IsCombatTactic(m_pTactic));
        return EndMove(*this, task, TaskResult_Failed, "no headway");
    }
    if (!m_aPath.empty() && !FollowPath(task.animation)) {
        const float reach = p.IsSwimming() ? kMvMoveArriveSwimming : kMvMoveArrive;
        const bool there = MvDist(Vec3FromVec4(m_aPath[0]), p.GetFootPosition()) < reach;
        return EndMove(*this, task, there ? TaskResult_Succeeded : TaskResult_Failed, there ? "arrived" : "stopped short");
    }
    return TaskResult_InProgress;
}

int32_t CAIController::DoRunFrom(AITask& task, int32_t state) {
    if (!MoveRunning(state) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    if (task.targetActor && !MvLiveActor(task.targetActor)) return TaskResult_Succeeded;
    MvLeaveCoverUnlessHeld(*this);
    ZWMap* map = GetLiveMap();
    const Vec3 threat = Vec3FromVec4(task.targetPosition);
    if (m_iRunFromPhase == 1) {
        const Vec3 away = MvUnit(MakeVec3(p.GetPosition().x - threat.x, p.GetPosition().y - threat.y, 0.0f));
        const Vec3 ground = p.GetGroundPoint();
        bool found = false;
        for (int i = 0; i < kMvFleeCandidates && !found; ++i) {
            const float angle = 0.1f * float(i) * (i % 2 == 0 ? 1.0f : -1.0f);
            const float distance = 875.0f - 125.0f * float(i % 4);
            const Vec3 c = Vec3Add(ground, Vec3Scale(RotateAboutVerticalNormalized(away, angle), distance));
            const int region = map ? map->GetRegionAtFocus(MakeVec3(c.x, c.y, c.z - 10.0f)) : -1;
            if (region < 0 || region != p.m_iRegion || MvDist(threat, c) < kMvFleeMinFromThreat) continue;
            if (!g_AIPathHooks.onMesh || !g_AIPathHooks.onMesh(*this, region, c) || IsOutsideEdges(region, c)) continue;
            m_vRunFromPoint = Vec4{c.x, c.y, c.z, 0.0f};
            found = true;
        }
        if (!found) return TaskResult_Failed;
        m_iRunFromPhase = 2;
    }
    if (m_iRunFromPhase != 2) return TaskResult_InProgress;
    const uint32_t now = MvNow();
    if (now >= m_uPathTime && now >= m_uActionTime && p.m_eAnimation != AN_Vault) {
        int32_t& id = m_aiServices[kMvPathService];
        const Vec3 flee = Vec3FromVec4(m_vRunFromPoint);
        if (id < 0) {
            const int region = map ? map->GetRegionAtFocus(MakeVec3(flee.x, flee.y, flee.z - 10.0f)) : -1;
            if (!g_AIPathHooks.onMesh || !g_AIPathHooks.onMesh(*this, region, flee) || IsOutsideEdges(-1, flee)) {
                m_iRunFromPhase = 1;
                return TaskResult_InProgress;
            }
            id = MvRequestPath(*this, flee, 2);
        }
        if (const int32_t r = MvAwaitPath(*this, p, id, task.animation, false); r != TaskResult_Succeeded) return r;
    }
    p.SetAnimation(AN_Strafe);
    if (MvInCoverBehaviour(*this)) m_bLeaveCoverRequest = 1;
    const ActorSlotEntry* current = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    const Vec3 look = IsCombatTactic(m_pTactic) && current
                          ? DirectionTo(p.GetHeadPosition(), Vec3FromVec4(current->seenPosition))
                          : MvUnit(Vec3Sub(threat, p.GetHeadPosition()));
    p.SetLookAtBlendTarget(0.0f);
    p.SetLookAtDirection(look);
    return FollowPath(kAITaskKeepAnimation) ? TaskResult_InProgress : TaskResult_Succeeded;
}

int32_t CAIController::DoInvestigate(AITask& task, int32_t state, int32_t mode) {
    const auto step = [&]() -> int32_t {
    if (!MoveRunning(state) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    if (task.targetActor && !MvLiveActor(task.targetActor)) return TaskResult_Aborted;
    const Vec3 aim = task.targetActor ? task.targetActor->GetPosition() : Vec3FromVec4(task.targetPosition);
    if (!g_AIServiceHooks.regionHasMesh || !g_AIServiceHooks.regionHasMesh(p.m_iRegion)) {
        ApplyStanceReset(*this, false);
        return TaskResult_InProgress;
    }
    for (int k = 0; m_pTargets && k < m_pTargets->count; ++k)
        if (const ActorSlotEntry* e = m_pTargets->entries[k]; e && e->actor && e->timeSinceSeen < kMvSeenRecently)
            return TaskResult_Aborted;
    MvLeaveCoverUnlessHeld(*this);
    const bool nearBody = m_pNoticedBody && MvDist(m_pNoticedBody->GetGroundPoint(), p.GetGroundPoint()) < kMvBodyNear;
    const uint32_t now = MvNow();
    if (now >= m_uPathTime && m_iInvestigatePhase == 3) m_iInvestigatePhase = 1;
    if (now >= m_uPathTime && p.m_eAnimation != AN_Vault && !nearBody) {
        if (m_iInvestigatePhase == 1) {
            Vec3 point = Vec3FromVec4(task.targetPosition);
            if (task.targetActor && m_pTargets)
                if (const ActorSlotEntry* e = m_pTargets->Find(task.targetActor)) point = Vec3FromVec4(e->groundPoint);
            Vec3 inZone = point;
            if (!IsPointInTeamZone(*this, &inZone, true, point)) point = inZone;
            m_vInvestigatePoint = Vec4{point.x, point.y, point.z, 0.0f};
            m_iInvestigatePhase = 2;
            const Vec3 ground = p.GetGroundPoint();
            MvReleaseService(*this, kMvSearchService);
            MvReleaseService(*this, kMvSearchService2);
            if (mode == 3) {
                if (g_AIPathHooks.requestSeeTarget)
                    m_aiServices[kMvSearchService] = g_AIPathHooks.requestSeeTarget(*this, ground, point);
            } else if (g_AIPathHooks.requestReachable) {
                m_aiServices[kMvSearchService2] = g_AIPathHooks.requestReachable(*this, ground, point);
            }
            return TaskResult_InProgress;
        }
        if (m_iInvestigatePhase == 2) {
            int32_t status = 0;
            if (m_aiServices[kMvSearchService] >= 0) {
                Vec3 found = {};
                if (!g_AIPathHooks.takeSeeTarget(m_aiServices[kMvSearchService], &status, &found))
                    return TaskResult_InProgress;
                MvReleaseService(*this, kMvSearchService);
                const Vec3 point = status == kMvStatusFound
                                       ? found
                                       : PushAwayFromEdges(-1, Vec3FromVec4(m_vInvestigatePoint), 0.0f);
                m_vInvestigatePoint = Vec4{point.x, point.y, point.z, 0.0f};
                m_iInvestigatePhase = 3;
            } else if (m_aiServices[kMvSearchService2] >= 0) {
                uint8_t reachable = 0;
                if (!g_AIPathHooks.takeReachable(m_aiServices[kMvSearchService2], &status, &reachable))
                    return TaskResult_InProgress;
                MvReleaseService(*this, kMvSearchService2);
                m_iInvestigatePhase = 3;
                if (status == kMvStatusFound && !reachable) {
                    task.kind = Task_RangedInvestigate;
                    return TaskResult_InProgress;
                }
            } else {
                m_iInvestigatePhase = 3;
            }
        }
        if (m_iInvestigatePhase == 3) {
            int32_t& id = m_aiServices[kMvPathService];
            if (id < 0) id = MvRequestPath(*this, Vec3FromVec4(m_vInvestigatePoint), mode == 1 || mode == 4 ? 3 : 1);
            if (const int32_t r = MvAwaitPath(*this, p, id, task.animation, true); r != TaskResult_Succeeded) return r;
        }
    }
    if (MvInCoverBehaviour(*this)) {
        m_bLeaveCoverRequest = 1;
        RemoveTasksOfKind(Task_PeekFire);
        RemoveTasksOfKind(Task_PeekGrenade);
        RemoveTasksOfKind(Task_Peek);
    }
    // A heard noise whose place is in plain sight close by: looked at from here, and a suspicious wait.
    if (m_bInvestigateSound && MvDist(p.GetPosition(), aim) < kMvNoiseStop && g_AIPathHooks.straightLine) {
        const Vec3 ground = p.GetGroundPoint();
        if (g_AIPathHooks.straightLine(*this, ground, MakeVec3(aim.x, aim.y, ground.z))) {
            ApplyStanceReset(*this, mode != 0);
            m_aPath.clear();
            AddWaitTask(0, 4.0f, true);
            return TaskResult_Succeeded;
        }
    }
    MvLookAtPoint(p, m_pNoticedBody && mode != 1 ? m_pNoticedBody->GetPosition() : Vec3FromVec4(task.targetPosition));
    if (MvDist2D(p.GetPosition(), aim) < kMvAtPoint) {
        task.value -= AIFrameTime;
        const bool done = task.value <= 0.0f;
        if (m_pNoticedBody) {
            if (MvDist(m_pNoticedBody->GetGroundPoint(), Vec3FromVec4(task.targetPosition)) >= kMvBodyFar) {
                m_pNoticedBody = nullptr;
                m_bInvestigateArrived = 0;
                return TaskResult_Succeeded;
            }
            if (p.m_eAnimation != AN_CheckBody) {
                const int32_t a = p.m_eAnimation;
                const bool refused = p.m_eType == ActorType_Player || p.m_eType == ActorType_PyraHead || p.IsDead() ||
                                     a == AN_Death || a == AN_RollLeft || a == AN_Roll_Right ||
                                     (a == AN_Grenade && FindTask(Task_Grenade));
                if (!refused) p.m_eAnimation = AN_CheckBody;
                m_bInvestigateArrived = 1;
            }
            if (m_bInvestigateArrived) {
                p.SetLookAtBlendTarget(0.0f);
                p.SetLookAtDirection(MvUnit(Vec3Sub(m_pNoticedBody->GetGroundPoint(), p.GetHeadPosition())));
                return TaskResult_InProgress;
            }
        }
        ApplyStanceReset(*this, mode == 1 || mode == 2 || mode == 4);
        if (!done) return TaskResult_InProgress;
        if (m_pTeam) m_pTeam->m_bInvestigating = 0;
        p.SetByteParam(0);
        p.SetLookAtBlendTarget(1.0f);
        if (m_pNoticedBody) {
            m_fSuspicion += 16.0f;
            m_pNoticedBody = nullptr;
            TeamEvent e = {};
            e.sender = &p;
            e.kind = TeamEvent_OrderSearch;
            e.position = p.GetPosition();
            PostTeamEvent(m_pTeam, e);
        } else {
            AddWaitTask(0, 4.0f, true);
        }
        ApplyStanceReset(*this, mode != 0);
        return TaskResult_Succeeded;
    }
    // The point is still being worked out: nothing to walk yet.
    if (m_iInvestigatePhase != 3) return TaskResult_InProgress;
    if (!FollowPath(kAITaskKeepAnimation)) {
        if (m_pTeam) m_pTeam->m_bInvestigating = 0;
        const float reach = p.IsSwimming() ? kMvInvestigateArriveSwimming : kMvInvestigateArrive;
        return MvDist(p.GetPosition(), aim) < reach ? TaskResult_Succeeded : TaskResult_Failed;
    }
    const float nearDistance = m_bInvestigateSound ? 800.0f : 500.0f;
    int32_t walk = MvInvestigateWalk(mode, p.m_eAnimation, MvDist(p.GetPosition(), aim) < nearDistance);
    if (p.IsSwimming()) walk = AN_Swim;
    if (task.animation != kAITaskKeepAnimation) walk = task.animation;
    p.SetAnimation(walk);
    if (p.m_eAnimation == AN_SWATStrafe) MvLookAtPoint(p, Vec3FromVec4(task.targetPosition));
    // A character left idle while its stick has walked it for a while does not follow the path.
    if (!m_pCharacter || (m_pCharacter->currentState == 0 && m_pCharacter->movement.mode == 1)) return TaskResult_Failed;
    if (m_pTeam) m_pTeam->m_bInvestigating = 1;
    return TaskResult_InProgress;
    };
    return EndInvestigation(*this, task, step());
}

void CAIController::ReactToDeadActor(CActor* actor) {
    if (!actor || !actor->IsDead() || !m_pTactic || !m_pPawn) return;
    m_pNoticedBody = actor;
    if (IsCombatTactic(m_pTactic) || IsInvestigating()) {
        m_pNoticedBody = nullptr;
        return;
    }
    // Short of the body on the way from it to the pawn (further off a burning one), moved inside the region's edges.
    const Vec3 body = actor->GetGroundPoint();
    Vec3 toPawn = Vec3Sub(m_pPawn->GetGroundPoint(), body);
    const float l = Vec3Length(toPawn);
    toPawn = l > 0.0f ? Vec3Scale(toPawn, 1.0f / l) : Vec3{};
    const Vec3 point = PushAwayFromEdges(-1, Vec3Add(body, Vec3Scale(toPawn, actor->IsOnFire() ? 300.0f : 100.0f)), 0.0f);
    const Vec4 at = Vec4FromVec3(point);
    AITask t = {};
    MakeAITask(&t, 20, Task_CautiouslyInvestigate, &at, 0.0f, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation,
               nullptr);
    AddTask(t, false);
}

int32_t CAIController::DoExecute(AITask& task, int32_t state) {
    if (!MoveRunning(state) || !m_pPawn) return TaskResult_InProgress;
    CActor& p = *m_pPawn;
    CActor* target = task.targetActor;
    if (!target) return TaskResult_Aborted;
    if (m_iExecutePhase == 1) {
        const uint32_t now = MvNow();
        if (now >= m_uPathTime && now >= m_uActionTime && p.m_eAnimation != AN_Vault) {
            int32_t& id = m_aiServices[kMvPathService];
            if (id < 0) id = MvRequestPath(*this, target->GetPosition(), 1);
            if (const int32_t r = MvAwaitPath(*this, p, id, task.animation, false); r != TaskResult_Succeeded) return r;
        }
        const float apart = MvDist(target->GetGroundPoint(), p.GetGroundPoint());
        if (apart < kMvExecuteNear) {
            task.animation = AN_StrafeWalk;
            MvApplyAnimation(p, task.animation);
            if (!HasTaskKind(Task_Fire)) {
                AITask fire = {};
                const Vec3 t = target->GetPosition();
                const Vec4 at = {t.x, t.y, t.z, 0.0f};
                MakeAITask(&fire, 13, Task_Fire, &at, kAITaskNoTimeLimit, nullptr, target, 0, true, 9,
                           kAITaskKeepAnimation, nullptr);
                AddTask(fire, false);
            }
            if (target->IsDead() || apart < kMvExecuteShoot) m_iExecutePhase = 2;
        }
        if (FollowPath(kAITaskKeepAnimation)) return TaskResult_InProgress;
        if (MvDist(target->GetGroundPoint(), p.GetGroundPoint()) > kMvExecuteReach && !p.IsSwimming())
            return TaskResult_Failed;
        m_iExecutePhase = 2;
        return TaskResult_InProgress;
    }
    if (m_iExecutePhase == 2) {
        if (target->IsDead()) {
            m_iExecutePhase = 3;
        } else if (!HasTaskKind(Task_StandAim)) {
            AITask aim = {};
            const Vec3 t = target->GetPosition();
            const Vec4 at = {t.x, t.y, t.z, 0.0f};
            MakeAITask(&aim, 12, Task_StandAim, &at, kAITaskNoTimeLimit, nullptr, target, 0, true, 9,
                       kAITaskKeepAnimation, nullptr);
            AddTask(aim, false);
        }
        return TaskResult_InProgress;
    }
    return m_iExecutePhase == 3 ? TaskResult_Succeeded : TaskResult_Aborted;
}

int32_t CAIController::DoTalk(AITask& task, int32_t state) {
    if (!MoveRunning(state)) return TaskResult_InProgress;
    task.value -= AIFrameTime;
    if (task.value < 0.0f) {
        ApplyStanceReset(*this, false);
        return TaskResult_Succeeded;
    }
    if (!task.targetActor || !m_pPawn) {
        ApplyStanceReset(*this, false);
        return TaskResult_Failed;
    }
    CActor& p = *m_pPawn;
    const Vec3 toListener = MvUnit(Vec3Sub(task.targetActor->GetPosition(), p.GetPosition()));
    if (std::fabs(YawDifference(p.m_vFacing, toListener)) > kMvTalkTurn && !HasTaskKind(Task_TurnTowards)) {
        AITask turn = {};
        const Vec4 second = {toListener.x, toListener.y, toListener.z, 0.0f};
        MakeAITask(&turn, 90, Task_TurnTowards, nullptr, 0.0f, &second, task.targetActor, 0, false, task.order - 1,
                   kAITaskKeepAnimation, nullptr);
        AddTask(turn, false);
        return TaskResult_InProgress;
    }
    MvApplyAnimation(p, task.animation == kAITaskKeepAnimation ? AN_Talk : task.animation);
    if (!(p.GetWaterDepth() < -0.05f) && g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(p, "Stunned_Recover", 0);
    return TaskResult_InProgress;
}

// --- Counters and the console's move orders ---

namespace {

MoveTaskCounters s_moveCounters = {};

struct MoveOrder {
    int32_t id;
    Vec3 goal;
    float at;
    int32_t kind;  // Task_MoveTo or one of the five investigations
};
std::vector<MoveOrder> s_moveOrders;

int MoveOrderCommand(const char* args, void*) {
    MoveOrder o = {-1, {}, 0.0f, Task_MoveTo};
    if (!args || std::sscanf(args, "%d %f %f %f %f", &o.id, &o.goal.x, &o.goal.y, &o.goal.z, &o.at) < 4 ||
        !std::isfinite(o.goal.x) || !std::isfinite(o.goal.y) || !std::isfinite(o.goal.z) || !std::isfinite(o.at)) {
        ConsolePrint("qenta.ai_goto ID X Y Z [SECONDS]: the actor of that running id walks to the point when the AI "
                     "clock reaches SECONDS (at once without)\n");
        return 1;
    }
    s_moveOrders.push_back(o);
    return 1;
}

KSLConsoleCallback& MoveOrderCallback() {
    static KSLConsoleCallback command("qenta.ai_goto", MoveOrderCommand);
    return command;
}

// MODE 0 Task_Investigate, 1 Task_RunToInvestigate, 2 Task_CautiouslyInvestigate, 3 Task_RangedInvestigate,
// 4 Task_SWATInvestigate: the investigation's own mode number.
int InvestigateOrderCommand(const char* args, void*) {
    MoveOrder o = {-1, {}, 0.0f, Task_Investigate};
    int mode = -1;
    if (!args || std::sscanf(args, "%d %d %f %f %f %f", &o.id, &mode, &o.goal.x, &o.goal.y, &o.goal.z, &o.at) < 5 ||
        mode < 0 || mode > 4 || !std::isfinite(o.goal.x) || !std::isfinite(o.goal.y) || !std::isfinite(o.goal.z) ||
        !std::isfinite(o.at)) {
        ConsolePrint("qenta.ai_investigate ID MODE X Y Z [SECONDS]: the actor of that running id investigates the point "
                     "in mode 0..4 (plain, running, cautious, ranged, SWAT) when the AI clock reaches SECONDS\n");
        return 1;
    }
    o.kind = Task_Investigate + mode;
    s_moveOrders.push_back(o);
    return 1;
}

KSLConsoleCallback& InvestigateOrderCallback() {
    static KSLConsoleCallback command("qenta.ai_investigate", InvestigateOrderCommand);
    return command;
}

}  // namespace

MoveTaskCounters& GetMoveTaskCounters() { return s_moveCounters; }
// The console's orders wait for the AI clock across a level's set-up, as they may be typed before it.
void ResetMoveTaskCounters() {
    s_moveCounters = {};
    s_investigationLines = 0;
    ResetDynamicObstaclePeaks();
    s_walkRegions.clear();
}

void RunConsoleMoveOrders() {
    CActorManager* actors = GetActorManager();
    for (size_t i = 0; i < s_moveOrders.size();) {
        const MoveOrder o = s_moveOrders[i];
        if (AITime < o.at) {
            ++i;
            continue;
        }
        s_moveOrders.erase(s_moveOrders.begin() + long(i));
        CActor* a = actors ? actors->FindActorById(o.id) : nullptr;
        CAIController* c = a && !a->IsDead() ? a->m_pController : nullptr;
        if (!c || !c->m_pTasks) {
            ConsolePrint("AI: qenta.ai_goto: no living actor %d with a controller\n", int(o.id));
            continue;
        }
        AITask move = {};
        const Vec4 goal = {o.goal.x, o.goal.y, o.goal.z, 0.0f};
        const Vec3 at = a->GetPosition();
        if (o.kind == Task_MoveTo) {
            MakeAITask(&move, 0, Task_MoveTo, &goal, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 1, AN_Walk2, nullptr);
            c->AddTask(move, false);
            ++s_moveCounters.consoleOrders;
            ConsolePrint("AI: actor %d \"%s\" ordered from the console to walk from (%.0f, %.0f, %.0f) to (%.0f, %.0f, "
                         "%.0f)\n",
                         int(a->m_iId), a->m_szName, double(at.x), double(at.y), double(at.z), double(o.goal.x),
                         double(o.goal.y), double(o.goal.z));
            continue;
        }
        // An investigation keeps its walk's own animation and looks 2 s about it once there.
        MakeAITask(&move, 0, o.kind, &goal, kAITaskNoTimeLimit, nullptr, nullptr, 0, false, 1, kAITaskKeepAnimation,
                   nullptr);
        move.value = 2.0f;
        c->AddTask(move, false);
        ++s_moveCounters.consoleOrders;
        ConsolePrint("AI: actor %d \"%s\" ordered from the console to %s (%.0f, %.0f, %.0f) from (%.0f, %.0f, %.0f)\n",
                     int(a->m_iId), a->m_szName, TaskName(o.kind), double(o.goal.x), double(o.goal.y),
                     double(o.goal.z), double(at.x), double(at.y), double(at.z));
    }
}

int RegisterMoveOrderCommand() {
    const int move = RegisterConsoleHandler(&MoveOrderCallback());
    return RegisterConsoleHandler(&InvestigateOrderCallback()) && move ? 1 : 0;
}
