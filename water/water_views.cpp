// The water's two views: the scene drawn a second and a third time, small, into targets of their own before the
// main view draws. The reflection mirrors the camera about the smoothed water level; the refraction keeps the
// camera, so the surface samples it at its own screen position. Their models are the main view's, through the
// batch lists as the main view draws them, each part compiled by the view (water_view_compilers.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/ini_file.h"
#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/batch/render_batch.h"
#include "render/device_user.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/lighting/game/npc_outlines.h"
#include "render/lighting/omni_lights.h"
#include "render/lighting/particles/psys.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/screen_quads.h"
#include "render/view.h"
#include "water/water_frame.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_view_models.h"
#include "water/water_view_passes.h"
#include "water/water_visuals.h"
#include "world/map.h"
#include "world/streaming/world_decals.h"

WaterViewPassHooks g_WaterViewPassHooks;

namespace {

constexpr uint32_t kFormatD24S8 = 75;

// The views' submission values: the reflection compiles its models' parts into batches of pass 1, the
// refraction into pass 2 (the main view keeps pass 0), each drawn without the visibility test and without its
// attached instances (3).
constexpr ModelDrawSubmission kReflectionSubmission{1, kSubmitNoVisibilityTest | kSubmitWithoutChildren};
constexpr ModelDrawSubmission kRefractionSubmission{2, kSubmitNoVisibilityTest | kSubmitWithoutChildren};

KLTextureDescription TargetDescription(int32_t w, int32_t h, int32_t msaa, uint32_t format) {
    KLTextureDescription d;
    d.poolKey = kTexturePoolKeyOwn;
    d.width = uint32_t(std::clamp(w, 1, 4096));
    d.height = uint32_t(std::clamp(h, 1, 4096));
    d.multiSample = uint32_t(std::clamp(msaa, 0, 16));
    d.format = format;
    d.levels = 1;
    d.source = kTexSourceParameters;
    return d;
}

// halve: a scaled scene (the low render preset) takes the view at half the size each way, as it takes the scene;
// the settings file's sizes still win.
int CreateView(QenWaterViewRender& v, const char* prefix, int32_t defaultWidth, int32_t defaultHeight, bool halve) {
    if (v.created) return 1;
    const bool half = halve && SceneIsScaled();
    char key[64];
    std::snprintf(key, sizeof key, "%smapwidth", prefix);
    v.width = GetIniSetting("qenta.water", key, half ? defaultWidth / 2 : defaultWidth);
    std::snprintf(key, sizeof key, "%smapheight", prefix);
    v.height = GetIniSetting("qenta.water", key, half ? defaultHeight / 2 : defaultHeight);
    std::snprintf(key, sizeof key, "%smapmsaa", prefix);
    v.multiSample = GetIniSetting("qenta.water", key, 4);
    v.texture = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kWaterColourFormat));
    v.depth = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kFormatD24S8));
    v.target = KLRenderTarget();
    v.target.SetColourTexture(0, &v.texture, 0);
    v.target.SetDepthTexture(v.depth);
    // The view's deferred renderer draws on the view's own depth (the refraction's is sampled by the surfaces,
    // the reflection's clips the view passes) and lights into the view's texture; on the low preset its omni
    // lights go through a light buffer of half its size, as the main view's do.
    v.deferred.CreateTargets(
        KLDeferredViewDesc(7 | kDeferredViewHalfLights, v.width, v.height, v.multiSample, &v.depth));
    v.deferred.SetOutputTexture(v.texture, nullptr);
    v.created = 1;
    return 1;
}

// The refraction's mask target: the surfaces' depth (D24S8, sampled by the refraction's models) and a colour.
void CreateMaskTarget(QenWaterRefractionRender& v) {
    if (v.maskCreated) return;
    v.maskDepth = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kFormatD24S8));
    v.maskColour = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kWaterColourFormat));
    v.maskTarget = KLRenderTarget();
    v.maskTarget.SetDepthTexture(v.maskDepth);
    v.maskTarget.SetColourTexture(0, &v.maskColour, 0);
    v.maskCreated = 1;
}

