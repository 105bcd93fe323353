// The editor's latency after one edit of a 2,000-rectangle act (link resolution plus the
// rectangle grid), against one 60 Hz frame: the counter "ratio_to_frame" is how many such edits
// fit in a frame. Region bounds-tree box queries against a scan of every object of the region:
// "ratio_to_scan" is scan time over query time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_room_grid.h"
#include "world/map.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A 45 x 45 grid of 200-unit rooms (2,025 rectangles) in rows of nine joined rooms, with a content
// item, a light and a trigger in every room.
std::unique_ptr<ZWMap> MakeAct() {
    constexpr int a = 1;
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(a);
    map->EnableRectGrid();
    for (int y = 0; y < kBenchGridSide; ++y)
        for (int x = 0; x < kBenchGridSide; ++x) {
            const int i = AddBenchGridRoom(*map, x, y);
            Vec4 q = {0, 0, 0, 1};
            Vec4 p = {200.0f * x + 100, 200.0f * y + 100, 50, 0};
            int c = map->AddContent(q, -1, 0, p, q, 0);
            map->GetContent(c)->uid = uint32_t(500000 + i);
            UidTableAdd(kUidContent, map->GetContent(c)->uid, c);
            ++map->m_triggers.count[a];
            map->m_triggers.GrowToCount(a, 16);
            AreaTrigger* t = map->m_triggers.At(a, map->m_triggers.count[a] - 1);
            *t = {};
            t->boxMin = {p.x - 20, p.y - 20, 0, 0}, t->boxMax = {p.x + 20, p.y + 20, 100, 0};
            ++map->m_lights.count[a];
            map->m_lights.GrowToCount(a, 16);
            ZWLight* l = map->m_lights.At(a, map->m_lights.count[a] - 1);
            *l = {};
            l->position = {p.x, p.y, 150, 0}, l->radius = 150;
        }
    map->RebuildEdges();
    return map;
}

void BM_EditThenResolveLinks(benchmark::State& state) {
    auto map = MakeAct();
    uint32_t k = 0;
    double seconds = 0;
    for (auto _ : state) {
        // One edit: a content item moves to another room.
        ZWContent* c = map->GetContent(int(k++ % uint32_t(map->GetContentCount())));
        c->savedPosition.x = float((k * 7919) % 9000) + 50.0f;
        auto t0 = std::chrono::steady_clock::now();
        map->ResolveLinks();
        map->BuildRectGrid();
        seconds += Seconds(t0);
    }
    double perEdit = seconds / double(state.iterations());
    state.counters["rects"] = map->GetRectCount();
    state.counters["ratio_to_frame"] = perEdit > 0 ? (1.0 / 60.0) / perEdit : 0;
}
BENCHMARK(BM_EditThenResolveLinks)->Unit(benchmark::kMillisecond);

struct Placement {
    Vec3 lo, hi;
};
std::vector<Placement> g_objects;
int PlacementOf(uint32_t handle, Vec3& a, Vec3& b) {
    if (handle < 1 || handle > g_objects.size()) return 0;
    a = g_objects[handle - 1].lo, b = g_objects[handle - 1].hi;
    return 2;
}

void BM_BoundsTreeQuery(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(1);
    map->EnableRectGrid();
    // One region of 72 rooms of mixed heights: eight blocks of 3 x 3 rooms, 1,500 units apart, as
    // the compartments of a deck joined by long doors.
    int region = -1;
    for (int block = 0; block < 8; ++block)
        for (int j = 0; j < 9; ++j) {
            float x0 = 2400.0f * float(block % 4) + 300.0f * float(j % 3), y0 = 2400.0f * float(block / 4) + 300.0f * float(j / 3);
            int i = map->AddRect(1, MakeVec3(x0, y0, 0), MakeVec3(x0 + 300, y0 + 300, 100.0f + 100.0f * float(j % 4)));
            if (region < 0) region = map->AddRegionWithRect(i);
            else map->AddRectToRegion(region, i);
            map->GetRect(i)->region = region;
        }
    map->BuildRectGrid();
    map->BuildRegionBoundsTree(region);
    ZWRegion* r = map->GetRegion(region);
    g_ZWModelServices.getPlacement = PlacementOf;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, 9600), y(0, 4800), z(0, 400), s(5, 60);
    g_objects.clear();
    for (int i = 0; i < 4000; ++i) {
        // Objects stand in the rooms.
        const ZWRect* room = map->GetRect(int(rng() % uint32_t(map->GetRectCount())));
        Vec3 c = MakeVec3(room->x1 + std::fmod(x(rng), 300.0f), room->y1 + std::fmod(y(rng), 300.0f), z(rng) * 0.25f);
        float h = s(rng);
        g_objects.push_back({MakeVec3(c.x - h, c.y - h, c.z - h), MakeVec3(c.x + h, c.y + h, c.z + h)});
        int k = r->SetItem(6, int32_t(i + 1), uint32_t(i));
        map->UpdateObjectInRegionTree(region, k);
    }
    std::vector<int32_t> out(4096);
    double treeSeconds = 0, scanSeconds = 0;
    int64_t found = 0;
    for (auto _ : state) {
        Vec3 c = MakeVec3(x(rng), y(rng), z(rng));
        Vec3 lo = MakeVec3(c.x - 150, c.y - 150, c.z - 100), hi = MakeVec3(c.x + 150, c.y + 150, c.z + 100);
        auto t0 = std::chrono::steady_clock::now();
        found += map->CollectTreeObjects(region, lo, hi, out.data(), int(out.size()));
        treeSeconds += Seconds(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        int n = 0;
        for (int k = 0; k < r->items.Count(); ++k) {
            Vec3 a, b;
            if (PlacementOf(uint32_t(r->items.At(k)->value), a, b) && a.x <= hi.x && b.x >= lo.x && a.y <= hi.y &&
                b.y >= lo.y && a.z <= hi.z && b.z >= lo.z)
                out[size_t(n++ % 4096)] = k;
        }
        benchmark::DoNotOptimize(n);
        scanSeconds += Seconds(t1);
        state.ResumeTiming();
    }
    state.counters["items"] = r->boundsTree.Count();
    state.counters["found_per_query"] = double(found) / double(state.iterations());
    state.counters["ratio_to_scan"] = treeSeconds > 0 ? scanSeconds / treeSeconds : 0;
    g_ZWModelServices.getPlacement = nullptr;
    map->ClearContents();
}
BENCHMARK(BM_BoundsTreeQuery);

}  // namespace

BENCHMARK_MAIN();
