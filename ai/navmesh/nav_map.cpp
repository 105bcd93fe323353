#include "ai/navmesh/nav_map.h"

#include <cmath>

namespace NavMap {

namespace {
constexpr int kDoorKindList = 2;
constexpr uint32_t kWindowKind = 2;
}  // namespace

Vec3 SideNormal(int side) {
    switch (side & 3) {
        case 0: return MakeVec3(1.0f, 0.0f, 0.0f);
        case 1: return MakeVec3(0.0f, 1.0f, 0.0f);
        case 2: return MakeVec3(-1.0f, 0.0f, 0.0f);
        default: return MakeVec3(0.0f, -1.0f, 0.0f);
    }
}

const ZWEdgeDesc* Attachment(ZWMap& map, const ZWEdge& e) { return map.GetEdgeDesc(&e); }

bool IsWindow(ZWMap& map, const ZWEdge& e) {
    const ZWAsset* a = map.GetAssetOfKind(kDoorKindList, e.assetRef);
    return a && (a->flags & 7u) == kWindowKind;
}

bool Endpoints(const ZWEdge& e, Vec3& first, Vec3& second) {
    if (!e.GetEndpoints(first, second)) return false;
    const float upper = std::fmin(first.z, second.z), floor = std::fmax(first.z, second.z);
    first.z = upper, second.z = floor;
    return true;
}

float EndHeight(const ZWEdge& e) {
    Vec3 a, b;
    return Endpoints(e, a, b) ? b.z : 0.0f;
}

float BaseHeight(const ZWEdge& e) {
    Vec3 a, b;
    return Endpoints(e, a, b) ? a.z : 0.0f;
}

float StartCoord(const ZWEdge& e) {
    Vec3 a, b;
    if (!Endpoints(e, a, b)) return 0.0f;
    return RunsAlongX(e.side) ? a.x : a.y;
}

float EndCoord(const ZWEdge& e) {
    Vec3 a, b;
    if (!Endpoints(e, a, b)) return 0.0f;
    return RunsAlongX(e.side) ? b.x : b.y;
}

float SideLine(const ZWEdge& e) { return e.GetSideCoord(); }

int RectAcross(const ZWEdge& e, int rect) { return e.rectIndex == rect ? e.neighbourRect : e.rectIndex; }

int RectRegion(ZWMap& map, int rect) {
    const ZWRect* r = map.GetRect(rect);
    return r ? r->region : -1;
}

int RectAt(ZWMap& map, const Vec3& p) { return map.FindRectAtPoint(p, map.m_defaultRangeLow, map.m_defaultRangeHigh); }

int RectAtWindow(ZWMap& map, const Vec3& p, float low, float high) { return map.FindRectAtPoint(p, low, high); }

int RectBelowWindow(ZWMap& map, const Vec3& p, float low, float high) {
    if (!std::isfinite(p.x + p.y + p.z)) return -1;
    return map.FindRectBelowPoint(p, low, high);
}

bool AheadAndStraddling(const Vec3& m, const Vec3& dir, const Vec3& a, const Vec3& b) {
    float ta = (a.x - m.x) * dir.x + (a.y - m.y) * dir.y, tb = (b.x - m.x) * dir.x + (b.y - m.y) * dir.y;
    float sa = dir.x * (a.y - m.y) - dir.y * (a.x - m.x), sb = dir.x * (b.y - m.y) - dir.y * (b.x - m.x);
    return ta >= 0.0f && tb >= 0.0f && sa * sb <= 0.0f;
}

int FindEdgeAhead(ZWMap& map, int rect, const Vec3& m, const Vec3& dir, float height) {
    int found = -1;
    ForEachRectEdge(map, rect, [&](int i, const ZWEdge& x) {
        Vec3 a, b;
        if (Endpoints(x, a, b) && AheadAndStraddling(m, dir, a, b) && std::fabs(b.z - height) <= 1.0f) found = i;
        return found < 0;
    });
    return found;
}

}  // namespace NavMap

namespace NavMesh {

bool IsOpenMapEdge(ZWMap& map, int edge) {
    const ZWEdge* e = map.GetEdge(edge);
    if (!e) return false;
    const ZWRect* a = map.GetRect(e->rectIndex);
    const ZWRect* b = map.GetRect(e->neighbourRect);
    return a && b && !NavMap::HasAsset(*e) && std::fabs(NavMap::Floor(*a) - NavMap::Floor(*b)) <= 1.0f;
}

}  // namespace NavMesh
