// FindPath through the AI's service manager, as the controllers ask it: a request, the manager's steps until the
// query's worker on its own "AIServiceTask" list has finished, the result read and released. Two graphs: the demo
// act's area 0 (every region of it in one mesh, as a team's mesh covers its zones), from the player's start in room 1
// to the guard's post in room 2, and the navigation benches' 9 x 9
// corridor grid, whose 896 waypoints are some 16 times the demo's. The baseline is a plain A* (binary heap, straight
// distance as its estimate) over the same waypoint graph between the waypoints nearest the two points: the counters
// are the time per query (the round trip and the worker's own time) and their ratios to the A*.
// Also the path following's edge test on the same two meshes (`CAIController::IsOutsideEdges`, four axis probes
// through the path hooks, which the flight's point search runs for up to 50 candidates in one frame), against the
// same decision from one plain pass over the edges that casts the four rays together (`CNavMesh::CastAxisRays`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <queue>
#include <thread>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/path_follow.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/team_manager.h"
#include "app/core/task.h"
#include "bench/bench_corridor_grid.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

struct Graph {
    std::unique_ptr<QenMap> map;
    CNavMesh mesh;
    TeamNavInfo info;
    CCindralTeamManager team;
    CharacterController body;
    CActor* asker = nullptr;
    Vec3 from = {}, to = {};
};

void Finish(Graph& g, const Vec3& from, const Vec3& to) {
    g.info.mesh = &g.mesh;
    g.team.m_pNavMeshBuffers = new TeamNavMeshBuffers{&g.mesh, g.mesh.m_coveredRegionCount, g.mesh.m_waypointCount, &g.info};
    g.team.m_bActivation = CTeamManager::kTeamActive;
    g.asker = CreateNpcActor(ActorType_Cindral, "bench asker", 0);
    g.asker->m_pController->SetTeam(&g.team);
    g.asker->m_pController->SetCharacter(&g.body);
    g.asker->SetPosition(from, true);
    g.from = from, g.to = to;
}

Graph& DemoGraph() {
    static Graph* g = nullptr;
    if (g) return *g;
    g = new Graph;
    g->map.reset(new QenMap);
    static const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWLoadActData(*g->map, act.data(), act.size(), 0);
    g->map->SelectArea(0);
    g_ZWLiveMap = g->map.get();
    int32_t regions[kNavCoveredRegionSlots];
    int n = 0;
    for (int r = 0; r < g->map->GetRegionCount() && n < kNavCoveredRegionSlots; ++r) regions[n++] = r;
    g->mesh.SetMap(g->map.get());
    NavMesh::BuildCoveredRegions(g->mesh, regions, n);
    g->mesh.LinkWaypoints();
    NavMesh::BuildDoorsAndNeighbours(g->mesh);
    // From where the player starts in room 1 to the guard's post in room 2, through the door.
    Finish(*g, MakeVec3(40.0f, 0.0f, 80.0f), MakeVec3(700.0f, 320.0f, 0.0f));
    return *g;
}

Graph& GridGraph() {
    static Graph* g = nullptr;
    if (g) return *g;
    g = new Graph;
    g->map.reset(new QenMap);
    BuildCorridorGrid(*g->map);
    g_ZWLiveMap = g->map.get();
    NavMesh::BuildRegionMesh(g->mesh, *g->map, 0, 0);
    const float far = (kCorridorGridCells - 1) * kCorridorGridCell + 120.0f;
    Finish(*g, MakeVec3(120.0f, 120.0f, 300.0f), MakeVec3(far, far, 300.0f));
    return *g;
}

// The plain A*: the waypoint graph's links, their lengths as costs; the number of waypoints on the route.
int PlainAStar(const CNavMesh& mesh, int start, int goal, std::vector<float>& g, std::vector<int>& parent) {
    const int n = mesh.m_waypointCount;
    g.assign(size_t(n), 1e30f);
    parent.assign(size_t(n), -1);
    const Vec3 target = mesh.m_waypoints[goal]->position;
    auto h = [&](int i) { return SegmentLength(mesh.m_waypoints[i]->position, target); };
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    g[size_t(start)] = 0.0f;
    open.push({h(start), start});
    while (!open.empty()) {
        auto [f, i] = open.top();
        open.pop();
        if (i == goal) break;
        if (f - h(i) > g[size_t(i)] + 1e-3f) continue;
        const NavWaypoint& w = *mesh.m_waypoints[i];
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k) {
            const int j = w.links[k]->index;
            const float next = g[size_t(i)] + SegmentLength(w.position, w.links[k]->position);
            if (next < g[size_t(j)]) g[size_t(j)] = next, parent[size_t(j)] = i, open.push({next + h(j), j});
        }
    }
    int count = 0;
    for (int i = goal; i >= 0; i = parent[size_t(i)]) ++count;
    return count;
}

