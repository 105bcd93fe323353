// The steps of the standard compiler that read the material: fragments and defines, blend states by blend kind,
// textures to samplers, sampler filtering and addressing, and the material's shader constants.
#include <cstring>
#include <initializer_list>

#include "app/core/console_handler.h"
#include "render/batch/batch_constants.h"
#include "render/batch/batch_services.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/batch/transform_state.h"
#include "render/scene/model_part_render_record.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "render/texture_table.h"

int32_t ColourMipsSwitch = 0;

namespace {

int ToggleColourMips(const char*, void*) {
    ColourMipsSwitch = ColourMipsSwitch ? 0 : 1;
    return 1;
}
KSLConsoleCallback g_colourMipsCommand("qenta.toggle_colour_mips", ToggleColourMips);

// Fragment slots of the description.
constexpr int32_t kSlotBlending = 1, kSlotAttributeMap = 4, kSlotNormalBlender = 6, kSlotNormalThru = 8,
                  kSlotTangentSpace = 9, kSlotChrome = 13, kSlotLightMap = 14, kSlotDirt = 15,
                  kSlotPositionTransform = 16, kSlotWriteColour = 19;

// Render states the blend kinds append that the device layer does not name.
constexpr uint32_t kCmpGreater = 5;

constexpr uint32_t kAlphaBlend = PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                                           kGfxBlendOpAdd, kGfxBlendInvSrcAlpha);
constexpr uint32_t kAdditiveBlend =
    PackBlend(kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendOne);

// The dirt settings of the dirt extension's record, by word. Words 2 and 3 (the settings' id and
// texture reference) are the map's; the side dirt offsets are the map's clip values.
constexpr int kDirtTexture = 0, kDirtTypeAndFlags = 1, kDirtTransform = 4, kNoiseBaseScale = 12,
              kNoiseResultScales = 16, kNoiseParameters = 40, kDirtParameters = 44, kDirtColour1 = 48,
              kDirtColour2 = 52, kSideDirtOffsets = 56, kSideDirtScales = 60, kSideDirtParams = 64,
              kSideDirtColours = 68, kBaseTextureType = 76, kBaseTextureParams = 77, kBaseTextureColours = 81;
constexpr float kNoEdgeDirt = 1e23f;

// Texture of shader sampler i of a layer: textures[samplerSlots[i]], 0 when the sampler has no slot.
template <int N>
int32_t SamplerTexture(const KLTextureLayer<N>& layer, uint32_t i) {
    if (i >= uint32_t(N)) return 0;
    const int32_t slot = layer.samplerSlots[i];
    if (slot < 0 || slot >= N) return 0;
    return layer.textures[slot] > 0 ? layer.textures[slot] : 0;
}

template <int N>
uint32_t SamplerCount(const KLTextureLayer<N>& layer) {
    return layer.samplerCount < uint32_t(N) ? layer.samplerCount : uint32_t(N);
}

uint32_t TextureFlags(int32_t handle) {
    const KLTextureEntry* e = KLTextureManager::GetEntry(handle);
    return e ? e->flags : 0;
}

const KLProceduralTextureMaterialExtension* DirtExtension(const KLMaterial& m) {
    return dynamic_cast<const KLProceduralTextureMaterialExtension*>(m.GetExtension(kExtensionSlotDirt));
}

const KLNormalMapBlenderMaterialExtension* NormalBlender(const KLMaterial& m) {
    return dynamic_cast<const KLNormalMapBlenderMaterialExtension*>(m.GetExtension(kExtensionSlotNormalBlend));
}

bool VideoPlaying(const KLMaterial& m) { return m.diffuse.videoTexture != 0 && VideoTextureState(m.diffuse.videoTexture) == 1; }

void SetDefine(KLShaderDescription& d, int32_t which, int32_t value) {
    AddDescriptionDefine(d, BuiltInDefineIds[which], value);
}

