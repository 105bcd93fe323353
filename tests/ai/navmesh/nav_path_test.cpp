#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

#include "ai/navmesh/nav_queries.h"
#include "nav_map_fixture.h"

class NavMeshPaths : public NavMapFixture {
protected:
    // Rooms 1 | door | 2 | open | 3 in a row at floor 300.
    void DoorRow() {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 400, 300);
        Room(3, 800, 0, 1200, 400, 300);
        Sides(1, kWall, kWall, kDoor, kWall);
        Sides(2, kDoor, kWall, kOpen, kWall);
        Sides(3, kOpen, kWall, kWall, kWall);
        Load();
    }
    // Room 1 with room 2 beside it, joined by `join`.
    void Pair(Join join) {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 400, 300);
        Sides(1, kWall, kWall, join, kWall);
        Sides(2, join, kWall, kWall, kWall);
        Load();
    }
    static NavPathRequest Request(Vec3 s, Vec3 e, uint8_t flags = 0, float maxLength = 0.0f) {
        return NavPathRequest{s, e, flags, maxLength};
    }
    static Vec3 P(float x, float y, float z = 300.0f) { return MakeVec3(x, y, z); }

    // Shortest cost from the search's start set to waypoint g over the links, by Dijkstra with a
    // binary heap; infinity when g cannot be reached.
    static float Dijkstra(const CNavMesh& mesh, const Vec3& s, int g, int w) {
        int n = mesh.m_waypointCount;
        std::vector<float> dist(size_t(n), std::numeric_limits<float>::infinity());
        using Item = std::pair<float, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (int i = 0; i < n; ++i) {
            const NavWaypoint& wp = *mesh.m_waypoints[i];
            Vec3 offset = MakeVec3(wp.position.x + wp.pathOffset.x, wp.position.y + wp.pathOffset.y,
                                   wp.position.z + wp.pathOffset.z);
            if (i != w && !mesh.IsSegmentClear(nullptr, offset, s)) continue;
            dist[size_t(i)] = SegmentLength(s, wp.position);
            queue.push({dist[size_t(i)], i});
        }
        while (!queue.empty()) {
            auto [d, i] = queue.top();
            queue.pop();
            if (d > dist[size_t(i)]) continue;
            const NavWaypoint& wp = *mesh.m_waypoints[i];
            for (int k = 0; k < kNavLinkSlots && wp.links[k]; ++k) {
                int j = wp.links[k]->index;
                float nd = d + SegmentLength(wp.position, wp.links[k]->position);
                if (nd < dist[size_t(j)]) dist[size_t(j)] = nd, queue.push({nd, j});
            }
        }
        return g >= 0 ? dist[size_t(g)] : std::numeric_limits<float>::infinity();
    }
};

TEST_F(NavMeshPaths, OpenFloorGivesTwoPointsGoalFirst) {
    DoorRow();
    CNavMesh mesh;
    BuildAll(mesh);
    NavPath path;
    ASSERT_TRUE(mesh.FindPath(Request(P(200, 200, 250), P(1000, 150, 280)), path));  // heights snap to the floor
    ASSERT_EQ(path.Count(), 2);
    EXPECT_EQ(path.At(0)->position.x, 1000.0f);
    EXPECT_EQ(path.At(1)->position.x, 200.0f);
    EXPECT_EQ(path.At(1)->position.z, 300.0f);
    EXPECT_EQ(path.At(0)->direction.x, 0.0f);
}

