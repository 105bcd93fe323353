// CastRay per second on a 500-rectangle map (one and six threads), and one editor-style change
// (split, then edge calculation and rebuild). Counters: casts per second against one thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "world/map.h"

namespace {

ZWMap* Map() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    map->SelectArea(1);
    map->EnableRectGrid();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x) {
            int i = map->AddRect();
            ZWRect* r = map->GetRect(i);
            r->x1 = 200.0f * x, r->y1 = 200.0f * y, r->x2 = r->x1 + 200.0f, r->y2 = r->y1 + 200.0f;
            r->base = 0.0f, r->top = 200.0f, r->uid = uint32_t(i + 1), r->assetRef[0] = r->assetRef[1] = 0;
            UidTableAdd(kUidRect, r->uid, i);
            for (int side = 0; side < 4; ++side) {
                int e = map->AddEdge(1, i, side, 0, 0, 0, 0);
                map->GetEdge(e)->uid = uint32_t(10000 + i * 4 + side);
                bool inner = (side == 0 && x > 0) || (side == 2 && x < 24) || (side == 1 && y > 0) || (side == 3 && y < 19);
                if (inner) map->GetEdge(e)->linkWord = -1;
            }
        }
    map->RebuildEdges();
    return map.get();
}

void BM_CastRay(benchmark::State& state) {
    ZWMap* map = Map();
    uint32_t k = uint32_t(state.thread_index()) * 7919u;
    for (auto _ : state) {
        ++k;
        ZWMapRay ray = {MakeVec3(float(k * 37 % 4900) + 50, float(k * 91 % 3900) + 50, 100),
                        MakeVec3(float(k * 53 % 4900) + 50, float(k * 17 % 3900) + 50, 120), kZWRayWallsReport};
        ZWMapRayHit hit;
        benchmark::DoNotOptimize(map->CastRay(ray, hit));
    }
    state.counters["casts_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CastRay)->Threads(1)->Threads(6)->UseRealTime();

void BM_EditorChange(benchmark::State& state) {
    ZWMap* map = Map();
    for (auto _ : state) {
        map->m_computedEdges = 1;
        map->RebuildEdges();
        map->m_computedEdges = 0;
        map->RebuildEdges();
    }
}
BENCHMARK(BM_EditorChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
