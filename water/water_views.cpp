// The water's two views: the scene drawn a second and a third time, small, into targets of their own before the
// main view draws. The reflection mirrors the camera about the smoothed water level; the refraction keeps the
// camera, so the surface samples it at its own screen position. Their models are the main view's, through the
// batch lists as the main view draws them.
#include <algorithm>
#include <cstdio>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/ini_file.h"
#include "app/core/timeline.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/screen_quads.h"
#include "render/view.h"
#include "water/water_frame.h"
#include "water/water_grid.h"
#include "water/water_visuals.h"

namespace {

constexpr uint32_t kFormatA8R8G8B8 = 21, kFormatD24S8 = 75;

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

int CreateView(QenWaterViewRender& v, const char* prefix, int32_t defaultWidth, int32_t defaultHeight) {
    if (v.created) return 1;
    char key[64];
    std::snprintf(key, sizeof key, "%smapwidth", prefix);
    v.width = GetIniSetting("qenta.water", key, defaultWidth);
    std::snprintf(key, sizeof key, "%smapheight", prefix);
    v.height = GetIniSetting("qenta.water", key, defaultHeight);
    std::snprintf(key, sizeof key, "%smapmsaa", prefix);
    v.multiSample = GetIniSetting("qenta.water", key, 4);
    v.texture = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kFormatA8R8G8B8));
    v.depth = KLTextureObject(TargetDescription(v.width, v.height, v.multiSample, kFormatD24S8));
    v.target = KLRenderTarget();
    v.target.SetColourTexture(0, &v.texture, 0);
    v.target.SetDepthTexture(v.depth);
    v.created = 1;
    return 1;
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

// The scene of the current camera into the view's target: its models through the batch lists, drawn as the
// main view's g-buffer pass draws them (their albedo into the view's colour), then the forward and glass lists.
void DrawScene(QenWaterViewRender& v, const char* mark) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(ThreadTimeline::Main(), mark);
    KLClearRecord clear;
    clear.flags = 3;
    if (v.target.Begin(clear) != kGfxOk) return;
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    const int32_t gbuffer = ModelShading.deferredGBuffer;
    ModelShading.deferredGBuffer = MainDeferredRenderer().IsActive() && DeferredLightingOn() ? 1 : 0;
    BeginSceneSubmission();
    SubmitFrameModelInstances();
    RenderSubmittedBatchLists();
    ModelShading.deferredGBuffer = gbuffer;
    SetDefaultRenderStates();
    v.target.End(0);
    ++v.drawnFrames;
}

}  // namespace

int QenWaterVisuals::CreateViewTargets() {
    const bool first = !reflection.created || !refraction.created;
    int ok = CreateView(reflection, "reflection", 256, 144);
    ok &= CreateView(refraction, "refraction", 320, 180);
    if (first && ok)
        ConsolePrint("Water views: reflection %d x %d, refraction %d x %d\n", reflection.width, reflection.height,
                     refraction.width, refraction.height);
    return ok;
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
            DrawScene(reflection, "PR:Reflection");
            CurrentView = saved;
        }
        StatsTimerPop(depth);
    }
    {
        const int depth = StatsTimerPush("PR:Refraction");
        if (HasLiveMesh()) {
            WaitForWaterMeshes();
            StoreMatrices(refraction);
            DrawScene(refraction, "PR:Refraction");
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
