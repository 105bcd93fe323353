// The obstacle stage of a region build: what stands on the floor and may move (placed content,
// obstacle triggers, dynamic object groups, active box volumes, sound-event spheres) becomes
// obstacle boxes, stair links get their surrounds, and the new waypoints are linked. The stage
// first removes what an earlier run made, so running it again gives the same mesh.
#include <chrono>
#include <cmath>
#include <thread>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/actors/actor_manager.h"
#include "game/dynamic_objects.h"
#include "models/instances/model_transforms.h"
#include "world/map.h"

namespace {

using NavMap::Floor;

constexpr int kItemLockTries = 8;
constexpr int kItemLockWaitMs = 20;
constexpr int kMaxMergedBoxes = 32;
constexpr uint32_t kAssetNeverObstacle = 0x200;
constexpr uint32_t kContentNotObstacle = 0x4 | 0x200;

bool MadeByStage(int type) {
    return type == WPType_Dynamic || type == WPType_Vault || NavMesh::IsStairSurroundType(type);
}

// Step 1: no waypoint, edge, door record, stair link or list names anything an earlier run made.
void RemoveStageRecords(CNavMesh& mesh) {
    bool edgeGone[kNavEdgeSlots] = {};
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        edgeGone[i] = (e.kind & kNavObstacleEdge) || (e.waypointA && MadeByStage(e.waypointA->type)) ||
                      (e.waypointB && MadeByStage(e.waypointB->type));
    }
    auto gone = [&](const NavEdge* e) {
        int i = mesh.EdgeIndex(e);
        return i >= 0 && edgeGone[i];
    };
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& w = *mesh.m_waypoints[i];
        int kept = 0;
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k)
            if (!MadeByStage(w.links[k]->type)) w.links[kept++] = w.links[k];
        for (int k = kept; k < kNavLinkSlots; ++k) w.links[k] = nullptr;
        for (NavEdge*& slot : w.wallEdges)
            if (slot && gone(slot)) slot = nullptr;
    }
    int openings = 0;
    for (int i = 0; i < mesh.m_openingEdgeCount; ++i)
        if (!gone(mesh.m_openingEdges[i])) mesh.m_openingEdges[openings++] = mesh.m_openingEdges[i];
    for (int i = openings; i < mesh.m_openingEdgeCount; ++i) mesh.m_openingEdges[i] = nullptr;
    mesh.m_openingEdgeCount = openings;
    int edges = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        NavEdge* e = mesh.m_edges[i];
        if (!edgeGone[i]) {
            if (e->previous && gone(e->previous)) e->previous = nullptr;
            if (e->next && gone(e->next)) e->next = nullptr;
        }
    }
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        NavEdge* e = mesh.m_edges[i];
        mesh.m_edges[i] = nullptr;
        if (edgeGone[i]) NavEdgePool::Free(e);
        else mesh.m_edges[edges++] = e;
    }
    mesh.m_edgeCount = edges;

    int renumbered[kNavWaypointSlots];
    int waypoints = 0;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint* w = mesh.m_waypoints[i];
        mesh.m_waypoints[i] = nullptr;
        if (MadeByStage(w->type)) {
            renumbered[i] = -1;
            NavWaypointPool::Free(w);
            continue;
        }
        renumbered[i] = waypoints;
        w->index = waypoints;
        mesh.m_waypoints[waypoints++] = w;
    }
    const int before = mesh.m_waypointCount;
    mesh.m_waypointCount = waypoints;
    for (int d = 0; d < mesh.m_doorCount; ++d) {
        NavDoor& door = *mesh.m_doors[d];
        int kept = 0;
        for (int k = 0; k < door.waypointCount && k < kNavDoorWaypointSlots; ++k) {
            int i = door.waypoints[k];
            if (i >= 0 && i < before && renumbered[i] >= 0) door.waypoints[kept++] = renumbered[i];
        }
        for (int k = kept; k < kNavDoorWaypointSlots; ++k) door.waypoints[k] = -1;
        door.waypointCount = kept;
    }
    if (mesh.m_staticWaypointCount > waypoints) mesh.m_staticWaypointCount = waypoints;
    mesh.m_edgeScanCursor.store(0);
    mesh.InvalidateStairSurroundList();
}

