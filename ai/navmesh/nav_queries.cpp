// Geometric questions asked of a mesh: straight segments and rays against the boundary edges,
// axis rays and nearest edges, inside-or-outside, doorways, and the entry waypoint of a point.
// Every query only reads the mesh and the map, except that TestRay moves the edge-scan cursor.
#include <cmath>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/ray_cast_interface.h"

namespace {

bool SameXY(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y; }

// The floor-plane box of a segment; edges whose box misses it can neither cross nor touch it.
struct Box2 {
    float x0, y0, x1, y1;
    Box2(const Vec3& p, const Vec3& q)
        : x0(p.x < q.x ? p.x : q.x), y0(p.y < q.y ? p.y : q.y), x1(p.x < q.x ? q.x : p.x), y1(p.y < q.y ? q.y : p.y) {}
    bool Misses(const NavEdge& e) const {
        return (e.start.x < x0 && e.end.x < x0) || (e.start.x > x1 && e.end.x > x1) || (e.start.y < y0 && e.end.y < y0) ||
               (e.start.y > y1 && e.end.y > y1);
    }
};

// The crossing of segment p..q with the edge, in the floor plane; the point when given.
bool Crosses(const Vec3& p, const Vec3& q, const NavEdge& e, Vec3* at) {
    return SegmentIntersect2D(Vec3Sub(q, p), at, p, e.start, Vec3Sub(e.end, e.start));
}

}  // namespace

bool CNavMesh::IsSegmentClear(Vec3* outCrossing, const Vec3& p, const Vec3& q) const {
    if (p.z != q.z) return false;
    const Box2 box(p, q);
    for (int i = 0; i < m_edgeCount; ++i) {
        const NavEdge& e = *m_edges[i];
        if (e.start.z != p.z || box.Misses(e)) continue;
        if (Vec3Equal(e.start, p) || Vec3Equal(e.end, p) || Vec3Equal(e.start, q) || Vec3Equal(e.end, q)) continue;
        Vec3 at;
        if (!Crosses(p, q, e, &at)) continue;
        if (outCrossing) *outCrossing = MakeVec3(at.x, at.y, at.z);
        return false;
    }
    return true;
}

int CNavMesh::TestRayPoints(const Vec3* start, const Vec3* end, int stepFlag, int spare, float tolerance,
                            Vec3* outHit) {
    if (!start || !end) return 1;
    return TestRay(*start, *end, stepFlag, spare, tolerance, outHit);
}

int CNavMesh::TestRay(const Vec3& start, const Vec3& end, int stepFlag, int, float tolerance, Vec3* outHit) {
    if (Vec3Equal(start, end)) return 1;
    NavStairLink* a = nullptr;
    NavStairLink* b = nullptr;
    float height;
    bool onA = FindStairAt(start, &a, &height), onB = FindStairAt(end, &b, &height);
    if (onA && onB) return a == b ? 1 : 0;
    if (std::fabs(start.z - end.z) > tolerance && !stepFlag) return 0;
    int n = m_edgeCount;
    if (n <= 0) return 1;
    int cursor = m_edgeScanCursor.load(std::memory_order_relaxed);
    if (cursor < 0 || cursor >= n) cursor = 0;
    const Box2 box(start, end);
    for (int k = 0; k < n; ++k) {
        int i = cursor + k < n ? cursor + k : cursor + k - n;
        const NavEdge& e = *m_edges[i];
        if (std::fabs(start.z - e.start.z) > 1.0f || box.Misses(e)) continue;
        Vec3 mid = MakeVec3((e.start.x + e.end.x) * 0.5f, (e.start.y + e.end.y) * 0.5f, e.start.z);
        if (SameXY(start, e.start) || SameXY(start, e.end) || SameXY(start, mid) || SameXY(end, e.start) ||
            SameXY(end, e.end) || SameXY(end, mid))
            continue;
        Vec3 at;
        if (!Crosses(start, end, e, &at)) continue;
        m_edgeScanCursor.store(i > 8 ? i - 8 : 0, std::memory_order_relaxed);
        if (outHit) *outHit = MakeVec3(at.x + 5.0f * e.normal.x, at.y + 5.0f * e.normal.y, at.z + 5.0f * e.normal.z);
        return 0;
    }
    return 1;
}

