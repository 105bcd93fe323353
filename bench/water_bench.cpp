// The water frame: 30 grids of about 1,200 cells (with their ghost rings and row padding) stepped by the frame's job chain (the grid
// sub-steps, the link pass, the height save) on the task workers against the same chain on one
// worker (scaling, the one-worker time over the workers' time), and on one worker against the
// landed shallow-water solver run plainly on grids of the same cells (overhead, the chain's time
// over the solver's; the solver alone cannot lose: it leaves out the openings, the link pass, the
// volume correction and the height save). Surface queries from six threads while frames run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/core/task.h"
#include "bench_timing.h"
#include "render/services/shallow_water.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"

namespace {

constexpr int kGrids = 30;
constexpr float kFrame = 1.0f / 30.0f;
constexpr int kFramesPerBatch = 10;

// 30 separate rooms of 520 x 580 (26 x 29 cells, 1,188 with the rings: the largest under the
// grid budget), water 100 deep with a raised block in each so
// that every grid keeps moving.
void FillManager(QenWaterGridManager& m) {
    for (int r = 0; r < kGrids; ++r) {
        float x = float(r % 6) * 1000.0f, y = float(r / 6) * 800.0f;
        m.RegionEntry(r).level = 100.0f;
        WaterRegionShape shape{{{x, x + 520.0f, y, y + 580.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
        m.AddRegionRecord(r, uint32_t(r + 1), shape, r);
    }
    m.RebuildCellIndex();
    for (uint32_t i = 0; i < m.GridCount(); ++i)
        for (int32_t y = 10; y < 16; ++y)
            for (int32_t x = 10; x < 16; ++x) m.Grid(int(i))->SetDepth(x, y, 150.0f);
}

double RunFrames(QenWaterGridManager& m) {
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kFramesPerBatch; ++f) {
        m.StartJobs(nullptr, kFrame);
        WaitForWaterAll();
    }
    return SecondsSince(t0);
}

// The solver's own grids over the same cells and depths.
struct PlainGrids {
    std::vector<WaterSolverRecord> records;
    explicit PlainGrids(const QenWaterGridManager& m) {
        records.resize(m.GridCount());
        for (uint32_t i = 0; i < m.GridCount(); ++i) {
            const WaterGrid& g = *m.Grid(int(i));
            WaterSolverRecord& r = records[i];
            CreateWaterSolverGrid(r, g.cols, g.rows);
            r.cellSize = g.cellSize;
            r.courant = g.stepFactor;
            r.gravity = g.gravity;
            r.grid.mode = 2;
            r.grid.limitedSecondStage = 1;
            r.grid.active = 1;
            for (int32_t y = 0; y < g.rows; ++y)
                for (int32_t x = 0; x < g.cols; ++x) {
                    int32_t c = WaterCellIndex(r, x, y);
                    r.grid.depth[0][c] = r.grid.depth[1][c] = g.GetCellValue(x, y);
                    r.grid.bed[c] = g.GetStaticCellValue(x, y);
                    r.grid.wall[c] = 0.0f;
                }
        }
    }
    ~PlainGrids() {
        for (auto& r : records) ReleaseWaterSolverGrid(r);
    }
    double Run() {
        auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < kFramesPerBatch; ++f)
            for (auto& r : records) RunWaterGridSimulation(r, kFrame);
        return SecondsSince(t0);
    }
};

void BM_WaterFrameOf30Grids(benchmark::State& state) {
    QenWaterGridManager m;
    FillManager(m);
    PlainGrids plain(m);
    double workers = 0.0, one = 0.0, solver = 0.0;
    for (auto _ : state) {
        KSLTaskScheduler::StopWorkers();
        KSLTaskScheduler::StartWorkers();
        workers += RunFrames(m);
        state.PauseTiming();
        KSLTaskScheduler::StopWorkers();
        KSLTaskScheduler::StartWorkers(1);
        one += RunFrames(m);
        solver += plain.Run();
        state.ResumeTiming();
    }
    KSLTaskScheduler::StopWorkers();
    KSLTaskScheduler::StartWorkers();
    state.counters["grids"] = double(m.GridCount());
    state.counters["workers"] = double(KSLTaskScheduler::WorkerCount());
    state.counters["scaling"] = workers > 0.0 ? one / workers : 0.0;
    state.counters["ratio_to_plain_solver"] = solver > 0.0 ? one / solver : 0.0;
    state.counters["ms_per_frame"] = workers * 1e3 / double(state.iterations() * kFramesPerBatch);
}

void BM_SurfaceQueriesFromSixThreads(benchmark::State& state) {
    QenWaterGridManager m;
    FillManager(m);
    uint64_t queries = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> count{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 6; ++t)
            readers.emplace_back([&, t] {
                uint64_t n = 0;
                float sink = 0.0f;
                for (int k = 0; !stop.load(std::memory_order_relaxed); ++k, ++n) {
                    int r = (k * 7 + t) % kGrids;
                    float x = float(r % 6) * 1000.0f + 50.0f + float(k % 420);
                    float y = float(r / 6) * 800.0f + 50.0f + float((k * 3) % 480);
                    sink += m.GetSurfaceHeight({x, y, -50.0f, 0.0f});
                }
                benchmark::DoNotOptimize(sink);
                count.fetch_add(n);
            });
        auto t0 = std::chrono::steady_clock::now();
        RunFrames(m);
        stop = true;
        for (auto& r : readers) r.join();
        seconds += SecondsSince(t0);
        queries += count.load();
    }
    state.counters["queries_per_s"] = seconds > 0.0 ? double(queries) / seconds : 0.0;
}

}  // namespace

BENCHMARK(BM_WaterFrameOf30Grids)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SurfaceQueriesFromSixThreads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
