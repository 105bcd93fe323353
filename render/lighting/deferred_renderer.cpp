#include "render/lighting/deferred_renderer.h"
#include "render/lighting/effects/projector_lights.h"

#include <algorithm>
#include <cmath>

#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "models/instances/model_instance_table.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_compiler.h"
#include "render/batch/scene_submission.h"
#include "render/lighting/dir_shadows.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/full_screen_pass.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/shader_builder.h"
#include "render/view.h"

namespace {

uint32_t g_depthFormat = kDeferredDepthFormat, g_lightFormat = kDeferredLightFormat,
         g_colourFormat = kDeferredColourFormat;
int32_t g_areaAmbientOcclusion = 0;
int32_t g_warmedUpModels = 0;

KLTextureDescription TargetTexture(uint32_t poolKey, const KLDeferredViewDesc& d, uint32_t format) {
    KLTextureDescription t;
    t.poolKey = poolKey;
    t.width = uint32_t(d.width);
    t.height = uint32_t(d.height);
    t.multiSample = uint32_t(d.sixthWord);
    t.format = format;
    t.levels = 1;
    t.source = kTexSourceParameters;
    return t;
}

void SetColourWrites(uint32_t target0, uint32_t others) {
    SetRenderStateCached(kGfxRsColorWriteEnable, target0);
    SetRenderStateCached(kGfxRsColorWriteEnable1, others);
    SetRenderStateCached(kGfxRsColorWriteEnable2, others);
    SetRenderStateCached(kGfxRsColorWriteEnable3, others);
}

void MarkTimeline(const char* name) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(ThreadTimeline::Main(), name);
}

KLClearRecord ClearRecord(const RenderClearParams& p) {
    KLClearRecord c;
    c.flags = p.flags;
    for (int i = 0; i < 4; ++i) c.colour[i] = p.colour[i];
    c.depth = p.depth;
    c.stencil = p.stencil;
    return c;
}

// The screen-effect set the occlusion pass draws into: one shared target and the occlusion texture; the blurred
// occlusion goes into the main view's extra texture 0, which the light passes read.
struct ScreenEffectTargets {
    KLRenderTarget target;
    KLTextureObject occlusion;
    int32_t width = 0, height = 0;
    KLCompiledShader* shaders[2] = {};
    int32_t made = 0;
    uint32_t generation = 0;
};
ScreenEffectTargets& ScreenEffects() {
    static ScreenEffectTargets* s = new ScreenEffectTargets;
    return *s;
}

}  // namespace

KLDeferredRenderer::KLDeferredRenderer() { InitViewLightState(m_lightState); }

void ResetDeferredTargetFormats() {
    g_depthFormat = kDeferredDepthFormat;
    g_lightFormat = kDeferredLightFormat;
    g_colourFormat = kDeferredColourFormat;
}

void KLDeferredRenderer::CreateTargets(const KLDeferredViewDesc& desc) {
    m_ambientShader = m_ambientLightBufferShader = nullptr;
    m_lightBufferTarget = KLRenderTarget();
    m_lightBuffer = KLTextureObject();
    m_desc = desc;
    ResetDeferredTargetFormats();
    m_gbufferTarget = KLRenderTarget();
    if (desc.depthTexture) m_depthTexture = *desc.depthTexture;
    else m_depthTexture = KLTextureObject(TargetTexture(kTexturePoolKeyOwn, desc, g_depthFormat));
    m_lightTarget = KLRenderTarget();
    if (!(desc.flags & kDeferredViewNoExtras)) {
        m_thirdTarget = KLRenderTarget();
        m_extra0 = KLTextureObject(TargetTexture(kTexturePoolKeyOwn, desc, kGfxFmtA8R8G8B8));
        m_extra1 = KLTextureObject(TargetTexture(kTexturePoolKeyOwn, desc, kGfxFmtA8R8G8B8));
    }
    m_colour1 = KLTextureObject(TargetTexture(0, desc, g_lightFormat));
    m_colour0 = KLTextureObject(TargetTexture(1, desc, g_colourFormat));
    m_colour2 = KLTextureObject(TargetTexture(2, desc, g_colourFormat));
    m_colour3 = KLTextureObject(TargetTexture(3, desc, g_colourFormat));
    m_gbufferTarget.SetDepthTexture(m_depthTexture);
    m_lightTarget.SetDepthTexture(m_depthTexture);
    KLTextureObject* slots[4] = {&m_colour0, &m_colour1, &m_colour2, &m_colour3};
    for (uint32_t i = 0; i < 4; ++i)
        if (slots[i]->HasFormat()) m_gbufferTarget.SetColourTexture(i, slots[i], 0);
}