void SetFragment(KLShaderDescription& d, int32_t slot, int32_t which) {
    SetDescriptionFragment(d, slot, BuiltInFragmentIds[which]);
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void AddStates(KLRenderBatch& b, std::initializer_list<KLRenderStatePair> states) {
    for (const KLRenderStatePair& p : states) b.AddRenderState(p.state, p.value);
}

// The row of the blend kind, then the tail every kind gets.
void AppendBlendKindStates(KLRenderBatch& b, const KLMaterial& m, int32_t kind) {
    switch (kind) {
    case kBlendOpaqueAlphaTest:
        AddStates(b, {{kGfxRsAlphaTestEnable, 1}, {kGfxRsAlphaRef, 16}, {kGfxRsZWriteEnable, 1},
                      {kGfxRsColorWriteEnable1, 15}, {kGfxRsColorWriteEnable3, 15}});
        break;
    case kBlendOneBitAlphaTest:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 0}, {kGfxRsAlphaTestEnable, 1}, {kGfxRsAlphaFunc, kCmpGreater},
                      {kGfxRsAlphaRef, 128}, {kGfxRsColorWriteEnable1, 15}, {kGfxRsColorWriteEnable3, 15},
                      {kGfxRsZWriteEnable, 1}});
        break;
    case kBlendAlpha:
    case kBlendAlphaDepthWrite:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 1}, {kGfxRsAlphaTestEnable, 1},
                      {kGfxRsZWriteEnable, kind == kBlendAlphaDepthWrite ? 1u : 0u}, {kGfxRsAlphaFunc, kCmpGreater},
                      {kGfxRsAlphaRef, uint32_t(m.alphaReference)}, {kGfxRsColorWriteEnable1, 7},
                      {kGfxRsColorWriteEnable2, 7}, {kGfxRsColorWriteEnable3, 7}});
        b.SetBlend(0, kAlphaBlend);
        b.SetBlend(1, kAlphaBlend);
        b.SetBlend(3, kAlphaBlend);
        b.SetBlend(2, m.reflection.samplerCount > 0
                          ? kAlphaBlend
                          : PackBlend(kGfxBlendZero, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                                      kGfxBlendOpAdd, kGfxBlendInvSrcAlpha));
        break;
    case kBlendMultiplicative:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 1}, {kGfxRsZWriteEnable, 0}, {kGfxRsAlphaTestEnable, 1},
                      {kGfxRsAlphaRef, 1}, {kGfxRsColorWriteEnable1, 0}, {kGfxRsColorWriteEnable3, 0}});
        b.SetBlend(0, PackBlend(kGfxBlendZero, kGfxBlendOpAdd, kGfxBlendSrcColor, kGfxBlendOne, kGfxBlendOpAdd,
                                kGfxBlendZero));
        break;
    case kBlendGlass:
    case kBlendPremultipliedForward:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 1}, {kGfxRsAlphaTestEnable, 1}, {kGfxRsAlphaRef, 1},
                      {kGfxRsColorWriteEnable1, 0}, {kGfxRsColorWriteEnable3, 0}});
        b.SetBlend(0, PackBlend(kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendOne, kGfxBlendOpAdd,
                                kGfxBlendZero));
        break;
    case kBlendAdditiveForward:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 1}});
        b.SetBlend(0, kAdditiveBlend);
        b.SetListFlags(kListForward, kListForward);
        break;
    case kBlendAdditiveVideo:
        AddStates(b, {{kGfxRsColorWriteEnable1, 0}, {kGfxRsColorWriteEnable3, 0}});
        b.SetBlend(0, kAdditiveBlend);
        b.SetBlend(2, kAdditiveBlend);
        b.SetListFlags(kListForward, kListForward);
        break;
    case kBlendAlphaSelectiveColour:
        AddStates(b, {{kGfxRsAlphaBlendEnable, 1}, {kGfxRsAlphaTestEnable, 0}, {kGfxRsColorWriteEnable, 15},
                      {kGfxRsColorWriteEnable1, 0}, {kGfxRsColorWriteEnable2, 15}, {kGfxRsColorWriteEnable3, 0},
                      {kGfxRsZWriteEnable, 0}});
        b.SetBlend(0, kAlphaBlend);
        b.SetBlend(2, kAlphaBlend);
        b.SetListFlags(kListAlpha, kListAlpha);
        break;
    default: break;
    }
    const uint32_t cull = m.doubleSided ? kGfxCullNone : m.flipCulling ? kGfxCullCW : kGfxCullCCW;
    AddStates(b, {{kGfxRsCullMode, cull}, {kGfxRsZEnable, 1}, {kRsClipPlaneEnable, 0}, {kGfxRsColorWriteEnable, 15}});
}

// Magnification, minification and mip filters, then U and V addressing.
void AddFilterStates(KLRenderBatch& b, int32_t sampler, uint32_t offset, uint32_t filter) {
    b.AddSamplerState(sampler, kGfxSampMagFilter, filter, offset);
    b.AddSamplerState(sampler, kGfxSampMinFilter, filter, offset);
    b.AddSamplerState(sampler, kGfxSampMipFilter, filter, offset);
    b.AddSamplerState(sampler, kGfxSampAddressU, kGfxAddressWrap, offset);
    b.AddSamplerState(sampler, kGfxSampAddressV, kGfxAddressWrap, offset);
}

