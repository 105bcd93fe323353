// Path search: A* over the waypoint links with straight 3D distances for steps and estimate,
// where the boundary edges decide where the search may start and end and pull the path tight.
// The search state lives in the call's own frame; several searches may run on one mesh at once.
#include <cmath>

#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_open_heap.h"
#include "ai/navmesh/nav_queries.h"

namespace {

// The waypoint search's open set, on the search's own stack.
struct WaypointOpenSet {
    NavOpenHeap::Entry heap[kNavWaypointSlots];
    int32_t at[kNavWaypointSlots];
    NavOpenHeap open{heap, at};
};

Vec3 OffsetPosition(const NavWaypoint& w) {
    return MakeVec3(w.position.x + w.pathOffset.x, w.position.y + w.pathOffset.y, w.position.z + w.pathOffset.z);
}

// A goal no waypoint sees may stand just off the walkable floor: inside the band a body keeps from a wall, where a
// point picked by the room's own shape (by a wall, in a corner) lands. It is drawn onto the floor at the nearest edge
// of its height, a step past it along the edge's normal, a corner taking a second step; never farther than this.
constexpr float kGoalPullReach = 60.0f;
constexpr float kGoalPullStep = 2.0f;
constexpr int kGoalPullPasses = 3;

// The nearest point of the floor-plane segment a..b to p, at p's height.
Vec3 NearestOnEdge(const Vec3& p, const NavEdge& e) {
    const float dx = e.end.x - e.start.x, dy = e.end.y - e.start.y;
    const float l2 = dx * dx + dy * dy;
    float t = l2 > 0.0f ? ((p.x - e.start.x) * dx + (p.y - e.start.y) * dy) / l2 : 0.0f;
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    return MakeVec3(e.start.x + t * dx, e.start.y + t * dy, p.z);
}

float FlatDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

namespace NavMesh {

float FloorHeightAt(ZWMap* map, const Vec3& p) {
    if (!map) return p.z;
    const ZWRect* r = map->GetRect(NavMap::RectAt(*map, MakeVec3(p.x, p.y, p.z - 1.0f)));
    return r ? NavMap::Floor(*r) : p.z;
}

}  // namespace NavMesh

int CNavMesh::FindNearestReachableWaypoint(int clearSegment, const Vec3& p) const {
    float best = 0.0f;
    int found = -1;
    for (int i = 0; i < m_waypointCount; ++i) {
        const NavWaypoint& w = *m_waypoints[i];
        if (!w.HasLinks()) continue;
        float d = SegmentLength(p, w.position);
        if (found >= 0 && !(d < best)) continue;
        if (clearSegment && !IsSegmentClear(nullptr, p, OffsetPosition(w))) continue;
        best = d, found = i;
    }
    return found;
}

bool CNavMesh::FindStairAt(const Vec3& p, NavStairLink** outLink, float* outHeight) const {
    for (int i = 0; i < m_stairLinkCount; ++i) {
        NavStairLink* link = m_stairLinks[i];
        Vec3 top, bottom;
        if (!link || !link->TopMidpoint(top) || !link->BottomMidpoint(bottom)) continue;
        // A point on a floor level with the flight's top or above it is not on the flight. (Heights grow
        // downwards: the top lies at or below that floor. A point on the flight stands in the lower room, whose floor
        // lies below the top, and is kept.)
        if (m_map) {
            const ZWRect* r = m_map->GetRect(NavMap::RectAt(*m_map, p));
            if (r && top.z >= NavMap::Floor(*r)) continue;
        }
        if (p.x < link->boxMin.x || p.x > link->boxMax.x || p.y < link->boxMin.y || p.y > link->boxMax.y ||
            p.z < link->boxMin.z || p.z > link->boxMax.z)
            continue;
        bool climbsX = link->direction.x == 0.0f;
        float run = climbsX ? top.x - bottom.x : top.y - bottom.y;
        if (run == 0.0f) continue;
        float along = climbsX ? p.x - bottom.x : p.y - bottom.y;
        float height = bottom.z + (top.z - bottom.z) * along / run;
        // On the flight when the surface is at or above the point (a smaller z) or at most 40 below it: the point
        // may stand up to 40 over the steps.
        if (height <= p.z + 40.0f) {
            if (outLink) *outLink = link;
            if (outHeight) *outHeight = height;
            return true;
        }
    }
    return false;
}

NavSearchResult CNavMesh::SearchWaypoints(const Vec3& s, const Vec3& e, const NavStairLink* startStair, int g, int w,
                                          uint8_t flags, NavSearchNode* nodes) const {
    NavSearchResult result = {-1, false, false};
    int n = m_waypointCount;
    WaypointOpenSet set;
    NavOpenHeap& open = set.open;
    for (int i = 0; i < n; ++i) {
        nodes[i] = NavSearchNode{0, 0, 0.0f, 0.0f, 0.0f, -1};
        const NavWaypoint& wp = *m_waypoints[i];
        bool start = startStair ? wp.stairLink == startStair : (i == w || IsSegmentClear(nullptr, OffsetPosition(wp), s));
        if (!start) continue;
        NavSearchNode& node = nodes[i];
        node.open = 1;
        node.g = SegmentLength(s, wp.position);
        node.h = SegmentLength(wp.position, e);
        node.f = node.g + node.h;
        open.Push(i, node.f);
    }
    while (!open.Empty()) {
        int cur = open.Pop();
        if (cur == g) {
            result.chosen = g;
            result.reachedGoal = true;
            result.goalClear = IsSegmentClear(nullptr, OffsetPosition(*m_waypoints[g]), e);
            return result;
        }
        NavSearchNode& node = nodes[cur];
        node.open = 0;
        node.closed = 1;
        const NavWaypoint& wp = *m_waypoints[cur];
        for (int k = 0; k < kNavLinkSlots && wp.links[k]; ++k) {
            int j = wp.links[k]->index;
            if (j < 0 || j >= n || nodes[j].closed) continue;
            NavSearchNode& next = nodes[j];
            float gNew = node.g + SegmentLength(wp.position, wp.links[k]->position);
            if (next.open && !(gNew <= next.g)) continue;
            next.parent = cur;
            next.g = gNew;
            next.h = SegmentLength(wp.links[k]->position, e);
            next.f = gNew + next.h;
            if (next.open) {
                open.Lowered(j, next.f);
            } else {
                next.open = 1;
                open.Push(j, next.f);
            }
        }
    }
    if (!(flags & kNavPathPartial)) return result;
    for (int i = 0; i < n; ++i)
        if (nodes[i].closed && (result.chosen < 0 || nodes[i].h < nodes[result.chosen].h)) result.chosen = i;
    return result;
}

bool CNavMesh::FindPath(const NavPathRequest& request, NavPath& out) const {
    out.Clear();
    Vec3 s = MakeVec3(request.start.x, request.start.y, NavMesh::FloorHeightAt(m_map, request.start));
    Vec3 e = MakeVec3(request.end.x, request.end.y, NavMesh::FloorHeightAt(m_map, request.end));
    NavStairLink* stair = nullptr;
    float stairHeight = 0.0f;
    if (FindStairAt(request.start, &stair, &stairHeight)) s.z = stairHeight;
    else stair = nullptr;

    if (IsSegmentClear(nullptr, s, e)) {
        out.AppendPosition(e);
        out.AppendPosition(s);
        return true;
    }
    int goal = FindNearestReachableWaypoint(1, e);
    if (goal < 0) {
        Vec3 pulled = e;
        for (int pass = 0; pass < kGoalPullPasses && goal < 0; ++pass) {
            const NavEdge* nearest = nullptr;
            float best = 0.0f;
            for (int i = 0; i < m_edgeCount; ++i) {
                const NavEdge& edge = *m_edges[i];
                if (edge.start.z != pulled.z) continue;
                const float d = FlatDistance(pulled, NearestOnEdge(pulled, edge));
                if (!nearest || d < best) nearest = &edge, best = d;
            }
            if (!nearest) break;
            const Vec3 on = NearestOnEdge(pulled, *nearest);
            pulled = MakeVec3(on.x + kGoalPullStep * nearest->normal.x, on.y + kGoalPullStep * nearest->normal.y, e.z);
            if (FlatDistance(pulled, e) > kGoalPullReach) break;
            goal = FindNearestReachableWaypoint(1, pulled);
        }
        if (goal >= 0) e = pulled;
    }
    int first = FindNearestReachableWaypoint(1, s);
    if (first < 0) first = FindNearestReachableWaypoint(0, s);

    NavSearchNode nodes[kNavWaypointSlots];
    NavSearchResult found = SearchWaypoints(s, e, stair, goal, first, request.flags, nodes);
    if (found.chosen < 0) return false;

    if (found.reachedGoal && found.goalClear) out.AppendPosition(e);
    int guard = m_waypointCount + 1;
    for (int i = found.chosen; i != -1 && guard-- > 0; i = nodes[i].parent) {
        const NavWaypoint& w = *m_waypoints[i];
        NavPathPoint p = {OffsetPosition(w), Vec4{w.pathOffset.x, w.pathOffset.y, w.pathOffset.z, w.pathOffset.w}};
        out.Append(p);
    }
    out.AppendPosition(s);

    // Pull the path tight from the start end: drop a point while its neighbours see each other.
    for (int anchor = out.Count() - 1; anchor > 1; --anchor)
        if (IsSegmentClear(nullptr, out.At(anchor)->position, out.At(anchor - 2)->position)) out.RemoveAt(anchor - 1);

    if (request.maxLength > 0.0f && out.Length() > request.maxLength) return false;
    return true;
}

void CNavMesh::PushPathAwayFromWalls(NavPath& path) const {
    for (int i = path.Count() - 1; i >= 0; --i) {
        NavPathPoint& p = *path.At(i);
        const Vec4& d = p.direction;
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) continue;
        Vec3 q1 = MakeVec3(p.position.x + 100.0f * d.x, p.position.y + 100.0f * d.y, p.position.z + 100.0f * d.z);
        Vec3 crossing = p.position;
        Vec3 moved;
        if (!IsSegmentClear(&crossing, p.position, q1)) {
            moved = crossing;
        } else {
            Vec3 q2 = MakeVec3(q1.x + 100.0f * d.x, q1.y + 100.0f * d.y, q1.z + 100.0f * d.z);
            crossing = p.position;
            if (IsSegmentClear(&crossing, q1, q2)) {
                p.position = MakeVec3(q1.x, q1.y, q1.z);
                continue;
            }
            moved = crossing;
        }
        p.position = MakeVec3((p.position.x + moved.x) * 0.5f, (p.position.y + moved.y) * 0.5f,
                              (p.position.z + moved.z) * 0.5f);
    }
}