void KLDeferredRenderer::ReleaseTargets() {
    m_ambientShader = m_ambientLightBufferShader = nullptr;
    m_desc = KLDeferredViewDesc();
    m_lightTarget = KLRenderTarget();
    m_lightBufferTarget = KLRenderTarget();
    m_gbufferTarget = KLRenderTarget();
    m_thirdTarget = KLRenderTarget();
    for (KLTextureObject* t : {&m_outputTexture, &m_depthTexture, &m_colour0, &m_colour1, &m_colour2, &m_colour3,
                               &m_extra0, &m_extra1, &m_lightBuffer})
        *t = KLTextureObject();
    m_outputSurface = nullptr;
    m_outputFace = 0;
}

void KLDeferredRenderer::SetOutputTexture(const KLTextureObjectBase& texture, void* surface) {
    static_cast<KLTextureObjectBase&>(m_outputTexture) = texture;
    m_outputSurface = surface;
}

KLTextureObjectBase* const* KLDeferredRenderer::GBufferTextures() {
    m_table[0] = &m_colour2;
    m_table[1] = &m_colour1;
    m_table[2] = &m_colour0;
    m_table[3] = &m_colour3;
    m_table[4] = &m_depthTexture;
    m_table[5] = &m_extra0;
    return m_table;
}

KLTextureObject& KLDeferredRenderer::ColourTexture(int32_t slot) {
    switch (slot) {
    case 1: return m_colour1;
    case 2: return m_colour2;
    case 3: return m_colour3;
    default: return m_colour0;
    }
}

void KLDeferredRenderer::BeginGBuffer() { BeginGBuffer(RenderClearParams{3, {0, 0, 0, 0}, 1.0f, 0}); }

void KLDeferredRenderer::BeginGBuffer(const RenderClearParams& clear) {
    const KLTextureDescription& out = m_outputTexture.GetDescription();
    if (!IsActive() || int32_t(out.width) != m_desc.width || int32_t(out.height) != m_desc.height) return;
    if (lightListEnabled && RendererSettings().prebuildLightList.value != 0.0f) {
        // The list built on the task reads the pass flags: they are settled before it starts.
        SetViewLightFlags();
        StartViewLightListBuild(m_lightState, m_desc.width);
    }
    SetColourWrites(15, 15);
    m_lightTarget.SetColourTexture(0, &m_outputTexture, m_outputFace);
    m_gbufferTarget.Begin(ClearRecord(clear));
    if (m_desc.flags & kDeferredViewPrecompile) PrecompileQueuedModels();
}

void KLDeferredRenderer::EndGBuffer() {
    if (!IsActive()) return;
    // The list built on the task while the g-buffer was drawn is complete before anything else touches the
    // lights or the view (the start-up's one g-buffer pass draws no lights at all); the light pass finds it done.
    if (m_lightState.listPending) WaitForViewLightList();
    m_gbufferTarget.End(0);
    SetColourWrites(15, 0);
}

bool KLDeferredRenderer::HalfLightsOn() const {
    return (m_desc.flags & kDeferredViewHalfLights) && SceneIsScaled() && lightListEnabled;
}

