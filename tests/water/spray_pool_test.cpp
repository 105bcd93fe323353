#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/core/random.h"
#include "water/spray_pool.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_items.h"
#include "water/water_particles.h"
#include "tests/water/water_room.h"

namespace {

// A manager with one 800 x 800 room of water 100 deep (two grids, split at y 400).
struct Lake {
    QenWaterGridManager m;
    explicit Lake(float x1 = 800.0f, float level = 100.0f) {
        m.RegionEntry(1).level = level;
        EXPECT_EQ(m.AddRegionRecord(1, 1, Room(0, x1, 0, 800), 0), 1);
        EXPECT_EQ(m.RebuildCellIndex(), 1);
        for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->enabled = 1;
    }
    SprayParticlePool& Pool() { return *m.SprayPool(); }
    int Spawn(float x, float y, int kind = 0, float vx = 0.0f, float vy = 0.0f, float life = 80.0f) {
        return SpawnSprayParticle(Pool(), -1, 0, 0, life, kind, 1, {x, y, 50.0f, 0.0f}, vx, vy, rng);
    }
    // One frame of the pool's work as the job chain runs it: the split, three batches on three threads,
    // the compaction and the links, the buffer flip.
    void Step(float t = 1.0f / 30.0f) {
        SprayParticlePool& p = Pool();
        p.stepTime = t;
        SplitSprayParticleBatches(p);
        std::vector<std::thread> workers;
        for (int b = 0; b < kSprayMaxBatches; ++b) workers.emplace_back([&p, b] { UpdateSprayParticleBatch(p, b); });
        for (auto& w : workers) w.join();
        CompactSprayParticles(p);
        LinkSprayParticlesToGrids(p);
        p.buffer ^= 1;
    }
    std::vector<int32_t> LiveIds() {
        std::vector<int32_t> ids;
        for (int32_t i = Pool().liveHead; i >= 0 && ids.size() <= size_t(kSprayCapacity); i = Pool().particles[i].next)
            ids.push_back(i);
        return ids;
    }
    RandomGenerator rng;
};

TEST(SprayPool, BatchedUpdateAndCompactionKeepEveryLiveParticleOnce) {
    Lake lake;
    SprayParticlePool& p = lake.Pool();
    std::set<int32_t> spawned;
    for (int n = 0; n < 3000; ++n) {
        ASSERT_EQ(lake.Spawn(50.0f + float(n % 70) * 10.0f, 50.0f + float(n / 70) * 10.0f), 1);
        spawned.insert(p.liveHead);
    }
    // Some are short-lived: they die in the step and are freed by the compaction.
    int shortLived = 0;
    for (int32_t i : spawned)
        if (i % 7 == 3) p.particles[i].life = 0.01f, ++shortLived;
    p.dirty = 1;
    lake.Step();
    std::vector<int32_t> ids = lake.LiveIds();
    std::set<int32_t> live(ids.begin(), ids.end());
    EXPECT_EQ(live.size(), ids.size()) << "a particle is listed twice";
    EXPECT_EQ(int(ids.size()), p.liveCount);
    EXPECT_EQ(p.liveCount, 3000 - shortLived);
    for (int32_t i : live) EXPECT_TRUE(spawned.count(i) && i % 7 != 3) << i;
    int freeCount = 0;
    for (int32_t i = p.freeHead; i >= 0 && freeCount <= kSprayCapacity; i = p.particles[i].next) ++freeCount;
    EXPECT_EQ(freeCount + p.liveCount, kSprayCapacity);
    // The batches cover the live list once, in thirds.
    int batched = 0;
    for (int b = 0; b < p.batchTotal; ++b) batched += p.batchCount[b];
    EXPECT_EQ(p.batchTotal, 3);
    EXPECT_EQ(batched, p.liveCount);
}

TEST(SprayPool, BatchesOfThirtyAreElevenTenAndNine) {
    Lake lake;
    for (int n = 0; n < 30; ++n) lake.Spawn(100.0f + float(n) * 10.0f, 400.0f);
    SplitSprayParticleBatches(lake.Pool());
    const SprayParticlePool& p = lake.Pool();
    EXPECT_EQ(p.batchTotal, 3);
    EXPECT_EQ(p.batchCount[0], 11);
    EXPECT_EQ(p.batchCount[1], 10);
    EXPECT_EQ(p.batchCount[2], 9);
    // The split runs once until marked dirty again.
    lake.Spawn(500.0f, 500.0f);
    SplitSprayParticleBatches(lake.Pool());
    EXPECT_EQ(p.batchCount[0] + p.batchCount[1] + p.batchCount[2], 30);
}

TEST(SprayPool, ParticlesOffTheWaterDieAndSlotZeroIsNeverFreed) {
    Lake lake;
    // Slot 0 first, carried off the water; then one that rides off in a step, one that stays.
    ASSERT_EQ(lake.Spawn(790.0f, 200.0f, 0, 3000.0f), 1);
    ASSERT_EQ(lake.Spawn(790.0f, 210.0f, 0, 3000.0f), 1);
    ASSERT_EQ(lake.Spawn(400.0f, 200.0f), 1);
    EXPECT_EQ(lake.Pool().particles[0].grid, 0);
    lake.Pool().dirty = 1;
    lake.Step();
    const SprayParticle& gone = lake.Pool().particles[1];
    EXPECT_LT(gone.life, 0.0f);
    EXPECT_EQ(gone.grid, -1);
    std::vector<int32_t> ids = lake.LiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 0) << "freed at the compaction after its death";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 1) << "slot 0 stays listed though dead";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 1);
}