struct PlayerZone {
    bool set = false;
    uint32_t flags = 0;
    Vec3 lo, hi;
    // Without a zone everything is inside.
    bool Holds(const Vec3& p) const { return !set || NavMesh::IsInsideTriggerShape(flags, lo, hi, p); }
};
void TriggerBox(const AreaTrigger& t, Vec3& lo, Vec3& hi) { lo = Vec3FromVec4(t.boxMin), hi = Vec3FromVec4(t.boxMax); }

// Step 2: the obstacle-zone trigger of an active region holding the player; the last one found.
PlayerZone FindPlayerZone(ZWMap& map) {
    PlayerZone zone;
    const CActor* player = NavGame::GetPlayerActor();
    if (!player) return zone;
    const Vec3 p = player->GetPosition();
    int32_t regions[NavGame::kMaxActiveRegions];
    int n = NavGame::GetActiveRegions(regions, NavGame::kMaxActiveRegions);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < map.GetAreaTriggerCount(regions[k]); ++i) {
            const AreaTrigger* t = map.GetAreaTrigger(regions[k], i);
            Vec3 lo, hi;
            if (!t || !(t->flags & kNavTriggerObstacleZone)) continue;
            TriggerBox(*t, lo, hi);
            if (!NavMesh::IsTriggerBoxUsable(*t) || !NavMesh::IsInsideTriggerShape(t->flags, lo, hi, p)) continue;
            zone.set = true, zone.flags = t->flags, zone.lo = lo, zone.hi = hi;
        }
    return zone;
}

bool TakeItemLock(ZWMap& map) {
    for (int attempt = 0; attempt < kItemLockTries; ++attempt) {
        if (NavGame::TryItemLock(map)) return true;
        if (g_NavLockRetrySleep) g_NavLockRetrySleep(kItemLockWaitMs);
        else std::this_thread::sleep_for(std::chrono::milliseconds(kItemLockWaitMs));
    }
    return false;
}

int RegionOfPoint(ZWMap& map, const Vec3& p) { return NavMap::RectRegion(map, NavMap::RectAt(map, p)); }

// The floor of the rectangle below p within 2 units of the height, 0 when none.
float FloorBelow(ZWMap& map, const Vec3& p) {
    const ZWRect* r = map.GetRect(NavMap::RectBelowWindow(map, p, p.z - 2.0f, p.z + 2.0f));
    return r ? Floor(*r) : 0.0f;
}

// An axis-aligned obstacle box of the half sizes around the centre, with its footprint test.
void AddAlignedObstacle(CNavMesh& mesh, const Vec3& centre, const Vec3& half, float floor, int32_t source) {
    static const Vec3 kAxes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Vec3 corners[8];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), kAxes, half, corners);
    NavMesh::AddObstacleBox(mesh, corners, floor, nullptr, -1, 0.0f, false, source, centre);
}

// The footprint of a floor box of half sizes hx, hy lies inside one obstacle trigger.
bool FootprintInTrigger(CNavMesh& mesh, const Vec3& c, float hx, float hy, float floor) {
    const Vec3 fp[4] = {MakeVec3(c.x - hx, c.y - hy, floor), MakeVec3(c.x + hx, c.y - hy, floor),
                        MakeVec3(c.x + hx, c.y + hy, floor), MakeVec3(c.x - hx, c.y + hy, floor)};
    return NavMesh::IsFootprintInNoWaypointTrigger(mesh, fp);
}

