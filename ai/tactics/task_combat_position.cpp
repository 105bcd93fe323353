// The cover-entry, combat-position and surfacing executors: Task_EnterCover steps into a cover the tactic chose
// (its ends and entry point prepared by PrepareCoverEntry), Task_EvaluateCombat keeps a member's position (stay and
// peek, or advance or retreat to a new cover), Task_Surface swims up once the way to the surface is clear.
#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/task_cover.h"
#include "ai/target_list.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

constexpr uint32_t kSurfaceRayFilter = 957;
constexpr float kNarrowCover = 140.0f;
constexpr float kEntryInset = 90.0f;

Vec3 EntryFlat(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
Vec3 EntryUnit(const Vec3& v) {
    const Vec3 f = EntryFlat(v);
    const float l = Vec3Length(f);
    return l > 0.0f ? Vec3Scale(f, 1.0f / l) : f;
}
Vec3 EntryP3(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
Vec4 EntryP4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

bool EntryRunning(int32_t state) { return state == 1; }
bool EntryIsLive(const CActor* a) { return a && GetActorManager()->IsLiveActor(a); }
int32_t EntryState(const CAIController& c) { return c.m_pCharacter ? c.m_pCharacter->currentState : -1; }
bool EntryReportsCover(const CAIController& c) { return (c.m_pCharacter && c.m_pCharacter->IsInCover()) || c.m_bInCover; }

void EntryRemoveFirst(CAIController& c, int32_t kind) {
    const int i = c.FindTaskIndex(kind);
    if (i >= 0) c.RemoveTaskAt(i);
}

void EntryAnimation(CAIController& c, int32_t animation) {
    CActor* p = c.m_pPawn;
    if (!p || p->IsDead() || p->m_eAnimation == animation) return;
    const int32_t a = p->m_eAnimation;
    if (a == AN_Death || a == AN_RollLeft || a == AN_Roll_Right) return;
    if (a == AN_Grenade && c.FindTask(Task_Grenade)) return;
    p->SetAnimation(animation);
}

const NavEdge* EntryCover(CAIController& c) {
    ScopedLock lock(c.m_Lock);
    return static_cast<const NavEdge*>(c.m_pCover);
}

const CNavMesh* PawnMesh(const CAIController& c) {
    return c.m_pPawn ? QueryMesh(ActorTeamNavInfo(c.m_pPawn), c.m_pPawn->m_iRegion) : nullptr;
}

// 1 (the first edge's side, a left peek) when the point lies on the negative side of the cover's direction
// through its centre; an end without a neighbour forces the other side.
uint8_t CoverSideChoice(const NavEdge& e, const Vec3& target) {
    uint8_t side = SideOfLineRight(target, CoverCentre(e), e.normal) ? 1 : 0;
    if (!e.previous) side = 0;
    if (!e.next) side = 1;
    return side;
}

// Bit 2 of the NPC record's byte at 308 (the first byte of its word 77): the member weighs a new position even with
// a peek side chosen.
constexpr int kNpcCombatFlagWord = 77;
constexpr uint32_t kSeeksPositionInCover = 4u;
bool SeeksPositionInCover(const CAIController& c) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!map || c.m_iNpcRecord < 0 || size_t(c.m_iNpcRecord) >= map->m_npcs.size()) return false;
    return (map->m_npcs[size_t(c.m_iNpcRecord)].words[kNpcCombatFlagWord] & kSeeksPositionInCover) != 0;
}

