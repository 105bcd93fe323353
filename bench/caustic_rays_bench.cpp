// The under-water light rays on the null device: DrawCausticRays for four ray lights and one water window (500 quads
// each, five strips) against a plain fill of the same vertices into a store and the same five indexed draws (the
// counter "ratio_to_plain" is pass time over baseline time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/core/file_layer.h"
#include "models/characters/caustic_rays.h"
#include "render/device_user.h"
#include "render/light_record.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "tests/render/small_renderer_settings.h"
#include "world/map.h"
#include "world/streaming/light_runtime.h"

namespace {

struct Scene {
    std::unique_ptr<ZWMap> map{new ZWMap};
    KLLight lights[4];
    Scene() {
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "qentara_caustic_rays_bench";
        std::filesystem::create_directories(work);
        std::filesystem::current_path(work);
        SetDataRoot(std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().c_str());
        InitRenderer(SmallRendererSettings());
        KLTextureManager::CreateDefaultTextures();
        InitShaderBuilder();
        InitStandardVertexFormats();
        SetViewCamera(MakeVec3(600, 0, -200), MakeVec3(-1, 0, 0), MakeVec3(0, 0, -1));
        InitCausticRays();
        map->SelectArea(0);
        map->SetRegionCount(1);
        ClearLightRuntime();
        for (int i = 0; i < 4; ++i) {
            map->m_lights.count[0]++;
            map->m_lights.GrowToCount(0, 16);
            ZWLight* l = map->m_lights.At(0, i);
            ZWMap::InitLightDefaults(*l);
            l->region = 0;
            l->flags = kZWLightRays;
            l->rayCast[kRayConeThreshold] = -2.0f;  // every table direction
            map->GetRegion(0)->lights.PushBack(i);
            lights[i].position = {float(i) * 100.0f - 150.0f, 0, -300, 1};
            lights[i].colour = {1, 1, 1, 1};
            lights[i].innerRadius = 50, lights[i].outerRadius = 200;
            GetLightRuntime(i)->pooled = &lights[i];
        }
        g_WaterWindowQueries.count = [] { return int32_t(1); };
        g_WaterWindowQueries.hasRecord = [](int32_t) { return int32_t(1); };
        g_WaterWindowQueries.intensity = [](int32_t) { return 0.8f; };
        g_WaterWindowQueries.centre = [](int32_t) { return MakeVec3(300, 0, -100); };
        g_WaterWindowQueries.halfSize = [](int32_t) { return MakeVec3(0, 50, 40); };
        g_WaterWindowQueries.normal = [](int32_t) { return MakeVec3(1, 0, 0); };
    }
};
Scene& TheScene() {
    static Scene* s = new Scene;
    return *s;
}

template <typename F>
double Seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CausticRays(benchmark::State& state) {
    Scene& scene = TheScene();
    const int32_t regions[1] = {0};
    DrawCausticRays(*scene.map, regions, 1, 0, 0);
    // The last strip's vertices, and a store of the pass's size to fill with them.
    const CausticRayState& s = CausticRays();
    std::vector<CausticRayVertex> source(s.vertices, s.vertices + 4 * kCausticRayCount);
    std::vector<CausticRayVertex> store(source.size());
    GfxDevice* d = MainDevice.device;
    double pass = 0.0, plain = 0.0;
    for (auto _ : state) {
        pass += Seconds([&] { DrawCausticRays(*scene.map, regions, 1, 0, 0); });
        plain += Seconds([&] {
            for (int k = 0; k < 5; ++k) {
                std::memcpy(store.data(), source.data(), store.size() * sizeof(CausticRayVertex));
                d->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, 4 * kCausticRayCount, 6 * kCausticRayCount - 2,
                                          s.indices, kGfxFmtIndex16, store.data(), sizeof(CausticRayVertex));
            }
        });
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["ratio_to_plain"] = plain > 0.0 ? pass / plain : 0.0;
}
BENCHMARK(BM_CausticRays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
