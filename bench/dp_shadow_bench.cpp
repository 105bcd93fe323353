// The omni shadows' caster choice: CollectDualParaboloidCandidates over the 256 table lights, then the twelve faces
// of the six chosen lights each taking the casters of 2,000 model instances that are in reach and not wholly
// behind the face's plane, against a baseline that draws every caster into every face. A caster's draw is stood
// in for by the work a draw submission does on the main thread: the world-view matrix and the eight box corners
// through it. Counters: casters drawn a frame by each, and the time of the choice over the baseline's
// ("ratio_to_every_caster").
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "render/light_set.h"
#include "render/lighting/dp_shadows.h"
#include "render/lighting/view_volume.h"
#include "render/view.h"

namespace {

constexpr int kInstances = 2000;

struct Caster {
    Vec3 centre;
    float radius;
    Matrix4 world;
};

struct Scene {
    std::vector<Caster> casters;
};

Scene& TheScene() {
    static Scene* scene = nullptr;
    if (scene) return *scene;
    scene = new Scene;
    ResetLightSet();
    // A grid of rooms: 256 omni lights, every 16th casting a dual-paraboloid shadow.
    for (int i = 0; i < kLightSetRecords; ++i) {
        LightRecord& l = g_LightSet.records[i];
        l.InitKind(kLightOmni);
        l.SetPlacement({float(i % 16) * 400.0f, float(i / 16) * 400.0f, -250.0f, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                       {0, 0, 1, 0}, 50.0f, 450.0f);
        l.Enable(1);
        if (i % 16 == 5) l.shadowCast = kShadowCastDualParaboloid, l.shadowDirection = {0, 0, 1, 0};
    }
    for (int i = 0; i < kInstances; ++i) {
        Caster c;
        c.centre = MakeVec3(float(i % 50) * 128.0f, float(i / 50) * 160.0f, -30.0f);
        c.radius = 52.0f;
        Matrix4Identity(c.world);
        c.world.m[3][0] = c.centre.x, c.world.m[3][1] = c.centre.y, c.world.m[3][2] = c.centre.z;
        scene->casters.push_back(c);
    }
    SetViewCamera(MakeVec3(3000, -2000, -800), MakeVec3(3000, 3000, 0), MakeVec3(0, 0, -1));
    return *scene;
}

float Draw(const Caster& c, const Matrix4& view) {
    Matrix4 wv;
    Matrix4Multiply(wv, c.world, view);
    Vec3 corners[8];
    TransformBoxCorners(corners, wv, MakeVec3(-30, -30, -30), MakeVec3(30, 30, 30));
    return corners[7].z;
}

template <typename F>
double Seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DualParaboloidCasters(benchmark::State& state) {
    Scene& scene = TheScene();
    double chosenTime = 0.0, everyTime = 0.0;
    float sink = 0.0f;
    int chosenDraws = 0, everyDraws = 0;
    for (auto _ : state) {
        chosenDraws = everyDraws = 0;
        int32_t lights[kDualParaboloidMaps];
        int32_t count = 0;
        chosenTime += Seconds([&] {
            count = CollectDualParaboloidCandidates(lights);
            for (int32_t i = 0; i < count; ++i) {
                const LightRecord& l = g_LightSet.records[lights[i]];
                const Vec3 at = MakeVec3(l.position.x, l.position.y, l.position.z);
                for (float side : {1.0f, -1.0f}) {
                    const Vec3 forward = MakeVec3(0, 0, side);
                    for (const Caster& c : scene.casters)
                        if (IsCasterInFaceReach(at, forward, l.outerRadius, c.centre, c.radius)) {
                            sink += Draw(c, CurrentView.view);
                            ++chosenDraws;
                        }
                }
            }
        });
        everyTime += Seconds([&] {
            for (int32_t i = 0; i < count; ++i)
                for (int face = 0; face < 2; ++face)
                    for (const Caster& c : scene.casters) {
                        sink += Draw(c, CurrentView.view);
                        ++everyDraws;
                    }
        });
    }
    benchmark::DoNotOptimize(sink);
    state.counters["casters_drawn"] = double(chosenDraws);
    state.counters["every_caster_draws"] = double(everyDraws);
    state.counters["ratio_to_every_caster"] = everyTime > 0.0 ? chosenTime / everyTime : 0.0;
}
BENCHMARK(BM_DualParaboloidCasters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