namespace {

// The filters shared by the axis rays and the nearest-edge ray.
bool PassesEdgeFilter(const NavEdge& e, int regionKey, const Vec3& p) {
    if (std::fabs(e.start.z - p.z) > 80.0f) return false;
    if (e.waypointA && e.waypointB && e.waypointA->rect >= 0 && e.waypointA->region != regionKey &&
        e.waypointB->region != regionKey)
        return false;
    return !e.JoinsStairSurrounds();
}

// An axis-parallel edge through p ends a scan at once.
bool RunsThrough(const NavEdge& e, const Vec3& p) {
    auto between = [](float v, float a, float b) { return (a <= v && v <= b) || (b <= v && v <= a); };
    if (e.start.x == p.x && e.end.x == p.x && between(p.y, e.start.y, e.end.y)) return true;
    return e.start.y == p.y && e.end.y == p.y && between(p.x, e.start.x, e.end.x);
}

constexpr float kRayReach = 50000.0f;

}  // namespace

void CNavMesh::CastAxisRays(uint8_t* outExact, int regionKey, int outEdges[4], const Vec3& p) const {
    static const float kDirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    float best[4] = {1e20f, 1e20f, 1e20f, 1e20f};
    uint8_t exact[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r) outEdges[r] = -1;
    for (int i = 0; i < m_edgeCount; ++i) {
        const NavEdge* e = m_edges[i];
        if (!e || !PassesEdgeFilter(*e, regionKey, p)) continue;
        if (RunsThrough(*e, p)) {
            for (int r = 0; r < 4; ++r) outEdges[r] = i, exact[r] = 1;
            break;
        }
        for (int r = 0; r < 4; ++r) {
            Vec3 d = MakeVec3(kDirs[r][0] * kRayReach, kDirs[r][1] * kRayReach, 0.0f);
            Vec3 at;
            if (!Crosses(p, Vec3Add(p, d), *e, &at)) continue;
            float dist = Vec3LengthSquared(Vec3Sub(at, p));
            if (dist < best[r]) {
                best[r] = dist, outEdges[r] = i;
                if (dist < 0.01f) exact[r] = 1;
            }
        }
    }
    if (outExact)
        for (int r = 0; r < 4; ++r) outExact[r] = exact[r];
}

namespace NavMesh {

bool IsPointUnenclosed(int region, const CNavMesh& mesh, const Vec3& p) { return mesh.IsPointOutsideMesh(region, p); }

int FindNearestEdge(uint8_t* outExact, const CNavMesh& mesh, int regionKey, float* outDistance, const Vec3& p,
                    const Vec3& v) {
    float best = 1e20f;
    int found = -1;
    if (outExact) *outExact = 0;
    Vec3 q = MakeVec3(p.x + kRayReach * v.x, p.y + kRayReach * v.y, p.z + kRayReach * v.z);
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge* e = mesh.m_edges[i];
        if (!e || !PassesEdgeFilter(*e, regionKey, p)) continue;
        if (RunsThrough(*e, p)) {
            if (outExact) *outExact = 1;
            return i;
        }
        Vec3 at;
        if (!Crosses(p, q, *e, &at)) continue;
        float dist = Vec3LengthSquared(Vec3Sub(at, p));
        if (dist < best) {
            best = dist, found = i;
            if (dist < 0.01f && outExact) *outExact = 1;
        }
    }
    if (outDistance) *outDistance = found >= 0 ? std::sqrt(best) : 1e10f;
    return found;
}