void Run(benchmark::State& state, Graph& g) {
    KSLTaskScheduler::StartWorkers();
    CServiceManager& m = GetAIServiceManager();
    m.Reset();
    m.ResetCounters();
    PathRequest request = {};
    request.start = ServicePoint(g.from);
    request.goal = ServicePoint(g.to);
    const int start = g.mesh.FindNearestWaypoint(g.from.x, g.from.y, g.from.z);
    const int goal = g.mesh.FindNearestWaypoint(g.to.x, g.to.y, g.to.z);
    std::vector<float> cost;
    std::vector<int> parent;
    std::vector<Vec4> path;
    double roundTrip = 0, plain = 0;
    size_t points = 0;
    int route = 0, found = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int32_t id = m.RequestFindPath(request, g.asker);
        while (!m.IsFinished(id)) {
            m.Update();
            if (!m.IsFinished(id)) std::this_thread::yield();
        }
        int32_t status = 0;
        m.GetFindPathResult(id, &status, &path);
        m.Release(id);
        m.Update();
        const auto t1 = std::chrono::steady_clock::now();
        route = PlainAStar(g.mesh, start, goal, cost, parent);
        const auto t2 = std::chrono::steady_clock::now();
        roundTrip += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
        points = path.size();
        found = status == Status_Complete;
    }
    m.WaitAndFreeAll();
    const ServiceCounters& c = m.Counters();
    const double n = double(state.iterations());
    const double worker = c.served ? c.workSeconds / double(c.served) : 0.0;
    state.counters["us_per_query"] = n > 0 ? roundTrip / n * 1e6 : 0;
    state.counters["us_on_worker"] = worker * 1e6;
    state.counters["us_per_astar"] = n > 0 ? plain / n * 1e6 : 0;
    state.counters["ratio_to_astar"] = plain > 0 ? roundTrip / plain : 0;
    state.counters["worker_ratio_to_astar"] = plain > 0 && n > 0 ? worker / (plain / n) : 0;
    state.counters["found"] = found;
    state.counters["path_points"] = double(points);
    state.counters["astar_route"] = route;
    state.counters["waypoints"] = g.mesh.m_waypointCount;
}

// The plain form: one pass for the four rays, then the probes' rule (an edge each way, none whose normal points the
// probe's way unless the point lies on it).
bool PlainOutside(const CNavMesh& mesh, int region, const Vec3& p) {
    int edges[4];
    uint8_t exact[4];
    mesh.CastAxisRays(exact, region, edges, p);
    for (int axis = 0; axis < 4; ++axis) {
        const NavEdge* e = mesh.GetEdge(edges[axis]);
        if (!e) return true;
        const float n = axis < 2 ? e->normal.x : e->normal.y;
        if ((axis % 2 == 0 ? n < 0.0f : n > 0.0f) && !exact[axis]) return true;
    }
    return false;
}

void RunEdgeTest(benchmark::State& state, Graph& g) {
    FillAIPathHooks();
    const CAIController& c = *g.asker->m_pController;
    const Vec3 p = g.from;
    const int region = g.asker->m_iRegion;
    double probed = 0, plain = 0;
    int agree = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool a = c.IsOutsideEdges(region, p);
        const auto t1 = std::chrono::steady_clock::now();
        const bool b = PlainOutside(g.mesh, region, p);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        agree &= a == b;
        probed += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["us_per_test"] = n > 0 ? probed / n * 1e6 : 0;
    state.counters["us_plain"] = n > 0 ? plain / n * 1e6 : 0;
    state.counters["ratio_to_plain"] = plain > 0 ? probed / plain : 0;
    state.counters["agree"] = agree;
    state.counters["edges"] = g.mesh.m_edgeCount;
}

void BM_ServiceFindPathDemoAct(benchmark::State& state) { Run(state, DemoGraph()); }
void BM_EdgeTestDemoAct(benchmark::State& state) { RunEdgeTest(state, DemoGraph()); }
void BM_EdgeTestCorridorGrid(benchmark::State& state) { RunEdgeTest(state, GridGraph()); }
void BM_ServiceFindPathCorridorGrid(benchmark::State& state) { Run(state, GridGraph()); }

}  // namespace

BENCHMARK(BM_ServiceFindPathDemoAct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceFindPathCorridorGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EdgeTestDemoAct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EdgeTestCorridorGrid)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
