// The tactical cover searches on a full region: the 9 x 9 grid of rooms joined by corridors (the navigation bench's
// map), every wall an opening, so the region's 896-waypoint graph has 360 opening edges. The
// soldier stands in the middle room, the threat in the last; its team patrols every rectangle. Physics lines are
// answered by a stand-in that blocks every line halfway (so each edge passes the sight tests and the searches do
// their whole walk) and the cost of a real ray is left out: what is timed is the searches' own work. The baseline is
// a plain Dijkstra (binary heap) over the same graph from the soldier's waypoint with the same cost, the link's
// length: the counter is the search's time over the Dijkstra's. The grid's rooms have only inner corners, so the
// flank's retreat walks all its candidates to their peek tests and refuses them (found 0): its whole walk is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <queue>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactical_search.h"
#include "ai/tactics/team_manager.h"
#include "bench/bench_corridor_grid.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr int kCells = kCorridorGridCells;
constexpr float kCell = kCorridorGridCell;
constexpr uint32_t kZoneUid = 77001;

// Every wall an opening: its map edge carries the opening flag.
void OpeningWall(ZWMap& map, int e) { map.GetEdge(e)->flags |= 1u; }

int BlockedHalfway(const Vec3& start, const Vec3& direction, float length, uint32_t, const void*, int,
                   GameRayHit* out) {
    if (out) {
        *out = GameRayHit{};
        out->kind = kGameRayHitStatic;
        out->point = Vec3Add(start, Vec3Scale(direction, length * 0.5f));
        out->fraction = 0.5f, out->distance = length * 0.5f;
    }
    return 1;
}

struct World {
    std::unique_ptr<QenMap> map;
    CNavMesh mesh;
    TeamNavInfo info;
    CCindralTeamManager team;
    CActor* soldier = nullptr;
    Vec3 threat = {};
};

World& GetWorld() {
    static World* w = nullptr;
    if (w) return *w;
    w = new World;
    w->map.reset(new QenMap);
    QenMap& map = *w->map;
    BuildCorridorGrid(map, OpeningWall);
    ZWZone zone = {};
    zone.uid = kZoneUid;
    for (int i = 0; i < map.GetRectCount(); ++i) zone.items.PushBack(map.GetRect(i)->uid);
    UidTableAdd(kUidZone, kZoneUid, map.m_zones[1].PushBack(zone));
    QenTeamRecord record;
    record.patrolZones = {kZoneUid};
    map.CurrentGameArea()->teams.push_back(record);
    g_ZWLiveMap = &map;
    NavMesh::BuildRegionMesh(w->mesh, map, 0, 0);
    w->info.mesh = &w->mesh;
    BuildTeamPois(w->info);
    w->team.m_iTeamRecord = 0;
    w->team.m_pNavMeshBuffers = new TeamNavMeshBuffers{&w->mesh, 1, w->mesh.m_waypointCount, &w->info};
    w->team.m_bActivation = CTeamManager::kTeamActive;
    GetActorManager()->Reset();
    w->soldier = CreateNpcActor(ActorType_Cindral, "bench soldier", 0);
    w->soldier->m_pController->SetTeam(&w->team);
    w->soldier->SetPosition(MakeVec3(4 * kCell + 120.0f, 4 * kCell + 120.0f, 300.0f), true);
    w->soldier->m_pController->m_pCoverEdge = w->mesh.m_openingEdgeCount ? w->mesh.m_openingEdges[0] : nullptr;
    w->threat = MakeVec3((kCells - 1) * kCell + 120.0f, (kCells - 1) * kCell + 120.0f, 300.0f);
    SetGameRayCastHook(BlockedHalfway);
    return *w;
}

// Every waypoint's cost from the start over the links, by their lengths; the number reached.
int Dijkstra(const CNavMesh& mesh, int start, std::vector<float>& cost) {
    const int n = mesh.m_waypointCount;
    cost.assign(size_t(n), 1e30f);
    using Item = std::pair<float, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    cost[size_t(start)] = 0.0f;
    open.push({0.0f, start});
    int reached = 0;
    while (!open.empty()) {
        auto [c, i] = open.top();
        open.pop();
        if (c > cost[size_t(i)]) continue;
        ++reached;
        const NavWaypoint& w = *mesh.m_waypoints[i];
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k) {
            const int j = w.links[k]->index;
            const float next = c + SegmentLength(w.position, w.links[k]->position);
            if (next < cost[size_t(j)]) cost[size_t(j)] = next, open.push({next, j});
        }
    }
    return reached;
}

template <class Search>
void Run(benchmark::State& state, Search search) {
    World& w = GetWorld();
    const Vec3 p = w.soldier->m_vPosition;
    const int start = w.mesh.FindNearestWaypoint(p.x, p.y, p.z);
    std::vector<float> cost;
    double ours = 0, plain = 0;
    int found = 0, reached = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        found = search(w) ? 1 : 0;
        auto t1 = std::chrono::steady_clock::now();
        reached = Dijkstra(w.mesh, start, cost);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["us_per_query"] = n > 0 ? ours / n * 1e6 : 0;
    state.counters["us_per_dijkstra"] = n > 0 ? plain / n * 1e6 : 0;
    state.counters["ratio_to_dijkstra"] = plain > 0 ? ours / plain : 0;
    state.counters["found"] = found;
    state.counters["waypoints"] = w.mesh.m_waypointCount;
    state.counters["reached"] = reached;
    state.counters["opening_edges"] = w.mesh.m_openingEdgeCount;
}

void BM_FindCoverNearPoint(benchmark::State& state) {
    Run(state, [](World& w) {
        const NavWaypoint* wp = nullptr;
        const NavEdge* e = nullptr;
        float d = 0;
        return FindCoverNearPoint(&w.info, &wp, &e, w.soldier, &d, false, w.soldier->m_vPosition, w.threat);
    });
}
BENCHMARK(BM_FindCoverNearPoint)->Unit(benchmark::kMicrosecond);

void BM_FindFlankCover(benchmark::State& state) {
    bool side = false;
    Run(state, [&](World& w) {
        side = !side;
        return FindFlankCover(w.soldier->m_vPosition, w.threat, &w.info, w.soldier, side);
    });
}
BENCHMARK(BM_FindFlankCover)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