// Register i of a modulation constant per sampler: the colour of the sampler's slot, 0 without a slot.
template <int N>
void SetModulations(KLRenderBatch& b, int32_t id, const KLTextureLayer<N>& layer) {
    static const float kZero[4] = {};
    for (uint32_t i = 0; i < SamplerCount(layer); ++i) {
        const int32_t slot = layer.samplerSlots[i];
        b.SetPixelConstants(id, i, slot >= 0 && slot < N ? layer.colours[slot] : kZero, 1);
    }
}

template <int N>
void SetLayerTextures(KLRenderBatch& b, int32_t sampler, const KLTextureLayer<N>& layer) {
    for (uint32_t i = 0; i < SamplerCount(layer); ++i) b.SetTexture(sampler, i, SamplerTexture(layer, i));
}

void SetPixelFloat4(KLRenderBatch& b, int32_t id, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    b.SetPixelConstants(id, 0, v, 1);
}

}  // namespace

// ---- fragments

void SelectMaterialFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    const KLMaterial& m = *context.material;
    if (context.instanceBlock && context.instanceBlock->skinningKind != 0) SetFragment(d, kSlotBlending, kFragBlending);
    SetFragment(d, kSlotPositionTransform, kFragPositionTransform);
    SetFragment(d, kSlotAttributeMap, kFragAttributeMap);
    if (const KLNormalMapBlenderMaterialExtension* blender = NormalBlender(m)) {
        SetFragment(d, kSlotNormalBlender, kFragNormalmapblender);
        SetDefine(d, kDefNumNormalMapWeights, blender->weightCount);
    }
    if (SamplerTexture(m.reflection, 0)) SetFragment(d, kSlotChrome, kFragDsChromeMap);
    if (m.normal.samplerCount > 0) SetFragment(d, kSlotTangentSpace, kFragTsMatrixFragside);
    else SetFragment(d, kSlotNormalThru, kFragNormalThru);
    if (m.lightMap != 0) SetFragment(d, kSlotLightMap, kFragLightMap);
    const bool plainWrite = m.blendKind == kBlendGlass || m.blendKind == kBlendPremultipliedForward;
    SetFragment(d, kSlotWriteColour, plainWrite ? kFragWriteColour : kFragDsWriteColourPc);

    const bool secondSet = context.drawBlock && (context.drawBlock->layoutFlags & 0x8);
    SetDefine(d, kDefTexCoordUsage, m.lightMap == 0 ? 0 : secondSet ? 4 : 3);
    SetDefine(d, kDefLightDarkMap, 0);
    SetDefine(d, kDefNumDiffuseSamplers, int32_t(m.diffuse.samplerCount));
    SetDefine(d, kDefNumSpecSamplers, int32_t(m.specular.samplerCount));
    SetDefine(d, kDefNumNormalSamplers, int32_t(m.normal.samplerCount));
    SetDefine(d, kDefSpecSamplersOn, m.specular.samplerCount > 0 ? 1 : 0);
    SetDefine(d, kDefNormSamplersOn, m.normal.samplerCount > 0 ? 1 : 0);
    SetDefine(d, kDefNormalMapFormat,
              m.normal.samplerCount > 0 && (TextureFlags(SamplerTexture(m.normal, 0)) & kTexDxt5) ? 1 : 0);
    SetDefine(d, kDefNumEmissiveSamplers, m.emissive.samplerCount ? int32_t(m.emissive.samplerCount) : 1);
    SetDefine(d, kDefEmissiveSamplersOn, m.emissive.samplerCount > 0 ? 1 : 0);
    SetDefine(d, kDefGlossChannelOn, m.glossChannel);
}

void SelectExtensionFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    const KLProceduralTextureMaterialExtension* dirt = DirtExtension(*context.material);
    if (!dirt) return;
    const EnvironmentSettings& s = dirt->settings;
    SetFragment(d, kSlotDirt, kFragDirt1);
    SetDefine(d, kDefDirtType, int32_t(int16_t(s.values[kDirtTypeAndFlags] & 0xFFFF)));
    bool edgeDirt = false;
    for (int i = 0; i < 4; ++i) edgeDirt |= s.Float(kSideDirtOffsets + i) != kNoEdgeDirt;
    SetDefine(d, kDefEdgeDirt, edgeDirt ? 1 : 0);
    SetDefine(d, kDefNoise3D, int32_t((s.values[kDirtTypeAndFlags] >> 16) & 1));
    SetDefine(d, kDefBaseTextureType, int32_t(s.values[kBaseTextureType]));
}

