// Region staging and the streaming step over a generated act of 2,025 rectangles, against one
// 60 Hz frame: "ratio_to_frame" is how many such runs fit in a frame.
// - BM_RegionStagingPass: every region of the act staged on the staging worker (bounds tree, then
//   its objects filed in the tree's cells), one region after the other as region model creation
//   hands them over; "main_us_per_region" is what starting and collecting one costs the main thread.
// - BM_StreamingStep50: one streaming step on the main thread with 50 wanted regions that wait for
//   their assets (the wanted-asset set, the packfiles asked for, readiness of each waiting region).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_room_grid.h"
#include "world/map.h"
#include "world/streaming/packfile_streaming.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Objects of the regions: handle -> sphere.
std::vector<Vec4> g_spheres;
int SphereOf(uint32_t handle, Vec3& a, Vec3& b) {
    if (handle < 1 || handle > g_spheres.size()) return 0;
    const Vec4& s = g_spheres[handle - 1];
    a = MakeVec3(s.x, s.y, s.z), b = MakeVec3(s.w, 0, 0);
    return 1;
}

// A 45 x 45 grid of 200-unit rooms (2,025 rectangles) in rows of nine rooms joined by open edges
// (225 regions), walls, floors and ceilings of group 0's pieces, and eight objects of mixed kinds
// in every room.
std::unique_ptr<ZWMap> MakeAct() {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(1);
    map->EnableRectGrid();
    const char* names[3] = {"wall", "floor", "ceiling"};
    for (int k = 0; k < 3; ++k) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, names[k]);
        a.kind = k == 0 ? 1 : k + 2;
        map->m_assetGroups[0].assets.PushBack(a);
    }
    map->m_services.flags = 3;  // edges and rectangles name region assets
    for (int y = 0; y < kBenchGridSide; ++y)
        for (int x = 0; x < kBenchGridSide; ++x) AddBenchGridRoom(*map, x, y);
    map->RebuildEdges();
    g_spheres.clear();
    const uint32_t kinds[8] = {1, 2, 3, 4, 5, 7, 9, 10};
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        ZWRegion* region = map->GetRegion(r);
        for (int k = 0; k < region->rects.Count(); ++k) {
            const ZWRect* rect = map->GetRect(*region->rects.At(k));
            for (int j = 0; j < 8; ++j) {
                g_spheres.push_back({rect->MinX() + 20.0f * float(j + 1), rect->MinY() + 100.0f, 50.0f, 15.0f + float(j)});
                region->AppendItem(kinds[j], int32_t(g_spheres.size()), 0);
            }
        }
    }
    g_ZWModelServices.getPlacement = SphereOf;
    return map;
}

void BM_RegionStagingPass(benchmark::State& state) {
    auto map = MakeAct();
    if (!map) return state.SkipWithError("the act was not built");
    double seconds = 0, mainSeconds = 0;
    int staged = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < map->GetRegionCount(); ++r) {
            auto m0 = std::chrono::steady_clock::now();
            map->StartRegionStaging(r);
            mainSeconds += Seconds(m0);
            map->FinishRegionStaging();
            m0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(map->IsRegionStagingDone());
            mainSeconds += Seconds(m0);
            ++staged;
        }
        seconds += Seconds(t0);
    }
    const double perPass = seconds / double(state.iterations());
    state.counters["rects"] = map->GetRectCount();
    state.counters["regions"] = map->GetRegionCount();
    state.counters["main_us_per_region"] = staged ? mainSeconds * 1e6 / staged : 0;
    state.counters["ratio_to_frame"] = perPass > 0 ? (1.0 / 60.0) / perPass : 0;
    g_ZWModelServices.getPlacement = nullptr;
}
BENCHMARK(BM_RegionStagingPass)->Unit(benchmark::kMillisecond);

// Argument 0: the wanted regions wait for their assets; 1: they are resident and loaded (play).
void BM_StreamingStep50(benchmark::State& state) {
    auto map = MakeAct();
    if (!map) return state.SkipWithError("the act was not built");
    std::vector<int32_t> wanted;
    for (int r = 0; r < map->GetRegionCount() && wanted.size() < 50; ++r) wanted.push_back(r);
    map->m_streaming.idlePassThreshold = 1 << 30;  // no unload pass: the step's own work is measured
    map->UpdatePackfiles(int(wanted.size()), wanted.data());
    if (state.range(0) == 1)
        for (int32_t r : wanted) map->GetRegion(r)->packSetLoaded = map->GetRegion(r)->loaded = 1;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        map->UpdatePackfiles(int(wanted.size()), wanted.data());
        seconds += Seconds(t0);
    }
    const double perStep = seconds / double(state.iterations());
    state.SetLabel(state.range(0) ? "resident" : "waiting");
    state.counters["wanted"] = double(wanted.size());
    state.counters["wanted_ids"] = ZWWantedAssetSet(*map).count;
    state.counters["packfiles_asked"] = map->m_streaming.wanted.Count();
    state.counters["set_us"] = map->m_staging.lastSetMicros;
    state.counters["ratio_to_frame"] = perStep > 0 ? (1.0 / 60.0) / perStep : 0;
    g_ZWModelServices.getPlacement = nullptr;
}
BENCHMARK(BM_StreamingStep50)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
