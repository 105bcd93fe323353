// The static stage of a mesh build (corner, door and stair waypoints, stair links, region sets)
// and the build order of one region's mesh.
#include <cmath>
#include <new>
#include <utility>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_water.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"

namespace NavMesh {

NavBuildStages g_NavBuildStages = {};

namespace {

using NavMap::Endpoints;
using NavMap::Floor;

constexpr int kAllRegionsLast = 255;
constexpr float kMinHeadroom = 40.0f;
constexpr uint32_t kRectNoNavigation = 0x2;

// The two edges of a corner: the one on its x side (a low-x or high-x line) and on its y side.
struct CornerSlots {
    int edge[4][2];
};

CornerSlots FindCornerSlots(ZWMap& map, int rect, const ZWRect& r) {
    CornerSlots slots;
    for (auto& corner : slots.edge) corner[0] = corner[1] = -1;
    float floor = Floor(r);
    NavMap::ForEachRectEdge(map, rect, [&](int i, const ZWEdge& e) {
        Vec3 a, b;
        if (!Endpoints(e, a, b) || std::fabs(b.z - floor) > 1.0f) return true;
        for (int k = 0; k < 4; ++k) {
            float cx = (k & 1) ? r.MaxX() : r.MinX(), cy = (k & 2) ? r.MaxY() : r.MinY();
            float py = cy + ((k & 2) ? -50.0f : 50.0f), px = cx + ((k & 1) ? -50.0f : 50.0f);
            if (a.x == cx && b.x == cx && std::fmin(a.y, b.y) <= py && py <= std::fmax(a.y, b.y)) slots.edge[k][0] = i;
            if (a.y == cy && b.y == cy && std::fmin(a.x, b.x) <= px && px <= std::fmax(a.x, b.x)) slots.edge[k][1] = i;
        }
        return true;
    });
    return slots;
}

void BuildRectWaypoints(CNavMesh& mesh, int region, int rect) {
    ZWMap& map = *mesh.m_map;
    const ZWRect* r = map.GetRect(rect);
    if (!r || (r->flags & kRectNoNavigation) || Floor(*r) - NavMap::Ceiling(*r) < kMinHeadroom) return;
    CornerSlots slots = FindCornerSlots(map, rect, *r);
    for (int k = 0; k < 4; ++k) {
        Vec3 p = MakeVec3((k & 1) ? r->MaxX() : r->MinX(), (k & 2) ? r->MaxY() : r->MinY(), Floor(*r));
        int c = slots.edge[k][0], d = slots.edge[k][1];
        mesh.AddWaypoint(p, region, rect, NavMap::Ceiling(*r), WPType_Corner0 + k, c, d, c, d);
    }
    NavMap::ForEachRegionDoorEdge(map, region, [&](int i, const ZWEdge& e) {
        if (NavMap::HasDoorLink(e) && (e.rectIndex == rect || e.neighbourRect == rect))
            AddDoorWaypoints(mesh, i, region, NavMap::EndHeight(e), NavMap::BaseHeight(e),
                             NavMap::RunsAlongX(e.side) ? WPType_DoorY : WPType_DoorX);
        return true;
    });
}

bool StairLinkHolds(const CNavMesh& mesh, int edge) {
    for (const NavStairLink* link : mesh.m_stairLinks)
        if (link && link->mapEdge == edge) return true;
    return false;
}

void BuildRegionStairs(CNavMesh& mesh, int region) {
    ZWMap& map = *mesh.m_map;
    NavMap::ForEachRegionEdge(map, region, [&](int i, const ZWEdge& e) {
        if (!NavMap::HasStairLink(e) || NavMap::HasDoorLink(e) || StairLinkHolds(mesh, i)) return true;
        int kind = NavMap::RunsAlongX(e.side) ? WPType_StairsX : WPType_StairsY;
        float top = NavMap::EndHeight(e), base = NavMap::BaseHeight(e);
        if (AddStairLink(mesh, i, region, top, base, kind) == 1) AddStairWaypoints(mesh, i, region, top, base, kind);
        return true;
    });
}

}  // namespace

int BuildRegionWaypoints(CNavMesh& mesh, int region) {
    if (!mesh.m_map) return 2;
    ZWMap& map = *mesh.m_map;
    if (map.GetRectCount() <= 0) return 2;
    int first = region == -1 ? 0 : region, last = region == -1 ? kAllRegionsLast : region;
    for (int r = first; r <= last; ++r) {
        if (r < 0 || r >= map.GetRegionCount() || map.GetRegionRectCount(r) <= 0) break;
        int n = map.GetRegionRectCount(r);
        for (int k = 0; k < n; ++k) BuildRectWaypoints(mesh, r, map.GetRegionRect(r, k));
        BuildRegionStairs(mesh, r);
    }
    mesh.m_staticWaypointCount = mesh.m_waypointCount;
    return 1;
}

int AddStairLink(CNavMesh& mesh, int edge, int region, float endHeight, float baseHeight, int kind) {
    if (!mesh.m_map) return 0;
    ZWMap& map = *mesh.m_map;
    const ZWEdge* e = map.GetEdge(edge);
    if (!e) return 0;
    int nearRect = e->rectIndex, farRect = e->neighbourRect;
    if (const ZWRect* n = map.GetRect(farRect); n && Floor(*n) == endHeight) std::swap(nearRect, farRect);
    float upper = 0.0f, lower = 0.0f;
    int dirCode = 0;
    int lowerRect = map.GetEdgeOpening(e, &upper, &lower, &dirCode);
    const ZWRect* nearR = map.GetRect(nearRect);
    const ZWRect* lowR = map.GetRect(lowerRect);
    if (!lowR || !nearR) return 0;

    bool alongX = kind == WPType_StairsX;
    float line = NavMap::SideLine(*e);
    float centre = alongX ? NavMap::CentreY(*nearR) : NavMap::CentreX(*nearR);
    float s = line > centre ? -40.0f : 40.0f;
    float run = 40.0f + 2.15f * std::fabs(upper - lower);
    float d = -(s / 40.0f) * run;
    float bottomLine = line + d;
    float z = Floor(*lowR);
    float start = NavMap::StartCoord(*e), end = NavMap::EndCoord(*e);
    auto at = [&](float along, float across) { return alongX ? MakeVec3(along, across, z) : MakeVec3(across, along, z); };

    NavWaypoint* found[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        Vec3 p = at(k == 0 ? start + 40.0f : end - 40.0f, bottomLine);
        if (alongX) {
            int wall = FindWallEdgeAhead(map, p, MakeVec3(k == 0 ? -1.0f : 1.0f, 0, 0));
            if (const ZWEdge* w = map.GetEdge(wall); !w || std::fabs(NavMap::SideLine(*w) - p.x) > 40.0f) wall = -1;
            mesh.AddWaypoint(p, region, farRect, baseHeight, WPType_StairsBottomX, wall, edge, -2, -2);
        } else {
            mesh.AddWaypoint(p, region, farRect, baseHeight, WPType_StairsBottomY, edge, -1, -2, -2);
        }
        found[k] = mesh.FindStairWaypointAt(p, alongX ? WPType_StairsBottomX : WPType_StairsBottomY, nullptr);
    }

    if (mesh.m_stairLinkCount >= kNavMaxStairLinks) {
        mesh.ReportFull(kNavFullStairLinks, "stair link", kNavMaxStairLinks);
        return 1;
    }
    NavStairLink* link = new (std::nothrow) NavStairLink{};
    if (!link) return 1;
    link->region = region;
    link->index = mesh.m_stairLinkCount;
    link->mapEdge = edge;
    float f = d > 0.0f ? -400.0f : 400.0f;
    link->corners[0] = at(start, bottomLine);
    link->corners[1] = at(start, bottomLine + f);
    link->corners[2] = at(end, bottomLine + f);
    link->corners[3] = at(end, bottomLine);
    link->midpoint = MakeVec3((link->corners[0].x + link->corners[2].x) * 0.5f,
                              (link->corners[0].y + link->corners[2].y) * 0.5f, z);
    float sign = end >= start ? 1.0f : -1.0f;
    link->direction = alongX ? MakeVec3(sign, 0, 0) : MakeVec3(0, sign, 0);
    link->boxMin = MakeVec3(1e23f, 1e23f, 1e23f);
    link->boxMax = MakeVec3(-1e23f, -1e23f, -1e23f);
    for (NavWaypoint* w : found) {
        if (!w) continue;
        link->AddWaypoint(w);
        link->boxMin = MakeVec3(std::fmin(link->boxMin.x, w->position.x), std::fmin(link->boxMin.y, w->position.y),
                                std::fmin(link->boxMin.z, w->position.z - 200.0f));
        link->boxMax = MakeVec3(std::fmax(link->boxMax.x, w->position.x), std::fmax(link->boxMax.y, w->position.y),
                                std::fmax(link->boxMax.z, w->position.z + 200.0f));
    }
    mesh.m_stairLinks[mesh.m_stairLinkCount++] = link;
    return 1;
}

int BuildCoveredRegions(CNavMesh& mesh, const int32_t* regions, int count) {
    if (mesh.m_waypointCount > 0) return 2;
    mesh.SetCoveredRegions(regions, count);
    for (int i = 0; i < mesh.m_coveredRegionCount; ++i) BuildRegionWaypoints(mesh, mesh.m_coveredRegions[i]);
    return 1;
}

int BuildRegionSet(CNavMesh& mesh, const int32_t* groups, int count) {
    if (mesh.m_waypointCount > 0 || !mesh.m_map) return 2;
    ZWMap& map = *mesh.m_map;
    const int groupCount = map.GetRectGroupCount();
    for (int k = 0; k < count; ++k)
        if (!groups || groups[k] < 0 || groups[k] >= groupCount) return 2;
    int32_t regions[kNavCoveredRegionSlots];
    int n = 0;
    for (int k = 0; k < count; ++k) {
        int uidCount = 0;
        const uint32_t* uids = map.GetRectGroupUids(groups[k], &uidCount);
        for (int u = 0; uids && u < uidCount; ++u) {
            if (uids[u] == 0 || uids[u] == 0xFFFFFFFFu) continue;
            int region = NavMap::RectRegion(map, map.FindIndexByUid(kUidRect, uids[u]));
            if (region < 0) continue;
            bool present = false;
            for (int j = 0; j < n && !present; ++j) present = regions[j] == region;
            if (present) continue;
            if (n >= kNavCoveredRegionSlots) {
                mesh.ReportFull(kNavFullRegions, "covered regions", kNavCoveredRegionSlots);
                break;
            }
            regions[n++] = region;
        }
    }
    return BuildCoveredRegions(mesh, regions, n);
}

void InstallBuildStages() { g_NavBuildStages = {AddObstacles, BuildWaterGraph}; }

int BuildRegionMesh(CNavMesh& mesh, ZWMap& map, int region, int noLiveActors) {
    ScopedLock lock(MapLock);
    mesh.SetMap(&map);
    const int32_t covered = region;
    mesh.SetCoveredRegions(&covered, 1);
    mesh.Clear();
    mesh.ClearWater();
    BuildRegionWaypoints(mesh, region);
    mesh.LinkWaypoints();
    BuildDoorsAndNeighbours(mesh);
    int ok = 1;
    if (!noLiveActors) {
        int result = g_NavBuildStages.obstacles ? g_NavBuildStages.obstacles(mesh, region) : 1;
        if (result == 1) PruneBlockedLinks(mesh);
        else ok = 0;
    }
    if (g_NavBuildStages.underwater) g_NavBuildStages.underwater(mesh, region);
    return ok;
}

}  // namespace NavMesh
