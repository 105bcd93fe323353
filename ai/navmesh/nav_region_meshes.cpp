#include "ai/navmesh/nav_region_meshes.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_debug_draw.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_map.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/engine_locks.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/map.h"

namespace {

constexpr int kReportedRooms = 8;

// One complete build of the AI's mesh over an area's regions.
struct NavMeshSet {
    ZWMap* map = nullptr;
    CNavMesh* ai = nullptr;
    uint32_t number = 0;  // the request it answers
    NavMeshSet() = default;
    NavMeshSet(const NavMeshSet&) = delete;
    NavMeshSet& operator=(const NavMeshSet&) = delete;
    ~NavMeshSet() { delete ai; }
};

// The current set: replaced by the main thread under the writer side, read elsewhere under the
// reader side.
NavMeshSet* s_current = nullptr;
ReadWriteLock s_currentLock;

// The latest request: its number and map (null after a release).
CriticalSection s_requestLock;
uint32_t s_requestNumber = 0;
ZWMap* s_requestMap = nullptr;

// A complete set waiting for the main thread to publish it.
CriticalSection s_readyLock;
NavMeshSet* s_ready = nullptr;

// 1 while a build task is queued or running; whoever sets it pushes the task.
std::atomic<int32_t> s_taskActive{0};

// The request the main thread built itself (results taken at fixed frames): the worker's build of it is dropped.
std::atomic<uint32_t> s_takenNumber{0};

KSLTaskList& BuildTaskList() {
    static KSLTaskList list("AI", 1, 0, 1);
    return list;
}

uint32_t LatestRequest(ZWMap** map) {
    ScopedLock lock(s_requestLock);
    if (map) *map = s_requestMap;
    return s_requestNumber;
}

// Doors (each counted once, whichever side's record it has) whose opening a path crosses.
int DoorsCrossed(const CNavMesh& mesh, const NavPath& path) {
    const ZWEdgeDesc* seen[kNavDoorSlots];
    int n = 0;
    for (int d = 0; d < mesh.m_doorCount; ++d) {
        const NavDoor& door = *mesh.m_doors[d];
        bool counted = false;
        for (int k = 0; k < n && !counted; ++k) counted = door.attachment && seen[k] == door.attachment;
        if (counted) continue;
        // The opening runs across the door's direction, its width long.
        Vec3 half = MakeVec3(door.direction.y * door.width * 0.5f, door.direction.x * door.width * 0.5f, 0.0f);
        FloorSegment opening = {Vec3Sub(door.centre, half), Vec3Add(door.centre, half)};
        for (int i = 1; i < path.Count(); ++i)
            if (SegmentsCross({path.At(i)->position, path.At(i - 1)->position}, opening)) {
                seen[n++] = door.attachment;
                break;
            }
    }
    return n;
}

// The AI's mesh of request `number` over the regions of the map's current area that have
// rectangles (at most 32), one build under the game-state lock; null when a later request or a
// release came first.
NavMeshSet* BuildSet(ZWMap& map, uint32_t number, bool taken = false) {
    std::unique_ptr<NavMeshSet> set(new (std::nothrow) NavMeshSet);
    if (!set) return nullptr;
    set->map = &map;
    set->number = number;
    std::this_thread::yield();
    ScopedLock lock(MapLock);
    if (LatestRequest(nullptr) != number) return nullptr;
    if (s_takenNumber.load() == number && !taken) return nullptr;
    int32_t covered[kNavCoveredRegionSlots];
    int n = 0;
    for (int r = 0; r < map.GetRegionCount() && n < kNavCoveredRegionSlots; ++r)
        if (map.GetRegionRectCount(r) > 0) covered[n++] = r;
    set->ai = new (std::nothrow) CNavMesh;
    if (set->ai) {
        set->ai->SetMap(&map);
        NavMesh::BuildCoveredRegions(*set->ai, covered, n);
        set->ai->LinkWaypoints();
        NavMesh::BuildDoorsAndNeighbours(*set->ai);
    }
    return set.release();
}

// Builds the latest request's set and leaves it for the main thread; a request made meanwhile
// makes it build again, a release makes it stop.
void BuildTask(int, uintptr_t) {
    for (;;) {
        ZWMap* map = nullptr;
        uint32_t number = LatestRequest(&map);
        if (NavMeshSet* set = map ? BuildSet(*map, number) : nullptr) {
            ScopedLock lock(s_readyLock);
            if (LatestRequest(nullptr) == number && s_takenNumber.load() != number) std::swap(s_ready, set);
            delete set;
        }
        // A request that came meanwhile either finds this task still active (and is served by the
        // next pass) or pushes a task of its own.
        s_taskActive.store(0);
        if (LatestRequest(nullptr) == number || s_taskActive.exchange(1)) return;
    }
}

void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ScopedLock lock(MapLock);
    // Until the game flow starts areas itself, a map loaded without one starts in its first.
    if (map->GetCurrentArea() < 0) map->SelectArea(0);
    QenAI::GetNavMeshManager().SetMap(map);
    RequestNavMeshBuild(*map);
}