// The cover the evaluation weighs against: the held edge while in cover and more than 100 from its segment, else the
// cover edge of the pawn's region nearest its ground point.
const NavEdge* EvaluatedCurrentCover(CAIController& c) {
    CActor* p = c.m_pPawn;
    if (!p) return nullptr;
    const Vec3 g = p->GetGroundPoint();
    {
        ScopedLock lock(c.m_Lock);
        const auto* edge = static_cast<const NavEdge*>(c.m_pCoverEdge);
        if (c.m_bInCover && c.m_pCover && edge && DistanceToSegment(g, edge->start, edge->end) > 100.0f) return edge;
    }
    const CNavMesh* mesh = PawnMesh(c);
    const NavEdge* best = nullptr;
    float least = 0.0f;
    for (int i = 0; mesh && i < mesh->m_openingEdgeCount; ++i) {
        const NavEdge* e = mesh->m_openingEdges[i];
        if (!e) continue;
        const float d = DistanceToSegment(g, e->start, e->end);
        if (!best || d < least) best = e, least = d;
    }
    return best;
}

bool SameNeighbours(const NavEdge* a, const NavEdge* b) {
    return a && b && (a == b || (a->previous == b->previous && a->next == b->next));
}

}  // namespace

Vec3 PrepareCoverEntry(CAIController& c, const NavEdge* cover, const Vec3* threat) {
    if (!cover || !threat || !c.m_pPawn) return {};
    c.m_bCoverTaskFlag = 1;
    CopyCoverBox(c, cover);
    const TeamNavInfo* info = ActorTeamNavInfo(c.m_pPawn);
    const bool startOpen = TestStartCornerPeek(info, cover, *threat, c.m_pPawn, true, nullptr);
    const bool endOpen = TestEndCornerPeek(info, cover, *threat, c.m_pPawn, true, nullptr);
    const Vec3 centre = Vec3Add(CoverCentre(*cover), Vec3Scale(cover->normal, 10.0f));
    const float width = CoverWidth(*cover);
    const float reach = std::fmax(0.0f, 0.5f * width - kEntryInset);
    bool useStart = startOpen;
    if (startOpen && endOpen) {
        // Both corners open: the side the threat stands off to.
        if (width > kNarrowCover) {
            const Vec3 toStart = EntryUnit(Vec3Sub(cover->start, cover->end));
            useStart = Vec3Dot(Vec3Sub(*threat, CoverCentre(*cover)), toStart) >= 0.0f;
        }
    }
    Vec3 entry = centre;
    if (startOpen || endOpen) {
        const Vec3 corner = useStart ? cover->start : cover->end;
        entry = Vec3Add(centre, Vec3Scale(EntryUnit(Vec3Sub(corner, CoverCentre(*cover))), reach));
        c.m_ePeekDirection = CoverPeekSideOf(*cover, corner);
    }
    c.m_vCoverEdgeA = EntryP4(cover->start);
    c.m_vCoverEdgeB = EntryP4(cover->end);
    c.m_vCoverEntry = EntryP4(entry);
    return entry;
}

// --- Task_EnterCover ------------------------------------------------------------------------------------------------

