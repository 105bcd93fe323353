// The decal layer's pick for 10,000 rays from inside the demo act's area 0 through the physics world (the
// rooms' floors, walls and doorways and room 1's crate), against the map's own editor ray list answering the
// same rays from the map records (counter "pick_ratio": the layer's time over the map list's; "picks_per_s"
// for the layer).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "editorlink/editor_exports.h"
#include "physics/decal_layer.h"
#include "physics/physics_world.h"
#include "tests/physics/decal_demo_world.h"

namespace {

constexpr int kRays = 10000;

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    std::vector<float> rays;  // start, unit direction
    Scene() {
        if (!LoadDecalDemoAct(*map)) std::abort();
        StartPhysicsWorld(map.get());
        if (BuildDecalDemoPhysics(*map) < 0) std::abort();
        std::mt19937 rng(108);
        std::uniform_real_distribution<float> x(20, 1180), y(20, 380), z(-280, -20), d(-1, 1);
        for (int i = 0; i < kRays; ++i) {
            Vec3 dir = MakeVec3(d(rng), d(rng), d(rng));
            if (Vec3Length(dir) < 0.1f) dir = MakeVec3(0, 0, 1);
            dir = Vec3Scale(dir, 1.0f / Vec3Length(dir));
            rays.insert(rays.end(), {x(rng), y(rng), z(rng), dir.x, dir.y, dir.z});
        }
    }
    ~Scene() { ResetPhysicsWorldForTests(); }
    int Picks() {
        int found = 0;
        ZWDecalSurface s;
        for (size_t i = 0; i < rays.size(); i += 6)
            found += GameDecalLayer().PickSurface(rays[i], rays[i + 1], rays[i + 2], rays[i + 3], rays[i + 4],
                                                  rays[i + 5], s);
        return found;
    }
    int Lists() {
        int found = 0;
        uint32_t codes[8];
        float distances[8];
        for (size_t i = 0; i < rays.size(); i += 6) {
            const Vec3 dir = MakeVec3(rays[i + 3], rays[i + 4], rays[i + 5]);
            found += ZWMapGetRayIntersectionList(MakeVec3(rays[i], rays[i + 1], rays[i + 2]), dir, codes, distances, 8,
                                                 0xFFFF) > 0;
        }
        return found;
    }
};

void BM_DecalLayerPick(benchmark::State& state) {
    Scene scene;
    int picked = 0, listed = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state, [&] { picked = scene.Picks(); }, [&] { listed = scene.Lists(); });
    state.counters["pick_ratio"] = s.Ratio();
    state.counters["picks_per_s"] = s.path > 0.0 ? double(kRays) * double(state.iterations()) / s.path : 0.0;
    state.counters["picked"] = picked;
    state.counters["listed"] = listed;
}
BENCHMARK(BM_DecalLayerPick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
