#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "physics/water/water_forces.h"
#include "water/water_frame.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"
#include "water/water_physics.h"

namespace {

// The physics step's samplers read the game's grids from other threads while water frames run: the columns they
// get are those of the published frame (a lake 60 deep over a floor at 0, at rest).
TEST(WaterFrame, PhysicsSamplersReadTheGridsWhileTheChainRuns) {
    QenWaterGridManager& m = GetWaterGridManager();
    m.Reset();
    m.RegionEntry(1).level = 60.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, {{{0, 1000, 0, 400, 0.0f, 300.0f, 0}}, {}, {}, {}}, 0), 1);
    ASSERT_EQ(m.RebuildCellIndex(), 1);
    for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->sloshFactor = 0.0f;
    InstallWaterPhysics();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, samples{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                Vec4 drag, buoyancy;
                const int status = SampleBodyWaterForce(MakeVec3(100.0f + 250.0f * t, 200.0f, 30.0f),
                                                        MakeVec3(0, 0, 0), &drag, &buoyancy);
                if (status != kWaterSubmerged || !(buoyancy.z > 250.0f && buoyancy.z < 350.0f)) bad.fetch_add(1);
                PhysicsWaterColumn c;
                if (!LookUpWaterColumn(MakeVec3(500.0f, 100.0f, 10.0f), &c, true) || c.grid < 0) bad.fetch_add(1);
                samples.fetch_add(1);
            }
        });
    for (int f = 0; f < 40; ++f) {
        m.StartJobs(nullptr, 1.0f / 30.0f);
        WaitForWaterAll();
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_GT(samples.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    // Above the water and outside every grid there is none.
    Vec4 drag, buoyancy;
    EXPECT_EQ(SampleBodyWaterForce(MakeVec3(500.0f, 200.0f, 80.0f), MakeVec3(0, 0, 0), &drag, &buoyancy), kWaterDry);
    EXPECT_EQ(SampleBodyWaterForce(MakeVec3(5000.0f, 200.0f, 30.0f), MakeVec3(0, 0, 0), &drag, &buoyancy), kWaterDry);
    m.Reset();
    g_PhysicsWater = {};
}

// The physics step's splash droplets arrive on the step's worker at any point of the water frame: whether one
// comes before or after the droplet job, the next update carries it out the same, in the order thrown.
TEST(WaterFrame, TheStepsSplashDropletsAreTheSameWhenEverInTheFrameTheyCome) {
    QenWaterGridManager& m = GetWaterGridManager();
    WaterParticleSystem& droplets = GetWaterParticles();
    InstallWaterPhysics();
    m.particles = &droplets;
    droplets.SetManager(&m);
    auto run = [&](bool whileTheChainRuns) {
        m.Reset();
        droplets.Reset();
        m.RegionEntry(1).level = 60.0f;
        EXPECT_EQ(m.AddRegionRecord(1, 1, {{{0, 1000, 0, 400, 0.0f, 300.0f, 0}}, {}, {}, {}}, 0), 1);
        EXPECT_EQ(m.RebuildCellIndex(), 1);
        m.itemRandom.state = 99u;
        for (int f = 0; f < 3; ++f) {
            m.StartJobs(nullptr, 1.0f / 30.0f);
            auto splash = [&] {
                for (int k = 0; k < 5; ++k)
                    g_PhysicsWater.spawnSpray(-1, MakeVec3(200.0f + 40.0f * k, 200.0f, 60.0f), MakeVec3(10.0f, 0, 250.0f));
            };
            if (whileTheChainRuns) splash();
            WaitForWaterAll();
            if (!whileTheChainRuns) splash();
            m.ApplyQueuedBodyWater();
        }
        m.StartJobs(nullptr, 1.0f / 30.0f);
        WaitForWaterAll();
        std::vector<float> out = {float(droplets.FreeCount())};
        for (int i = 0; i < kWaterParticleCount; ++i)
            if (droplets.Particle(i).alive.load() != 0.0f)
                out.insert(out.end(), {float(i), droplets.Particle(i).position[0], droplets.Particle(i).position[2]});
        return out;
    };
    const std::vector<float> early = run(true);
    EXPECT_EQ(early[0], float(kWaterParticleCount - 15)) << "every droplet thrown is alive";
    EXPECT_EQ(early, run(false));
    m.particles = nullptr;
    m.Reset();
    droplets.Reset();
    g_PhysicsWater = {};
}

}  // namespace
