// Waypoint placement: one waypoint near every real corner of the walkable floor, pairs at stair
// tops, and door, window and door-line waypoints at openings. Waypoints stand 40 units away
// from the walls; duplicates are refused and the waypoints of one region are kept together.
#include <cmath>
#include <utility>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"

namespace {

using NavMap::Endpoints;
using NavMap::Floor;

// Moves of the four corner types: across map edge d, across map edge c, and the plain inward one.
constexpr float kAcrossD[4][2] = {{40, -40}, {-40, -40}, {40, 40}, {-40, 40}};
constexpr float kAcrossC[4][2] = {{-40, 40}, {40, 40}, {-40, -40}, {40, -40}};
constexpr float kPlain[4][2] = {{40, 40}, {-40, 40}, {40, -40}, {-40, -40}};

// The candidate of a step: corners move in x and y, any other type drops 10 units (plain
// placement keeps the point).
Vec3 Candidate(const Vec3& p, int type, const float (*moves)[2], bool plain) {
    if (NavMesh::IsCornerType(type)) {
        const float* m = moves[type - WPType_Corner0];
        return Vec3{p.x + m[0], p.y + m[1], p.z, p.w};
    }
    return plain ? p : Vec3{p.x, p.y, p.z - 10.0f, p.w};
}

// 1 when p equals the edge's end of smaller x (byX) or smaller y, both ends at the end height.
uint32_t AtLowEnd(ZWMap& map, int edge, const Vec3& p, bool byX) {
    const ZWEdge* e = map.GetEdge(edge);
    Vec3 a, b;
    if (!e || !Endpoints(*e, a, b)) return 0;
    float ka = byX ? a.x : a.y, kb = byX ? b.x : b.y;
    if (ka == kb) return 0;
    const Vec3& lo = ka < kb ? a : b;
    return lo.x == p.x && lo.y == p.y && b.z == p.z ? 1u : 0u;
}

bool IsStairTop(int type) { return type == WPType_StairsX || type == WPType_StairsY; }

enum class Corner { Passed, Refused };

// The corner check of a step across map edge `across`: every corner of K at p must be a real
// corner of the floor, where one of d's continuations changes from passage to wall.
Corner CheckCorners(ZWMap& map, int k, int d, int r, const Vec3& p) {
    const ZWRect* K = map.GetRect(k);
    if (!K) return Corner::Passed;
    const float xs[2] = {K->MinX(), K->MaxX()}, ys[2] = {K->MinY(), K->MaxY()};
    bool dOpen = NavMesh::IsOpenMapEdge(map, d);
    auto passes = [&](int x) {
        const ZWEdge* e = map.GetEdge(x);
        return e && (NavMap::StartCoord(*e) == p.x || NavMap::EndCoord(*e) == p.x) && NavMesh::IsOpenMapEdge(map, x) != dOpen;
    };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            float dx = xs[i] - p.x, dy = ys[j] - p.y, dz = Floor(*K) - p.z;
            if (dx * dx + dy * dy + dz * dz >= 1.0f) continue;
            if (passes(NavMesh::FindContinuingEdge(map, d, true, r, false))) continue;
            if (!passes(NavMesh::FindContinuingEdge(map, d, false, r, false))) return Corner::Refused;
        }
    return Corner::Passed;
}

}  // namespace

NavWaypoint* CNavMesh::CreateCountedWaypoint(int region) {
    if (m_waypointCount >= kNavWaypointSlots) {
        ReportFull(kNavFullWaypoints, "waypoint", kNavWaypointSlots);
        return nullptr;
    }
    CountRegionWaypoint(region);
    InvalidateStairSurroundList();
    return NewWaypoint();
}

