#include "render/lighting/effects/screen_layers.h"

#include "app/registry.h"
#include "render/device_user.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/scene_targets.h"

ScreenLayer ScreenLayers[2];
int32_t ScreenLayersCreated = 0;
int32_t CurrentScreenLayer = 2;
ScreenLayerCallbacks ScreenLayerDrawCallbacks;

namespace {

// x, y in clip space, ARGB colour, u, v: 20 bytes.
struct LayerVertex {
    float x, y;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 20);

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kZFuncLessEqual = 4;
constexpr uint32_t kStencilWriteMaskState = 59;

GfxVertexDeclaration* g_layerDeclaration = nullptr;
uint64_t g_layerDeclarationDevice = 0;  // the serial of the device it was made on

void SetLayerDeclaration() {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    if (g_layerDeclarationDevice != device->Serial()) {
        // A declaration of another device (a renderer restarted) is not this one's to release.
        g_layerDeclaration = nullptr;
        g_layerDeclarationDevice = device->Serial();
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             {0, 8, kGfxDeclColor, kGfxDeclMethodDefault, kGfxUsageColor, 0},
                                             {0, 12, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        device->CreateVertexDeclaration(elements, &g_layerDeclaration);
    }
    if (g_layerDeclaration) BindMainVertexDeclaration(g_layerDeclaration);
}

void DrawLayerQuad(const LayerVertex quad[4]) {
    if (MainDevice.device) MainDevice.device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    // A user-memory draw replaces stream 0.
    SetCurrentStream0Buffer(nullptr);
}

// The seven states from the cache, a z function never set as less-equal.
void SaveStates(uint32_t saved[kLayerStateCount]) {
    const uint32_t zFunc = GetRenderStateCache(kGfxRsZFunc);
    saved[kLayerZFunc] = zFunc == kRenderStateUnset || zFunc == 0 ? kZFuncLessEqual : zFunc;
    saved[kLayerZWrite] = GetRenderStateCache(kGfxRsZWriteEnable);
    saved[kLayerZEnable] = GetRenderStateCache(kGfxRsZEnable);
    saved[kLayerAlphaFunc] = GetRenderStateCache(kGfxRsAlphaFunc);
    saved[kLayerColourWrite] = GetRenderStateCache(kGfxRsColorWriteEnable);
    saved[kLayerAlphaTest] = GetRenderStateCache(kGfxRsAlphaTestEnable);
    saved[kLayerAlphaBlend] = GetRenderStateCache(kGfxRsAlphaBlendEnable);
}

// The cache skips a value holding the never-set mark.
void RestoreStates(const uint32_t saved[kLayerStateCount]) {
    SetRenderStateCached(kGfxRsZFunc, saved[kLayerZFunc]);
    SetRenderStateCached(kGfxRsZEnable, saved[kLayerZEnable]);
    SetRenderStateCached(kGfxRsZWriteEnable, saved[kLayerZWrite]);
    SetRenderStateCached(kGfxRsAlphaFunc, saved[kLayerAlphaFunc]);
    SetRenderStateCached(kGfxRsAlphaTestEnable, saved[kLayerAlphaTest]);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, saved[kLayerAlphaBlend]);
    SetRenderStateCached(kGfxRsColorWriteEnable, saved[kLayerColourWrite]);
}

// Depth copied over whatever the target held: z always, writes and test on, no alpha test or blending.
void SetRestoreStates(uint32_t colourWrite) {
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsAlphaFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, colourWrite);
    SetLayerDeclaration();
}

int32_t LayerDiffuseSampler() {
    static const int32_t id = GetShaderConstantId("s_diffuseMapSampler");
    return id;
}

void SetFilters(const KLShaderConstantTable& table, uint32_t stageOffset, uint32_t filter, bool mip) {
    table.SetSamplerState(LayerDiffuseSampler(), kGfxSampMagFilter, filter, stageOffset);
    table.SetSamplerState(LayerDiffuseSampler(), kGfxSampMinFilter, filter, stageOffset);
    if (mip) table.SetSamplerState(LayerDiffuseSampler(), kGfxSampMipFilter, filter, stageOffset);
}

}  // namespace

ScreenLayer::ScreenLayer(const KLTextureDescription& description) : texture(description) {}