bool IsNearRectDoorway(ZWMap& map, const Vec3& p, int rect) {
    const ZWRect* r = map.GetRect(rect);
    if (!r) return false;
    float x0 = r->MinX(), x1 = r->MaxX(), y0 = r->MinY(), y1 = r->MaxY();
    Vec3 probe;
    if (std::fabs(p.x - x0) < 40.0f) probe = MakeVec3(x0 - 1.0f, p.y, p.z);
    else if (std::fabs(p.x - x1) < 40.0f) probe = MakeVec3(x1 + 1.0f, p.y, p.z);
    else if (std::fabs(p.y - y0) < 40.0f) probe = MakeVec3(p.x, y0 - 1.0f, p.z);
    else if (std::fabs(p.y - y1) < 40.0f) probe = MakeVec3(p.x, y1 + 1.0f, p.z);
    else return false;
    int r2 = NavMap::RectAt(map, probe);
    const ZWRect* other = map.GetRect(r2);
    if (!other) return false;
    bool near = false;
    NavMap::ForEachRectEdge(map, rect, [&](int, const ZWEdge& e) {
        bool joins = (e.rectIndex == rect && e.neighbourRect == r2) || (e.rectIndex == r2 && e.neighbourRect == rect);
        near = joins && NavMap::HasAsset(e) && std::fabs(NavMap::Floor(*r) - NavMap::Floor(*other)) < 1.0f;
        return !near;
    });
    return near;
}

bool IsNearQualifyingEdge(ZWMap& map, int rect, const Vec3& p) {
    const int region = NavMap::RectRegion(map, rect);
    if (region < 0) return false;
    const Vec3 flat = MakeVec3(p.x, p.y, 0.0f);
    bool near = false;
    NavMap::ForEachRectEdge(map, rect, [&](int, const ZWEdge& e) {
        const int across = NavMap::RectAcross(e, rect);
        const bool passable = !NavMap::HasAsset(e) || (NavMap::HasDoorLink(e) && !NavMap::IsWindow(map, e));
        const int there = NavMap::RectRegion(map, across);
        Vec3 a, b;
        if (across == rect || there < 0 || there == region || !passable || !NavMap::Endpoints(e, a, b)) return true;
        near = DistanceToSegment(flat, MakeVec3(a.x, a.y, 0.0f), MakeVec3(b.x, b.y, 0.0f)) < 40.0f;
        return !near;
    });
    return near;
}

bool IsPointAwayFromDoorways(ZWMap& map, int region, const Vec3& p) {
    if (region == -1) region = NavMap::RectRegion(map, NavMap::RectAt(map, MakeVec3(p.x, p.y, p.z - 10.0f)));
    bool hasRects = false;
    int n = map.GetRegionRectCount(region);
    for (int i = 0; i < n; ++i) {
        int rect = map.GetRegionRect(region, i);
        if (NavMap::RectRegion(map, rect) != region || !map.GetRect(rect)) continue;
        hasRects = true;
        if (IsNearRectDoorway(map, p, rect)) return false;
    }
    return hasRects;
}

bool SnapToFloor(ZWMap& map, const Vec3& p, Vec3* out) {
    const ZWRect* r = map.GetRect(NavMap::RectAt(map, MakeVec3(p.x, p.y, p.z - 180.0f)));
    if (!r || std::fabs(NavMap::Floor(*r) - p.z) > 180.0f) return false;
    if (out) *out = Vec3{p.x, p.y, NavMap::Floor(*r), p.w};
    return true;
}

bool GetEdgeCorners(ZWMap& map, Vec3* outEnd, int edge, Vec3* outStart) {
    const ZWEdge* e = edge == -1 ? nullptr : map.GetEdge(edge);
    Vec3 a, b;
    if (!e || !NavMap::Endpoints(*e, a, b)) return false;
    if (outEnd) *outEnd = b;
    if (outStart) *outStart = MakeVec3(a.x, a.y, b.z);
    return true;
}

}  // namespace NavMesh

bool CNavMesh::IsPointOutsideMesh(int region, const Vec3& p) const {
    if (region == -1) {
        if (!m_map) return true;
        int rect = NavMap::RectAt(*m_map, MakeVec3(p.x, p.y, p.z - 10.0f));
        if (rect < 0) return true;
        region = NavMap::RectRegion(*m_map, rect);
        if (region == -1) return true;
    }
    int edges[4];
    uint8_t exact[4];
    CastAxisRays(exact, region, edges, p);
    for (int r = 0; r < 4; ++r)
        if (edges[r] < 0) return true;
    const float nx[4] = {m_edges[edges[0]]->normal.x, m_edges[edges[1]]->normal.x, m_edges[edges[2]]->normal.y,
                         m_edges[edges[3]]->normal.y};
    if (nx[0] < 0.0f && !exact[0]) return true;
    if (nx[1] > 0.0f && !exact[1]) return true;
    if (nx[2] < 0.0f && !exact[2]) return true;
    if (nx[3] > 0.0f && !exact[3]) return true;
    return false;
}

