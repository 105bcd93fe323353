// The spray pool's frame work on a lake of 10,000 live particles: the three update batches pushed on the task
// workers followed by the compaction, against the same batches and compaction run one after another on the calling
// thread ("ratio": one-thread time over the workers' time); and the splash strip of those particles against a plain
// loop writing the same six vertices a particle without the map's warp and fade ("ratio_to_plain": strip time over
// loop time).
#include <benchmark/benchmark.h>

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
    Lake() {
        for (int r = 0; r < 4; ++r) {
            const float x = float(r) * 1000.0f;
            m.RegionEntry(r).level = 100.0f;
            WaterRegionShape shape{{{x, x + 900.0f, 0.0f, 900.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
            m.AddRegionRecord(r, uint32_t(r + 1), shape, r);
        }
        m.RebuildCellIndex();
        for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->enabled = 1;
        for (int n = 0; n < kSprayCapacity; ++n) {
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
    Lake lake;
    SprayParticlePool& pool = *lake.m.SprayPool();
    KSLTaskList tasks("SprayBench", 16, 0, 0);
    auto workers = [&] {
        for (SprayBatchJob& job : pool.batchJobs)
            tasks.Push(
                [](int, uintptr_t user) {
                    auto* j = reinterpret_cast<SprayBatchJob*>(user);
                    UpdateSprayParticleBatch(*j->pool, j->batch);
                },
                reinterpret_cast<uintptr_t>(&job));
        tasks.Wait();
        CompactSprayParticles(pool);
        LinkSprayParticlesToGrids(pool);
        pool.buffer ^= 1;
    };
    auto oneThread = [&] {
        for (int b = 0; b < kSprayMaxBatches; ++b) UpdateSprayParticleBatch(pool, b);
        CompactSprayParticles(pool);
        LinkSprayParticlesToGrids(pool);
        pool.buffer ^= 1;
    };
    workers();
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, workers, oneThread);
    state.counters["ratio"] = s.path > 0.0 ? s.baseline / s.path : 0.0;
    state.counters["live"] = double(pool.liveCount);
}
BENCHMARK(BM_SprayUpdateAndCompaction)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