// The console values of one view's debug quad, registered on first use.
struct DebugQuadValues {
    explicit DebugQuadValues(const char* view)
        : show(Name(view, "show"), 0.0f), width(Name(view, "width"), 256.0f), height(Name(view, "height"), 256.0f),
          x(Name(view, "x"), 64.0f), y(Name(view, "y"), 64.0f) {}
    static const char* Name(const char* view, const char* what) {
        static char names[16][48];
        static int next = 0;
        char* n = names[next++ % 16];
        std::snprintf(n, 48, "qenta.%smap_%s", view, what);
        return n;
    }
    KSLConsoleFloat show, width, height, x, y;
};
DebugQuadValues& ReflectionQuad() {
    static DebugQuadValues* v = new DebugQuadValues("reflection");
    return *v;
}
DebugQuadValues& RefractionQuad() {
    static DebugQuadValues* v = new DebugQuadValues("refraction");
    return *v;
}
KSLConsoleFloat& ReflectionDistanceScale() {
    static KSLConsoleFloat* v = new KSLConsoleFloat("qenta.reflection_distance_scale", 200.0f);
    return *v;
}

void DrawDebugQuad(DebugQuadValues& q, QenWaterViewRender& v) {
    if (q.show.value == 0.0f || !v.created) return;
    DrawScreenQuad(q.x.value, q.y.value, q.width.value, q.height.value, 0.0f, v.texture.GetTextureHandle(),
                   0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, 0x200);
}

void StoreMatrices(QenWaterViewRender& v) {
    v.projection = CurrentView.projection;
    Matrix4Invert(CurrentView.projection, v.inverseProjection);
    Matrix4Multiply(v.viewProjection, CurrentView.view, CurrentView.projection);
}

// The shader of the mask passes: the surface's positions through "g_wvp", one colour.
KLCompiledShader* MaskShader() {
    static uint32_t generation = ~0u;
    static KLCompiledShader* shader = nullptr;
    if (generation != ShaderBuilderGeneration.load()) {
        generation = ShaderBuilderGeneration.load();
        shader = nullptr;
        ShaderKey key;
        bool complete = true;
        for (const char* f : {"position_transform.frg", "write_colour.frg"}) {
            const int id = KLShaderBuilder::LoadFragment(f);
            complete = complete && id > 0;
            key.AddFeature(uint32_t(id));
        }
        key.SetParam(KLShaderBuilder::GetDefineId("_TexCoordUsage"), 0);
        if (complete) shader = KLShaderBuilder::FindOrCreateShader(key);
    }
    return shader;
}

// Binds the mask shader with the view-projection for the surfaces (identity world); 0 without the shader.
int BindMaskShader(const Matrix4& viewProjection) {
    KLCompiledShader* shader = MaskShader();
    if (!shader || !MainDevice.device) return 0;
    KLShaderBuilder::BindShader(MainDevice.device, shader);
    Matrix4 t;
    Matrix4Transpose(viewProjection, t);
    shader->vertexConstants.SetFloats(4, GetShaderConstantId("g_wvp"), 0, &t.m[0][0]);
    return 1;
}

