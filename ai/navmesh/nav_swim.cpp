// Swim queries over a mesh's underwater graph: the nearest swim point, a free point for a position
// inside a water volume, and an A* over the swim links giving the walking path's format.
#include <cmath>
#include <vector>

#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_obstacles.h"
#include "ai/navmesh/nav_open_heap.h"
#include "ai/navmesh/nav_water.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

// Opening points whose door record says the opening is shut to swimmers are never passed.
constexpr uint32_t kOpeningShutBit = 0x08;      // bit 3 of the first state byte
constexpr uint32_t kOpeningPassableBit = 0x100;  // bit 0 of the second state byte

bool IsShutOpening(const NavSwimPoint& s) {
    if (!(s.flags & kNavSwimOpening) || !s.opening) return false;
    return (s.opening->state & kOpeningShutBit) && !(s.opening->state & kOpeningPassableBit);
}

struct SwimNode {
    uint8_t closed;
    uint8_t open;
    float f, g, h;
    int32_t parent;
};

// The search state of one call, sized by the point count (up to 65,535 points).
struct SwimSearch {
    std::vector<SwimNode> nodes;
    std::vector<NavOpenHeap::Entry> heap;
    std::vector<int32_t> at;
    NavOpenHeap open;
    explicit SwimSearch(int n) : nodes(size_t(n)), heap(size_t(n)), at(size_t(n)), open(heap.data(), at.data()) {}
};

float Distance(const Vec3& a, const Vec3& b) { return SegmentLength(a, b); }

}  // namespace

namespace NavMesh {

int FindNearestSwimPoint(int needClearLine, const Vec3& p, const CNavMesh& mesh) {
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < mesh.m_swimPoints.Count(); ++i) {
        const NavSwimPoint& s = *mesh.m_swimPoints.At(i);
        const float d = Distance(s.position, p);
        if (best >= 0 && !(d < bestDistance)) continue;
        if (needClearLine && !IsSwimLineClear(mesh, s.position, p)) continue;
        best = i, bestDistance = d;
    }
    return best;
}

void FindWaterEscapePoint(const CNavMesh& mesh, Vec3* out, const Vec3& point) {
    if (!out) return;
    Vec3 p = point;
    if (!mesh.m_map) {
        *out = p;
        return;
    }
    ZWMap& map = *mesh.m_map;
    const int region = NavMap::RectRegion(map, NavMap::RectAt(map, p));
    const float h = QueryWaterSurfaceHeight(map, p);
    if (h > kNoWaterSurface) p.z = std::fmax(p.z, -h + 50.0f);
    for (const NavWaterVolume& v : mesh.m_waterVolumes) {
        if (!IsPointInBox(p, v.boxMin, v.boxMax)) continue;
        const Vec3 candidates[6] = {MakeVec3(v.boxMax.x + 40.0f, p.y, p.z), MakeVec3(v.boxMin.x - 40.0f, p.y, p.z),
                                    MakeVec3(p.x, v.boxMax.y + 40.0f, p.z), MakeVec3(p.x, v.boxMin.y - 40.0f, p.z),
                                    MakeVec3(p.x, p.y, v.boxMax.z + 40.0f), MakeVec3(p.x, p.y, v.boxMin.z - 40.0f)};
        int best = -1;
        float bestDistance = 0.0f;
        for (int k = 0; k < 6; ++k) {
            const Vec3& c = candidates[k];
            if (NavMap::RectRegion(map, NavMap::RectAt(map, c)) != region || !IsSwimPointFree(c, mesh)) continue;
            const float d = Distance(c, p);
            if (best < 0 || d < bestDistance) best = k, bestDistance = d;
        }
        if (best >= 0) {
            *out = candidates[best];
            return;
        }
    }
    *out = p;
}

