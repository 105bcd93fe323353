// The water frame: 30 grids of about 1,200 cells (with their ghost rings and row padding) stepped by the frame's job chain (the grid
// sub-steps, the link pass, the height save) on the task workers against the same chain on one
// worker (scaling, the one-worker time over the workers' time), and on one worker against the
// landed shallow-water solver run plainly on grids of the same cells (overhead, the chain's time
// over the solver's; the solver alone cannot lose: it leaves out the openings, the link pass, the
// volume correction and the height save). Surface queries from six threads while frames run The wave maps'
// synthesis (512 waves into a 64 x 64 grid of four channels and its 2-D FFT) against the same synthesis with
// each butterfly's factor computed by cosine and sine where it is used, the plain way of the same transform
// ("ratio_to_factors_per_butterfly", with "max_difference" between the two grids, which should be 0). The
// ripple field's step (256 x 256 cells scrolled by the player's move, the damped wave rule, the borders, the
// slope texels) against the same step with every read clamped into the field (the plain way of the same rule,
// "ratio_to_clamped_reads").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/task.h"
#include "bench_timing.h"
#include "render/services/shallow_water.h"
#include "water/water_bump_maps.h"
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

// The synthesis plainly: the same cells written, the same radix-2 passes with their factors computed in place.
struct PlainWaveGrid {
    std::vector<float> grid = std::vector<float>(size_t(64) * 64 * 8);
    static size_t Cell(int x, int y) { return size_t(y & 63) * 64 + size_t(x & 63); }
    static void Fft64(float* base, size_t stride) {
        auto re = [&](int i, int c) -> float& { return base[size_t(i) * stride * 8 + size_t(c)]; };
        auto im = [&](int i, int c) -> float& { return base[size_t(i) * stride * 8 + 4 + size_t(c)]; };
        for (int i = 1, j = 0; i < 64; ++i) {
            int bit = 32;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j)
                for (int c = 0; c < 4; ++c) {
                    std::swap(re(i, c), re(j, c));
                    std::swap(im(i, c), im(j, c));
                }
        }
        for (int len = 2; len <= 64; len <<= 1) {
            const float angle = -2.0f * 3.14159265358979f / float(len);
            for (int start = 0; start < 64; start += len)
                for (int k = 0; k < len / 2; ++k) {
                    const float wr = std::cos(angle * float(k)), wi = std::sin(angle * float(k));
                    const int a = start + k, b = start + k + len / 2;
                    for (int c = 0; c < 4; ++c) {
                        const float br = re(b, c) * wr - im(b, c) * wi, bi = re(b, c) * wi + im(b, c) * wr;
                        re(b, c) = re(a, c) - br;
                        im(b, c) = im(a, c) - bi;
                        re(a, c) += br;
                        im(a, c) += bi;
                    }
                }
        }
    }
    void Synthesize(const WaterBumpMaps& maps, float t) {
        std::fill(grid.begin(), grid.end(), 0.0f);
        auto wrap = [](float k) { return k < 0.0f ? k + 1.0f : k; };
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 128; ++n) {
                const WaterWave& w = maps.Wave(c * 128 + n);
                const int row = std::clamp(int(64.0f * wrap(w.ky)), 0, 63), column = std::clamp(int(64.0f * wrap(w.kx)), 0, 63);
                const float angle = w.w * t + w.p;
                float* cell = &grid[Cell(column, row) * 8];
                cell[c] = w.a * std::cos(angle);
                cell[4 + c] = w.a * std::sin(angle);
            }
        for (int y = 0; y < 64; ++y) Fft64(&grid[Cell(0, y) * 8], 1);
        for (int x = 0; x < 64; ++x) Fft64(&grid[Cell(x, 0) * 8], 64);
    }
};

void BM_WaveMapSynthesis(benchmark::State& state) {
    WaterBumpMaps maps;
    PlainWaveGrid plain;
    constexpr int kSteps = 30;
    float t = 0.0f, difference = 0.0f;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (int k = 0; k < kSteps; ++k) maps.SynthesizeWaves(t + float(k) * kFrame);
            benchmark::DoNotOptimize(maps.WaveReal(0, 1, 1));
        },
        [&] {
            for (int k = 0; k < kSteps; ++k) plain.Synthesize(maps, t + float(k) * kFrame);
            benchmark::DoNotOptimize(plain.grid.data());
            // Both end on the batch's last step.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const float* cell = &plain.grid[PlainWaveGrid::Cell(x, y) * 8];
                        difference = std::max({difference, std::fabs(cell[c] - maps.WaveReal(c, x, y)),
                                               std::fabs(cell[4 + c] - maps.WaveImaginary(c, x, y))});
                    }
            t += float(kSteps) * kFrame;
        });
    state.counters["ratio_to_factors_per_butterfly"] = s.Ratio();
    state.counters["us_per_synthesis"] = s.path * 1e6 / double(state.iterations() * kSteps);
    state.counters["max_difference"] = difference;
}