void KLRenderCompilerStandard::SelectFragments(KLRenderCompileContext& context, KLShaderDescription& description) {
    if (context.cached) return;
    SelectMaterialFragments(context, description);
    SelectExtensionFragments(context, description);
}

// ---- blend kinds

int32_t GetMaterialBaseTexture(KLRenderCompileContext& context, bool* special) {
    if (!context.baseTextureKnown) {
        KLMaterial& m = *context.material;
        context.baseTextureKnown = 1;
        context.baseTextureSpecial = 0;
        context.baseTexture = SamplerTexture(m.diffuse, 0);
        const int32_t video = m.diffuse.videoTexture ? VideoTextureCurrent(m.diffuse.videoTexture) : 0;
        const KLTextureEntry* entry = m.diffuse.animatedTexture ? KLTextureManager::GetEntry(context.baseTexture) : nullptr;
        if (video != 0) {
            context.baseTexture = video;
            context.baseTextureSpecial = 1;
        } else if (entry && entry->animation && entry->animation->frameCount > 0) {
            const KLTextureAnimation& anim = *entry->animation;
            TextureAnimStepper stepper;
            stepper.firstFrame = m.stepper.firstFrame;
            stepper.lastFrame = m.stepper.lastFrame;
            stepper.currentFrame = m.stepper.currentFrame;
            stepper.lastStepTime = m.stepper.lastStepTime;
            stepper.mode = m.stepper.mode;
            stepper.Step(uint32_t(anim.rate), int32_t(anim.frameCount));
            m.stepper = {stepper.firstFrame, stepper.lastFrame, stepper.currentFrame, stepper.lastStepTime, stepper.mode};
            const int32_t frame = stepper.currentFrame;
            context.baseTexture = frame >= 0 && uint32_t(frame) < anim.frameCount ? anim.frames[frame] : 0;
            context.baseTextureSpecial = 1;
        }
    }
    if (special) *special = context.baseTextureSpecial != 0;
    return context.baseTexture;
}

int32_t EffectiveBlendKind(KLRenderCompileContext& context) {
    const KLMaterial& m = *context.material;
    int32_t kind = m.blendKind;
    if (kind == kBlendFromTexture || kind == kBlendByTexture) {
        const uint32_t flags = TextureFlags(GetMaterialBaseTexture(context, nullptr));
        const bool alpha = (flags & kTexHasAlpha) != 0, oneBit = alpha && (flags & kTexOneBitAlpha);
        kind = !alpha ? kBlendOpaqueAlphaTest : oneBit ? kBlendOneBitAlphaTest
               : kind == kBlendFromTexture ? kBlendMultiplicative : kBlendAlphaDepthWrite;
    }
    if (VideoPlaying(m)) kind = kBlendAdditiveVideo;
    return kind;
}

void KLRenderCompilerStandard::SetBlendStates(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    KLMaterial& m = *context.material;
    const int32_t kind = EffectiveBlendKind(context);
    // Kept by a cached batch from the compile that appended them.
    if (!context.cached && (m.blendKind == kBlendAdditiveForward || kind == kBlendAdditiveVideo)) {
        b.SetListFlags(kListForward, kListForward);
        b.AddRenderState(kGfxRsZWriteEnable, 1);
    }
    if (context.cached && kind == m.appliedBlendKind) return;
    m.appliedBlendKind = kind;
    AppendBlendKindStates(b, m, kind);
}

// ---- textures and samplers

