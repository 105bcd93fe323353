#include <gtest/gtest.h>

#include "ai/navmesh/nav_mesh.h"

namespace {

NavWaypoint* Add(CNavMesh& mesh, float x, float y, float z, int type, int region = 0) {
    NavWaypoint* w = mesh.NewWaypoint();
    if (!w) return nullptr;
    w->position = MakeVec3(x, y, z);
    w->type = WPType(type);
    w->region = region;
    return w;
}

}  // namespace

TEST(NavMeshRecords, NewMeshIsEmptyWithAnUnbuiltStairSurroundList) {
    CNavMesh mesh;
    EXPECT_EQ(mesh.m_waypointCount, 0);
    EXPECT_EQ(mesh.m_edgeCount, 0);
    EXPECT_FALSE(mesh.IsBuilt());
    EXPECT_EQ(mesh.m_stairSurroundCount, kNavStairSurroundsUnbuilt);
    mesh.BuildStairSurroundList();
    EXPECT_EQ(mesh.m_stairSurroundCount, 0);
    EXPECT_EQ(mesh.FindNearestWaypoint(1, 2, 3), -1);
    EXPECT_EQ(mesh.FindWaypointAt(MakeVec3(1, 2, 3)), -1);
}

TEST(NavMeshRecords, WaypointLookupsByPositionAndType) {
    CNavMesh mesh;
    Add(mesh, 100, 100, 0, WPType_Corner0);
    Add(mesh, 102, 100, 0, WPType_DoorX);
    Add(mesh, 300, 100, 0, WPType_DoorX);
    int near = 99;
    EXPECT_TRUE(mesh.FindWaypointOfTypeNear(MakeVec3(101, 100, 0), WPType_DoorX, &near));
    EXPECT_EQ(near, 1);
    // No waypoint of the type: false, with the last near one.
    EXPECT_FALSE(mesh.FindWaypointOfTypeNear(MakeVec3(101, 100, 0), WPType_StairsX, &near));
    EXPECT_EQ(near, 1);
    EXPECT_FALSE(mesh.FindWaypointOfTypeNear(MakeVec3(500, 100, 0), WPType_DoorX, &near));
    EXPECT_EQ(near, -1);
    EXPECT_EQ(mesh.FindWaypointAt(MakeVec3(100.5f, 100, 0.5f)), 0);
    mesh.m_waypoints[0]->index = -1;  // out of use
    EXPECT_EQ(mesh.FindWaypointAt(MakeVec3(100.5f, 100, 0.5f)), -1);
    EXPECT_EQ(mesh.FindNearestWaypoint(250, 100, 0), 2);
}

TEST(NavMeshRecords, SeventeenthRegionGetsNoSpan) {
    CNavMesh mesh;
    for (int r = 0; r < 17; ++r) {
        mesh.CountRegionWaypoint(r);
        Add(mesh, float(r) * 100.0f, 0, 0, WPType_Corner0, r);
    }
    EXPECT_EQ(mesh.m_regionSpanCount, kNavRegionSpanSlots);
    EXPECT_NE(mesh.FindRegionSpan(15), nullptr);
    EXPECT_EQ(mesh.FindRegionSpan(16), nullptr);
    mesh.CountRegionWaypoint(3);
    EXPECT_EQ(mesh.FindRegionSpan(3)->count, 2);
    EXPECT_EQ(mesh.FindRegionSpan(3)->first, 3);
}

TEST(NavMeshRecords, TablesRefuseWhatDoesNotFit) {
    CNavMesh mesh;
    for (int i = 0; i < kNavWaypointSlots; ++i) ASSERT_NE(Add(mesh, float(i), 0, 0, WPType_Corner0), nullptr);
    EXPECT_EQ(mesh.NewWaypoint(), nullptr);
    EXPECT_EQ(mesh.CreateCountedWaypoint(0), nullptr);
    EXPECT_EQ(mesh.m_waypointCount, kNavWaypointSlots);
    // Past 895 edges a new edge is refused: the last slot keeps its record and nothing leaks.
    int liveBefore = NavEdgePool::LiveRecords();
    for (int i = 0; i < kNavMaxEdges; ++i) ASSERT_NE(mesh.NewEdge(), nullptr);
    NavEdge* last = mesh.m_edges[kNavMaxEdges - 1];
    EXPECT_EQ(mesh.NewEdge(), nullptr);
    EXPECT_EQ(mesh.NewEdge(), nullptr);
    EXPECT_EQ(mesh.m_edgeCount, kNavMaxEdges);
    EXPECT_EQ(mesh.m_edges[kNavMaxEdges - 1], last);
    EXPECT_EQ(mesh.m_edges[kNavMaxEdges], nullptr);
    EXPECT_EQ(NavEdgePool::LiveRecords() - liveBefore, kNavMaxEdges);
    EXPECT_TRUE(mesh.m_fullReported & kNavFullEdges);
    int32_t regions[40];
    for (int i = 0; i < 40; ++i) regions[i] = i;
    mesh.SetCoveredRegions(regions, 40);
    EXPECT_EQ(mesh.m_coveredRegionCount, kNavCoveredRegionSlots);
    mesh.Clear();
    EXPECT_EQ(NavEdgePool::LiveRecords(), liveBefore);
    EXPECT_EQ(mesh.m_fullReported, 0u);
    EXPECT_EQ(mesh.m_coveredRegionCount, kNavCoveredRegionSlots);  // the build sets them before it clears
}