// The door waypoints stand on the ends of the opening's span, 40 off the door line: a body following a path through
// them walks half inside the frame and is held there. A point is drawn along the line only while the path's segments
// to its neighbours stay clear; a second pass takes the points whose neighbour on the far side moved after them.
void CNavMesh::KeepPathOffDoorFrames(NavPath& path, float clearance) const {
    constexpr float kDoorPointReach = 45.0f, kDoorPointHeight = 100.0f;
    // The point moved along the first door whose opening it stands in; the point itself when it needs no move.
    const auto drawnIn = [&](const Vec3& p) {
        for (int k = 0; k < m_doorCount; ++k) {
            const NavDoor* d = m_doors[k];
            const float l = d ? std::sqrt(d->direction.x * d->direction.x + d->direction.y * d->direction.y) : 0.0f;
            if (!d || d->width <= 0.0f || l < 1e-4f) continue;
            const float ax = d->direction.x / l, ay = d->direction.y / l;  // across the line; along it is (-ay, ax)
            const float rx = p.x - d->centre.x, ry = p.y - d->centre.y;
            const float across = rx * ax + ry * ay, along = ry * ax - rx * ay;
            const float half = d->width * 0.5f;
            if (std::fabs(across) > kDoorPointReach || std::fabs(along) > half + 1.0f ||
                std::fabs(p.z - d->centre.z) > kDoorPointHeight)
                continue;
            const float keep = std::fmax(half - clearance, 0.0f);
            const float shift = std::fmin(std::fmax(along, -keep), keep) - along;
            return MakeVec3(p.x - ay * shift, p.y + ax * shift, p.z);
        }
        return p;
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int i = path.Count() - 2; i >= 1; --i) {
            NavPathPoint& p = *path.At(i);
            const Vec3 q = drawnIn(p.position);
            if ((q.x != p.position.x || q.y != p.position.y) && IsSegmentClear(nullptr, path.At(i + 1)->position, q) &&
                IsSegmentClear(nullptr, q, path.At(i - 1)->position))
                p.position = q;
        }
}
