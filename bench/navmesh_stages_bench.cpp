// The later stages of a region build and the manager's rebuilds. One region's build with the
// obstacle and underwater stages against the static stage alone on the same region (counter: the
// full build's time over the static one's; the whole build holds the game-state lock, so it is the
// main thread's worst stall); the swim path search on a graph of about 2,000 swim points against a
// binary-heap A* over the same links from the same start set (counter: the A*'s time over ours);
// and the main thread's wait for the game-state lock per frame while the manager rebuilds the
// regions of a 500-rectangle act continuously on the task workers (mean and worst).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <queue>
#include <thread>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_water.h"
#include "app/core/engine_locks.h"
#include "models/instances/model_instance_table.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/water_surface.h"

namespace {

constexpr int kCells = 4;
constexpr float kCell = 400.0f;

float FloodedSurface(ZWMap&, const Vec3&) { return 150.0f; }

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One region: a 4 x 4 grid of rooms joined by open edges, a crate in each room, a water-volume
// trigger in every other room, all flooded 150 units deep.
ZWMap* RegionMap() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    map->SelectArea(1);
    ZWAsset* crate = map->GetAssetGroup(0)->assets.PushBack();
    crate->kind = 5, crate->flags = 1;
    InitModelInstanceTable(256);
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) {
            const float x = kCell * float(c), y = kCell * float(r);
            int i = map->AddRect();
            ZWRect* rect = map->GetRect(i);
            rect->x1 = x, rect->y1 = y, rect->x2 = x + kCell, rect->y2 = y + kCell;
            rect->base = 0.0f, rect->top = -300.0f, rect->uid = uint32_t(i + 1);
            rect->assetRef[0] = rect->assetRef[1] = 0;
            UidTableAdd(kUidRect, rect->uid, i);
            const bool open[4] = {c > 0, r > 0, c + 1 < kCells, r + 1 < kCells};
            for (int side = 0; side < 4; ++side) {
                int e = map->AddEdge(1, i, side, 0, 0, 0, 0);
                if (open[side]) map->GetEdge(e)->linkWord = -1;
            }
            int content = map->AddContent(Vec4{0, 0, -1, 0}, 0, 0, Vec4{x + 120, y + 150, 0, 0}, Vec4{1, 0, 0, 0}, 0);
            ZWContent* item = map->GetContent(content);
            item->uid = uint32_t(1000 + i);
            ModelInstanceHandle h = CreateModelInstance();
            ModelInstanceRecord* m = ResolveModelInstance(h);
            for (int a = 0; a < 3; ++a) m->boxMin[a] = -30.0f, m->boxMax[a] = 30.0f;
            item->modelInstance = uint32_t(h);
            UidTableAdd(kUidContent, item->uid, content);
            if ((r + c) % 2) continue;
            const int area = map->GetCurrentArea();
            if (area < 0 || area >= kZWMaxAreas) continue;
            ++map->m_triggers.count[area];
            AreaTrigger* t = map->m_triggers.GrowToCount(area, 16)
                                 ? map->m_triggers.At(area, map->m_triggers.count[area] - 1)
                                 : nullptr;
            if (!t) {
                --map->m_triggers.count[area];
                continue;
            }
            std::memset(static_cast<void*>(t), 0, sizeof *t);
            t->uid = uint32_t(2000 + i);
            t->boxMin = {x + 250, y + 250, -100, 0}, t->boxMax = {x + 330, y + 330, 0, 0};
            ZWSetName(t->name, sizeof t->name, "$sdx_2.");
            t->flags = 0x4000;
            t->linkWord = t->region = -1;
            UidTableAdd(kUidTrigger, t->uid, map->m_triggers.count[area] - 1);
        }
    for (int e = 0; e < map->GetEdgeCount(); ++e) map->GetEdge(e)->uid = uint32_t(100000 + e);
    map->RebuildEdges();
    map->SelectArea(-1);
    map->SelectArea(1);
    return map.get();
}

