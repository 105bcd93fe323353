// The particle render pass: one layer of the lists the last update pass built, one strip per system, with the
// blend states of its render mode.
#include <cmath>
#include <cstring>

#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/env_probes.h"
#include "render/lighting/particles/psys.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/sampler_states.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

constexpr uint32_t kBlendOpRevSubtract = 3, kBlendOpMin = 4, kBlendOpMax = 5, kBlendInvDestAlpha = 8;
constexpr uint32_t kCullNone = 1, kCullCcw = 3;
constexpr uint32_t kClipPlaneEnable = 152;
// Position, colour and six texture-coordinate sets sized 2, 2, 1, 3, 3, 1: the 64-byte particle vertex.
constexpr uint32_t kPSysFvf = 0x002u | 0x040u | 0x600u | (3u << 20) | (1u << 22) | (1u << 24) | (3u << 26);

void ToGfx(const Matrix4& m, GfxMatrix& out) { std::memcpy(static_cast<void*>(&out), &m, sizeof out); }

// The particle shaders: one fragment list per batch kind, with the soft-depth fragment while the scene target has
// a depth texture. Made on first use and again after the shader builder was rebuilt or shut down.
enum ParticleFragment { kFragBase, kFragLit, kFragRefract, kFragSoft, kFragWrite, kFragCount };
const char* const kParticleFragmentFiles[kFragCount] = {"particle.frg", "particle_lit.frg", "particle_refract.frg",
                                                        "particle_soft.frg", "write_colour.frg"};

struct ParticleShaderTable {
    uint32_t generation = ~0u;
    int32_t fragments[kFragCount] = {};
    KLCompiledShader* shaders[kPSysKinds][2] = {};
    int32_t made[kPSysKinds][2] = {};
};
ParticleShaderTable& Shaders() {
    static ParticleShaderTable* t = new ParticleShaderTable;
    return *t;
}

// The particle vertex as the shaders read it: position, colour, the two frames' coordinates, the frame blend,
// the quad's normal and tangent, and the tangent sign.
GfxVertexDeclaration* g_particleDeclaration = nullptr;

GfxVertexDeclaration* ParticleDeclaration(GfxDevice* device) {
    if (g_particleDeclaration) return g_particleDeclaration;
    const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, 0, kGfxUsagePosition, 0},
                                         {0, 12, kGfxDeclColor, 0, kGfxUsageColor, 0},
                                         {0, 16, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 0},
                                         {0, 24, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 1},
                                         {0, 32, kGfxDeclFloat1, 0, kGfxUsageTexCoord, 2},
                                         {0, 36, kGfxDeclFloat3, 0, kGfxUsageNormal, 0},
                                         {0, 48, kGfxDeclFloat3, 0, kGfxUsageTangent, 0},
                                         {0, 60, kGfxDeclFloat1, 0, kGfxUsageTexCoord, 3},
                                         kGfxDeclEnd};
    if (device->CreateVertexDeclaration(elements, &g_particleDeclaration) != kGfxOk) g_particleDeclaration = nullptr;
    return g_particleDeclaration;
}

// The shader of a batch kind; null when a fragment file is missing (the fixed stages draw then).
KLCompiledShader* ParticleShader(int32_t kind, bool soft) {
    ParticleShaderTable& t = Shaders();
    const uint32_t generation = ShaderBuilderGeneration.load();
    if (t.generation != generation) {
        t = ParticleShaderTable();
        t.generation = generation;
        for (int i = 0; i < kFragCount; ++i) t.fragments[i] = KLShaderBuilder::LoadFragment(kParticleFragmentFiles[i]);
    }
    if (kind < 0 || kind >= kPSysKinds) return nullptr;
    if (!t.made[kind][soft]) {
        t.made[kind][soft] = 1;
        const bool lit = kind == 3 || kind == 4, refract = kind == 2 || kind == 4;
        const int order[] = {kFragBase, lit ? kFragLit : -1, refract ? kFragRefract : -1, soft ? kFragSoft : -1,
                             kFragWrite};
        ShaderKey key;
        bool complete = true;
        for (int f : order)
            if (f >= 0) {
                complete = complete && t.fragments[f] > 0;
                key.AddFeature(uint32_t(t.fragments[f]));
            }
        key.SetParam(KLShaderBuilder::GetDefineId("_ParticleAdditive"), kind == 1 ? 1 : 0);
        KLCompiledShader* shader = complete ? KLShaderBuilder::FindOrCreateShader(key) : nullptr;
        t.shaders[kind][soft] = shader && shader->VertexShader() ? shader : nullptr;
    }
    return t.shaders[kind][soft];
}

