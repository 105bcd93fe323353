#include "nav_map_fixture.h"

class NavMeshBuild : public NavMapFixture {
protected:
    // The stair link of the mesh made for a map edge; null when none.
    const NavStairLink* StairOf(const CNavMesh& mesh, int edge) {
        for (int i = 0; i < mesh.m_stairLinkCount; ++i)
            if (mesh.m_stairLinks[i]->mapEdge == edge) return mesh.m_stairLinks[i];
        return nullptr;
    }
    int StepEdge() {
        for (int i = 0; i < map->GetEdgeCount(); ++i)
            if (map->GetEdge(i)->assetLink2 != -1) return i;
        return -1;
    }
};

TEST_F(NavMeshBuild, LowRoomsAndRoomsOutOfNavigationGetNoWaypoints) {
    struct Case {
        float height;
        uint32_t flags;
        int waypoints;  // corners and door waypoints of room 1
    } cases[] = {{39.0f, 0, 0}, {40.0f, 0, 4 + 2 + 2}, {300.0f, 2, 0}};
    for (const Case& c : cases) {
        Restart();
        Room(1, 0, 0, 400, 400, 300, c.height);
        Room(2, 400, 0, 800, 400, 300);
        Sides(1, kWall, kWall, kDoor, kWall);
        Sides(2, kDoor, kWall, kWall, kWall);
        Load();
        map->GetRect(RectOf(1))->flags |= c.flags;  // after the regions are made
        CNavMesh mesh;
        BuildRegion(mesh, 1);
        EXPECT_EQ(mesh.m_waypointCount, c.waypoints) << "height " << c.height << " flags " << c.flags;
    }
}

TEST_F(NavMeshBuild, CornerSlotsTakeOpeningsReachingTheFloorAndCoveringFiftyUnits) {
    // Room 1's low-y side: an opening from `offset` whose top ends `above` units over the floor,
    // the rest a wall; room 2 lies beyond it.
    struct Case {
        float offset, above;
        bool slot;
    } cases[] = {{50.0f, 0.0f, true}, {50.5f, 0.0f, false}, {50.0f, 1.0f, true}, {50.0f, 1.5f, false}};
    for (const Case& c : cases) {
        Restart();
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 0, -400, 400, 0, 300);
        Edge(1, 0, kWall), Edge(1, 2, kWall), Edge(1, 3, kWall);
        int opening = Edge(1, 1, kOpen, c.offset, 100.0f);
        source->GetEdge(opening)->height = 300.0f - c.above;
        if (c.offset > 0) Edge(1, 1, kWall, 0, c.offset);
        Edge(1, 1, kWall, c.offset + 100.0f, 0);
        Sides(2, kWall, kWall, kWall, kOpen);
        Load();
        CNavMesh mesh;
        BuildRegion(mesh, 1);
        // Room 1's low corner keeps its two slot edges as its map edges.
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " above " << c.above);
        int corner = -1;
        for (int i = 0; i < mesh.m_waypointCount; ++i) {
            const NavWaypoint& w = *mesh.m_waypoints[i];
            const ZWEdge* x = map->GetEdge(w.firstMapEdge);
            if (w.type == WPType_Corner0 && x && x->rectIndex == RectOf(1)) corner = i;
        }
        ASSERT_GE(corner, 0);
        const ZWEdge* slot = map->GetEdge(mesh.m_waypoints[corner]->secondMapEdge);
        EXPECT_EQ(slot && slot->linkWord == -1, c.slot) << "offset " << c.offset << " above " << c.above;
    }
}

TEST_F(NavMeshBuild, StairRunFollowsTheHeightDifferenceWithinTheLowerRoom) {
    struct Case {
        float depth, bottomLine;
        int bottoms;
    } cases[] = {{400.0f, 400.0f + 255.0f, 2}, {60.0f, 400.0f + 169.0f, 0}};
    for (const Case& c : cases) {
        Restart();
        Stairs(c.depth);
        CNavMesh mesh;
        BuildRegion(mesh, 1);
        const NavStairLink* link = StairOf(mesh, StepEdge());
        ASSERT_NE(link, nullptr);
        EXPECT_NEAR(link->corners[0].y, c.bottomLine, 1e-3f);
        EXPECT_EQ(CountType(mesh, WPType_StairsBottomX), c.bottoms);
        for (int i = 0; i < mesh.m_waypointCount; ++i) {
            const NavWaypoint& w = *mesh.m_waypoints[i];
            if (w.type != WPType_StairsBottomX) continue;
            EXPECT_TRUE(w.position.x == 40.0f || w.position.x == 360.0f);
            EXPECT_EQ(w.position.z, 400.0f);
            EXPECT_EQ(w.stairLink, link);
        }
        // The tops take over the upper room's corners by the step.
        EXPECT_EQ(CountType(mesh, WPType_StairsX), 2);
        EXPECT_EQ(link->waypointCount, 2 + c.bottoms);
    }
}

