// Main-thread time of region model creation per game update: the regions of a generated act (a grid of
// closed 200-unit rooms, four walls, a floor and a ceiling each, 45 rooms to a region) built one after another
// by ZWMap::UpdateCreateRegionModels over the real mesher on its task workers. A call advances the render data by
// a slice of about 1 ms and drains finished jobs for at most 3 ms from its start. Counters: the mean and the
// longest call in milliseconds, "ratio_to_budget" the mean call over the 3 ms budget, "max_ratio_to_budget" the
// longest call over it (both should stay near or below 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/task.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/streaming/asset_packfiles.h"
#include "bench/bench_grid_piece.h"
#include "world/streaming/mesher.h"
#include "world/streaming/region_mesher_link.h"

namespace {


// Group 0 holds the wall (asset 0), the floor (1) and the ceiling (2).
int PieceSource(const ZWMesher&, int32_t, uint32_t ref, ZWMesherAsset& out) {
    static const BenchGridPiece wall = MakeBenchGridPiece(true, true, 1), flat = MakeBenchGridPiece(false, true, 1);
    const BenchGridPiece* a = ref == ZWPackAssetRef(0) ? &wall : (ref == ZWPackAssetRef(1) || ref == ZWPackAssetRef(2)) ? &flat : nullptr;
    if (!a) return 0;
    out.parts = a->parts.data();
    out.partCount = 1;
    out.vertices = a->vertices.data();
    out.vertexCount = int32_t(a->vertices.size());
    out.indices = a->indices.data();
    out.indexCount = int32_t(a->indices.size());
    out.min = MakeVec3(0, 0, 0);
    out.max = a == &wall ? MakeVec3(100, 0, 100) : MakeVec3(100, 100, 0);
    out.hasBounds = 1;
    return 1;
}

std::atomic<int32_t> g_nextHandle{1};
std::atomic<int32_t> g_live{0};

void InstallCountingModels() {
    g_ZWMesherModelServices = {};
    g_ZWMesherModelServices.createInstance = [] {
        g_live.fetch_add(1);
        return g_nextHandle.fetch_add(1);
    };
    g_ZWMesherModelServices.deleteInstance = [](int32_t) { g_live.fetch_sub(1); };
    g_ZWMesherModelServices.initModel = [](int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) { return 1; };
    g_ZWMesherModelServices.appendPart = [](int32_t, const ZWMesherVertex* v, int32_t n, const uint16_t*, int32_t,
                                            const ZWMesherAssetPart&) {
        benchmark::DoNotOptimize(v[n - 1].position[0]);
        return 1;
    };
    g_ZWRegionModelOps = {};
    g_ZWRegionModelOps.destroy = [](uint32_t) { g_live.fetch_sub(1); };
}

// 30 x 30 closed rooms; the regions are rows of 45 rooms (a room joins its row's region by an open side).
std::unique_ptr<ZWMap> MakeAct() {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(1);
    ZWAssetGroup* g = map->GetAssetGroup(0);
    const int kinds[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k) {
        ZWAsset* a = g->assets.PushBack();
        *a = {};
        a->name[0] = char('a' + k);
        a->kind = kinds[k];
    }
    constexpr int kSide = 30;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int i = map->AddRect(1, MakeVec3(200.0f * x, 200.0f * y, 0), MakeVec3(200.0f * x + 200, 200.0f * y + 200, 250));
            ZWRect* r = map->GetRect(i);
            r->uid = uint32_t(i + 1);
            r->assetRef[0] = r->assetRef[1] = 0;
            UidTableAdd(kUidRect, r->uid, i);
            for (int side = 0; side < 4; ++side) {
                const int e = map->AddEdge(1, i, side, 0, 0, 0, 0);
                ZWEdge* edge = map->GetEdge(e);
                edge->uid = uint32_t(100000 + i * 4 + side);
                UidTableAdd(kUidEdge, edge->uid, e);
                const bool open = (side == 2 && x + 1 < kSide && (x + 1) % 15 != 0) || (side == 0 && x % 15 != 0);
                edge->linkWord = open ? -1 : 0;
            }
        }
    map->RebuildEdges();
    return map;
}

void BM_RegionModelCreationPerUpdate(benchmark::State& state) {
    KSLTaskScheduler::StartWorkers();
    InstallCountingModels();
    ZWMesher mesher;
    mesher.SetAssetSource(PieceSource);
    InstallRegionMesherLink(&mesher);
    g_ZWRegionMesher.canCreateRegionModels = nullptr;  // no instance table behind the counting models
    auto map = MakeAct();
    std::vector<double> calls;
    int regions = 0;
    for (auto _ : state) {
        for (int r = 0; r < map->GetRegionCount(); ++r) {
            map->UnloadRegion(r);
            map->QueueRegionBuild(r);
        }
        while (map->m_regionBuild.state != kZWBuildIdle || map->GetQueuedRegionBuilds() > 0) {
            map->UpdateCreateRegionModels();
            calls.push_back(map->m_regionBuild.lastCallMicros * 1e-3);
            // The rest of a 30 Hz update runs meanwhile on the main thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        regions += map->GetRegionCount();
    }
    for (int r = 0; r < map->GetRegionCount(); ++r) map->UnloadRegion(r);
    mesher.WaitForJobs();
    InstallRegionMesherLink(nullptr);
    g_ZWRegionModelOps = {};
    double sum = 0, longest = 0;
    for (double c : calls) sum += c, longest = std::max(longest, c);
    const double mean = calls.empty() ? 0 : sum / double(calls.size());
    state.counters["regions"] = double(regions);
    state.counters["calls"] = double(calls.size());
    state.counters["mean_ms"] = mean;
    state.counters["max_ms"] = longest;
    state.counters["ratio_to_budget"] = mean / 3.0;
    state.counters["max_ratio_to_budget"] = longest / 3.0;
    map->ClearContents();
}
BENCHMARK(BM_RegionModelCreationPerUpdate)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
