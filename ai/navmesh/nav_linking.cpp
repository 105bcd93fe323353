// Waypoint linking: the link rules with the straight-line visibility walk across the map's
// rectangles, then the boundary edges derived from the links, and last the stair links.
#include <cmath>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"

namespace {

using NavMap::Endpoints;
using NavMap::Floor;

constexpr int kMaxCrossings = 64;

float Bearing(const NavWaypoint& from, const NavWaypoint& to) {
    float dx = to.position.x - from.position.x, dy = to.position.y - from.position.y;
    return dx == 0.0f && dy == 0.0f ? 0.0f : std::atan2(dx, dy);
}

// Inserts n into w's links, kept sorted by ascending bearing; a full list drops its last entry
// for a smaller bearing and takes nothing otherwise.
void InsertByBearing(NavWaypoint& w, NavWaypoint* n) {
    if (w.HasLink(n)) return;
    float b = Bearing(w, *n);
    for (int k = 0; k < kNavLinkSlots; ++k) {
        if (!w.links[k]) {
            w.links[k] = n;
            return;
        }
        if (Bearing(w, *w.links[k]) > b) {
            for (int m = kNavLinkSlots - 1; m > k; --m) w.links[m] = w.links[m - 1];
            w.links[k] = n;
            return;
        }
    }
}

void AppendLink(NavWaypoint& w, NavWaypoint* n) {
    if (w.HasLink(n)) return;
    for (int k = 0; k < kNavLinkSlots; ++k)
        if (!w.links[k]) {
            w.links[k] = n;
            return;
        }
}

// The door attachment of the map edge a door waypoint was made from; -1 none.
int DoorAttachment(ZWMap* map, int edge) {
    const ZWEdge* e = map ? map->GetEdge(edge) : nullptr;
    return e ? e->doorRecord : -1;
}

bool WantsLink(CNavMesh& mesh, const NavWaypoint& a, const NavWaypoint& b) {
    if (a.type == WPType_ContentCorner && b.type == WPType_ContentCorner && a.contentGroup == b.contentGroup) return true;
    // Waypoints of one flight are joined; two without a flight share no stairs, so the short
    // stairs rule needs a flight as well (else it would join floors that no stairs connect).
    if (a.stairLink && a.stairLink == b.stairLink) return true;
    if (a.type == WPType_DoorX && b.type == WPType_DoorX && a.position.x != b.position.x) {
        int door = DoorAttachment(mesh.m_map, a.firstMapEdge);
        if (door != -1 && door == DoorAttachment(mesh.m_map, b.firstMapEdge)) return true;
    }
    if (a.type == WPType_DoorY && b.type == WPType_DoorY && a.position.y != b.position.y) {
        int door = DoorAttachment(mesh.m_map, a.secondMapEdge);
        if (door != -1 && door == DoorAttachment(mesh.m_map, b.secondMapEdge)) return true;
    }
    if (NavMesh::IsStairSurroundType(a.type) && NavMesh::IsStairSurroundType(b.type) && a.stairLink && b.stairLink &&
        a.stairLink->mapEdge == b.stairLink->mapEdge)
        return true;
    return NavMesh::CanSee(a, b, mesh);
}

void LinkByRules(CNavMesh& mesh) {
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& a = *mesh.m_waypoints[i];
        if (a.index == -1) continue;
        for (int j = i + 1; j < mesh.m_waypointCount; ++j) {
            NavWaypoint& b = *mesh.m_waypoints[j];
            if (b.index == -1) continue;
            bool doors = (a.type == WPType_DoorX && b.type == WPType_DoorX) || (a.type == WPType_DoorY && b.type == WPType_DoorY);
            if (a.region != b.region && !doors) continue;
            bool cuboidA = a.type == WPType_Cuboid, cuboidB = b.type == WPType_Cuboid;
            if ((cuboidA && cuboidB) || (a.type == WPType_CuboidFloor && cuboidB) || (cuboidA && b.type == WPType_CuboidFloor)) {
                if (Vec3LengthSquared(Vec3Sub(a.position, b.position)) < 122500.0f) AppendLink(a, &b);
                continue;
            }
            if (cuboidA || cuboidB) continue;
            if (NavMesh::IsStairBottomType(a.type) && b.type == WPType_StairSurround) continue;
            if (NavMesh::IsStairSurroundType(a.type) && NavMesh::IsStairSurroundType(b.type) &&
                a.position.x != b.position.x && a.position.y != b.position.y)
                continue;
            if (a.HasLink(&b) || !WantsLink(mesh, a, b)) continue;
            InsertByBearing(a, &b);
            InsertByBearing(b, &a);
        }
    }
}

