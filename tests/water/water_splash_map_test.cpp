#include <gtest/gtest.h>

#include <vector>

#include "water/spray_pool.h"
#include "water/water_grid_manager.h"
#include "water/water_splash_map.h"

namespace {

TEST(WaterSplashMap, AlphaFollowsLifeAndDepth) {
    struct Case {
        float life, depth;
        uint32_t alpha;
    };
    const Case cases[] = {
        {0.0f, 20.0f, 0},   {-3.0f, 20.0f, 0},  {80.0f, 20.0f, 0}, {90.0f, 20.0f, 0}, {40.0f, 1.9f, 0},
        {12.0f, 10.0f, 64}, {75.0f, 10.0f, 64}, {40.0f, 50.0f, 64}, {6.0f, 10.0f, 32}, {40.0f, 5.0f, 32},
        {77.5f, 10.0f, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(WaterSplashAlpha(c.life, c.depth), c.alpha) << c.life << " " << c.depth;
}

TEST(WaterSplashMap, FarSprayLandsOnTheEdgeAndTheFocusIsTheCentre) {
    struct Case {
        float offset, clip;
    };
    const Case cases[] = {{0.0f, 0.0f}, {250.0f, 0.25f}, {-250.0f, -0.25f}, {1500.0f, 1.0f},
                          {4000.0f, 1.0f}, {-1500.0f, -1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WaterSplashClip(c.offset), c.clip) << c.offset;
    EXPECT_LT(WaterSplashClip(1400.0f), 1.0f);
}

TEST(WaterSplashMap, OneJoinedQuadPerLiveParticleUpToTheLimit) {
    QenWaterGridManager m;
    SprayParticlePool& pool = *m.SprayPool();
    // 12,600 live particles cannot be had from one pool: the list is made by hand over a block of its own.
    std::vector<SprayParticle> block(13000);
    SprayParticle* own = pool.particles;
    pool.particles = block.data();
    pool.capacity = int32_t(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        SprayParticle& p = block[i];
        p = {};
        p.next = i + 1 < block.size() ? int32_t(i + 1) : -1;
        p.scale = 1.0f;
        p.life = 40.0f;
        p.depth = 20.0f;
        p.basis[0][0] = 1.0f;  // forward x
        p.basis[0][5] = 1.0f;  // side y
        p.position[0] = p.position[1] = 100.0f;
    }
    pool.liveHead = 0;
    std::vector<WaterSplashVertex> out(kWaterSplashMaxVertices);
    const int n = WriteWaterSplashVertices(pool, 20.0f, 0.0f, 0.0f, out.data());
    EXPECT_EQ(n, 12499 * 6) << "the 12,500th and later quads are dropped";
    // The first quad: A twice, B, C, D twice; a half-axis of 2.5 cells.
    const WaterSplashVertex& a = out[0];
    EXPECT_EQ(out[1].x, a.x);
    EXPECT_EQ(out[4].x, out[5].x);
    EXPECT_FLOAT_EQ(a.x, WaterSplashClip(100.0f - 50.0f));
    EXPECT_FLOAT_EQ(a.y, -WaterSplashClip(0.0f + 50.0f));
    EXPECT_EQ(a.colour >> 24, 64u);
    // A's (u, v) is (0, 1) with v written turned over (the orientation the map has been drawn in since it was
    // built, which the act's stored frames hold; the draw used to turn it there, the strip now holds it).
    EXPECT_EQ(a.u, 0.0f);
    EXPECT_EQ(a.v, 0.0f);
    pool.liveHead = -1;
    EXPECT_EQ(WriteWaterSplashVertices(pool, 20.0f, 0.0f, 0.0f, out.data()), 0);
    pool.particles = own;
    pool.capacity = kSprayCapacity;
}

}  // namespace
