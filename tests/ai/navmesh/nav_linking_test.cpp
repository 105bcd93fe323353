#include <algorithm>
#include <cmath>
#include <vector>

#include "nav_map_fixture.h"

class NavMeshLinking : public NavMapFixture {
protected:
    int At(const CNavMesh& mesh, float x, float y) {
        for (int i = 0; i < mesh.m_waypointCount; ++i)
            if (mesh.m_waypoints[i]->position.x == x && mesh.m_waypoints[i]->position.y == y) return i;
        return -1;
    }
    bool Linked(const CNavMesh& mesh, int a, int b) {
        return a >= 0 && b >= 0 && mesh.m_waypoints[a]->HasLink(mesh.m_waypoints[b]);
    }
    // A waypoint of the mesh placed by hand, for the visibility tests.
    NavWaypoint Probe(float x, float y, float z, int rect) {
        NavWaypoint w;
        w.Init();
        w.position = MakeVec3(x, y, z);
        w.rect = rect;
        w.type = WPType_Corner0;
        return w;
    }
};

TEST_F(NavMeshLinking, CornersOfARoomSeeEachOtherAndSortByBearing) {
    OneRoom();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_waypointCount, 4);
    for (int i = 0; i < 4; ++i) {
        const NavWaypoint& w = *mesh.m_waypoints[i];
        ASSERT_EQ(w.LinkCount(), 3);
        float last = -10.0f;
        for (int k = 0; k < 3; ++k) {
            float b = std::atan2(w.links[k]->position.x - w.position.x, w.links[k]->position.y - w.position.y);
            EXPECT_GT(b, last);
            last = b;
            EXPECT_TRUE(w.links[k]->HasLink(&w));
        }
    }
    // Every wall line between two corners is one edge; its normal faces the room.
    EXPECT_EQ(mesh.m_edgeCount, 4);
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        Vec3 mid = MakeVec3((e.start.x + e.end.x) * 0.5f, (e.start.y + e.end.y) * 0.5f, 0);
        EXPECT_GT((200.0f - mid.x) * e.normal.x + (200.0f - mid.y) * e.normal.y, 0.0f);
        // The normal lies to the right of start-to-end.
        EXPECT_LT((e.end.x - e.start.x) * e.normal.y - (e.end.y - e.start.y) * e.normal.x, 0.0f);
        ASSERT_NE(e.next, nullptr);
        EXPECT_EQ(e.next->previous, &e);
    }
    EXPECT_EQ(mesh.LinkWaypoints(), 2);
    EXPECT_EQ(mesh.m_edgeCount, 4);
}

TEST_F(NavMeshLinking, SightStopsAtDoorsAndStepsButPassesOpenEdges) {
    // Room 1 and room 2 share an open stretch (y 0..100) and a door (y 100..400) on x = 400;
    // room 3 lies 2 units lower beyond an open edge.
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 300);
    Room(3, 0, 400, 400, 800, 302);
    Edge(1, 0, kWall), Edge(1, 1, kWall), Edge(1, 3, kOpen);
    Edge(1, 2, kOpen, 0, 100), Edge(1, 2, kDoor, 100, 300);
    Edge(2, 0, kOpen, 0, 100), Edge(2, 0, kDoor, 100, 300);
    Edge(2, 1, kWall), Edge(2, 2, kWall), Edge(2, 3, kWall);
    Sides(3, kWall, kOpen, kWall, kWall);
    Load();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    int r1 = RectOf(1), r2 = RectOf(2), r3 = RectOf(3);
    ASSERT_EQ(RegionOf(1), RegionOf(2));
    NavWaypoint a = Probe(300, 50, 300, r1), b = Probe(500, 50, 300, r2);
    NavWaypoint c = Probe(300, 300, 300, r1), d = Probe(500, 300, 300, r2);
    NavWaypoint e = Probe(200, 600, 302, r3), f = Probe(200, 200, 300, r1);
    EXPECT_TRUE(NavMesh::CanSee(a, b, mesh));
    EXPECT_FALSE(NavMesh::CanSee(c, d, mesh));  // a door blocks the view
    EXPECT_FALSE(NavMesh::CanSee(f, e, mesh));  // floors 2 apart, though the edge is open
    EXPECT_TRUE(NavMesh::CanSee(c, f, mesh));   // same rectangle

    // In the built mesh only door waypoints are joined through the door's stretch of the wall;
    // other waypoints see each other through the open stretch.
    CNavMesh built;
    BuildAll(built);
    ASSERT_GT(CountType(built, WPType_DoorX), 0);
    int throughDoor = 0, throughOpening = 0;
    for (int i = 0; i < built.m_waypointCount; ++i) {
        const NavWaypoint& w = *built.m_waypoints[i];
        for (int k = 0; k < w.LinkCount(); ++k) {
            const NavWaypoint& n = *w.links[k];
            if ((w.position.x < 400) == (n.position.x < 400)) continue;
            float t = (400.0f - w.position.x) / (n.position.x - w.position.x);
            float y = w.position.y + t * (n.position.y - w.position.y);
            if (y > 100.0f) {
                ++throughDoor;
                EXPECT_EQ(w.type, WPType_DoorX);
                EXPECT_EQ(n.type, WPType_DoorX);
            } else {
                ++throughOpening;
            }
        }
    }
    EXPECT_GT(throughDoor, 0);
    EXPECT_GT(throughOpening, 0);
}