// The water-mask pass: the surfaces in view into the mask target (its depth the surfaces' depth, sampled by
// the refraction's models; its colour cleared white), cull and clip planes off.
void DrawWaterMask(QenWaterVisuals& visuals, QenWaterRefractionRender& v) {
    KLClearRecord clear;
    clear.flags = 3;
    for (float& c : clear.colour) c = 1.0f;
    clear.depth = 1.0f;
    clear.stencil = 0;
    if (v.maskTarget.Begin(clear) != kGfxOk) return;
    SetRenderStateCached(kRsClipPlaneEnable, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    if (BindMaskShader(v.viewProjection)) v.maskedMeshes = visuals.DrawMeshes(1);
    v.maskTarget.End(0);
}

// The water's pixels of the refraction view get 0x80 in its stencil (the surfaces drawn without culling, no
// depth or colour written), for the passes after the models.
void MarkWaterStencil(QenWaterVisuals& visuals, QenWaterRefractionRender& v) {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kGfxRsStencilRef, 0x80);
    SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpReplace);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    // No target takes colour: the mask shader writes only the first, which a g-buffer's others must not see.
    for (uint32_t s : {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2, kGfxRsColorWriteEnable3})
        SetRenderStateCached(s, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    if (BindMaskShader(v.viewProjection)) v.stencilMeshes = visuals.DrawMeshes(0);
    for (uint32_t s : {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2, kGfxRsColorWriteEnable3})
        SetRenderStateCached(s, 15);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
}

// The surface bends its refraction sample by at most this fraction of the view: its bend (the wave maps' slopes,
// 1.5 at most, and a ripple's eighth) times the surface's bend parameter in thousandths of the image.
float SurfaceSampleBend(const QenWaterVisuals& visuals) {
    return 4.0f * std::fabs(visuals.surfaceParams[1] * 0.05f) * 0.001f;
}

// The refraction's pixels the surfaces can sample this frame; off (the whole view) when they cover it.
void FindSampledRect(const QenWaterVisuals& visuals, QenWaterRefractionRender& v) {
    constexpr int kBoxes = 32;
    Vec3 lo[kBoxes], hi[kBoxes];
    const int count = visuals.DrawnMeshBoxes(lo, hi, kBoxes);
    GfxRect& r = v.sampledRect;
    v.sampledRectOn = WaterSampleRect(lo, hi, count, v.viewProjection, v.width, v.height,
                                      SurfaceSampleBend(visuals), r) &&
                      (r.left > 0 || r.top > 0 || r.right < v.width || r.bottom < v.height);
}

// The scissor of the refraction's passes while its rectangle is on.
void ClipToSampledRect(const QenWaterViewRender& v, bool reflection, bool on) {
    if (reflection) return;
    const auto& r = static_cast<const QenWaterRefractionRender&>(v);  // the refraction's own view
    if (!r.sampledRectOn || !MainDevice.device) return;
    if (on) MainDevice.device->SetScissorRect(&r.sampledRect);
    SetRenderStateCached(kGfxRsScissorTestEnable, on ? 1 : 0);
}

// The particle systems of layer 8 whose place lies in a region the main view sees this frame.
int ParticleSystemInViewRegions(const Vec4& centre, float) {
    ZWMap* map = GetLiveMap();
    const QenGameView* view = CurrentGameView;
    if (!map || !view) return 0;
    const ZWRect* rect = map->GetRect(map->FindRectAtFocus(MakeVec3(centre.x, centre.y, centre.z)));
    if (!rect || rect->region < 0) return 0;
    const int32_t n = std::min(view->regionCount, kGameViewRegions);
    for (int32_t i = 0; i < n; ++i)
        if (view->regions[i] == rect->region) return 1;
    return 0;
}

// The view's particle layers over its lit image: the reflection's layer 6 in the mirrored view, then, with the
// camera's own view (its image still mirrored in x, as the reflection's is), layer 8, the systems that mirror
// themselves about their own height, of the regions in view; the refraction's layer 7.
void RenderViewParticles(QenWaterViewRender& v, bool reflection) {
    if (!reflection) {
        KLPSysMgr::RenderLayer(7, 1, 0xFFFFFFFFu, nullptr);
        return;
    }
    KLPSysMgr::RenderLayer(6, 1, 0xFFFFFFFFu, nullptr);
    const Matrix4 projection = CurrentView.projection;
    MirrorView(v.planeHeight);
    CurrentView.projection = projection;
    KLPSysMgr::RenderLayer(8, 1, 0xFFFFFFFFu, ParticleSystemInViewRegions);
}