void BM_RegionBuildStages(benchmark::State& state) {
    ZWMap* map = RegionMap();
    g_WaterSurfaceHooks.surfaceHeight = FloodedSurface;
    CNavMesh mesh;
    double full = 0, alone = 0;
    for (auto _ : state) {
        NavMesh::InstallBuildStages();
        auto t0 = std::chrono::steady_clock::now();
        NavMesh::BuildRegionMesh(mesh, *map, 0, 0);
        full += Since(t0);
        NavMesh::g_NavBuildStages = {};
        auto t1 = std::chrono::steady_clock::now();
        NavMesh::BuildRegionMesh(mesh, *map, 0, 0);
        alone += Since(t1);
    }
    NavMesh::InstallBuildStages();
    NavMesh::BuildRegionMesh(mesh, *map, 0, 0);
    NavMesh::g_NavBuildStages = {};
    state.counters["ratio_to_static_stage"] = alone > 0 ? full / alone : 0;
    state.counters["full_build_ms"] = 1000.0 * full / double(state.iterations());
    state.counters["static_build_ms"] = 1000.0 * alone / double(state.iterations());
    state.counters["waypoints"] = mesh.m_waypointCount;
    state.counters["obstacle_waypoints"] = mesh.m_waypointCount - mesh.m_staticWaypointCount;
    state.counters["swim_points"] = mesh.m_swimPoints.Count();
    g_WaterSurfaceHooks = {};
}
BENCHMARK(BM_RegionBuildStages)->Unit(benchmark::kMillisecond)->Iterations(5);

// A flooded pool of 2,028 swim points on a 13 x 13 x 12 lattice, each linked to its neighbours
// along the three axes and the floor diagonals, with a wall volume across its middle between the
// search's two ends.
struct SwimGraph {
    std::unique_ptr<ZWMap> map;
    CNavMesh mesh;
};
SwimGraph& Graph() {
    static SwimGraph* graph = nullptr;
    if (graph) return *graph;
    graph = new SwimGraph;
    graph->map.reset(new ZWMap);
    ZWMap& map = *graph->map;
    map.SelectArea(1);
    int i = map.AddRect();
    ZWRect* r = map.GetRect(i);
    r->x1 = 0, r->y1 = 0, r->x2 = 2600, r->y2 = 2600, r->base = 0.0f, r->top = -1300.0f, r->uid = 1;
    UidTableAdd(kUidRect, 1, i);
    for (int side = 0; side < 4; ++side) map.AddEdge(1, i, side, 0, 0, 0, 0);
    for (int e = 0; e < map.GetEdgeCount(); ++e) map.GetEdge(e)->uid = uint32_t(100 + e);
    map.RebuildEdges();
    map.SelectArea(-1);
    map.SelectArea(1);
    CNavMesh& mesh = graph->mesh;
    mesh.SetMap(&map);
    NavWaterVolume* wall = mesh.m_waterVolumes.PushBack();
    std::memset(static_cast<void*>(wall), 0, sizeof *wall);
    wall->boxMin = MakeVec3(1290, 0, -1300), wall->boxMax = MakeVec3(1310, 2400, 0);
    const int n = 13, layers = 12;
    auto at = [&](int x, int y, int z) { return (z * n + y) * n + x; };
    for (int z = 0; z < layers; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                NavSwimPoint* s = mesh.m_swimPoints.PushBack();
                std::memset(static_cast<void*>(s), 0, sizeof *s);
                s->index = uint16_t(mesh.m_swimPoints.Count() - 1);
                s->position = MakeVec3(100.0f + 200.0f * float(x) + 3.0f * float(z), 100.0f + 200.0f * float(y),
                                       -50.0f - 100.0f * float(z) - 0.5f * float(x));
            }
    auto link = [&](int a, int b) {
        mesh.m_swimPoints.At(a)->links.PushBack(b);
        mesh.m_swimPoints.At(b)->links.PushBack(a);
    };
    for (int z = 0; z < layers; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (x + 1 < n) link(at(x, y, z), at(x + 1, y, z));
                if (y + 1 < n) link(at(x, y, z), at(x, y + 1, z));
                if (z + 1 < layers) link(at(x, y, z), at(x, y, z + 1));
                if (x + 1 < n && y + 1 < n) link(at(x, y, z), at(x + 1, y + 1, z));
            }
    return *graph;
}

