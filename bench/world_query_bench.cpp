// Rectangle and uid lookups against a linear scan of the same records, both timed over batches of
// the same keys; the counter "ratio_to_scan" is scan time over lookup time (the speed-up).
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

// Each timed batch runs kBatch lookups, so the clock calls around it cost little against it.
constexpr int kBatch = 256;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times the fast lookup over batches of keys and the scan over every kScanEvery-th batch (the
// scan is far slower), comparing time per batch; key(k) gives the k-th key.
template <class Key, class Fast, class Slow>
void CompareBatches(benchmark::State& state, Key key, Fast fast, Slow slow) {
    constexpr int kScanEvery = 64;
    uint32_t k = 0;
    int64_t batches = 0, scanned = 0;
    double fastSeconds = 0, scanSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(fast(key(k + uint32_t(i))));
        fastSeconds += Seconds(t0);
        if (batches++ % kScanEvery == 0) {
            state.PauseTiming();
            auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(slow(key(k + uint32_t(i))));
            scanSeconds += Seconds(t1);
            ++scanned;
            state.ResumeTiming();
        }
        k += kBatch;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio_to_scan"] = fastSeconds > 0 && scanned > 0 ? (scanSeconds / double(scanned)) /
                                                                          (fastSeconds / double(batches))
                                                                    : 0;
}

void BM_FindRectAtPoint(benchmark::State& state) {
    auto map = MakeMap(23);
    CompareBatches(
        state,
        [](uint32_t k) { return MakeVec3(float(k * 37 % 4600) + 0.5f, float(k * 91 % 4600) + 0.5f, 100.0f); },
        [&](const Vec3& p) { return map->FindRectAtPoint(p, 100.0f, 100.0f); },
        [&](const Vec3& p) { return Scan(*map, p); });
    map->ClearContents();
}
BENCHMARK(BM_FindRectAtPoint);

void BM_UidTableFind(benchmark::State& state) {
    auto map = MakeMap(23);
    const uint32_t count = uint32_t(map->GetRectCount());
    CompareBatches(
        state, [&](uint32_t k) { return k % count + 1; },
        [](uint32_t uid) { return UidTableFind(kUidRect, 1, uid); }, [&](uint32_t uid) { return ScanUid(*map, uid); });
    map->ClearContents();
}
BENCHMARK(BM_UidTableFind);

}  // namespace

BENCHMARK_MAIN();
