#include "render/scene_targets.h"

#include <cstring>

#include "render/renderer_init.h"
#include "render/swap_chain.h"

uint32_t MainViewFlags = 0;
uint32_t RendererClearColour = 0;
uint32_t MainViewSettings[13] = {};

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

// No deferred renderer exists in this build, so the deferred path is never taken.
bool DeferredLightingOn() { return false; }

void BeginSceneTarget() {
    if (DeferredLightingOn()) return;
    MainRenderTarget.SetColourTexture(0, nullptr, 0);
    KLTextureObject& scene = MainSwapChain.GetCurrentTexture();
    if (scene.HasFormat()) MainRenderTarget.SetColourTexture(0, &scene, 0);
    MainRenderTarget.Begin(SceneClearRecord());
}

void EndSceneTarget() { MainRenderTarget.End(0); }

void BeginGBufferPass() {}
void EndGBufferPass() {}
void BeginLightingPass() {}
void EndLightingPass() {}

KLRenderTargetBase* GetSceneTarget() { return &MainRenderTarget; }
void* GetGBufferTextures() { return nullptr; }
void GetMainViewSettings(uint32_t out[13]) { std::memcpy(out, MainViewSettings, sizeof MainViewSettings); }
void PresentSceneFrame() { PresentFrame(); }