TEST(SprayPool, AFullPoolRefusesWithoutSideEffectsAndOffWaterSpawnsAreRefused) {
    Lake lake;
    EXPECT_EQ(lake.Spawn(5000.0f, 5000.0f), 0) << "no grid there";
    for (int n = 0; n < kSprayCapacity; ++n) ASSERT_EQ(lake.Spawn(400.0f, 400.0f), 1);
    const SprayParticlePool& p = lake.Pool();
    const int32_t head = p.liveHead, count = p.liveCount;
    const uint32_t state = lake.rng.state;
    EXPECT_EQ(lake.Spawn(400.0f, 400.0f), 0);
    EXPECT_EQ(p.liveHead, head);
    EXPECT_EQ(p.liveCount, count);
    EXPECT_EQ(lake.rng.state, state);
    EXPECT_EQ(p.peakLive, kSprayCapacity);
}

TEST(SprayPool, RideTheSurfaceOrSinkAndLinkToTheirGridAsAScanFinds) {
    Lake lake;
    // A deep one, one under water too shallow to hold it, a surface rider.
    ASSERT_EQ(lake.Spawn(200.0f, 200.0f, 3), 1);
    ASSERT_EQ(lake.Spawn(300.0f, 300.0f, 0), 1);
    Lake shallow(800.0f, 16.0f);
    ASSERT_EQ(shallow.Spawn(200.0f, 200.0f, 3), 1);
    lake.Step();
    shallow.Step();
    const int c = lake.Pool().buffer;
    const SprayParticle& deep = lake.Pool().particles[0];
    EXPECT_LT(deep.H(c), 100.0f);
    EXPECT_GT(deep.H(c), 0.0f);
    EXPECT_NEAR(lake.Pool().particles[1].H(c), 100.0f, 0.5f);
    EXPECT_EQ(shallow.Pool().particles[0].H(shallow.Pool().buffer), -1e10f);
    // The links of the written buffer: the surface rider only (kind 3 stays unlinked).
    const WaterGrid& g = *lake.m.Grid(0);
    const int b = lake.Pool().buffer;
    std::vector<int32_t> linked;
    for (int32_t e = g.particleHeads[b]; e >= 0; e = lake.Pool().links[b][e].next)
        linked.push_back(lake.Pool().links[b][e].particle);
    EXPECT_EQ(linked, std::vector<int32_t>{1});
}