// Step 4.
void AddContentObstacle(CNavMesh& mesh, ZWMap& map, int region, ZWContent& c, const PlayerZone& zone) {
    const Vec3 pos = Vec3FromVec4(c.position);
    if (!zone.Holds(pos)) return;
    const ZWAsset* asset = NavMesh::ContentAsset(map, c);
    if (!asset || (asset->flags & kAssetNeverObstacle) || !(asset->flags & 3u)) return;
    // The content's model instance is its asset's model as placed (the alternate model included).
    const uint32_t model = c.modelInstance;
    Vec4 size4;
    if (!model || !GetModelInstanceBoundsSize(ModelInstanceHandle(model), size4)) return;
    const Vec3 size = MakeVec3(std::fabs(size4.x), std::fabs(size4.y), std::fabs(size4.z));
    if (size.x < 5.0f || size.y < 5.0f || size.z < 5.0f || (c.flags & kContentNotObstacle)) return;

    Vec3 axes[3];
    NavMesh::ContentAxes(c, axes);
    const float floor = FloorBelow(map, pos);
    const float vertical = std::fabs(size.x * axes[0].z + size.y * axes[1].z + size.z * axes[2].z);
    if (std::fabs(pos.z + 0.5f * vertical - floor) > 80.0f) return;
    // Small on the floor: the rotated bounds' extents along x and y.
    const float extentX = std::fabs(size.x * axes[0].x) + std::fabs(size.y * axes[1].x) + std::fabs(size.z * axes[2].x);
    const float extentY = std::fabs(size.x * axes[0].y) + std::fabs(size.y * axes[1].y) + std::fabs(size.z * axes[2].y);
    if (extentX < 40.0f && extentY < 40.0f &&
        !NavMesh::IsPointAwayFromDoorways(map, region, MakeVec3(pos.x, pos.y, floor)))
        return;

    const Vec3 half = Vec3Scale(size, 0.5f);
    Vec3 bounds[8], footprint[4];
    NavMesh::MakeBoxCorners(pos, axes, half, bounds);
    float top = bounds[0].z, bottom = bounds[0].z;
    for (const Vec3& b : bounds) top = std::fmin(top, b.z), bottom = std::fmax(bottom, b.z);
    if (!NavMesh::SliceBoxFootprint(bounds, top, bottom, footprint)) return;
    for (Vec3& p : footprint) p.z = floor;
    if (NavMesh::IsFootprintInNoWaypointTrigger(mesh, footprint)) return;

    Vec3 box[8];
    NavMesh::MakeBoxCorners(MakeVec3(0, 0, 0), axes, MakeVec3(half.x + 40.0f, half.y + 40.0f, half.z + 40.0f), box);
    float lowest = box[0].z, highest = box[0].z;
    for (const Vec3& b : box) lowest = std::fmin(lowest, b.z), highest = std::fmax(highest, b.z);
    const float height = (highest - lowest) - 80.0f;
    if (height < 25.0f) return;
    bool large = size.x >= 50.0f || size.y >= 50.0f || size.z >= 50.0f;
    if (large && std::fabs(axes[0].z) <= 0.98f && std::fabs(axes[1].z) <= 0.98f && std::fabs(axes[2].z) <= 0.98f)
        large = false;
    NavMesh::AddObstacleBox(mesh, box, floor, asset, int32_t(c.uid), height, large, kNavSourceContent, pos);
}

// Step 6: the valid parts' boxes of a group, merged where a part's centre falls inside them.
int MergeGroupParts(const DynamicObjectLists& lists, const DynamicObjectGroup& g, Vec3 lo[], Vec3 hi[]) {
    int n = 0;
    for (int k = 0; k < g.parts.Count(); ++k) {
        const DynamicLinkedObject* o = ValidPartObject(lists, *g.parts.At(k));
        if (!o || !NavMesh::IsBoxUsable(o->boxMin, o->boxMax)) continue;
        const float cx = (o->boxMin.x + o->boxMax.x) * 0.5f, cy = (o->boxMin.y + o->boxMax.y) * 0.5f;
        bool merged = false;
        for (int b = 0; b < n; ++b) {
            if (cx < lo[b].x || cx > hi[b].x || cy < lo[b].y || cy > hi[b].y) continue;
            lo[b].x = std::fmin(lo[b].x, o->boxMin.x), lo[b].y = std::fmin(lo[b].y, o->boxMin.y);
            hi[b].x = std::fmax(hi[b].x, o->boxMax.x), hi[b].y = std::fmax(hi[b].y, o->boxMax.y);
            merged = true;
        }
        if (merged || n >= kMaxMergedBoxes) continue;
        lo[n] = o->boxMin, hi[n] = o->boxMax;
        ++n;
    }
    return n;
}

