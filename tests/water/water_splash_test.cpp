#include "water/water_splash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "physics/water/body_water_forces.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "tests/water/water_room.h"

namespace {

struct SplashSounds {
    int calls = 0;
    Vec3 at = {};
    float speed = 0.0f, mass = 0.0f;
} s_splashSounds;

void RecordSplashSound(const Vec3& at, float speed, float mass) {
    ++s_splashSounds.calls;
    s_splashSounds.at = at, s_splashSounds.speed = speed, s_splashSounds.mass = mass;
}

// A room of water 100 deep; the splash sound recorded while it lives.
struct SplashRoom {
    QenWaterGridManager m;
    std::unique_ptr<WaterParticleSystem> drops = std::make_unique<WaterParticleSystem>();
    void (*kept)(const Vec3&, float, float) = g_BodyWaterModels.splashSound;
    SplashRoom() {
        m.RegionEntry(1).level = 100.0f;
        EXPECT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
        EXPECT_EQ(m.RebuildCellIndex(), 1);
        m.Grid(0)->enabled = 1;
        drops->SetManager(&m);
        m.particles = drops.get();
        s_splashSounds = {};
        g_BodyWaterModels.splashSound = RecordSplashSound;
    }
    ~SplashRoom() { g_BodyWaterModels.splashSound = kept; }
    int Drops() const { return kWaterParticleCount - drops->FreeCount(); }
};

TEST(WaterSplash, ASplashThrowsARingOfSprayPushesARippleOutAndSoundsByItsSize) {
    struct Case {
        float size;
        int droplets;
        float mass;
    };
    const Case cases[] = {{300.0f, 30, 30.0f}, {20.0f, 4, 2.0f}, {1000.0f, 64, 100.0f}};
    for (const Case& c : cases) {
        SplashRoom room;
        WaterGrid& g = *room.m.Grid(0);
        const int32_t ci = 10, cj = 10;
        const float x = float(ci) * g.cellSize + g.originX, y = float(cj) * g.cellSize + g.originY;
        for (int64_t e = 0; e < int64_t(g.cols) * g.rows; ++e) g.velocityX[e] = g.velocityY[e] = 0.0f;
        // On the surface (100 up is z -100 in game units).
        const WaterSplashResult r = MakeWaterSplashOn(nullptr, room.m, Vec4{x, y, -100.0f, 0.0f}, c.size);
        EXPECT_EQ(r.droplets, c.droplets) << c.size;
        EXPECT_EQ(r.ripple, 1);
        EXPECT_EQ(r.systems, 0) << "no map";
        EXPECT_EQ(r.sound, 1);
        EXPECT_EQ(s_splashSounds.calls, 1);
        EXPECT_FLOAT_EQ(s_splashSounds.mass, c.mass);
        EXPECT_FLOAT_EQ(s_splashSounds.speed, 6.0f);
        EXPECT_FLOAT_EQ(s_splashSounds.at.z, -100.0f) << "game units, z down";
        // Nothing moves until the manager carries out its queue.
        EXPECT_EQ(room.Drops(), 0);
        EXPECT_EQ(g.velocityX[g.Index(ci + 1, cj)], 0.0f);
        room.m.ApplyQueuedBodyWater();
        EXPECT_EQ(room.Drops(), c.droplets) << c.size;
        const int k = std::clamp(int(c.size * 0.5f / g.cellSize) - 1, 1, 4);
        if (c.size * 0.5f > g.cellSize) {
            // Outward on every side of the point, and nothing beyond the ripple's radius.
            EXPECT_GT(g.velocityX[g.Index(ci + k, cj)], 0.0f) << c.size;
            EXPECT_LT(g.velocityX[g.Index(ci - k, cj)], 0.0f) << c.size;
            EXPECT_GT(g.velocityY[g.Index(ci, cj + k)], 0.0f) << c.size;
            EXPECT_LT(g.velocityY[g.Index(ci, cj - k)], 0.0f) << c.size;
            const int out = int(std::ceil(c.size * 0.5f / g.cellSize)) + 1;
            if (ci + out < g.cols) { EXPECT_EQ(g.velocityX[g.Index(ci + out, cj)], 0.0f) << c.size; }
        }
    }
}

TEST(WaterSplash, APointOrSizeOutOfRangeMakesNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        Vec4 at;
        float size;
    } cases[] = {
        {{200, 200, -100, 0}, 0.0f},    {{200, 200, -100, 0}, -5.0f}, {{200, 200, -100, 0}, 1000.5f},
        {{200, 200, -100, 0}, nan},     {{200, 200, -100, 0}, inf},   {{nan, 200, -100, 0}, 300.0f},
        {{200, inf, -100, 0}, 300.0f},  {{200, 200, nan, 0}, 300.0f},
    };
    for (const Case& c : cases) {
        SplashRoom room;
        const WaterSplashResult r = MakeWaterSplashOn(nullptr, room.m, c.at, c.size);
        EXPECT_EQ(r.droplets + r.ripple + r.sound + r.systems, 0) << c.at.x << " " << c.at.y << " " << c.size;
        room.m.ApplyQueuedBodyWater();
        EXPECT_EQ(room.Drops(), 0);
        EXPECT_EQ(s_splashSounds.calls, 0);
    }
    // The ripple's own bounds.
    QenWaterGridManager m;
    EXPECT_EQ(m.QueueRipple(MakeVec3(0, 0, 0), 0.5f, 10.0f), 0);
    EXPECT_EQ(m.QueueRipple(MakeVec3(0, 0, 0), 10.0f, 2500.0f), 0);
    EXPECT_EQ(m.QueueRipple(MakeVec3(0, 0, 0), 10.0f, 10.0f), 1);
}

}  // namespace
