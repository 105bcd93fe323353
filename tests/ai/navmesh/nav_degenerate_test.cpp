// Maps no editor should make: every build ends within its tables and every query answers.
#include <cmath>

#include "nav_map_fixture.h"

class NavMeshDegenerateMaps : public NavMapFixture {
protected:
    // Builds every region's mesh and one over all regions, runs queries on them, and checks
    // the tables and the pools.
    void BuildAndQuery() {
        int waypoints = NavWaypointPool::LiveRecords(), edges = NavEdgePool::LiveRecords();
        int doors = NavDoorPool::LiveRecords();
        {
            CNavMesh all;
            BuildAll(all);
            Check(all);
            for (int r = 0; r < map->GetRegionCount(); ++r) {
                CNavMesh one;
                NavMesh::BuildRegionMesh(one, *map, r, 0);
                Check(one);
            }
        }
        EXPECT_EQ(NavWaypointPool::LiveRecords(), waypoints);
        EXPECT_EQ(NavEdgePool::LiveRecords(), edges);
        EXPECT_EQ(NavDoorPool::LiveRecords(), doors);
    }
    void Check(CNavMesh& mesh) {
        EXPECT_LE(mesh.m_waypointCount, kNavWaypointSlots);
        EXPECT_LE(mesh.m_edgeCount, kNavMaxEdges);
        EXPECT_LE(mesh.m_openingEdgeCount, kNavOpeningEdgeSlots);
        EXPECT_LE(mesh.m_doorCount, kNavMaxDoors);
        EXPECT_LE(mesh.m_stairLinkCount, kNavMaxStairLinks);
        for (int i = 0; i < mesh.m_waypointCount; ++i) EXPECT_LE(mesh.m_waypoints[i]->LinkCount(), kNavLinkSlots);
        for (int q = 0; q < 20; ++q) {
            Vec3 s = MakeVec3(float(q * 73 % 1200), float(q * 41 % 800), 300), e = MakeVec3(float(q * 97 % 1200), 350, 300);
            NavPath path;
            mesh.FindPath(NavPathRequest{s, e, uint8_t(q & 1), 0.0f}, path);
            mesh.PushPathAwayFromWalls(path);
            mesh.IsPointOutsideMesh(-1, s);
            mesh.FindWaypointForPoint(s.x, s.y, s.z, 0, 1);
            mesh.TestRay(s, e, 0, 0, 1.0f, nullptr);
        }
    }
};

TEST_F(NavMeshDegenerateMaps, OverlapsZeroSizesAndZeroLengthEdgesBuild) {
    Room(1, 0, 0, 400, 400, 300);
    Room(2, 200, 200, 600, 600, 300);  // overlaps room 1
    Room(3, 0, 0, 400, 400, 300);      // the same box again
    Room(4, 600, 0, 600, 400, 300);    // no width
    Room(5, 700, 0, 1100, 400, 300, 0.0f);  // no headroom
    Room(6, 700, 500, 1100, 900, 300, -50.0f);  // floor above its ceiling
    for (uint32_t r = 1; r <= 6; ++r) Sides(r, kOpen, kDoor, kStep, kWindow);
    Edge(1, 1, kOpen, 400, 0);       // starts at the far corner: no length
    Edge(1, 2, kDoor, 100, 0.001f);  // a door of no width
    Edge(2, 0, kStep, -50, 30);      // before the side's start
    Edge(2, 3, kWindow, 390, 500);   // beyond the side's end
    Load();
    BuildAndQuery();
}

TEST_F(NavMeshDegenerateMaps, CyclicAndDanglingEdgeChainsEndTheirWalks) {
    RandomRooms(3, 4, 3);
    Load();
    // Every side chain loops back to its head; some edges point past the table or into
    // another rectangle's chain.
    for (int r = 0; r < map->GetRectCount(); ++r) {
        ZWRect* rect = map->GetRect(r);
        for (int side = 0; side < 4; ++side) {
            int head = rect->sideHead[side], last = head, guard = map->GetEdgeCount();
            while (last != -1 && map->GetEdge(last)->nextEdge != -1 && guard-- > 0) last = map->GetEdge(last)->nextEdge;
            if (last != -1) map->GetEdge(last)->nextEdge = head;
        }
    }
    map->GetEdge(3)->nextEdge = 99999;
    map->GetEdge(5)->nextEdge = 0;
    BuildAndQuery();
}

TEST_F(NavMeshDegenerateMaps, MoreCornersThanTheWaypointTableHolds) {
    // A 22 x 22 grid of rooms in one region, each joined to its neighbours over half of each
    // side only: every wall stub makes real corners, far more than 896 of them.
    const int n = 22;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            uint32_t uid = uint32_t(r * n + c + 1);
            float x = float(c) * 200.0f, y = float(r) * 200.0f;
            Room(uid, x, y, x + 200.0f, y + 200.0f, 300);
            // Sides 0 and 2 (along y), 1 and 3 (along x): open over the first half when a
            // neighbour is there.
            const bool neighbour[4] = {c > 0, r > 0, c + 1 < n, r + 1 < n};
            for (int side = 0; side < 4; ++side) {
                if (!neighbour[side]) {
                    Edge(uid, side, kWall);
                    continue;
                }
                Edge(uid, side, kOpen, 0, 100);
                Edge(uid, side, kWall, 100, 0);
            }
        }
    Load();
    ASSERT_EQ(map->GetRegionCount(), 1);
    CNavMesh mesh;
    NavMesh::BuildRegionMesh(mesh, *map, 0, 0);
    EXPECT_EQ(mesh.m_waypointCount, kNavWaypointSlots);
    EXPECT_TRUE(mesh.m_fullReported & kNavFullWaypoints);
    EXPECT_LE(mesh.m_edgeCount, kNavMaxEdges);
    NavPath path;
    mesh.FindPath(NavPathRequest{MakeVec3(50, 50, 300), MakeVec3(4350, 4350, 300), 1, 0.0f}, path);
}