TEST_F(NavMeshLinking, OnlyRealCornersOfTheFloorGetWaypoints) {
    // An L-shaped floor of two rooms: six corners, six walls around it.
    LShape();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    const float corners[6][2] = {{40, 40}, {40, 360}, {360, 360}, {360, 160}, {760, 160}, {760, 40}};
    ASSERT_EQ(mesh.m_waypointCount, 6);
    for (const auto& c : corners) EXPECT_GE(At(mesh, c[0], c[1]), 0) << c[0] << " " << c[1];
    EXPECT_EQ(mesh.m_edgeCount, 6);
    float length = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) length += mesh.m_edges[i]->Length();
    EXPECT_FLOAT_EQ(length, 320.0f + 320.0f + 200.0f + 400.0f + 120.0f + 720.0f);  // the outline, once
}

TEST_F(NavMeshLinking, WallLineWithSeveralWaypointsIsCutBetweenNeighbours) {
    // A door in the low-y wall puts two door waypoints on the line of the two corners there.
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 0, -400, 400, 0, 300);
    Sides(1, kWall, kDoor, kWall, kWall);
    Sides(2, kWall, kWall, kWall, kDoor);
    Load();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    int onLine = 0;
    for (int i = 0; i < mesh.m_waypointCount; ++i) onLine += mesh.m_waypoints[i]->position.y == 40.0f;
    ASSERT_EQ(onLine, 4);
    ASSERT_GE(At(mesh, 125, 40), 0);
    ASSERT_GE(At(mesh, 275, 40), 0);
    float covered = 0;
    int edges = 0;
    for (int i = 0; i < mesh.m_edgeCount; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        if (e.start.y != 40.0f || e.end.y != 40.0f) continue;
        ++edges;
        float lo = std::fmin(e.start.x, e.end.x), hi = std::fmax(e.start.x, e.end.x);
        covered += hi - lo;
        EXPECT_TRUE(hi <= 125.0f || lo >= 275.0f) << lo << ".." << hi;  // the doorway stays open
        EXPECT_EQ(e.normal.y, 1.0f);
    }
    EXPECT_EQ(edges, 2);
    EXPECT_FLOAT_EQ(covered, 85.0f + 85.0f);
}

TEST_F(NavMeshLinking, StairTopWithoutBottomLinkJoinsTheNearestLowerBottom) {
    CNavMesh mesh;
    auto add = [&](float x, float y, float z, int type) {
        NavWaypoint* w = mesh.NewWaypoint();
        w->position = MakeVec3(x, y, z);
        w->type = WPType(type);
        return w;
    };
    NavWaypoint* top = add(0, 0, 300, WPType_StairsX);
    NavWaypoint* higher = add(0, 10, 250, WPType_StairsBottomX);  // above the top: never
    NavWaypoint* far = add(0, 300, 400, WPType_StairsBottomX);
    NavWaypoint* near = add(0, 200, 400, WPType_StairsBottomX);
    add(0, 100, 400, WPType_StairsBottomY);  // the other axis
    mesh.LinkStairTopsToBottoms();
    EXPECT_TRUE(top->HasLink(near));
    EXPECT_TRUE(near->HasLink(top));
    EXPECT_FALSE(top->HasLink(higher));
    EXPECT_FALSE(top->HasLink(far));
    EXPECT_EQ(top->LinkCount(), 1);
}

TEST_F(NavMeshLinking, FullLinkListsKeepTheSmallestBearings) {
    Room(1, -1000, -1000, 1000, 1000, 300);
    Sides(1, kWall, kWall, kWall, kWall);
    Load();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    auto add = [&](float x, float y) {
        NavWaypoint* w = mesh.NewWaypoint();
        w->position = MakeVec3(x, y, 300);
        w->type = WPType_Corner0;
        w->rect = RectOf(1);
        w->region = RegionOf(1);
        return w;
    };
    NavWaypoint* hub = add(0, 0);
    std::vector<float> bearings;
    for (int i = 0; i < 70; ++i) {
        float a = 3.0f - 6.0f * float((i * 37) % 70) / 70.0f;  // out of bearing order
        add(500.0f * std::sin(a), 500.0f * std::cos(a));
        bearings.push_back(std::atan2(std::sin(a), std::cos(a)));
    }
    mesh.LinkWaypoints();
    ASSERT_EQ(hub->LinkCount(), kNavLinkSlots);
    std::sort(bearings.begin(), bearings.end());
    for (int k = 0; k < kNavLinkSlots; ++k) {
        const Vec3& p = hub->links[k]->position;
        EXPECT_NEAR(std::atan2(p.x, p.y), bearings[size_t(k)], 1e-4f);
    }
}

TEST_F(NavMeshLinking, CuboidLinksGoOneWay) {
    CNavMesh mesh;
    NavWaypoint* a = mesh.NewWaypoint();
    NavWaypoint* b = mesh.NewWaypoint();
    NavWaypoint* c = mesh.NewWaypoint();
    a->type = b->type = WPType_Cuboid;
    c->type = WPType_CuboidFloor;
    a->position = MakeVec3(0, 0, 0);
    b->position = MakeVec3(300, 0, 0);
    c->position = MakeVec3(0, 349, 0);
    mesh.LinkWaypoints();
    EXPECT_TRUE(a->HasLink(b));
    EXPECT_FALSE(b->HasLink(a));
    EXPECT_TRUE(a->HasLink(c));   // floor and cuboid within 350
    EXPECT_FALSE(b->HasLink(c));  // 460 apart
}
