#include "ai/navmesh/nav_region_meshes.h"
#include "ai/navmesh/nav_manager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "ai/navmesh/nav_map.h"
#include "app/core/engine_locks.h"
#include "app/engine_frame.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include <gtest/gtest.h>

namespace {

std::unique_ptr<ZWMap> LoadDemoAct() {
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    std::unique_ptr<ZWMap> map(new ZWMap);
    if (bytes.empty() || ZWLoadActData(*map, bytes.data(), bytes.size()).code != kZWMapDataOk) return nullptr;
    map->SelectArea(0);
    return map;
}

// Room 1 (uid 1) to room 3 (uid 3), through room 2's door.
const NavPathRequest kRoom1ToRoom3 = {MakeVec3(60, 340, 0), MakeVec3(1100, 60, 0), 0, 0.0f};

void ExpectAllRegionRecordsReturned() {
    EXPECT_EQ(NavWaypointPool::LiveRecords(), 0);
    EXPECT_EQ(NavEdgePool::LiveRecords(), 0);
    EXPECT_EQ(NavDoorPool::LiveRecords(), 0);
}

}  // namespace

TEST(NavRegionMeshes, DemoActRoomsJoinThroughTheDoor) {
    std::unique_ptr<ZWMap> map = LoadDemoAct();
    ASSERT_NE(map, nullptr);
    int regions = 0;
    for (int r = 0; r < map->GetRegionCount(); ++r) regions += map->GetRegionRectCount(r) > 0;
    EXPECT_EQ(BuildNavMeshes(*map), regions);
    // The region meshes are the manager's, which builds none until play.
    CNavMesh fallback;
    EXPECT_EQ(GetRegionNavMesh(0, &fallback), &fallback);
    CNavMesh* ai = GetAINavMesh();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->m_coveredRegionCount, regions);

    int room1 = map->FindIndexByUid(kUidRect, 1), room3 = map->FindIndexByUid(kUidRect, 3);
    ASSERT_NE(NavMap::RectRegion(*map, room1), NavMap::RectRegion(*map, room3));
    // Every waypoint stands on its room's floor (the larger z): the stacked room's at -300, the climbing
    // hall's gallery and the captain's store beyond it at -250, the others and the door's at 0; in the flooded
    // passage beyond the store (rectangles 20 to 33) on the floor of one of its rectangles under the waypoint or, for
    // its steps' flights, one step (20) along: the landings', the shelf's and the steps' above the water or the
    // channel's and the pool's under it.
    const int stacked = NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 4));
    const int gallery = NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 6));
    const int store = NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 7));
    const int passage = NavMap::RectRegion(*map, map->FindIndexByUid(kUidRect, 22));
    ASSERT_NE(passage, store);
    const auto onPassageFloor = [&](const Vec3& p) {
        for (uint32_t uid = 20; uid <= 34; ++uid) {  // the passage's floors and its shelf
            const ZWRect* r = map->GetRect(map->FindIndexByUid(kUidRect, uid));
            if (r && p.x >= r->MinX() - 20.0f && p.x <= r->MaxX() + 20.0f && p.y >= r->MinY() && p.y <= r->MaxY() &&
                p.z == r->base)
                return true;
        }
        return false;
    };
    int doorWaypoints = 0;
    for (int i = 0; i < ai->m_waypointCount; ++i) {
        const NavWaypoint* w = ai->GetWaypoint(i);
        doorWaypoints += w->type == WPType_DoorX || w->type == WPType_DoorY;
        if (w->region == passage) {
            EXPECT_TRUE(onPassageFloor(w->position)) << i << " at " << w->position.x << " " << w->position.y << " "
                                                     << w->position.z;
            continue;
        }
        const bool onGallery = w->region == gallery && w->position.x >= 0.0f && w->position.x <= 400.0f &&
                               w->position.y >= 800.0f && w->position.y <= 1000.0f;
        EXPECT_EQ(w->position.z, w->region == stacked ? -300.0f : onGallery || w->region == store ? -250.0f : 0.0f) << i;
    }
    EXPECT_GE(doorWaypoints, 2);
    NavPath path;
    ASSERT_TRUE(ai->FindPath(kRoom1ToRoom3, path));
    bool throughDoor = false;
    for (int i = 1; i < path.Count(); ++i) {
        const Vec3 &a = path.At(i)->position, &b = path.At(i - 1)->position;
        if ((a.x < 400.0f) == (b.x < 400.0f)) continue;
        float y = a.y + (400.0f - a.x) / (b.x - a.x) * (b.y - a.y);
        throughDoor = y > 125.0f && y < 275.0f;
    }
    EXPECT_TRUE(throughDoor);
    // Rooms 2 and 3 and the climbing hall (open to room 1) are reached; the closed room stacked above room 1 and the
    // hall's gallery, 250 units up, are not.
    EXPECT_EQ(ReportRoomPaths(*map), 3);

    ReleaseNavMeshes();
    EXPECT_EQ(GetAINavMesh(), nullptr);
    EXPECT_EQ(GetRegionNavMesh(0), nullptr);
    ExpectAllRegionRecordsReturned();
    map->ClearContents();
}