TEST_F(NavMeshPaths, PathBendsThroughTheDoorAcrossRegions) {
    DoorRow();
    CNavMesh mesh;
    BuildAll(mesh);
    ASSERT_EQ(mesh.m_coveredRegionCount, 2);
    NavPath path;
    ASSERT_TRUE(mesh.FindPath(Request(P(60, 340), P(1100, 340)), path));
    ASSERT_GE(path.Count(), 4);
    EXPECT_EQ(path.At(0)->position.x, 1100.0f);
    EXPECT_EQ(path.At(path.Count() - 1)->position.x, 60.0f);
    // It crosses the wall at x = 400 only through the door (y 125..275).
    for (int i = 1; i < path.Count(); ++i) {
        const Vec3 &a = path.At(i)->position, &b = path.At(i - 1)->position;
        if ((a.x < 400.0f) == (b.x < 400.0f)) continue;
        float y = a.y + (400.0f - a.x) / (b.x - a.x) * (b.y - a.y);
        EXPECT_GT(y, 125.0f);
        EXPECT_LT(y, 275.0f);
    }
    EXPECT_GT(path.Length(), 1040.0f);
    // A maximum below the route's length fails it but keeps the route.
    NavPath limited;
    EXPECT_FALSE(mesh.FindPath(Request(P(60, 340), P(1100, 340), 0, 1040.0f), limited));
    EXPECT_EQ(limited.Count(), path.Count());
    EXPECT_TRUE(mesh.FindPath(Request(P(60, 340), P(1100, 340), 0, 5000.0f), limited));
}

// A path through a doorway passes its door waypoints, which stand on the ends of the opening (y 125 and 275 of a door
// 150 wide on x = 400): drawn along the door line its points there and its crossing keep at least the clearance
// inside either end, and its segments stay clear; points outside the doorway and the path's two ends stay where they are.
TEST_F(NavMeshPaths, APathThroughADoorwayKeepsItsClearanceFromTheFrame) {
    Pair(kDoor);
    CNavMesh mesh;
    BuildAll(mesh);
    ASSERT_GE(mesh.m_doorCount, 1);
    // Where the path crosses the door line, and its points in the doorway (within 45 of the line).
    const auto inDoorway = [](const NavPath& path) {
        std::vector<float> ys;
        for (int i = 1; i < path.Count(); ++i) {
            const Vec3 &a = path.At(i)->position, &b = path.At(i - 1)->position;
            if ((a.x < 400.0f) != (b.x < 400.0f)) ys.push_back(a.y + (400.0f - a.x) / (b.x - a.x) * (b.y - a.y));
        }
        for (int i = 1; i + 1 < path.Count(); ++i)
            if (std::fabs(path.At(i)->position.x - 400.0f) <= 45.0f) ys.push_back(path.At(i)->position.y);
        return ys;
    };
    struct Case {
        Vec3 start, goal;
        float clearance, low, high;  // where the path crosses the door line
    } cases[] = {
        {P(100, 60), P(700, 60), 60.0f, 185.0f, 215.0f},    // both ends low: by the low end of the opening
        {P(100, 340), P(700, 340), 60.0f, 185.0f, 215.0f},  // both high
        {P(700, 60), P(100, 60), 60.0f, 185.0f, 215.0f},    // low, from the far room
        {P(100, 60), P(700, 60), 100.0f, 199.5f, 200.5f},   // an opening narrower than two clearances: its middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.start.x << ", " << c.start.y << ") -> (" << c.goal.x << ", "
                                          << c.goal.y << ") clearance " << c.clearance);
        NavPath path;
        ASSERT_TRUE(mesh.FindPath(Request(c.start, c.goal), path));
        const std::vector<float> before = inDoorway(path);
        ASSERT_GE(before.size(), 2u);
        std::vector<Vec3> points;
        for (int i = 0; i < path.Count(); ++i) points.push_back(path.At(i)->position);
        // The search alone runs the path by the frame.
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](float y) { return y < c.low || y > c.high; }));
        mesh.KeepPathOffDoorFrames(path, c.clearance);
        const std::vector<float> after = inDoorway(path);
        EXPECT_EQ(after.size(), before.size());
        for (float y : after) {
            EXPECT_GE(y, c.low);
            EXPECT_LE(y, c.high);
        }
        // Only points in the doorway move, along the door line.
        ASSERT_EQ(size_t(path.Count()), points.size());
        for (int i = 0; i < path.Count(); ++i) {
            const Vec3& q = path.At(i)->position;
            EXPECT_EQ(q.x, points[size_t(i)].x) << "point " << i;
            if (i == 0 || i == path.Count() - 1 || std::fabs(q.x - 400.0f) > 45.0f) {
                EXPECT_EQ(q.y, points[size_t(i)].y) << "point " << i;
            }
        }
        for (int i = 1; i < path.Count(); ++i)
            EXPECT_TRUE(mesh.IsSegmentClear(nullptr, path.At(i)->position, path.At(i - 1)->position)) << "segment " << i;
    }
}