// The baseline: the same start set, then an A* with std::priority_queue (lazy deletion) over the
// same links; the cost to the goal point, -1 when missed.
float BinaryHeapSwimSearch(const CNavMesh& mesh, const Vec3& s, const Vec3& e) {
    const int n = mesh.m_swimPoints.Count();
    const int goal = NavMesh::FindNearestSwimPoint(1, e, mesh);
    const int first = NavMesh::FindNearestSwimPoint(1, s, mesh);
    std::vector<float> g(size_t(n), 1e30f);
    std::vector<char> closed(size_t(n), 0);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    for (int i = 0; i < n; ++i) {
        const Vec3& p = mesh.m_swimPoints.At(i)->position;
        if (i != first && !NavMesh::IsSwimLineClear(mesh, s, p)) continue;
        g[size_t(i)] = SegmentLength(s, p);
        open.push({g[size_t(i)] + SegmentLength(p, e), i});
    }
    while (!open.empty()) {
        const int cur = open.top().second;
        open.pop();
        if (closed[size_t(cur)]) continue;
        if (cur == goal) return g[size_t(cur)];
        closed[size_t(cur)] = 1;
        const NavSwimPoint& p = *mesh.m_swimPoints.At(cur);
        for (int k = 0; k < p.links.Count(); ++k) {
            const int j = *p.links.At(k);
            if (closed[size_t(j)]) continue;
            const Vec3& q = mesh.m_swimPoints.At(j)->position;
            const float cost = g[size_t(cur)] + SegmentLength(p.position, q);
            if (cost > g[size_t(j)]) continue;
            g[size_t(j)] = cost;
            open.push({cost + SegmentLength(q, e), j});
        }
    }
    return -1.0f;
}

void BM_FindSwimPath(benchmark::State& state) {
    SwimGraph& graph = Graph();
    g_WaterSurfaceHooks.surfaceHeight = [](ZWMap&, const Vec3&) { return 1300.0f; };
    const Vec3 s = MakeVec3(150, 1250, -620), e = MakeVec3(2450, 1250, -610);
    double ours = 0, heap = 0;
    float baseline = 0;
    NavPath path;
    bool found = false;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        found = NavMesh::FindSwimPath(graph.mesh, path, NavPathRequest{s, e, 0, 0.0f});
        auto t1 = std::chrono::steady_clock::now();
        baseline = BinaryHeapSwimSearch(graph.mesh, s, e);
        ours += std::chrono::duration<double>(t1 - t0).count();
        heap += Since(t1);
    }
    state.counters["ratio_to_binary_heap"] = ours > 0 ? heap / ours : 0;
    state.counters["found"] = found ? 1 : 0;
    state.counters["baseline_cost"] = baseline;
    state.counters["swim_points"] = graph.mesh.m_swimPoints.Count();
    state.counters["points"] = path.Count();
    g_WaterSurfaceHooks = {};
}
BENCHMARK(BM_FindSwimPath)->Unit(benchmark::kMillisecond);

// Frames of a game update on the main thread: wait for the game-state lock, run the manager's
// update, leave the lock and spend 2 ms outside it (the frame's drawing), while the task workers
// rebuild the act's region meshes one after the other.
void BM_MapLockWaitWithRebuilds(benchmark::State& state) {
    static std::unique_ptr<ZWMap> map;
    if (!map) {
        map.reset(new ZWMap);
        ZWBuildRandomAct(*map, 5, 1, 500);
        map->SelectArea(0);
        map->RebuildEdges();
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->loaded = 1;
    }
    NavMesh::InstallBuildStages();
    QenAI::NavMeshManager manager;
    manager.SetMap(map.get());
    double total = 0, worst = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < 100; ++f) {
            auto t0 = std::chrono::steady_clock::now();
            {
                ScopedLock lock(MapLock);
                const double wait = Since(t0);
                total += wait, worst = std::fmax(worst, wait), ++frames;
                NavGame::RefreshActiveRegions(*map);
                manager.Update();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    manager.EndPlay();
    NavMesh::g_NavBuildStages = {};
    NavGame::ClearActiveRegions();
    state.counters["mean_wait_ms"] = frames ? 1000.0 * total / double(frames) : 0;
    state.counters["worst_wait_ms"] = 1000.0 * worst;
    state.counters["regions"] = map->GetRegionCount();
    state.counters["rectangles"] = map->GetRectCount();
}
BENCHMARK(BM_MapLockWaitWithRebuilds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
