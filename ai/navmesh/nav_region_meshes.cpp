#include "ai/navmesh/nav_region_meshes.h"

#include <cstdio>
#include <new>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_debug_draw.h"
#include "ai/navmesh/nav_map.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/engine_locks.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/map.h"

namespace {

constexpr int kMaxRegionMeshes = 1024;
constexpr int kReportedRooms = 8;

struct RegionMesh {
    int32_t region;
    CNavMesh* mesh;
};

KLTArrayOf<RegionMesh> s_regionMeshes;
CNavMesh* s_aiMesh = nullptr;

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

void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    ScopedLock lock(MapLock);
    // Until the game flow starts areas itself, a map loaded without one starts in its first.
    if (map->GetCurrentArea() < 0) map->SelectArea(0);
    BuildNavMeshes(*map);
    ReportRoomPaths(*map);
}

void OnPlayEnds(void*) { ReleaseNavMeshes(); }

void OnRender(void*) {
    if (g_AIDebugNavMesh.value && s_aiMesh) s_aiMesh->DebugDraw();
}

}  // namespace

CNavMesh* GetRegionNavMesh(int region, CNavMesh* def) {
    for (const RegionMesh& entry : s_regionMeshes)
        if (entry.region == region) return entry.mesh;
    return def;
}

CNavMesh* GetAINavMesh() { return s_aiMesh; }

void ReleaseNavMeshes() {
    ScopedLock lock(MapLock);
    for (const RegionMesh& entry : s_regionMeshes) delete entry.mesh;
    s_regionMeshes.Free();
    delete s_aiMesh;
    s_aiMesh = nullptr;
}

int BuildNavMeshes(ZWMap& map) {
    ScopedLock lock(MapLock);
    ReleaseNavMeshes();
    int32_t covered[kNavCoveredRegionSlots];
    int coveredCount = 0;
    int waypoints = 0, edges = 0, doors = 0, stairs = 0;
    for (int r = 0; r < map.GetRegionCount() && s_regionMeshes.Count() < kMaxRegionMeshes; ++r) {
        if (map.GetRegionRectCount(r) <= 0) continue;
        CNavMesh* mesh = new (std::nothrow) CNavMesh;
        if (!mesh) break;
        NavMesh::BuildRegionMesh(*mesh, map, r, 0);
        if (s_regionMeshes.PushBack(RegionMesh{r, mesh}) < 0) {
            delete mesh;
            break;
        }
        waypoints += mesh->m_waypointCount, edges += mesh->m_edgeCount;
        doors += mesh->m_doorCount, stairs += mesh->m_stairLinkCount;
        if (coveredCount < kNavCoveredRegionSlots) covered[coveredCount++] = r;
    }
    s_aiMesh = new (std::nothrow) CNavMesh;
    if (s_aiMesh) {
        s_aiMesh->SetMap(&map);
        NavMesh::BuildCoveredRegions(*s_aiMesh, covered, coveredCount);
        s_aiMesh->LinkWaypoints();
        NavMesh::BuildDoorsAndNeighbours(*s_aiMesh);
    }
    ConsolePrint("NavMesh: %d region meshes (%d waypoints, %d edges, %d doors, %d stair links); the AI's mesh "
                 "covers %d regions with %d waypoints and %d edges\n",
                 s_regionMeshes.Count(), waypoints, edges, doors, stairs, coveredCount,
                 s_aiMesh ? s_aiMesh->m_waypointCount : 0, s_aiMesh ? s_aiMesh->m_edgeCount : 0);
    return s_regionMeshes.Count();
}

int ReportRoomPaths(ZWMap& map) {
    ScopedLock lock(MapLock);
    if (!s_aiMesh || map.GetRectCount() < 2) return 0;
    auto centre = [&](const ZWRect& r) { return MakeVec3(NavMap::CentreX(r), NavMap::CentreY(r), NavMap::Floor(r)); };
    const ZWRect* from = map.GetRect(0);
    int found = 0;
    for (int k = 1; k < map.GetRectCount() && k < kReportedRooms; ++k) {
        const ZWRect* to = map.GetRect(k);
        NavPathRequest request = {centre(*from), centre(*to), 0, 0.0f};
        NavPath path;
        if (!s_aiMesh->FindPath(request, path)) {
            ConsolePrint("NavMesh: no path from room %u to room %u\n", from->uid, to->uid);
            continue;
        }
        ++found;
        int doors = DoorsCrossed(*s_aiMesh, path);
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
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnPlayEnds, nullptr);
    ok &= RegisterGameRenderHook(OnRender, nullptr);
    return ok;
}
