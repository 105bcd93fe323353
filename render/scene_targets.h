#pragma once
// The frame's scene targets: begin and end of the main render target and of the deferred passes, and the
// main-view accessors.
#include <cstdint>

#include "render/render_target.h"
#include "render/texture_object.h"

enum MainViewFlagBits : uint32_t { kMainViewDeferredLighting = 2 };
extern uint32_t MainViewFlags;
// Red, green and blue in the first three bytes.
extern uint32_t RendererClearColour;
extern uint32_t MainViewSettings[13];

// Colour and depth from RendererClearColour, alpha 0, depth 1.0, stencil 0.
KLClearRecord SceneClearRecord();

// The main view's deferred renderer, which lighting and effects installs at start-up; null entries leave the
// frame on the main render target alone.
struct MainDeferredRendererHooks {
    // Start-up with deferred rendering asked for: the g-buffer targets for the back buffer.
    void (*createTargets)(uint32_t width, uint32_t height, uint32_t multiSample);
    int (*isActive)();
    // The texture the light target writes into: the frame's scene texture.
    void (*setOutputTexture)(const KLTextureObjectBase& texture);
    void (*beginGBuffer)(const KLClearRecord& clear);
    void (*endGBuffer)();
    void (*beginLighting)(float alpha);
    void (*endLighting)();
    KLRenderTargetBase* (*lightTarget)();
    void* (*gbufferTextures)();
    // The view's depth texture, which the main render target then shares.
    const KLTextureObjectBase* (*depthTexture)();
};
extern MainDeferredRendererHooks g_MainDeferredRendererHooks;
// The renderer's two scene callbacks, each called with 0 by the game's render list when set (1 after the scene
// submission opens, 0 after the lighting begins).
extern void (*RendererSceneCallbacks[2])(int32_t);
// Set while the game's render list draws the frame's view: the engine frame then leaves the model submission to
// it.
extern int32_t GameRenderListActive;

// Deferred lighting is on when the start-up made the main deferred renderer's targets and it is active; without it
// the deferred passes do nothing.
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

// The scene's scale: the 3D passes draw into targets of this fraction of the back buffer, and the frame's scene is
// stretched up to the back buffer's size before the HUD and the front end draw over it at full size. Set before
// InitRenderer (1 draws the scene at the back buffer's size, as without a scale).
extern float SceneRenderScale;
// Each side times the scale, rounded down, at least 1; the back buffer's own size at a scale of 1 or more (or 0 or
// less: not a scale).
void ScaledSceneSize(uint32_t width, uint32_t height, float scale, uint32_t* sceneWidth, uint32_t* sceneHeight);
// The size InitRenderer made the scene's targets (the device's back buffer's while the scene is not scaled).
uint32_t SceneTargetWidth();
uint32_t SceneTargetHeight();
bool SceneIsScaled();
// The texture the frame's scene draws into: a scaled scene texture, else the swap chain's current frame texture.
KLTextureObject& SceneFrameTexture();
// The end of the frame's scene: a scaled scene is ended, stretched (filtered) into the window target (the current
// frame texture at the back buffer's size) and that target begun for what draws after it; from then on
// GetSceneTarget answers the window target. Once a frame; nothing while the scene is not scaled.
void FinishScaledScene();
// A copy of what the target has drawn so far, for a pass that samples the scene behind it while drawing over it: a
// texture of its own, so the target keeps drawing into its texture with no copy back at its end. Once a frame the
// copy is taken at the first call and kept for the frame's later calls when `oncePerFrame` (each layer then sees the
// scene without the layers drawn before it), else at every call. Null when the target has no colour texture.
KLTextureObjectBase* CopySceneBehind(KLRenderTargetBase& target, bool oncePerFrame);
// How many copies CopySceneBehind took since start-up.
uint32_t SceneBehindCopies();
// Ends the window target of a finished scaled scene (the frame's present).
void EndWindowTarget();
// Made by InitRenderer, released by ShutdownRenderer.
// A render target's own texture of the given size, sampling and format, one level.
KLTextureDescription RenderTargetDescription(uint32_t width, uint32_t height, uint32_t multiSample, uint32_t format);
void MakeScaledSceneTexture(uint32_t width, uint32_t height, uint32_t multiSample);
void ReleaseScaledScene();
