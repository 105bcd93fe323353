// The step between the two rectangles an edge joins, and the segment point nearest to a pick line.
#include "world/spatial/edge_steps.h"

#include <cmath>

#include "world/map.h"

namespace {

// v without its component along d.
Vec3 Across(const Vec3& d, const Vec3& v) {
    float k = Vec3Dot(d, v);
    return MakeVec3(v.x - d.x * k, v.y - d.y * k, v.z - d.z * k);
}

bool Overlap(float lo0, float hi0, float lo1, float hi1) { return (lo0 <= lo1 && lo1 < hi0) || (lo1 <= lo0 && lo0 < hi1); }

}  // namespace

int ZWMap::GetEdgeOpening(const ZWEdge* edge, float* outUpper, float* outLower, int* outDirection) {
    if (outUpper) *outUpper = 0.0f;
    if (outLower) *outLower = 0.0f;
    if (outDirection) *outDirection = 0;
    if (!edge || edge->linkWord != -1) return -1;
    const ZWRect* a = GetRect(edge->rectIndex);
    const ZWRect* b = GetRect(edge->neighbourRect);
    // Floors are the rectangles' bases. H is the one of the larger floor height (the lower floor, up being
    // towards -z), L the other.
    if (!a || !b || a->base == b->base) return -1;
    bool aHigher = a->base > b->base;
    const ZWRect& H = aHigher ? *a : *b;
    const ZWRect& L = aHigher ? *b : *a;
    bool x = Overlap(L.MinX(), L.MaxX(), H.MinX(), H.MaxX());
    bool y = Overlap(L.MinY(), L.MaxY(), H.MinY(), H.MaxY());
    if (x == y) return -1;
    int direction;
    float depth;
    if (x) {
        direction = (L.y1 + L.y2) * 0.5f <= (H.y1 + H.y2) * 0.5f ? 2 : 0;
        depth = H.MaxY() - H.MinY();
    } else {
        direction = (L.x1 + L.x2) * 0.5f <= (H.x1 + H.x2) * 0.5f ? 3 : 1;
        depth = H.MaxX() - H.MinX();
    }
    float upper = H.base - L.base > depth ? L.base + depth : H.base;
    if (outUpper) *outUpper = upper;
    if (outLower) *outLower = L.base;
    if (outDirection) *outDirection = direction;
    return aHigher ? edge->rectIndex : edge->neighbourRect;
}

float SegmentClosestToLine(const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& p, Vec4& out) {
    Vec3 ab = Vec3Sub(b, a);
    Vec3 u = Across(d, ab), w = Across(d, Vec3Sub(a, p));
    float uu = Vec3LengthSquared(u);
    float t = uu != 0.0f ? -Vec3Dot(u, w) / uu : -1.0f;
    if (!(t >= 0.0f && t <= 1.0f)) {
        Vec3 pb = Across(d, Vec3Sub(b, p));
        t = Vec3LengthSquared(pb) <= Vec3LengthSquared(w) ? 1.0f : 0.0f;
    }
    Vec3 point = MakeVec3(a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t);
    out = Vec4{point.x, point.y, point.z, 0.0f};
    Vec3 off = Across(d, Vec3Sub(point, p));
    return Vec3Length(off);
}