TEST(SprayPool, FadeFollowsLifeAndDepth) {
    struct Case {
        float life, depth, fade;
    };
    const Case cases[] = {{12.0f, 10.0f, 1.0f}, {6.0f, 10.0f, 0.5f}, {24.0f, 5.0f, 0.5f},
                          {12.0f, 1.9f, 0.0f},  {-1.0f, 10.0f, 0.0f}, {12.0f, 50.0f, 1.0f}};
    for (const Case& k : cases) {
        SprayParticle p = {};
        p.life = k.life;
        p.depth = k.depth;
        EXPECT_FLOAT_EQ(SprayParticleFade(p), k.fade) << k.life << " " << k.depth;
    }
}

// A lake whose water runs hard into a wall: breaking water at the far side.
void MakeBreakingWater(WaterGrid& g) {
    for (int32_t y = 0; y < g.rows; ++y)
        for (int32_t x = 0; x < g.cols; ++x) {
            const int64_t i = g.Index(x, y);
            g.velocityX[i] = x < g.cols / 2 ? 2000.0f : 0.0f;
            g.velocityY[i] = 0.0f;
            g.flowX[g.current][i] = g.depth[g.current][i] * g.velocityX[i];
            g.flowY[g.current][i] = 0.0f;
        }
}

TEST(SpraySpawn, BreakingWaterThrowsSprayThatTheSameSeedRepeats) {
    Lake a, b;
    MakeBreakingWater(*a.m.Grid(0));
    MakeBreakingWater(*b.m.Grid(0));
    a.m.SpawnScratch(0)->rng.state = b.m.SpawnScratch(0)->rng.state = 77;
    a.m.SpawnGridSpray(0);
    b.m.SpawnGridSpray(0);
    const WaterSpawnScratch& s = *a.m.SpawnScratch(0);
    ASSERT_GT(s.splashCount, 0);
    ASSERT_EQ(s.splashCount, b.m.SpawnScratch(0)->splashCount);
    for (int r = 0; r < s.splashCount; ++r) {
        EXPECT_GE(s.splash[r].launch, 300.0f);
        EXPECT_EQ(s.splash[r].x, b.m.SpawnScratch(0)->splash[r].x);
    }
    EXPECT_LE(s.splashCount, kWaterSplashRequests);
    // The flush carries them out: droplets and spray appear, the slot empties.
    WaterParticleSystem droplets;
    droplets.SetManager(&a.m);
    a.m.particles = &droplets;
    const int sprays = s.sprayCount;
    a.m.FlushSprayRequests();
    EXPECT_GT(1024 - droplets.FreeCount(), 0);
    EXPECT_EQ(a.Pool().liveCount, sprays);
    EXPECT_EQ(a.m.SpawnScratch(0)->splashCount, 0);
}

TEST(SpraySpawn, ShallowOrNarrowWaterThrowsNothing) {
    struct Case {
        float width, level;
    };
    // Water 5 deep, and a grid of three cells across.
    for (const Case k : {Case{800.0f, 14.9f}, Case{60.0f, 100.0f}}) {
        Lake lake(k.width, k.level);
        MakeBreakingWater(*lake.m.Grid(0));
        lake.m.SpawnScratch(0)->rng.state = 5;
        lake.m.SpawnGridSpray(0);
        EXPECT_EQ(lake.m.SpawnScratch(0)->splashCount, 0) << k.width << " " << k.level;
        if (k.width < 80.0f) { EXPECT_EQ(lake.m.SpawnScratch(0)->sprayCount, 0); }
    }
}

TEST(SpraySpawn, ASpoutWhoseArcNeverReachesTheSurfaceThrowsNoSpray) {
    Lake lake;
    WaterParticleSystem droplets;
    droplets.SetManager(&lake.m);
    lake.m.particles = &droplets;
    // Below the surface pointing down, then above it pointing out.
    lake.m.emitterStates.push_back({400.0f, 400.0f, 50.0f, 10.0f, {0.0f, 0.0f, -10.0f}, 0.0f, 0, 1, 0});
    lake.m.FlushSprayRequests();
    EXPECT_EQ(lake.Pool().liveCount, 0);
    EXPECT_EQ(1024 - droplets.FreeCount(), 1) << "the spout's own droplet";
    lake.m.emitterStates[0] = {400.0f, 400.0f, 150.0f, 10.0f, {100.0f, 0.0f, 0.0f}, 0.0f, 0, 1, 0};
    lake.m.FlushSprayRequests();
    EXPECT_EQ(lake.Pool().liveCount, 1);
}