TEST_F(NavMeshPaths, NoPathThroughAWallOrAWindow) {
    for (Join join : {kWall, kWindow, kDoor}) {
        Restart();
        Pair(join);
        CNavMesh mesh;
        BuildAll(mesh);
        NavPath path;
        EXPECT_EQ(mesh.FindPath(Request(P(100, 100), P(700, 300)), path), join == kDoor) << join;
        EXPECT_EQ(mesh.FindPath(Request(P(200, 200), P(600, 200)), path), join == kDoor) << join;
        if (join != kDoor) {
            EXPECT_EQ(path.Count(), 0);
        }
    }
}

TEST_F(NavMeshPaths, WindowSpanIsAWallOfTheMesh) {
    Pair(kWindow);
    CNavMesh mesh;
    BuildAll(mesh);
    ASSERT_EQ(CountType(mesh, WPType_WindowX), 4);
    EXPECT_FALSE(mesh.IsSegmentClear(nullptr, P(200, 200), P(600, 200)));
    int windowEdges = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        if (e.waypointA->type != WPType_WindowX || e.waypointB->type != WPType_WindowX) continue;
        ++windowEdges;
        EXPECT_EQ(e.opening, 0);
    }
    EXPECT_EQ(windowEdges, 2);  // one on each side
}

TEST_F(NavMeshPaths, UnseenGoalFailsOrEndsAtTheNearestVisitedWaypoint) {
    Pair(kWall);
    CNavMesh mesh;
    BuildRegion(mesh, 1);  // room 2 is not in the mesh; its goal sees no waypoint
    NavPath path;
    EXPECT_FALSE(mesh.FindPath(Request(P(100, 100), P(700, 200)), path));
    EXPECT_EQ(path.Count(), 0);
    ASSERT_TRUE(mesh.FindPath(Request(P(100, 100), P(700, 200), kNavPathPartial), path));
    ASSERT_GE(path.Count(), 2);
    EXPECT_LT(path.At(0)->position.x, 400.0f);  // no goal point appended
    EXPECT_GT(path.At(0)->position.x, 350.0f);  // the corner nearest the goal
}

// A goal in the band a body keeps from a wall (by a wall, in a corner, beside the doorway's frame) is walked to: the
// path ends on the floor within a body's reach of it, every leg clear. A goal well beyond the walls still fails.
TEST_F(NavMeshPaths, AGoalJustOffTheFloorByAWallEndsThePathBesideIt) {
    Pair(kDoor);
    CNavMesh mesh;
    BuildAll(mesh);
    struct Case {
        Vec3 start, goal;
        bool found;
    } cases[] = {
        {P(200, 200), P(10, 200), true},    // by room 1's far wall
        {P(200, 200), P(100, 10), true},    // by its south wall
        {P(200, 200), P(385, 390), true},   // in its corner beside the door wall
        {P(100, 300), P(730, 20), true},    // through the door, by room 2's south wall
        {P(700, 300), P(390, 110), true},   // beside the doorway's frame, in room 1
        {P(200, 200), P(-100, 200), false}, // a hundred beyond the outer wall
        {P(200, 200), P(200, 520), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.start.x << ", " << c.start.y << ") -> (" << c.goal.x << ", "
                                          << c.goal.y << ")");
        NavPath path;
        ASSERT_EQ(mesh.FindPath(Request(c.start, c.goal), path), c.found);
        if (!c.found) continue;
        ASSERT_GE(path.Count(), 2);
        const Vec3 end = path.At(0)->position;
        EXPECT_LE(std::hypot(end.x - c.goal.x, end.y - c.goal.y), 60.0f);
        EXPECT_EQ(end.z, 300.0f);
        EXPECT_EQ(path.At(path.Count() - 1)->position.x, c.start.x);
        for (int i = 1; i < path.Count(); ++i)
            EXPECT_TRUE(mesh.IsSegmentClear(nullptr, path.At(i)->position, path.At(i - 1)->position)) << "leg " << i;
    }
}

