#pragma once
// The frame's scene targets: begin and end of the main render target and of the deferred passes, and the
// main-view accessors.
#include <cstdint>

#include "render/render_target.h"

enum MainViewFlagBits : uint32_t { kMainViewDeferredLighting = 2 };
extern uint32_t MainViewFlags;
// Red, green and blue in the first three bytes.
extern uint32_t RendererClearColour;
extern uint32_t MainViewSettings[13];

// Colour and depth from RendererClearColour, alpha 0, depth 1.0, stencil 0.
KLClearRecord SceneClearRecord();

// The deferred passes need the deferred renderer; without it they do nothing, like with deferred lighting off.
bool DeferredLightingOn();
void BeginSceneTarget();
void EndSceneTarget();
void BeginGBufferPass();
void EndGBufferPass();
void BeginLightingPass();
void EndLightingPass();
KLRenderTargetBase* GetSceneTarget();
// Null without deferred lighting.
void* GetGBufferTextures();
void GetMainViewSettings(uint32_t out[13]);
void PresentSceneFrame();
