#include "ai/tactics/tactical_pois.h"

#include <cmath>
#include <new>

#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/team_manager.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

Vec4 V4(const Vec3& v, float w = 0.0f) { return Vec4{v.x, v.y, v.z, w}; }

const NavDoor* DoorOfEdge(const CNavMesh& mesh, int edge) {
    for (int i = 0; i < mesh.m_doorCount; ++i)
        if (mesh.m_doors[i] && mesh.m_doors[i]->mapEdge == edge) return mesh.m_doors[i];
    return nullptr;
}

// The placement word's 12-bit signed height adjustment (bits 16..27).
float PackedHeightAdjust(const ZWEdge& e) {
    int32_t v = int32_t((e.placement >> 16) & 0xFFFu);
    if (v & 0x800) v -= 0x1000;
    return float(v);
}

bool SameSpan(const TeamNavInfo& info, const Vec3& a, const Vec3& b) {
    for (int i = 0; i < info.poiCount; ++i) {
        const TeamPoi& p = *info.pois[i];
        if (p.cornerA.x == a.x && p.cornerA.y == a.y && p.cornerB.x == b.x && p.cornerB.y == b.y) return true;
    }
    return false;
}

TeamPoi* Append(TeamNavInfo& info) {
    if (info.poiCount >= kTeamPoiSlots) return nullptr;
    TeamPoi* p = new (std::nothrow) TeamPoi{};
    if (p) info.pois[info.poiCount++] = p;
    return p;
}

int RegionOfRectAt(ZWMap& map, const Vec3& p) { return NavMap::RectRegion(map, NavMap::RectAt(map, p)); }

void AddDoor(TeamNavInfo& info, ZWMap& map, int ei, const ZWEdge& e, const NavDoor& door) {
    Vec3 a, b;
    map.GetEdgeAssetSpan(ei, 0.0f, a, b);
    const float h = NavMap::EndHeight(e) - PackedHeightAdjust(e);
    a.z = b.z = h;
    if (SameSpan(info, a, b)) return;
    const Vec3 centre = MakeVec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, h);
    if (!IsPointClearOfAiBlockers(map, centre, door.regionA) || !IsPointClearOfAiBlockers(map, centre, door.regionB))
        return;
    TeamPoi* p = Append(info);
    if (!p) return;
    const float z = door.centre.z;
    p->kind = kTeamPoiDoor;
    p->cornerA = V4(MakeVec3(a.x, a.y, z));
    p->centre = V4(MakeVec3(centre.x, centre.y, z));
    p->cornerB = V4(MakeVec3(b.x, b.y, z));
    p->normal = door.direction;
    p->firstRegion = door.regionA;
    p->secondRegion = door.regionB;
    p->markerUid = 0;
    const Vec3 probe = MakeVec3(centre.x + 50.0f * p->normal.x, centre.y + 50.0f * p->normal.y,
                                centre.z + 50.0f * p->normal.z);
    const int there = map.GetRegionAtFocus(probe);
    if (there != -1 && there != door.regionA) p->normal = Vec4{-p->normal.x, -p->normal.y, -p->normal.z, -p->normal.w};
}

void AddWindow(TeamNavInfo& info, ZWMap& map, int ei) {
    Vec3 a, b;
    map.GetEdgeAssetSpan(ei, 0.0f, a, b);
    const Vec3 m = MakeVec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
    Vec3 dir;
    if (a.x == b.x) dir = b.y > a.y ? MakeVec3(1, 0, 0) : MakeVec3(-1, 0, 0);
    else dir = a.x < b.x ? MakeVec3(0, -1, 0) : MakeVec3(0, 1, 0);
    const int r1 = RegionOfRectAt(map, Vec3Add(m, Vec3Scale(dir, 5.0f)));
    const int r2 = RegionOfRectAt(map, Vec3Sub(m, Vec3Scale(dir, 5.0f)));
    if (!IsPointClearOfAiBlockers(map, m, r1) || !IsPointClearOfAiBlockers(map, m, r2)) return;
    TeamPoi* p = Append(info);
    if (!p) return;
    p->kind = kTeamPoiWindow;
    p->cornerA = V4(a), p->centre = V4(m), p->cornerB = V4(b);
    p->normal = V4(dir);
    p->firstRegion = r1, p->secondRegion = r2;
    p->markerUid = 0;
}

