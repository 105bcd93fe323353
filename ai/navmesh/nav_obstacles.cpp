// Obstacle boxes, stair surrounds and the trigger-box tests of the obstacle and underwater stages.
#include "ai/navmesh/nav_obstacles.h"

#include <cmath>
#include <set>

#include "ai/ai_geometry.h"
#include "ai/navmesh/nav_map.h"
#include "app/core/console.h"
#include "app/core/sync.h"
#include "physics/placement.h"

namespace {

using NavMap::Floor;

constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr int kMaxCandidateRects = 128;
constexpr uint32_t kAssetOpeningFlag = 0x1000;
// Content whose attribute bit 3 is set takes its asset from the door kind's list.
constexpr uint32_t kContentBreakableAsset = 1u << 3;
constexpr int kAssetListDoors = 2, kAssetListContent = 5;
// The rectangles overlapping the floor box x0..x1, y0..y1 whose height span meets low..high.
struct CandidateRects {
    int rects[kMaxCandidateRects];
    int count = 0;

    CandidateRects(ZWMap& map, float x0, float y0, float x1, float y1, float low, float high) {
        for (int i = 0; i < map.GetRectCount() && count < kMaxCandidateRects; ++i) {
            const ZWRect* r = map.GetRect(i);
            if (!r || r->MaxX() < x0 || r->MinX() > x1 || r->MaxY() < y0 || r->MinY() > y1) continue;
            if (Floor(*r) < low || NavMap::Ceiling(*r) > high) continue;
            rects[count++] = i;
        }
    }
    // The first that holds p (its box and height span); -1 none.
    int Holding(ZWMap& map, const Vec3& p) const {
        for (int k = 0; k < count; ++k)
            if (const ZWRect* r = map.GetRect(rects[k]); r && r->ContainsPoint(p)) return rects[k];
        return -1;
    }
};

CandidateRects CandidatesAround(ZWMap& map, const Vec3* points, int n, float low, float high) {
    float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (int k = 1; k < n; ++k) {
        x0 = std::fmin(x0, points[k].x), x1 = std::fmax(x1, points[k].x);
        y0 = std::fmin(y0, points[k].y), y1 = std::fmax(y1, points[k].y);
    }
    return CandidateRects(map, x0, y0, x1, y1, low, high);
}

// A waypoint of the type at p in the candidate rectangle holding it 5 units up; null when full.
NavWaypoint* PlaceWaypoint(CNavMesh& mesh, const CandidateRects& rects, const Vec3& p, int type) {
    NavWaypoint* w = mesh.NewWaypoint();
    if (!w) return nullptr;
    w->position = MakeVec3(p.x, p.y, p.z);
    w->type = WPType(type);
    w->rect = rects.Holding(*mesh.m_map, MakeVec3(p.x, p.y, p.z - 5.0f));
    if (const ZWRect* r = mesh.m_map->GetRect(w->rect)) {
        w->region = r->region;
        w->heightLimit = NavMap::Ceiling(*r);
    }
    return w;
}

void TakeWallSlot(NavWaypoint& w, NavEdge* e) {
    for (int k = 0; k < 2; ++k)
        if (!w.wallEdges[k]) {
            w.wallEdges[k] = e;
            return;
        }
}

// The ring of four edges round the four waypoints, each edge's normal from normalOf(a, b);
// stops at a full edge table.
template <class Normal>
void RingEdges(CNavMesh& mesh, NavWaypoint* const made[4], int32_t kind, uint8_t opening, float openingHeight,
               Normal normalOf) {
    NavEdge* ring[4] = {};
    for (int k = 0; k < 4; ++k) {
        NavWaypoint* a = made[k];
        NavWaypoint* b = made[(k + 1) % 4];
        NavEdge* e = mesh.NewEdge();
        if (!e) break;
        e->SetPoints(a->position, b->position);
        e->SetNormal(normalOf(*a, *b));
        e->kind = kind;
        e->opening = opening;
        e->openingHeight = openingHeight;
        e->SetWaypoints(a, b);
        TakeWallSlot(*a, e);
        TakeWallSlot(*b, e);
        ring[k] = e;
    }
    for (int k = 0; k < 4; ++k) {
        if (!ring[k]) continue;
        ring[k]->previous = ring[(k + 3) % 4];
        ring[k]->next = ring[(k + 1) % 4];
    }
}

}  // namespace

