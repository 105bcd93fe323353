#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "tests/water/water_room.h"

namespace {

int Live(WaterParticleSystem& s) { return kWaterParticleCount - s.FreeCount(); }

TEST(WaterBodies, FastCrossingsSplashAboutOneCallInFiveAndOthersNever) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float height, vz, vx;
        bool splashes;
    };
    // The surface is at 100.
    const Case cases[] = {
        {80.0f, -200.0f, 0.0f, true},  // entering fast
        {120.0f, 200.0f, 0.0f, true},  // leaving fast
        {80.0f, -50.0f, 0.0f, false},  // 50 exactly is not fast enough
        {80.0f, 200.0f, 0.0f, false},  // rising under the surface
        {40.0f, -200.0f, 0.0f, false}, // too deep
        {80.0f, -200.0f, inf, false},  // a velocity that is not finite
        {80.0f, -200.0f, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        QenWaterGridManager m;
        m.RegionEntry(1).level = 100.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
        ASSERT_EQ(m.RebuildCellIndex(), 1);
        m.Grid(0)->enabled = 1;
        auto drops = std::make_unique<WaterParticleSystem>();
        drops->SetManager(&m);
        m.particles = drops.get();
        RandomGenerator rng{42};
        const int calls = 1000;
        for (int n = 0; n < calls; ++n) m.ApplyBodyWake(200.0f, 200.0f, c.height, c.vx, 0.0f, c.vz, rng);
        const int splashes = Live(*drops);
        if (c.splashes) {
            EXPECT_GT(splashes, calls / 5 - 60) << c.height << " " << c.vz;
            EXPECT_LT(splashes, calls / 5 + 60);
        } else {
            EXPECT_EQ(splashes, 0) << c.height << " " << c.vz << " " << c.vx;
        }
    }
}

TEST(WaterBodies, AWakeKeepsTheVelocitiesAndRewritesTheFlowsAround) {
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    WaterGrid& g = *m.Grid(0);
    g.enabled = 1;
    const int64_t at = g.Index(10, 10), far = g.Index(3, 3);
    g.velocityX[at] = 30.0f;
    g.velocityX[far] = 30.0f;
    g.flowX[g.current][at] = g.flowX[g.current][far] = 0.0f;
    RandomGenerator rng{1};
    m.ApplyBodyWake(10.0f * g.cellSize + g.originX, 10.0f * g.cellSize + g.originY, 90.0f, 0.0f, 0.0f, 0.0f, rng);
    EXPECT_EQ(g.velocityX[at], 30.0f);
    EXPECT_FLOAT_EQ(g.flowX[g.current][at], g.depth[g.current][at] * 30.0f);
    EXPECT_EQ(g.flowX[g.current][far], 0.0f) << "outside the wake";
    // In water 0.1 deep or shallower nothing is touched.
    QenWaterGridManager dry;
    dry.RegionEntry(1).level = 0.05f;
    ASSERT_EQ(dry.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    dry.RebuildCellIndex();
    if (dry.GridCount() > 0) {
        WaterGrid& d = *dry.Grid(0);
        d.enabled = 1;
        d.velocityX[at] = 30.0f;
        d.flowX[d.current][at] = 0.0f;
        dry.ApplyBodyWake(10.0f * d.cellSize + d.originX, 10.0f * d.cellSize + d.originY, 0.0f, 0.0f, 0.0f, -500.0f, rng);
        EXPECT_EQ(d.flowX[d.current][at], 0.0f);
    }
}

TEST(WaterBodies, LineCurrentsPushAlongNearAndTowardsTheLineFarAndNeverNonFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vec4 D, A, P;
        float radius;
        Vec4 out;
        float tolerance;
    };
    const Case cases[] = {
        {{100, 0, 0, 0}, {0, 0, 0, 0}, {50, 10, 0, 0}, 20.0f, {100, 0, 0, 0}, 1e-3f},    // within the radius
        {{100, 0, 0, 0}, {0, 0, 0, 0}, {50, 0, 0, 0}, 20.0f, {100, 0, 0, 0}, 0.0f},      // on the line
        {{100, 0, 0, 0}, {0, 0, 0, 0}, {50, 1e6f, 0, 0}, 20.0f, {0, 0, 0, 0}, 1e-3f},   // far: towards 0
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {50, 10, 0, 0}, 20.0f, {0, 0, 0, 0}, 0.0f},       // no direction
        {{inf, 0, 0, 0}, {0, 0, 0, 0}, {50, 10, 0, 0}, 20.0f, {0, 0, 0, 0}, 0.0f},     // a direction not finite
        {{std::nanf(""), 0, 0, 0}, {0, 0, 0, 0}, {50, 10, 0, 0}, 20.0f, {0, 0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        const Vec4 o = ComputeFlowDeflection(c.D, c.A, c.P, c.radius);
        EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
        EXPECT_NEAR(o.x, c.out.x, c.tolerance) << c.P.y;
        EXPECT_NEAR(o.y, c.out.y, c.tolerance) << c.P.y;
        EXPECT_EQ(o.w, 0.0f);
    }
    // Halfway out the push bends towards the line (-y) at a quarter of the strength.
    const Vec4 o = ComputeFlowDeflection({100, 0, 0, 0}, {0, 0, 0, 0}, {0, 40, 0, 0}, 20.0f);
    EXPECT_NEAR(std::sqrt(o.x * o.x + o.y * o.y), 100.0f * 0.25f, 0.1f);
    EXPECT_LT(o.y, 0.0f);
}

}  // namespace