// Distance along the unit direction from m to the segment a..b (the nearer end when parallel).
float DistanceAlong(const Vec3& m, const Vec3& dir, const Vec3& a, const Vec3& b) {
    float ex = b.x - a.x, ey = b.y - a.y;
    float den = dir.x * ey - dir.y * ex;
    if (den != 0.0f) return ((a.x - m.x) * ey - (a.y - m.y) * ex) / den;
    float ta = (a.x - m.x) * dir.x + (a.y - m.y) * dir.y, tb = (b.x - m.x) * dir.x + (b.y - m.y) * dir.y;
    return ta < tb ? ta : tb;
}

}  // namespace

namespace NavMesh {

int FindCornerEdge(ZWMap& map, int rect, int edge, const Vec3& p) {
    const ZWRect* r = map.GetRect(rect);
    const ZWEdge* e = map.GetEdge(edge);
    if (!r || !e || std::fabs(p.z - Floor(*r)) > 1.0f) return -1;
    bool xLow = p.x == r->MinX(), xHigh = p.x == r->MaxX(), yLow = p.y == r->MinY(), yHigh = p.y == r->MaxY();
    if (!(xLow || xHigh) || !(yLow || yHigh)) return -1;
    auto touches = [](const ZWEdge& x, bool atLowEnd) { return atLowEnd ? x.offset == 0.0f : x.length == 0.0f; };
    int other;
    if (NavMap::RunsAlongX(e->side)) {
        other = xLow ? 0 : 2;
        if (!touches(*e, xLow)) return -1;
    } else {
        other = yLow ? 1 : 3;
        if (!touches(*e, yLow)) return -1;
    }
    bool otherLow = NavMap::RunsAlongX(other) ? xLow : yLow;
    auto top = [](const ZWEdge& x) { return x.baseOffset + x.height; };
    int guard = map.GetEdgeCount() + 1;
    for (int c = r->sideHead[other]; c != -1 && guard-- > 0;) {
        const ZWEdge* x = map.GetEdge(c);
        if (!x) break;
        bool sameTop = (e->height == 0.0f && x->height == 0.0f) || top(*e) == top(*x);
        if (touches(*x, otherLow) && sameTop) return c;
        c = x->nextEdge;
    }
    return -1;
}

void ShrinkEdgeAtWallCorners(ZWMap& map, int rect, int edge, Vec3& first, Vec3& second) {
    for (Vec3* p : {&first, &second}) {
        int c = FindCornerEdge(map, rect, edge, *p);
        const ZWEdge* x = map.GetEdge(c);
        if (!x || IsOpenMapEdge(map, c)) continue;
        Vec3 n = NavMap::SideNormal(x->side);
        p->x += 40.0f * n.x, p->y += 40.0f * n.y;
    }
}

bool CanSee(const NavWaypoint& a, const NavWaypoint& b, CNavMesh& mesh) {
    if (!mesh.m_map) return false;
    ZWMap& map = *mesh.m_map;
    float tolerance = a.type == WPType_ContentCorner || b.type == WPType_ContentCorner ? 20.0f : 1.0f;
    if (std::fabs(a.position.z - b.position.z) > tolerance) return false;
    if (a.rect < 0 || b.rect < 0) return false;
    Vec3 pa = a.ProbePoint(), pb = b.ProbePoint();
    if (a.position.x == b.position.x && a.position.y == b.position.y) return true;
    Vec3 dir = NormalizedVector(b.position.x - a.position.x, b.position.y - a.position.y, 0.0f);

    // Stair surrounds act as walls between a surround and the next surrounds on its line.
    mesh.BuildStairSurroundList();
    for (int k = 0; k < mesh.m_stairSurroundCount; ++k) {
        int si = mesh.m_stairSurrounds[k];
        const NavWaypoint* s = mesh.GetWaypoint(si);
        if (!s || std::fabs(s->position.z - pa.z) > 1.0f) continue;
        for (int t = si + 1; t <= si + 3 && t < mesh.m_waypointCount; ++t) {
            const NavWaypoint* w = mesh.m_waypoints[t];
            if (!IsStairSurroundType(w->type)) continue;
            if (w->type == WPType_StairSurroundOpen && s->type == WPType_StairSurroundOpen) continue;
            if (w->position.x != s->position.x && w->position.y != s->position.y) continue;
            if (std::fabs(w->position.z - pa.z) > 1.0f) continue;
            if (SegmentsCross({s->position, w->position}, {pa, pb})) return false;
        }
    }

    if (a.rect == b.rect) return true;
    const ZWRect* startRect = map.GetRect(a.rect);
    if (!startRect) return false;
    float floor = Floor(*startRect);
    int sideX = dir.x > 0.0f ? 2 : 0, sideY = dir.y > 0.0f ? 3 : 1;
    Vec3 m = a.position;
    int cur = a.rect;
    for (int crossing = 1; crossing < kMaxCrossings; ++crossing) {
        int through = -1;
        Vec3 s0 = m, s1 = m;
        NavMap::ForEachRectEdge(map, cur, [&](int i, const ZWEdge& e) {
            if (e.side != sideX && e.side != sideY) return true;
            Vec3 p0, p1;
            if (!Endpoints(e, p0, p1) || std::fabs(p1.z - a.position.z) > 1.0f) return true;
            if (!NavMap::AheadAndStraddling(m, dir, p0, p1)) return true;
            ShrinkEdgeAtWallCorners(map, cur, i, p0, p1);
            if (!NavMap::AheadAndStraddling(m, dir, p0, p1)) return true;
            through = i, s0 = p0, s1 = p1;
            return false;
        });
        const ZWEdge* e = map.GetEdge(through);
        if (!e || NavMap::HasAsset(*e)) return false;
        int next = NavMap::RectAcross(*e, cur);
        const ZWRect* r = map.GetRect(next);
        if (!r || std::fabs(Floor(*r) - floor) > 1.0f) return false;
        float step = DistanceAlong(m, dir, s0, s1) + 5.0f;
        m = MakeVec3(m.x + dir.x * step, m.y + dir.y * step, m.z);
        cur = next;
        if (cur == b.rect) return true;
    }
    return false;
}

}  // namespace NavMesh

