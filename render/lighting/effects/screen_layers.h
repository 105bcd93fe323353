#pragma once
// Off-screen particle layers and the depth restore. Two quarter-size layers take chosen particle render layers
// over a copy of the scene depth and are blended back over the scene (layer 0 premultiplied, layer 1 additive);
// DepthRestorePass copies a colour texture, a depth texture or both into the current target. Both go through the
// render-state cache and leave the states as they found them, skipping those never set. Render thread only.
#include <cstdint>

#include "render/render_target.h"
#include "render/texture_object.h"

// Saved render states of a layer, in this order.
enum ScreenLayerState : uint32_t {
    kLayerZFunc, kLayerZWrite, kLayerZEnable, kLayerAlphaFunc, kLayerColourWrite, kLayerAlphaTest, kLayerAlphaBlend,
    kLayerStateCount
};

struct ScreenLayer {
    ScreenLayer() = default;
    // The texture made from the description; the target empty.
    explicit ScreenLayer(const KLTextureDescription& description);

    KLRenderTarget target;
    KLTextureObject texture;
    uint32_t saved[kLayerStateCount] = {};
};

extern ScreenLayer ScreenLayers[2];
extern int32_t ScreenLayersCreated;
// The layer being drawn, 0 or 1; 2 for none.
extern int32_t CurrentScreenLayer;

// Both layers' textures, once: a quarter of the back buffer's width and height (rounded down), its colour format.
void CreateScreenLayers();
// Makes the layer's target current with the scene's depth restored into its own depth surface and its colour
// transparent black; the caller ends it with flag 0. Nothing when the scene target has no colour texture.
void BeginScreenLayer(KLRenderTargetBase& scene, ScreenLayer& layer);
// The layer over the whole current target: mode 0 premultiplied alpha, 1 additive, any other nothing.
void CompositeScreenLayer(int32_t mode, ScreenLayer& layer);
void SaveScreenLayerStates(ScreenLayer& layer);
void RestoreScreenLayerStates(ScreenLayer& layer);

// DepthRestorePass flags.
constexpr int32_t kRestoreColour = 0x1, kRestoreDepth = 0x2, kRestoreLinear = 0x8;
// Copies colour (flag 1), depth (flag 2) or both into the current target with the z function always; the colour
// texture sets the quad's size, so it is passed for a depth-only copy too. Nothing when a required texture or
// both depth-restore shaders are missing.
void DepthRestorePass(int32_t flags, KLTextureObjectBase* colour, KLTextureObjectBase* depth, int32_t point);

// The frame's hooks around the game's scene-target passes. A layer is used only when the game set its draw
// callback: (the layer or the scene target, particle pass, view pass).
struct ScreenLayerCallbacks {
    void (*drawLayer0)(void* layerOrTarget, int32_t particlePass, int32_t viewPass) = nullptr;
    void (*drawLayer1)(void* layerOrTarget, int32_t particlePass, int32_t viewPass) = nullptr;
    using Draw = void (*)(void*, int32_t, int32_t);
    Draw Get(int32_t layer) const { return layer == 0 ? drawLayer0 : layer == 1 ? drawLayer1 : nullptr; }
};
extern ScreenLayerCallbacks ScreenLayerDrawCallbacks;
// The start-up setting PARTICLEQUALITY: 0 no full-size pass and no stencil, 2 no layer 1. Otherwise a layer is
// composited only where it is dense, marking the stencil, and the full-size pass draws its particles elsewhere.
void RenderScreenLayerPass(int32_t layer, KLRenderTargetBase& scene, int32_t viewPass);
void CompositeScreenLayerPass(int32_t layer);
void RenderScreenLayerFullSize(int32_t layer, KLRenderTargetBase& scene, int32_t viewPass);
// The game's scene-target passes: the layers drawn from the selected scene target, which is begun again without
// clearing; then composited over it.
void BeginSceneTargetPass(int32_t viewPass);
void ApplySceneTargetPass(int32_t viewPass);
// Puts the two passes into the game render list's services.
void InstallSceneTargetPasses();
// The layers' device objects at shut-down and in tests: textures and targets empty, created 0, none current.
void ResetScreenLayers();