// The coordinate of the rectangle's side the edge's side number selects: 0 low x, 1 low y, 2 high x, 3 high y.
float SideCoordinate(const ZWRect& r, int side) {
    switch (side) {
    case 0: return std::fmin(r.x1, r.x2);
    case 1: return std::fmin(r.y1, r.y2);
    case 2: return std::fmax(r.x1, r.x2);
    default: return std::fmax(r.y1, r.y2);
    }
}

}  // namespace

TeamNavInfo::~TeamNavInfo() {
    FreePois();
    FreeStairZones();
}

void TeamNavInfo::FreePois() {
    for (int i = 0; i < poiCount; ++i) delete pois[i], pois[i] = nullptr;
    poiCount = 0;
}

void TeamNavInfo::FreeStairZones() {
    for (int i = 0; i < stairZoneCount; ++i) delete stairZones[i], stairZones[i] = nullptr;
    stairZoneCount = 0;
}

void BuildTeamPois(TeamNavInfo& info) {
    info.FreePois();
    if (info.mesh && info.mesh->GetMap())
        for (int i = 0; i < info.mesh->m_coveredRegionCount; ++i)
            AddRegionPois(*info.mesh, info, info.mesh->m_coveredRegions[i]);
    BuildStairZones(info);
}

void AddRegionPois(CNavMesh& mesh, TeamNavInfo& info, int region) {
    ZWMap* mp = mesh.GetMap();
    if (!mp) return;
    ZWMap& map = *mp;
    NavMap::ForEachRegionEdge(map, region, [&](int ei, const ZWEdge& e) {
        if (info.poiCount >= kTeamPoiSlots) return false;
        if (!NavMap::HasAsset(e)) return true;
        // A window is a door asset of the window kind here: the door link of the rule is a door asset of another kind.
        if (NavMap::IsWindow(map, e)) {
            AddWindow(info, map, ei);
        } else if (NavMap::HasDoorLink(e)) {
            if (const NavDoor* door = DoorOfEdge(mesh, ei)) AddDoor(info, map, ei, e, *door);
        }
        return true;
    });
    const int n = map.GetAreaTriggerCount(region);
    for (int i = 0; i < n && info.poiCount < kTeamPoiSlots; ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (!t || !(t->flags & kTriggerAiMarker)) continue;
        TeamPoi* p = Append(info);
        if (!p) break;
        const Vec4 mid{(t->boxMin.x + t->boxMax.x) * 0.5f, (t->boxMin.y + t->boxMax.y) * 0.5f,
                       (t->boxMin.z + t->boxMax.z) * 0.5f, 0.0f};
        p->kind = kTeamPoiMarker;
        p->cornerA = p->centre = p->cornerB = mid;
        p->normal = Vec4{0, 0, 0, 0};
        p->firstRegion = region, p->secondRegion = -1;
        p->markerUid = t->uid;
    }
}