void CNavMesh::LinkStairTopsToBottoms() {
    for (int i = 0; i < m_waypointCount; ++i) {
        NavWaypoint& top = *m_waypoints[i];
        int bottomType;
        if (top.type == WPType_StairsX) bottomType = WPType_StairsBottomX;
        else if (top.type == WPType_StairsY) bottomType = WPType_StairsBottomY;
        else continue;
        bool linked = false;
        for (int k = 0; k < kNavLinkSlots && top.links[k] && !linked; ++k) linked = top.links[k]->type == bottomType;
        if (linked) continue;
        NavWaypoint* best = nullptr;
        float bestDist = 0.0f;
        for (int j = 0; j < m_waypointCount; ++j) {
            NavWaypoint* w = m_waypoints[j];
            if (w->type != bottomType || w->position.z < top.position.z) continue;
            float d = Vec3LengthSquared(Vec3Sub(w->position, top.position));
            if (!best || d < bestDist) best = w, bestDist = d;
        }
        if (!best) continue;
        AppendLink(top, best);
        AppendLink(*best, &top);
    }
}

int CNavMesh::LinkWaypoints() {
    if (m_edgeCount >= 1) return 2;
    LinkByRules(*this);
    NavMesh::BuildBoundaryEdges(*this);
    NavMesh::BuildDoorLineEdges(*this);
    NavMesh::ChainEdges(*this);
    NavMesh::ListOpeningEdges(*this);
    LinkStairTopsToBottoms();
    return 1;
}
