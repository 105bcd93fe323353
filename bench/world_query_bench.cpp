// Rectangle and uid lookups against a linear scan of the same records; the counter is the speed-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "world/map.h"

namespace {

std::unique_ptr<ZWMap> MakeMap(int side) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(1);
    map->EnableRectGrid();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int i = map->AddRect();
            ZWRect* r = map->GetRect(i);
            r->x1 = 200.0f * x, r->y1 = 200.0f * y, r->x2 = r->x1 + 200.0f, r->y2 = r->y1 + 200.0f;
            r->base = 0.0f, r->top = 200.0f, r->uid = uint32_t(i + 1);
            UidTableAdd(kUidRect, r->uid, i);
        }
    map->BuildRectGrid();
    return map;
}

int Scan(ZWMap& map, const Vec3& p) {
    for (int i = 0; i < map.GetRectCount(); ++i)
        if (map.GetRect(i)->ContainsPoint(p)) return i;
    return -1;
}

int ScanUid(ZWMap& map, uint32_t uid) {
    for (int i = 0; i < map.GetRectCount(); ++i)
        if (map.GetRect(i)->uid == uid) return i;
    return -1;
}

void BM_FindRectAtPoint(benchmark::State& state) {
    auto map = MakeMap(23);
    uint32_t k = 0;
    double base = 0, fast = 0;
    for (auto _ : state) {
        Vec3 p = MakeVec3(float(k * 37 % 4600) + 0.5f, float(k * 91 % 4600) + 0.5f, 100.0f);
        ++k;
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(map->FindRectAtPoint(p, 100.0f, 100.0f));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Scan(*map, p));
        auto t2 = std::chrono::steady_clock::now();
        fast += std::chrono::duration<double>(t1 - t0).count();
        base += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_scan"] = fast > 0 ? base / fast : 0;
    map->ClearContents();
}
BENCHMARK(BM_FindRectAtPoint);

void BM_UidTableFind(benchmark::State& state) {
    auto map = MakeMap(23);
    uint32_t k = 0;
    double base = 0, fast = 0;
    for (auto _ : state) {
        uint32_t uid = k++ % uint32_t(map->GetRectCount()) + 1;
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(UidTableFind(kUidRect, 1, uid));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ScanUid(*map, uid));
        auto t2 = std::chrono::steady_clock::now();
        fast += std::chrono::duration<double>(t1 - t0).count();
        base += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_scan"] = fast > 0 ? base / fast : 0;
    map->ClearContents();
}
BENCHMARK(BM_UidTableFind);

}  // namespace

BENCHMARK_MAIN();
