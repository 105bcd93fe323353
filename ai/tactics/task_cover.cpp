// The cover and peek executors: Task_TakeCover finds a cover edge, plans a path to its stand point and settles in;
// Task_MoveToCover walks to a cover already chosen; the four peek kinds lean out of the cover, fire, throw or look,
// and lean back; Task_TakeWaterCover swims to the water-cover search's hiding place. A cover is an opening edge of
// the team's navigation mesh: its box the edge's two ends, its protected direction the edge's normal (into the
// walkable side, away from the threat), its height the opening's, its edge neighbours the edges before and after.
#include "ai/tactics/task_cover.h"

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/cover_tasks.h"
#include "ai/difficulty_accuracy.h"
#include "ai/event_memory.h"
#include "ai/grenade_throw.h"
#include "ai/los_cache.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_search.h"
#include "ai/tactics/team_manager.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "character/character_controller.h"

CoverTaskCounters g_CoverTaskCounters = {};

namespace {

constexpr float kTallCoverHeight = 120.0f;
constexpr float kPeekOut = 12.0f;
constexpr float kPeekSpeed = 50.0f;
// A waiting peek whose character opens neither side of a tall cover gives up after this long: longer than any wait
// limit the peek draws (at most 3 s), so a side switch or an entry still playing has time to open one.
constexpr float kShutSideLimit = 3.0f;
constexpr float kUnderWaterDepth = -0.05f;
constexpr float kCoverEndClearance = 90.0f;
constexpr float kArrivalReach = 30.0f;
constexpr int kCoverRetries = 5;
constexpr float kEscapeReach = 1000.0f;
constexpr float kPathFloorLift = 10.0f;  // a path asked from and to this far over the floor
constexpr int32_t kRequestLeftCover = 4, kRequestRightCover = 3;
constexpr float kPeekPointOut = 5.0f;  // the peek point past its corner, along the side wall's normal

bool Running(int32_t state) { return state == 1; }

const NavEdge* CoverOf(CAIController& c) {
    ScopedLock lock(c.m_Lock);
    return static_cast<const NavEdge*>(c.m_pCover);
}

void SetCover(CAIController& c, const NavEdge* e) {
    ScopedLock lock(c.m_Lock);
    c.m_pCover = const_cast<NavEdge*>(e);
}

Vec3 Flat(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
float FlatDistance(const Vec3& a, const Vec3& b) { return Vec3Length(Flat(Vec3Sub(a, b))); }
Vec3 FlatUnit(const Vec3& v) {
    const Vec3 f = Flat(v);
    const float l = Vec3Length(f);
    return l > 0.0f ? Vec3Scale(f, 1.0f / l) : f;
}
Vec3 P3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }

bool UnderWater(const CActor& a) { return a.GetWaterDepth() < kUnderWaterDepth; }
int32_t CharacterState(const CAIController& c) { return c.m_pCharacter ? c.m_pCharacter->currentState : -1; }
bool CharacterReportsCover(const CAIController& c) { return c.m_pCharacter && c.m_pCharacter->IsInCover(); }
bool InStates(int32_t s, int32_t lo, int32_t hi) { return s >= lo && s <= hi; }
bool IsArmed(const CActor& a) { return a.m_iWeaponKind > 0; }
int ScaledMagazineSize(const CAIController& c) { return c.GetScaledMagazineSize(); }

void RemoveFirst(CAIController& c, int32_t kind) {
    const int i = c.FindTaskIndex(kind);
    if (i >= 0) c.RemoveTaskAt(i);
}

bool IsLive(const CActor* a) { return a && GetActorManager()->IsLiveActor(a); }

// An animation written with the pawn's usual refusals, and not over a death, a roll or a running grenade throw.
void SetCoverAnimation(CAIController& c, int32_t animation) {
    CActor* p = c.m_pPawn;
    if (!p || p->IsDead() || p->m_eAnimation == animation) return;
    const int32_t a = p->m_eAnimation;
    if (a == AN_Death || a == AN_RollLeft || a == AN_Roll_Right) return;
    if (a == AN_Grenade && c.FindTask(Task_Grenade)) return;
    p->SetAnimation(animation);
}

bool IsLeftPeekState(int32_t s) {
    static constexpr int32_t kStates[] = {55, 57, 59, 61, 63, 70, 72, 73, 74, 75, 79, 81, 83, 85, 87, 89, 91, 93, 203};
    for (int32_t k : kStates)
        if (k == s) return true;
    return false;
}
bool IsRightPeekState(int32_t s) {
    static constexpr int32_t kStates[] = {54, 56, 58, 60, 62, 64, 66, 67, 68, 69, 78, 80, 82, 84, 86, 88, 90, 92, 202};
    for (int32_t k : kStates)
        if (k == s) return true;
    return false;
}
// The aiming poses among the cover states a peek fires from.
bool IsPeekPose(int32_t s) {
    static constexpr int32_t kStates[] = {39, 66, 67, 72, 73, 104, 117, 118, 119};
    for (int32_t k : kStates)
        if (k == s) return true;
    return false;
}

// The controller's think slot: its character index modulo 8 against the AI frame counter; a controller whose
// index was never assigned takes its think frames.
bool IsCoverSlotFrame(const CAIController& c) {
    return c.m_iCharacterIndex >= 0 ? c.m_iCharacterIndex % 8 == AIFramePhase : c.IsThinkFrame();
}

void Speak(const CAIController& c, const char* cue) {
    ++g_CoverTaskCounters.speech;
    if (g_ActorDamageHooks.speak && c.m_pPawn) g_ActorDamageHooks.speak(*c.m_pPawn, cue, 1);
}

int LivingTeamMembers(const CAIController& c) {
    int n = 0;
    for (int i = 0; c.m_pTeam && i < c.m_pTeam->m_iMemberCount; ++i)
        if (const CActor* m = c.m_pTeam->m_apMembers[i]; m && !m->IsDead()) ++n;
    return n;
}


void AddReloadFromCover(CAIController& c, int32_t tag, int32_t order) {
    AITask t = {};
    MakeAITask(&t, tag, Task_Reload, nullptr, 0.0f, nullptr, nullptr, 0, false, order, kAITaskKeepAnimation, nullptr);
    c.AddTask(t, false);
    if (c.m_pPawn && !UnderWater(*c.m_pPawn)) {
        const bool won = RandomInt(4) == 0;
        const bool said = won && CountFriendsInRegion(c) >= 2;
        if (said) Speak(c, "CombatTeamReload");
        TellReloadCall(*c.m_pPawn, "cover", won, said);
    }
}

bool IsZeroGoal(const Vec4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The pawn stops where it is and aims at the target when there is one.
void HoldAndAim(CAIController& c, const CActor* target) {
    CActor* p = c.m_pPawn;
    if (!p) return;
    c.m_aPath.clear();
    GetAIServiceManager().Release(c.m_aiServices[0]);
    SetCoverAnimation(c, p->IsSwimming() ? AN_SwimTarget : AN_StandTarget);
    if (target) {
        const Vec3 d = FlatUnit(Vec3Sub(target->GetPosition(), p->GetPosition()));
        if (Vec3Length(d) > 0.0f) p->SetMoveDirection(d, true);
    }
}

}  // namespace

int CountFriendsInRegion(const CAIController& c) {
    const CActor* p = c.m_pPawn;
    if (!p) return 0;
    int n = 0;
    for (int i = 0; i < CActorManager::kActorCount; ++i) {
        const CActor* a = GetActorManager()->LiveActorAt(i);
        if (!a || a == p || !a->m_pController || a->IsDead() || a->m_iRegion != p->m_iRegion) continue;
        if (c.GetBehaviourTo(a) == BehaviourToGroup_Friend) ++n;
    }
    return n;
}

void TellReloadCall(const CActor& member, const char* tactic, bool won, bool said) {
    ConsolePrint("AI: %s reloads (%s); his call to the mates: %s\n", member.m_szName, tactic,
                 !won ? "lost" : said ? "won, said" : "won, no mates by him");
}

// --- Cover geometry -------------------------------------------------------------------------------------------------

bool IsTallCover(const NavEdge& e) { return !e.IsLowOpening(); }
Vec3 CoverCentre(const NavEdge& e) { return Vec3Scale(Vec3Add(e.start, e.end), 0.5f); }
float CoverWidth(const NavEdge& e) { return FlatDistance(e.start, e.end); }

void CopyCoverBox(CAIController& c, const NavEdge* e) {
    ScopedLock lock(c.m_Lock);
    if (!e) {
        c.m_pCoverEdge = nullptr;
        c.m_iCoverWord = 0;
        c.m_bInCover = 0;
        for (float& f : c.m_afCoverBox) f = 0.0f;
        return;
    }
    const float box[8] = {e->start.x, e->start.y, e->start.z, 0.0f, e->end.x, e->end.y, e->end.z, 0.0f};
    for (int i = 0; i < 8; ++i) c.m_afCoverBox[i] = box[i];
}

const NavEdge* FindCoverByBox(const CNavMesh* mesh, const Vec3& a, const Vec3& b) {
    if (!mesh) return nullptr;
    for (int i = 0; i < mesh->m_edgeCount; ++i) {
        const NavEdge* e = mesh->m_edges[i];
        if (e && e->opening && FlatDistance(e->start, a) < 1.0f && FlatDistance(e->end, b) < 1.0f) return e;
    }
    return nullptr;
}

uint64_t CoverDataKey(const CNavMesh* mesh) {
    if (!mesh) return 0;
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the rounded values
    const auto mix = [&h](float v) {
        const int32_t q = int32_t(std::lround(std::isfinite(v) ? v : 0.0f));
        for (int b = 0; b < 4; ++b) h = (h ^ uint8_t(uint32_t(q) >> (8 * b))) * 1099511628211ull;
    };
    mix(float(mesh->m_openingEdgeCount));
    for (int i = 0; i < mesh->m_openingEdgeCount; ++i) {
        const NavEdge* e = mesh->m_openingEdges[i];
        if (!e) continue;
        for (float v : {e->start.x, e->start.y, e->start.z, e->end.x, e->end.y, e->end.z, e->openingHeight,
                         e->normal.x * 100.0f, e->normal.y * 100.0f})
            mix(v);
    }
    return h ? h : 1;
}

const NavEdge* FindControllerCoverByBox(CAIController& c) {
    float box[8];
    {
        ScopedLock lock(c.m_Lock);
        for (int i = 0; i < 8; ++i) box[i] = c.m_afCoverBox[i];
    }
    const TeamNavInfo* info = c.m_pPawn ? ActorTeamNavInfo(c.m_pPawn) : nullptr;
    const CNavMesh* mesh = QueryMesh(info, c.m_pPawn ? c.m_pPawn->m_iRegion : -1);
    return FindCoverByBox(mesh, MakeVec3(box[0], box[1], box[2]), MakeVec3(box[4], box[5], box[6]));
}

bool IsCoverCompromised(CAIController& c) {
    const NavEdge* e = CoverOf(c);
    if (!e || !c.m_pTargets || c.m_pTargets->count == 0) return false;
    const Vec3 centre = CoverCentre(*e);
    for (int i = 0; i < c.m_pTargets->count; ++i) {
        const ActorSlotEntry* t = c.m_pTargets->entries[i];
        if (!t || !t->actor) continue;
        if (Vec3Dot(FlatUnit(Vec3Sub(centre, P3(t->seenPosition))), e->normal) < 0.45f) return true;
    }
    return false;
}

bool IsCoverSafe(CAIController& c) {
    const NavEdge* e = CoverOf(c);
    if (!e) return false;
    if (!c.m_pTargets || c.m_pTargets->count == 0) return true;
    const int region = c.m_pPawn ? c.m_pPawn->m_iRegion : -1;
    const CNavMesh* mesh = c.m_pPawn ? QueryMesh(ActorTeamNavInfo(c.m_pPawn), region) : nullptr;
    for (int i = 0; i < c.m_pTargets->count; ++i) {
        const ActorSlotEntry* t = c.m_pTargets->entries[i];
        // The dead threaten nothing (the invulnerable player is never dead).
        if (!t || !t->actor || t->actor->IsDead()) continue;
        if (!IsCoverEdgeAgainst(e, mesh, P3(t->seenPosition), region, false)) return false;
    }
    return true;
}

int32_t CoverPeekSideOf(const NavEdge& e, const Vec3& corner) {
    // Facing the threat (against the protected direction), a corner on the left is a left peek.
    return SideOfLineLeft(corner, CoverCentre(e), Vec3Scale(e.normal, -1.0f)) ? PeekDirection_Left
                                                                               : PeekDirection_Right;
}

Vec3 LowCoverStandPoint(const NavEdge& e, const Vec3& from) {
    const Vec3 along = FlatUnit(Vec3Sub(e.end, e.start));
    const float width = CoverWidth(e);
    Vec3 a = e.start, b = e.end;
    if (width > 2.0f * kCoverEndClearance) {
        a = Vec3Add(e.start, Vec3Scale(along, kCoverEndClearance));
        b = Vec3Sub(e.end, Vec3Scale(along, kCoverEndClearance));
    } else {
        a = b = CoverCentre(e);
    }
    const Vec3 p = ClosestPointOnSegment(from, a, b);
    return Vec3Add(MakeVec3(p.x, p.y, p.z), Vec3Scale(e.normal, 3.0f));
}

Vec3 TallCoverStandPoint(const NavEdge& e, bool startSide) {
    const Vec3 centre = Vec3Add(CoverCentre(e), Vec3Scale(e.normal, 10.0f));
    const Vec3 corner = startSide ? e.start : e.end;
    const float offset = std::fmax(0.0f, 0.5f * CoverWidth(e) - kCoverEndClearance);
    return Vec3Add(centre, Vec3Scale(FlatUnit(Vec3Sub(corner, CoverCentre(e))), offset));
}

// --- Paths ----------------------------------------------------------------------------------------------------------

bool PathPassesNear(const CAIController& c, const Vec3& point) {
    const std::vector<Vec4>& path = c.m_aPath;
    for (size_t i = path.size(); i >= 2; --i)
        if (DistanceToSegment(point, P3(path[i - 1]), P3(path[i - 2])) < 400.0f) return true;
    return false;
}

Vec3 SteerDirection(CAIController& c) {
    const CActor* p = c.m_pPawn;
    if (!p || c.m_aPath.empty()) return {};
    Vec3 steer;
    // The path following's steering: a direction along two or more points, else the one point itself.
    return FlatUnit(c.GetSteerPoint(steer, true) ? steer : Vec3Sub(steer, p->GetPosition()));
}

int32_t RequestCoverPath(CAIController& c, const Vec3& to) {
    CActor* p = c.m_pPawn;
    if (!p) return -1;
    // Both ends a little over the floor: a standing character settles a unit or two into it, and the path search
    // takes a point under the floor for one on no floor (no straight way from it, its walk starts at the nearest
    // waypoint, wherever that lies).
    const Vec3 from = p->GetGroundPoint();
    PathRequest r = {};
    r.start = ServicePoint(MakeVec3(from.x, from.y, from.z - kPathFloorLift));
    r.goal = ServicePoint(MakeVec3(to.x, to.y, to.z - kPathFloorLift));
    return GetAIServiceManager().RequestFindPath(r, p);
}

// 1 taken, 0 still running, -1 failed (the id is released in both ended cases).
int TakeCoverPath(CAIController& c, int32_t& id) {
    CServiceManager& s = GetAIServiceManager();
    int32_t status = 0;
    std::vector<Vec4> path;
    if (!s.GetFindPathResult(id, &status, &path)) return s.Exists(id) ? 0 : -1;
    s.Release(id);
    if (status != Status_Complete) return -1;
    c.m_aPath = std::move(path);
    return 1;
}

namespace {

// The target is close, or the path runs by it, and the walk heads toward it.
bool PathRunsIntoTarget(CAIController& c, const ActorSlotEntry* e) {
    if (!e || !e->actor || !c.m_pPawn) return false;
    const Vec3 g = P3(e->groundPoint);
    const Vec3 at = c.m_pPawn->GetGroundPoint();
    if (!(FlatDistance(g, at) < 320.0f || PathPassesNear(c, g))) return false;
    return Vec3Dot(SteerDirection(c), FlatUnit(Vec3Sub(g, at))) >= 0.6f;
}

bool IsTargetInWater(const CActor& t) { return t.GetWaterDepth() < kUnderWaterDepth; }

// A look asked for in cover, done by the head alone: toward the look point when one was given.
void LookFromCover(CAIController& c) {
    CActor* p = c.m_pPawn;
    const Vec3& at = c.m_CoverWork.lookPoint;
    if (!p || (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f)) return;
    const Vec3 d = Vec3Sub(at, p->GetHeadPosition());
    const float l = Vec3Length(d);
    if (l > 0.0f) p->SetLookAtDirection(Vec3Scale(d, 1.0f / l));
}

// Settled in cover (phase 5 of Task_TakeCover and the end of Task_TakeWaterCover's walk).
void SettleInCover(CAIController& c) {
    RemoveFirst(c, Task_LookAt);
    RemoveFirst(c, Task_HeadOnlyLookAt);
    c.m_CoverWork.lookRequested = 0;
    c.m_CoverWork.lookPoint = {};
    SetCoverAnimation(c, AN_Cover);
    ScopedLock lock(c.m_Lock);
    c.m_bInCover = 1;
}

void LogCoverEntry(CAIController& c, const NavEdge& e, const Vec3& stand) {
    ++g_CoverTaskCounters.entries;
    if (g_CoverTaskCounters.logged >= 8 || !c.m_pPawn) return;
    ++g_CoverTaskCounters.logged;
    ConsolePrint("AI: \"%s\" takes %s cover (%.0f %.0f)-(%.0f %.0f) at (%.0f %.0f), peeking %s\n",
                 c.m_pPawn->m_szName, IsTallCover(e) ? "tall" : "low", e.start.x, e.start.y, e.end.x, e.end.y, stand.x,
                 stand.y, c.m_ePeekDirection == PeekDirection_Left ? "left" : "right");
}

// The retries at a cover spent: one escape search a cover search, from 3 out of the edge's middle, away from the
// threat within 1000. A cover other than the spent one is held in its place and given the retries afresh; none
// leaves the count spent, so the phase fails.
void EscapeFromCover(CAIController& c, const NavEdge& spent, const Vec3& threat, const TeamNavInfo* info) {
    c.m_CoverWork.escaped = 1;
    ++g_CoverTaskCounters.escapes;
    const CNavMesh* mesh = info ? info->mesh : nullptr;
    const Vec3 from = Vec3Add(CoverCentre(spent), Vec3Scale(spent.normal, 3.0f));
    const int wi = mesh ? mesh->FindNearestWaypoint(from.x, from.y, from.z) : -1;
    const NavWaypoint* start = wi >= 0 ? mesh->m_waypoints[wi] : nullptr;
    const NavWaypoint* wp = nullptr;
    const NavEdge* other = nullptr;
    if (!start || !FindRetreatCover(info, start, threat, &wp, &other, c.m_pPawn, kEscapeReach, 0.0f, false) || !other ||
        other == &spent)
        return;
    ++g_CoverTaskCounters.escapesFound;
    {
        ScopedLock lock(c.m_Lock);
        c.m_pCover = c.m_pCoverEdge = const_cast<NavEdge*>(other);
    }
    CopyCoverBox(c, other);
    c.m_CoverWork.retries = 0;
}

// Phase 2 of Task_TakeCover once a cover edge is held: the stand point, the side and the path request; false when
// the phase must try again (a retry counted).
int32_t PlanStandPoint(CAIController& c, const AITask& task, const ActorSlotEntry* E, const TeamNavInfo* info,
                       bool* stay) {
    *stay = false;
    CActor* p = c.m_pPawn;
    const NavEdge* e = CoverOf(c);
    if (!e) return TaskResult_Failed;
    const Vec3 threat = P3(task.targetPosition);
    Vec3 stand = {};
    bool open = true;
    if (!IsTallCover(*e)) {
        stand = LowCoverStandPoint(*e, p->GetGroundPoint());
        c.m_ePeekDirection = SideOfLineLeft(threat, stand, e->normal) ? PeekDirection_Left : PeekDirection_Right;
    } else {
        // A side is open when the line round its corner reaches the target (where it was seen, else the task's
        // point).
        const Vec3 x = E && E->actor ? P3(E->seenPosition) : threat;
        const bool startOpen = TestStartCornerPeek(info, e, x, p, true, nullptr);
        const bool endOpen = TestEndCornerPeek(info, e, x, p, true, nullptr);
        open = startOpen || endOpen;
        if (open) {
            stand = TallCoverStandPoint(*e, startOpen);
            c.m_ePeekDirection = CoverPeekSideOf(*e, startOpen ? e->start : e->end);
        } else {
            // Another cover within the threat range: toward the threat while advancing, else away from it.
            const CNavMesh* mesh = info ? info->mesh : nullptr;
            const int wi = mesh ? mesh->FindNearestWaypoint(p->GetPosition().x, p->GetPosition().y,
                                                            p->GetPosition().z)
                                : -1;
            const NavWaypoint* start = wi >= 0 ? mesh->m_waypoints[wi] : nullptr;
            const NavWaypoint* wp = nullptr;
            const NavEdge* other = nullptr;
            bool found = false;
            if (start && c.m_CoverWork.advance) {
                found = FindAdvanceCover(info, start, threat, &wp, &other, p, CoverThreatRange(p), 0.0f, false);
                if (!found) c.m_CoverWork.advance = 0;
            } else if (start) {
                found = FindRetreatCover(info, start, threat, &wp, &other, p, CoverThreatRange(p), 0.0f, false);
                if (!found) return TaskResult_Failed;
            }
            if (found && other) {
                SetCover(c, other);
                CopyCoverBox(c, other);
            }
        }
    }
    if (!open || !IsCoverEdgeFree(e, p)) {
        ++c.m_CoverWork.retries;
        *stay = true;
        if (c.m_CoverWork.retries >= kCoverRetries && !c.m_CoverWork.escaped) EscapeFromCover(c, *e, threat, info);
        return TaskResult_InProgress;
    }
    c.m_vCoverPoint = Vec4{stand.x, stand.y, stand.z, 0.0f};
    int32_t& path = c.m_aiServices[0];
    GetAIServiceManager().Release(path);
    path = RequestCoverPath(c, stand);
    c.m_iCoverPhase = 3;
    return TaskResult_InProgress;
}

}  // namespace

// --- Task_TakeCover -------------------------------------------------------------------------------------------------

int32_t TakeCoverTask(CAIController& c, AITask& task, int32_t state) {
    if (!Running(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    if (!IsLive(task.targetActor)) return TaskResult_Aborted;
    if (int32_t(c.m_uActionTime - GameClock.load()) > 0) return TaskResult_Aborted;
    if (p->m_eAnimation == AN_Vault) return TaskResult_Aborted;
    if (UnderWater(*p) && !IsCombatArena()) return TaskResult_Aborted;
    RemoveFirst(c, Task_MoveTo);
    RemoveFirst(c, Task_Grenade);
    const ActorSlotEntry* E = c.m_pTargets ? c.m_pTargets->Find(task.targetActor) : nullptr;
    if (!E && c.m_pTargets) E = c.m_pTargets->GetCurrent();
    if (!E && IsZeroGoal(task.targetPosition)) {
        HoldAndAim(c, task.targetActor);
        ++g_CoverTaskCounters.zeroGoals;
        return TaskResult_Failed;
    }
    const TeamNavInfo* info = ActorTeamNavInfo(p);
    const CNavMesh* mesh = QueryMesh(info, p->m_iRegion);
    CServiceManager& services = GetAIServiceManager();
    int32_t& coverId = c.m_aiServices[1];
    int32_t& pathId = c.m_aiServices[0];

    switch (c.m_iCoverPhase) {
    case 1: {
        if (!IsCoverSlotFrame(c)) return TaskResult_InProgress;
        services.Release(coverId);
        coverId = services.RequestFindNearestCover(ServicePoint(p->GetGroundPoint()), task.targetPosition, p, 0, -1);
        if (coverId < 0) return TaskResult_InProgress;
        c.m_CoverWork.coverData = CoverDataKey(mesh);
        c.m_CoverWork.retries = 0;
        c.m_CoverWork.escaped = 0;
        c.m_CoverWork.advance = 1;
        c.m_iCoverPhase = 2;
        return TaskResult_InProgress;
    }
    case 2: {
        if (coverId >= 0) {
            if (!services.IsFinished(coverId)) return services.Exists(coverId) ? TaskResult_InProgress
                                                                               : TaskResult_Failed;
            int32_t status = 0;
            const NavWaypoint* node = nullptr;
            const NavEdge* edge = nullptr;
            float score = 0.0f;
            services.GetFindNearestCoverResult(coverId, &status, &node, &edge, &score);
            services.Release(coverId);
            if (status != Status_Complete || !edge) return TaskResult_Failed;
            {
                ScopedLock lock(c.m_Lock);
                c.m_pCover = c.m_pCoverEdge = const_cast<NavEdge*>(edge);
            }
            CopyCoverBox(c, edge);
        }
        // Changed cover data sends the search back; the region's mesh rebuilt with the same cover edges (its
        // obstacles are built again every few frames) does not.
        if (c.m_CoverWork.coverData != CoverDataKey(mesh)) {
            c.m_iCoverPhase = 1;
            return TaskResult_InProgress;
        }
        if (c.m_CoverWork.retries >= kCoverRetries) return TaskResult_Failed;
        bool stay = false;
        return PlanStandPoint(c, task, E, info, &stay);
    }
    case 3: {
        if (c.m_CoverWork.coverData != CoverDataKey(mesh)) {
            c.m_iCoverPhase = 1;
            return TaskResult_InProgress;
        }
        const NavEdge* e = CoverOf(c);
        if (!e) return TaskResult_Failed;
        if (pathId < 0) {
            c.m_iCoverPhase = 2;
            return TaskResult_InProgress;
        }
        const int taken = TakeCoverPath(c, pathId);
        if (taken == 0) return TaskResult_InProgress;
        if (taken < 0) {
            SetDeadline(c.m_uActionTime, 2.0f);
            return TaskResult_Failed;
        }
        SetDeadline(c.m_uPathTime, 5.0f);
        if (PathRunsIntoTarget(c, E)) return TaskResult_Failed;
        SetCoverAnimation(c, AN_Strafe);
        if (!IsCoverEdgeFree(e, p)) return TaskResult_Failed;
        {
            ScopedLock lock(c.m_Lock);
            c.m_pCoverEdge = const_cast<NavEdge*>(e);
        }
        LogCoverEntry(c, *e, P3(c.m_vCoverPoint));
        if (c.m_aPath.empty()) {
            ScopedLock lock(c.m_Lock);
            c.m_bInCover = 1;
            c.m_iCoverPhase = 5;
        } else {
            c.m_iCoverPhase = 4;
        }
        return TaskResult_InProgress;
    }
    default: break;
    }

    bool hasEdge;
    {
        ScopedLock lock(c.m_Lock);
        hasEdge = c.m_pCoverEdge != nullptr;
    }
    if (!hasEdge) {
        // The team's cover nearest the task's point.
        const NavWaypoint* wp = nullptr;
        const NavEdge* e = nullptr;
        float distance = 0.0f;
        if (!FindCoverNearPoint(info, &wp, &e, p, &distance, false, P3(task.targetPosition),
                                P3(task.targetPosition)) ||
            !e)
            return TaskResult_Failed;
        ScopedLock lock(c.m_Lock);
        c.m_pCover = c.m_pCoverEdge = const_cast<NavEdge*>(e);
        c.m_bInCover = 1;
        c.m_iCoverPhase = 5;
    }

    if (c.m_iCoverPhase == 4) {
        CActor* t = task.targetActor;
        const bool facingUs = t && IsArmed(*t) &&
                              AngleBetween(t->m_vFacing, Vec3Sub(p->GetPosition(), t->GetPosition())) < 0.7f;
        if (c.m_iAmmo < 1) RemoveFirst(c, Task_Fire);
        if (!facingUs && c.m_iAmmo >= 1 && task.order >= 6 && !c.FindTask(Task_Fire)) {
            AITask fire = {};
            MakeAITask(&fire, 13, Task_Fire, &task.targetPosition, kAITaskNoTimeLimit, nullptr, task.targetActor, 0,
                       true, 5, kAITaskKeepAnimation, nullptr);
            c.AddTask(fire, false);
        }
        if (IsCoverCompromised(c)) {
            if (c.m_iAmmo < 1 && IsArmed(*p)) AddReloadFromCover(c, 10, task.order - 1);
            c.m_iCoverPhase = 1;
            return TaskResult_InProgress;
        }
        // The walk is the path following's: its doors held open on the way, its steering, its arrival. A pawn
        // stopped by a moving body across its path has not arrived: it waits in this phase.
        if (c.FollowPath(kAITaskKeepAnimation) || c.m_bPathBlocked) {
            if (!c.m_bPathBlocked) SetCoverAnimation(c, AN_Strafe);
            if (int32_t(c.m_uPathTime - GameClock.load()) <= 0 && !c.m_aPath.empty() &&
                FlatDistance(p->GetGroundPoint(), P3(c.m_aPath[0])) > 300.0f)
                c.m_iCoverPhase = 2;
            return TaskResult_InProgress;
        }
        {
            ScopedLock lock(c.m_Lock);
            c.m_bInCover = 1;
        }
        SetCoverAnimation(c, AN_Cover);
        c.m_iCoverPhase = 5;
    }

    // Phase 5: settled.
    SettleInCover(c);
    const NavEdge* e = CoverOf(c);
    if (CharacterReportsCover(c) || c.m_bInCover) {
        const int32_t s = CharacterState(c);
        if (CharacterReportsCover(c)) {
            if (e && IsTallCover(*e)) {
                if (c.m_ePeekDirection == PeekDirection_Left && !IsLeftPeekState(s)) {
                    c.SetCharacterState(kRequestLeftCover);
                    return TaskResult_InProgress;
                }
                if (c.m_ePeekDirection == PeekDirection_Right && !IsRightPeekState(s)) {
                    c.SetCharacterState(kRequestRightCover);
                    return TaskResult_InProgress;
                }
            }
            if (IsLeftPeekState(s)) c.m_ePeekDirection = PeekDirection_Left;
            else if (IsRightPeekState(s)) c.m_ePeekDirection = PeekDirection_Right;
        }
        c.m_CoverWork.peeking = 0;
        c.m_fCoverTime = 0.0f;
        ++g_CoverTaskCounters.settled;
        return TaskResult_Succeeded;
    }
    if (c.m_aPath.empty()) return TaskResult_Failed;
    if (FlatDistance(p->GetGroundPoint(), P3(c.m_aPath[0])) > 50.0f) return TaskResult_Failed;
    return TaskResult_InProgress;
}

// --- Task_MoveToCover -----------------------------------------------------------------------------------------------

int32_t MoveToCoverTask(CAIController& c, AITask& task, int32_t state) {
    if (!Running(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    if (IsZeroGoal(task.targetPosition)) {
        // A goal never set (a tactic that found no position): no walk to the map's origin; the pawn stands and
        // aims where it is, and the tactic hears the failure.
        HoldAndAim(c, task.targetActor);
        ++g_CoverTaskCounters.zeroGoals;
        return TaskResult_Failed;
    }
    const NavEdge* e = FindControllerCoverByBox(c);
    SetCover(c, e);
    if (!e) return TaskResult_Failed;
    const ActorSlotEntry* E = c.m_pTargets ? c.m_pTargets->Find(task.targetActor) : nullptr;
    if (!E && c.m_pTargets) E = c.m_pTargets->GetCurrent();
    if (IsCoverCompromised(c)) {
        if (c.m_iAmmo < 1 && IsArmed(*p)) AddReloadFromCover(c, 10, task.order - 1);
        return TaskResult_Failed;
    }
    if (E && E->actor && !c.m_aPath.empty() && PathRunsIntoTarget(c, E)) return TaskResult_Failed;
    // The walk to the task's point (the cover's entry point): a path asked for, then followed.
    int32_t& pathId = c.m_aiServices[0];
    if (c.m_aPath.empty()) {
        if (pathId < 0) {
            pathId = RequestCoverPath(c, P3(task.targetPosition));
            return pathId < 0 ? TaskResult_Failed : TaskResult_InProgress;
        }
        const int taken = TakeCoverPath(c, pathId);
        if (taken == 0) return TaskResult_InProgress;
        if (taken < 0) return TaskResult_Failed;
    }
    if (c.FollowPath(task.animation)) return TaskResult_InProgress;
    // Stopped by a moving body across the path, as a plain walk is: the tactic chooses again.
    return c.m_bPathBlocked ? TaskResult_Failed : TaskResult_Succeeded;
}

// --- The peek tasks -------------------------------------------------------------------------------------------------

namespace {

// The tall cover's side toward the target: the corner on the target's side of the cover first, else the other, by
// the corner peeks' clear lines to where it was seen; the side is kept when neither is open.
void ChoosePeekSideByTarget(CAIController& c, const NavEdge& e, const ActorSlotEntry& E, const TeamNavInfo* info) {
    CActor* p = c.m_pPawn;
    const Vec3 seen = P3(E.seenPosition);
    const bool positive = SideOfLineLeft(seen, e.start, e.normal);
    const bool first = positive ? TestStartCornerPeek(info, &e, seen, p, true, nullptr)
                                : TestEndCornerPeek(info, &e, seen, p, true, nullptr);
    const bool second = !first && (positive ? TestEndCornerPeek(info, &e, seen, p, true, nullptr)
                                            : TestStartCornerPeek(info, &e, seen, p, true, nullptr));
    if (first || second) c.m_ePeekDirection = CoverPeekSideOf(e, (positive == first) ? e.start : e.end);
}

}  // namespace

int32_t PeekTask(CAIController& c, AITask& task, int32_t state, int32_t kind) {
    CoverTaskWork& w = c.m_CoverWork;
    if (state == 0) w.peekTarget = nullptr, w.shutWait = 0.0f;
    if (!Running(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    RemoveFirst(c, Task_StandAim);
    const NavEdge* e = CoverOf(c);
    // The controller's cover report: the character's cover state, or the in-cover flag it keeps.
    if (!c.m_bInCover || !e) return TaskResult_Failed;
    c.m_fCoverTime += AIFrameTime;

    const int32_t s = CharacterState(c);
    if (s == 80 || s == 81) {
        w.lookRequested = 0;
    } else {
        const int look = c.FindTaskIndex(Task_LookAt);
        if (look >= 0) {
            if (c.GetTaskSlot(look)->started) return TaskResult_InProgress;
            w.lookPoint = P3(c.GetTaskSlot(look)->targetPosition);
            c.RemoveTaskAt(look);
            w.lookRequested = 1;
        }
        const int head = c.FindTaskIndex(Task_HeadOnlyLookAt);
        if (head >= 0 && c.GetTaskSlot(head)->value > 0.0f) {
            w.lookPoint = P3(c.GetTaskSlot(head)->targetPosition);
            c.RemoveTaskAt(head);
            w.lookRequested = 1;
        }
    }
    p->SetLookAtBlendTarget(w.lookRequested ? 0.0f : 1.0f);
    RemoveFirst(c, Task_Fire);

    const ActorSlotEntry* E = c.m_pTargets && task.targetActor ? c.m_pTargets->Find(task.targetActor) : nullptr;
    if (!E && kind != Task_CoverDirection) return TaskResult_Aborted;
    if (w.peekTarget && w.peekTarget != E) return TaskResult_Aborted;
    if (kind != Task_CoverDirection) w.peekTarget = E;
    if (task.targetActor && !IsLive(task.targetActor)) return TaskResult_Aborted;

    if (task.exclusive && c.HasUnstartedTask()) c.m_ePeekStage = PeekStage_Returning;

    // Compromised: a living target in front of the cover, or too close.
    bool compromised = false;
    const float threatRange = CoverThreatRange(p);
    const bool waiting = c.m_ePeekStage == PeekStage_WaitingToPeek;
    const Vec3 at = p->GetPosition();
    for (int i = 0; c.m_pTargets && i < c.m_pTargets->count; ++i) {
        const ActorSlotEntry* t = c.m_pTargets->entries[i];
        if (!t || !t->actor || t->actor->IsDead()) continue;
        const Vec3 seen = P3(t->seenPosition);
        const float cd = Vec3Dot(FlatUnit(Vec3Sub(seen, at)), e->normal);
        const float d = FlatDistance(seen, at);
        if (waiting ? (cd > -0.45f || d < threatRange) : (cd > 0.0f || d < 0.5f * threatRange)) compromised = true;
    }
    if (compromised) c.m_ePeekStage = PeekStage_Returning;

    const bool tall = IsTallCover(*e);
    const TeamNavInfo* info = ActorTeamNavInfo(p);
    if (tall && c.m_ePeekDirection == PeekDirection_None && E) {
        const Vec3 points[2] = {P3(E->seenPosition), P3(E->aimPoint)};
        for (const Vec3& x : points) {
            if (TestStartCornerPeek(info, e, x, p, true, nullptr)) c.m_ePeekDirection = CoverPeekSideOf(*e, e->start);
            else if (TestEndCornerPeek(info, e, x, p, true, nullptr)) c.m_ePeekDirection = CoverPeekSideOf(*e, e->end);
            if (c.m_ePeekDirection != PeekDirection_None) break;
        }
        if (c.m_ePeekDirection == PeekDirection_None) return TaskResult_Failed;
    }

    bool canPeek = true;
    if (tall) {
        if (CharacterReportsCover(c)) {
            canPeek = c.m_pCharacter->CanPeek(c.m_ePeekDirection) != 0;
            // A waiting peek whose side the character's cover does not open takes the side the target is on, as a
            // peek's start does: the start is reached only once the side opens, so the side it was settled with
            // would hold the peek for ever.
            if (!canPeek && E && c.m_ePeekStage == PeekStage_WaitingToPeek) {
                ChoosePeekSideByTarget(c, *e, *E, info);
                canPeek = c.m_pCharacter->CanPeek(c.m_ePeekDirection) != 0;
            }
            // Neither side open for good (a stand point far from both ends, which the character does not walk
            // from): the peek fails, so the tactic orders the member on instead of the wait holding him.
            if (!canPeek && c.m_ePeekStage == PeekStage_WaitingToPeek) {
                w.shutWait += AIFrameTime;
                if (w.shutWait >= kShutSideLimit) {
                    if (++g_CoverTaskCounters.shutWaits <= 4)
                        ConsolePrint("AI: \"%s\" gives up a peek: his cover opens neither side\n", p->m_szName);
                    w.shutWait = 0.0f;
                    return TaskResult_Failed;
                }
            } else {
                w.shutWait = 0.0f;
            }
        } else if (p->m_eAnimation != AN_Cover && p->m_eAnimation != AN_WallSidle && p->m_eAnimation != AN_WallPeek) {
            return TaskResult_Failed;
        }
    }

    float* timers = c.m_afPeekTime;  // wait accumulated, wait limit, peek limit, peek accumulated
    if (c.m_ePeekStage == PeekStage_WaitingToPeek && canPeek) {
        timers[0] += AIFrameTime;
        const CActor* current = c.GetCurrentTarget();
        const int n = c.CountRecentEventsBy(current, EventDesc_BulletClose, (2.0f + RandomFloat()) * kAIEventAgeRate);
        const bool waitOver = timers[0] >= timers[1];
        if (waitOver) {
            if (n == 0) {
                c.m_ePeekStage = PeekStage_MovingOut;
                w.peeking = 1;
                timers[1] = 1.5f * (1.0f + RandomFloat());
                float lean = RandomFloat();
                if (!tall && lean < 0.5f) lean += 0.5f;
                c.m_fPeekValue = lean;
                ++g_CoverTaskCounters.peeks;
                if (tall && E) ChoosePeekSideByTarget(c, *e, *E, info);
            } else {
                if (LivingTeamMembers(c) >= 2 && !UnderWater(*p)) Speak(c, "Pinned Down");
                ++g_CoverTaskCounters.pinned;
                timers[1] = 1.5f;
                timers[0] = 0.0f;  // heard again after the new limit, not every frame
            }
        }
        const int threshold = E && E->timeSinceSeen <= 0.1f ? 0 : ScaledMagazineSize(c);
        if (w.lookRequested && CharacterReportsCover(c) && !InStates(s, 54, 57)) {
            // The character's graph has no cover-look state to ask for: the head turns to the point while this wait
            // lasts, and the look is over when the wait is, so the reload is weighed again at the next one.
            LookFromCover(c);
            if (waitOver) w.lookRequested = 0;
        } else if (threshold >= c.m_iAmmo && IsArmed(*p) && !InStates(s, 54, 57) && !c.HasTaskKind(Task_Reload)) {
            AddReloadFromCover(c, 90, 5);
            timers[1] -= 1.0f;
        }
    }

    if (c.m_ePeekStage == PeekStage_MovingOut) {
        c.m_fPeekAmount += kPeekSpeed * AIFrameTime;
        if (c.m_fPeekAmount >= kPeekOut) {
            c.m_fPeekAmount = kPeekOut;
            c.m_ePeekStage = PeekStage_Peeking;
        }
        const float factor = GetDifficultyAccuracyFactor();
        c.m_fAimSettleTime = 0.6f * c.m_fAccuracy / (factor > 0.0f ? factor : 1.0f);
    } else if (c.m_ePeekStage == PeekStage_Peeking) {
        const bool posed = IsPeekPose(s);
        bool alive = kind == Task_CoverDirection || (E && E->actor && !E->actor->IsDead());
        Vec3 aimAt = P3(task.targetPosition);
        if (kind != Task_CoverDirection && E && E->actor)
            aimAt = E->timeSinceSeen > 1.0f ? P3(E->seenPosition) : E->actor->GetPosition();
        const Vec3 aim = DirectionTo(p->GetSecondGripPosition(), aimAt);
        // On the ground plane: the view follows the body's forward axis and carries no pitch (the pose's aim pitch
        // takes the height), while the aim runs from the gun hand down to the target's floor point; compared in
        // full, a target 175 away in the open, her feet 26 degrees below his hand, was never aligned.
        const bool aligned = Vec3Dot(FlatUnit(p->GetViewDirection()), FlatUnit(aim)) > 0.93f;
        if (kind != Task_CoverDirection && E && E->actor) alive = alive && GetRaycastCache().HasClearLine(p, E->actor);
        bool fire = c.m_fFireDelay < 0.0f && posed && alive && !p->IsCountdownActive() && aligned;
        if (E && E->actor && IsTargetInWater(*E->actor) && !UnderWater(*p)) fire = false;
        if (kind == Task_PeekGrenade || kind == Task_Peek) fire = false;
        c.m_bFiring = fire ? 1 : 0;
        if (fire) ++g_CoverTaskCounters.peekFireFrames;
        if (kind == Task_PeekGrenade) {
            if (s == 444 || s == 445 || s == 448 || s == 449) {
                const int32_t before = c.m_iGrenadesThrown;
                c.ThrowGrenade(P3(task.targetPosition), task.targetPosition.w);
                if (task.tactic && c.m_iGrenadesThrown > before) ++g_GrenadeTaskCounts.ordered;
                c.m_ePeekStage = PeekStage_Returning;
            } else if (!(s == 66 || s == 67 || s == 72 || s == 73)) {
                return TaskResult_InProgress;
            }
        }
        if (c.m_ePeekStage == PeekStage_Peeking) {
            timers[3] += AIFrameTime;
            const CActor* current = c.GetCurrentTarget();
            const int hits = c.CountRecentEventsBy(current, EventDesc_BulletClose, 3.0f) +
                             c.CountRecentEventsBy(current, EventDesc_HitByBullet, 3.0f);
            const float tolerance = p->m_fNpcSettingD;
            if ((tolerance > 0.0f && tolerance <= float(hits)) || c.m_iAmmo < 1) timers[2] = 0.0f;
            const bool near = E && E->timeSinceSeen < 0.5f &&
                              FlatDistance(P3(E->seenPosition), at) <= 2.0f * threatRange && c.m_iAmmo >= 1;
            const bool burst = kind == Task_PeekFire && c.m_iShotsLeft > 0;
            if (timers[3] >= timers[2] && !burst && !(near && timers[3] < 3.0f * timers[2])) {
                c.m_ePeekStage = PeekStage_Returning;
                timers[2] = 1.25f + 1.5f * RandomFloat();
            }
        }
    }

    if (c.m_ePeekStage == PeekStage_Returning) {
        c.m_bFiring = 0;
        c.m_fPeekAmount -= kPeekSpeed * AIFrameTime;
        if (c.m_fPeekAmount <= 0.0f) {
            c.m_fPeekAmount = 0.0f;
            c.m_ePeekStage = PeekStage_WaitingToPeek;
            timers[3] = timers[0] = 0.0f;
            w.peeking = 0;
            return compromised ? TaskResult_Aborted : TaskResult_Succeeded;
        }
    }
    if (compromised && c.m_fPeekAmount <= 0.0f) return TaskResult_Aborted;
    return TaskResult_InProgress;
}

// --- Task_TakeWaterCover --------------------------------------------------------------------------------------------

int32_t TakeWaterCoverTask(CAIController& c, AITask& task, int32_t state) {
    CServiceManager& services = GetAIServiceManager();
    int32_t& coverId = c.m_aiServices[1];
    int32_t& pathId = c.m_aiServices[0];
    if (state == 0 || state == 2) {
        if (state == 0) {
            c.m_CoverWork.waterCoverFound = 0;
            c.m_uWaterCoverTime = c.m_uWaterCoverTime2 = c.m_uPathTime = GameClock.load();
        }
        c.m_aPath.clear();
        services.Release(pathId);
        services.Release(coverId);
        return TaskResult_InProgress;
    }
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    const uint32_t now = GameClock.load();
    if (!c.m_CoverWork.waterCoverFound || int32_t(c.m_uWaterCoverTime - now) <= 0) {
        if (coverId < 0) {
            coverId = services.RequestFindWaterCover(task.targetPosition, p);
            return coverId < 0 ? TaskResult_Failed : TaskResult_InProgress;
        }
        int32_t status = 0;
        Vec4 point = {};
        if (!services.GetFindWaterCoverResult(coverId, &status, &point))
            return services.Exists(coverId) ? TaskResult_InProgress : TaskResult_Failed;
        services.Release(coverId);
        if (status != Status_Complete) return TaskResult_Failed;
        c.m_vCoverPoint = point;
        c.m_aPath.clear();
        c.m_CoverWork.waterCoverFound = 1;
        SetDeadline(c.m_uWaterCoverTime, 4.0f);
    }
    if (c.m_aPath.empty() || int32_t(c.m_uPathTime - now) <= 0) {
        if (pathId < 0) pathId = RequestCoverPath(c, P3(c.m_vCoverPoint));
        if (pathId < 0) return TaskResult_Failed;
        const int taken = TakeCoverPath(c, pathId);
        if (taken == 0) return TaskResult_InProgress;
        if (taken < 0) return TaskResult_Failed;
        SetDeadline(c.m_uPathTime, 2.0f);
    }
    if (c.m_aPath.empty()) return TaskResult_InProgress;
    if (c.FollowPath(task.animation) || c.m_bPathBlocked) return TaskResult_InProgress;
    p->SetMoveDirection(FlatUnit(Vec3Sub(P3(c.m_vCoverPoint), p->GetPosition())), false);
    if (p->m_eAnimation != AN_Cover) {
        SetDeadline(c.m_uWaterCoverTime2, 2.0f);
        SetCoverAnimation(c, AN_Cover);
    }
    if (int32_t(c.m_uWaterCoverTime2 - now) > 0) {
        const int32_t s = CharacterState(c);
        return s == 104 || s == 116 ? TaskResult_Succeeded : TaskResult_InProgress;
    }
    return TaskResult_Failed;
}

void ResetCoverTaskCounters() { g_CoverTaskCounters = {}; }

namespace {

void CoverShutdownLine(void*) {
    const CoverTaskCounters& k = g_CoverTaskCounters;
    ConsolePrint("AI: cover: %d covers taken, %d settled, %d entered, %d peeks, %d waits pinned down, %d combat "
                 "evaluations, %d walks refused for a goal never set, %d escape searches (%d found a cover), %d "
                 "waits given up with neither side open, %d peek frames wanting shots\n",
                 k.entries, k.settled, k.entered, k.peeks, k.pinned, k.evaluated, k.zeroGoals, k.escapes,
                 k.escapesFound, k.shutWaits, k.peekFireFrames);
}

bool CoverFacts(const void* cover, Vec3& protectedDirection, float& height) {
    if (!cover) return false;
    const NavEdge& e = *static_cast<const NavEdge*>(cover);
    protectedDirection = e.normal;
    height = e.openingHeight;
    return true;
}

}  // namespace

bool CoverPeekPoint(const void* cover, int32_t peekDirection, Vec3& point) {
    if (!cover || (peekDirection != PeekDirection_Left && peekDirection != PeekDirection_Right)) return false;
    const NavEdge& e = *static_cast<const NavEdge*>(cover);
    for (const bool atEnd : {false, true}) {
        const Vec3& corner = atEnd ? e.end : e.start;
        if (CoverPeekSideOf(e, corner) != peekDirection) continue;
        const NavEdge* side = atEnd ? e.next : e.previous;
        if (!side) return false;
        point = Vec3Add(corner, Vec3Scale(side->normal, kPeekPointOut));
        return true;
    }
    return false;
}

int InstallCoverTasks() {
    g_AICoverTaskHooks.takeCover = TakeCoverTask;
    g_AICoverTaskHooks.moveToCover = MoveToCoverTask;
    g_AICoverTaskHooks.peek = PeekTask;
    g_AICoverTaskHooks.takeWaterCover = TakeWaterCoverTask;
    g_AICoverTaskHooks.enterCover = EnterCoverTask;
    g_AICoverTaskHooks.evaluateCombat = EvaluateCombatTask;
    g_AICoverTaskHooks.surface = SurfaceTask;
    g_AICoverTaskHooks.coverFacts = CoverFacts;
    g_AICoverTaskHooks.peekPoint = CoverPeekPoint;
    g_AICoverTaskHooks.trackCover = [](CAIController& c) -> void* {
        return const_cast<NavEdge*>(FindControllerCoverByBox(c));
    };
    g_AICoverTaskHooks.coverShieldsFrom = [](CAIController& c, const Vec3& point) {
        const NavEdge* e = CoverOf(c);
        const int region = c.m_pPawn ? c.m_pPawn->m_iRegion : -1;
        const CNavMesh* mesh = c.m_pPawn ? QueryMesh(ActorTeamNavInfo(c.m_pPawn), region) : nullptr;
        return e && IsCoverEdgeAgainst(e, mesh, point, region, false);
    };
    return RegisterGameFlowStep(kStepsGameShutdown, CoverShutdownLine, nullptr);
}
