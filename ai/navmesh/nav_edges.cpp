// Boundary edges derived from the waypoint links: an edge joins two linked waypoints standing on
// one axis line along a wall, with its normal into the walkable side; edges across door lines;
// the chains of meeting edges; and the list of long opening edges.
#include <cmath>
#include <utility>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_queries.h"

namespace {

using NavMap::Endpoints;
using NavMap::Floor;

constexpr int kMaxWallSteps = 64;

bool IsTop(int t) { return t == WPType_StairsX || t == WPType_StairsY; }

// One of the two waypoints has type a and the other satisfies pred.
template <class Pred>
bool EitherIs(const NavWaypoint& w, const NavWaypoint& n, int a, Pred pred) {
    return (w.type == a && pred(n.type)) || (n.type == a && pred(w.type));
}

// Pairs of opening types that never make an edge: across-axis pairs, pairs on different lines,
// and door pairs made from the same map edge, which leave the doorway open. The two ends of one
// window do make an edge: a window is a wall to walk through, and a gap there would let straight
// walks and the search's start set pass it.
bool OpeningPairRefused(const NavWaypoint& w, const NavWaypoint& n, int typeX, int typeY, bool sameEdgeRefused) {
    if ((w.type == typeX && n.type == typeY) || (w.type == typeY && n.type == typeX)) return true;
    if (w.type == typeX && n.type == typeX)
        return w.position.x != n.position.x || (sameEdgeRefused && w.firstMapEdge == n.firstMapEdge);
    if (w.type == typeY && n.type == typeY)
        return w.position.y != n.position.y || (sameEdgeRefused && w.secondMapEdge == n.secondMapEdge);
    return false;
}

bool TypePairRefused(const NavWaypoint& w, const NavWaypoint& n) {
    bool diffX = w.position.x != n.position.x, diffY = w.position.y != n.position.y;
    if (diffY && EitherIs(w, n, WPType_StairsX, IsTop)) return true;
    if (diffY && EitherIs(w, n, WPType_StairsBottomX, NavMesh::IsStairBottomType)) return true;
    if (diffX && EitherIs(w, n, WPType_StairsY, IsTop)) return true;
    if (diffX && EitherIs(w, n, WPType_StairsBottomY, NavMesh::IsStairBottomType)) return true;
    return OpeningPairRefused(w, n, WPType_DoorX, WPType_DoorY, true) ||
           OpeningPairRefused(w, n, WPType_WindowX, WPType_WindowY, false);
}

bool SameContentItem(const NavWaypoint& w, const NavWaypoint& n) {
    return w.type == WPType_ContentCorner && n.type == WPType_ContentCorner && w.contentGroup == n.contentGroup;
}

bool SurroundsOfOneRegion(const NavWaypoint& w, const NavWaypoint& n) {
    return NavMesh::IsStairSurroundType(w.type) && NavMesh::IsStairSurroundType(n.type) && w.region == n.region;
}

// The continuation test of a pair along one axis: false drops the pair.
bool ContinuationPasses(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n, float u, int wEdge, int nEdge) {
    if (!(u > 0.9f || u < -0.9f) || wEdge < 0) return true;
    const ZWEdge* d = map.GetEdge(wEdge);
    if (!d || nEdge == wEdge || (nEdge >= 0 && nEdge == d->pairedEdge)) return true;
    int x = NavMesh::FindContinuingEdge(map, wEdge, u > 0.9f, w.rect, true);
    Vec3 end, start;
    if (NavMesh::GetEdgeCorners(map, &end, x, &start))
        for (const Vec3& p : {end, start})
            if (std::fabs(p.x - n.position.x) == 40.0f && std::fabs(p.y - n.position.y) == 40.0f) return true;
    const ZWEdge* xe = map.GetEdge(x);
    if (!xe) return false;
    return !(NavMesh::IsOpenMapEdge(map, x) && !NavMap::Attachment(map, *xe));
}

// Steps 1 to 5 of a pair: the waypoint the edge from w ends at, or null when the pair makes none.
NavWaypoint* EdgePartner(CNavMesh& mesh, NavWaypoint& w, NavWaypoint& n) {
    ZWMap& map = *mesh.m_map;
    const Vec3 &pw = w.position, &pn = n.position;
    if (std::fabs(pw.z - pn.z) > 1.0f) return nullptr;
    if (!(std::fabs(pw.x - pn.x) <= 1.0f || std::fabs(pw.y - pn.y) <= 1.0f)) return nullptr;
    if (pw.x == pn.x && pw.y == pn.y && pw.z == pn.z) return nullptr;
    if (NavMesh::IsStairBottomType(w.type) && w.previousType == WPType_Undefined) return nullptr;
    if (TypePairRefused(w, n)) return nullptr;
    if (w.type == WPType_StairSurroundOpen && n.type == WPType_StairSurroundOpen) return nullptr;
    if (SameContentItem(w, n)) {
        if (std::fabs(pw.x - pn.x) <= 1.0f && std::fabs(w.baseOffset.x) > 0.8f) return nullptr;
        if (std::fabs(pw.y - pn.y) <= 1.0f && std::fabs(w.baseOffset.y) > 0.8f) return nullptr;
    } else if (!SurroundsOfOneRegion(w, n) && !NavMesh::IsWallContinuous(map, w, n)) {
        return nullptr;
    }

    Vec3 u = NormalizedVector(pn.x - pw.x, pn.y - pw.y, pn.z - pw.z);
    int placement = -1;
    if (n.type != WPType_Custom) {
        if ((u.x > 0.9f && w.lowEndB == 1) || (u.x < -0.9f && w.lowEndB == 0)) placement = w.placementEdgeB;
        else if ((u.y > 0.9f && w.lowEndA == 1) || (u.y < -0.9f && w.lowEndA == 0)) placement = w.placementEdgeA;
    }
    if (const ZWEdge* m = map.GetEdge(placement)) {
        const ZWRect* a = map.GetRect(m->rectIndex);
        const ZWRect* b = map.GetRect(m->neighbourRect);
        if (a && b && Floor(*a) == Floor(*b) && !NavMap::HasAsset(*m)) return nullptr;
    } else if (!ContinuationPasses(map, w, n, u.x, w.secondMapEdge, n.secondMapEdge) ||
               !ContinuationPasses(map, w, n, u.y, w.firstMapEdge, n.firstMapEdge)) {
        return nullptr;
    }

    // Only the nearest link in this direction makes the edge, so a wall line is cut into edges
    // between consecutive waypoints.
    NavWaypoint* nearest = nullptr;
    float best = 0.0f;
    for (NavWaypoint* l : w.links) {
        if (!l || (l->position.x == pw.x && l->position.y == pw.y && l->position.z == pw.z)) continue;
        if (NavMesh::IsStairBottomType(l->type) || NavMesh::IsStairBottomType(l->previousType)) continue;
        if (std::fabs(l->position.z - pw.z) > 1.0f) continue;
        Vec3 d = NormalizedVector(l->position.x - pw.x, l->position.y - pw.y, l->position.z - pw.z);
        if (std::fabs(d.x - u.x) > 0.0001f || std::fabs(d.y - u.y) > 0.0001f) continue;
        float dist = Vec3LengthSquared(Vec3Sub(l->position, pw));
        if (!nearest || dist < best) nearest = l, best = dist;
    }
    if (!nearest) return nullptr;
    if (nearest != &n && !SurroundsOfOneRegion(w, n)) return nullptr;
    return nearest;
}

void EnterWallEdge(NavWaypoint& w, NavEdge* e) {
    for (NavEdge*& slot : w.wallEdges)
        if (!slot) {
            slot = e;
            return;
        }
}

// Orders a and b so that the normal lies to the right of start-to-end.
void SetPointsRightOfNormal(NavEdge& e, const Vec3& a, const Vec3& b, const Vec3& n) {
    float cross = (b.x - a.x) * n.y - (b.y - a.y) * n.x;
    if (cross > 0.0f) e.SetPoints(b, a);
    else e.SetPoints(a, b);
}

// The map edge of the waypoint's region whose side line lies 40 units behind the boundary
// edge's middle and spans it; the waypoint's second map edge when there is none.
int OpeningMapEdge(ZWMap& map, const NavWaypoint& w, const Vec3& mid, const Vec3& normal) {
    Vec3 behind = MakeVec3(mid.x - 40.0f * normal.x, mid.y - 40.0f * normal.y, mid.z);
    bool alongX = std::fabs(normal.y) > std::fabs(normal.x);
    int found = -1;
    NavMap::ForEachRegionEdge(map, w.region, [&](int i, const ZWEdge& e) {
        if (NavMap::RunsAlongX(e.side) != alongX) return true;
        float line = NavMap::SideLine(e), along = alongX ? behind.x : behind.y;
        float lo = NavMap::StartCoord(e), hi = NavMap::EndCoord(e);
        if (lo > hi) std::swap(lo, hi);
        if (std::fabs(line - (alongX ? behind.y : behind.x)) > 1.0f || along < lo || along > hi) return true;
        if (std::fabs(NavMap::EndHeight(e) - mid.z) > 10.0f) return true;
        found = i;
        return false;
    });
    return found >= 0 ? found : w.secondMapEdge;
}

void MakeBoundaryEdge(CNavMesh& mesh, NavWaypoint& w, NavWaypoint& n) {
    ZWMap& map = *mesh.m_map;
    int xSide = -1, ySide = -1;
    NavMesh::WallSides(map, w, n, &xSide, &ySide);
    bool alongX = std::fabs(w.position.y - n.position.y) <= 1.0f;
    Vec3 normal = alongX ? MakeVec3(0, ySide == 0 ? 1.0f : -1.0f, 0) : MakeVec3(xSide == 1 ? 1.0f : -1.0f, 0, 0);
    Vec3 mid = MakeVec3((w.position.x + n.position.x) * 0.5f, (w.position.y + n.position.y) * 0.5f,
                        (w.position.z + n.position.z) * 0.5f);
    int behind = OpeningMapEdge(map, w, mid, normal);
    float openingHeight = 0.0f;
    uint8_t opening = 0;
    if (const ZWEdge* m = map.GetEdge(behind)) {
        Vec3 a, b;
        if (Endpoints(*m, a, b)) openingHeight = std::fabs(a.z - b.z);
        if (NavMap::HasAsset(*m)) {
            float span = alongX ? std::fabs(w.position.x - n.position.x) : std::fabs(w.position.y - n.position.y);
            opening = openingHeight > 20.0f && span > 50.0f && (m->flags & 1u) ? 1 : 0;
            if (w.type == WPType_Custom && n.type == WPType_Custom) normal = NavMap::SideNormal(m->side);
        }
    }
    if ((w.type == WPType_WindowX && n.type == WPType_WindowX) || (w.type == WPType_WindowY && n.type == WPType_WindowY))
        opening = 0;
    NavEdge* e = mesh.NewEdge();
    if (!e) return;
    e->SetNormal(normal);
    SetPointsRightOfNormal(*e, w.position, n.position, normal);
    e->opening = opening;
    e->openingHeight = openingHeight;
    e->SetWaypoints(&w, &n);
    EnterWallEdge(w, e);
    EnterWallEdge(n, e);
}

}  // namespace