int CNavMesh::FindNearestWaypointInRegion(float x, float y, float z) {
    if (!m_map) return -1;
    const Vec3 p = MakeVec3(x, y, z);
    int region = NavMap::RectRegion(*m_map, NavMap::RectAtWindow(*m_map, p, z - 2.0f, z + 2.0f));
    const NavRegionSpan* span = FindRegionSpan(region);
    if (!span) return -1;
    float best = 1e20f;
    int found = -1;
    for (int k = 0; k < span->count; ++k) {
        const NavWaypoint* w = GetWaypoint(span->first + k);
        if (!w) break;
        float d = Vec3LengthSquared(Vec3Sub(w->position, p));
        if (d < best) best = d, found = span->first + k;
    }
    return found;
}

int CNavMesh::FindNearestWaypointXY(float x, float y) { return FindNearestWaypointInRegion(x, y, 0.0f); }

int CNavMesh::FindWaypointForPoint(float x, float y, float z, int, int rayFlag) {
    if (!m_map) return -1;
    ZWMap& map = *m_map;
    const Vec3 p = MakeVec3(x, y, z);
    Vec3 probe = MakeVec3(x, y, z - 1.0f);
    int rect = NavMap::RectAt(map, probe);
    if (rect < 0) rect = map.FindRectBelow(probe);
    if (rect < 0) return -1;
    int region = NavMap::RectRegion(map, rect);
    if (region == -1) return -1;

    NavStairLink* stair = nullptr;
    float stairHeight;
    if (FindStairAt(p, &stair, &stairHeight)) {
        float best = 1e23f;
        int found = -1;
        for (int k = 0; k < stair->waypointCount; ++k) {
            const NavWaypoint* w = stair->waypoints[k];
            if (!w) continue;
            float d = Vec3LengthSquared(Vec3Sub(w->position, p));
            if (d < best) best = d, found = w->index;
        }
        return found;
    }

    float best = 1e10f;
    int found = -1;
    auto consider = [&](int i, bool needRegion, auto&& accept) {
        const NavWaypoint* w = m_waypoints[i];
        if (needRegion && w->region != region) return;
        if (std::fabs(w->position.z - z) > 50.0f || !w->HasLinks()) return;
        float d = Vec3LengthSquared(Vec3Sub(w->position, p));
        if (d < best && accept(*w)) best = d, found = i;
    };
    if (IsPointOutsideMesh(region, p)) {
        for (int i = 0; i < m_waypointCount; ++i)
            consider(i, true, [&](const NavWaypoint& w) { return NavMesh::IsPointAwayFromDoorways(map, -1, w.position); });
        return found;
    }
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
        float tolerance = pass == 0 ? 20.0f : 1.0f;
        for (int i = 0; i < m_waypointCount; ++i)
            consider(i, pass == 0, [&](const NavWaypoint& w) {
                Vec3 q = w.ProbePoint();
                if (!NavMesh::IsPointAwayFromDoorways(map, region, q) || IsPointOutsideMesh(region, q)) return false;
                return !rayFlag || TestRayPoints(&p, &q, 0, 0, tolerance, nullptr) != 0;
            });
    }
    return found;
}

float NavEdge::UsableLength(RayCastInterface* caster) const {
    float length = Length();
    if (!caster || !waypointA || !waypointB) return length;
    bool aLinked = waypointA->HasLinks(), bLinked = waypointB->HasLinks();
    if (aLinked && bLinked) return length;
    const NavWaypoint* from = aLinked ? waypointA : waypointB;
    const NavWaypoint* to = aLinked ? waypointB : waypointA;
    Vec3 hit = MakeVec3(0, 0, 0);
    if (caster->CastRay(from->position, to->position, 0, 0, 1.0f, &hit)) return length;
    if (std::isnan(hit.x)) return length;
    return SegmentLength(from->position, hit);
}