void BuildStairZones(TeamNavInfo& info) {
    info.FreeStairZones();
    const CNavMesh* mesh = info.mesh;
    ZWMap* map = mesh ? mesh->GetMap() : nullptr;
    if (!map) return;
    for (int i = 0; i < mesh->m_waypointCount; ++i) {
        const NavWaypoint* w = mesh->m_waypoints[i];
        if (!w) continue;
        for (int k = 0; k < kNavLinkSlots && w->links[k]; ++k) {
            const NavWaypoint* l = w->links[k];
            const bool y = w->type == WPType_StairsBottomY && l->type == WPType_StairsBottomY &&
                           w->position.x == l->position.x && w->firstMapEdge == l->firstMapEdge;
            const bool x = w->type == WPType_StairsBottomX && l->type == WPType_StairsBottomX &&
                           w->position.y == l->position.y && w->secondMapEdge == l->secondMapEdge;
            if ((!x && !y) || info.stairZoneCount >= kTeamStairZoneSlots) continue;
            auto* z = new (std::nothrow) TeamStairZone{};
            if (!z) return;
            const Vec3& a = w->position;
            const Vec3& b = l->position;
            z->min = Vec4{std::fmin(a.x, b.x) - 100.0f, std::fmin(a.y, b.y) - 100.0f, b.z, 0.0f};
            z->max = Vec4{std::fmax(a.x, b.x) + 100.0f, std::fmax(a.y, b.y) + 100.0f, b.z, 0.0f};
            z->direction = y ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0};
            const ZWEdge* e = map->GetEdge(y ? w->firstMapEdge : w->secondMapEdge);
            if (e && e->rect) {
                const float u = SideCoordinate(*e->rect, e->side);
                if (y && u < z->min.x) z->direction = Vec4{-1, 0, 0, 0};
                if (x && u < z->min.y) z->direction = Vec4{0, -1, 0, 0};
            }
            info.stairZones[info.stairZoneCount++] = z;
        }
    }
}

Vec4 GetPoiPoint(const TeamNavInfo& info, int i, int which, int region, float d) {
    if (i < 0 || i >= info.poiCount || !info.pois[i]) return Vec4{0, 0, 0, 0};
    const TeamPoi& p = *info.pois[i];
    const Vec4 base = which == 1 ? p.centre : which == 2 ? p.cornerB : p.cornerA;
    if (region < 0 || p.kind == kTeamPoiMarker) return base;
    const Vec4 q{base.x + d * p.normal.x, base.y + d * p.normal.y, base.z + d * p.normal.z, base.w + d * p.normal.w};
    ZWMap* map = info.mesh ? info.mesh->GetMap() : nullptr;
    if (map && map->GetRectRegion(map->FindRectBelowPoint(MakeVec3(q.x, q.y, q.z), map->m_defaultRangeLow,
                                                          map->m_defaultRangeHigh)) == region)
        return q;
    return Vec4{base.x - d * p.normal.x, base.y - d * p.normal.y, base.z - d * p.normal.z, 0.0f};
}

int32_t FindMarkerPoi(const TeamNavInfo& info, uint32_t triggerUid) {
    for (int32_t i = 0; triggerUid != 0 && i < info.poiCount; ++i)
        if (info.pois[i] && info.pois[i]->kind == kTeamPoiMarker && info.pois[i]->markerUid == triggerUid) return i;
    return -1;
}

bool IsPointClearOfAiBlockers(ZWMap& map, const Vec3& p, int region) {
    const int n = map.GetAreaTriggerCount(region);
    for (int i = 0; i < n; ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (!t || !(t->flags & kTriggerAiBlocker)) continue;
        const float cx = (t->boxMin.x + t->boxMax.x) * 0.5f, cy = (t->boxMin.y + t->boxMax.y) * 0.5f;
        const float hx = std::fabs(t->boxMax.x - t->boxMin.x) * 0.5f, hy = std::fabs(t->boxMax.y - t->boxMin.y) * 0.5f;
        const float g = GetFloorHeightAt(map, p);
        if (std::fabs(p.x - cx) <= hx + 40.0f && std::fabs(p.y - cy) <= hy + 40.0f && g - 180.0f <= p.z && p.z <= g)
            return false;
    }
    return true;
}

float GetFloorHeightAt(ZWMap& map, const Vec3& p) {
    const ZWRect* r = map.GetRect(map.FindRectBelowPoint(p, p.z - 2.0f, p.z + 2.0f));
    return r ? NavMap::Floor(*r) : 0.0f;
}

TeamNavInfo* TeamNavInfoOf(const CTeamManager& team) {
    if (team.Activation() != CTeamManager::kTeamActive || !team.m_pNavMeshBuffers) return nullptr;
    return team.m_pNavMeshBuffers->info;
}