bool CNavMesh::AddWaypoint(const Vec3& p, int region, int rect, float heightLimit, int type, int c, int d, int e,
                           int f) {
    if (!m_map) return false;
    ZWMap& map = *m_map;
    int placementB = f >= 0 ? f : -1, placementA = e >= 0 ? e : -1;
    uint32_t lowB = placementB >= 0 ? AtLowEnd(map, f, p, true) : 0;
    uint32_t lowA = placementA >= 0 ? AtLowEnd(map, e, p, false) : 0;

    auto create = [&](const Vec3& q, int r, int edgeForRects) {
        NavWaypoint* w = CreateCountedWaypoint(region);
        if (!w) return false;
        w->position = Vec3{q.x, q.y, q.z, p.w};
        w->heightLimit = heightLimit;
        w->region = region;
        w->rect = r;
        w->type = WPType(type);
        w->firstMapEdge = e != -2 ? e : c;
        w->secondMapEdge = f != -2 ? f : d;
        w->placementEdgeA = placementA, w->placementEdgeB = placementB;
        w->lowEndA = lowA, w->lowEndB = lowB;
        if (const ZWEdge* m = map.GetEdge(edgeForRects)) w->edgeRect = m->rectIndex, w->edgeNeighbourRect = m->neighbourRect;
        return true;
    };
    // A waypoint of the same type near q serves it; near a corner waypoint, a stairs type takes
    // that waypoint over. 1 served, 0 not.
    auto serveNear = [&](const Vec3& q) {
        int near = -1;
        if (FindWaypointOfTypeNear(q, type, &near)) return true;
        NavWaypoint* w = GetWaypoint(near);
        if (NavMesh::IsStairsType(type) && w && NavMesh::IsCornerType(w->type)) {
            w->previousType = w->type;
            w->type = WPType(type);
            return true;
        }
        return false;
    };
    // A corner across map edge `across` (d or c) where the floor goes on at p's height: the
    // waypoint moves round the corner into the rectangle there. `other` is the edge that must
    // stand as a wall.
    enum class Across { Skipped, Refused, Served, NotServed };
    auto acrossEdge = [&](int across, int other, const float (*moves)[2]) {
        const ZWEdge* m = map.GetEdge(across);
        if (across == -1 || !m || NavMap::HasAsset(*m)) return Across::Skipped;
        int k = NavMap::RectAcross(*m, rect);
        const ZWRect* K = map.GetRect(k);
        if (!K || std::fabs(Floor(*K) - p.z) > 1.0f) return Across::Skipped;
        if (!IsStairTop(type) && (other == -1 || !map.GetEdge(other) || NavMesh::IsOpenMapEdge(map, other)))
            return Across::Refused;
        Vec3 q = Candidate(p, type, moves, false);
        int r = NavMap::RectBelowWindow(map, q, q.z - 2.0f, q.z + 2.0f);
        const ZWRect* R = map.GetRect(r);
        if (!R) return Across::NotServed;
        if (CheckCorners(map, k, d, r, p) == Corner::Refused) return Across::Refused;
        q.z = Floor(*R);
        if (serveNear(q)) return Across::Served;
        bool room = R->region == region && heightLimit < q.z && m_waypointCount < kNavWaypointSlots;
        return room && create(q, r, across) ? Across::Served : Across::NotServed;
    };

    Across viaD = acrossEdge(d, c, kAcrossD);
    if (viaD == Across::Refused) return false;
    Across viaC = acrossEdge(c, d, kAcrossC);
    if (viaC == Across::Refused) return false;
    if (viaC == Across::Served || viaD == Across::Served) return true;

    Vec3 q = Candidate(p, type, kPlain, true);
    q.z = p.z;
    int r = NavMap::RectBelowWindow(map, q, q.z - 2.0f, q.z + 2.0f);
    if (serveNear(q)) return false;
    if (NavMap::RectRegion(map, r) != region) return false;
    return create(q, r, -1);
}

