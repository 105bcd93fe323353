// The spray pool's frame work on a lake of live particles (the demo's peak of 430, 4x that, and the full pool of
// 10,000): the update as the water frame runs it (RunSprayParticleUpdate: on the calling thread below
// kSprayParallelFrom, a task a batch on the workers from there), then the compaction, against the same batches and compaction run
// one after another on the calling thread ("ratio": one-thread time over the game's path; "ratio_split": over the
// three batches forced on three tasks, where the workers would have to win for the split to pay); and the splash
// strip of 10,000 particles against a plain loop writing the same six vertices a particle without the map's warp
// and fade ("ratio_to_plain": strip time over loop time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/core/task.h"
#include "bench_timing.h"
#include "water/spray_pool.h"
#include "water/water_grid_manager.h"
#include "water/water_splash_map.h"

namespace {

struct Lake {
    QenWaterGridManager m;
    RandomGenerator rng{7};
    explicit Lake(int live = kSprayCapacity) {
        for (int r = 0; r < 4; ++r) {
            const float x = float(r) * 1000.0f;
            m.RegionEntry(r).level = 100.0f;
            WaterRegionShape shape{{{x, x + 900.0f, 0.0f, 900.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
            m.AddRegionRecord(r, uint32_t(r + 1), shape, r);
        }
        m.RebuildCellIndex();
        for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->enabled = 1;
        for (int n = 0; n < live; ++n) {
            const float x = float(n % 4) * 1000.0f + 50.0f + float((n / 4) % 80) * 10.0f, y = 50.0f + float(n / 320) * 25.0f;
            SpawnSprayParticle(*m.SprayPool(), -1, 0, 0, 1e9f, n % 5 == 0 ? 3 : 0, 1, {x, y, 50.0f, 0.0f}, 5.0f, 3.0f,
                               rng);
        }
        m.SprayPool()->stepTime = 1.0f / 30.0f;
        m.SprayPool()->dirty = 1;
        SplitSprayParticleBatches(*m.SprayPool());
    }
};

void BM_SprayUpdateAndCompaction(benchmark::State& state) {
    Lake lake(int(state.range(0)));
    SprayParticlePool& pool = *lake.m.SprayPool();
    KSLTaskList tasks("SprayBench", 16, 0, 0);
    auto frame = [&](int32_t parallelFrom) {
        RunSprayParticleUpdate(pool, tasks, parallelFrom);
        tasks.Wait();
        CompactSprayParticles(pool);
        LinkSprayParticlesToGrids(pool);
        pool.buffer ^= 1;
    };
    auto game = [&] { frame(kSprayParallelFrom); };
    auto split = [&] { frame(0); };
    auto oneThread = [&] {
        for (int b = 0; b < kSprayMaxBatches; ++b) UpdateSprayParticleBatch(pool, b);
        CompactSprayParticles(pool);
        LinkSprayParticlesToGrids(pool);
        pool.buffer ^= 1;
    };
    game();
    // The game's path timed against one thread, each forced split after it against one thread too.
    PathAndBaselineSeconds s, forced;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        game();
        s.path += SecondsSince(t0);
        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        oneThread();
        s.baseline += SecondsSince(t0);
        t0 = std::chrono::steady_clock::now();
        split();
        forced.path += SecondsSince(t0);
        t0 = std::chrono::steady_clock::now();
        oneThread();
        forced.baseline += SecondsSince(t0);
        state.ResumeTiming();
    }
    state.counters["ratio"] = s.path > 0.0 ? s.baseline / s.path : 0.0;
    state.counters["ratio_split"] = forced.path > 0.0 ? forced.baseline / forced.path : 0.0;
    state.counters["live"] = double(pool.liveCount);
}
BENCHMARK(BM_SprayUpdateAndCompaction)->Arg(430)->Arg(1720)->Arg(kSprayCapacity)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SplashStrip(benchmark::State& state) {
    Lake lake;
    const SprayParticlePool& pool = *lake.m.SprayPool();
    std::vector<WaterSplashVertex> out(kWaterSplashMaxVertices);
    int written = 0;
    auto strip = [&] { written = WriteWaterSplashVertices(pool, 20.0f, 1500.0f, 450.0f, out.data()); };
    auto plain = [&] {
        int n = 0;
        for (int32_t i = pool.liveHead; i >= 0 && n < kWaterSplashVertexLimit; i = pool.particles[i].next) {
            const SprayParticle& p = pool.particles[i];
            for (int k = 0; k < 6; ++k) out[size_t(n++)] = {p.X(pool.buffer), p.Y(pool.buffer), 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
        }
        benchmark::DoNotOptimize(n);
    };
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, strip, plain);
    state.counters["ratio_to_plain"] = s.Ratio();
    state.counters["vertices"] = double(written);
}
BENCHMARK(BM_SplashStrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