bool FindSwimPath(const CNavMesh& mesh, NavPath& out, const NavPathRequest& request) {
    out.Clear();
    Vec3 s, e;
    FindWaterEscapePoint(mesh, &s, MakeVec3(request.start.x, request.start.y, request.start.z));
    FindWaterEscapePoint(mesh, &e, MakeVec3(request.end.x, request.end.y, request.end.z));
    if (mesh.m_map)
        if (const ZWRect* r = mesh.m_map->GetRect(NavMap::RectAt(*mesh.m_map, e))) {
            e.z = std::fmax(e.z, NavMap::Ceiling(*r) + 30.0f);
            e.z = std::fmin(e.z, NavMap::Floor(*r) - 30.0f);
        }

    if (IsSwimLineClear(mesh, e, s)) {
        out.AppendPosition(e);
        out.AppendPosition(s);
    } else {
        const int n = mesh.m_swimPoints.Count();
        const int goal = FindNearestSwimPoint(1, e, mesh);
        int first = FindNearestSwimPoint(1, s, mesh);
        if (first < 0) first = FindNearestSwimPoint(0, s, mesh);
        SwimSearch search(n);
        std::vector<SwimNode>& nodes = search.nodes;
        for (int i = 0; i < n; ++i) {
            const NavSwimPoint& p = *mesh.m_swimPoints.At(i);
            SwimNode& node = nodes[size_t(i)];
            node = SwimNode{0, 0, 0.0f, 0.0f, 0.0f, -1};
            if (IsShutOpening(p)) {
                node.closed = 1;
                continue;
            }
            if (i != first && !IsSwimLineClear(mesh, s, p.position)) continue;
            node.open = 1;
            node.g = Distance(s, p.position);
            node.h = Distance(p.position, e);
            node.f = node.g + node.h;
            search.open.Push(i, node.f);
        }
        int chosen = -1;
        bool reached = false;
        while (!search.open.Empty()) {
            const int cur = search.open.Pop();
            if (cur == goal) {
                chosen = cur, reached = true;
                break;
            }
            SwimNode& node = nodes[size_t(cur)];
            node.open = 0;
            node.closed = 1;
            const NavSwimPoint& p = *mesh.m_swimPoints.At(cur);
            for (int k = 0; k < p.links.Count(); ++k) {
                const int j = *p.links.At(k);
                if (j < 0 || j >= n || nodes[size_t(j)].closed) continue;
                const NavSwimPoint& q = *mesh.m_swimPoints.At(j);
                SwimNode& next = nodes[size_t(j)];
                const float g = node.g + Distance(p.position, q.position);
                if (next.open && g > next.g) continue;
                next.parent = cur;
                next.g = g;
                next.h = Distance(q.position, e);
                next.f = g + next.h;
                if (next.open) {
                    search.open.Lowered(j, next.f);
                } else {
                    next.open = 1;
                    search.open.Push(j, next.f);
                }
            }
        }
        if (!reached) {
            // A partial path ends at the visited point nearest the end, without the end.
            if (request.flags & kNavPathPartial)
                for (int i = 0; i < n; ++i)
                    if (nodes[size_t(i)].closed && !IsShutOpening(*mesh.m_swimPoints.At(i)) &&
                        (chosen < 0 || nodes[size_t(i)].h < nodes[size_t(chosen)].h))
                        chosen = i;
            if (chosen < 0) {
                out.AppendPosition(e);
                return false;
            }
        }
        if (reached) out.AppendPosition(e);
        int guard = n + 1;
        for (int i = chosen; i != -1 && guard-- > 0; i = nodes[size_t(i)].parent) {
            const NavSwimPoint& p = *mesh.m_swimPoints.At(i);
            out.Append(NavPathPoint{MakeVec3(p.position.x + p.direction.x, p.position.y + p.direction.y,
                                             p.position.z + p.direction.z),
                                    p.direction});
        }
        out.AppendPosition(s);
    }

    // Pull the path tight from its start end, each point keeping its place while it sees past its neighbour.
    for (int i = out.Count() - 1; i >= 2; --i)
        while (i >= 2 && mesh.IsSegmentClear(nullptr, out.At(i - 2)->position, out.At(i)->position)) {
            out.RemoveAt(i - 1);
            --i;
        }
    if (request.maxLength > 0.0f && out.Length() > request.maxLength) return false;
    return true;
}

}  // namespace NavMesh
