#include "ai/navmesh/nav_queries.h"

#include "nav_map_fixture.h"

namespace {

NavEdge* AddEdge(CNavMesh& mesh, Vec3 a, Vec3 b, Vec3 normal) {
    NavEdge* e = mesh.NewEdge();
    e->SetPoints(a, b);
    e->SetNormal(normal);
    return e;
}

// A 100 x 100 outline at height 0 with inward normals.
void Square(CNavMesh& mesh) {
    AddEdge(mesh, MakeVec3(100, 0, 0), MakeVec3(0, 0, 0), MakeVec3(0, 1, 0));
    AddEdge(mesh, MakeVec3(100, 100, 0), MakeVec3(100, 0, 0), MakeVec3(-1, 0, 0));
    AddEdge(mesh, MakeVec3(0, 100, 0), MakeVec3(100, 100, 0), MakeVec3(0, -1, 0));
    AddEdge(mesh, MakeVec3(0, 0, 0), MakeVec3(0, 100, 0), MakeVec3(1, 0, 0));
}

}  // namespace

TEST(NavMeshQueries, SegmentClearRules) {
    CNavMesh mesh;
    EXPECT_TRUE(mesh.IsSegmentClear(nullptr, MakeVec3(1, 1, 0), MakeVec3(500, 9, 0)));  // empty mesh
    Square(mesh);
    struct Case {
        Vec3 p, q;
        bool clear;
    } cases[] = {
        {MakeVec3(20, 20, 0), MakeVec3(80, 70, 0), true},
        {MakeVec3(20, 20, 0), MakeVec3(80, 70, 1), false},     // heights differ, even on open floor
        {MakeVec3(50, 50, 0), MakeVec3(100, 0, 0), true},      // ends on the edges' endpoint
        {MakeVec3(50, 50, 0), MakeVec3(50, 0, 0), false},      // ends on an edge's middle
        {MakeVec3(50, 50, 0), MakeVec3(150, 50, 0), false},
        {MakeVec3(50, 50, 5), MakeVec3(150, 50, 5), true},     // edges at another height take no part
    };
    for (const Case& c : cases) EXPECT_EQ(mesh.IsSegmentClear(nullptr, c.p, c.q), c.clear);
    Vec3 at;
    EXPECT_FALSE(mesh.IsSegmentClear(&at, MakeVec3(50, 50, 0), MakeVec3(150, 50, 0)));
    EXPECT_FLOAT_EQ(at.x, 100.0f);
    EXPECT_FLOAT_EQ(at.y, 50.0f);
}

TEST(NavMeshQueries, TestRayMovesItsCursorBehindTheBlockingEdge) {
    CNavMesh mesh;
    for (int i = 0; i < 20; ++i)  // walls far away
        AddEdge(mesh, MakeVec3(1000, float(i) * 10, 0), MakeVec3(1000, float(i) * 10 + 5, 0), MakeVec3(-1, 0, 0));
    Square(mesh);  // edges 20..23
    Vec3 hit;
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(150, 50, 0), 0, 0, 1.0f, &hit), 0);
    EXPECT_FLOAT_EQ(hit.x, 95.0f);  // 5 units back along the edge's normal
    EXPECT_EQ(mesh.m_edgeScanCursor.load(), 21 - 8);
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(60, 50, 0), 0, 0, 1.0f, nullptr), 1);
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(60, 50, 30), 0, 0, 1.0f, nullptr), 0);  // too steep
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(60, 50, 30), 1, 0, 1.0f, nullptr), 1);  // step allowed
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(50, 50, 0), 0, 0, 1.0f, nullptr), 1);
    // A ray that ends on an edge's midpoint does not count that edge.
    EXPECT_EQ(mesh.TestRay(MakeVec3(50, 50, 0), MakeVec3(50, 0, 0), 0, 0, 1.0f, nullptr), 1);
}

TEST(NavMeshQueries, TestRayOnStairsAnswersBySameFlight) {
    CNavMesh mesh;
    NavWaypoint* w[8];
    NavStairLink* links[2];
    for (int s = 0; s < 2; ++s) {
        links[s] = new NavStairLink{};
        links[s]->direction = MakeVec3(0, 1, 0);  // along y: climbs along x
        mesh.m_stairLinks[mesh.m_stairLinkCount++] = links[s];
        float y0 = float(s) * 500.0f;
        const int types[4] = {WPType_StairsBottomY, WPType_StairsBottomY, WPType_StairsY, WPType_StairsY};
        for (int k = 0; k < 4; ++k) {
            NavWaypoint* p = w[s * 4 + k] = mesh.NewWaypoint();
            p->type = WPType(types[k]);
            p->position = MakeVec3(k < 2 ? 0.0f : 200.0f, y0 + float(k % 2) * 100.0f, k < 2 ? 300.0f : 200.0f);
            links[s]->AddWaypoint(p);
        }
        links[s]->boxMin = MakeVec3(0, y0, 0);
        links[s]->boxMax = MakeVec3(200, y0 + 100, 500);
    }
    AddEdge(mesh, MakeVec3(100, -100, 250), MakeVec3(100, 700, 250), MakeVec3(1, 0, 0));  // a wall across both
    NavStairLink* on = nullptr;
    float height = 0;
    ASSERT_TRUE(mesh.FindStairAt(MakeVec3(50, 50, 275), &on, &height));
    EXPECT_EQ(on, links[0]);
    EXPECT_FLOAT_EQ(height, 275.0f);
    EXPECT_EQ(mesh.TestRay(MakeVec3(20, 20, 290), MakeVec3(180, 80, 210), 0, 0, 1.0f, nullptr), 1);
    EXPECT_EQ(mesh.TestRay(MakeVec3(20, 20, 290), MakeVec3(180, 520, 210), 0, 0, 1.0f, nullptr), 0);
    EXPECT_FALSE(mesh.FindStairAt(MakeVec3(50, 50, 200), &on, &height));  // 75 over the flight's surface (275)
}

