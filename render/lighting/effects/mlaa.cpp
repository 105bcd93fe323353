#include "render/lighting/effects/mlaa.h"

#include "app/registry.h"
#include "render/device_user.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"

const uint32_t MlaaStateList[kMlaaStateCount] = {
    kGfxRsZWriteEnable, kGfxRsZEnable, kGfxRsZFunc, kGfxRsAlphaBlendEnable, kGfxRsAlphaTestEnable, kGfxRsAlphaFunc,
    kGfxRsAlphaRef, kGfxRsColorWriteEnable, kGfxRsStencilEnable, kGfxRsStencilRef, kGfxRsStencilFunc,
    kGfxRsStencilPass};

namespace {

constexpr uint32_t kClearColourOnly = kClearColour | 4;

struct QuadVertex {
    float x, y, z, w, u, v;
};

GfxVertexDeclaration* g_quadDeclaration = nullptr;
uint64_t g_quadDeclarationDevice = 0;  // the serial of the device it was made on

int32_t DiffuseSampler() {
    static const int32_t id = GetShaderConstantId("s_diffuseMapSampler");
    return id;
}
int32_t TexelOffset() {
    static const int32_t id = GetShaderConstantId("g_fFSTexelOffset");
    return id;
}
int32_t FlashParams() {
    static const int32_t id = GetShaderConstantId("g_objectFlashParams");
    return id;
}

struct SamplerSetup {
    uint32_t border, address, mag, min, mip;
};

void BindSource(const KLCompiledShader* shader, int32_t handle, uint32_t offset, const SamplerSetup& s) {
    if (!shader) return;
    const KLShaderConstantTable& t = shader->pixelConstants;
    t.SetTexture(handle, DiffuseSampler(), offset);
    const SamplerStatePair states[6] = {{kGfxSampBorderColor, s.border}, {kGfxSampAddressU, s.address},
                                        {kGfxSampAddressV, s.address},  {kGfxSampMagFilter, s.mag},
                                        {kGfxSampMinFilter, s.min},     {kGfxSampMipFilter, s.mip}};
    t.SetSamplerStates(DiffuseSampler(), states, 6, offset);
}

void SetTexel(const KLCompiledShader* shader, const KLTextureObjectBase& written) {
    if (!shader) return;
    const KLTextureDescription& d = written.GetDescription();
    const float w = float(d.width ? d.width : 1), h = float(d.height ? d.height : 1);
    const float texel[4] = {0.5f / w, 0.5f / h, 1.0f / w, 1.0f / h};
    shader->pixelConstants.SetFloat(TexelOffset(), 0, texel);
}

void Bind(const KLCompiledShader* shader) {
    if (shader) KLShaderBuilder::BindShader(MainDevice.device, shader);
}

// Draws only over the pixels the edge detection marked.
void StencilEqualStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kGfxRsStencilRef, 1);
    SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpEqual);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsStencilFail, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpAlways);
}

// Not limited to the marks: the stencil test goes off with the depth test.
void NoDepthStates() {
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 0);
}

KLClearRecord Clear(uint32_t flags, float depth) {
    KLClearRecord c;
    c.flags = flags;
    c.depth = depth;
    return c;
}

}  // namespace