// Rebuilds run on a worker while another thread keeps asking paths of the current meshes; a new
// set is current only once published, and every answer meanwhile comes from a complete mesh.
TEST(NavRegionMeshes, RebuildsOnAWorkerAreSeenOnlyWhenCompleteWhileQueriesRun) {
    std::unique_ptr<ZWMap> map = LoadDemoAct();
    ASSERT_NE(map, nullptr);
    ASSERT_GT(BuildNavMeshes(*map), 0);
    NavPath first;
    ASSERT_TRUE(GetAINavMesh()->FindPath(kRoom1ToRoom3, first));
    const float length = first.Length();

    std::atomic<bool> stop{false};
    std::atomic<int> asked{0}, wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            NavMeshReadScope read;
            CNavMesh* ai = GetAINavMesh();
            NavPath path;
            if (!ai || !ai->FindPath(kRoom1ToRoom3, path) || std::fabs(path.Length() - length) > 0.01f) ++wrong;
            ++asked;
        }
    });
    for (int round = 0; round < 5; ++round) {
        CNavMesh* before = GetAINavMesh();
        RequestNavMeshBuild(*map);
        WaitNavMeshBuild();
        EXPECT_EQ(GetAINavMesh(), before);  // complete, but not current until published
        EXPECT_EQ(PublishNavMeshes(), 1);
        EXPECT_NE(GetAINavMesh(), before);
        EXPECT_EQ(PublishNavMeshes(), 0);
    }
    while (asked.load() < 10) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);

    ReleaseNavMeshes();
    ExpectAllRegionRecordsReturned();
    map->ClearContents();
}

// Replays and fixed-step runs: the first publish after a request makes that request's mesh current, built then if
// need be, whether the worker is held off by the game-state lock or finished first; the worker's own set of it is
// never published later.
TEST(NavRegionMeshes, WithFixedFrameResultsTheFirstPublishAfterARequestMakesItCurrentWhateverTheWorker) {
    std::unique_ptr<ZWMap> map = LoadDemoAct();
    ASSERT_NE(map, nullptr);
    int regions = 0;
    for (int r = 0; r < map->GetRegionCount(); ++r) regions += map->GetRegionRectCount(r) > 0;
    const int32_t savedMode = FixedStepMode;
    FixedStepMode = 1;
    for (bool workerFirst : {false, true}) {
        SCOPED_TRACE(workerFirst ? "the worker finished first" : "the worker waits for the lock");
        CNavMesh* before = GetAINavMesh();
        {
            ScopedLock lock(MapLock);  // as the game update holds it
            RequestNavMeshBuild(*map);
            if (workerFirst) {
                MapLock.Leave();
                WaitNavMeshBuild();
                MapLock.Enter();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(PublishNavMeshes(), 1);
            ASSERT_NE(GetAINavMesh(), nullptr);
            EXPECT_NE(GetAINavMesh(), before);
            EXPECT_EQ(GetAINavMesh()->m_coveredRegionCount, regions);
            EXPECT_EQ(PublishNavMeshes(), 0);
        }
        WaitNavMeshBuild();
        EXPECT_EQ(PublishNavMeshes(), 0) << "the worker's set of the same request is dropped";
    }
    FixedStepMode = savedMode;
    ReleaseNavMeshes();
    ExpectAllRegionRecordsReturned();
    map->ClearContents();
}

// Play ends inside the game update, with MapLock held, while a build waits for that lock: the
// release returns at once, and the build then stops without a set.
TEST(NavRegionMeshes, ReleaseUnderTheMapLockDropsABuildInFlight) {
    std::unique_ptr<ZWMap> map = LoadDemoAct();
    ASSERT_NE(map, nullptr);
    {
        ScopedLock lock(MapLock);
        RequestNavMeshBuild(*map);
        // Time for a worker to take the task and wait for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(PublishNavMeshes(), 0);
        ReleaseNavMeshes();
    }
    WaitNavMeshBuild();
    EXPECT_EQ(PublishNavMeshes(), 0);
    EXPECT_EQ(GetAINavMesh(), nullptr);
    ExpectAllRegionRecordsReturned();

    // Requests made while one builds are served by one set.
    for (int i = 0; i < 3; ++i) RequestNavMeshBuild(*map);
    WaitNavMeshBuild();
    EXPECT_EQ(PublishNavMeshes(), 1);
    EXPECT_NE(GetAINavMesh(), nullptr);
    WaitNavMeshBuild();
    EXPECT_EQ(PublishNavMeshes(), 0);
    ReleaseNavMeshes();
    ExpectAllRegionRecordsReturned();
    map->ClearContents();
}

// Play ends after the worker finished a mesh and before it was published (a reset, then a second start of play):
// the release drops the waiting set and leaves no current one, and the next play's mesh is built, made current and
// released in turn with every record back in its pool.
TEST(NavRegionMeshes, ReleaseOfASetNotYetPublishedLeavesNoneCurrentForTheNextPlay) {
    std::unique_ptr<ZWMap> map = LoadDemoAct();
    ASSERT_NE(map, nullptr);
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play ? "second play" : "first play");
        RequestNavMeshBuild(*map);
        WaitNavMeshBuild();
        ReleaseNavMeshes();
        EXPECT_EQ(GetAINavMesh(), nullptr);
        EXPECT_EQ(PublishNavMeshes(), 0);
        ExpectAllRegionRecordsReturned();
    }
    EXPECT_GT(BuildNavMeshes(*map), 0);
    ASSERT_NE(GetAINavMesh(), nullptr);
    ReleaseNavMeshes();
    EXPECT_EQ(GetAINavMesh(), nullptr);
    ExpectAllRegionRecordsReturned();
    map->ClearContents();
}
