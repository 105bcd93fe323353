#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

namespace {

int s_picks = 0, s_collects = 0, s_deviceView = 0;
std::vector<int> s_threadSlots, s_regions;

class GameMapSlots : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_QenMapPhysicsHooks;
        s_picks = s_collects = s_deviceView = 0;
        s_threadSlots.clear(), s_regions.clear();
        g_QenMapPhysicsHooks = {};
        g_QenMapPhysicsHooks.pickRayHits = [](ZWMap&, ZWRayHitRequest&) { return ++s_picks, 1; };
        g_QenMapPhysicsHooks.collectRayHits = [](ZWMap& m, ZWRayHitRequest&) {
            // The walk runs as a reader of the object lists.
            EXPECT_EQ(m.m_objectListLock.ReaderCount(), 1);
            return ++s_collects, 1;
        };
        g_QenMapPhysicsHooks.deviceViewActive = [] { return s_deviceView; };
        g_QenMapPhysicsHooks.initThreadMemory = [](int slot) { s_threadSlots.push_back(slot); };
        g_QenMapPhysicsHooks.buildRegionPhysics = [](ZWMap&, int r) { s_regions.push_back(r); };
        map.reset(new QenMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 3, 1, 6), 1);
        map->SelectArea(0);
        map->RebuildEdges();
        const ZWRect* r = map->GetRect(0);
        inside = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base + 10.0f);
    }
    void TearDown() override {
        g_QenMapPhysicsHooks = saved;
        MapDataLoaded = 0;
        map->ClearContents();
    }
    ZWRayHitRequest Request(const Vec3& start, int region = 0) const {
        ZWRayHitRequest q = {};
        q.start = start;
        q.end = MakeVec3(start.x + 100.0f, start.y, start.z);
        q.region = region;
        q.regionFound = -1;
        return q;
    }
    QenMapPhysicsHooks saved;
    std::unique_ptr<QenMap> map;
    Vec3 inside;
};

// The physics forms answer only with the map data loaded, the device view off, a region given and
// the start inside a rectangle; otherwise the rectangle map does (or the request is refused).
TEST_F(GameMapSlots, RayRequestsGoToThePhysicsWorldOnlyWhenItMayServe) {
    struct Case {
        int loaded, deviceView, region;
        bool startInside, physics;
    } cases[] = {
        {1, 0, 0, true, true},  {0, 0, 0, true, false},   {1, 1, 0, true, false},
        {1, 0, -1, true, false}, {1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        MapDataLoaded = c.loaded, s_deviceView = c.deviceView;
        s_picks = s_collects = 0;
        Vec3 start = c.startInside ? inside : MakeVec3(1e7f, 1e7f, 0.0f);
        ZWRayHitRequest pick = Request(start, c.region), walk = Request(start, c.region);
        ZWMap& base = *map;
        base.PickRayHits(pick);
        base.CollectRayHits(walk);
        EXPECT_EQ(s_picks, c.physics ? 1 : 0) << c.loaded << c.deviceView << c.region << c.startInside;
        EXPECT_EQ(s_collects, c.physics ? 1 : 0);
    }
    EXPECT_EQ(map->m_objectListLock.ReaderCount(), 0);
}

// Each task thread sets up its physics thread memory (slot thread + 2) on its first job only.
TEST_F(GameMapSlots, RegionPhysicsJobsSetUpThreadMemoryOncePerThread) {
    ZWMap& base = *map;
    base.RunRegionPhysicsJob(0, 4);
    base.RunRegionPhysicsJob(0, 5);
    base.RunRegionPhysicsJob(3, 6);
    EXPECT_EQ(s_threadSlots, (std::vector<int>{2, 5}));
    EXPECT_EQ(s_regions, (std::vector<int>{4, 5, 6}));
}

}  // namespace
