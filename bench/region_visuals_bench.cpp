// Region visuals: portal visibility queries from 100 cameras on a 200-region act against a plain walk of the same
// regions through their doors (the counter "ratio_to_door_walk" is query time over walk time), and decal
// projection onto a 10,000-vertex part against one pass that only brings its vertices into decal space
// ("ratio_to_vertex_pass"). The vertex pass is the projection's first step and cannot lose.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/world/streaming/act_grid.h"
#include "tests/world/streaming/wall_mesh.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/region_walk.h"
#include "world/streaming/region_visibility.h"
#include "world/streaming/streaming_model_services.h"
#include "world/streaming/world_decals.h"

namespace {

struct Camera {
    Vec3 eye, forward;
};

struct Act {
    std::unique_ptr<ZWMap> map;
    std::vector<Camera> cameras;
};

Act& TheAct() {
    static Act act;
    if (act.map) return act;
    act.map.reset(new ZWMap);
    act.map->SelectArea(0);
    BuildActGrid(*act.map, 20, 10);
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 100; ++i) {
        float a = next() * 6.2831853f;
        act.cameras.push_back({MakeVec3(20.0f + next() * 3960.0f, 20.0f + next() * 1960.0f, 40.0f + next() * 120.0f),
                               MakeVec3(std::cos(a), std::sin(a), 0.0f)});
    }
    return act;
}

void Query(VisibilityWalker& walker, const Camera& c, VisibilitySet& set) {
    VisibilityQuery q = {};
    BuildViewVolume(c.eye, c.forward, MakeVec3(0, 0, 1), 0.6f, 0.45f, q.volume);
    q.eye = {c.eye.x, c.eye.y, c.eye.z, 1.0f};
    q.flags = kVisRegionWalk | kVisRegions;
    set.Clear();
    RunVisibilityQuery(walker, q, set);
}

void Walk(Act& act, const Camera& c, ZWRegionWalkList& list) {
    ZWRegionWalkRequest req = {};
    int rect = act.map->FindRectAtPoint(c.eye, 0.0f, 0.0f);
    req.seeds[0] = {act.map->GetRectRegion(rect), 0, 1, 0, 0};
    req.seedCount = 1;
    req.maxDepth = 3;
    list.count = 0;
    GatherConnectedRegions(*act.map, req, list);
}

void BM_RunVisibilityQuery(benchmark::State& state) {
    Act& act = TheAct();
    VisibilityWalker walker = {act.map.get(), 1};
    static VisibilitySet set;
    ZWRegionWalkList list;
    double queryTime = 0.0, walkTime = 0.0;
    int64_t seen = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const Camera& c : act.cameras) {
            Query(walker, c, set);
            seen += set.regionCount;
        }
        auto t1 = std::chrono::steady_clock::now();
        for (const Camera& c : act.cameras) Walk(act, c, list);
        auto t2 = std::chrono::steady_clock::now();
        queryTime += std::chrono::duration<double>(t1 - t0).count();
        walkTime += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(list.count);
    }
    state.counters["ratio_to_door_walk"] = walkTime > 0.0 ? queryTime / walkTime : 0.0;
    state.counters["regions_per_query"] = double(seen) / double(state.iterations() * 100);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RunVisibilityQuery)->Unit(benchmark::kMicrosecond);

WallMesh g_wall;
int Alive(int32_t) { return 1; }
int Matrix(int32_t, Matrix4& m) {
    Matrix4Identity(m);
    return 1;
}
int Mesh(int32_t, StreamingMesh& out) {
    g_wall.Fill(out);
    return 1;
}

void BM_DecalProjection(benchmark::State& state) {
    BuildTriangleSoupWall(g_wall, 3333, 2000.0f);  // 9,999 vertices and indices
    g_StreamingModelServices.isAlive = Alive;
    g_StreamingModelServices.getMatrix = Matrix;
    g_StreamingModelServices.getMesh = Mesh;
    InitWorldDecals();
    ClearWorldMaterials();
    ZWMapMaterial m = {};
    ZWSetName(m.name, sizeof m.name, "blood");
    for (int k = 0; k < 5; ++k) m.halfExtents[k][0] = m.halfExtents[k][1] = 40.0f, m.halfExtents[k][2] = 10.0f;
    AddWorldMaterial(m);
    double projectTime = 0.0, passTime = 0.0;
    float sink = 0.0f;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ClearAllWorldMaterialDecals();
        QueueStaticBatchEntry({0, 0, 1, 0}, {0, -1, 0, 0}, {1000, 0, 1000, 1}, 1.0f, 0, 0, 1, 0, 0, 0, -1);
        UpdateWorldDecals();
        auto t1 = std::chrono::steady_clock::now();
        // The baseline: every vertex into the decal's frame, nothing else.
        const Vec3 side = MakeVec3(1, 0, 0), second = MakeVec3(0, 0, 1), normal = MakeVec3(0, -1, 0);
        for (size_t v = 0; v < g_wall.positions.size(); v += 3) {
            Vec3 d = MakeVec3(g_wall.positions[v] - 1000.0f, g_wall.positions[v + 1], g_wall.positions[v + 2] - 1000.0f);
            sink += Vec3Dot(d, side) + Vec3Dot(d, second) + Vec3Dot(d, normal);
        }
        auto t2 = std::chrono::steady_clock::now();
        projectTime += std::chrono::duration<double>(t1 - t0).count();
        passTime += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_vertex_pass"] = passTime > 0.0 ? projectTime / passTime : 0.0;
    state.counters["decal_vertices"] = double(GetWorldMaterial(0) ? GetWorldMaterial(0)->vertexCount : 0);
    ClearWorldMaterials();
    FreeDecalScratch();
}
BENCHMARK(BM_DecalProjection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