// A fountain's frame draws from the manager's generator: whatever other threads have drawn from the shared one,
// the same water is stirred and the same spray and droplets thrown, and the shared state is left alone.
TEST(SpraySpawn, AFountainsFrameIsTheSameWhateverTheSharedGeneratorHolds) {
    struct Frame {
        std::vector<float> velocities, spray, droplets;
    };
    auto run = [](uint32_t shared) {
        Lake lake;
        auto droplets = std::make_unique<WaterParticleSystem>();
        droplets->SetManager(&lake.m);
        lake.m.particles = droplets.get();
        WaterMapItem fountain;
        fountain.x = 400.0f, fountain.y = 300.0f, fountain.z = -40.0f, fountain.radius = 30.0f;
        fountain.flags = (7u << 16) | 2u;
        lake.m.itemRandom.state = 0x1234u;
        RandomState = shared;
        lake.m.ApplyFountain(fountain);
        EXPECT_EQ(RandomState.load(), shared) << "the fountain moved the shared generator";
        Frame f;
        for (uint32_t k = 0; k < lake.m.GridCount(); ++k) {
            const WaterGrid& g = *lake.m.Grid(int(k));
            for (int64_t i = 0; i < g.Entries(); ++i) f.velocities.push_back(g.velocityX[i]), f.velocities.push_back(g.velocityY[i]);
        }
        const SprayParticlePool& p = lake.Pool();
        for (int32_t i = p.liveHead; i >= 0; i = p.particles[i].next)
            f.spray.insert(f.spray.end(), {p.particles[i].X(0), p.particles[i].Y(0), p.particles[i].direction[0]});
        for (int i = 0; i < kWaterParticleCount; ++i)
            if (droplets->Particle(i).alive.load() != 0.0f)
                f.droplets.insert(f.droplets.end(), {droplets->Particle(i).position[0], droplets->Particle(i).position[2]});
        return f;
    };
    const Frame a = run(1u), b = run(0xDEADBEEFu);
    EXPECT_GT(a.spray.size(), 0u) << "the fountain threw spray";
    EXPECT_GT(a.droplets.size(), 0u) << "and droplets";
    EXPECT_EQ(a.velocities, b.velocities);
    EXPECT_EQ(a.spray, b.spray);
    EXPECT_EQ(a.droplets, b.droplets);
}

// The water frame's chain twice over the same breaking water: the same spray on both runs, also when the second
// starts with frames that do not step (loading holds the game for as many as it takes).
TEST(SpraySpawn, TheWaterFrameSpawnsAndStepsTheSameSprayOnEveryRun) {
    auto run = [](int heldFrames) {
        Lake lake;
        auto droplets = std::make_unique<WaterParticleSystem>();
        droplets->SetManager(&lake.m);
        lake.m.particles = droplets.get();
        MakeBreakingWater(*lake.m.Grid(0));
        std::vector<float> out;
        for (int f = 0; f < heldFrames + 12; ++f) {
            lake.m.StartJobs(nullptr, f < heldFrames ? 0.0f : 1.0f / 30.0f);
            WaitForWaterAll();
        }
        out.push_back(float(kWaterParticleCount - droplets->FreeCount()));
        const SprayParticlePool& p = lake.Pool();
        for (int32_t i = p.liveHead; i >= 0; i = p.particles[i].next) {
            out.push_back(p.particles[i].X(p.buffer));
            out.push_back(p.particles[i].life);
        }
        return out;
    };
    const std::vector<float> first = run(0);
    EXPECT_GT(first.size(), 1u) << "the breaking water threw spray";
    EXPECT_GT(first[0], 0.0f) << "and droplets";
    EXPECT_EQ(first, run(0));
    EXPECT_EQ(first, run(1));
    EXPECT_EQ(first, run(3));
}

}  // namespace