namespace NavMesh {

bool IsPointInBox(const Vec3& p, const Vec3& lo, const Vec3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool IsBoxInBox(const Vec3& lo, const Vec3& hi, const Vec3& outerLo, const Vec3& outerHi) {
    return IsPointInBox(lo, outerLo, outerHi) && IsPointInBox(hi, outerLo, outerHi);
}

bool IsBoxFlat(const Vec3& lo, const Vec3& hi) { return std::fabs(hi.z - lo.z) <= 50.0f; }

bool IsBoxUsable(const Vec3& lo, const Vec3& hi) {
    return Vec3IsFinite(lo) && Vec3IsFinite(hi) && lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
}

bool IsTriggerBoxUsable(const AreaTrigger& t) {
    const Vec3 lo = MakeVec3(t.boxMin.x, t.boxMin.y, t.boxMin.z), hi = MakeVec3(t.boxMax.x, t.boxMax.y, t.boxMax.z);
    if (IsBoxUsable(lo, hi)) return true;
    static CriticalSection lock;
    static std::set<uint32_t> reported;
    ScopedLock hold(lock);
    if (reported.insert(t.uid).second)
        ConsolePrint("NavMesh: trigger %u has a box that is not finite or is inverted; the mesh leaves it out\n", t.uid);
    return false;
}

bool IsInsideTriggerShape(uint32_t flags, const Vec3& lo, const Vec3& hi, const Vec3& p) {
    if (!(flags & kNavTriggerEllipsoid)) return IsPointInBox(p, lo, hi);
    const float c[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const float h[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    const float q[3] = {p.x, p.y, p.z};
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float d = q[a] - c[a];
        if (h[a] != 0.0f) d /= h[a];
        sum += d * d;
    }
    return sum <= 1.0f;
}

const ZWAsset* ContentAsset(ZWMap& map, ZWContent& c) {
    if (c.assetCache != &g_ZWEmptyAsset) return GetContentAssetCached(&map, &c);
    const int32_t ref = c.assetRef;
    if (ref < 0) return nullptr;
    const int kind = (c.attributes & kContentBreakableAsset) ? kAssetListDoors : kAssetListContent;
    return GetAssetOfKind(kind, ref & 0xFFFF, map.GetAssetGroup(int((uint32_t(ref) >> 16) & 0xFFFFu)));
}

void ContentAxes(const ZWContent& c, Vec3 out[3]) {
    out[0] = NormalizedVector(c.orientationA.x, c.orientationA.y, c.orientationA.z);
    out[1] = NormalizedVector(c.orientationB.x, c.orientationB.y, c.orientationB.z);
    out[2] = Vec3Cross(out[0], out[1]);
}

void MakeBoxCorners(const Vec3& centre, const Vec3 axes[3], const Vec3& half, Vec3 out[8]) {
    static const float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        float sx = kSigns[k & 3][0] * half.x, sy = kSigns[k & 3][1] * half.y, sz = (k < 4 ? -1.0f : 1.0f) * half.z;
        out[k] = MakeVec3(centre.x + axes[0].x * sx + axes[1].x * sy + axes[2].x * sz,
                          centre.y + axes[0].y * sx + axes[1].y * sy + axes[2].y * sz,
                          centre.z + axes[0].z * sx + axes[1].z * sy + axes[2].z * sz);
    }
}

bool SliceBoxFootprint(const Vec3 corners[8], float lower, float upper, Vec3 out[4]) {
    Vec3 points[8 + 24];
    int n = 0;
    for (int k = 0; k < 8; ++k) {
        if (!Vec3IsFinite(corners[k])) return false;
        if (corners[k].z >= lower && corners[k].z <= upper) points[n++] = corners[k];
    }
    for (const auto& edge : kBoxEdges) {
        const Vec3 &a = corners[edge[0]], &b = corners[edge[1]];
        for (float plane : {lower, upper}) {
            if (!((a.z - plane) * (b.z - plane) < 0.0f)) continue;
            float t = (plane - a.z) / (b.z - a.z);
            points[n++] = MakeVec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, plane);
        }
    }
    if (n == 0) return false;
    const int dirs[3][2] = {{0, 1}, {1, 2}, {1, 5}};
    float best = 0.0f;
    bool found = false;
    for (const auto& d : dirs) {
        Vec3 u = NormalizedVector(corners[d[1]].x - corners[d[0]].x, corners[d[1]].y - corners[d[0]].y, 0.0f);
        if (u.x == 0.0f && u.y == 0.0f) continue;  // vertical: no direction on the floor
        const float px = -u.y, py = u.x;
        float a0 = 1e30f, a1 = -1e30f, b0 = 1e30f, b1 = -1e30f;
        for (int k = 0; k < n; ++k) {
            float a = points[k].x * u.x + points[k].y * u.y, b = points[k].x * px + points[k].y * py;
            a0 = std::fmin(a0, a), a1 = std::fmax(a1, a), b0 = std::fmin(b0, b), b1 = std::fmax(b1, b);
        }
        float area = (a1 - a0) * (b1 - b0);
        if (found && !(area < best)) continue;
        found = true, best = area;
        const float as[4] = {a0, a1, a1, a0}, bs[4] = {b0, b0, b1, b1};
        for (int k = 0; k < 4; ++k)
            out[k] = MakeVec3(as[k] * u.x + bs[k] * px, as[k] * u.y + bs[k] * py, lower);
    }
    return found;
}

void AddObstacleBox(CNavMesh& mesh, const Vec3 corners[8], float floor, const ZWAsset* asset, int32_t contentUid,
                    float height, bool large, int32_t source, const Vec3& offset) {
    if (!mesh.m_map) return;
    ZWMap& map = *mesh.m_map;
    Vec3 box[8];
    for (int k = 0; k < 8; ++k) box[k] = Vec3Add(corners[k], offset);
    Vec3 footprint[4];
    if (!SliceBoxFootprint(box, floor - 2.0f, floor + 2.0f, footprint)) return;
    // The footprint stands on the floor itself, where the paths and edges it is tested against lie.
    for (Vec3& p : footprint) p.z = floor;
    const CandidateRects rects = CandidatesAround(map, footprint, 4, floor - 2.0f, floor + 2.0f);

    NavWaypoint* made[4] = {};
    int n = 0;
    for (int k = 0; k < 4 && mesh.m_waypointCount < kNavWaypointSlots; ++k) {
        made[n] = PlaceWaypoint(mesh, rects, footprint[k], WPType_Dynamic);
        if (!made[n]) break;
        ++n;
    }
    if (n == 4) {
        const uint8_t opening = asset && (asset->flags & kAssetOpeningFlag) && large ? 1 : 0;
        RingEdges(mesh, made, source | kNavObstacleEdge, opening, height, [&](const NavWaypoint& a, const NavWaypoint& b) {
            return NormalizedVector((a.position.x + b.position.x) * 0.5f - offset.x,
                                    (a.position.y + b.position.y) * 0.5f - offset.y, 0.0f);
        });
    }

    // Long, waist-high obstacles: a vault point in the middle of each long side.
    if (std::fabs(height - 100.0f) > 10.0f) return;
    float first = SegmentLength(footprint[0], footprint[1]), second = SegmentLength(footprint[1], footprint[2]);
    int sides[2];
    if (first > 300.0f && second < 200.0f) sides[0] = 0, sides[1] = 2;
    else if (second > 300.0f && first < 200.0f) sides[0] = 1, sides[1] = 3;
    else return;
    if (kNavWaypointSlots - mesh.m_waypointCount < 2) return;
    for (int side : sides) {
        const Vec3 &a = footprint[side], &b = footprint[(side + 1) % 4];
        Vec3 mid = MakeVec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, floor);
        NavWaypoint* w = PlaceWaypoint(mesh, rects, mid, WPType_Vault);
        if (!w) return;
        w->baseOffset = w->pathOffset = NormalizedVector(mid.x - offset.x, mid.y - offset.y, 0.0f);
        w->contentGroup = contentUid;
    }
}