namespace NavMesh {

bool IsWallContinuousInRect(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n) {
    bool axisX = std::fabs(w.position.x - n.position.x) > 0.0001f;
    float a = axisX ? w.position.x : w.position.y, b = axisX ? n.position.x : n.position.y;
    if (a > b) std::swap(a, b);
    float line = axisX ? w.position.y : w.position.x;
    int found = -1;
    NavMap::ForEachRectEdge(map, w.rect, [&](int i, const ZWEdge& y) {
        Vec3 p0, p1;
        if (!Endpoints(y, p0, p1)) return true;
        if (axisX ? p0.y != p1.y : p0.x != p1.x) return true;
        if (!(std::fabs(NavMap::SideLine(y) - line) <= 42.0f) || std::fabs(p1.z - w.position.z) > 1.0f) return true;
        float lo = NavMap::StartCoord(y), hi = NavMap::EndCoord(y);
        if (lo > hi) std::swap(lo, hi);
        bool meets = (lo <= a && hi >= b) || (lo >= a && hi <= b) || (lo >= a && lo <= b && b - lo > 42.0f) ||
                     (hi >= a && hi <= b && hi - a > 42.0f);
        if (meets) found = i;
        return !meets;
    });
    const ZWEdge* y = map.GetEdge(found);
    if (!y) return true;
    const ZWRect* ra = map.GetRect(y->rectIndex);
    const ZWRect* rb = map.GetRect(y->neighbourRect);
    return NavMap::HasAsset(*y) || (ra && rb && std::fabs(Floor(*ra) - Floor(*rb)) > 0.1f);
}

bool IsWallContinuous(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n) {
    const Vec3 &pw = w.position, &pn = n.position;
    bool axisX = std::fabs(pw.x - pn.x) > 0.0001f;
    if (IsTop(n.type) && (w.type != WPType_StairsY || pw.y == pn.y)) return true;
    Vec3 dir;
    if (pw.y == pn.y) dir = MakeVec3(pw.x <= pn.x ? 1.0f : -1.0f, 0, 0);
    else dir = MakeVec3(0, pw.x == pn.x && pn.y > pw.y ? 1.0f : -1.0f, 0);
    if (w.rect < 0 || n.rect < 0) return false;
    if (w.rect == n.rect) return IsWallContinuousInRect(map, w, n);

    float line = axisX ? pw.y : pw.x;
    Vec3 m = pw;
    int cur = w.rect;
    for (int step = 1; step < kMaxWallSteps; ++step) {
        int exit = NavMap::FindEdgeAhead(map, cur, m, dir, pw.z);
        const ZWEdge* x = map.GetEdge(exit);
        if (!x) return false;
        Vec3 a, b;
        Endpoints(*x, a, b);
        float advance = (axisX ? std::fabs(a.x - m.x) : std::fabs(a.y - m.y)) + 2.0f;
        m = MakeVec3(m.x + dir.x * advance, m.y + dir.y * advance, m.z);
        int next = x->rectIndex == cur || x->rectIndex == -1 ? x->neighbourRect : x->rectIndex;
        if (next == -1) return false;
        if (next == n.rect) return true;
        // The wall must go on in the next rectangle: an edge along the line that is no passage.
        int wall = -1;
        NavMap::ForEachRectEdge(map, next, [&](int i, const ZWEdge& y) {
            if (NavMap::RunsAlongX(y.side) != axisX) return true;
            if (std::fabs(NavMap::SideLine(y) - line) <= 42.0f && std::fabs(NavMap::EndHeight(y) - pw.z) <= 1.0f) wall = i;
            return wall < 0;
        });
        if (wall < 0 || IsOpenMapEdge(map, wall)) return false;
        cur = next;
    }
    return false;
}

void WallSides(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n, int* xSide, int* ySide) {
    *xSide = *ySide = -1;
    Vec3 r = MakeVec3((w.position.x + n.position.x) * 0.5f, (w.position.y + n.position.y) * 0.5f,
                      (w.position.z + n.position.z) * 0.5f);
    if (IsTop(w.type) && std::fabs(Vec3LengthSquared(Vec3Sub(w.position, n.position)) - 6400.0f) <= 1.0f) r = w.position;
    if (w.type == WPType_ContentCorner) {
        ContentSides(map, w, n, xSide, ySide);
        return;
    }
    if (IsStairSurroundType(w.type) && IsStairSurroundType(n.type) && w.stairLink && n.stairLink &&
        w.stairLink->mapEdge == n.stairLink->mapEdge) {
        const Vec3& mid = w.stairLink->midpoint;
        *xSide = mid.x > r.x ? 3 : 1;
        *ySide = mid.y > r.y ? 2 : 0;
        return;
    }
    int rect = NavMap::RectBelowWindow(map, MakeVec3(r.x, r.y, r.z + 5.0f), r.z - 2.0f, r.z + 2.0f);
    if (rect < 0 && IsStairSurroundType(w.type)) rect = w.rect;
    const ZWRect* R = map.GetRect(rect);
    if (!R) return;
    *xSide = NavMap::CentreX(*R) > r.x ? 1 : 3;
    *ySide = NavMap::CentreY(*R) > r.y ? 0 : 2;
}

void ContentSides(ZWMap& map, const NavWaypoint& w, const NavWaypoint& n, int* xSide, int* ySide) {
    const ZWContent* item = map.GetContent(w.contentGroup);
    if (!item) return;
    float mx = (w.position.x + n.position.x) * 0.5f, my = (w.position.y + n.position.y) * 0.5f;
    *xSide = mx < item->position.x ? 1 : 3;
    *ySide = my < item->position.y ? 2 : 0;
    if (SameContentItem(w, n)) *xSide = (*xSide + 2) % 4, *ySide = (*ySide + 2) % 4;
}

void BuildBoundaryEdges(CNavMesh& mesh) {
    if (!mesh.m_map) return;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& w = *mesh.m_waypoints[i];
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k) {
            NavWaypoint& n = *w.links[k];
            if (n.index < 0 || n.index >= i) continue;
            if (NavWaypoint* end = EdgePartner(mesh, w, n)) MakeBoundaryEdge(mesh, w, *end);
        }
    }
}

