#include "render/scene_targets.h"

#include <algorithm>
#include <cstring>

#include "render/com_slot.h"
#include "render/renderer_init.h"
#include "render/swap_chain.h"

uint32_t MainViewFlags = 0;
uint32_t RendererClearColour = 0;
uint32_t MainViewSettings[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
MainDeferredRendererHooks g_MainDeferredRendererHooks = {};
int32_t GameRenderListActive = 0;
void (*RendererSceneCallbacks[2])(int32_t) = {nullptr, nullptr};
float SceneRenderScale = 1.0f;

namespace {

// The scaled scene's texture and the window target the HUD draws into once the scene is stretched up.
struct ScaledScene {
    bool scaled = false;
    bool finished = false;  // this frame's scene has been stretched into the window target
    uint32_t width = 0, height = 0;
    KLTextureObject texture;
    KLRenderTarget window;
    // The scene behind the passes that sample it (CopySceneBehind) and the frame it was taken in.
    KLTextureObject behind;
    uint32_t frame = 1, behindFrame = 0, behindCopies = 0;
};
ScaledScene& Scaled() {
    static ScaledScene* s = new ScaledScene;
    return *s;
}

}  // namespace

KLClearRecord SceneClearRecord() {
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    clear.colour[0] = float((RendererClearColour >> 16) & 0xFF) / 255.0f;
    clear.colour[1] = float((RendererClearColour >> 8) & 0xFF) / 255.0f;
    clear.colour[2] = float(RendererClearColour & 0xFF) / 255.0f;
    clear.colour[3] = 0.0f;
    clear.depth = 1.0f;
    clear.stencil = 0;
    return clear;
}

bool DeferredLightingOn() {
    const MainDeferredRendererHooks& h = g_MainDeferredRendererHooks;
    return (MainViewFlags & kMainViewDeferredLighting) && h.isActive && h.isActive();
}

void BeginSceneTarget() {
    Scaled().finished = false;
    ++Scaled().frame;
    KLTextureObject& scene = SceneFrameTexture();
    const MainDeferredRendererHooks& h = g_MainDeferredRendererHooks;
    // The light target accumulates into the frame's texture; the main render target shares its surface (the
    // pool keeps one surface per slot and shape) and stays begun for what the frame draws after the lighting.
    if ((MainViewFlags & kMainViewDeferredLighting) && h.setOutputTexture && scene.HasFormat())
        h.setOutputTexture(scene);
    MainRenderTarget.SetColourTexture(0, nullptr, 0);
    if (scene.HasFormat()) MainRenderTarget.SetColourTexture(0, &scene, 0);
    MainRenderTarget.Begin(SceneClearRecord());
}

KLTextureObjectBase* CopySceneBehind(KLRenderTargetBase& target, bool oncePerFrame) {
    ScaledScene& s = Scaled();
    KLTextureObjectBase* colour = target.GetColourTexture(0);
    if (!colour || !colour->HasFormat()) return nullptr;
    KLTextureDescription d = colour->GetDescription();
    const KLTextureDescription& had = s.behind.GetDescription();
    if (!s.behind.HasFormat() || had.width != d.width || had.height != d.height || had.format != d.format) {
        d = RenderTargetDescription(d.width, d.height, 0, d.format);
        s.behind = KLTextureObject(d);
        s.behindFrame = 0;
    }
    if (!oncePerFrame || s.behindFrame != s.frame) {
        KLTextureObjectBase* copy[4] = {&s.behind, nullptr, nullptr, nullptr};
        target.ResolveSurfaces(copy, nullptr);
        s.behindFrame = s.frame;
        ++s.behindCopies;
    }
    return &s.behind;
}

uint32_t SceneBehindCopies() { return Scaled().behindCopies; }

void EndSceneTarget() { MainRenderTarget.End(0); }

void BeginGBufferPass() {
    if (DeferredLightingOn() && g_MainDeferredRendererHooks.beginGBuffer)
        g_MainDeferredRendererHooks.beginGBuffer(SceneClearRecord());
}

void EndGBufferPass() {
    if (DeferredLightingOn() && g_MainDeferredRendererHooks.endGBuffer) g_MainDeferredRendererHooks.endGBuffer();
}

void BeginLightingPass() {
    if (DeferredLightingOn() && g_MainDeferredRendererHooks.beginLighting)
        g_MainDeferredRendererHooks.beginLighting(0.0f);
}

void EndLightingPass() {
    if (DeferredLightingOn() && g_MainDeferredRendererHooks.endLighting) g_MainDeferredRendererHooks.endLighting();
}

KLRenderTargetBase* GetSceneTarget() {
    if (Scaled().finished) return &Scaled().window;
    if (DeferredLightingOn() && g_MainDeferredRendererHooks.lightTarget)
        if (KLRenderTargetBase* t = g_MainDeferredRendererHooks.lightTarget()) return t;
    return &MainRenderTarget;
}

void* GetGBufferTextures() {
    return DeferredLightingOn() && g_MainDeferredRendererHooks.gbufferTextures
               ? g_MainDeferredRendererHooks.gbufferTextures()
               : nullptr;
}

void GetMainViewSettings(uint32_t out[13]) { std::memcpy(out, MainViewSettings, sizeof MainViewSettings); }
void PresentSceneFrame() { PresentFrame(); }

void ScaledSceneSize(uint32_t width, uint32_t height, float scale, uint32_t* sceneWidth, uint32_t* sceneHeight) {
    if (!(scale > 0.0f && scale < 1.0f)) scale = 1.0f;
    const uint32_t w = scale < 1.0f ? std::max(1u, uint32_t(float(width) * scale)) : width;
    const uint32_t h = scale < 1.0f ? std::max(1u, uint32_t(float(height) * scale)) : height;
    if (sceneWidth) *sceneWidth = w;
    if (sceneHeight) *sceneHeight = h;
}

uint32_t SceneTargetWidth() {
    return Scaled().scaled ? Scaled().width : MainDevice.presentParameters.backBufferWidth;
}
uint32_t SceneTargetHeight() {
    return Scaled().scaled ? Scaled().height : MainDevice.presentParameters.backBufferHeight;
}
bool SceneIsScaled() { return Scaled().scaled; }

KLTextureObject& SceneFrameTexture() {
    return Scaled().scaled ? Scaled().texture : MainSwapChain.GetCurrentTexture();
}

KLTextureDescription RenderTargetDescription(uint32_t width, uint32_t height, uint32_t multiSample, uint32_t format) {
    KLTextureDescription d;
    d.poolKey = kTexturePoolKeyOwn;
    d.width = width;
    d.height = height;
    d.multiSample = multiSample;
    d.format = format;
    d.levels = 1;
    d.source = kTexSourceParameters;
    return d;
}

void MakeScaledSceneTexture(uint32_t width, uint32_t height, uint32_t multiSample) {
    ScaledScene& s = Scaled();
    s.texture = KLTextureObject(RenderTargetDescription(width, height, multiSample, kGfxFmtA8R8G8B8));
    s.width = width;
    s.height = height;
    s.scaled = true;
    s.finished = false;
    // The HUD's depth and stencil: a surface of the window's own size.
    s.window = KLRenderTarget();
    s.window.UseOwnDepthSurface(kGfxFmtD24S8);
}

void ReleaseScaledScene() {
    ScaledScene& s = Scaled();
    s.window.ReleaseDeviceObjects(1);
    s.window = KLRenderTarget();
    s.texture = KLTextureObject();
    s.behind = KLTextureObject();
    s.behindFrame = 0;
    s.scaled = s.finished = false;
    s.width = s.height = 0;
}

void FinishScaledScene() {
    ScaledScene& s = Scaled();
    if (!s.scaled || s.finished || !MainDevice.device) return;
    KLTextureObject& frame = MainSwapChain.GetCurrentTexture();
    if (!frame.HasFormat()) return;
    // The scene's outermost end copies what it drew into the scaled texture.
    while (MainRenderTarget.GetNesting() > 0) MainRenderTarget.End(0);
    s.finished = true;
    s.window.SetColourTexture(0, nullptr, 0);
    s.window.SetColourTexture(0, &frame, 0);
    KLClearRecord clear;
    clear.flags = kClearDepth;
    s.window.Begin(clear);
    GfxSurface* from = nullptr;
    if (s.texture.GetSurface(0, &from) >= 0 && from) {
        if (GfxSurface* to = s.window.GetColourSurface(0))
            MainDevice.device->StretchRect(from, nullptr, to, nullptr, kGfxTexfLinear);
        ReleaseComSlot(from);
    }
}

void EndWindowTarget() {
    KLRenderTarget& window = Scaled().window;
    while (window.GetNesting() > 0) window.End(0);
}
