// The surface meshes of the water frame: the geometry of grids of about 1,200 cells each (every vertex and, on the
// first builds, the strip's indices into the meshes' dynamic buffers) at the demo's 5 grids, 4x that and 30, as the
// water frame builds them (below kWaterMeshParallelFrom lattice points in all on the calling thread in the frame's
// start, else on the task workers in runs of kWaterMeshPointsPerTask points a task, the frame's waiter running the
// runs no worker has taken yet), against the same builds run one after another on the calling thread ("ratio":
// one-thread time over the frame's to its end; "ratio_split": over the frame with a task a mesh; "caller_share": the
// calling thread's time in the frame's start over the one-thread builds, what the game's main thread pays before
// its wait; "tasks": the geometry tasks, 0 on the calling thread).
// Second argument: runs of that many points a task whatever the size (0: the game's choice).
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/core/task.h"
#include "bench_timing.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"

namespace {

constexpr int kFramesPerBatch = 10;

void FillManager(QenWaterGridManager& m, QenWaterVisuals& v, int grids) {
    m.SetActiveRegions(&v, 0, nullptr, nullptr);
    for (int r = 0; r < grids; ++r) {
        const float x = float(r % 6) * 1000.0f, y = float(r / 6) * 800.0f;
        m.RegionEntry(r).level = 100.0f;
        WaterRegionShape shape{{{x, x + 520.0f, y, y + 580.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
        m.AddRegionRecord(r, uint32_t(r + 1), shape, r);
    }
    m.RebuildCellIndex();
}

void BM_WaterMeshGeometry(benchmark::State& state) {
    QenWaterVisuals visuals;
    visuals.meshTasks = new KSLTaskList("QenWaterVisualsMesh", 256, 0, 0);
    QenWaterGridManager m;
    FillManager(m, visuals, int(state.range(0)));
    const int64_t perTask = state.range(1) > 0 ? state.range(1) : kWaterMeshPointsPerTask;
    // Paused frames: the chain ends after its mesh stage.
    auto frames = [&](int64_t points) {
        visuals.meshPointsPerTask = points;
        visuals.meshParallelFrom = points > 0 ? (state.range(1) > 0 ? 0 : kWaterMeshParallelFrom) : 0;
        for (int f = 0; f < kFramesPerBatch; ++f) {
            visuals.BeginFrame(m, 0.0f);
            WaitForWaterAll();
        }
    };
    auto oneThread = [&] {
        for (int f = 0; f < kFramesPerBatch; ++f)
            for (WaterMeshNode* n = visuals.meshes; n; n = n->next) BuildWaterMeshGeometry(*n, 0.0f, 0.0f);
    };
    frames(perTask);
    PathAndBaselineSeconds s, split;
    double caller = 0.0;  // the calling thread's time in the frame's start, its wait left out
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        frames(perTask);
        s.path += SecondsSince(t0);
        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        oneThread();
        s.baseline += SecondsSince(t0);
        t0 = std::chrono::steady_clock::now();
        frames(0);
        split.path += SecondsSince(t0);
        visuals.meshPointsPerTask = perTask;
        visuals.meshParallelFrom = state.range(1) > 0 ? 0 : kWaterMeshParallelFrom;
        for (int f = 0; f < kFramesPerBatch; ++f) {
            t0 = std::chrono::steady_clock::now();
            visuals.BeginFrame(m, 0.0f);
            caller += SecondsSince(t0);
            WaitForWaterAll();
        }
        t0 = std::chrono::steady_clock::now();
        oneThread();
        split.baseline += SecondsSince(t0);
        state.ResumeTiming();
    }
    state.counters["ratio"] = s.path > 0.0 ? s.baseline / s.path : 0.0;
    state.counters["ratio_split"] = split.path > 0.0 ? split.baseline / split.path : 0.0;
    state.counters["caller_share"] = s.baseline > 0.0 ? caller / s.baseline : 0.0;
    state.counters["meshes"] = double(visuals.MeshCount());
    visuals.meshPointsPerTask = perTask;
    visuals.meshParallelFrom = state.range(1) > 0 ? 0 : kWaterMeshParallelFrom;
    visuals.BeginFrame(m, 0.0f);
    WaitForWaterAll();
    state.counters["tasks"] = double(visuals.meshRuns.size());
    m.Reset();
    visuals.DestroyMeshes();
}
BENCHMARK(BM_WaterMeshGeometry)
    ->Args({5, 0})
    ->Args({20, 0})
    ->Args({30, 0})
    ->Args({5, 2000})
    ->Args({20, 2000})
    ->Args({30, 1})
    ->Args({30, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
