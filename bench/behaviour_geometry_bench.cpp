// The behaviour utilities' clearance probes where characters stand in the rooms of a meshed generated act (its 64
// rooms' floors and walls as region collision; it stands in for the demo act: only the collision is needed): from
// each room's centre, isSpaceClear ahead (nine upward rays that all miss) and a probeGrid of nine rays down onto
// the floor that must all hit.
//   BehaviourProbes: "ratio_to_plain_rays" is the probes' time over that of the same 18 segments cast one by one
//   through the physics world with a closest-hit collector (what the geometry layer costs on top of its rays).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_walled_act.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_world.h"

namespace {

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

constexpr uint32_t kProbeLayer = 21;
const Vec4 kAhead{1.0f, 0.0f, 0.0f, 0.0f};
const Vec4 kNear{0.25f, -0.25f, 0.0f, 0.0f}, kFar{-0.25f, -0.75f, 0.0f, 0.0f};
constexpr float kBase = 0.3f, kTop = 1.8f, kGridHeight = 0.5f, kDrop = 1.0f;

struct Stand {
    Vec4 position;                          // physics units, on the floor
    std::vector<std::pair<Vec3, Vec3>> segments;  // the 18 rays of the two probes
};

// The probes' own segments: the grid from the far corner to the near one in the frame at P along D.
void AddSegments(Stand& s, float height, float rise) {
    const Vec4& p = s.position;
    const Vec3 side = MakeVec3(-kAhead.y, kAhead.x, 0.0f);  // up x D
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j) {
            const float x = kFar.x + 0.25f * float(i), y = kFar.y + 0.25f * float(j);
            const Vec3 at = MakeVec3(p.x + x * side.x - y * kAhead.x, p.y + x * side.y - y * kAhead.y, p.z + height);
            s.segments.push_back({at, MakeVec3(at.x, at.y, at.z + rise)});
        }
}

std::vector<Stand>& Stands() {
    static std::vector<Stand> stands;
    static std::unique_ptr<ZWMap> map;
    if (map) return stands;
    map.reset(new ZWMap);
    StartWalledActPhysics(*map, 11, 64);
    PhysWorld* world = GetPhysicsWorld();
    for (int i = 0; i < map->GetRectCount() && stands.size() < 32; ++i) {
        const ZWRect* r = map->GetRect(i);
        const Vec3 floor = GameToPhysics(MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base));
        Stand s{Vec4{floor.x, floor.y, floor.z, 0.0f}, {}};
        // Only where both probes cast all nine rays: clear ahead, floor under every grid point.
        if (!hkABIBehavUtils::isSpaceClear(kTop, world, s.position, kAhead, kBase)) continue;
        if (!hkABIBehavUtils::probeGrid(2, Vec4{kNear.x, kNear.y, kGridHeight, 0}, Vec4{kFar.x, kFar.y, kGridHeight, 0},
                                        world, kProbeLayer, s.position, kAhead, Vec4{0, 0, -kDrop, 0}, true))
            continue;
        AddSegments(s, kBase, kTop - kBase);
        AddSegments(s, kGridHeight, -kDrop);
        stands.push_back(std::move(s));
    }
    return stands;
}

void BM_BehaviourProbes(benchmark::State& state) {
    std::vector<Stand>& stands = Stands();
    PhysWorld* world = GetPhysicsWorld();
    if (stands.empty()) {
        state.SkipWithError("no room of the act has a clear stand");
        return;
    }
    double probeSeconds = 0, plainSeconds = 0;
    int64_t answers = 0, hits = 0;
    for (auto _ : state) {
        PhysicsReadScope read;
        auto t0 = std::chrono::steady_clock::now();
        for (const Stand& s : stands) {
            answers += hkABIBehavUtils::isSpaceClear(kTop, world, s.position, kAhead, kBase);
            answers += hkABIBehavUtils::probeGrid(2, Vec4{kNear.x, kNear.y, kGridHeight, 0},
                                                  Vec4{kFar.x, kFar.y, kGridHeight, 0}, world, kProbeLayer, s.position,
                                                  kAhead, Vec4{0, 0, -kDrop, 0}, true);
        }
        probeSeconds += Since(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        for (const Stand& s : stands)
            for (const auto& [from, to] : s.segments) {
                PhysClosestRayCollector c;
                world->CastRay(PhysRayInput{from, to, kProbeLayer}, c);
                hits += c.HasHit();
            }
        plainSeconds += Since(t1);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(answers);
    benchmark::DoNotOptimize(hits);
    const double probes = double(state.iterations()) * double(stands.size()) * 2.0;
    state.counters["stands"] = double(stands.size());
    state.counters["us_per_probe"] = probes > 0 ? probeSeconds / probes * 1e6 : 0.0;
    state.counters["ratio_to_plain_rays"] = plainSeconds > 0 ? probeSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_BehaviourProbes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
