// The navigation mesh on a full region: a 9 x 9 grid of rooms joined by corridors, one region
// whose room and corridor corners fill the 896-waypoint table and the 895-edge table. FindPath's
// search against a binary-heap A* over the same graph (counter: the A*'s time over ours),
// segment and ray tests per second, one full region build (the stall a build on the main thread
// causes), and a rebuild of the AI's own mesh as a task on a worker while this thread keeps asking
// paths as the game update does. The later build stages and the manager: navmesh_stages_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <queue>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_region_meshes.h"
#include "app/core/engine_locks.h"
#include "bench/bench_corridor_grid.h"
#include "world/map.h"

namespace {

constexpr int kCells = kCorridorGridCells;
constexpr float kCell = kCorridorGridCell;

ZWMap* Map() {
    static std::unique_ptr<ZWMap> map;
    if (map) return map.get();
    map.reset(new ZWMap);
    BuildCorridorGrid(*map);
    return map.get();
}

CNavMesh* Mesh() {
    static std::unique_ptr<CNavMesh> mesh;
    if (!mesh) {
        mesh.reset(new CNavMesh);
        NavMesh::BuildRegionMesh(*mesh, *Map(), 0, 0);
    }
    return mesh.get();
}

Vec3 Offset(const NavWaypoint& w) { return Vec3Add(w.position, w.pathOffset); }

// The same search with std::priority_queue (lazy deletion) and heap-allocated nodes: the start
// set and the goal as the mesh's own search takes them; the cost to the goal, -1 when missed.
float BinaryHeapSearch(const CNavMesh& mesh, const Vec3& s, const Vec3& e, int g, int w) {
    int n = mesh.m_waypointCount;
    std::vector<float> gCost(size_t(n), 1e30f);
    std::vector<int> parent(size_t(n), -1);
    std::vector<char> closed(size_t(n), 0);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    for (int i = 0; i < n; ++i) {
        const NavWaypoint& wp = *mesh.m_waypoints[i];
        if (i != w && !mesh.IsSegmentClear(nullptr, Offset(wp), s)) continue;
        gCost[size_t(i)] = SegmentLength(s, wp.position);
        open.push({gCost[size_t(i)] + SegmentLength(wp.position, e), i});
    }
    while (!open.empty()) {
        int cur = open.top().second;
        open.pop();
        if (closed[size_t(cur)]) continue;
        if (cur == g) return gCost[size_t(g)];
        closed[size_t(cur)] = 1;
        const NavWaypoint& wp = *mesh.m_waypoints[cur];
        for (int k = 0; k < kNavLinkSlots && wp.links[k]; ++k) {
            int j = wp.links[k]->index;
            if (closed[size_t(j)]) continue;
            float cost = gCost[size_t(cur)] + SegmentLength(wp.position, wp.links[k]->position);
            if (cost > gCost[size_t(j)]) continue;
            gCost[size_t(j)] = cost;
            parent[size_t(j)] = cur;
            open.push({cost + SegmentLength(wp.links[k]->position, e), j});
        }
    }
    return -1.0f;
}

// From the first room to the waypoint farthest from it, or to no goal waypoint at all: the
// search then closes every node it can reach, its worst case.
struct Query {
    Vec3 s, e;
    int g, w;
};
Query MakeQuery(const CNavMesh& mesh, bool reachable) {
    Query q = {MakeVec3(60, 60, 300), MakeVec3(0, 0, 300), -1, -1};
    float best = -1;
    for (int i = 0; i < mesh.m_waypointCount; ++i) {
        const Vec3& p = mesh.m_waypoints[i]->position;
        if (p.x + p.y > best) best = p.x + p.y, q.e = MakeVec3(p.x - 5.0f, p.y - 5.0f, 300);
    }
    q.g = reachable ? mesh.FindNearestReachableWaypoint(1, q.e) : -1;
    q.w = mesh.FindNearestReachableWaypoint(1, q.s);
    return q;
}

void Search(benchmark::State& state, bool reachable) {
    const CNavMesh& mesh = *Mesh();
    Query q = MakeQuery(mesh, reachable);
    double ours = 0, heap = 0;
    static NavSearchNode nodes[kNavWaypointSlots];
    float cost = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        NavSearchResult r = mesh.SearchWaypoints(q.s, q.e, nullptr, q.g, q.w, 0, nodes);
        auto t1 = std::chrono::steady_clock::now();
        baseline = BinaryHeapSearch(mesh, q.s, q.e, q.g, q.w);
        auto t2 = std::chrono::steady_clock::now();
        cost = r.reachedGoal ? nodes[q.g].g : -1.0f;
        ours += std::chrono::duration<double>(t1 - t0).count();
        heap += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio_to_binary_heap"] = ours > 0 ? heap / ours : 0;
    state.counters["same_cost"] = std::fabs(cost - baseline) <= 1e-3f * std::fabs(baseline) ? 1 : 0;
    state.counters["cost"] = cost;
    state.counters["waypoints"] = mesh.m_waypointCount;
    state.counters["edges"] = mesh.m_edgeCount;
}
void BM_FindPathSearch(benchmark::State& state) { Search(state, true); }
void BM_FindPathSearchUnreachable(benchmark::State& state) { Search(state, false); }
BENCHMARK(BM_FindPathSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindPathSearchUnreachable)->Unit(benchmark::kMicrosecond);

void BM_FindPath(benchmark::State& state) {
    const CNavMesh& mesh = *Mesh();
    Query q = MakeQuery(mesh, true);
    NavPath path;
    for (auto _ : state) benchmark::DoNotOptimize(mesh.FindPath(NavPathRequest{q.s, q.e, 0, 0.0f}, path));
    state.counters["points"] = path.Count();
}
BENCHMARK(BM_FindPath)->Unit(benchmark::kMicrosecond);

// Segments from the middle of one room to the middle of another a few rooms on.
Vec3 RoomPoint(uint32_t k) {
    return MakeVec3(kCell * float(k % kCells) + 120.0f, kCell * float((k / kCells) % kCells) + 120.0f, 300.0f);
}

void BM_IsSegmentClear(benchmark::State& state) {
    const CNavMesh& mesh = *Mesh();
    uint32_t k = 0;
    for (auto _ : state) {
        ++k;
        benchmark::DoNotOptimize(mesh.IsSegmentClear(nullptr, RoomPoint(k * 7919u), RoomPoint(k * 7919u + (k % 3) + 1)));
    }
    state.counters["tests_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IsSegmentClear);

void BM_TestRay(benchmark::State& state) {
    CNavMesh& mesh = *Mesh();
    uint32_t k = 0;
    for (auto _ : state) {
        ++k;
        benchmark::DoNotOptimize(mesh.TestRay(RoomPoint(k * 7919u), RoomPoint(k * 7919u + (k % 3) + 1), 0, 0, 1.0f, nullptr));
    }
    state.counters["rays_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TestRay);

void BM_RegionBuild(benchmark::State& state) {
    ZWMap* map = Map();
    CNavMesh mesh;
    for (auto _ : state) NavMesh::BuildRegionMesh(mesh, *map, 0, 0);
    state.counters["waypoints"] = mesh.m_waypointCount;
    state.counters["edges"] = mesh.m_edgeCount;
}
BENCHMARK(BM_RegionBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The AI's mesh over this map rebuilt on a worker, while this thread, as the main thread, asks a path
// of the current mesh under MapLock as the game update does and publishes the new one once complete. Counters: "rebuild_ms" from
// the request until published; "caller_ms" this thread's own time in requesting and publishing, and
// "caller_share" its part of the rebuild (the build on the calling thread is 1); "query_ms_idle" a
// path query with no build running and "longest_query_ms" the longest during the rebuild (it waits
// while the mesh is built, holding MapLock for its build); "queries_during".
void BM_RebuildOnWorker(benchmark::State& state) {
    ZWMap* map = Map();
    BuildNavMeshes(*map);
    Query q = MakeQuery(*GetAINavMesh(), true);
    auto ask = [&] {
        ScopedLock lock(MapLock);
        NavPath path;
        return GetAINavMesh()->FindPath(NavPathRequest{q.s, q.e, 0, 0.0f}, path);
    };
    constexpr int kIdleQueries = 20;
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kIdleQueries; ++i) benchmark::DoNotOptimize(ask());
    double idle = Since(t) / kIdleQueries;
    double rebuild = 0, caller = 0, longest = 0;
    int64_t during = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RequestNavMeshBuild(*map);
        caller += Since(t0);
        for (int published = 0; !published;) {
            auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ask());
            longest = std::max(longest, Since(t1));
            ++during;
            auto t2 = std::chrono::steady_clock::now();
            published = PublishNavMeshes();
            caller += Since(t2);
        }
        rebuild += Since(t0);
    }
    double n = double(state.iterations());
    state.counters["rebuild_ms"] = rebuild / n * 1e3;
    state.counters["caller_ms"] = caller / n * 1e3;
    state.counters["caller_share"] = rebuild > 0 ? caller / rebuild : 0;
    state.counters["query_ms_idle"] = idle * 1e3;
    state.counters["longest_query_ms"] = longest * 1e3;
    state.counters["queries_during"] = double(during) / n;
    ReleaseNavMeshes();
}
BENCHMARK(BM_RebuildOnWorker)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