void BuildDoorLineEdges(CNavMesh& mesh) {
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        NavWaypoint& a = *mesh.m_waypoints[i];
        bool doorX = a.type == WPType_DoorX;
        if (!doorX && a.type != WPType_DoorY) continue;
        for (int j = i + 1; j < mesh.m_waypointCount; ++j) {
            NavWaypoint& b = *mesh.m_waypoints[j];
            if (b.type != a.type || (doorX ? a.position.y != b.position.y : a.position.x != b.position.x)) continue;
            if (Vec3LengthSquared(Vec3Sub(a.position, b.position)) > 7056.0f) continue;
            const NavWaypoint* partner = nullptr;
            for (int k = i - 3; k <= i + 2 && !partner; ++k) {
                const NavWaypoint* p = k == i ? nullptr : mesh.GetWaypoint(k);
                if (!p || p->type != a.type) continue;
                bool sameLine = doorX ? p->position.x == a.position.x && p->firstMapEdge == a.firstMapEdge
                                      : p->position.y == a.position.y && p->secondMapEdge == a.secondMapEdge;
                if (sameLine) partner = p;
            }
            if (!partner) continue;
            float toward = doorX ? partner->position.y - a.position.y : partner->position.x - a.position.x;
            float sign = toward >= 0.0f ? 1.0f : -1.0f;
            Vec3 normal = doorX ? MakeVec3(0, sign, 0) : MakeVec3(sign, 0, 0);
            NavEdge* e = mesh.NewEdge();
            if (!e) return;
            e->SetNormal(normal);
            SetPointsRightOfNormal(*e, a.position, b.position, normal);
            e->SetWaypoints(&a, &b);
            EnterWallEdge(a, e);
            EnterWallEdge(b, e);
        }
    }
}

void ChainEdges(CNavMesh& mesh) {
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        NavEdge& e = *mesh.m_edges[i];
        for (int j = 0; j < mesh.m_edgeCount; ++j) {
            NavEdge* o = mesh.m_edges[j];
            if (o == &e) continue;
            if (std::fabs(e.start.x - o->end.x) <= 2.0f && std::fabs(e.start.y - o->end.y) <= 2.0f) e.previous = o;
            if (std::fabs(e.end.x - o->start.x) <= 2.0f && std::fabs(e.end.y - o->start.y) <= 2.0f) e.next = o;
        }
    }
}

void ListOpeningEdges(CNavMesh& mesh) {
    mesh.m_openingEdgeCount = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        NavEdge* e = mesh.m_edges[i];
        if (!e->opening) continue;
        float need = e->waypointA && e->waypointA->type == WPType_Dynamic ? 180.0f : 100.0f;
        if (e->Length() < need) continue;
        if (mesh.m_openingEdgeCount >= kNavOpeningEdgeSlots) {
            mesh.ReportFull(kNavFullOpenings, "opening edge", kNavOpeningEdgeSlots);
            return;
        }
        mesh.m_openingEdges[mesh.m_openingEdgeCount++] = e;
    }
}

}  // namespace NavMesh