TEST_F(NavMeshBuild, FullStairTableStillPlacesBottomsButLinksNoTops) {
    Stairs(400);
    CNavMesh mesh;
    mesh.SetMap(map.get());
    for (int i = 0; i < kNavMaxStairLinks; ++i) {
        mesh.m_stairLinks[i] = new NavStairLink{};
        mesh.m_stairLinks[i]->mapEdge = 1000 + i;
    }
    mesh.m_stairLinkCount = kNavMaxStairLinks;
    int edge = StepEdge();
    int region = RegionOf(1);
    EXPECT_EQ(NavMesh::AddStairLink(mesh, edge, region, 300.0f, 0.0f, WPType_StairsX), 1);
    EXPECT_EQ(mesh.m_stairLinkCount, kNavMaxStairLinks);
    EXPECT_EQ(CountType(mesh, WPType_StairsBottomX), 2);
    NavMesh::AddStairWaypoints(mesh, edge, region, 300.0f, 0.0f, WPType_StairsX);
    EXPECT_EQ(CountType(mesh, WPType_StairsX), 2);
    for (int i = 0; i < mesh.m_waypointCount; ++i) EXPECT_EQ(mesh.m_waypoints[i]->stairLink, nullptr);
    EXPECT_EQ(mesh.m_stairLinks[kNavMaxStairLinks - 1]->waypointCount, 0);
}

TEST_F(NavMeshBuild, AllRegionsStopAtTheFirstRegionWithoutRectangles) {
    for (int k = 0; k < 5; ++k) {
        Room(uint32_t(k + 1), float(k) * 500.0f, 0, float(k) * 500.0f + 400.0f, 400, 300);
        Sides(uint32_t(k + 1), kWall, kWall, kWall, kWall);
    }
    Load();
    ASSERT_EQ(map->GetRegionCount(), 5);
    int region3 = RegionOf(4);
    map->GetRegion(region3)->rects.Clear();
    CNavMesh mesh;
    mesh.SetMap(map.get());
    EXPECT_EQ(NavMesh::BuildRegionWaypoints(mesh, -1), 1);
    for (int i = 0; i < mesh.m_waypointCount; ++i) EXPECT_LT(mesh.m_waypoints[i]->region, region3);
    EXPECT_EQ(mesh.m_waypointCount, 4 * region3);
    EXPECT_EQ(mesh.m_staticWaypointCount, mesh.m_waypointCount);
}

TEST_F(NavMeshBuild, RegionSetsCoverTheRegionsOfTheirGroups) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 300);
    Room(3, 1000, 0, 1400, 400, 300);
    Sides(1, kWall, kWall, kDoor, kWall);
    Sides(2, kDoor, kWall, kWall, kWall);
    Sides(3, kWall, kWall, kWall, kWall);
    Load();
    const uint32_t group0[] = {1, 0, 0xFFFFFFFFu, 2, 77};
    ASSERT_EQ(map->AddRectGroup(group0, 5), 0);
    CNavMesh mesh;
    mesh.SetMap(map.get());
    const int32_t bad[] = {1};
    EXPECT_EQ(NavMesh::BuildRegionSet(mesh, bad, 1), 2);
    EXPECT_EQ(mesh.m_waypointCount, 0);
    const int32_t good[] = {0};
    EXPECT_EQ(NavMesh::BuildRegionSet(mesh, good, 1), 1);
    EXPECT_EQ(mesh.m_coveredRegionCount, 2);
    EXPECT_TRUE(mesh.CoversRegion(RegionOf(1)));
    EXPECT_TRUE(mesh.CoversRegion(RegionOf(2)));
    EXPECT_FALSE(mesh.CoversRegion(RegionOf(3)));
    int count = mesh.m_waypointCount;
    EXPECT_GT(count, 0);
    EXPECT_EQ(NavMesh::BuildRegionSet(mesh, good, 1), 2);
    EXPECT_EQ(mesh.m_waypointCount, count);
}

TEST_F(NavMeshBuild, ObstacleStageDecidesPruningAndFailure) {
    Stairs(400);
    CNavMesh mesh;
    NavMesh::BuildRegionMesh(mesh, *map, RegionOf(1), 1);
    EXPECT_EQ(mesh.m_buildStamp, 0u);  // no live actors: no obstacle stage, no pruning
    EXPECT_EQ(NavMesh::BuildRegionMesh(mesh, *map, RegionOf(1), 0), 1);
    EXPECT_NE(mesh.m_buildStamp, 0u);
    static int calls;
    calls = 0;
    NavMesh::g_NavBuildStages = {[](CNavMesh&, int) { return ++calls, 0; }, [](CNavMesh&, int) { ++calls; }};
    CNavMesh failed;
    EXPECT_EQ(NavMesh::BuildRegionMesh(failed, *map, RegionOf(1), 0), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(failed.m_buildStamp, 0u);
    EXPECT_GT(failed.m_waypointCount, 0);  // the mesh is finished all the same
    NavMesh::g_NavBuildStages = {};
}

TEST_F(NavMeshBuild, TwoFlightsFromOneCornerKeepTheirOwnTops) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 400);
    Room(3, 0, 400, 400, 800, 400);
    Sides(1, kWall, kWall, kStep, kStep);
    Sides(2, kOpen, kWall, kWall, kWall);
    Sides(3, kWall, kOpen, kWall, kWall);
    Load();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_stairLinkCount, 2);
    for (int i = 0; i < mesh.m_stairLinkCount; ++i) {
        const NavStairLink& s = *mesh.m_stairLinks[i];
        EXPECT_EQ(s.waypointCount, 4);
        for (int k = 0; k < s.waypointCount; ++k) EXPECT_EQ(s.waypoints[k]->stairLink, &s);
    }
    // Links between floors belong to one flight.
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        const NavWaypoint& a = *mesh.m_waypoints[i];
        for (int k = 0; k < a.LinkCount(); ++k)
            if (a.links[k]->position.z != a.position.z) {
                EXPECT_NE(a.stairLink, nullptr);
                EXPECT_EQ(a.stairLink, a.links[k]->stairLink);
            }
    }
}
