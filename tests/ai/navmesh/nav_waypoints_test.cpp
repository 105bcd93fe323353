#include "nav_map_fixture.h"

class NavMeshWaypoints : public NavMapFixture {
protected:
    void LShapeMesh() {
        LShape();
        mesh.SetMap(map.get());
    }
    // The map edge of a rectangle on a side holding an along-coordinate.
    int EdgeAt(int rect, int side, float along) {
        int found = -1;
        NavMap::ForEachRectEdge(*map, rect, [&](int i, const ZWEdge& e) {
            float lo = NavMap::StartCoord(e), hi = NavMap::EndCoord(e);
            if (e.side == side && lo <= along && along <= hi) found = i;
            return found < 0;
        });
        return found;
    }
    CNavMesh mesh;
};

TEST_F(NavMeshWaypoints, PlainCornerStandsFortyUnitsInAndIsPlacedOnce) {
    LShapeMesh();
    int r1 = RectOf(1), region = RegionOf(1);
    int c = EdgeAt(r1, 0, 50), d = EdgeAt(r1, 1, 50);
    EXPECT_TRUE(mesh.AddWaypoint(MakeVec3(0, 0, 300), region, r1, 0.0f, WPType_Corner0, c, d, c, d));
    ASSERT_EQ(mesh.m_waypointCount, 1);
    const NavWaypoint& w = *mesh.m_waypoints[0];
    EXPECT_EQ(w.position.x, 40.0f);
    EXPECT_EQ(w.position.y, 40.0f);
    EXPECT_EQ(w.position.z, 300.0f);
    EXPECT_EQ(w.firstMapEdge, c);
    EXPECT_EQ(w.secondMapEdge, d);
    EXPECT_EQ(w.rect, r1);
    EXPECT_EQ(mesh.FindRegionSpan(region)->count, 1);
    EXPECT_FALSE(mesh.AddWaypoint(MakeVec3(0, 0, 300), region, r1, 0.0f, WPType_Corner0, c, d, c, d));
    EXPECT_EQ(mesh.m_waypointCount, 1);
    // A waypoint of another region is refused.
    EXPECT_FALSE(mesh.AddWaypoint(MakeVec3(0, 400, 300), region + 7, r1, 0.0f, WPType_Corner2, -1, -1, -1, -1));
}

TEST_F(NavMeshWaypoints, CornerAtAnOpeningGoesAroundItAndIsServedAgain) {
    LShapeMesh();
    int r2 = RectOf(2), region = RegionOf(2);
    int c = EdgeAt(r2, 0, 150), d = EdgeAt(r2, 3, 450);
    // Room 2's corner at (400, 200) leads across its open edge into room 1.
    EXPECT_TRUE(mesh.AddWaypoint(MakeVec3(400, 200, 300), region, r2, 0.0f, WPType_Corner2, c, d, c, d));
    ASSERT_EQ(mesh.m_waypointCount, 1);
    EXPECT_EQ(mesh.m_waypoints[0]->position.x, 360.0f);
    EXPECT_EQ(mesh.m_waypoints[0]->position.y, 160.0f);
    EXPECT_EQ(mesh.m_waypoints[0]->rect, RectOf(1));
    EXPECT_TRUE(mesh.AddWaypoint(MakeVec3(400, 200, 300), region, r2, 0.0f, WPType_Corner2, c, d, c, d));
    EXPECT_EQ(mesh.m_waypointCount, 1);
}

TEST_F(NavMeshWaypoints, StairsWaypointTakesOverANearCorner) {
    LShapeMesh();
    int r1 = RectOf(1), region = RegionOf(1);
    ASSERT_TRUE(mesh.AddWaypoint(MakeVec3(0, 0, 300), region, r1, 0.0f, WPType_Corner0, -1, -1, -1, -1));
    EXPECT_FALSE(mesh.AddWaypoint(MakeVec3(42, 41, 300), region, r1, 0.0f, WPType_StairsX, -1, -1, -2, -2));
    EXPECT_EQ(mesh.m_waypointCount, 1);
    EXPECT_EQ(mesh.m_waypoints[0]->type, WPType_StairsX);
    EXPECT_EQ(mesh.m_waypoints[0]->previousType, WPType_Corner0);
}

TEST_F(NavMeshWaypoints, ContinuingEdgeWithoutAcceptAnyOnlyReturnsWallsAndSteps) {
    // Room 1's low-y wall runs on past its end as room 2's low-y edge, which leads into room 4
    // (open at the same floor, or a step) or into nothing.
    struct Case {
        bool room4;
        float floor4;
        bool plain, any;  // found without and with accept-any
    } cases[] = {{true, 300, false, true}, {true, 350, true, true}, {false, 0, false, true}};
    for (const Case& c : cases) {
        Restart();
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 400, 300);
        Sides(1, kWall, kWall, kOpen, kWall);
        Sides(2, kOpen, kOpen, kWall, kWall);
        if (c.room4) {
            Room(4, 400, -400, 800, 0, c.floor4);
            Sides(4, kWall, kWall, kWall, kOpen);
        }
        Load();
        int wall = EdgeAt(RectOf(1), 1, 200), beyond = EdgeAt(RectOf(2), 1, 600);
        EXPECT_EQ(NavMesh::FindContinuingEdge(*map, wall, true, RectOf(1), false), c.plain ? beyond : -1);
        EXPECT_EQ(NavMesh::FindContinuingEdge(*map, wall, true, RectOf(1), true), c.any ? beyond : -1);
        // Towards its start nothing continues it.
        EXPECT_EQ(NavMesh::FindContinuingEdge(*map, wall, false, RectOf(1), true), -1);
    }
}

TEST_F(NavMeshWaypoints, DoorOfAnUncoveredRegionGetsDoorLineWaypoints) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 300);
    Sides(1, kWall, kWall, kDoor, kWall);
    Sides(2, kDoor, kWall, kWall, kWall);
    Load();
    CNavMesh own, both;
    BuildRegion(own, 1);
    EXPECT_EQ(CountType(own, WPType_DoorX), 2);
    EXPECT_EQ(CountType(own, WPType_Custom), 2);
    for (int i = 0; i < own.m_waypointCount; ++i) {
        const NavWaypoint& w = *own.m_waypoints[i];
        if (w.type == WPType_DoorX) {
            EXPECT_EQ(w.position.x, 360.0f);
        } else if (w.type == WPType_Custom) {
            EXPECT_EQ(w.position.x, 400.0f);
        }
    }
    BuildAll(both);
    EXPECT_EQ(CountType(both, WPType_DoorX), 4);
    EXPECT_EQ(CountType(both, WPType_Custom), 0);
}

TEST_F(NavMeshWaypoints, WindowGetsWindowWaypointsOnItsOwnSide) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 400, 0, 800, 400, 300);
    Sides(1, kWall, kWall, kWindow, kWall);
    Sides(2, kWindow, kWall, kWall, kWall);
    Load();
    CNavMesh mesh2;
    BuildAll(mesh2);
    EXPECT_EQ(CountType(mesh2, WPType_DoorX), 0);
    ASSERT_EQ(CountType(mesh2, WPType_WindowX), 4);
    for (int i = 0; i < mesh2.m_waypointCount; ++i) {
        const NavWaypoint& w = *mesh2.m_waypoints[i];
        if (w.type != WPType_WindowX) continue;
        EXPECT_EQ(w.region, NavMap::RectRegion(*map, w.rect));
        EXPECT_TRUE(w.position.x == 360.0f || w.position.x == 440.0f);
    }
}