// Steps 6 to 8, under the dynamic-object lock.
void AddDynamicObstacles(CNavMesh& mesh, ZWMap& map, int region, const PlayerZone& zone) {
    const DynamicObjectLists& lists = DynamicObjects();
    for (int i = 0; i < lists.groups.Count(); ++i) {
        const DynamicObjectGroup* g = *lists.groups.At(i);
        if (!g || !g->active || !(g->state & kDynamicGroupTakesPart)) continue;
        Vec3 lo[kMaxMergedBoxes], hi[kMaxMergedBoxes];
        const int n = MergeGroupParts(lists, *g, lo, hi);
        for (int b = 0; b < n; ++b) {
            // Its centre at the height of its lowest point (the larger z).
            const Vec3 c = MakeVec3((lo[b].x + hi[b].x) * 0.5f, (lo[b].y + hi[b].y) * 0.5f, hi[b].z);
            if (!zone.Holds(c) || RegionOfPoint(map, c) != region) continue;
            const float floor = FloorBelow(map, MakeVec3(c.x, c.y, c.z - 50.0f));
            const float hx = (hi[b].x - lo[b].x) * 0.5f, hy = (hi[b].y - lo[b].y) * 0.5f;
            if (FootprintInTrigger(mesh, c, hx, hy, floor)) continue;
            AddAlignedObstacle(mesh, c, MakeVec3(hx + 60.0f, hy + 60.0f, 60.0f), floor, kNavSourceDynamic);
        }
    }
    for (int i = 0; i < lists.boxVolumes.Count(); ++i) {
        const ActiveBoxVolume* v = *lists.boxVolumes.At(i);
        if (!v || !v->active || v->kind == 0 || v->kind == 5 || !(Vec3LengthSquared(v->halfExtents) >= 1.0f)) continue;
        const Vec3 c = v->centre, h = v->halfExtents;
        if (!NavMesh::IsBoxUsable(Vec3Sub(c, h), Vec3Add(c, h))) continue;
        if (!zone.Holds(c) || RegionOfPoint(map, c) != region) continue;
        const float floor = FloorBelow(map, MakeVec3(c.x, c.y, c.z - 50.0f));
        if (c.z + h.z < floor - 220.0f || FootprintInTrigger(mesh, c, h.x, h.y, floor)) continue;
        AddAlignedObstacle(mesh, c, MakeVec3(h.x + 40.0f, h.y + 40.0f, h.z + 40.0f), floor, kNavSourceDynamic);
    }
    for (int slot = 0; slot < NavGame::kSoundEventSlots; ++slot) {
        Vec3 c;
        float r;
        NavGame::GetSoundEventSphere(slot, &c, &r);
        if (!(Vec3LengthSquared(c) >= 1.0f) || !std::isfinite(r) || r < 0.0f || RegionOfPoint(map, c) != region) continue;
        const float floor = FloorBelow(map, MakeVec3(c.x, c.y, c.z - 50.0f));
        if (c.z + r < floor - 220.0f || FootprintInTrigger(mesh, c, r, r, floor)) continue;
        AddAlignedObstacle(mesh, c, MakeVec3(r + 40.0f, r + 40.0f, r + 40.0f), floor, kNavSourceSphere);
    }
}

// Step 9: three thin boxes along the outer sides of each flight's footprint.
void AddStairSurrounds(CNavMesh& mesh, int region) {
    for (int i = 0; i < mesh.m_stairLinkCount; ++i) {
        const NavStairLink* link = mesh.m_stairLinks[i];
        if (!link || link->region != region) continue;
        const float z = link->corners[0].z;
        for (int side = 0; side < 3; ++side) {
            const Vec3 &a = link->corners[side], &b = link->corners[side + 1];
            const float x0 = std::fmin(a.x, b.x) - 10.0f, x1 = std::fmax(a.x, b.x) + 10.0f;
            const float y0 = std::fmin(a.y, b.y) - 10.0f, y1 = std::fmax(a.y, b.y) + 10.0f;
            const Vec3 quad[4] = {MakeVec3(x0, y0, z), MakeVec3(x1, y0, z), MakeVec3(x1, y1, z), MakeVec3(x0, y1, z)};
            NavMesh::AddStairSurroundBox(mesh, quad, z);
        }
    }
}