void KLDeferredRenderer::RenderLightBuffer() {
    const uint32_t w = uint32_t(std::max(1, (m_desc.width + 1) / 2)), h = uint32_t(std::max(1, (m_desc.height + 1) / 2));
    const KLTextureDescription& d = m_lightBuffer.GetDescription();
    if (!m_lightBuffer.HasFormat() || d.width != w || d.height != h) {
        KLTextureDescription t;
        t.width = w, t.height = h, t.format = g_lightFormat, t.levels = 1;
        t.source = kTexSourceParameters;
        m_lightBuffer = KLTextureObject(t);
        m_lightBufferTarget = KLRenderTarget();
        m_lightBufferTarget.SetColourTexture(0, &m_lightBuffer, 0);
    }
    KLClearRecord clear;
    clear.flags = kClearColour;
    m_lightBufferTarget.Begin(clear);
    // A view lit inside a rectangle draws its buffer there alone: the rectangle halved, grown by a texel each way
    // for the ambient pass's filter at its edges.
    const bool clipped = m_lightRectOn && MainDevice.device;
    if (clipped) {
        const GfxRect half = {std::max(0, m_lightRect.left / 2 - 1), std::max(0, m_lightRect.top / 2 - 1),
                              std::min(int32_t(w), (m_lightRect.right + 1) / 2 + 1),
                              std::min(int32_t(h), (m_lightRect.bottom + 1) / 2 + 1)};
        MainDevice.device->SetScissorRect(&half);
        SetRenderStateCached(kGfxRsScissorTestEnable, 1);
    }
    m_lightState.occlusion = RendererSettings().ambientOcclusion.value == 0.0f ? 0 : g_areaAmbientOcclusion;
    if (!m_lightState.listPending) SetViewLightFlags();
    RenderOmniLights(GBufferTextures(), m_desc.width, m_lightState);
    // The flag lives for this pass alone: a later pass of the state (or a caller's own) draws into a light target.
    m_lightState.passFlags &= ~kViewLightBuffer;
    if (clipped) SetRenderStateCached(kGfxRsScissorTestEnable, 0);
    m_lightBufferTarget.End(0);
}