// The ripple step written plainly: every cell's neighbourhood read through clamped cells, the slopes through
// clamped neighbours.
struct PlainRippleField {
    static constexpr int n = kRippleSize;
    std::vector<float> cur = std::vector<float>(size_t(n) * n), prev = cur, next = cur, keep = cur, mask = cur;
    std::vector<uint8_t> texels = std::vector<uint8_t>(size_t(n) * n * 4);

    void Step(int sx, int sy) {
        auto at = [&](const std::vector<float>& p, int i, int j) {
            return p[size_t(std::clamp(j, 1, n - 2)) * n + size_t(std::clamp(i, 1, n - 2))];
        };
        for (int j = 1; j < n - 1; ++j)
            for (int i = 1; i < n - 1; ++i) {
                const int x = i + sx, y = j + sy;
                const float diagonal = at(cur, x - 1, y - 1) + at(cur, x + 1, y - 1) + at(cur, x - 1, y + 1) + at(cur, x + 1, y + 1);
                const float axis = at(cur, x - 1, y) + at(cur, x + 1, y) + at(cur, x, y - 1) + at(cur, x, y + 1);
                next[size_t(j) * n + size_t(i)] = (0.17963086f * diagonal + 0.32036915f * axis - at(prev, x, y)) * 0.95f;
                keep[size_t(j) * n + size_t(i)] = at(cur, x, y);
            }
        for (std::vector<float>* p : {&next, &keep}) {
            std::vector<float>& q = *p;
            for (int i = 0; i < n; ++i) q[size_t(i)] = q[size_t(n + i)], q[size_t(n - 1) * n + size_t(i)] = q[size_t(n - 2) * n + size_t(i)];
            for (int j = 0; j < n; ++j) q[size_t(j) * n] = q[size_t(j) * n + 1], q[size_t(j) * n + n - 1] = q[size_t(j) * n + n - 2];
        }
        std::swap(cur, next);
        std::swap(prev, keep);
        auto byte = [](float v) { return uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float gx = cur[size_t(j) * n + size_t(std::min(i + 1, n - 1))] - cur[size_t(j) * n + size_t(std::max(i - 1, 0))];
                const float gy = cur[size_t(std::min(j + 1, n - 1)) * n + size_t(i)] - cur[size_t(std::max(j - 1, 0)) * n + size_t(i)];
                const float m = mask[size_t(j) * n + size_t(i)];
                uint8_t* t = &texels[(size_t(j) * n + size_t(i)) * 4];
                t[0] = 0, t[1] = byte(gy * m * 2.0f + 0.5f), t[2] = byte(gx * m * 2.0f + 0.5f), t[3] = 255;
            }
    }
};

void BM_RippleStep(benchmark::State& state) {
    auto maps = std::make_unique<WaterBumpMaps>();
    auto plain = std::make_unique<PlainRippleField>();
    WaterRippleInputs in;
    in.havePlayer = 1;
    maps->StepRipples(in);
    for (int j = 0; j < kRippleSize; ++j)
        for (int i = 0; i < kRippleSize; ++i) {
            plain->mask[size_t(j) * kRippleSize + size_t(i)] = maps->EdgeMask(i, j);
            plain->cur[size_t(j) * kRippleSize + size_t(i)] = 0.01f * float((i * 7 + j * 3) % 11);
        }
    constexpr int kSteps = 30;
    // The player walks 3 cells a step along x and 1 back along y.
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (int k = 0; k < kSteps; ++k) {
                in.focus = MakeVec3(in.focus.x + 6.5f, in.focus.y - 2.5f, 0.0f);
                maps->StepRipples(in);
            }
            benchmark::DoNotOptimize(maps->RippleTexels());
        },
        [&] {
            for (int k = 0; k < kSteps; ++k) plain->Step(3, -1);
            benchmark::DoNotOptimize(plain->texels.data());
        });
    state.counters["ratio_to_clamped_reads"] = s.Ratio();
    state.counters["us_per_step"] = s.path * 1e6 / double(state.iterations() * kSteps);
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
BENCHMARK(BM_WaveMapSynthesis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RippleStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurfaceQueriesFromSixThreads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
