#include <gtest/gtest.h>

#include "game/acts.h"
#include "physics/map_ray_hits.h"
#include "physics/physics_game.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "physics_fixture.h"

namespace {

class MapRayHitsTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(ZWBuildRandomAct(*map, 11, 1, 12), 1);
        map->SelectArea(0);
        map->RebuildEdges();
        for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
    }
    ZWRayHitRequest Down(const ZWRect& r, float below = 50.0f) const {
        ZWRayHitRequest q = {};
        q.start = MakeVec3((r.x1 + r.x2) * 0.5f, (r.y1 + r.y2) * 0.5f, r.base + 10.0f);
        q.end = MakeVec3(q.start.x, q.start.y, r.base - below);
        q.region = 0;
        q.regionFound = -1;
        return q;
    }
};

// A ray down the middle of each floor picks that rectangle's bottom surface from the physics
// world, at the distance the floor lies below the start.
TEST_F(MapRayHitsTest, RayDownEachRoomPicksItsFloor) {
    int checked = 0;
    for (int i = 0; i < map->GetRectCount(); ++i) {
        const ZWRect* r = map->GetRect(i);
        if (!r || map->GetRectRegion(i) < 0 || !IsRegionCollisionBuilt(map->GetRectRegion(i))) continue;
        ZWRayHitRequest q = Down(*r);
        ASSERT_EQ(PhysicsPickRayHits(*map, q), 1);
        ASSERT_EQ(q.hitCount, 1u) << "rect " << i;
        EXPECT_EQ(q.hits[0].index, i);
        EXPECT_EQ(q.hits[0].kind, 3u);
        EXPECT_NEAR(q.hits[0].distStart, 100.0f, 2.0f);
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

// The walk form lists every item along the ray once, nearest first; without a world nothing is
// served.
TEST_F(MapRayHitsTest, WalkListsItemsNearestFirstOnceEach) {
    const ZWRect* r = map->GetRect(0);
    ASSERT_TRUE(r);
    ZWRayHitRequest q = Down(*r, 5000.0f);
    ASSERT_EQ(PhysicsCollectRayHits(*map, q), 1);
    ASSERT_GE(q.hitCount, 1u);
    for (uint32_t k = 1; k < q.hitCount; ++k) {
        EXPECT_LE(q.hits[k - 1].distStart, q.hits[k].distStart);
        for (uint32_t j = 0; j < k; ++j)
            EXPECT_FALSE(q.hits[j].kind == q.hits[k].kind && q.hits[j].index == q.hits[k].index);
    }
    ResetPhysicsWorldForTests();
    ZWRayHitRequest none = Down(*r);
    EXPECT_EQ(PhysicsPickRayHits(*map, none), 0);
    EXPECT_EQ(none.hitCount, 0u);
}

}  // namespace