// What the refraction draws over its lit image: the held device's screen (pass 5) with the view's g-buffer and
// light target, then the outlined characters of the main view's outline list (as its last outline step left it)
// with the view's own projection.
void DrawRefractionOverlays(QenWaterViewRender& v, bool lit) {
    if (g_WaterViewPassHooks.drawDeviceIntoView) {
        KLTextureObjectBase* const* gbuffer = lit ? v.deferred.GBufferTextures() : nullptr;
        KLRenderTargetBase* target = lit ? static_cast<KLRenderTargetBase*>(&v.deferred.GetLightTarget()) : &v.target;
        g_WaterViewPassHooks.drawDeviceIntoView(gbuffer, target, 5);
    }
    v.outlinedModels += uint32_t(RenderNpcOutlines(g_NpcOutlineList, v.projection, 1.0f));
}

std::vector<uint32_t>& ChosenModels() {
    static std::vector<uint32_t> chosen;
    return chosen;
}

// The view's models into its target, through the batch lists as the main view's g-buffer pass draws them
// (their albedo into the view's colour), then the forward and glass lists. The reflection clips every model at
// the water plane (the side the camera is on kept); the refraction marks the water's pixels in the stencil.
void DrawScene(QenWaterVisuals& visuals, QenWaterViewRender& v, const char* mark, bool reflection,
               const Vec3& normal, uint32_t lightLayers) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(ThreadTimeline::Main(), mark);
    // Lit as the main view is: the view's own g-buffer, then its light pass over the lights of its layers.
    const bool lit = MainDeferredRenderer().IsActive() && DeferredLightingOn() && v.deferred.IsActive();
    const uint32_t passMask = LightPassMask;
    if (lit) {
        LightPassMask = lightLayers;
        v.deferred.SetOutputTexture(v.texture, nullptr);
        v.deferred.BeginGBuffer(RenderClearParams{3, {0, 0, 0, 0}, 1.0f, 0});
    } else {
        KLClearRecord clear;
        clear.flags = 3;
        if (v.target.Begin(clear) != kGfxOk) return;
    }
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    // After the clear: the refraction's models, lights and the passes over its lit image only where the surfaces
    // sample it.
    ClipToSampledRect(v, reflection, true);
    if (!reflection) MarkWaterStencil(visuals, *static_cast<QenWaterRefractionRender*>(&v));
    const int32_t gbuffer = ModelShading.deferredGBuffer;
    ModelShading.deferredGBuffer = lit ? 1 : 0;
    BeginSceneSubmission();
    ++ModelViewFrame;
    RegisterModelShading();
    // The refraction takes every model of the list: its water-side test knows only the water at the eye, so a
    // camera below a neighbouring room's surface (looking up into it through a door) would lose what it sees.
    std::vector<uint32_t>& chosen = ChosenModels();
    if (reflection) {
        v.testedModels += uint32_t(SelectWaterViewModels(visuals, 1, normal, ReflectionDistanceScale().value, chosen));
    } else {
        chosen.clear();
        for (int32_t i = 0; i < visuals.modelCount && visuals.models; ++i) chosen.push_back(visuals.models[2 * i]);
        v.testedModels += uint32_t(chosen.size());
    }
    v.submittedModels += uint32_t(chosen.size());
    // The view compiles its models' parts itself (the reflection's with its own water plane).
    KLModelRenderCompiler* const compiler =
        reflection ? static_cast<KLModelRenderCompiler*>(static_cast<QenWaterReflectionRender*>(&v))
                   : static_cast<KLModelRenderCompiler*>(static_cast<QenWaterRefractionRender*>(&v));
    if (reflection) static_cast<QenWaterReflectionRender*>(&v)->planeNormal = normal;
    LoadWaterViewFragments();
    KLModelRenderCompiler* const before = ModelDrawCompiler;
    const ModelDrawSubmission submitted = ModelDrawSubmit;
    ModelDrawCompiler = compiler;
    ModelDrawSubmit = reflection ? kReflectionSubmission : kRefractionSubmission;
    for (uint32_t handle : chosen) SubmitModelInstance(ModelInstanceHandle(handle));
    DrawSortedModelQueue();
    if (lit) {
        // The g-buffer's lists and the refraction's world overlays of key 0, its end, the light pass into the
        // view's texture; the forward and glass lists, the overlays of key 1 and the passes below go onto the
        // lit image.
        RenderDeferredBatchLists();
        if (!reflection) RenderWorldMaterialOverlays(0);
        SetRenderStateCached(kGfxRsStencilEnable, 0);
        ClipToSampledRect(v, reflection, false);
        v.deferred.EndGBuffer();
        ModelShading.deferredGBuffer = 0;
        const auto* refraction = reflection ? nullptr : static_cast<const QenWaterRefractionRender*>(&v);
        v.deferred.SetLightRect(refraction && refraction->sampledRectOn ? &refraction->sampledRect : nullptr);
        v.deferred.BeginLighting(0.0f);
        v.deferred.SetLightRect(nullptr);
        ClipToSampledRect(v, reflection, true);
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(kBatchListForward).count) RenderForwardBatches();
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(kBatchListGlass).count) RenderGlassBatches();
        RenderViewParticles(v, reflection);
        // The refraction's characters in the overlay pass (blend mode 0), as the main view's god-ray step draws them.
        if (!reflection && g_GameRenderPassHooks.drawCharacterOverlayPass) g_GameRenderPassHooks.drawCharacterOverlayPass(0);
        if (!reflection) RenderWorldMaterialOverlays(1);
        ClipToSampledRect(v, reflection, false);
    } else {
        RenderSubmittedBatchLists();
        if (!reflection) {
            RenderWorldMaterialOverlays(0);
            RenderWorldMaterialOverlays(1);
        }
        ClipToSampledRect(v, reflection, false);
    }
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    ModelDrawCompiler = before;
    ModelDrawSubmit = submitted;
    // The passes drawn over the view's models (depth writes off), tested against the view's own depth.
    if (g_WaterViewPassHooks.drawViewPasses) g_WaterViewPassHooks.drawViewPasses(v.depth.GetTextureHandle());
    if (!reflection) DrawRefractionOverlays(v, lit);
    ModelShading.deferredGBuffer = gbuffer;
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetDefaultRenderStates();
    if (lit) {
        v.deferred.EndLighting();
        ++v.litFrames;
    } else {
        v.target.End(0);
    }
    LightPassMask = passMask;
    ++v.drawnFrames;
}

}  // namespace