void CreateScreenLayers() {
    if (ScreenLayersCreated == 1) return;
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, int32_t(SceneTargetWidth() >> 2), int32_t(SceneTargetHeight() >> 2),
                          int32_t(kGfxFmtA8R8G8B8), 1, 0);
    for (ScreenLayer& layer : ScreenLayers) {
        ScreenLayer made(d);
        layer.target = made.target;
        layer.texture = made.texture;
    }
    ScreenLayersCreated = 1;
}

void SaveScreenLayerStates(ScreenLayer& layer) { SaveStates(layer.saved); }
void RestoreScreenLayerStates(ScreenLayer& layer) { RestoreStates(layer.saved); }

void BeginScreenLayer(KLRenderTargetBase& scene, ScreenLayer& layer) {
    KLTextureObjectBase* sceneColour = scene.GetColourTexture(0);
    if (!sceneColour) return;
    if (layer.texture.HasFormat()) layer.target.SetColourTexture(0, &layer.texture, 0);
    KLTextureObjectBase* sceneDepth = scene.GetDepthTexture();
    layer.target.DetachTexture(sceneDepth ? sceneDepth->GetDescription().format : 0);
    // The layer's target is bound before the scene's textures are: read while the scene's own target is bound, they
    // would move that target onto a surface of its own, copied back at every end.
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    layer.target.Begin(clear);
    SaveScreenLayerStates(layer);
    SetRestoreStates(0);
    const KLCompiledShader* shader = DepthRestoreShader[1];
    if (shader) {
        const KLShaderConstantTable& pixel = shader->pixelConstants;
        pixel.SetTexture(sceneDepth ? sceneDepth->GetTextureHandle() : 0, LayerDiffuseSampler(), 0);
        SetFilters(pixel, 0, kGfxTexfPoint, false);
        pixel.SetTexture(sceneColour->GetTextureHandle(), LayerDiffuseSampler(), 1);
        SetFilters(pixel, 1, kGfxTexfLinear, false);
        KLShaderBuilder::BindShader(MainDevice.device, shader);
    }
    const LayerVertex quad[4] = {{-1, -1, kWhite, 0, 1}, {-1, 1, kWhite, 0, 0}, {1, -1, kWhite, 1, 1}, {1, 1, kWhite, 1, 0}};
    DrawLayerQuad(quad);
    RestoreScreenLayerStates(layer);
}

void CompositeScreenLayer(int32_t mode, ScreenLayer& layer) {
    uint32_t flags;
    if (mode == 0) flags = kQuadNoAlphaTest | kQuadPremultiplied;
    else if (mode == 1) flags = kQuadNoAlphaTest | kQuadAddOne;
    else return;
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    DrawScreenQuad(0, 0, 640, 480, 0, layer.texture.GetTextureHandle(), kWhite, 0, 0, 1, 1, flags);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
}

void DepthRestorePass(int32_t flags, KLTextureObjectBase* colour, KLTextureObjectBase* depth, int32_t point) {
    if (!DepthRestoreShader[0] && !DepthRestoreShader[1]) return;
    if ((flags & kRestoreColour) && !colour) return;
    if ((flags & kRestoreDepth) && !depth) return;
    const KLCompiledShader* shader = DepthRestoreShader[(flags & kRestoreColour) ? 0 : 1];
    // The colour texture sets the quad (half a texel off); without one the target is taken as 1 x 1.
    const KLTextureDescription* d = colour ? &colour->GetDescription() : nullptr;
    const float w = float(d && d->width ? d->width : 1), h = float(d && d->height ? d->height : 1);
    const LayerVertex quad[4] = {{-1 - 1 / w, -1 + 1 / h, kWhite, 0, 1},
                                 {-1 - 1 / w, 1 + 1 / h, kWhite, 0, 0},
                                 {1 - 1 / w, -1 + 1 / h, kWhite, 1, 1},
                                 {1 - 1 / w, 1 + 1 / h, kWhite, 1, 0}};
    uint32_t saved[kLayerStateCount];
    SaveStates(saved);
    SetRestoreStates(15);
    if (shader) {
        const KLShaderConstantTable& pixel = shader->pixelConstants;
        if (flags & kRestoreDepth) {
            pixel.SetTexture(depth->GetTextureHandle(), LayerDiffuseSampler(), 0);
            if (point) SetFilters(pixel, 0, kGfxTexfPoint, true);
        }
        if (flags & kRestoreColour) {
            pixel.SetTexture(colour->GetTextureHandle(), LayerDiffuseSampler(), 1);
            if (flags & kRestoreLinear) SetFilters(pixel, 1, kGfxTexfLinear, true);
            else if (point) SetFilters(pixel, 1, kGfxTexfPoint, true);
        }
    }
    if (!(flags & kRestoreColour)) SetRenderStateCached(kGfxRsColorWriteEnable, 0);
    if (!(flags & kRestoreDepth)) SetRenderStateCached(kGfxRsZWriteEnable, 0);
    if (shader) KLShaderBuilder::BindShader(MainDevice.device, shader);
    DrawLayerQuad(quad);
    RestoreStates(saved);
}