void DrawQuadAtDepth(float depth) {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    const KLRenderTargetBase* current = CurrentRenderTarget;
    const KLTextureObjectBase* t = current ? current->GetColourTexture(0) : nullptr;
    const float w = float(t && t->GetDescription().width ? t->GetDescription().width : 1);
    const float h = float(t && t->GetDescription().height ? t->GetDescription().height : 1);
    const QuadVertex quad[4] = {{-1 - 1 / w, 1 + 1 / h, depth, 1, 0, 0},
                                {1 - 1 / w, 1 + 1 / h, depth, 1, 1, 0},
                                {-1 - 1 / w, -1 + 1 / h, depth, 1, 0, 1},
                                {1 - 1 / w, -1 + 1 / h, depth, 1, 1, 1}};
    if (g_quadDeclarationDevice != device->Serial()) {
        g_quadDeclaration = nullptr;
        g_quadDeclarationDevice = device->Serial();
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             {0, 16, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        device->CreateVertexDeclaration(elements, &g_quadDeclaration);
    }
    if (g_quadDeclaration) SetVertexDeclarationCached(g_quadDeclaration);
    device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    SetCurrentStream0Buffer(nullptr);
}

KLMlaa& GameMlaa() {
    static KLMlaa* m = new KLMlaa();
    return *m;
}

void KLMlaa::SaveStates() {
    for (uint32_t i = 0; i < kMlaaStateCount; ++i) saved[i] = GetRenderStateCache(MlaaStateList[i]);
}

void KLMlaa::RestoreStates() {
    // A state never set before the run keeps what the run left.
    for (uint32_t i = 0; i < kMlaaStateCount; ++i)
        if (saved[i] != kRenderStateUnset) SetRenderStateCached(MlaaStateList[i], saved[i]);
}

void KLMlaa::CreateResources() {
    if (Created()) return;
    const int32_t w = int32_t(SceneTargetWidth()), h = int32_t(SceneTargetHeight());
    const char* files[4] = {"mlaa_edgedetect.frg", "mlaa_scanedges.frg", "mlaa_propogate_distance.frg", "mlaa.frg"};
    int32_t loaded[4];
    for (int i = 0; i < 4; ++i)
        if ((loaded[i] = KLShaderBuilder::LoadFragment(files[i])) == 0) return;
    defines[0] = KLShaderBuilder::GetDefineId("_ScreenWidth");
    defines[1] = KLShaderBuilder::GetDefineId("_ScreenHeight");
    defines[2] = KLShaderBuilder::GetDefineId("_MLAAShaderMode");
    auto make = [&](int32_t fragment, int32_t mode) {
        ShaderKey key;
        key.AddFeature(uint32_t(fragment));
        key.SetParam(defines[0], w);
        key.SetParam(defines[1], h);
        if (mode >= 0) key.SetParam(defines[2], mode);
        return KLShaderBuilder::FindOrCreateShader(key);
    };
    shaders[kEdgeColour] = make(loaded[0], 0);
    shaders[kEdgeDepth] = make(loaded[0], 1);
    shaders[kScan] = make(loaded[1], -1);
    shaders[kPropagate] = make(loaded[2], -1);
    shaders[kBlend] = make(loaded[3], 0);
    shaders[kBlendCopy] = make(loaded[3], 1);
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, w, h, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    d.poolKey = 3;
    edgeTexture = KLTextureObject(d);
    d.poolKey = 2;
    distanceTexture = KLTextureObject(d);
    target = KLRenderTarget();
    for (int i = 0; i < 4; ++i) fragments[i] = loaded[i];
}

void KLMlaa::Render() {
    LightingConsoleSettings& c = RendererSettings();
    if (g_StartupSettings.ANTIALIASING == 0 || c.mlaa.value == 0.0f) return;
    SaveStates();
    CreateResources();
    scene = GetSceneTarget();
    if (!scene) return;
    KLTextureObjectBase* colour = scene->GetColourTexture(0);
    colourSource = colour ? colour->GetTextureHandle() : 0;
    KLTextureObjectBase* depth = scene->GetDepthTexture();
    depthSource = depth ? depth->GetTextureHandle() : 0;
    scene->End(0);
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    DetectEdges();
    ScanEdges();
    PropagateDistances();
    Blend();
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    RestoreStates();
    if (c.mlaaEdgeDetect.value[3] != 0.0f)
        DrawScreenQuadFull(0x4200, 0xFFFFFFFFu, 0, 0, 640, 480, 0, edgeTexture.GetTextureHandle());
}

void KLMlaa::DetectEdges() {
    const LightingConsoleSettings& c = RendererSettings();
    const bool colourEdges = c.mlaaEdgeDetect.value[0] == 0.0f;
    const int32_t source = colourEdges ? colourSource : depthSource;
    const KLCompiledShader* shader = shaders[colourEdges ? kEdgeColour : kEdgeDepth];
    const float threshold = colourEdges ? c.mlaaEdgeDetect.value[1] : c.mlaaEdgeDetect.value[2];
    if (edgeTexture.HasFormat()) target.SetColourTexture(0, &edgeTexture, 0);
    target.DetachTexture(kGfxFmtD24S8);
    target.Begin(Clear(kClearColour | kClearDepth, 0.0f));
    Bind(shader);
    if (shader) {
        const float params[4] = {threshold, 0, 0, 0};
        shader->pixelConstants.SetFloat(FlashParams(), 0, params);
        SetTexel(shader, edgeTexture);
    }
    BindSource(shader, source, 0, {0xFFFFFFFFu, kGfxAddressClamp, kGfxTexfPoint, kGfxTexfPoint, kGfxTexfPoint});
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kGfxRsStencilRef, 1);
    SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpReplace);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    DrawQuadAtDepth(0.1f);
    target.End(4);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
}

