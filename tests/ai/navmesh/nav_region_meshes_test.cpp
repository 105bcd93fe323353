#include "ai/navmesh/nav_region_meshes.h"

#include <memory>
#include <vector>

#include "ai/navmesh/nav_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include <gtest/gtest.h>

TEST(NavRegionMeshes, DemoActRoomsJoinThroughTheDoor) {
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    int regions = 0;
    for (int r = 0; r < map->GetRegionCount(); ++r) regions += map->GetRegionRectCount(r) > 0;
    EXPECT_EQ(BuildNavMeshes(*map), regions);
    for (int r = 0; r < map->GetRegionCount(); ++r) EXPECT_NE(GetRegionNavMesh(r), nullptr);
    CNavMesh fallback;
    EXPECT_EQ(GetRegionNavMesh(-3, &fallback), &fallback);
    CNavMesh* ai = GetAINavMesh();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->m_coveredRegionCount, regions);

    // Room 1 (uid 1) and room 3 (uid 3) lie in different regions, joined through room 2's door.
    int room1 = map->FindIndexByUid(kUidRect, 1), room3 = map->FindIndexByUid(kUidRect, 3);
    ASSERT_NE(NavMap::RectRegion(*map, room1), NavMap::RectRegion(*map, room3));
    // Every waypoint stands on its room's floor (the larger z): the stacked room's at -300, the others
    // and the door's at 0.
    const int stacked = NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 4));
    int doorWaypoints = 0;
    for (int i = 0; i < ai->m_waypointCount; ++i) {
        const NavWaypoint* w = ai->GetWaypoint(i);
        doorWaypoints += w->type == WPType_DoorX || w->type == WPType_DoorY;
        EXPECT_EQ(w->position.z, w->region == stacked ? -300.0f : 0.0f) << i;
    }
    EXPECT_GE(doorWaypoints, 2);
    NavPath path;
    ASSERT_TRUE(ai->FindPath(NavPathRequest{MakeVec3(60, 340, 0), MakeVec3(1100, 60, 0), 0, 0.0f}, path));
    bool throughDoor = false;
    for (int i = 1; i < path.Count(); ++i) {
        const Vec3 &a = path.At(i)->position, &b = path.At(i - 1)->position;
        if ((a.x < 400.0f) == (b.x < 400.0f)) continue;
        float y = a.y + (400.0f - a.x) / (b.x - a.x) * (b.y - a.y);
        throughDoor = y > 125.0f && y < 275.0f;
    }
    EXPECT_TRUE(throughDoor);
    // Rooms 2 and 3 are reached, the closed room stacked above room 1 is not.
    EXPECT_EQ(ReportRoomPaths(*map), 2);

    ReleaseNavMeshes();
    EXPECT_EQ(GetAINavMesh(), nullptr);
    EXPECT_EQ(GetRegionNavMesh(0), nullptr);
    EXPECT_EQ(NavWaypointPool::LiveRecords(), 0);
    map->ClearContents();
}