void ProbeFlags(CNavMesh& mesh, NavWaypoint& w) {
    if (w.probeFlagsSet) return;
    const Vec3 probe = w.ProbePoint();
    w.awayFromDoorways = NavMesh::IsPointAwayFromDoorways(*mesh.m_map, w.region, probe) ? 1 : 0;
    w.outsideMesh = mesh.IsPointOutsideMesh(w.region, probe) ? 1 : 0;
    w.probeFlagsSet = 1;
}

void PutLink(NavWaypoint& w, NavWaypoint* n) {
    for (NavWaypoint*& slot : w.links)
        if (!slot) {
            slot = n;
            return;
        }
    w.links[0] = n;
}

// Step 11.
void LinkStageWaypoints(CNavMesh& mesh) {
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& a = *mesh.m_waypoints[i];
        a.UpdatePathOffset();
        Vec3 pa = a.ProbePoint();
        ProbeFlags(mesh, a);
        if (!a.awayFromDoorways || a.outsideMesh) continue;
        for (int j = i + 1; j < mesh.m_waypointCount; ++j) {
            NavWaypoint& b = *mesh.m_waypoints[j];
            b.UpdatePathOffset();
            if (b.region != a.region || a.HasLink(&b)) continue;
            Vec3 pb = b.ProbePoint();
            ProbeFlags(mesh, b);
            if (!b.awayFromDoorways || b.outsideMesh) continue;
            const bool group = (a.type == WPType_Vault && b.type == WPType_Vault) || (a.type == WPType_Ladder && b.type == WPType_Ladder);
            if ((group && a.contentGroup == b.contentGroup) || mesh.TestRayPoints(&pa, &pb, 0, 0, 1.0f, nullptr)) {
                PutLink(a, &b);
                PutLink(b, &a);
            }
        }
    }
}

}  // namespace

namespace NavMesh {

int AddObstacles(CNavMesh& mesh, int region) {
    if (!mesh.m_map) return 1;
    ZWMap& map = *mesh.m_map;
    RemoveStageRecords(mesh);
    const PlayerZone zone = FindPlayerZone(map);
    if (!TakeItemLock(map)) return 2;
    if (region >= 0) {
        if (const ZWRegion* r = map.GetRegion(region))
            for (int k = 0; k < r->content.Count(); ++k)
                if (ZWContent* c = map.GetContent(*r->content.At(k))) AddContentObstacle(mesh, map, region, *c, zone);
        for (int i = 0; i < map.GetAreaTriggerCount(region); ++i) {
            const AreaTrigger* t = map.GetAreaTrigger(region, i);
            Vec3 lo, hi;
            if (!t || !(t->flags & kNavTriggerObstacle)) continue;
            TriggerBox(*t, lo, hi);
            if (!IsTriggerBoxUsable(*t)) continue;
            const Vec3 c = Vec3Scale(Vec3Add(lo, hi), 0.5f);
            const Vec3 half = Vec3Scale(Vec3Sub(hi, lo), 0.5f);
            AddAlignedObstacle(mesh, c, MakeVec3(half.x + 40.0f, half.y + 40.0f, half.z + 40.0f), FloorBelow(map, c),
                               kNavSourceTrigger);
        }
        if (DynamicObjectLock.TryEnter()) {
            AddDynamicObstacles(mesh, map, region, zone);
            DynamicObjectLock.Leave();
        }
        AddStairSurrounds(mesh, region);
    }
    NavGame::ReleaseItemLock(map);
    LinkStageWaypoints(mesh);
    return 1;
}

}  // namespace NavMesh
