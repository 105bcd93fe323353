#include "render/scene_targets.h"

#include <cstring>

#include "render/renderer_init.h"
#include "render/swap_chain.h"

uint32_t MainViewFlags = 0;
uint32_t RendererClearColour = 0;
uint32_t MainViewSettings[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
MainDeferredRendererHooks g_MainDeferredRendererHooks = {};
int32_t GameRenderListActive = 0;
void (*RendererSceneCallbacks[2])(int32_t) = {nullptr, nullptr};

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
    KLTextureObject& scene = MainSwapChain.GetCurrentTexture();
    const MainDeferredRendererHooks& h = g_MainDeferredRendererHooks;
    // The light target accumulates into the frame's texture; the main render target shares its surface (the
    // pool keeps one surface per slot and shape) and stays begun for what the frame draws after the lighting.
    if ((MainViewFlags & kMainViewDeferredLighting) && h.setOutputTexture && scene.HasFormat())
        h.setOutputTexture(scene);
    MainRenderTarget.SetColourTexture(0, nullptr, 0);
    if (scene.HasFormat()) MainRenderTarget.SetColourTexture(0, &scene, 0);
    MainRenderTarget.Begin(SceneClearRecord());
}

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