int32_t EnterCoverTask(CAIController& c, AITask& task, int32_t state) {
    if (!EntryRunning(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    if (!EntryIsLive(task.targetActor) || p->m_eAnimation == AN_Vault) return TaskResult_Aborted;
    EntryRemoveFirst(c, Task_MoveTo);
    EntryRemoveFirst(c, Task_Grenade);
    const CNavMesh* mesh = PawnMesh(c);
    const auto lookup = [&]() -> const NavEdge* {
        const NavEdge* e = FindCoverByBox(mesh, EntryP3(c.m_vCoverEdgeA), EntryP3(c.m_vCoverEdgeB));
        ScopedLock lock(c.m_Lock);
        c.m_pCover = const_cast<NavEdge*>(e);
        return e;
    };
    if (c.m_iCoverPhase <= 1) {
        const bool slot = c.m_iCharacterIndex >= 0 ? c.m_iCharacterIndex % 8 == AIFramePhase : c.IsThinkFrame();
        if (!slot) return TaskResult_InProgress;
        const NavEdge* e = lookup();
        if (!e) return TaskResult_Failed;
        c.m_bCoverSideChoice = CoverSideChoice(*e, EntryP3(task.targetPosition));
        c.m_bCoverSide = c.m_bCoverSideChoice;
        c.m_ePeekDirection = c.m_bCoverSideChoice ? PeekDirection_Left : PeekDirection_Right;
        c.m_vCoverPoint = EntryP4(Vec3Add(EntryP3(c.m_vCoverEntry), Vec3Scale(e->normal, 3.0f)));
        c.m_iCoverPhase = 2;
        return TaskResult_InProgress;
    }
    if (c.m_iCoverPhase == 2) {
        lookup();
        {
            ScopedLock lock(c.m_Lock);
            c.m_bInCover = 1;
        }
        EntryAnimation(c, AN_Cover);
        c.m_iCoverPhase = 3;
        return TaskResult_InProgress;
    }
    EntryRemoveFirst(c, Task_LookAt);
    EntryRemoveFirst(c, Task_HeadOnlyLookAt);
    c.m_bCoverTaskFlag = 0;
    EntryAnimation(c, AN_Cover);
    c.m_bCoverEntered = 1;
    {
        ScopedLock lock(c.m_Lock);
        c.m_bInCover = 1;
        const float box[8] = {c.m_vCoverEdgeA.x, c.m_vCoverEdgeA.y, c.m_vCoverEdgeA.z, 0.0f,
                              c.m_vCoverEdgeB.x, c.m_vCoverEdgeB.y, c.m_vCoverEdgeB.z, 0.0f};
        for (int i = 0; i < 8; ++i) c.m_afCoverBox[i] = box[i];
    }
    const NavEdge* e = lookup();
    if (!e) return TaskResult_Failed;
    if (EntryReportsCover(c)) {
        const int32_t s = EntryState(c);
        const bool charCover = c.m_pCharacter && c.m_pCharacter->IsInCover();
        const bool left = charCover && (s == 55 || s == 57 || s == 59 || s == 61 || s == 63 || s == 203);
        const bool right = charCover && (s == 54 || s == 56 || s == 58 || s == 60 || s == 62 || s == 202);
        if (CoverWidth(*e) >= 120.0f && ((c.m_ePeekDirection == PeekDirection_Left && right) ||
                                         (c.m_ePeekDirection == PeekDirection_Right && left))) {
            c.SetCharacterState(c.m_ePeekDirection == PeekDirection_Left ? 4 : 3);
            return TaskResult_InProgress;
        }
        if (left) c.m_ePeekDirection = PeekDirection_Left;
        else if (right) c.m_ePeekDirection = PeekDirection_Right;
        c.m_iCoverWord = 0;
        c.m_fCoverTime = 0.0f;
        ++g_CoverTaskCounters.entered;
        if (g_CoverTaskCounters.logged < 8) {
            ++g_CoverTaskCounters.logged;
            const Vec3 g = p->GetGroundPoint();
            ConsolePrint("AI: \"%s\" enters %s cover (%.0f %.0f)-(%.0f %.0f) at (%.0f %.0f), tag %d, peeking %s\n",
                         p->m_szName, IsTallCover(*e) ? "tall" : "low", e->start.x, e->start.y, e->end.x, e->end.y,
                         g.x, g.y, task.tag, c.m_ePeekDirection == PeekDirection_Left ? "left" : "right");
        }
        return TaskResult_Succeeded;
    }
    if (c.m_aPath.empty()) return TaskResult_Failed;
    const Vec3 g = p->GetGroundPoint();
    if (Vec3Length(EntryFlat(Vec3Sub(g, EntryP3(c.m_aPath[0])))) > 150.0f) return TaskResult_Failed;
    return TaskResult_InProgress;
}

// --- Task_EvaluateCombat --------------------------------------------------------------------------------------------

int32_t EvaluateCombatTask(CAIController& c, AITask& task, int32_t state) {
    if (!EntryRunning(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    CServiceManager& services = GetAIServiceManager();
    int32_t& combatId = c.m_aiServices[2];
    const NavEdge* held = EntryCover(c);
    const NavEdge* current = EvaluatedCurrentCover(c);
    const ActorSlotEntry* E = c.m_pTargets ? c.m_pTargets->GetCurrent() : nullptr;
    CActor* T = E ? E->actor : nullptr;
    const NavEdge* found = nullptr;

    if (combatId < 0) {
        if ((SeeksPositionInCover(c) || c.m_ePeekDirection == PeekDirection_None) && T) {
            CopyCoverBox(c, held);
            const float ageA = ((1.0f - p->m_fNpcSettingD) * 2.5f + 1.5f);
            const int a = c.CountRecentEventsBy(T, EventDesc_BulletClose, ageA);
            const CAIController* tc = T->m_pController;
            const int b = tc ? tc->CountRecentEventsBy(p, EventDesc_HitByBullet, 4.0f) : 0;
            const int k = tc ? tc->CountRecentEventsBy(p, EventDesc_BulletClose, 4.0f) : 0;
            const float stay = float(b + k) * p->m_fNpcSettingC + 5.0f;
            const bool peeking = c.FindTaskIndex(Task_PeekFire) >= 0 || c.FindTaskIndex(Task_PeekGrenade) >= 0;
            if (!(peeking && (!(c.m_fCoverTime > stay) || a > 0))) {
                const float d = Vec3Length(Vec3Sub(T->GetPosition(), p->GetPosition()));
                const CNavMesh* mesh = PawnMesh(c);
                const int wi = mesh ? mesh->FindNearestWaypoint(p->GetPosition().x, p->GetPosition().y,
                                                                p->GetPosition().z)
                                    : -1;
                const NavWaypoint* start = wi >= 0 ? mesh->m_waypoints[wi] : nullptr;
                const float range = std::fmin(p->GetWeaponRange(), 3000.0f);
                c.m_CoverWork.evaluateAdvance = d > 600.0f ? 1 : 0;
                if (start && d > 600.0f)
                    combatId = services.RequestFindAdvancePosition(start, EntryP4(T->GetPosition()), p, range);
                else if (start && d < 500.0f)
                    combatId = services.RequestFindRetreatPosition(start, EntryP4(T->GetPosition()), p, range);
                else if (!(d < 500.0f) && !(d > 600.0f))
                    c.m_bCoverEntered = 0;
                if (combatId >= 0) return TaskResult_InProgress;
            }
        }
    } else {
        if (!services.IsFinished(combatId)) return services.Exists(combatId) ? TaskResult_InProgress : TaskResult_Failed;
        int32_t status = 0;
        const NavWaypoint* wp = nullptr;
        if (c.m_CoverWork.evaluateAdvance) services.GetFindAdvancePositionResult(combatId, &status, &found, &wp);
        else services.GetFindRetreatPositionResult(combatId, &status, &found, &wp);
        services.Release(combatId);
        if (status != Status_Complete) found = nullptr;
        if (c.m_CoverWork.evaluateAdvance && (status == Status_Aborted || (found && found == current)))
            c.m_bCoverEntered = 0;
    }
    ++g_CoverTaskCounters.evaluated;

    if (found && held && current && SameNeighbours(found, current)) {
        if (c.m_CoverWork.evaluateAdvance) c.m_bCoverEntered = 0;
        found = nullptr;
    }
    if (found) {
        EntryRemoveFirst(c, c.FindTaskIndex(Task_TakeCover) >= 0 ? Task_TakeCover : Task_StandAim);
        EntryAnimation(c, AN_Strafe);
        // The entry point: 90 in from the nearer end (the centre of a cover narrower than 140), 3 out.
        const float width = CoverWidth(*found);
        const Vec3 centre = CoverCentre(*found);
        Vec3 entry = centre;
        if (width >= kNarrowCover) {
            const Vec3 g = p->GetGroundPoint();
            const Vec3 end = Vec3Length(EntryFlat(Vec3Sub(g, found->start))) <=
                                     Vec3Length(EntryFlat(Vec3Sub(g, found->end)))
                                 ? found->start
                                 : found->end;
            entry = Vec3Add(end, Vec3Scale(EntryUnit(Vec3Sub(centre, end)), kEntryInset));
        }
        entry = Vec3Add(entry, Vec3Scale(found->normal, 3.0f));
        c.m_vCoverEdgeA = EntryP4(found->start);
        c.m_vCoverEdgeB = EntryP4(found->end);
        c.m_vCoverEntry = EntryP4(entry);
        c.m_bCoverSideChoice = CoverSideChoice(*found, EntryP3(task.targetPosition));
        {
            ScopedLock lock(c.m_Lock);
            c.m_pCover = const_cast<NavEdge*>(found);
        }
        CopyCoverBox(c, found);
        const int32_t s = EntryState(c);
        if (c.m_iAmmo <= c.GetScaledMagazineSize() && p->m_iWeaponKind > 0 && !(s >= 54 && s <= 57)) {
            AITask reload = {};
            MakeAITask(&reload, 90, Task_Reload, nullptr, 0.0f, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation,
                       c.m_pTactic);
            c.AddTask(reload, false);
        }
        EntryRemoveFirst(c, Task_PeekFire);
        AITask move = {};
        const Vec4 at = EntryP4(entry);
        MakeAITask(&move, 12, Task_MoveToCover, &at, 0.0f, nullptr, nullptr, 0, false, 50, AN_Strafe, c.m_pTactic);
        c.AddTask(move, false);
        if (g_CoverTaskCounters.evaluationsLogged < 8) {
            ++g_CoverTaskCounters.evaluationsLogged;
            ConsolePrint("AI: \"%s\" weighs his position from cover, tag %d: moves to cover (%.0f %.0f)-(%.0f %.0f), "
                         "tag 12\n", p->m_szName, task.tag, found->start.x, found->start.y, found->end.x, found->end.y);
        }
        AITask fire = {};
        MakeAITask(&fire, 80, Task_Fire, nullptr, 0.0f, nullptr, task.targetActor, 0, true, 6, kAITaskKeepAnimation,
                   c.m_pTactic);
        c.AddTask(fire, false);
        return TaskResult_Succeeded;
    }
    if (g_CoverTaskCounters.evaluationsLogged < 8) {
        ++g_CoverTaskCounters.evaluationsLogged;
        ConsolePrint("AI: \"%s\" weighs his position from cover, tag %d: stays and peeks\n", p->m_szName, task.tag);
    }
    AITask peek = {};
    MakeAITask(&peek, 10, Task_PeekFire, &task.secondPosition, 0.0f, nullptr, task.targetActor, 0, false, 50,
               kAITaskKeepAnimation, c.m_pTactic);
    c.AddTask(peek, false);
    return TaskResult_Succeeded;
}

// --- Task_Surface ---------------------------------------------------------------------------------------------------

int32_t SurfaceTask(CAIController& c, AITask&, int32_t state) {
    if (state == 0) c.m_uSurfaceTime = GameClock.load();
    if (!EntryRunning(state)) return TaskResult_InProgress;
    CActor* p = c.m_pPawn;
    if (!p) return TaskResult_Failed;
    if (c.m_pCharacter && c.m_pCharacter->waterState.waterMode == 1) return TaskResult_Succeeded;
    if (int32_t(c.m_uSurfaceTime - GameClock.load()) > 0) return TaskResult_InProgress;
    // The way up from the head to 100 above the water's surface over it.
    const Vec3 from = p->GetHeadPosition();
    ZWMap* map = GetLiveMap();
    const float surface = map ? QueryWaterSurfaceHeight(*map, from) : kNoWaterSurface;
    if (surface > kNoWaterSurface) {
        const float topZ = -surface - 100.0f;
        const float length = from.z - topZ;
        GameRayHit hit = {};
        if (length > 0.0f && GameRayCast(from, MakeVec3(0.0f, 0.0f, -1.0f), length, kSurfaceRayFilter, &hit))
            return TaskResult_Failed;
    }
    SetDeadline(c.m_uSurfaceTime, 2.0f);
    return TaskResult_InProgress;
}
