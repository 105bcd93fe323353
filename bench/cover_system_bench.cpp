// The cover query as the continual sensing asks it every step, in the demo's climbing hall (its low wall) and
// in the hall with 200 more cover boxes and 500 cover edges, against a plain nearest-segment search over the
// same boxes and edges: the ratio is what scoring, sorting and validating cost over finding the nearest.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "hkAbi/cover_system.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

struct Box {
    Vec4 min, max;
    Matrix4 world;
};
std::map<uint32_t, Box> g_boxes;

int BenchBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) {
    auto it = g_boxes.find(handle);
    if (it == g_boxes.end()) return 0;
    min = it->second.min, max = it->second.max, world = it->second.world;
    return 1;
}

// The cover system over the bench's boxes.
class BenchCoverSystem : public QenCoverSystem {
public:
    int ModelBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world) override {
        return BenchBox(handle, min, max, world);
    }
};

struct Hall {
    ZWMap map;
    ZWRegion* region = nullptr;
    PhysWorld* world = nullptr;
    BenchCoverSystem cover;

    explicit Hall(bool crowded) {
        ZWBuildDemoAct(map);
        map.SelectArea(0);
        map.RebuildEdges();
        const int rect = map.FindRectAtPoint(MakeVec3(100, 860, -270), map.m_defaultRangeLow, map.m_defaultRangeHigh);
        region = map.GetRegion(map.GetRectRegion(rect));
        region->modelsCreated = 1;
        region->content.Clear();
        region->edgeRefs.Clear();
        const int wall = map.FindIndexByUid(kUidContent, 2030);
        AddBox(wall, 100, 930, -300, 150);
        if (crowded) {
            const ZWContent* w = map.GetContent(wall);
            for (int k = 0; k < 200; ++k) {
                const int i = map.AddContent(w->orientationB, w->assetRef, 0, w->position, w->orientationA, 0);
                map.GetContent(i)->flags = 0;
                AddBox(i, 20.0f + float(k % 10) * 40.0f, 820.0f + float(k / 10) * 9.0f, -300, 15);
            }
            for (int k = 0; k < 500; ++k) {
                const int e = map.AddEdge();
                ZWEdge* edge = map.GetEdge(e);
                edge->Set(float(k % 25) * 16.0f, 12.0f, 0.0f, -40.0f, map.GetRect(rect), rect, k % 4);
                edge->flags |= 1u;
                edge->doorRecord = 0;
                edge->assetRef = -1;
                edge->neighbourRect = rect;
                region->edgeRefs.PushBack(e);
            }
        }
        world = PhysWorld::Create(PhysWorldSettings{});
        PhysGroupFilter* filter = CreateCollisionFilter(world);
        filter->Release();
        cover.map = &map;
        cover.CreatePhantoms(world);
    }
    ~Hall() { PhysWorld::Destroy(world); }
    void AddBox(int i, float x, float y, float z, float hx) {
        ZWContent* c = map.GetContent(i);
        c->modelInstance = uint32_t(9000 + i);
        Box b{{-hx, -20, -50, 0}, {hx, 20, 50, 0}, {}};
        b.world.m[0][0] = b.world.m[1][1] = b.world.m[2][2] = b.world.m[3][3] = 1.0f;
        b.world.m[3][0] = x, b.world.m[3][1] = y, b.world.m[3][2] = z;
        g_boxes[c->modelInstance] = b;
        region->content.PushBack(i);
    }

    // The same boxes' four sides and the same edges: the nearest segment's distance.
    float Nearest(const Vec4& q) {
        float best = 1e30f;
        const auto segment = [&](float ax, float ay, float bx, float by) {
            const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            float t = l2 > 0.0f ? ((q.x - ax) * dx + (q.y - ay) * dy) / l2 : 0.0f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            const float ex = ax + t * dx - q.x, ey = ay + t * dy - q.y;
            best = std::fmin(best, ex * ex + ey * ey);
        };
        for (int32_t i : region->content) {
            Vec4 mn, mx;
            Matrix4 w;
            if (!BenchBox(map.GetContent(i)->modelInstance, mn, mx, w)) continue;
            const float x0 = mn.x + w.m[3][0], x1 = mx.x + w.m[3][0], y0 = mn.y + w.m[3][1], y1 = mx.y + w.m[3][1];
            segment(x0, y0, x1, y0), segment(x1, y0, x1, y1), segment(x1, y1, x0, y1), segment(x0, y1, x0, y0);
        }
        for (int32_t e : region->edgeRefs) {
            Vec3 a, b;
            if (map.GetEdge(e)->GetEndpoints(a, b)) segment(a.x, a.y, b.x, b.y);
        }
        return std::sqrt(best);
    }
};

CoverQuery Continual(int step) {
    CoverQuery q;
    q.position = Vec4{1.0f + 0.01f * float(step % 50), 8.6f, 2.7f, 0.0f};
    q.direction = Vec4{0, 1, 0, 0};
    q.maxSurfaceAngle = 45.0f;
    q.maxDistance = 0.5f;
    q.ignoreApproachAngle = 1;
    q.maxApproachAngle = 60.0f;
    q.standOff = 0.23f;
    q.halfWidth = 0.45f;
    q.mode = kCoverSenseContinual;
    return q;
}

void Run(benchmark::State& state, bool crowded) {
    Hall hall(crowded);
    double coverSeconds = 0.0, nearestSeconds = 0.0;
    int step = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            CoverResult r;
            uint8_t found = 0;
            hall.cover.FindCover(found, Continual(step + i), r);
            sink += r.distance;
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            const CoverQuery q = Continual(step + i);
            sink += hall.Nearest(Vec4{q.position.x * 100.0f, q.position.y * 100.0f, 0, 0});
        }
        const auto t2 = std::chrono::steady_clock::now();
        coverSeconds += std::chrono::duration<double>(t1 - t0).count();
        nearestSeconds += std::chrono::duration<double>(t2 - t1).count();
        step += 100;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_nearest"] = benchmark::Counter(nearestSeconds > 0 ? coverSeconds / nearestSeconds : 0.0);
    g_boxes.clear();
}

void BM_ContinualCoverDemoHall(benchmark::State& state) { Run(state, false); }
void BM_ContinualCoverCrowdedHall(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_ContinualCoverDemoHall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContinualCoverCrowdedHall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
