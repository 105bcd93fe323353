// The surface meshes of the water frame: the geometry jobs of 30 grids of about 1,200 cells (every vertex and,
// on the first builds, the strip's indices into the meshes' dynamic buffers) pushed on the task workers by the
// water frame, against the same builds run one after another on the calling thread. The counter "ratio" is the
// one-thread time over the workers' time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/core/task.h"
#include "bench_timing.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"

namespace {

constexpr int kGrids = 30;
constexpr int kFramesPerBatch = 10;

void FillManager(QenWaterGridManager& m, QenWaterVisuals& v) {
    m.SetActiveRegions(&v, 0, nullptr, nullptr);
    for (int r = 0; r < kGrids; ++r) {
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
    FillManager(m, visuals);
    // Paused frames: the chain ends after its mesh stage.
    auto workers = [&] {
        for (int f = 0; f < kFramesPerBatch; ++f) {
            visuals.BeginFrame(m, 0.0f);
            WaitForWaterAll();
        }
    };
    auto oneThread = [&] {
        for (int f = 0; f < kFramesPerBatch; ++f)
            for (WaterMeshNode* n = visuals.meshes; n; n = n->next) BuildWaterMeshGeometry(*n, 0.0f, 0.0f);
    };
    workers();
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(state, workers, oneThread);
    state.counters["ratio"] = s.path > 0.0 ? s.baseline / s.path : 0.0;
    state.counters["meshes"] = double(visuals.MeshCount());
    m.Reset();
    visuals.DestroyMeshes();
}
BENCHMARK(BM_WaterMeshGeometry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