// The last pass of the AI update: the active regions as the game update will keep them, the AI's mesh completed on
// the worker made current, and last the manager's update.
void NavMeshPass() {
    QenAI::NavMeshManager& manager = QenAI::GetNavMeshManager();
    if (ZWMap* map = manager.GetMap()) NavGame::RefreshActiveRegions(*map);
    if (PublishNavMeshes() && s_current && s_current->ai) {
        const CNavMesh& ai = *s_current->ai;
        ConsolePrint("NavMesh: the AI's mesh covers %d regions with %d waypoints, %d edges, %d doors and %d stair "
                     "links\n",
                     ai.m_coveredRegionCount, ai.m_waypointCount, ai.m_edgeCount, ai.m_doorCount, ai.m_stairLinkCount);
        if (s_current->map) ReportRoomPaths(*s_current->map);
    }
    manager.Update();
}

void OnPlayEnds(void*) {
    QenAI::GetNavMeshManager().EndPlay();
    NavGame::ClearActiveRegions();
    ReleaseNavMeshes();
}

void OnShutdown(void*) {
    OnPlayEnds(nullptr);
    WaitNavMeshBuild();
}

void OnRender(void*) {
    if (g_AIDebugNavMesh.value && GetAINavMesh()) GetAINavMesh()->DebugDraw();
}

}  // namespace

CNavMesh* GetAINavMesh() { return s_current ? s_current->ai : nullptr; }

NavMeshReadScope::NavMeshReadScope() { s_currentLock.EnterRead(); }
NavMeshReadScope::~NavMeshReadScope() { s_currentLock.LeaveRead(); }

void RequestNavMeshBuild(ZWMap& map) {
    {
        ScopedLock lock(s_requestLock);
        ++s_requestNumber;
        s_requestMap = &map;
    }
    if (!s_taskActive.exchange(1)) BuildTaskList().Push(BuildTask, 0);
}

int PublishNavMeshes() {
    NavMeshSet* set = nullptr;
    // Results taken at fixed frames: the latest request not yet current is built here and now, whatever the
    // worker has done with it, so the frame it becomes current does not depend on the worker's pace.
    ZWMap* map = nullptr;
    const uint32_t number = FixedFrameResults() ? LatestRequest(&map) : 0;
    if (map && s_takenNumber.load() != number && !(s_current && s_current->number == number)) {
        s_takenNumber.store(number);
        NavMeshSet* built = BuildSet(*map, number, true);
        ScopedLock lock(s_readyLock);
        std::swap(s_ready, built);
        delete built;
    }
    {
        ScopedLock lock(s_readyLock);
        std::swap(set, s_ready);
    }
    if (!set) return 0;
    {
        ScopedWriteLock write(s_currentLock);
        std::swap(set, s_current);
    }
    delete set;
    return 1;
}

void WaitNavMeshBuild() { BuildTaskList().Wait(); }

void ReleaseNavMeshes() {
    {
        ScopedLock lock(s_requestLock);
        ++s_requestNumber;
        s_requestMap = nullptr;
    }
    // The waiting set and the current one each go, each taken out with its slot left empty.
    NavMeshSet* ready = nullptr;
    {
        ScopedLock lock(s_readyLock);
        std::swap(ready, s_ready);
    }
    delete ready;
    NavMeshSet* current = nullptr;
    {
        ScopedWriteLock write(s_currentLock);
        std::swap(current, s_current);
    }
    delete current;
}

int BuildNavMeshes(ZWMap& map) {
    RequestNavMeshBuild(map);
    WaitNavMeshBuild();
    PublishNavMeshes();
    return s_current && s_current->ai ? s_current->ai->m_coveredRegionCount : 0;
}

int ReportRoomPaths(ZWMap& map) {
    ScopedLock lock(MapLock);
    CNavMesh* ai = GetAINavMesh();
    if (!ai || map.GetRectCount() < 2) return 0;
    auto centre = [&](const ZWRect& r) { return MakeVec3(NavMap::CentreX(r), NavMap::CentreY(r), NavMap::Floor(r)); };
    const ZWRect* from = map.GetRect(0);
    int found = 0;
    for (int k = 1; k < map.GetRectCount() && k < kReportedRooms; ++k) {
        const ZWRect* to = map.GetRect(k);
        NavPathRequest request = {centre(*from), centre(*to), 0, 0.0f};
        NavPath path;
        if (!ai->FindPath(request, path)) {
            ConsolePrint("NavMesh: no path from room %u to room %u\n", from->uid, to->uid);
            continue;
        }
        ++found;
        int doors = DoorsCrossed(*ai, path);
        char points[512];
        int used = 0;
        for (int i = path.Count() - 1; i >= 0 && used < int(sizeof points) - 32; --i) {
            const Vec3& p = path.At(i)->position;
            used += std::snprintf(points + used, sizeof points - size_t(used), " (%.0f, %.0f, %.0f)", p.x, p.y, p.z);
        }
        ConsolePrint("NavMesh: path from room %u to room %u through %d door%s, %.0f units:%s\n", from->uid, to->uid,
                     doors, doors == 1 ? "" : "s", path.Length(), points);
    }
    return found;
}

int InstallNavMeshHooks() {
    NavMesh::InstallBuildStages();
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnShutdown, nullptr);
    g_AINavMeshPass = NavMeshPass;
    InstallNavObjectSetSource();
    ok &= RegisterGameRenderHook(OnRender, nullptr);
    return ok;
}
