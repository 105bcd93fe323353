// Mesher job throughput: the floors, ceilings and walls of a 2,000-rectangle act built from tiled pieces, once
// through the job queue on its two task workers and once job after job on one thread. The counter "scaling" is
// the one-thread time over the workers' time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/task.h"
#include "bench/bench_grid_piece.h"
#include "world/streaming/mesher.h"
#include "world/streaming/region_geometry.h"

namespace {


int AssetSource(const ZWMesher&, int32_t, uint32_t ref, ZWMesherAsset& out) {
    static const BenchGridPiece floor = MakeBenchGridPiece(false, false, 1), wall = MakeBenchGridPiece(true, false, 2);
    const BenchGridPiece* a = ref == 1 ? &floor : ref == 2 ? &wall : nullptr;
    if (!a) return 0;
    out.parts = a->parts.data();
    out.partCount = 1;
    out.vertices = a->vertices.data();
    out.vertexCount = int32_t(a->vertices.size());
    out.indices = a->indices.data();
    out.indexCount = int32_t(a->indices.size());
    out.min = MakeVec3(0, 0, 0);
    out.max = ref == 2 ? MakeVec3(100, 0, 100) : MakeVec3(100, 100, 0);
    out.hasBounds = 1;
    return 1;
}

std::atomic<int64_t> g_vertices{0};
std::atomic<int32_t> g_nextHandle{1};

void InstallCountingModels() {
    g_ZWMesherModelServices = {};
    g_ZWMesherModelServices.createInstance = [] { return g_nextHandle.fetch_add(1); };
    g_ZWMesherModelServices.deleteInstance = [](int32_t) {};
    g_ZWMesherModelServices.initModel = [](int32_t, int32_t, int32_t v, int32_t, uint32_t, uint32_t) {
        g_vertices.fetch_add(v);
        return 1;
    };
    g_ZWMesherModelServices.appendPart = [](int32_t, const ZWMesherVertex* v, int32_t n, const uint16_t*, int32_t,
                                            const ZWMesherAssetPart&) {
        benchmark::DoNotOptimize(v[n - 1].position[0]);
        return 1;
    };
}

struct Rect {
    float x0, y0, x1, y1, base, top;
};

const std::vector<Rect>& Act() {
    static const std::vector<Rect> rects = [] {
        std::vector<Rect> r;
        uint32_t s = 2000;
        auto next = [&s] { return (s = s * 1664525u + 1013904223u) >> 8; };
        for (int i = 0; i < 2000; ++i) {
            const float x = float(i % 50) * 800.0f, y = float(i / 50) * 800.0f;
            const float w = 100.0f + float(next() % 600), d = 100.0f + float(next() % 600);
            r.push_back({x + 0.5f, y, x + w, y + d, 0.0f, 200.0f + float(next() % 200)});
        }
        return r;
    }();
    return rects;
}

// Calls submit(kind, face) for the act's floors, ceilings and four walls per rectangle.
template <class Submit>
void ForEachFace(Submit&& submit) {
    for (const Rect& r : Act()) {
        submit(kZWJobTiledFloor, ZWMesherFace{{r.x0, r.x1}, {r.y0, r.y1}, {r.base, r.base}, {0, 0, 1, 0}});
        submit(kZWJobTiledFloor, ZWMesherFace{{r.x0, r.x1}, {r.y0, r.y1}, {r.top, r.top}, {0, 0, -1, 0}});
        submit(kZWJobTiledWall, ZWMesherFace{{r.x0, r.x0}, {r.y0, r.y1}, {r.base, r.top}, {1, 0, 0, 0}});
        submit(kZWJobTiledWall, ZWMesherFace{{r.x1, r.x1}, {r.y0, r.y1}, {r.base, r.top}, {-1, 0, 0, 0}});
        submit(kZWJobTiledWall, ZWMesherFace{{r.x0, r.x1}, {r.y0, r.y0}, {r.base, r.top}, {0, 1, 0, 0}});
        submit(kZWJobTiledWall, ZWMesherFace{{r.x0, r.x1}, {r.y1, r.y1}, {r.base, r.top}, {0, -1, 0, 0}});
    }
}

// Through the queue: at most the pool's 100 jobs at a time, finished ones taken and released as the map does.
double RunOnWorkers(ZWMesher& mesher) {
    const auto start = std::chrono::steady_clock::now();
    ForEachFace([&](int32_t kind, const ZWMesherFace& f) {
        const uint32_t asset = kind == kZWJobTiledWall ? 2u : 1u;
        for (;;) {
            const int32_t h = kind == kZWJobTiledWall
                                  ? mesher.SubmitTiledWallJob(1, 0, &asset, 1, f, ZWMesherPattern{})
                                  : mesher.SubmitTiledFloorJob(1, 0, &asset, 1, f, ZWMesherPattern{}, 0);
            if (h) break;
            bool took = false;
            for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) {
                mesher.ReleaseJob(i);
                took = true;
            }
            if (!took) std::this_thread::yield();
        }
    });
    mesher.WaitForJobs();
    for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.ReleaseJob(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same jobs one after another on the calling thread.
double RunOnOneThread(ZWMesher& mesher) {
    auto job = std::make_unique<ZWMesherJob>();
    auto scratch = std::make_unique<MesherScratch>();
    const auto start = std::chrono::steady_clock::now();
    ForEachFace([&](int32_t kind, const ZWMesherFace& f) {
        ZWMesherJob& j = *job;
        j.owner = &mesher;
        j.kind = kind;
        j.handle.store(g_nextHandle.fetch_add(1));
        j.assets[0] = kind == kZWJobTiledWall ? 2u : 1u;
        j.assetCount = 1;
        j.face = f;
        j.pattern = ZWMesherPattern{};
        j.collisionOutput = 0;
        scratch->Reset();
        if (kind == kZWJobTiledWall) BuildTiledWall(j, *scratch);
        else BuildTiledFloor(j, *scratch);
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MesherActOnWorkers(benchmark::State& state) {
    KSLTaskScheduler::StartWorkers();
    InstallCountingModels();
    ZWMesher mesher;
    mesher.SetAssetSource(AssetSource);
    double workers = 0, one = 0;
    for (auto _ : state) workers += RunOnWorkers(mesher);
    workers /= double(state.iterations());
    one = RunOnOneThread(mesher);
    state.counters["scaling"] = workers > 0 ? one / workers : 0;
    state.counters["jobs"] = double(Act().size() * 6);
    state.counters["vertices_per_s"] = benchmark::Counter(double(g_vertices.exchange(0)), benchmark::Counter::kIsRate);
}

void BM_MesherActOnOneThread(benchmark::State& state) {
    InstallCountingModels();
    ZWMesher mesher;
    mesher.SetAssetSource(AssetSource);
    for (auto _ : state) benchmark::DoNotOptimize(RunOnOneThread(mesher));
}

}  // namespace

BENCHMARK(BM_MesherActOnWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MesherActOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