void KLMlaa::ScanEdges() {
    const LightingConsoleSettings& c = RendererSettings();
    if (distanceTexture.HasFormat()) target.SetColourTexture(0, &distanceTexture, 0);
    target.DetachTexture(kGfxFmtD24S8);
    target.Begin(Clear(kClearColourOnly, 1.0f));
    const KLCompiledShader* shader = shaders[kScan];
    Bind(shader);
    SetTexel(shader, distanceTexture);
    BindSource(shader, edgeTexture.GetTextureHandle(), 0, {0, kGfxAddressBorder, kGfxTexfLinear, kGfxTexfPoint, kGfxTexfPoint});
    if (c.mlaaStencilEdges.value != 0.0f) StencilEqualStates();
    else NoDepthStates();
    DrawQuadAtDepth(0.05f);
    target.End(4);
}

void KLMlaa::PropagateDistances() {
    const LightingConsoleSettings& c = RendererSettings();
    if (distanceTexture.HasFormat()) target.SetColourTexture(0, &distanceTexture, 0);
    target.DetachTexture(kGfxFmtD24S8);
    const KLCompiledShader* shader = shaders[kPropagate];
    Bind(shader);
    SetTexel(shader, distanceTexture);
    BindSource(shader, distanceTexture.GetTextureHandle(), 0,
               {0xFFFFFFFFu, kGfxAddressClamp, kGfxTexfPoint, kGfxTexfPoint, kGfxTexfPoint});
    target.Begin(Clear(kClearColourOnly, 1.0f));
    if (c.mlaaPropagation.value[0] != 0.0f) StencilEqualStates();
    else NoDepthStates();
    const float steps = c.mlaaPropagation.value[1];
    KLTextureObjectBase* slots[4] = {&distanceTexture, nullptr, nullptr, nullptr};
    auto step = [&](float range) {
        if (shader) {
            const float params[4] = {range, 0, 0, 0};
            shader->pixelConstants.SetFloat(FlashParams(), 0, params);
        }
        DrawQuadAtDepth(0.05f);
    };
    if (steps >= 0.0f) step(3.95f);
    if (steps >= 1.0f) {
        target.ResolveSurfaces(slots, nullptr);
        step(15.95f);
    }
    if (steps >= 2.0f) {
        target.ResolveSurfaces(slots, nullptr);
        step(63.95f);
    }
    target.End(4);
}

void KLMlaa::Blend() {
    const LightingConsoleSettings& c = RendererSettings();
    KLTextureObjectBase* sceneColour = scene ? scene->GetColourTexture(0) : nullptr;
    if (sceneColour && sceneColour->HasFormat()) target.SetColourTexture(0, sceneColour, 0);
    target.DetachTexture(kGfxFmtD24S8);
    const float marked = c.mlaaMarkedBlend.value;
    auto textures = [&](const KLCompiledShader* shader) {
        SetTexel(shader, sceneColour ? *sceneColour : distanceTexture);
        BindSource(shader, edgeTexture.GetTextureHandle(), 0, {0, kGfxAddressBorder, kGfxTexfPoint, kGfxTexfPoint, kGfxTexfPoint});
        BindSource(shader, colourSource, 1, {0, kGfxAddressBorder, kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear});
        BindSource(shader, distanceTexture.GetTextureHandle(), 2, {0, kGfxAddressBorder, kGfxTexfPoint, kGfxTexfPoint, kGfxTexfPoint});
    };
    // The pass reads the scene's colour while it draws into that texture: bound before the begin, so the target
    // draws into a surface of its own (its clear does not reach the texture) and its end copies the result in.
    textures(shaders[marked == 1.0f ? kBlendCopy : kBlend]);
    target.Begin(Clear(kClearColourOnly, 1.0f));
    if (marked == 1.0f) {
        StencilEqualStates();
        SetRenderStateCached(kGfxRsStencilEnable, 0);
        Bind(shaders[kBlendCopy]);
        textures(shaders[kBlendCopy]);
        DrawQuadAtDepth(0.05f);
    }
    Bind(shaders[kBlend]);
    textures(shaders[kBlend]);
    if (marked != 0.0f) StencilEqualStates();
    else NoDepthStates();
    DrawQuadAtDepth(0.05f);
    target.End(4);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    // The smoothed image goes back into the scene target's surface, which stays begun.
    if (scene) {
        // The restore reads the scene's colour into the scene target: bound before the begin, so that the target's
        // clear does not reach the texture.
        if (sceneColour) KLTextureManager::BindDeviceTexture(0, sceneColour->GetTexture());
        scene->Begin(Clear(kClearColourOnly, 1.0f));
        DepthRestorePass(kRestoreColour, sceneColour, nullptr, 0);
    }
}

void InstallMlaa() {
    g_GameRenderPassHooks.renderMlaa = [] { GameMlaa().Render(); };
}