bool WaterSampleRect(const Vec3* lo, const Vec3* hi, int count, const Matrix4& viewProjection, int32_t width,
                     int32_t height, float bend, GfxRect& out) {
    if (count <= 0 || width <= 0 || height <= 0) return false;
    // A box reaching behind the eye is cut at a plane just in front of it: its part there projects to the
    // view's edges.
    constexpr float kNearest = 0.01f;
    float u0 = 1.0f, v0 = 1.0f, u1 = 0.0f, v1 = 0.0f;
    bool any = false, finite = true;
    const auto take = [&](const float clip[4]) {
        // The surface's sample point, as the surface shader takes it from the view's clip space.
        const float u = clip[0] / clip[3] * 0.5f + 0.5f, v = 0.5f - clip[1] / clip[3] * 0.5f;
        finite = finite && std::isfinite(u) && std::isfinite(v);
        u0 = std::min(u0, u), u1 = std::max(u1, u);
        v0 = std::min(v0, v), v1 = std::max(v1, v);
        any = true;
    };
    const Matrix4& m = viewProjection;
    for (int i = 0; i < count; ++i) {
        float clip[8][4];
        for (int c = 0; c < 8; ++c) {
            const float x = (c & 1) ? hi[i].x : lo[i].x, y = (c & 2) ? hi[i].y : lo[i].y,
                        z = (c & 4) ? hi[i].z : lo[i].z;
            for (int j = 0; j < 4; ++j) clip[c][j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
            if (clip[c][3] >= kNearest) take(clip[c]);
        }
        // The box's edges (corners one bit apart) that cross the plane: their point on it.
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1) {
                const int b = a | bit;
                if (b == a || (clip[a][3] >= kNearest) == (clip[b][3] >= kNearest)) continue;
                const float t = (kNearest - clip[a][3]) / (clip[b][3] - clip[a][3]);
                float at[4];
                for (int j = 0; j < 4; ++j) at[j] = clip[a][j] + t * (clip[b][j] - clip[a][j]);
                at[3] = kNearest;
                take(at);
            }
    }
    if (!any || !finite) return false;
    const float w = float(width), h = float(height);
    const auto edge = [](float at, float size) { return int32_t(std::clamp(at, 0.0f, size)); };
    out.left = edge(std::floor((u0 - bend) * w) - 1.0f, w);
    out.top = edge(std::floor((v0 - bend) * h) - 1.0f, h);
    out.right = edge(std::ceil((u1 + bend) * w) + 1.0f, w);
    out.bottom = edge(std::ceil((v1 + bend) * h) + 1.0f, h);
    return true;
}