struct ParticleConstantIds {
    int32_t wvp = GetShaderConstantId("g_wvp");
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler"), normal = GetShaderConstantId("s_normalMapSampler");
    int32_t depth = GetShaderConstantId("s_DepthBuffer"), refraction = GetShaderConstantId("s_refractionMapSampler");
    int32_t normalOn = GetShaderConstantId("g_bNormalMapOn"), softness = GetShaderConstantId("g_vSoftnessVariables");
    int32_t refractionStrength = GetShaderConstantId("g_fRefractionStr"), iProj = GetShaderConstantId("g_iProjMat");
    int32_t ambient = GetShaderConstantId("g_ambientColour"), nrOmnis = GetShaderConstantId("g_nrOmnis");
    int32_t omniLights = GetShaderConstantId("g_omniLights"), centre = GetShaderConstantId("g_vMistCenter");
    int32_t mistBleed = GetShaderConstantId("g_fMistBleed"), normalBleed = GetShaderConstantId("g_fNormalBleed");
    int32_t colourParams = GetShaderConstantId("g_vColourModMultiply");
    int32_t specPower = GetShaderConstantId("g_specularPower"), specStrength = GetShaderConstantId("g_specularStrength");
    int32_t specColour = GetShaderConstantId("g_specularColour");
    int32_t envMap = GetShaderConstantId("s_envMapSampler"), envStrength = GetShaderConstantId("g_vEnvMapStrength");
};
const ParticleConstantIds& ParticleIds() {
    static const ParticleConstantIds ids;
    return ids;
}

// The texture of a layer's first used slot; -1 none.
template <int N>
int32_t CurrentTexture(const KLTextureLayer<N>& layer) {
    const int32_t slot = layer.samplerCount > 0 ? layer.samplerSlots[0] : -1;
    return slot >= 0 && slot < N ? layer.textures[slot] : -1;
}

void SetParticleSamplerStates(const KLShaderConstantTable& pixel) {
    const SamplerStatePair linear[5] = {{kGfxSampMagFilter, kGfxTexfLinear}, {kGfxSampMinFilter, kGfxTexfLinear},
                                        {kGfxSampMipFilter, kGfxTexfLinear}, {kGfxSampAddressU, kGfxAddressWrap},
                                        {kGfxSampAddressV, kGfxAddressWrap}};
    const SamplerStatePair point[5] = {{kGfxSampMagFilter, kGfxTexfPoint}, {kGfxSampMinFilter, kGfxTexfPoint},
                                       {kGfxSampMipFilter, kGfxTexfPoint}, {kGfxSampAddressU, kGfxAddressWrap},
                                       {kGfxSampAddressV, kGfxAddressWrap}};
    pixel.SetSamplerStates(ParticleIds().diffuse, linear, 5, 0);
    pixel.SetSamplerStates(ParticleIds().normal, linear, 5, 0);
    pixel.SetSamplerStates(ParticleIds().depth, point, 5, 0);
    pixel.SetSamplerStates(ParticleIds().refraction, point, 5, 0);
}