// ---- the frame's hooks and the game's scene-target passes

void RenderScreenLayerPass(int32_t layer, KLRenderTargetBase& scene, int32_t viewPass) {
    if (layer < 0 || layer > 1 || !ScreenLayerDrawCallbacks.Get(layer)) return;
    CreateScreenLayers();
    CurrentScreenLayer = layer;
    BeginScreenLayer(scene, ScreenLayers[layer]);
    ScreenLayerDrawCallbacks.Get(layer)(&ScreenLayers[layer], 2, viewPass);
    if (CurrentScreenLayer != 2) ScreenLayers[CurrentScreenLayer].target.End(0);
    CurrentScreenLayer = 2;
}

void CompositeScreenLayerPass(int32_t layer) {
    if (layer < 0 || layer > 1) return;
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    const bool edges = PARTICLEQUALITY != 0;
    if (edges) {
        // The composite keeps to where the layer is dense (the clip-alpha-edge sprite drops texels whose alpha
        // edge is below a half): those pixels pass the stencil cleared to 128 and reset it to 0, so the
        // full-size pass after it draws only where the quarter-size image was thin or missing.
        ++ScreenQuadTexelSizeMode;
        SetStencilResetStates();
        ClearStencilTo128();
    }
    SetRenderStateCached(kGfxRsZEnable, 0);
    CompositeScreenLayer(layer, ScreenLayers[layer]);
    SetRenderStateCached(kGfxRsZEnable, 1);
    if (edges) --ScreenQuadTexelSizeMode;
}

void RenderScreenLayerFullSize(int32_t layer, KLRenderTargetBase& scene, int32_t viewPass) {
    if (layer < 0 || layer > 1 || PARTICLEQUALITY == 0 || !ScreenLayerDrawCallbacks.Get(layer)) return;
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    // The composite's marks hold for the whole pass: overlapping particles all draw where it left 128.
    SetRenderStateCached(kStencilWriteMaskState, 0);
    ScreenLayerDrawCallbacks.Get(layer)(&scene, 4, viewPass);
    SetRenderStateCached(kStencilWriteMaskState, 0xFFFFFFFFu);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    if (layer == 1) SetRenderStateCached(kGfxRsColorWriteEnable, 15);
}

void BeginSceneTargetPass(int32_t viewPass) {
    KLRenderTargetBase* scene = SelectSceneTarget();
    if (!scene) return;
    // The layers draw into targets of their own: the scene's image goes into its textures first.
    const bool used = ScreenLayerDrawCallbacks.drawLayer0 || ScreenLayerDrawCallbacks.drawLayer1;
    if (!used) return;
    scene->End(0);
    RenderScreenLayerPass(0, *scene, viewPass);
    RenderScreenLayerPass(1, *scene, viewPass);
    KLClearRecord keep;
    scene->Begin(keep);
}

void ApplySceneTargetPass(int32_t viewPass) {
    KLRenderTargetBase* scene = SelectSceneTarget();
    if (!scene) return;
    if (ScreenLayerDrawCallbacks.drawLayer0) CompositeScreenLayerPass(0);
    RenderScreenLayerFullSize(0, *scene, viewPass);
    if (PARTICLEQUALITY == 2) return;
    if (ScreenLayerDrawCallbacks.drawLayer1) CompositeScreenLayerPass(1);
    RenderScreenLayerFullSize(1, *scene, viewPass);
}

void InstallSceneTargetPasses() {
    g_GameRenderServices.beginSceneTargetPass = BeginSceneTargetPass;
    g_GameRenderServices.applySceneTargetPass = ApplySceneTargetPass;
}

void ResetScreenLayers() {
    for (ScreenLayer& layer : ScreenLayers) {
        layer.target = KLRenderTarget();
        layer.texture = KLTextureObject();
    }
    ScreenLayersCreated = 0;
    CurrentScreenLayer = 2;
}