TEST(NavMeshRecords, DeletingAMeshReturnsItsRecords) {
    int waypoints = NavWaypointPool::LiveRecords(), edges = NavEdgePool::LiveRecords();
    {
        CNavMesh mesh;
        for (int i = 0; i < 70; ++i) Add(mesh, float(i), 0, 0, WPType_Corner0);
        for (int i = 0; i < 5; ++i) mesh.NewEdge();
        EXPECT_EQ(NavWaypointPool::LiveRecords(), waypoints + 70);
    }
    EXPECT_EQ(NavWaypointPool::LiveRecords(), waypoints);
    EXPECT_EQ(NavEdgePool::LiveRecords(), edges);
}

TEST(NavMeshRecords, PathArrays) {
    NavPath path;
    EXPECT_EQ(path.Length(), 0.0f);
    path.AppendPosition(MakeVec3(0, 0, 0));
    EXPECT_EQ(path.Length(), 0.0f);
    path.AppendPosition(MakeVec3(3, 4, 0));
    path.AppendPosition(MakeVec3(3, 4, 12));
    EXPECT_FLOAT_EQ(path.Length(), 17.0f);
    NavPath copy;
    copy.AppendPosition(MakeVec3(9, 9, 9));
    copy.Assign(path);
    EXPECT_EQ(copy.Count(), 3);
    copy.AppendAll(path);
    EXPECT_EQ(copy.Count(), 6);
    copy.RemoveAt(6);
    copy.RemoveAt(-1);
    EXPECT_EQ(copy.Count(), 6);
    copy.RemoveAt(1);
    EXPECT_EQ(copy.Count(), 5);
    EXPECT_FLOAT_EQ(copy.At(1)->position.z, 12.0f);
    for (int i = 0; i < 40; ++i) path.AppendPosition(MakeVec3(float(i), 0, 0));
    EXPECT_EQ(path.Count(), 43);
    EXPECT_EQ(path.points.capacity % 16, 0);
}

TEST(NavMeshRecords, PathOffsetFollowsWallsThenStairBottomsThenBase) {
    NavWaypoint w;
    w.Init();
    NavEdge a, b;
    a.Init(), b.Init();
    a.SetNormal(MakeVec3(1, 0, 0));
    b.SetNormal(MakeVec3(0, 1, 0));
    w.wallEdges[0] = &a;
    w.wallEdges[1] = &b;
    w.baseOffset = MakeVec3(0, 0, 1);
    w.UpdatePathOffset();
    EXPECT_NEAR(w.pathOffset.x, 0.7071f, 1e-4f);
    EXPECT_NEAR(w.pathOffset.y, 0.7071f, 1e-4f);
    // Opposite walls sum to nothing: no direction rather than a division by zero.
    b.SetNormal(MakeVec3(-1, 0, 0));
    w.UpdatePathOffset();
    EXPECT_EQ(w.pathOffset.x, 0.0f);
    EXPECT_EQ(w.pathOffset.y, 0.0f);
    a.kind = b.kind = 3;  // obstacle edges take no part
    w.UpdatePathOffset();
    EXPECT_EQ(w.pathOffset.z, 1.0f);

    NavStairLink link = {};
    NavWaypoint other;
    other.Init();
    w.type = other.type = WPType_StairsBottomX;
    w.stairLink = other.stairLink = &link;
    w.position = MakeVec3(0, 0, 100);
    other.position = MakeVec3(0, 30, 100);
    w.links[0] = &other;
    w.UpdatePathOffset();
    EXPECT_FLOAT_EQ(w.pathOffset.y, 1.0f);
}