// The lit kinds' constants: the system's light centre, bleeds, colour parameters and light list (omni lights,
// world space), the ambient with the material colour, the specular vectors.
void SetLitConstants(const PSysInstance& s, const KLShaderConstantTable& pixel) {
    const ParticleConstantIds& ids = ParticleIds();
    const KLParticleSystemMaterialExtension& e = s.extension;
    float ambient[4];
    GetAmbientColour(ambient);
    for (int k = 0; k < 3; ++k) ambient[k] += s.material.colour[k];
    pixel.SetFloat(ids.ambient, 0, ambient);
    pixel.SetFloat(ids.centre, 0, &e.lightCentre.x);
    const float bleed[2][4] = {{e.bleed[0], e.bleed[0], e.bleed[0], 0.0f}, {e.bleed[1], e.bleed[1], e.bleed[1], 0.0f}};
    pixel.SetFloat(ids.mistBleed, 0, bleed[0]);
    pixel.SetFloat(ids.normalBleed, 0, bleed[1]);
    pixel.SetFloat(ids.colourParams, 0, e.colourParams);
    const float sp = s.material.specularPower, p = s.materialParam;
    const float vectors[3][4] = {{sp, sp, sp, 0.0f}, {p, p, p, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    pixel.SetFloat(ids.specPower, 0, vectors[0]);
    pixel.SetFloat(ids.specStrength, 0, vectors[1]);
    pixel.SetFloat(ids.specColour, 0, vectors[2]);
    // Light modes 2 and 3 also take the default probe's cube, scaled by the material parameter; without a probe
    // cube (none loaded yet) the strength is 0.
    const KLEnvProbe* probe = s.lightMode == 2 || s.lightMode == 3 ? DefaultEnvProbe() : nullptr;
    const bool cube = probe && probe->textureHandle > 0;
    const float env[4] = {cube ? p : 0.0f, cube ? p : 0.0f, cube ? p : 0.0f, cube ? 1.0f : 0.0f};
    if (cube) pixel.SetTexture(probe->textureHandle, ids.envMap, 0);
    pixel.SetFloat(ids.envStrength, 0, env);
    float rows[kObjectLightListMax * 5][4] = {};
    int32_t n = 0;
    for (int32_t k = 0; k < e.lights.chosenCount && k < kObjectLightListMax; ++k) {
        const LightRecord& l = g_LightSet.records[e.lights.chosen[k]];
        if (l.kind != kLightOmni) continue;
        const Vec4& c = l.EffectiveColour();
        float* r = rows[n * 5];
        r[0] = l.position.x, r[1] = l.position.y, r[2] = l.position.z, r[3] = 1.0f;
        rows[n * 5 + 2][0] = c.x, rows[n * 5 + 2][1] = c.y, rows[n * 5 + 2][2] = c.z, rows[n * 5 + 2][3] = c.w;
        rows[n * 5 + 3][0] = l.innerRadius, rows[n * 5 + 3][1] = l.outerRadius;
        ++n;
    }
    const float count[4] = {float(n), float(n), float(n), float(n)};
    pixel.SetFloat(ids.nrOmnis, 0, count);
    if (n > 0) pixel.SetFloats(uint32_t(n * 5), ids.omniLights, 0, rows[0]);
}

// A world plane (a column) in the clip space of the world-view-projection m, as the device takes it while a
// vertex shader draws.
void PlaneToClipSpace(const Matrix4& m, const float world[4], float clip[4]) {
    Matrix4 inv;
    Matrix4Invert(m, inv);
    for (int r = 0; r < 4; ++r)
        clip[r] = inv.m[r][0] * world[0] + inv.m[r][1] * world[1] + inv.m[r][2] * world[2] + inv.m[r][3] * world[3];
}

}  // namespace

KLCompiledShader* PSysPassShader(int32_t kind, int soft) { return ParticleShader(kind, soft != 0); }

void ReleaseParticleDeclaration() {
    if (g_particleDeclaration) g_particleDeclaration->Release();
    g_particleDeclaration = nullptr;
}

// The blend states of a system's render mode (depth writes off first).
void PSysSetBlendStates(const PSysInstance& s, int32_t pass) {
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    uint32_t op = kGfxBlendOpAdd, src = kGfxBlendSrcAlpha, dst = kGfxBlendInvSrcAlpha;
    switch (s.renderMode) {
    case 1:
        src = dst = kGfxBlendOne;
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
        break;
    case 2: op = kBlendOpRevSubtract, src = dst = kGfxBlendOne; break;
    case 3: op = kBlendOpMin; break;
    case 4: op = kBlendOpMax; break;
    default:
        if (pass == 2) {
            SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
            SetRenderStateCached(kGfxRsSrcBlendAlpha, kBlendInvDestAlpha);
            SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
            SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
        }
        break;
    }
    SetRenderStateCached(kGfxRsBlendOp, op);
    SetRenderStateCached(kGfxRsSrcBlend, src);
    SetRenderStateCached(kGfxRsDestBlend, dst);
}

// "g_vSoftnessVariables": the reciprocal softness distances (1e10 for a distance of 0) and the two values.
Vec4 PSysSoftnessVariables(const PSysInstance& s) {
    return {s.softness[0] != 0.0f ? 1.0f / s.softness[0] : 1e10f, s.softness[1] != 0.0f ? 1.0f / s.softness[1] : 1e10f,
            s.softness[2], s.softness[3]};
}

void KLPSysMgr::RenderLayer(int32_t layer, int32_t pass, uint32_t viewMask,
                            int (*filter)(const Vec4& centre, float radius)) {
    if (!IsRunning() || layer < 0 || layer >= kPSysLayers) return;
    WaitForUpdate();
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    const ParticleConstantIds& ids = ParticleIds();
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaRef, 8);
    SetRenderStateCached(kGfxRsCullMode, kCullNone);
    Matrix4 identity;
    Matrix4Identity(identity);
    GfxMatrix m;
    ToGfx(identity, m);
    device->SetTransform(kGfxTsWorld, &m);
    ToGfx(CurrentView.view, m);
    device->SetTransform(kGfxTsView, &m);
    ToGfx(CurrentView.projection, m);
    device->SetTransform(kGfxTsProjection, &m);
    Matrix4 viewProjection, inverseProjection;
    Matrix4Multiply(viewProjection, CurrentView.view, CurrentView.projection);
    // The depth-softening shaders take the view depth as 1 / (depth y + x) from the inverse projection.
    Matrix4Invert(CurrentView.projection, inverseProjection);
    const float depthTerms[4] = {inverseProjection.m[3][3], inverseProjection.m[2][3], 0.0f, 0.0f};
    // The scene's depth and colour; refracting layers sample a copy of the scene as drawn so far, taken at the start
    // of the call (so the scene's target keeps drawing into its own texture). The scaled scene of the low preset
    // takes one copy a frame for all of them: a later layer refracts the scene without the layers before it.
    KLRenderTargetBase* target = GetSceneTarget();
    KLTextureObjectBase* sceneDepth = target ? target->GetDepthTexture() : nullptr;
    KLTextureObjectBase* sceneColour = target ? target->GetColourTexture(0) : nullptr;
    if ((layer == 4 || layer == 5) && sceneColour) sceneColour = CopySceneBehind(*target, SceneIsScaled());
    // Bound as device textures: a texture-table handle of the targets' texture objects would outlive the table.
    VLBaseTexture* depthTexture = sceneDepth ? sceneDepth->GetTexture() : nullptr;
    VLBaseTexture* colourTexture = sceneColour ? sceneColour->GetTexture() : nullptr;
    const bool soft = depthTexture && depthTexture->GetDeviceBaseTexture();
    SetRenderStateCached(kGfxRsColorWriteEnable, pass == 2 ? 15u : 7u);
    const PSysRenderLists& lists = Lists();
    VLVertexBuffer* vb = Buffer(BufferIndex());
    if (!vb || !vb->GetDeviceBuffer()) return;
    GfxVertexDeclaration* declaration = ParticleDeclaration(device);
    // -log2 4: the quarter-size off-screen pass keeps the sprites' detail.
    const float bias = -2.0f;
    uint32_t biasBits;
    const uint32_t zeroBits = 0;
    std::memcpy(&biasBits, &bias, 4);
    bool fixedStagesSet = false, shaderBound = false;
    bool streamBound = false;
    for (int32_t kind = 0; kind < kPSysKinds; ++kind) {
        bool first = true;
        KLCompiledShader* shader = nullptr;
        const bool lit = kind == 3 || kind == 4;
        for (int32_t i = 0; i < lists.counts[layer][kind]; ++i) {
            const int32_t slot = lists.slots[layer][kind][i];
            PSysInstance& s = *Slot(slot);
            if (!(uint32_t(s.viewMask) & viewMask) || lists.rangeStart[slot] == -1) continue;
            if (filter && !filter(s.sphereCentre, s.sphereRadius)) continue;
            PSysSetBlendStates(s, pass);
            // Layer 8: mirrored and stretched about the system's own height.
            Matrix4 world = identity;
            if (layer == 8) {
                const float k = RendererSettings().reflectionEmitterScale.value;
                world.m[2][2] = k;
                world.m[3][2] = s.position.z - k * s.position.z;
            }
            Matrix4 wvp;
            Matrix4Multiply(wvp, world, viewProjection);
            const bool clip = s.clipMode == 1 || s.clipMode == 2;
            if (first || lit) shader = declaration ? ParticleShader(kind, soft) : nullptr;
            // Each clipped system by its own height (what lies below it, larger z, up is -z, is clipped), also
            // when it shares the shader of the first system of its kind.
            if (clip) {
                const float h = s.clipMode == 1 ? s.floorHeight : s.ceilingHeight;
                const float plane[4] = {0.0f, 0.0f, -1.0f, h};
                float clipPlane[4];
                PlaneToClipSpace(wvp, plane, clipPlane);
                device->SetClipPlane(0, shader ? clipPlane : plane);
                SetRenderStateCached(kClipPlaneEnable, 1);
            }
            if (first || lit) {
                if (shader) {
                    KLShaderBuilder::BindShader(device, shader);
                    shaderBound = true;
                    SetMainVertexDeclaration(declaration);
                    SetParticleSamplerStates(shader->pixelConstants);
                    shader->pixelConstants.SetFloat(ids.iProj, 0, depthTerms);
                } else {
                    if (!fixedStagesSet) {
                        // The fixed stages: the sprite times the particle's colour, alpha and colour alike.
                        constexpr uint32_t kColourOp = 1, kColourArg1 = 2, kColourArg2 = 3, kAlphaOp = 4,
                                           kAlphaArg1 = 5, kAlphaArg2 = 6;
                        constexpr uint32_t kDisable = 1, kModulate = 4, kArgDiffuse = 0, kArgTexture = 2;
                        SetRenderStateCached(kGfxRsLighting, 0);
                        device->SetTextureStageState(0, kColourOp, kModulate);
                        device->SetTextureStageState(0, kColourArg1, kArgTexture);
                        device->SetTextureStageState(0, kColourArg2, kArgDiffuse);
                        device->SetTextureStageState(0, kAlphaOp, kModulate);
                        device->SetTextureStageState(0, kAlphaArg1, kArgTexture);
                        device->SetTextureStageState(0, kAlphaArg2, kArgDiffuse);
                        device->SetTextureStageState(1, kColourOp, kDisable);
                        fixedStagesSet = true;
                    }
                    device->SetVertexShader(nullptr);
                    device->SetPixelShader(nullptr);
                    device->SetFVF(kPSysFvf);
                    for (uint32_t stage = 0; stage < 2; ++stage) {
                        device->SetSamplerState(stage, kGfxSampMagFilter, kGfxTexfLinear);
                        device->SetSamplerState(stage, kGfxSampMinFilter, kGfxTexfLinear);
                        device->SetSamplerState(stage, kGfxSampMipFilter, kGfxTexfLinear);
                        device->SetSamplerState(stage, kGfxSampAddressU, kGfxAddressWrap);
                        device->SetSamplerState(stage, kGfxSampAddressV, kGfxAddressWrap);
                    }
                }
                if (!streamBound) {
                    device->SetStreamSource(0, vb->GetDeviceBuffer(), 0, kPSysVertexBytes);
                    streamBound = true;
                }
                first = false;
            }
            const int32_t diffuse = CurrentTexture(s.material.diffuse), normal = CurrentTexture(s.material.normal);
            if (shader) {
                const KLShaderConstantTable& vertex = shader->vertexConstants;
                const KLShaderConstantTable& pixel = shader->pixelConstants;
                Matrix4 transposed;
                Matrix4Transpose(wvp, transposed);
                vertex.SetMatrix(ids.wvp, &transposed.m[0][0]);
                if (lit) SetLitConstants(s, pixel);
                // A system without a sprite shows its colour keys on plain quads.
                if (diffuse >= 0) pixel.SetTexture(diffuse, ids.diffuse, 0);
                else pixel.SetDeviceTexture(ids.diffuse, KLTextureManager::WhiteTexture());
                pixel.SetTexture(normal >= 0 ? normal : 0, ids.normal, 0);
                pixel.SetBool(ids.normalOn, normal >= 0 ? 1 : 0);
                pixel.SetDeviceTexture(ids.depth, depthTexture);
                pixel.SetDeviceTexture(ids.refraction, colourTexture);
                if (pass == 2) pixel.SetSamplerState(ids.diffuse, kGfxSampMipLodBias, biasBits, 0);
                const Vec4 softness = PSysSoftnessVariables(s);
                pixel.SetFloat(ids.softness, 0, &softness.x);
                if (kind == 2 || kind == 4) {
                    const float strength[4] = {s.refraction, normal >= 0 ? 1.0f : 0.0f, 0.0f, 0.0f};
                    pixel.SetFloat(ids.refractionStrength, 0, strength);
                }
            } else {
                if (layer == 8) {
                    ToGfx(world, m);
                    device->SetTransform(kGfxTsWorld, &m);
                }
                KLTextureManager::BindMain(0, diffuse >= 0 ? diffuse : 0);
            }
            const int32_t count = lists.rangeCount[slot];
            if (count > 2)
                device->DrawPrimitive(kGfxPtTriangleStrip, uint32_t(lists.rangeStart[slot]), uint32_t(count - 2));
            if (shader && pass == 2) shader->pixelConstants.SetSamplerState(ids.diffuse, kGfxSampMipLodBias, zeroBits, 0);
            SetRenderStateCached(kClipPlaneEnable, 0);
        }
    }
    if (layer == 8) {
        ToGfx(identity, m);
        device->SetTransform(kGfxTsWorld, &m);
    }
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
    SetRenderStateCached(kClipPlaneEnable, 0);
    SetRenderStateCached(kGfxRsCullMode, kCullCcw);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    if (fixedStagesSet) SetRenderStateCached(kGfxRsLighting, 1);
    // As the fixed stages left it: the passes after this one bind what they draw with.
    if (shaderBound) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
}
