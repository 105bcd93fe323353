// Electric arcs and light shafts on the null device. UpdateArcs plus RenderArcs for 64 type-0 bolts (one strip for
// every bolt) and RenderVolumetricLights for 16 shafts (the shared states set through the state cache), each
// against the same geometry drawn with one draw call per segment and per shaft, its states set on the device for
// every draw (the counter "ratio_to_plain" is effect time over baseline time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/core/file_layer.h"
#include "render/batch/bolt_generator.h"
#include "render/device_user.h"
#include "render/lighting/effects/electric_arcs.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/lighting/effects/light_shafts.h"
#include "render/renderer_init.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "render/volumetric_light.h"
#include "tests/render/small_renderer_settings.h"

namespace {

struct Scene {
    Scene() {
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "qentara_light_effects_bench";
        std::filesystem::create_directories(work);
        std::filesystem::current_path(work);
        SetDataRoot(std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().c_str());
        InitRenderer(SmallRendererSettings());
        KLTextureManager::CreateDefaultTextures();
        InitShaderBuilder();
        InitStandardVertexFormats();
        SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
        InitArcs();
        InitVolumetricLightShaders();
        for (int i = 0; i < kVolumetricLightCount; ++i) {
            VolumetricLightParams p = {};
            p.origin = {600, float(i) * 40 - 320, -200, 1};
            p.target = {600, float(i) * 40 - 320, 100, 1};
            p.originHalfWidth = 4, p.farHalfWidth = 30, p.lengthFraction = 1;
            p.originColour = p.farColour = 0xFF808080u;
            p.variant = kShaftDepthSoften;
            VolumetricLightHandle h;
            CreateVolumetricLight(&h, p);
        }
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

void SetDrawStates(GfxDevice* d) {
    d->SetRenderState(kGfxRsSrcBlend, kGfxBlendOne);
    d->SetRenderState(kGfxRsDestBlend, kGfxBlendOne);
    d->SetRenderState(kGfxRsZWriteEnable, 0);
    d->SetRenderState(kGfxRsZEnable, 1);
    d->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    d->SetRenderState(kGfxRsAlphaBlendEnable, 1);
}

void BM_Arcs(benchmark::State& state) {
    TheScene();
    GfxDevice* d = MainDevice.device;
    double effect = 0.0, plain = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        InitArcs();
        for (int i = 0; i < kArcBolts && i < 64; ++i) {
            ArcType& t = *GetArcType(0);
            t.lengthMin = t.lengthMax = 300;  // 64 bolts share the 4096 segments
            CreateArcBolt(0, 1.0f, MakeVec3(700, float(i % 8) * 40 - 160, -float(i / 8) * 30), MakeVec3(700, 0, 200));
        }
        state.ResumeTiming();
        effect += Seconds([] {
            UpdateArcs();
            RenderArcs();
        });
        // The same ribbons, one draw of its six vertices (four triangles) per segment, states set each time.
        const int32_t n = Arcs.vertexCount;
        plain += Seconds([&] {
            for (int32_t v = 0; v + 6 <= n; v += 6) {
                SetDrawStates(d);
                d->DrawPrimitiveUP(kGfxPtTriangleStrip, 4, &Arcs.vertices[v], sizeof(ArcVertex));
            }
        });
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["ratio_to_plain"] = plain > 0.0 ? effect / plain : 0.0;
}
BENCHMARK(BM_Arcs)->Unit(benchmark::kMicrosecond);

void BM_Shafts(benchmark::State& state) {
    TheScene();
    // The shaft shader of the softened variant, and the constants every shaft sets.
    const char* names[7];
    ShaderKey key;
    const int32_t n = ShaftVariantFragments(kShaftDepthSoften, names);
    for (int32_t i = 0; i < n; ++i) key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(names[i])));
    KLCompiledShader* shader = KLShaderBuilder::FindOrCreateShader(key);
    const int32_t wvp = GetShaderConstantId("g_wvp"), modulation = GetShaderConstantId("g_diffuseMapModulation");
    const int32_t ambient = GetShaderConstantId("g_ambientColour"), iProj = GetShaderConstantId("g_iProjMat");
    const int32_t depth = GetShaderConstantId("s_DepthBuffer");
    GfxDevice* d = MainDevice.device;
    double effect = 0.0, plain = 0.0;
    for (auto _ : state) {
        effect += Seconds([] { RenderVolumetricLights(); });
        plain += Seconds([&] {
            const Vec3 camera = CameraPosition();
            Matrix4 vp;
            Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
            for (int32_t k = 0; k < VolumetricLights.inUseCount; ++k) {
                const int32_t i = VolumetricLights.inUse[k];
                const VolumetricLight* l = GetVolumetricLight(VolumetricLights.records[i].generation, i);
                Vec3 c[4];
                if (!l || !BuildShaftQuad(*l, camera, c)) continue;
                ShaftVertex v[4] = {};
                for (int j = 0; j < 4; ++j) v[j].x = c[j].x, v[j].y = c[j].y, v[j].z = c[j].z, v[j].colour = l->originColour;
                // Each shaft on its own: its shader bound, its constants and states set on the device.
                SetDrawStates(d);
                d->SetRenderState(kGfxRsAlphaTestEnable, 0);
                if (shader) {
                    KLShaderBuilder::BindShader(d, shader);
                    const float one[4] = {1, 1, 1, 1};
                    shader->vertexConstants.SetMatrix(wvp, &vp.m[0][0]);
                    shader->pixelConstants.SetFloat(modulation, 0, one);
                    shader->pixelConstants.SetFloat(ambient, 0, one);
                    shader->pixelConstants.SetMatrix(iProj, &vp.m[0][0]);
                    shader->pixelConstants.SetTexture(GetSceneDepthTarget(), depth, 0);
                }
                d->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, v, sizeof(ShaftVertex));
            }
        });
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["ratio_to_plain"] = plain > 0.0 ? effect / plain : 0.0;
}
BENCHMARK(BM_Shafts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
