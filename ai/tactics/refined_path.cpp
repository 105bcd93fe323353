#include "ai/tactics/refined_path.h"

#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "world/map.h"

int RegionUnderPathPoint(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    if (!map) return -1;
    // One unit up from the floor point (z grows downwards): the rectangle whose floor the point lies on.
    const Vec3 probe = MakeVec3(p.x, p.y, p.z - 1.0f);
    const int rect = map->FindRectAtPoint(probe, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    return rect < 0 ? -1 : map->GetRectRegion(rect);
}

bool FindRefinedPath(CNavMesh* const& mesh, NavPath& out, NavPathRequest request) {
    if (!mesh) return false;
    NavPath a, b;  // both released on every way out
    if (!mesh->FindPath(request, a) || a.Count() == 0) return false;
    mesh->PushPathAwayFromWalls(a);
    const int n = a.Count();
    const int region = RegionUnderPathPoint(a.At(n - 1)->position);
    // The earliest point of the unbroken run at the start end that lies in the start region.
    int s = n - 1;
    while (s > 0 && RegionUnderPathPoint(a.At(s - 1)->position) == region) --s;
    CNavMesh* own = region >= 0 ? GetRegionNavMesh(region) : nullptr;
    if (!own) return false;
    request.end = a.At(s)->position;
    if (!own->FindPath(request, b)) return false;
    own->PushPathAwayFromWalls(b);
    out.Clear();
    for (int i = 0; i < s; ++i) out.Append(*a.At(i));
    // The region's search draws a goal that lies in an obstacle's band (a crate beside it, a mover passing over it)
    // out onto its floor: the team's point stays the end, so the walk still ends where it was asked to.
    // (A search's own end carries no direction; a partial route's last waypoint does and is kept as it is.)
    const NavPathPoint* joined = b.Count() > 0 ? b.At(0) : nullptr;
    const Vec4 d = joined ? joined->direction : Vec4{};
    if (joined && d.x == 0.0f && d.y == 0.0f && d.z == 0.0f &&
        (joined->position.x != request.end.x || joined->position.y != request.end.y))
        out.Append(*a.At(s));
    out.AppendAll(b);
    return !(request.maxLength > 0.0f && out.Length() > request.maxLength);
}