TEST_F(NavMeshPaths, SmoothingDropsPointsWhoseNeighboursSeeEachOther) {
    // An L-shaped floor: from the top of room 1 to room 2 the path bends round one corner.
    LShape();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    Vec3 s = P(100, 300), e = P(700, 100);
    NavSearchNode nodes[kNavWaypointSlots];
    int g = mesh.FindNearestReachableWaypoint(1, e), w = mesh.FindNearestReachableWaypoint(1, s);
    NavSearchResult raw = mesh.SearchWaypoints(s, e, nullptr, g, w, 0, nodes);
    ASSERT_TRUE(raw.reachedGoal);
    int hops = 0;
    for (int i = raw.chosen; i != -1; i = nodes[i].parent) ++hops;
    EXPECT_EQ(hops, 2);
    NavPath path;
    ASSERT_TRUE(mesh.FindPath(Request(s, e), path));
    ASSERT_EQ(path.Count(), 3);  // goal, the inner corner, start
    EXPECT_NEAR(path.At(1)->position.x, 360.0f, 1.0f);
    EXPECT_NEAR(path.At(1)->position.y, 160.0f, 1.0f);
    EXPECT_NEAR(path.At(1)->direction.x, -0.7071f, 1e-3f);
    // Pushed away from the walls, the corner point moves out along its offset.
    mesh.PushPathAwayFromWalls(path);
    EXPECT_LT(path.At(1)->position.x, 359.0f);
    EXPECT_EQ(path.At(0)->position.x, 700.0f);
}

TEST_F(NavMeshPaths, GoalWaypointBehindAWallEndsThePathThere) {
    Pair(kWall);
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    Vec3 s = P(100, 100), e = P(700, 200);
    NavSearchNode nodes[kNavWaypointSlots];
    int g = mesh.FindNearestWaypoint(360, 360, 300);
    NavSearchResult r = mesh.SearchWaypoints(s, e, nullptr, g, mesh.FindNearestReachableWaypoint(1, s), 0, nodes);
    EXPECT_EQ(r.chosen, g);
    EXPECT_TRUE(r.reachedGoal);
    EXPECT_FALSE(r.goalClear);
}

// Heights grow downwards: a point stands on the flight when the stair's surface is at or above it (a smaller z) or
// at most 40 below it (the point up to 40 over the steps), and never from a floor level with or above the stair's top.
TEST_F(NavMeshPaths, AStairIsFoundUnderThePointByTheMapsDownwardHeights) {
    Stairs();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_stairLinkCount, 1);
    // The surface at y 500 lies at 347.46 (the flight runs from 300 at y 360 to 400 at y 655).
    const struct {
        float y, z;
        bool on;
    } cases[] = {{500, 347.46f, true}, {500, 320, true},  {500, 308, true},   {500, 306, false},
                 {500, 250, false},    {500, 390, true},  {380, 300, false}};
    for (const auto& k : cases) {
        NavStairLink* found = nullptr;
        float height = 0;
        EXPECT_EQ(mesh.FindStairAt(P(200, k.y, k.z), &found, &height), k.on) << k.y << " " << k.z;
        if (k.on) {
            EXPECT_NEAR(height, 347.46f, 0.01f);
        }
    }
}

