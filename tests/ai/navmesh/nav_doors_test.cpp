#include <algorithm>

#include "nav_map_fixture.h"

class NavMeshDoors : public NavMapFixture {
protected:
    // Rooms 1 and 2 joined by a door on x = 400; room 3 open below room 1; room 4 behind a
    // wall beside room 2.
    void DoorMap() {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 400, 300);
        Room(3, 0, -400, 400, 0, 300);
        Sides(1, kWall, kOpen, kDoor, kWall);
        Sides(2, kDoor, kWall, kWall, kWall);
        Sides(3, kWall, kWall, kWall, kOpen);
        Load();
    }
};

TEST_F(NavMeshDoors, NeighbourListsHoldEachRegionOnce) {
    DoorMap();
    CNavMesh mesh;
    BuildAll(mesh);
    KLTArrayOf<int32_t>* n1 = mesh.NeighbourList(RegionOf(1));
    ASSERT_NE(n1, nullptr);
    std::vector<int32_t> got(n1->begin(), n1->end());
    // The region's edge list holds every edge of its rectangles: the open edges lead within the
    // region, the door to room 2, and the outer walls to no region (-1).
    std::vector<int32_t> want = {-1, RegionOf(1), RegionOf(2)};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(mesh.NeighbourList(12345), nullptr);
    // Edges without a neighbour add -1, once.
    map->GetEdge(map->GetEdgeCount() - 1)->neighbourRect = -1;
    mesh.m_regionNeighbours[0].Clear();
    NavMesh::BuildDoorsAndNeighbours(mesh);
    for (int c = 0; c < mesh.m_coveredRegionCount; ++c) {
        KLTArrayOf<int32_t>& list = mesh.m_regionNeighbours[c];
        std::vector<int32_t> v(list.begin(), list.end());
        std::sort(v.begin(), v.end());
        EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
    }
}

TEST_F(NavMeshDoors, DoorRecordsJoinTheRegionsTheySitBetween) {
    DoorMap();
    CNavMesh mesh;
    BuildAll(mesh);
    ASSERT_EQ(mesh.m_doorCount, 2);  // one per side of the door
    for (int i = 0; i < mesh.m_doorCount; ++i) {
        const NavDoor& d = *mesh.m_doors[i];
        const ZWEdge* e = map->GetEdge(d.mapEdge);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(d.regionA, NavMap::RectRegion(*map, e->rectIndex));
        EXPECT_EQ(d.regionB, NavMap::RectRegion(*map, e->neighbourRect));
        EXPECT_NE(d.regionA, d.regionB);
        EXPECT_FLOAT_EQ(d.centre.x, 400.0f);
        EXPECT_FLOAT_EQ(d.centre.y, 200.0f);
        EXPECT_FLOAT_EQ(d.width, 150.0f);
        EXPECT_EQ(d.attachment, map->GetEdgeDesc(e));
        // The direction across the door points into region A.
        float intoA = d.regionA == RegionOf(1) ? -1.0f : 1.0f;
        EXPECT_EQ(d.direction.x, intoA);
        // The door waypoints of both sides stand near its span; those made from its own edge
        // carry it.
        EXPECT_EQ(d.waypointCount, 4);
        for (int k = 0; k < d.waypointCount; ++k) {
            const NavWaypoint& w = *mesh.m_waypoints[d.waypoints[k]];
            EXPECT_EQ(w.door == &d, w.firstMapEdge == d.mapEdge);
        }
    }
}

TEST_F(NavMeshDoors, DoorWaypointsWithinFortyFiveUnitsAndClosedState) {
    DoorMap();
    struct Case {
        float offset;  // of the first door waypoint from its span corner
        uint32_t state;
        int recorded;
        uint8_t closed;
    } cases[] = {{44.0f, 1, 2, 1}, {45.0f, 2, 1, 0}};
    for (const Case& c : cases) {
        CNavMesh mesh;
        mesh.SetMap(map.get());
        const int32_t region = RegionOf(1);
        NavMesh::BuildCoveredRegions(mesh, &region, 1);
        NavWaypoint* first = nullptr;
        for (int i = 0; i < mesh.m_waypointCount && !first; ++i)
            if (mesh.m_waypoints[i]->type == WPType_DoorX) first = mesh.m_waypoints[i];
        ASSERT_NE(first, nullptr);
        first->position.x = 400.0f - c.offset;  // the span corner lies on the door line
        int edge = first->firstMapEdge;
        map->GetEdgeDesc(map->GetEdge(edge))->state = c.state;
        NavMesh::BuildDoorsAndNeighbours(mesh);
        ASSERT_EQ(mesh.m_doorCount, 1);
        EXPECT_EQ(mesh.m_doors[0]->waypointCount, c.recorded) << c.offset;
        EXPECT_EQ(mesh.m_doors[0]->closed, c.closed);
    }
}