TEST(NavMeshQueries, InsideWhenEveryAxisWallFacesThePoint) {
    CNavMesh mesh;
    EXPECT_TRUE(mesh.IsPointOutsideMesh(0, MakeVec3(50, 50, 0)));  // empty: outside
    Square(mesh);
    EXPECT_FALSE(mesh.IsPointOutsideMesh(0, MakeVec3(50, 50, 0)));
    EXPECT_FALSE(mesh.IsPointOutsideMesh(0, MakeVec3(0, 50, 0)));   // on a wall
    EXPECT_TRUE(mesh.IsPointOutsideMesh(0, MakeVec3(150, 50, 0)));
    EXPECT_TRUE(mesh.IsPointOutsideMesh(0, MakeVec3(50, 50, 200)));  // no walls at its height
    mesh.m_edges[1]->normal = MakeVec3(1, 0, 0);                     // the +x wall faces away
    EXPECT_TRUE(mesh.IsPointOutsideMesh(0, MakeVec3(50, 50, 0)));
    int edges[4];
    uint8_t exact[4];
    mesh.CastAxisRays(exact, 0, edges, MakeVec3(50, 50, 0));
    EXPECT_EQ(edges[0], 3);
    EXPECT_EQ(edges[1], 1);
    EXPECT_EQ(edges[2], 0);
    EXPECT_EQ(edges[3], 2);
    float distance = 0;
    uint8_t onEdge = 1;
    EXPECT_EQ(NavMesh::FindNearestEdge(&onEdge, mesh, 0, &distance, MakeVec3(50, 30, 0), MakeVec3(0, -1, 0)), 0);
    EXPECT_FLOAT_EQ(distance, 30.0f);
    EXPECT_EQ(onEdge, 0);
}

class NavMeshMapQueries : public NavMapFixture {};

TEST_F(NavMeshMapQueries, DoorwaysFloorsAndEntryWaypoints) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 300);
    Room(3, 0, 400, 400, 800, 300);
    Sides(1, kWall, kWall, kDoor, kWall);
    Sides(2, kDoor, kWall, kWall, kWall);
    Sides(3, kWall, kWall, kWall, kWall);
    Load();
    // Within 40 units of the side that a door joins to a room at the same floor.
    EXPECT_FALSE(NavMesh::IsPointAwayFromDoorways(*map, -1, MakeVec3(380, 200, 300)));
    EXPECT_TRUE(NavMesh::IsNearRectDoorway(*map, MakeVec3(380, 200, 300), RectOf(1)));
    // The same distance from a plain wall, and the middle of the room.
    EXPECT_TRUE(NavMesh::IsPointAwayFromDoorways(*map, -1, MakeVec3(200, 380, 300)));
    EXPECT_TRUE(NavMesh::IsPointAwayFromDoorways(*map, -1, MakeVec3(200, 200, 300)));
    EXPECT_FALSE(NavMesh::IsPointAwayFromDoorways(*map, 77, MakeVec3(200, 200, 300)));  // no rectangles

    Vec3 snapped;
    ASSERT_TRUE(NavMesh::SnapToFloor(*map, MakeVec3(200, 200, 200), &snapped));
    EXPECT_FLOAT_EQ(snapped.z, 300.0f);
    EXPECT_FALSE(NavMesh::SnapToFloor(*map, MakeVec3(200, 200, 1000), &snapped));
    EXPECT_FLOAT_EQ(NavMesh::FloorHeightAt(map.get(), MakeVec3(200, 200, 250)), 300.0f);
    EXPECT_FLOAT_EQ(NavMesh::FloorHeightAt(map.get(), MakeVec3(5000, 200, 250)), 250.0f);

    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_GT(mesh.m_waypointCount, 0);
    EXPECT_GE(mesh.FindNearestWaypointInRegion(100, 100, 300), 0);
    // Region of room 3 has no span, however near its waypoints are.
    NavWaypoint* stray = mesh.NewWaypoint();
    stray->position = MakeVec3(200, 600, 300);
    stray->region = RegionOf(3);
    EXPECT_EQ(mesh.FindNearestWaypointInRegion(200, 600, 300), -1);
    int entry = mesh.FindWaypointForPoint(200, 200, 300, 0, 1);
    ASSERT_GE(entry, 0);
    EXPECT_TRUE(mesh.m_waypoints[entry]->HasLinks());
    EXPECT_EQ(mesh.FindWaypointForPoint(5000, 5000, 300, 0, 1), -1);
}