void KLDeferredRenderer::BeginLighting(float alpha) {
    if (!IsActive()) return;
    MarkTimeline("BeginLighting");
    const bool lightBuffer = HalfLightsOn();
    if (lightBuffer) RenderLightBuffer();
    KLClearRecord clear;
    clear.flags = kClearColour;
    m_lightTarget.Begin(clear);
    const bool clipped = m_lightRectOn && MainDevice.device;
    if (clipped) {
        MainDevice.device->SetScissorRect(&m_lightRect);
        SetRenderStateCached(kGfxRsScissorTestEnable, 1);
    }
    if (lightBuffer) RenderProjectorLights(GBufferTextures());
    else RunLightPasses();
    RenderAmbientEmissive(alpha, lightBuffer);
    if (clipped) SetRenderStateCached(kGfxRsScissorTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
}

void KLDeferredRenderer::RunLightPasses() {
    KLTextureObjectBase* const* table = GBufferTextures();
    m_lightState.occlusion = RendererSettings().ambientOcclusion.value == 0.0f ? 0 : g_areaAmbientOcclusion;
    if (!m_lightState.listPending) SetViewLightFlags();
    if (lightListEnabled) RenderOmniLights(table, m_desc.width, m_lightState);
    RenderProjectorLights(table);
}

void KLDeferredRenderer::SetViewLightFlags() {
    uint32_t flags = (m_lightState.passFlags & ~kViewLightBuffer) | kViewNoStencil;
    if (m_desc.flags & kDeferredViewNoExtras) flags |= kViewNoOcclusion;
    if (HalfLightsOn()) flags |= kViewLightBuffer;
    m_lightState.passFlags = flags;
}

void KLDeferredRenderer::RenderAmbientEmissive(float alpha, bool lightBuffer) {
    // A rebuild or shut-down of the shader builder: the record may name another shader now.
    if (m_ambientGeneration != ShaderBuilderGeneration.load()) m_ambientShader = m_ambientLightBufferShader = nullptr;
    if (!m_ambientShader) {
        m_ambientGeneration = ShaderBuilderGeneration.load();
        const int32_t fragment = KLShaderBuilder::LoadFragment("ds_ambient_emissive.frg");
        if (fragment > 0) {
            ShaderKey key;
            key.AddFeature(uint32_t(fragment));
            m_ambientShader = KLShaderBuilder::FindOrCreateShader(key);
            key.SetParam(KLShaderBuilder::GetDefineId("_LightBuffer"), 1);
            m_ambientLightBufferShader = KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    static const int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler");
    static const int32_t alphaValue = GetShaderConstantId("g_fAlphaValue");
    // The setting truncated to a mode; a value no mode has (or no number) is the normal pass, without
    // converting it to an integer first.
    const float setting = RendererSettings().visualiseGBuffer.value;
    const int32_t mode = setting >= 1.0f && setting < 8.0f ? int32_t(setting) : 0;
    KLTextureObjectBase* shown = nullptr;
    switch (mode) {
    case 1: shown = &m_colour1; break;
    case 2: shown = &m_colour0; break;
    case 3: shown = &m_colour3; break;
    case 4: shown = &m_colour2; break;
    case 5: shown = &m_depthTexture; break;
    case 6: shown = &m_extra0; break;
    default: break;
    }
    const bool normal = mode < 1 || mode > 7;
    KLCompiledShader* shader = normal && lightBuffer && m_ambientLightBufferShader ? m_ambientLightBufferShader : m_ambientShader;
    if (shader) KLShaderBuilder::BindShader(MainDevice.device, shader);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, normal ? 1 : 0);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, normal ? kGfxBlendOne : kGfxBlendZero);
    const KLShaderConstantTable* pixel = shader ? &shader->pixelConstants : nullptr;
    if (pixel && normal) {
        pixel->SetTexture(m_colour2.GetTextureHandle(), diffuse, 0);
        pixel->SetTexture(m_colour0.GetTextureHandle(), diffuse, 1);
        pixel->SetTexture(m_extra0.GetTextureHandle(), diffuse, 2);
        if (shader == m_ambientLightBufferShader) {
            static const int32_t albedo = GetShaderConstantId("s_gBufferAlbedoSampler");
            static const int32_t buffer = GetShaderConstantId("s_lightBufferSampler");
            pixel->SetTexture(m_colour0.GetTextureHandle(), albedo, 0);
            pixel->SetTexture(m_lightBuffer.GetTextureHandle(), buffer, 0);
            const SamplerStatePair filtered[5] = {{kGfxSampAddressU, kGfxAddressClamp}, {kGfxSampAddressV, kGfxAddressClamp},
                                                  {kGfxSampMagFilter, kGfxTexfLinear}, {kGfxSampMinFilter, kGfxTexfLinear},
                                                  {kGfxSampMipFilter, kGfxTexfNone}};
            pixel->SetSamplerStates(buffer, filtered, 5, 0);
        }
    } else if (pixel && shown) {
        pixel->SetTexture(shown->GetTextureHandle(), diffuse, 0);
    }
    const float a[4] = {alpha, alpha, alpha, alpha};
    if (pixel) pixel->SetFloat(alphaValue, 0, a);
    if (mode != 7) DrawFullScreenPass(m_lightTarget, RenderClearParams{});
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
}

void KLDeferredRenderer::EndLighting() {
    if (!IsActive()) return;
    m_lightTarget.End(1);
    MarkTimeline("LightingEnd");
}

void KLDeferredRenderer::ClearLightTarget() {
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    m_lightTarget.Begin(clear);
    m_lightTarget.End(1);
}

void KLDeferredRenderer::RenderDeferredObjects() {
    if (m_desc.flags & kDeferredViewNoObjects) return;
    // The directional shadows darken the view's light target.
    ApplyDirShadows(m_lightTarget, GBufferTextures());
}

KLDeferredRenderer& MainDeferredRenderer() {
    static KLDeferredRenderer* r = new KLDeferredRenderer;
    return *r;
}
KLDeferredRenderer& ProbeDeferredRenderer() {
    static KLDeferredRenderer* r = new KLDeferredRenderer;
    return *r;
}
KLDeferredRenderer& ThirdDeferredRenderer() {
    static KLDeferredRenderer* r = new KLDeferredRenderer;
    return *r;
}

void SetAreaAmbientOcclusion(int32_t on) { g_areaAmbientOcclusion = on ? 1 : 0; }
int32_t GetAreaAmbientOcclusion() { return g_areaAmbientOcclusion; }
int32_t WarmedUpModelCount() { return g_warmedUpModels; }

void PrecompileQueuedModels() {
    if (!GetModelPrecompileEnabled()) return;
    static KLRenderCompilerStandard* compiler = new KLRenderCompilerStandard;
    static uint32_t frame = ~0u;
    static int32_t taken = 0;
    if (frame != FrameCounter) frame = FrameCounter, taken = 0;
    ModelInstanceHandle handles[5];
    const int32_t n = TakePublishedModelInstances(handles, 5 - taken);
    for (int32_t i = 0; i < n; ++i) {
        if (handles[i] == -1) break;
        SubmitModelForRender(uint32_t(handles[i]), compiler, 0, 1);
        ++taken, ++g_warmedUpModels;
    }
    if (n <= 0) return;
    GfxDevice* device = MainDevice.device;
    const uint32_t zTest = GetRenderStateCache(kGfxRsZEnable), zWrite = GetRenderStateCache(kGfxRsZWriteEnable);
    GfxViewport saved;
    if (device) device->GetViewport(&saved);
    GfxViewport tiny;
    tiny.width = tiny.height = 1;
    if (device) device->SetViewport(&tiny);
    using Draw = void (*)();
    const struct {
        KLBatchListKind kind;
        Draw draw;
    } lists[] = {{kBatchListOpaque, RenderOpaqueBatches}, {kBatchListAlpha, RenderAlphaDeferredBatches},
                 {kBatchListAdditive, RenderAdditiveDeferredBatches}, {kBatchListForward, RenderForwardBatches},
                 {kBatchListGlass, RenderGlassBatches}};
    for (const auto& l : lists) {
        BuildBatchListsFromSubmittedModels();
        if (GetBatchList(l.kind).count) l.draw();
    }
    if (device) device->SetViewport(&saved);
    SetRenderStateCached(kGfxRsZEnable, zTest);
    SetRenderStateCached(kGfxRsZWriteEnable, zWrite);
}

void RenderScreenSpaceAmbientOcclusion() {
    if (!g_areaAmbientOcclusion) return;
    ScreenEffectTargets& s = ScreenEffects();
    KLDeferredRenderer& main = MainDeferredRenderer();
    const KLDeferredViewDesc& d = main.Description();
    if (s.made && s.generation != ShaderBuilderGeneration.load()) s.made = 0, s.shaders[0] = s.shaders[1] = nullptr;
    if (!s.made) {
        s.made = 1;
        s.generation = ShaderBuilderGeneration.load();
        const char* files[2] = {"fullscreen_SSAO.frg", "fullscreen_SSAO_Blur.frg"};
        for (int i = 0; i < 2; ++i) {
            const int32_t f = KLShaderBuilder::LoadFragment(files[i]);
            if (f <= 0) continue;
            ShaderKey key;
            key.AddFeature(uint32_t(f));
            s.shaders[i] = KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    if (!s.shaders[0] || !s.shaders[1] || !main.IsActive()) return;
    if (s.width != d.width || s.height != d.height) {
        s.width = d.width, s.height = d.height;
        KLTextureDescription t;
        t.width = uint32_t(d.width), t.height = uint32_t(d.height), t.format = kGfxFmtA8R8G8B8, t.levels = 1;
        t.source = kTexSourceParameters;
        s.occlusion = KLTextureObject(t);
    }
    static const int32_t screen = GetShaderConstantId("g_vScreenDimensions");
    static const int32_t iProj = GetShaderConstantId("g_iProjMat");
    static const int32_t depthSampler = GetShaderConstantId("s_fsDepthSampler");
    static const int32_t pointSampler = GetShaderConstantId("s_fsPointSampler");
    static const int32_t linearSampler = GetShaderConstantId("s_fsLinearSampler");
    const float dims[4] = {float(d.width), float(d.height), 0.0f, 0.0f};
    const Matrix4& p = CurrentView.projection;
    const float proj[4] = {p.m[0][0], p.m[1][1], 1.0f / CurrentView.farDistance, 0.0f};
    const int32_t depth = main.DepthTexture().GetTextureHandle();
    auto samplerStates = [](const KLShaderConstantTable& t, int32_t id, uint32_t filter) {
        const SamplerStatePair states[5] = {{kGfxSampAddressU, kGfxAddressClamp}, {kGfxSampAddressV, kGfxAddressClamp},
                                            {kGfxSampMinFilter, filter}, {kGfxSampMagFilter, filter},
                                            {kGfxSampMipFilter, filter}};
        t.SetSamplerStates(id, states, 5, 0);
    };
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    // Pass 1: occlusion from the scene depth.
    KLShaderBuilder::BindShader(MainDevice.device, s.shaders[0]);
    const KLShaderConstantTable& t0 = s.shaders[0]->pixelConstants;
    t0.SetFloat(screen, 0, dims);
    s.target.SetColourTexture(0, &s.occlusion, 0);
    t0.SetFloat(iProj, 0, proj);
    t0.SetTexture(depth, depthSampler, 0);
    samplerStates(t0, depthSampler, kGfxTexfPoint);
    DrawFullScreenPass(s.target, RenderClearParams{});
    // Pass 2: the blur into the main view's extra texture 0.
    KLShaderBuilder::BindShader(MainDevice.device, s.shaders[1]);
    const KLShaderConstantTable& t1 = s.shaders[1]->pixelConstants;
    t1.SetFloat(screen, 0, dims);
    s.target.SetColourTexture(0, main.GBufferTextures()[5], 0);
    const int32_t occlusion = s.occlusion.GetTextureHandle();
    t1.SetTexture(occlusion, pointSampler, 0);
    samplerStates(t1, pointSampler, kGfxTexfPoint);
    t1.SetTexture(occlusion, linearSampler, 0);
    samplerStates(t1, linearSampler, kGfxTexfLinear);
    t1.SetTexture(depth, depthSampler, 0);
    samplerStates(t1, depthSampler, kGfxTexfPoint);
    t1.SetFloat(iProj, 0, proj);
    DrawFullScreenPass(s.target, RenderClearParams{});
}

namespace {

void CreateMainTargets(uint32_t width, uint32_t height, uint32_t multiSample) {
    KLDeferredViewDesc desc(kDeferredViewPrecompile | kDeferredViewHalfLights, int32_t(width), int32_t(height),
                            int32_t(multiSample), nullptr);
    desc.tilesX = 2;
    desc.tilesY = 18;
    MainDeferredRenderer().CreateTargets(desc);
}

}  // namespace

void InstallDeferredRendererHooks() {
    MainDeferredRendererHooks& h = g_MainDeferredRendererHooks;
    h.createTargets = CreateMainTargets;
    h.isActive = [] { return MainDeferredRenderer().IsActive() ? 1 : 0; };
    h.setOutputTexture = [](const KLTextureObjectBase& t) { MainDeferredRenderer().SetOutputTexture(t, nullptr); };
    h.beginGBuffer = [](const KLClearRecord& c) {
        RenderClearParams p{c.flags, {c.colour[0], c.colour[1], c.colour[2], c.colour[3]}, c.depth, c.stencil};
        MainDeferredRenderer().BeginGBuffer(p);
    };
    h.endGBuffer = [] { MainDeferredRenderer().EndGBuffer(); };
    h.beginLighting = [](float alpha) { MainDeferredRenderer().BeginLighting(alpha); };
    h.endLighting = [] { MainDeferredRenderer().EndLighting(); };
    h.lightTarget = []() -> KLRenderTargetBase* { return &MainDeferredRenderer().GetLightTarget(); };
    h.gbufferTextures = []() -> void* { return const_cast<KLTextureObjectBase**>(MainDeferredRenderer().GBufferTextures()); };
    h.depthTexture = []() -> const KLTextureObjectBase* { return &MainDeferredRenderer().DepthTexture(); };
}