TEST_F(NavMeshPaths, StartOnAStaircaseStartsFromItsOwnWaypoints) {
    Stairs();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_stairLinkCount, 1);
    const NavStairLink* stair = mesh.m_stairLinks[0];
    Vec3 onStairs = P(200, 500, 347);
    NavStairLink* found = nullptr;
    float height = 0;
    ASSERT_TRUE(mesh.FindStairAt(onStairs, &found, &height));
    EXPECT_EQ(found, stair);
    NavPath path;
    ASSERT_TRUE(mesh.FindPath(Request(onStairs, P(200, 100)), path));
    const NavPathPoint* first = path.At(path.Count() - 2);  // the first point after the start
    bool ofStair = false;
    for (int k = 0; k < stair->waypointCount; ++k) {
        const NavWaypoint& w = *stair->waypoints[k];
        ofStair |= std::fabs(first->position.x - w.position.x - w.pathOffset.x) < 0.01f &&
                   std::fabs(first->position.y - w.position.y - w.pathOffset.y) < 0.01f;
    }
    EXPECT_TRUE(ofStair);
    EXPECT_NEAR(path.At(path.Count() - 1)->position.z, height, 1e-3f);
    // Down the stairs from the upper room to the lower one.
    ASSERT_TRUE(mesh.FindPath(Request(P(200, 100), P(200, 700, 400)), path));
    EXPECT_EQ(path.At(0)->position.z, 400.0f);
}

TEST_F(NavMeshPaths, SearchMatchesDijkstraOnGeneratedMaps) {
    int compared = 0, reached = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Restart();
        RandomRooms(seed, 4, 3);
        Load();
        CNavMesh mesh;
        BuildAll(mesh);
        uint32_t state = seed;
        auto rnd = [&](float lo, float hi) {
            state = state * 1664525u + 1013904223u;
            return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
        };
        for (int q = 0; q < 25; ++q) {
            Vec3 s = P(rnd(50, 1550), rnd(50, 1150), 0), e = P(rnd(50, 1550), rnd(50, 1150), 0);
            s.z = NavMesh::FloorHeightAt(map.get(), MakeVec3(s.x, s.y, 250));
            e.z = NavMesh::FloorHeightAt(map.get(), MakeVec3(e.x, e.y, 250));
            if (mesh.IsSegmentClear(nullptr, s, e)) continue;
            int g = mesh.FindNearestReachableWaypoint(1, e);
            int w = mesh.FindNearestReachableWaypoint(1, s);
            if (w < 0) w = mesh.FindNearestReachableWaypoint(0, s);
            NavSearchNode nodes[kNavWaypointSlots];
            NavSearchResult r = mesh.SearchWaypoints(s, e, nullptr, g, w, 0, nodes);
            float best = Dijkstra(mesh, s, g, w);
            ++compared;
            if (std::isinf(best)) {
                EXPECT_FALSE(r.reachedGoal) << "seed " << seed << " query " << q;
                continue;
            }
            ++reached;
            ASSERT_TRUE(r.reachedGoal) << "seed " << seed << " query " << q;
            EXPECT_NEAR(nodes[g].g, best, 1e-3f * best) << "seed " << seed << " query " << q;
            // The parents form that route: their steps add up to its cost.
            float sum = 0;
            int i = g;
            for (; nodes[i].parent != -1; i = nodes[i].parent)
                sum += SegmentLength(mesh.m_waypoints[i]->position, mesh.m_waypoints[nodes[i].parent]->position);
            sum += SegmentLength(s, mesh.m_waypoints[i]->position);
            EXPECT_NEAR(sum, best, 1e-3f * best);
            NavPath path;
            EXPECT_TRUE(mesh.FindPath(Request(s, e), path));
        }
    }
    EXPECT_GT(compared, 60);
    EXPECT_GT(reached, 20);
}