void AddStairSurroundBox(CNavMesh& mesh, const Vec3 corners[4], float height) {
    if (!mesh.m_map) return;
    for (int k = 0; k < 4; ++k)
        if (!Vec3IsFinite(corners[k])) return;
    float low = corners[0].z, high = corners[0].z;
    for (int k = 1; k < 4; ++k) low = std::fmin(low, corners[k].z), high = std::fmax(high, corners[k].z);
    const CandidateRects rects = CandidatesAround(*mesh.m_map, corners, 4, low - 5.0f, high + 5.0f);
    NavWaypoint* made[4] = {};
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        made[n] = PlaceWaypoint(mesh, rects, corners[k], WPType_StairSurround);
        if (!made[n]) break;
        ++n;
    }
    mesh.InvalidateStairSurroundList();
    if (n < 4) return;
    Vec3 centre = MakeVec3(0, 0, 0);
    for (int k = 0; k < 4; ++k) centre = Vec3Add(centre, Vec3Scale(corners[k], 0.25f));
    RingEdges(mesh, made, 0, 0, 0.0f, [&](const NavWaypoint& a, const NavWaypoint& b) {
        return NormalizedVector((a.position.x + b.position.x) * 0.5f - centre.x,
                                (a.position.y + b.position.y) * 0.5f - centre.y, height - centre.z);
    });
}