float WidenedRefractionFieldOfView(float fieldOfView) {
    return 2.0f * std::atan(1.25f * std::tan(0.5f * fieldOfView));
}

int QenWaterVisuals::CreateViewTargets() {
    const bool first = !reflection.created || !refraction.created;
    // The refraction keeps its size: drawn at half of it the surface shows bright dashes along its far edge.
    int ok = CreateView(reflection, "reflection", 256, 144, true);
    ok &= CreateView(refraction, "refraction", 320, 180, false);
    if (ok) CreateMaskTarget(refraction);
    // The low preset lights the reflection by its ambient and emissive pass alone: on a software rasteriser its
    // point lights cost some 2.5 ms of the frame, for a picture seen faint on the surface. The refraction keeps
    // them: it is the whole floor of a flooded room and the legs of whoever wades there, which lit by the ambient
    // alone showed black under the lamps.
    reflection.deferred.lightListEnabled = SceneIsScaled() ? 0 : 1;
    refraction.deferred.lightListEnabled = 1;
    if (first && ok)
        ConsolePrint("Water views: reflection %d x %d, refraction %d x %d\n", reflection.width, reflection.height,
                     refraction.width, refraction.height);
    return ok;
}

int QenWaterVisuals::IsRefractionReady() const {
    if (!(flags & kWaterVisualsInitialised) || !HasLiveMesh()) return 1;
    return refraction.preparedFrame == FrameCounter + 1 ? 1 : 0;
}

void QenWaterVisuals::PrepareRefraction() {
    refraction.preparedFrame = FrameCounter + 1;
    refraction.preparedMeshes = 0;
    if (!(flags & kWaterVisualsInitialised)) return;
    Matrix4 viewProjection;
    Matrix4Multiply(viewProjection, CurrentView.view, CurrentView.projection);
    // The states the mark sets go back as they were (a state the cache never recorded stays as set).
    constexpr uint32_t kPlaceholder = 0xF0E0D0C0u;
    const uint32_t states[] = {kGfxRsStencilEnable, kGfxRsStencilRef, kGfxRsStencilFunc, kGfxRsStencilPass,
                               kGfxRsZWriteEnable, kGfxRsColorWriteEnable, kGfxRsCullMode};
    const uint32_t values[] = {1, 0x80, kGfxCmpAlways, kGfxStencilOpReplace, 0, 0, kGfxCullNone};
    uint32_t saved[std::size(states)];
    for (size_t i = 0; i < std::size(states); ++i) {
        saved[i] = GetRenderStateCache(states[i]);
        SetRenderStateCached(states[i], values[i]);
    }
    if (BindMaskShader(viewProjection)) refraction.preparedMeshes = DrawMeshes(0);
    for (size_t i = 0; i < std::size(states); ++i)
        if (saved[i] != kPlaceholder) SetRenderStateCached(states[i], saved[i]);
}

