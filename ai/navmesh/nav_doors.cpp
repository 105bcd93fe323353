// Door records and neighbour regions of a mesh's covered regions, and the pruning of links that
// the obstacles of the mesh now block.
#include <cmath>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_queries.h"
#include "app/core/thread.h"

namespace NavMesh {

namespace {

void AppendOnce(KLTArrayOf<int32_t>& list, int32_t region) {
    for (int i = 0; i < list.Count(); ++i)
        if (*list.At(i) == region) return;
    list.PushBack(region);
}

// Fills door record d for door edge e between regions ra and rb.
void FillDoor(CNavMesh& mesh, NavDoor& d, int index, int edge, const ZWEdge& e, int ra, int rb) {
    ZWMap& map = *mesh.m_map;
    Vec3 lo, hi;
    map.GetEdgeAssetSpan(edge, 0.0f, lo, hi);
    d = {};
    d.index = index;
    d.mapEdge = edge;
    d.regionA = ra;
    d.regionB = rb;
    float offset = float(int32_t(e.placement << 4) >> 20);
    d.centre = MakeVec3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, NavMap::EndHeight(e) - offset);
    d.width = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y));
    d.usedBy = -1;
    for (int i = 0; i < kNavDoorWaypointSlots; ++i) d.waypoints[i] = -1;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        const NavWaypoint* w = mesh.m_waypoints[i];
        if (w->type != WPType_DoorX && w->type != WPType_DoorY) continue;
        for (const Vec3& corner : {lo, hi}) {
            Vec3 c = MakeVec3(corner.x, corner.y, d.centre.z);
            if (Vec3LengthSquared(Vec3Sub(w->position, c)) < 2025.0f && d.waypointCount < kNavDoorWaypointSlots)
                d.waypoints[d.waypointCount++] = i;
        }
    }
    const ZWEdgeDesc* attachment = NavMap::Attachment(map, e);
    d.closed = attachment && attachment->state == 1 ? 1 : 0;
    bool alongX = NavMap::RunsAlongX(e.side);
    Vec3 probe = alongX ? MakeVec3(d.centre.x, d.centre.y - 20.0f, d.centre.z)
                        : MakeVec3(d.centre.x - 20.0f, d.centre.y, d.centre.z);
    int probeRegion = NavMap::RectRegion(map, NavMap::RectAtWindow(map, probe, d.centre.z - 2.0f, d.centre.z + 2.0f));
    float across = probeRegion != ra ? 1.0f : -1.0f;
    d.direction = alongX ? Vec4{0, across, 0, 0} : Vec4{across, 0, 0, 0};
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint* w = mesh.m_waypoints[i];
        if ((w->type == WPType_DoorX && w->firstMapEdge == edge) || (w->type == WPType_DoorY && w->secondMapEdge == edge))
            w->door = &d;
    }
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        NavEdge* b = mesh.m_edges[i];
        if ((b->kind & 1) && b->waypointA && (b->waypointA->firstMapEdge == edge || b->waypointA->secondMapEdge == edge))
            b->door = &d;
    }
    d.attachment = attachment;
}

bool IsSuspectType(int type) {
    return type == WPType_Dynamic || IsStairBottomType(type) || IsStairSurroundType(type) || type == WPType_ContentCorner;
}

}  // namespace

void BuildDoorsAndNeighbours(CNavMesh& mesh) {
    if (!mesh.m_map) return;
    ZWMap& map = *mesh.m_map;
    for (int c = 0; c < mesh.m_coveredRegionCount; ++c) {
        int region = mesh.m_coveredRegions[c];
        KLTArrayOf<int32_t>& neighbours = mesh.m_regionNeighbours[c];
        neighbours.Clear();
        NavMap::ForEachRegionEdge(map, region, [&](int i, const ZWEdge& e) {
            int ra = NavMap::RectRegion(map, e.rectIndex), rb = NavMap::RectRegion(map, e.neighbourRect);
            AppendOnce(neighbours, ra != region ? ra : rb);
            if (!NavMap::HasDoorLink(e) || !NavMap::HasAsset(e)) return true;
            if (mesh.m_doorCount >= kNavMaxDoors) {
                mesh.ReportFull(kNavFullDoors, "door", kNavMaxDoors);
                return false;
            }
            // A slot keeps its pooled record across rebuilds.
            int slot = mesh.m_doorCount;
            if (!mesh.m_doors[slot]) mesh.m_doors[slot] = NavDoorPool::Alloc();
            if (!mesh.m_doors[slot]) return false;
            FillDoor(mesh, *mesh.m_doors[slot], slot, i, e, ra, rb);
            ++mesh.m_doorCount;
            return true;
        });
        for (int i = 0; i < mesh.m_waypointCount; ++i) mesh.m_waypoints[i]->UpdatePathOffset();
    }
}

void PruneBlockedLinks(CNavMesh& mesh) {
    if (!mesh.m_map) return;
    ZWMap& map = *mesh.m_map;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& w = *mesh.m_waypoints[i];
        Vec3 probe = w.ProbePoint();
        w.awayFromDoorways = IsPointAwayFromDoorways(map, w.region, probe) ? 1 : 0;
        w.outsideMesh = mesh.IsPointOutsideMesh(w.region, probe) ? 1 : 0;
    }
    auto suspect = [](const NavWaypoint& w) { return IsSuspectType(w.type) && (!w.awayFromDoorways || w.outsideMesh); };
    for (int i = 0; i < mesh.m_staticWaypointCount && i < mesh.m_waypointCount; ++i) {
        NavWaypoint& a = *mesh.m_waypoints[i];
        Vec3 pa = a.ProbePoint();
        for (int k = 0; k < kNavLinkSlots && a.links[k];) {
            const NavWaypoint& b = *a.links[k];
            bool keep;
            if (IsStairsType(a.type) && IsStairsType(b.type) && a.stairLink == b.stairLink) keep = true;
            else if ((a.type == WPType_DoorX || a.type == WPType_DoorY) && b.type == a.type &&
                     a.firstMapEdge == b.firstMapEdge && a.secondMapEdge == b.secondMapEdge)
                keep = true;
            else if (suspect(a) || suspect(b)) keep = false;
            else {
                Vec3 pb = b.ProbePoint();
                keep = mesh.TestRayPoints(&pa, &pb, 0, 0, 1.0f, nullptr) != 0 ||
                       (a.type == WPType_ContentCorner && b.type == WPType_ContentCorner && a.contentGroup == b.contentGroup);
            }
            if (keep) {
                ++k;
                continue;
            }
            for (int m = k; m < kNavLinkSlots - 1; ++m) a.links[m] = a.links[m + 1];
            a.links[kNavLinkSlots - 1] = nullptr;
        }
    }
    ListOpeningEdges(mesh);
    mesh.m_buildStamp = ReadPerformanceCounter();
}

}  // namespace NavMesh
