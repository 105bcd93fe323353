#pragma once
// The navigation mesh's view of the world map's current area. In the mesh's words an edge
// "carries an asset" when a wall stands in it (its wall asset, with or without a door), has a
// "door link" when it carries a door asset, a "stair link" when it carries a step asset, and
// an "attachment" when it has a door record. Heights grow downwards: a rectangle's floor is the
// larger of its two heights (its `base`) and its ceiling the smaller (its `top`).
//
// Every walk along a rectangle's edge chain stops after as many steps as the area has edges,
// so a cyclic chain in bad data ends the walk instead of hanging it.
#include "app/core/maths.h"
#include "world/map.h"

namespace NavMap {

inline float Floor(const ZWRect& r) { return r.base > r.top ? r.base : r.top; }
inline float Ceiling(const ZWRect& r) { return r.base > r.top ? r.top : r.base; }
inline float CentreX(const ZWRect& r) { return (r.x1 + r.x2) * 0.5f; }
inline float CentreY(const ZWRect& r) { return (r.y1 + r.y2) * 0.5f; }

// Sides 1 and 3 (the low-y and high-y lines) run along x; 0 and 2 along y.
inline bool RunsAlongX(int side) { return (side & 1) != 0; }
// The inward unit normal of a rectangle side: 0 +x, 1 +y, 2 -x, 3 -y.
Vec3 SideNormal(int side);

inline bool HasAsset(const ZWEdge& e) { return e.linkWord != -1; }
inline bool HasDoorLink(const ZWEdge& e) { return e.assetRef != -1; }
inline bool HasStairLink(const ZWEdge& e) { return e.assetLink2 != -1; }
const ZWEdgeDesc* Attachment(ZWMap& map, const ZWEdge& e);
// The door asset of the edge is of the window kind.
bool IsWindow(ZWMap& map, const ZWEdge& e);

// The edge's two points: the first at its start and its upper height (the smaller z, the top of
// an opening), the second at its end and its floor height (the larger z). False when the edge has
// no rectangle.
bool Endpoints(const ZWEdge& e, Vec3& first, Vec3& second);
// The second and the first point's heights; 0 without a rectangle.
float EndHeight(const ZWEdge& e);
float BaseHeight(const ZWEdge& e);
// Coordinates along the side of the edge's start and end, and of its side line.
float StartCoord(const ZWEdge& e);
float EndCoord(const ZWEdge& e);
float SideLine(const ZWEdge& e);

// The rectangle on the other side of the edge from `rect`: the neighbour when rect is the
// edge's own rectangle, else the edge's own rectangle.
int RectAcross(const ZWEdge& e, int rect);
int RectRegion(ZWMap& map, int rect);

// Rectangle lookups: with the map's height window, with an explicit window, and the one below
// a point whose floor is nearest within a window.
int RectAt(ZWMap& map, const Vec3& p);
int RectAtWindow(ZWMap& map, const Vec3& p, float low, float high);
int RectBelowWindow(ZWMap& map, const Vec3& p, float low, float high);

// Calls fn(edge index, edge) for the rectangle's edges in chain order until fn returns false
// or the walk comes back to its first edge.
template <class Fn>
void ForEachRectEdge(ZWMap& map, int rect, Fn fn) {
    if (!map.GetRect(rect)) return;
    int first = map.GetNextRectEdge(-1, rect);
    int guard = map.GetEdgeCount() + 1;
    for (int e = first; e != -1 && guard-- > 0;) {
        const ZWEdge* edge = map.GetEdge(e);
        if (!edge || !fn(e, *edge)) return;
        e = map.GetNextRectEdge(e, rect);
        if (e == first) return;
    }
}

// Calls fn(entry, edge index, edge) for each valid entry of a region's edge list until fn
// returns false.
template <class Fn>
void ForEachRegionEntry(ZWMap& map, int region, Fn fn) {
    int n = map.GetRegionListCount(region);
    for (int k = 0; k < n; ++k) {
        int32_t entry = 0;
        if (!map.GetRegionListEntry(region, k, &entry)) continue;
        int ei = int(uint32_t(entry) & 0x3FFFFFFFu);
        const ZWEdge* edge = map.GetEdge(ei);
        if (edge && !fn(k, ei, *edge)) return;
    }
}

template <class Fn>
void ForEachRegionEdge(ZWMap& map, int region, Fn fn) {
    ForEachRegionEntry(map, region, [&](int, int ei, const ZWEdge& e) { return fn(ei, e); });
}

// The region's door-edge list: the entries of its edge list whose edge has a door record and no
// step asset, each edge once. The map's link resolution keeps such a list in the region record;
// it is derived here by the same rule, so the mesh does not depend on that pass having run.
template <class Fn>
void ForEachRegionDoorEntry(ZWMap& map, int region, Fn fn) {
    ForEachRegionEntry(map, region, [&](int k, int ei, const ZWEdge& e) {
        if (e.doorRecord == -1 || HasStairLink(e)) return true;
        bool seen = false;
        ForEachRegionEntry(map, region, [&](int j, int other, const ZWEdge&) {
            if (j >= k) return false;
            seen = other == ei;
            return !seen;
        });
        return seen ? true : fn(k, ei, e);
    });
}

template <class Fn>
void ForEachRegionDoorEdge(ZWMap& map, int region, Fn fn) {
    ForEachRegionDoorEntry(map, region, [&](int, int ei, const ZWEdge& e) { return fn(ei, e); });
}

// Both points lie at or ahead of m along the unit direction, on opposite sides of the line
// through m (or on it): the segment lies across the way ahead.
bool AheadAndStraddling(const Vec3& m, const Vec3& dir, const Vec3& a, const Vec3& b);
// The first edge of the rectangle, in chain order, that lies across the way ahead of m and whose
// end height is within 1 of the height; -1 when none.
int FindEdgeAhead(ZWMap& map, int rect, const Vec3& m, const Vec3& dir, float height);

}  // namespace NavMap

namespace NavMesh {
// The map edge joins two rectangles, carries no asset and the floors differ by at most 1: a
// passage, not a wall.
bool IsOpenMapEdge(ZWMap& map, int edge);
}  // namespace NavMesh
