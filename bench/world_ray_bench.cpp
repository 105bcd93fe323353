// CastRay on a 500-rectangle map (one and six threads) against a linear scan of every wall and
// surface along the same rays, and one editor-style change (edge calculation and rebuild). The
// counter "ratio_to_scan" is scan time over cast time (the speed-up), per thread.
#include <benchmark/benchmark.h>

#include <chrono>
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

ZWMapRay RayOf(uint32_t k) {
    return {MakeVec3(float(k * 37 % 4900) + 50, float(k * 91 % 3900) + 50, 100),
            MakeVec3(float(k * 53 % 4900) + 50, float(k * 17 % 3900) + 50, 120), kZWRayWallsReport};
}

// The baseline: the nearest of every wall and every rectangle's top and bottom along the ray.
float ScanRay(ZWMap& map, const ZWMapRay& ray) {
    float best = 1.0f, t;
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        Vec3 q[4];
        if (e->linkWord != -1 && e->GetQuad(q) && SegmentHitsQuadUpright(q, ray.start, ray.end, &t) && t < best) best = t;
    }
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        for (float z : {r->top, r->base}) {
            Vec3 q[4] = {MakeVec3(r->MinX(), r->MinY(), z), MakeVec3(r->MaxX(), r->MinY(), z),
                         MakeVec3(r->MinX(), r->MaxY(), z), MakeVec3(r->MaxX(), r->MaxY(), z)};
            if (SegmentHitsQuadXY(q, ray.start, ray.end, &t) && t < best) best = t;
        }
    }
    return best;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each thread times batches of casts, and the scan over the same rays of every fourth batch.
void BM_CastRay(benchmark::State& state) {
    constexpr int kBatch = 32, kScanEvery = 4;
    ZWMap* map = Map();
    uint32_t k = uint32_t(state.thread_index()) * 7919u;
    int64_t batches = 0, scanned = 0;
    double castSeconds = 0, scanSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            ZWMapRayHit hit;
            benchmark::DoNotOptimize(map->CastRay(RayOf(k + uint32_t(i)), hit));
        }
        castSeconds += Seconds(t0);
        if (batches++ % kScanEvery == 0) {
            state.PauseTiming();
            auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ScanRay(*map, RayOf(k + uint32_t(i))));
            scanSeconds += Seconds(t1);
            ++scanned;
            state.ResumeTiming();
        }
        k += kBatch;
    }
    state.counters["casts_per_second"] =
        benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    const double ratio =
        castSeconds > 0 && scanned > 0 ? (scanSeconds / double(scanned)) / (castSeconds / double(batches)) : 0;
    state.counters["ratio_to_scan"] = benchmark::Counter(ratio, benchmark::Counter::kAvgThreads);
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