void SetMaterialTextures(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const KLMaterial& m = *context.material;
    const BatchConstantIds& ids = BatchConstants();
    bool special = false;
    const int32_t base = GetMaterialBaseTexture(context, &special);
    if (special) b.SetTexture(ids.diffuseSampler, 0, base);
    else SetLayerTextures(b, ids.diffuseSampler, m.diffuse);
    if (context.cached) return;

    const uint32_t flags = TextureFlags(base);
    if (m.appliedBlendKind == kBlendGlass) {
        b.SetListFlags(kListGlass, kListGlass);
        b.AddRenderState(kGfxRsZWriteEnable, 0);
    } else if (m.appliedBlendKind == kBlendPremultipliedForward) {
        b.SetListFlags(kListForward, kListForward);
        b.AddRenderState(kGfxRsZWriteEnable, 1);
    } else if ((flags & kTexHasAlpha) && !(flags & kTexOneBitAlpha)) {
        b.SetListFlags(kListAlpha, kListAlpha);
        if (m.appliedBlendKind != kBlendAlphaDepthWrite) b.AddRenderState(kGfxRsZWriteEnable, 0);
    }
    if (m.lightMap != 0) b.SetTexture(ids.lightMapSampler, 0, m.lightMap);
    SetLayerTextures(b, ids.specularSampler, m.specular);
    SetLayerTextures(b, ids.normalSampler, m.normal);
    SetLayerTextures(b, ids.emissiveSampler, m.emissive);
    SetLayerTextures(b, ids.reflectionSampler, m.reflection);
    if (const KLNormalMapBlenderMaterialExtension* blender = NormalBlender(m))
        b.SetTexture(ids.attachmentSampler, 0, blender->attachmentTexture);
}

void KLRenderCompilerStandard::SetTextures(KLRenderCompileContext& context) {
    SetMaterialTextures(context);
    if (context.cached) return;
    if (const KLProceduralTextureMaterialExtension* dirt = DirtExtension(*context.material))
        context.batch->SetTexture(BatchConstants().dirtSampler, 0, int32_t(dirt->settings.values[kDirtTexture]));
}

void SetMaterialLayerSamplerStates(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const KLMaterial& m = *context.material;
    const BatchConstantIds& ids = BatchConstants();
    for (uint32_t i = 0; i < SamplerCount(m.diffuse); ++i) AddFilterStates(b, ids.diffuseSampler, i, kGfxFilterLinearTex);
    if (m.normal.samplerCount > 0) AddFilterStates(b, ids.normalSampler, 0, kGfxFilterLinearTex);
    for (uint32_t i = 0; i < SamplerCount(m.specular); ++i)
        AddFilterStates(b, ids.specularSampler, i, kGfxFilterLinearTex);
    if (SamplerTexture(m.reflection, 0)) {
        AddFilterStates(b, ids.reflectionSampler, 0, kGfxFilterLinearTex);
        b.AddSamplerState(ids.reflectionSampler, kGfxSampMipLodBias, FloatBits(m.reflection.parameters[0]));
    }
    if (SamplerTexture(m.emissive, 0)) AddFilterStates(b, ids.emissiveSampler, 0, kGfxFilterLinearTex);
    if (NormalBlender(m)) AddFilterStates(b, ids.attachmentSampler, 0, kGfxFilterPointTex);
}

void SetMaterialSamplerFiltering(KLRenderCompileContext& context) {
    if (!DirtExtension(*context.material)) return;
    KLRenderBatch& b = *context.batch;
    const int32_t s = BatchConstants().dirtSampler;
    b.AddSamplerState(s, kGfxSampMipFilter, kGfxFilterLinearTex);
    b.AddSamplerState(s, kGfxSampMinFilter, kGfxFilterAnisoTex);
    b.AddSamplerState(s, kGfxSampMagFilter, kGfxFilterLinearTex);
    b.AddSamplerState(s, kGfxSampAddressU, kGfxAddressWrap);
    b.AddSamplerState(s, kGfxSampAddressV, kGfxAddressWrap);
}

void KLRenderCompilerStandard::SetSamplerStates(KLRenderCompileContext& context) {
    if (context.cached) return;
    SetMaterialLayerSamplerStates(context);
    SetMaterialSamplerFiltering(context);
}

// ---- constants