namespace NavMesh {

int FindWallEdgeAhead(ZWMap& map, const Vec3& p, const Vec3& dir) {
    int rect = NavMap::RectAt(map, p);
    int found = -1;
    NavMap::ForEachRectEdge(map, rect, [&](int i, const ZWEdge& e) {
        float line = NavMap::SideLine(e), lo = NavMap::StartCoord(e), hi = NavMap::EndCoord(e);
        if (lo > hi) std::swap(lo, hi);
        bool ahead;
        if (NavMap::RunsAlongX(e.side))
            ahead = ((dir.y > 0.5f && line > p.y) || (dir.y < -0.5f && line < p.y)) && lo <= p.x && p.x <= hi;
        else
            ahead = ((dir.x > 0.5f && line > p.x) || (dir.x < -0.5f && line < p.x)) && lo <= p.y && p.y <= hi;
        if (ahead && std::fabs(NavMap::EndHeight(e) - p.z) <= 1.0f && !IsOpenMapEdge(map, i)) found = i;
        return found < 0;
    });
    return found;
}

int FindEdgeNearCoordinate(ZWMap& map, int edge, int rect, bool towardsEnd, int axisY, bool acceptAny, const Vec3& q) {
    const ZWEdge* E = edge == -1 ? nullptr : map.GetEdge(edge);
    const ZWRect* R = rect == -1 ? nullptr : map.GetRect(rect);
    if (!E || !R) return -1;
    float target = axisY ? q.y : q.x;
    int result = -1;
    NavMap::ForEachRectEdge(map, rect, [&](int i, const ZWEdge& x) {
        // Only edges parallel to E continue its wall line.
        if (NavMap::RunsAlongX(x.side) != (axisY != 0)) return true;
        if (!(std::fabs(NavMap::SideLine(x) - target) < 42.0f)) return true;
        bool meets = towardsEnd ? NavMap::StartCoord(x) == NavMap::EndCoord(*E) : NavMap::EndCoord(x) == NavMap::StartCoord(*E);
        if (!meets || std::fabs(NavMap::EndHeight(x) - Floor(*R)) > 1.0f) return true;
        const ZWRect* a = map.GetRect(x.rectIndex);
        const ZWRect* b = map.GetRect(x.neighbourRect);
        bool step = a && b && std::fabs(Floor(*a) - Floor(*b)) > 0.1f;
        result = NavMap::HasAsset(x) || step || acceptAny ? i : -1;
        return false;
    });
    return result;
}

int FindContinuingEdge(ZWMap& map, int edge, bool towardsEnd, int g, bool acceptAny) {
    const ZWEdge* E = map.GetEdge(edge);
    if (!E) return -1;
    bool alongX = NavMap::RunsAlongX(E->side);
    Vec3 first, second;
    if (!Endpoints(*E, first, second)) return -1;
    float endHeight = second.z;
    for (int pass = 0; pass < 2; ++pass) {
        int rect = g;
        if (pass == 1) {
            rect = NavMap::RectAcross(*E, g);
            if (rect == -1) return -1;
        }
        const ZWRect* R = map.GetRect(rect);
        if (!R || std::fabs(endHeight - Floor(*R)) > 1.0f) continue;
        float sign = towardsEnd ? 1.0f : -1.0f;
        Vec3 D = alongX ? MakeVec3(sign, 0, 0) : MakeVec3(0, sign, 0);
        float line = NavMap::SideLine(*E);
        Vec3 N = MakeVec3(0, -1, 0);
        if (alongX) {
            if (line == R->MinY()) N = MakeVec3(0, 1, 0);
            else if (line == R->MaxY()) N = MakeVec3(0, -1, 0);
        } else {
            if (line == R->MinX()) N = MakeVec3(1, 0, 0);
            else if (line == R->MaxX()) N = MakeVec3(-1, 0, 0);
        }
        Vec3 q = MakeVec3((first.x + second.x) * 0.5f + 40.0f * N.x, (first.y + second.y) * 0.5f + 40.0f * N.y, endHeight);
        int axisY = alongX ? 1 : 0;
        int found = FindEdgeNearCoordinate(map, edge, rect, towardsEnd, axisY, acceptAny, q);
        if (found >= 0) return found;

        int exit = NavMap::FindEdgeAhead(map, rect, q, D, Floor(*R));
        const ZWEdge* X = map.GetEdge(exit);
        if (!X || NavMap::HasAsset(*X)) continue;
        float extent = R->MaxX() - R->MinX();
        if (extent == 0.0f) extent = R->MaxY() - R->MinY();
        Vec3 moved = MakeVec3(q.x + D.x * extent, q.y + D.y * extent, q.z);
        found = FindEdgeNearCoordinate(map, edge, NavMap::RectAcross(*X, rect), towardsEnd, axisY, acceptAny, moved);
        if (found >= 0) return found;
    }
    return -1;
}

void AddStairWaypoints(CNavMesh& mesh, int stairEdge, int region, float top, float heightLimit, int kind) {
    if (!mesh.m_map) return;
    ZWMap& map = *mesh.m_map;
    const ZWEdge* e = map.GetEdge(stairEdge);
    if (!e || !e->rect) return;
    int rect = e->rectIndex;
    if (const ZWRect* n = map.GetRect(e->neighbourRect); n && Floor(*n) == top) rect = e->neighbourRect;
    const ZWRect* R = map.GetRect(rect);
    if (!R) return;
    bool alongX = kind == WPType_StairsX;
    float line = NavMap::SideLine(*e);
    float centre = alongX ? NavMap::CentreY(*R) : NavMap::CentreX(*R);
    float s = line > centre ? -40.0f : 40.0f;
    float start = NavMap::StartCoord(*e), end = NavMap::EndCoord(*e);
    Vec3 points[2];
    for (int k = 0; k < 2; ++k) {
        float along = k == 0 ? start + 40.0f : end - 40.0f;
        float sign = k == 0 ? -1.0f : 1.0f;
        Vec3 p = alongX ? MakeVec3(along, line + s, top) : MakeVec3(line + s, along, top);
        Vec3 dir = alongX ? MakeVec3(sign, 0, 0) : MakeVec3(0, sign, 0);
        int wall = FindWallEdgeAhead(map, p, dir);
        if (const ZWEdge* w = map.GetEdge(wall); w && std::fabs(NavMap::SideLine(*w) - (k == 0 ? start : end)) > 40.0f)
            wall = -1;
        if (alongX) mesh.AddWaypoint(p, region, rect, heightLimit, WPType_StairsX, wall, stairEdge, -2, -2);
        else mesh.AddWaypoint(p, region, rect, heightLimit, WPType_StairsY, stairEdge, wall, -2, -2);
        points[k] = p;
    }
    // The tops join the stair link made for this edge just before; without one (a full table)
    // they stay on their own rather than joining another flight, and a top that another flight
    // already holds (two flights from one corner) stays with that flight.
    NavStairLink* link = mesh.GetStairLink(mesh.m_stairLinkCount - 1);
    if (!link || link->mapEdge != stairEdge) return;
    for (const Vec3& p : points) link->AddWaypoint(mesh.FindStairWaypointAt(p, kind, link));
    float lo = 1e23f, hi = -1e23f;
    for (int k = 0; k < link->waypointCount; ++k) {
        const Vec3& q = link->waypoints[k]->position;
        link->boxMin.x = std::fmin(link->boxMin.x, q.x), link->boxMin.y = std::fmin(link->boxMin.y, q.y);
        link->boxMax.x = std::fmax(link->boxMax.x, q.x), link->boxMax.y = std::fmax(link->boxMax.y, q.y);
        lo = std::fmin(lo, q.z), hi = std::fmax(hi, q.z);
    }
    if (link->waypointCount > 0) link->boxMin.z = lo - 200.0f, link->boxMax.z = hi + 200.0f;
}

void AddDoorWaypoints(CNavMesh& mesh, int doorEdge, int region, float heightLimit, float baseHeight, int kind) {
    if (!mesh.m_map) return;
    ZWMap& map = *mesh.m_map;
    const ZWEdge* e = map.GetEdge(doorEdge);
    if (!e || !e->rect || !NavMap::Attachment(map, *e) || !NavMap::HasAsset(*e)) return;
    bool alongY = kind == WPType_DoorX;
    Vec3 low, high;
    map.GetEdgeAssetSpan(doorEdge, 0.0f, low, high);
    float a = alongY ? low.y : low.x, b = alongY ? high.y : high.x;
    float lo = std::fmax(std::fmin(a, b), NavMap::StartCoord(*e) + 80.0f);
    float hi = std::fmin(std::fmax(a, b), NavMap::EndCoord(*e) - 80.0f);
    // An opening that does not fit 80 units inside the edge's ends has no waypoints.
    if (!(lo <= hi) || std::fabs(lo) >= 1e22f || std::fabs(hi) >= 1e22f) return;
    float line = NavMap::SideLine(*e);
    Vec3 n = NavMap::SideNormal(e->side);
    auto at = [&](float along, float across, float z) {
        return alongY ? MakeVec3(line + across, along, z) : MakeVec3(along, line + across, z);
    };

    if (NavMap::IsWindow(map, *e)) {
        for (float along : {lo, hi})
            for (float across : {-40.0f, 40.0f}) {
                Vec3 p = at(along, across, baseHeight);
                int rect = NavMap::RectAtWindow(map, p, baseHeight - 2.0f, baseHeight + 2.0f);
                const ZWRect* r = map.GetRect(rect);
                if (!r) continue;
                p.z = Floor(*r);
                if (alongY) mesh.AddWaypoint(p, region, rect, heightLimit, WPType_WindowX, doorEdge, -1, -2, -2);
                else mesh.AddWaypoint(p, region, rect, heightLimit, WPType_WindowY, -1, doorEdge, -2, -2);
            }
        return;
    }

    float inward = alongY ? 40.0f * n.x : 40.0f * n.y;
    auto make = [&](int type, float along, float across) {
        NavWaypoint* w = mesh.NewWaypoint();
        if (!w) return false;
        w->position = at(along, across, heightLimit);
        w->type = WPType(type);
        w->rect = e->rectIndex;
        w->region = region;
        w->heightLimit = heightLimit;
        w->edgeRect = e->rectIndex, w->edgeNeighbourRect = e->neighbourRect;
        if (alongY) w->firstMapEdge = w->placementEdgeA = doorEdge;
        else w->secondMapEdge = w->placementEdgeB = doorEdge;
        return true;
    };
    int doorType = alongY ? WPType_DoorX : WPType_DoorY;
    if (!make(doorType, lo, inward) || !make(doorType, hi, inward)) return;
    Vec3 far = at((lo + hi) * 0.5f, -inward, heightLimit);
    if (mesh.CoversRegion(NavMap::RectRegion(map, NavMap::RectAt(map, far)))) return;
    if (make(WPType_Custom, lo, 0.0f)) make(WPType_Custom, hi, 0.0f);
}

}  // namespace NavMesh