bool IsFootprintInNoWaypointTrigger(CNavMesh& mesh, const Vec3 points[4]) {
    if (!mesh.m_map || mesh.m_coveredRegionCount < 1) return false;
    ZWMap& map = *mesh.m_map;
    const int region = mesh.m_coveredRegions[0];
    for (int i = 0; i < map.GetAreaTriggerCount(region); ++i) {
        const AreaTrigger* t = map.GetAreaTrigger(region, i);
        if (!t || !(t->flags & kNavTriggerObstacle)) continue;
        if (!IsTriggerBoxUsable(*t)) continue;
        const Vec3 lo = MakeVec3(t->boxMin.x, t->boxMin.y, t->boxMin.z), hi = MakeVec3(t->boxMax.x, t->boxMax.y, t->boxMax.z);
        bool all = true;
        for (int k = 0; k < 4 && all; ++k) all = IsInsideTriggerShape(t->flags, lo, hi, points[k]);
        if (all) return true;
    }
    return false;
}

bool IsTriggerNearOpening(ZWMap& map, int region, const Vec3& lo, const Vec3& hi) {
    if (!IsBoxUsable(lo, hi)) return false;
    const Vec3 c = MakeVec3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    bool near = false;
    NavMap::ForEachRegionEdge(map, region, [&](int i, const ZWEdge& e) {
        Vec3 placement[4], a, b;
        if (!NavMap::HasDoorLink(e) || !map.GetEdgeAssetPlacement(i, placement) || !NavMap::Endpoints(e, a, b)) return true;
        const bool alongX = NavMap::RunsAlongX(e.side);
        const float along = alongX ? c.x : c.y;
        const float s = NavMap::StartCoord(e), t = NavMap::EndCoord(e);
        if (along < std::fmin(s, t) || along > std::fmax(s, t) || c.z < a.z || c.z > b.z) return true;
        const float line = NavMap::SideLine(e);
        const float d = alongX ? std::fmin(std::fabs(lo.y - line), std::fabs(hi.y - line))
                               : std::fmin(std::fabs(lo.x - line), std::fabs(hi.x - line));
        near = d < 100.0f;
        return !near;
    });
    return near;
}

bool IsTriggerOnFloor(ZWMap& map, const Vec3& lo, const Vec3& hi) {
    if (!IsBoxUsable(lo, hi) || !IsBoxFlat(lo, hi)) return false;
    const float bottom = hi.z;
    const ZWRect* r = map.GetRect(map.FindRectBelow(MakeVec3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, bottom)));
    if (!r) return false;
    // The zone reference: the rectangle's group word.
    const int32_t zone = int32_t(r->word2);
    return zone >= 0 && zone != 0xFFFF && std::fabs(Floor(*r) - bottom) <= 100.0f;
}

bool IsTriggerAtCeiling(ZWMap& map, const Vec3& lo, const Vec3& hi) {
    if (!IsBoxUsable(lo, hi) || !IsBoxFlat(lo, hi)) return false;
    const float x = (lo.x + hi.x) * 0.5f, y = (lo.y + hi.y) * 0.5f;
    float used = hi.z;
    const ZWRect* r = map.GetRect(map.FindRectBelow(MakeVec3(x, y, used)));
    if (!r) {
        used = lo.z;
        r = map.GetRect(map.FindRectBelow(MakeVec3(x, y, used)));
    }
    return r && std::fabs(NavMap::Ceiling(*r) - used) <= 100.0f;
}

bool FindRectEdgePointNear(ZWMap& map, int rect, const Vec3& p, Vec3* out) {
    const ZWRect* r = map.GetRect(rect);
    if (!r) return false;
    float best = 1e10f;
    bool found = false;
    NavMap::ForEachRectEdge(map, rect, [&](int, const ZWEdge& e) {
        Vec3 a, b;
        if (!NavMap::Endpoints(e, a, b) || b.z != Floor(*r)) return true;
        const Vec3 m = MakeVec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        const float d = Vec3DistanceSquared(m, p);
        if (!(d < best)) return true;
        best = d, found = true;
        const Vec3 n = NavMap::SideNormal(e.side);
        if (out) *out = MakeVec3(m.x + 60.0f * n.x, m.y + 60.0f * n.y, m.z);
        return true;
    });
    return found;
}

}  // namespace NavMesh