void SetTransformAndMaterialConstants(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const KLMaterial& m = *context.material;
    const BatchConstantIds& ids = BatchConstants();
    if (KLTransformState* state = context.transformState) {
        if (SamplerTexture(m.reflection, 0)) b.SetPixelMatrix(ids.world, KLTransformState::GetTransposed(state->world));
        b.SetPixelMatrix(ids.worldView, KLTransformState::GetTransposed(state->GetWorldView()));
        b.SetPixelConstants(ids.cameraPosition, 0, state->GetEyeInObjectSpace(), 1);
    }
    SetModulations(b, ids.emissiveStrength, m.emissive);
    SetModulations(b, ids.diffuseModulation, m.diffuse);
    SetModulations(b, ids.specularModulation, m.specular);
    b.SetPixelBool(ids.colourMips, ColourMipsSwitch);
    if (const KLNormalMapBlenderMaterialExtension* blender = NormalBlender(m)) {
        for (int32_t i = 0; i < blender->weightCount && blender->weights; ++i) {
            const KLFloatController* c = blender->weights[i];
            const float v[4] = {c ? 100.0f * c->GetValue() : 0.0f, 0.0f, 0.0f, 0.0f};
            b.SetPixelConstants(ids.normalMapWeights, uint32_t(i), v, 1);
        }
    }
    if (!context.cached) {
        b.SetPixelBool(ids.diffuseMapOn, SamplerTexture(m.diffuse, 0) ? 1 : 0);
        b.SetPixelBool(ids.specularMapOn, SamplerTexture(m.specular, 0) ? 1 : 0);
        b.SetPixelBool(ids.emissiveMapOn, SamplerTexture(m.emissive, 0) ? 1 : 0);
        b.SetPixelBool(ids.normalMapOn, m.normal.samplerCount ? 1 : 0);
        if (m.lightMap != 0)
            SetPixelFloat4(b, ids.brightPassThreshold, m.lightMapParameters[0], m.lightMapParameters[1], 0.0f, 0.0f);
    }
    const float strength = SamplerTexture(m.specular, 0) ? 1.0f : m.specularStrength;
    SetPixelFloat4(b, ids.specularStrength, strength, strength, strength, strength);
    const float code = m.specularExponentCode;
    SetPixelFloat4(b, ids.specularPower, code, code, code, code);
    b.SetPixelConstants(ids.ambientColour, 0, m.colour, 1);
    SetPixelFloat4(b, ids.qenMask, 0.0f, 0.0f, 0.0f, 0.0f);
    SetPixelFloat4(b, ids.enviroMapStrength, m.environmentStrength, 0.0f, 0.0f, 0.0f);
}

void SetMaterialDirtConstants(KLRenderCompileContext& context) {
    const KLProceduralTextureMaterialExtension* dirt = DirtExtension(*context.material);
    if (!dirt) return;
    KLRenderBatch& b = *context.batch;
    const EnvironmentSettings& s = dirt->settings;
    const BatchConstantIds& ids = BatchConstants();
    auto words = [&](int first, float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = s.Float(first + i);
    };
    b.SetTexture(ids.dirtSampler, 0, int32_t(s.values[kDirtTexture]));
    static const float kBaseScale[4] = {0.0896f, 0.29687998f, 1.1314727f, 5.2613597f};
    float v[24];
    words(kNoiseBaseScale, v, 4);
    for (int i = 0; i < 4; ++i) v[i] *= kBaseScale[i];
    b.SetPixelConstants(ids.noiseBaseScale, 0, v, 1);
    static const float kResultScale[4] = {1.0f / 9.0f, 1.0f / 3.0f, 2.0f / 15.0f, 1.0f / 12.0f};
    words(kNoiseResultScales, v, 24);
    for (int i = 0; i < 24; ++i) v[i] *= kResultScale[i % 4];
    b.SetPixelConstants(ids.noiseResultScale, 0, v, 6);
    const struct { int32_t id; int word; uint32_t registers; } plain[] = {
        {ids.noiseParameters, kNoiseParameters, 1},   {ids.dirtParameters, kDirtParameters, 1},
        {ids.dirtColour1, kDirtColour1, 1},           {ids.dirtColour2, kDirtColour2, 1},
        {ids.sideDirtOffsets, kSideDirtOffsets, 1},   {ids.sideDirtScales, kSideDirtScales, 1},
        {ids.sideDirtParams, kSideDirtParams, 1},     {ids.sideDirtColours, kSideDirtColours, 2},
        {ids.baseTextureParams, kBaseTextureParams, 1}, {ids.baseTextureColours, kBaseTextureColours, 2},
        {ids.dirtTransform, kDirtTransform, 2},
    };
    for (const auto& p : plain) {
        words(p.word, v, int(p.registers * 4));
        b.SetPixelConstants(p.id, 0, v, p.registers);
    }
    words(kDirtTransform, v, 8);
    b.SetVertexConstants(ids.dirtTransform, 0, v, 2);
    Matrix4 identity;
    Matrix4Identity(identity);
    b.SetVertexMatrix(ids.world, identity);
}

void KLRenderCompilerStandard::SetMaterialConstants(KLRenderCompileContext& context) {
    SetTransformAndMaterialConstants(context);
    if (!context.cached) SetMaterialDirtConstants(context);
}
