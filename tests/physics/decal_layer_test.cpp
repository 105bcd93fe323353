#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/acts.h"
#include "physics/decal_layer.h"
#include "tests/physics/decal_demo_world.h"
#include "tests/physics/physics_fixture.h"

namespace {

class DecalLayerTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(LoadDecalDemoAct(*map), 1);
        crate = BuildDecalDemoPhysics(*map);
        ASSERT_GE(crate, 0);
        room1 = map->GetRectRegion(map->FindIndexByUid(kUidRect, 1));
        std::memset(&g_EditorInputBlock, 0, sizeof g_EditorInputBlock);
        g_QenDecalInput = {};
    }
    void TearDown() override {
        MapDataLoaded = 0;
        PhysicsFixture::TearDown();
    }
    int crate = -1, room1 = -1;
};

struct RayCase {
    const char* what;
    Vec3 start, direction;
    int32_t kind;
    uint32_t uid;
    int32_t side;
};

// Rays from inside room 1 at the crate, the floor, the ceiling, the wall at x 0 and the door at x 400 name
// each record with its kind, uid, side and room; the hit point lies on the surface.
TEST_F(DecalLayerTest, RaysInRoomOneNameTheRecordUnderThePointer) {
    const ZWEdge* wall = nullptr;
    const ZWEdge* door = nullptr;
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (!e || !e->rect || e->rect->uid != 1) continue;
        if (e->side == 0) wall = e;
        if (e->side == 2) door = e;
    }
    ASSERT_TRUE(wall && door);
    ASSERT_NE(door->assetRef, -1);
    const RayCase cases[] = {
        {"crate", MakeVec3(100, 100, -250), MakeVec3(0, 0, 1), kDecalSurfaceContent, 2001, -1},
        {"floor", MakeVec3(300, 100, -100), MakeVec3(0, 0, 1), kDecalSurfaceRectSecond, 1, -1},
        {"ceiling", MakeVec3(300, 100, -100), MakeVec3(0, 0, -1), kDecalSurfaceRectFirst, 1, -1},
        {"wall", MakeVec3(200, 300, -100), MakeVec3(-1, 0, 0), kDecalSurfaceEdge, wall->uid, 0},
        {"door", MakeVec3(200, 300, -100), MakeVec3(1, 0, 0), kDecalSurfaceDoor, door->uid, 0},
    };
    for (const RayCase& c : cases) {
        ZWDecalSurface s;
        ASSERT_EQ(GameDecalLayer().PickSurface(c.start.x, c.start.y, c.start.z, c.direction.x, c.direction.y,
                                               c.direction.z, s),
                  1)
            << c.what;
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(uint32_t(s.uid), c.uid) << c.what;
        EXPECT_EQ(s.side, c.side) << c.what;
        EXPECT_EQ(s.region, room1) << c.what;
        // The normal faces back along the ray.
        EXPECT_LT(Vec3Dot(s.normal, c.direction), -0.9f) << c.what;
    }
    ZWDecalSurface floor;
    GameDecalLayer().PickSurface(300, 100, -100, 0, 0, 1, floor);
    EXPECT_NEAR(floor.point.z, 0.0f, 1.0f);
    EXPECT_NEAR(floor.point.x, 300.0f, 0.01f);
}

// A ray into empty space, a ray the layer refuses (not finite, zero direction) and a ray with no world leave
// every output at -1 and give 0.
TEST_F(DecalLayerTest, MissesAndRefusedRaysLeaveEveryOutputUnset) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float rays[][6] = {
        {5000, 5000, -100, 1, 0, 0},   // outside the map
        {300, 100, -100, nan, 0, 1},   // NaN direction
        {300, 100, -100, 0, 0, inf},   // infinite direction
        {300, 100, -100, 0, 0, 0},     // zero direction
        {inf, 100, -100, 0, 0, 1},     // infinite start
        {300, 100, -100, 0, 0, 3e37f}, // reach overflows
    };
    auto unset = [](const ZWDecalSurface& s) {
        return s.model == -1 && s.uid == -1 && s.kind == -1 && s.side == -1 && s.region == -1 && s.point.x == -1 &&
               s.point.y == -1 && s.point.z == -1 && s.normal.x == -1 && s.normal.z == -1;
    };
    for (const auto& r : rays) {
        ZWDecalSurface s;
        EXPECT_EQ(GameDecalLayer().PickSurface(r[0], r[1], r[2], r[3], r[4], r[5], s), 0) << r[0] << " " << r[3];
        EXPECT_TRUE(unset(s)) << r[0] << " " << r[3];
    }
    ResetPhysicsWorldForTests();
    ZWDecalSurface s;
    EXPECT_EQ(GameDecalLayer().PickSurface(300, 100, -100, 0, 0, 1, s), 0);
    EXPECT_TRUE(unset(s));
}

// A held button gives its press event in the first call only and again after a release; the first source
// with a non-zero byte decides, the hold button and the axes read as the layer's values.
TEST_F(DecalLayerTest, HeldButtonsGiveOnePressEach) {
    auto& src = g_EditorInputBlock.sources;
    QenDecalLayer& layer = GameDecalLayer();
    src[2][0] = 200, src[5][0] = 10;  // source 2 speaks first: down
    src[7][1] = 255;                  // no other source: the last one's value
    src[0][3] = 100;                  // below one half: not down
    layer.UpdateInput(0);
    EXPECT_EQ(g_QenDecalInput.pressed[0], 1);
    EXPECT_EQ(g_QenDecalInput.pressed[1], 1);
    EXPECT_EQ(g_QenDecalInput.pressed[2], 0);
    for (int i = 0; i < 3; ++i) {
        layer.UpdateInput(0);
        EXPECT_EQ(g_QenDecalInput.pressed[0], 0);
        EXPECT_EQ(g_QenDecalInput.pressed[1], 0);
    }
    src[2][0] = 0;  // source 5's 10 now decides: released
    layer.UpdateInput(0);
    EXPECT_EQ(g_QenDecalInput.pressed[0], 0);
    src[2][0] = 255;
    layer.UpdateInput(0);
    EXPECT_EQ(g_QenDecalInput.pressed[0], 1);

    src[3][7] = 129;
    src[1][21] = 51, src[4][21] = 255;  // axis 1 from source 1: 51 / 255
    src[6][22] = 0, src[6][23] = 102;   // axis 2 from source 6: -102 / 255
    layer.UpdateInput(0);
    EXPECT_EQ(g_QenDecalInput.held, 1);
    EXPECT_FLOAT_EQ(g_QenDecalInput.axis[0], 0.2f);
    EXPECT_FLOAT_EQ(g_QenDecalInput.axis[1], -0.4f);
}

// Without a loaded map no area is live; with one only its current area is.
TEST_F(DecalLayerTest, OnlyTheLoadedMapsCurrentAreaIsLive) {
    MapDataLoaded = 0;
    for (int area = -1; area < 4; ++area) EXPECT_EQ(GameDecalLayer().IsAreaLive(area), 0) << area;
    MapDataLoaded = 1;
    EXPECT_EQ(GameDecalLayer().IsAreaLive(0), 1);
    EXPECT_EQ(GameDecalLayer().IsAreaLive(1), 0);
    EXPECT_EQ(GameDecalLayer().IsAreaLive(-1), 0);
}

}  // namespace
