#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "water/water_particles.h"

namespace {

std::unique_ptr<WaterParticleSystem> Pool() { return std::make_unique<WaterParticleSystem>(); }

int Live(WaterParticleSystem& s) { return kWaterParticleCount - s.FreeCount(); }

TEST(WaterParticles, EdgeCasesOfSpawnLifeSpinAndKind) {
    auto s = Pool();
    RandomGenerator rng{12345};
    // 1,025 spawns without deaths: the last is dropped.
    for (int n = 0; n < kWaterParticleCount + 1; ++n) s->SpawnWaterParticle(rng, 0, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 50.0f);
    EXPECT_EQ(Live(*s), kWaterParticleCount);
    EXPECT_EQ(s->PeakLive(), kWaterParticleCount);
    for (int i = 0; i < kWaterParticleCount; ++i) {
        const WaterParticle& p = s->Particle(i);
        EXPECT_GE(p.life, 0.5f);
        EXPECT_LT(p.life, 1.0f);
    }
    // Plain spawns spin for kind 0 only; with no spin the angle never moves.
    WaterParticleSettings zero = DefaultWaterParticleSettings();
    for (int k = 0; k < 4; ++k) zero.v[14 + 10 * k] = 0.0f, zero.v[20 + 10 * k] = 0.0f;
    s->Reset();
    s->SetSettings(&zero);
    for (int n = 0; n < 50; ++n) s->SpawnWaterParticle(rng, 0, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<int32_t> angles;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(s->Particle(i).kind, 0) << "all weights 0: kind 0";
        EXPECT_EQ(s->Particle(i).spin, 0);
        angles.push_back(s->Particle(i).angle);
    }
    s->Update(1.0f / 30.0f);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(s->Particle(i).angle, angles[size_t(i)]);
}

// The demo's settings spin the drops by up to a quarter of the angle's range a step: the angle goes round and wraps,
// each step adding its turn modulo the circle, for spawns of both kinds and any start angle.
TEST(WaterParticles, AnglesTurnByTheirSpinAndWrapRoundTheCircle) {
    auto s = Pool();
    RandomGenerator rng{77};
    for (int n = 0; n < 300; ++n) {
        if (n % 2) s->SpawnWaterParticle(rng, 0, 0.0f, 0.0f, 100.0f, 0.0f, 5.0f, 0.0f, 20.0f);
        else s->SpawnWaterParticlePlain(rng, 0, 0.0f, 0.0f, 100.0f, 0.0f, 5.0f, 0.0f, 20.0f);
    }
    const float dt = 1.0f / 30.0f;
    const int64_t steps = int64_t(std::trunc(dt * 30.0f * 16777215.0f));
    int wrapped = 0;
    for (int frame = 0; frame < 8; ++frame) {
        std::vector<int32_t> before;
        std::vector<bool> live;
        for (int i = 0; i < 300; ++i) {
            before.push_back(s->Particle(i).angle);
            live.push_back(s->Particle(i).alive.load() != 0.0f);
        }
        s->Update(dt);
        for (int i = 0; i < 300; ++i) {
            if (!live[size_t(i)]) continue;
            const WaterParticle& p = s->Particle(i);
            const int64_t turn = (steps * int64_t(p.spin)) >> 24;
            const int64_t sum = int64_t(before[size_t(i)]) + turn;
            wrapped += sum > INT32_MAX || sum < INT32_MIN;
            EXPECT_EQ(uint32_t(p.angle), uint32_t(before[size_t(i)]) + uint32_t(uint64_t(turn))) << i;
        }
    }
    EXPECT_GT(wrapped, 0) << "some angles went past the 32-bit range";
}

TEST(WaterParticles, RemovedGridsKillTheirParticlesAndRenumberTheRest) {
    auto s = Pool();
    RandomGenerator rng{1};
    for (int g = 0; g < 5; ++g) s->SpawnWaterParticle(rng, g, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    s->RemapGrids(2, 2);
    s->Update(1.0f / 30.0f);
    std::vector<int32_t> grids;
    s->CycleBuffers();
    for (int n = 0; n < s->DisplayedCount(); ++n) grids.push_back(s->Displayed()[n].grid);
    EXPECT_EQ(grids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Live(*s), 3);
}

TEST(WaterParticles, TheStepFallsUnderGravityAndFillsTheBackListOnly) {
    auto s = Pool();
    RandomGenerator rng{9};
    s->SpawnWaterParticle(rng, 0, 10.0f, 20.0f, 100.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    s->Update(1.0f / 30.0f);
    EXPECT_EQ(s->DisplayedCount(), 0) << "the displayed list waits for the flip";
    s->CycleBuffers();
    ASSERT_EQ(s->DisplayedCount(), 1);
    const WaterParticleRenderRecord& r = s->Displayed()[0];
    const int k = r.kind;
    EXPECT_FLOAT_EQ(r.z, -(100.0f + DefaultWaterParticleSettings().Offset(k))) << "z down in the render list";
    EXPECT_EQ(s->Particle(0).w, 1.0f);
    EXPECT_LT(s->Particle(0).position[2], s->Particle(0).previous[2]);
}

// The powers hand their pulse over while the water's chain may be stepping: the step blends it into the decay only
// from the next buffer cycle, when the chain is idle.
TEST(WaterParticles, AQueuedPulseBlendsTheDecayFromTheNextBufferCycle) {
    auto s = Pool();
    const float plain = DefaultWaterParticleSettings().LifeLoss(0);
    s->QueuePulse({1, 0.25f});
    s->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(s->DecayFactor(0), plain) << "queued, not yet taken";
    s->CycleBuffers();
    s->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(s->DecayFactor(0), plain + (1.0f - plain) * 0.75f);
    EXPECT_FLOAT_EQ(s->DecayFactor(3), DefaultWaterParticleSettings().LifeLoss(3)) << "kind 3 keeps its own decay";
    s->QueuePulse({0, 0.0f});
    s->CycleBuffers();
    s->Update(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(s->DecayFactor(0), plain);
}

// The step's dead go back to the free list even while a spawner holds the particle lock.
TEST(WaterParticles, TheDeadReturnToTheFreeListWhileTheLockIsBusy) {
    auto s = Pool();
    RandomGenerator rng{3};
    for (int n = 0; n < 200; ++n) s->SpawnWaterParticle(rng, 0, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    std::atomic<bool> stop{false};
    // A spawner on another thread keeps taking the lock as the bodies and the map items do.
    std::thread spawner([&] {
        RandomGenerator own{4};
        while (!stop.load()) s->SpawnWaterParticle(own, 0, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    });
    for (int n = 0; n < 40; ++n) s->Update(1.0f);  // a second a step: everything dies within a step or two
    stop = true;
    spawner.join();
    for (int n = 0; n < 4; ++n) s->Update(1.0f);
    EXPECT_EQ(s->FreeCount(), kWaterParticleCount);
}

}  // namespace