void QenWaterVisuals::ClearViewModels() {
    m_viewModels.clear();
    models = nullptr;
    modelCount = 0;
}

void QenWaterVisuals::AddViewModel(uint32_t handle, uint32_t flags) {
    m_viewModels.push_back(handle);
    m_viewModels.push_back(flags);
    models = m_viewModels.data();
    modelCount = int32_t(m_viewModels.size() / 2);
}

int QenWaterVisuals::HasLiveMesh() const {
    for (const WaterMeshNode* n = meshes; n; n = n->next)
        if (n->removalCountdown == 0 && n->grid && n->grid->enabled.load(std::memory_order_relaxed)) return 1;
    return 0;
}

void QenWaterVisuals::RenderViews() {
    if (!(flags & kWaterVisualsInitialised) || !CreateViewTargets()) return;
    ReflectionDistanceScale();
    const KLViewState saved = CurrentView;
    const bool under = (flags & kWaterVisualsUnderwater) != 0;
    const Matrix4& inv = saved.inverseView;
    const Vec3 eye = MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
    const Vec3 forward = MakeVec3(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    const Vec3 up = MakeVec3(inv.m[1][0], inv.m[1][1], inv.m[1][2]);
    const Vec3 target = Vec3Add(eye, forward);
    {
        const int depth = StatsTimerPush("PR:Reflection");
        if (reflectionLevel != kWaterNoReflectionLevel) {
            // The water level is a height: the plane is z = -level. The mirrored view keeps its winding through a
            // projection mirrored in x, so the image is mirrored left to right (the surface samples it so).
            const float h = -reflectionLevel;
            SetViewCamera(eye, target, up);
            MirrorView(h);
            BuildPerspectiveMatrix(CurrentView.projection, CurrentView.fieldOfView, CurrentView.aspect,
                                   CurrentView.nearDistance, CurrentView.farDistance);
            reflection.planeHeight = h;
            StoreMatrices(reflection);
            const Vec3 normal = MakeVec3(0.0f, 0.0f, under ? 1.0f : -1.0f);
            // The reflection takes the lights of layer 2 under water, else of layer 4; the refraction the other.
            DrawScene(*this, reflection, "PR:Reflection", true, normal, under ? 2u : 4u);
            CurrentView = saved;
        }
        StatsTimerPop(depth);
    }
    {
        const int depth = StatsTimerPush("PR:Refraction");
        if (HasLiveMesh()) {
            WaitForWaterMeshes();
            // The view culls with a field of view a quarter wider; its image keeps the main view's projection, so
            // it stays pixel-aligned with the main view. The main view's field of view comes back with its view.
            CurrentView.fieldOfView = WidenedRefractionFieldOfView(saved.fieldOfView);
            SetViewCamera(eye, target, up);
            CurrentView.projection = saved.projection;
            StoreMatrices(refraction);
            FindSampledRect(*this, refraction);
            DrawWaterMask(*this, refraction);
            DrawScene(*this, refraction, "PR:Refraction", false, MakeVec3(0.0f, 0.0f, 1.0f), under ? 4u : 2u);
            CurrentView = saved;
        }
        StatsTimerPop(depth);
    }
    refractionViewProjection = refraction.viewProjection;
    refractionInverseProjection = refraction.inverseProjection;
    refractionColourTexture = refraction.drawnFrames ? refraction.texture.GetTextureHandle() : 0;
    refractionDepthTexture = refraction.drawnFrames ? refraction.depth.GetTextureHandle() : 0;
    reflectionColourTexture = reflection.drawnFrames ? reflection.texture.GetTextureHandle() : 0;
}

void RegisterWaterViewConsoleValues() {
    ReflectionQuad();
    RefractionQuad();
    ReflectionDistanceScale();
}

void QenWaterVisuals::DrawDebugViews() {
    DrawDebugQuad(ReflectionQuad(), reflection);
    DrawDebugQuad(RefractionQuad(), refraction);
}