TEST_F(NavMeshDoors, FullDoorTableStopsTheScanAtTheNextDoor) {
    // A corridor of 34 rooms, each joined to the next by a door: 33 doors, 66 door edges.
    for (int k = 0; k < 34; ++k) {
        float x = float(k) * 400.0f;
        Room(uint32_t(k + 1), x, 0, x + 400.0f, 400, 300);
        Sides(uint32_t(k + 1), k == 0 ? kWall : kDoor, kWall, k == 33 ? kWall : kDoor, kWall);
    }
    Load();
    CNavMesh mesh;
    BuildAll(mesh);
    EXPECT_EQ(mesh.m_doorCount, kNavMaxDoors);
    EXPECT_EQ(mesh.m_doors[kNavDoorSlots - 1], nullptr);
    EXPECT_TRUE(mesh.m_fullReported & kNavFullDoors);
    // Path offsets are finished for every waypoint all the same.
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        const NavWaypoint& w = *mesh.m_waypoints[i];
        if (w.type == WPType_Corner0) {
            EXPECT_GT(w.pathOffset.x * w.pathOffset.x + w.pathOffset.y * w.pathOffset.y, 0.9f);
        }
    }
}

TEST_F(NavMeshDoors, PruningKeepsStairLinksAndDropsSuspectsInDoorways) {
    DoorMap();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_GT(mesh.m_staticWaypointCount, 0);
    // Two stair bottoms of one flight whose probes lie outside the mesh, and a dynamic waypoint
    // in the doorway, all linked to the first corner.
    NavStairLink* link = new NavStairLink{};
    mesh.m_stairLinks[mesh.m_stairLinkCount++] = link;
    NavWaypoint* corner = mesh.m_waypoints[0];
    auto add = [&](float x, float y, int type, bool isStatic) {
        NavWaypoint* w = mesh.NewWaypoint();
        w->position = MakeVec3(x, y, 300);
        w->type = WPType(type);
        w->region = RegionOf(1);
        w->rect = RectOf(1);
        if (isStatic) mesh.m_staticWaypointCount = mesh.m_waypointCount;
        return w;
    };
    NavWaypoint* b1 = add(5000, 5000, WPType_StairsBottomX, true);
    NavWaypoint* b2 = add(5100, 5000, WPType_StairsBottomX, true);
    link->AddWaypoint(b1), link->AddWaypoint(b2);
    b1->links[0] = b2, b2->links[0] = b1;
    NavWaypoint* dynamic = add(385, 200, WPType_Dynamic, false);
    int k = corner->LinkCount();
    corner->links[k] = dynamic;
    dynamic->links[0] = corner;
    int cornerLinks = corner->LinkCount();
    NavMesh::PruneBlockedLinks(mesh);
    EXPECT_TRUE(b1->HasLink(b2));
    EXPECT_TRUE(b2->HasLink(b1));
    EXPECT_TRUE(b1->outsideMesh);
    EXPECT_FALSE(dynamic->awayFromDoorways);
    EXPECT_FALSE(corner->HasLink(dynamic));
    EXPECT_EQ(corner->LinkCount(), cornerLinks - 1);
    EXPECT_TRUE(dynamic->HasLink(corner));  // only the static waypoint's list changes
    EXPECT_NE(mesh.m_buildStamp, 0u);
}

TEST_F(NavMeshDoors, LongOpeningEdgesNeedMoreLengthBesideDynamicWaypoints) {
    CNavMesh mesh;
    NavWaypoint* corner = mesh.NewWaypoint();
    NavWaypoint* dynamic = mesh.NewWaypoint();
    corner->type = WPType_Corner0;
    dynamic->type = WPType_Dynamic;
    struct Case {
        NavWaypoint* a;
        float length;
        uint8_t opening;
        bool listed;
    } cases[] = {{corner, 150, 1, true}, {dynamic, 150, 1, false}, {dynamic, 180, 1, true}, {corner, 99, 1, false},
                 {corner, 300, 0, false}};
    for (const Case& c : cases) {
        NavEdge* e = mesh.NewEdge();
        e->SetPoints(MakeVec3(0, 0, 0), MakeVec3(c.length, 0, 0));
        e->opening = c.opening;
        e->waypointA = c.a;
    }
    NavMesh::ListOpeningEdges(mesh);
    ASSERT_EQ(mesh.m_openingEdgeCount, 2);
    EXPECT_EQ(mesh.m_openingEdges[0], mesh.m_edges[0]);
    EXPECT_EQ(mesh.m_openingEdges[1], mesh.m_edges[2]);
}
