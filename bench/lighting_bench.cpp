// Per-object light lists and view light lists. UpdateObjectLightList over 2,000 model instances against the 256
// table lights, on an unchanged frame and after one light moved, and BuildViewLightList over all 448 records
// (256 table lights, 192 active slots), each against a plain baseline that tests every light against every object
// each frame without stamps (the counter "ratio_to_plain" is list time over baseline time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"
#include "render/lighting/omni_lights.h"
#include "render/view.h"

namespace {

constexpr int kInstances = 2000;

struct Scene {
    std::vector<ModelInstanceHandle> handles;
    std::vector<KLLight> active = std::vector<KLLight>(kActiveLightSlots);
};

Scene& TheScene() {
    static Scene* scene = nullptr;
    if (scene) return *scene;
    scene = new Scene;
    InitModelInstanceTable(kInstances + 16);
    ResetLightSet();
    // 256 omni lights on a grid of rooms, each reaching a few dozen instances.
    for (int i = 0; i < kLightSetRecords; ++i) {
        LightRecord& l = g_LightSet.records[i];
        l.InitKind(kLightOmni);
        l.SetPlacement({float(i % 16) * 400.0f, float(i / 16) * 400.0f, -250.0f, 1}, {1, 1, 1, 1}, {1, 0.9f, 0.8f, 1},
                       {0, 0, 1, 0}, 50.0f, 450.0f);
        l.Enable(1);
    }
    for (int i = 0; i < kInstances; ++i) {
        const ModelInstanceHandle h = CreateModelInstance();
        ModelInstanceRecord* r = GetModelInstance(h);
        for (int k = 0; k < 3; ++k) r->boxMin[k] = -30.0f, r->boxMax[k] = 30.0f;
        r->sphere = {0, 0, 0, 52};
        SetModelInstancePosition(h, {float(i % 50) * 128.0f, float(i / 50) * 160.0f, -30.0f, 1});
        scene->handles.push_back(h);
    }
    for (int i = 0; i < kActiveLightSlots; ++i) {
        KLLight& l = scene->active[size_t(i)];
        l.InitKind(kLightOmni);
        l.SetPlacement({float(i) * 30.0f, 2000.0f, -100.0f, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 10, 200);
        l.SetActive(1);
    }
    SetViewCamera(MakeVec3(3000, -2000, -800), MakeVec3(3000, 3000, 0), MakeVec3(0, 0, -1));
    for (ModelInstanceHandle h : scene->handles) GatherModelInstanceLights(h);
    return *scene;
}

// Every light against every instance, each frame, keeping the strongest eight by influence.
int PlainFrame(const Scene& scene) {
    int chosen = 0;
    for (ModelInstanceHandle h : scene.handles) {
        const ModelInstanceRecord* r = GetModelInstance(h);
        const Vec3 p = MakeVec3(r->position.x, r->position.y, r->position.z);
        const Vec3 lo = MakeVec3(p.x - 30, p.y - 30, p.z - 30), hi = MakeVec3(p.x + 30, p.y + 30, p.z + 30);
        int best[8] = {}, n = 0;
        for (const LightRecord& l : g_LightSet.records) {
            const int influence = TestLightReach(l, &hi, &lo, p, 52.0f, nullptr, nullptr);
            if (!influence) continue;
            if (n < 8) best[n++] = influence;
            else
                for (int& b : best)
                    if (influence > b) {
                        b = influence;
                        break;
                    }
        }
        chosen += n;
    }
    return chosen;
}

template <typename F>
double Seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ObjectLightLists(benchmark::State& state) {
    Scene& scene = TheScene();
    const bool moved = state.range(0) != 0;
    double listTime = 0.0, plainTime = 0.0;
    int sink = 0;
    for (auto _ : state) {
        if (moved) g_LightSet.records[37].SetPosition(g_LightSet.records[37].position), g_LightSet.records[37].Touch();
        listTime += Seconds([&] {
            for (ModelInstanceHandle h : scene.handles) GatherModelInstanceLights(h);
        });
        plainTime += Seconds([&] { sink += PlainFrame(scene); });
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_plain"] = plainTime > 0.0 ? listTime / plainTime : 0.0;
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_ObjectLightLists)->Arg(0)->Arg(1)->ArgName("one_light_moved")->Unit(benchmark::kMicrosecond);

void BM_ViewLightList(benchmark::State& state) {
    TheScene();
    static ViewLightState view;
    InitViewLightState(view);
    // InitViewLightState empties the active slots; the scene's lights take them again.
    for (KLLight& l : TheScene().active) l.registered = 0, l.SetActive(1);
    view.viewWidth = 1280;
    double listTime = 0.0, plainTime = 0.0;
    int sink = 0;
    for (auto _ : state) {
        listTime += Seconds([&] { BuildViewLightList(view); });
        plainTime += Seconds([&] {
            for (const LightRecord& l : g_LightSet.records)
                sink += IsSphereInViewFrustum(MakeVec3(l.position.x, l.position.y, l.position.z), l.outerRadius);
            for (KLLight* l : ActiveLights)
                if (l) sink += IsSphereInViewFrustum(MakeVec3(l->position.x, l->position.y, l->position.z), l->outerRadius);
        });
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ratio_to_plain"] = plainTime > 0.0 ? listTime / plainTime : 0.0;
    state.counters["lights_listed"] = double(view.lightCount);
    state.SetItemsProcessed(state.iterations() * (kLightSetRecords + kActiveLightSlots));
}
BENCHMARK(BM_ViewLightList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
