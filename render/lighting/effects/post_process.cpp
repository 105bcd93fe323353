#include "render/lighting/effects/post_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "render/device_user.h"
#include "render/lighting/full_screen_pass.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"
#include "render/view.h"

char PostEffectNameTable[kPostEffectLastId + 1][32] = {};
int32_t PostEffectNextId = 0;
int32_t PostEffectFragmentCache[44] = {};
KLTextureObject PostTextureHalf, PostTextureQuarter, PostTextureFull, PostTextureHistory;
KLTextureObject PostTextureHalfSpare, PostTextureQuarterSpare;
KLRenderTarget PostTargetHalf, PostTargetQuarter, PostTargetFull;
int32_t PostSceneTextureHandle = 0;
int32_t KLCheapEffectsSwitch = 0;

void PostProcessSettings::SetParam(int32_t index, float v) {
    switch (index) {
    case 0: params[0] = std::clamp(v, 0.0f, 100.0f); break;
    case 1: params[1] = std::clamp(v, -1.0f, 1.0f); break;
    case 2: params[2] = std::clamp(v, 0.0f, 100.0f); break;
    case 3: params[3] = std::clamp(v, 1.0f, 51.0f); break;
    case 4: params[4] = std::max(std::min(v, 1.0f), params[5]); break;
    case 5: params[5] = std::max(std::min(v, params[4]), 0.0f); break;
    case 6: params[6] = std::clamp(v, 1.0f, 10.0f); break;
    case 7: params[7] = std::clamp(v, 0.0f, 100.0f); break;
    case 8: params[8] = std::clamp(v, 0.0f, 100.0f); break;
    default: break;
    }
}

int PostProcessSettings::SetAll(const float values[9]) {
    for (int32_t i = 0; i < 9; ++i)
        if (!std::isfinite(values[i])) return 0;
    for (int32_t i = 0; i < 9; ++i) SetParam(i, values[i]);
    return 1;
}

int32_t RegisterPostEffect(const char* fragmentFile) {
    const int32_t id = PostEffectNextId == 0 ? kPostBuiltInCount + 1 : PostEffectNextId;
    // The name table ends at its last id: a later registration would write past it.
    if (id > kPostEffectLastId || !fragmentFile) return 0;
    std::strncpy(PostEffectNameTable[id], fragmentFile, sizeof PostEffectNameTable[id] - 1);
    PostEffectNameTable[id][sizeof PostEffectNameTable[id] - 1] = 0;
    PostEffectNextId = id + 1;
    return id;
}

int32_t GetPostEffectFragment(int32_t id) {
    if (id < 1 || id > kPostEffectLastId || !PostEffectNameTable[id][0]) return 0;
    if (!PostEffectFragmentCache[id]) PostEffectFragmentCache[id] = KLShaderBuilder::LoadFragment(PostEffectNameTable[id]);
    return PostEffectFragmentCache[id];
}

int32_t ComputeGaussianTaps(int32_t id, int32_t tapCount, const PostProcessSettings& s, float texelX, float texelY,
                            Vec4 offsets[kPostGaussianMaxTaps], Vec4 weights[kPostGaussianMaxTaps]) {
    const int32_t taps = std::clamp(tapCount, 0, kPostGaussianMaxTaps) / 2;
    const float mean = s.params[1];
    // A sigma of 0 is admitted by the settings; the weights stay finite with a floor.
    const float sigma = std::max(std::fabs(s.params[2]), 0.01f);
    float g[kPostGaussianMaxTaps] = {};
    float sum = 0.0f;
    for (int32_t t = 0; t < taps; ++t) {
        const float d = (float(t) - mean) / sigma;
        g[t] = std::exp(-0.5f * d * d) / sigma * 0.3989423f;
        sum += t == 0 ? g[t] : 2.0f * g[t];
    }
    for (int32_t t = 0; t < taps; ++t) {
        offsets[t] = id == kPostGaussianH ? Vec4{float(t) * texelX, 0, 0, 0} : Vec4{0, float(t) * texelY, 0, 0};
        weights[t] = Vec4{sum > 0.0f ? g[t] / sum * s.params[0] : 0.0f, 0, 0, 0};
    }
    return taps;
}

namespace {

int32_t Constant(const char* name) { return GetShaderConstantId(name); }

struct PostIds {
    int32_t point = Constant("s_fsPointSampler"), linear = Constant("s_fsLinearSampler");
    int32_t colour = Constant("g_vFSColour"), time = Constant("g_fTime"), normalMap = Constant("s_normalMapSampler");
    int32_t scene = Constant("s_fsSceneSampler"), contrastLerp = Constant("g_fContrastLerp");
    int32_t function = Constant("s_fsFunctionSampler"), secondLerp = Constant("g_fSecondContrastLerp");
    int32_t secondFunction = Constant("s_fsSecondFunctionSampler");
    int32_t threshold = Constant("g_fFSBrightPassThreshold"), sampleOffset = Constant("g_fFSSampleOffset");
    int32_t sampleWeight = Constant("g_fFSSampleWeight"), projection = Constant("g_iProjMat");
    int32_t focal = Constant("g_fFSFocalPlaneDepth"), blur = Constant("s_fsBlurSampler");
    int32_t depth = Constant("s_fsDepthSampler"), dofModulation = Constant("g_DOF_Modulation");
    int32_t bloomScale = Constant("g_fFSBloomScale"), thisPos = Constant("s_fsThisPosSampler");
    int32_t lightMapRender = Constant("g_bLightMapRender"), translate = Constant("g_diffuseTranslateAndScale");
    int32_t vignetteColour = Constant("g_vVignetteColour"), ripple = Constant("g_fVignetteRipple");
    int32_t colourRanges = Constant("g_vColourVignetteRanges"), scaleRanges = Constant("g_vScaleVignetteRanges");
    int32_t rippleRanges = Constant("g_vRippleVignetteRanges"), vignette = Constant("s_fsVignetteSampler");
    int32_t wetMapInfo = Constant("g_vWetMapInfo");
};

// The states of the chain's passes, and those it leaves.
void SetPassStates() {
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
}
void RestoreStates() {
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
}
const PostIds& PostConstantIds() {
    static const PostIds ids;
    return ids;
}

const char* const kBuiltInNames[kPostBuiltInCount + 1] = {
    "", "fullscreen_basic.frg", "fullscreen_colourmod.frg", "fullscreen_combine.frg", "fullscreen_greyscale.frg",
    "fullscreen_brightpass.frg", "fullscreen_cheapbrightpass.frg", "fullscreen_depthoffield.frg",
    "fullscreen_hdr.frg", "fullscreen_downsample.frg", "fullscreen_downsample.frg", "fullscreen_motionblur.frg",
    "fullscreen_gaussian.frg", "fullscreen_gaussian.frg", "fullscreen_perturb.frg", "fullscreen_combine.frg",
    "fullscreen_vignette.frg", "fullscreen_bleach.frg"};

void SetDefine(ShaderKey& key, const char* name, int32_t value) { key.SetParam(KLShaderBuilder::GetDefineId(name), value); }

void Sampler(const KLShaderConstantTable& t, int32_t id, int32_t handle, uint32_t min, uint32_t mag, uint32_t mip,
             uint32_t address, uint32_t stageOffset = 0) {
    t.SetTexture(handle, id, stageOffset);
    const SamplerStatePair states[5] = {{kGfxSampAddressU, address}, {kGfxSampAddressV, address},
                                        {kGfxSampMinFilter, min}, {kGfxSampMagFilter, mag}, {kGfxSampMipFilter, mip}};
    t.SetSamplerStates(id, states, 5, stageOffset);
}

int32_t SmallWhite() { return KLTextureManager::FindByKey(HashFileName("SmallWhite")); }

void MakeShared(KLTextureObject& texture, KLRenderTarget& target, uint32_t w, uint32_t h) {
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, int32_t(w), int32_t(h), int32_t(kGfxFmtA8R8G8B8), 1, 0);
    texture = KLTextureObject(d);
    target = KLRenderTarget();
    if (texture.HasFormat()) target.SetColourTexture(0, &texture, 0);
}

enum class Scale { Full, Half, Quarter };

// The bloom's taps in the composite: nine around the pixel, one texel of the scene apart (a quarter of the bloom
// layer's texel: the three blurs each way before it have already spread it); on the low preset only the centre.
int32_t HdrBloomTaps() { return SceneIsScaled() ? 1 : 9; }

}  // namespace

KLPostProcess::KLPostProcess() {
    for (int32_t id = 1; id <= kPostBuiltInCount; ++id) {
        std::strncpy(PostEffectNameTable[id], kBuiltInNames[id], sizeof PostEffectNameTable[id] - 1);
    }
}

void KLPostProcess::Init() {
    width = int32_t(SceneTargetWidth());
    height = int32_t(SceneTargetHeight());
    texelWidth = width ? 1.0f / float(width) : 0.0f;
    texelHeight = height ? 1.0f / float(height) : 0.0f;
    if (PostSceneTextureHandle == 0) {
        MakeShared(PostTextureHalf, PostTargetHalf, uint32_t(width / 2), uint32_t(height / 2));
        MakeShared(PostTextureQuarter, PostTargetQuarter, uint32_t(width / 4), uint32_t(height / 4));
        KLRenderTarget spare;
        MakeShared(PostTextureHalfSpare, spare, uint32_t(width / 2), uint32_t(height / 2));
        MakeShared(PostTextureQuarterSpare, spare, uint32_t(width / 4), uint32_t(height / 4));
        MakeShared(PostTextureFull, PostTargetFull, uint32_t(width), uint32_t(height));
        KLRenderTarget unused;
        MakeShared(PostTextureHistory, unused, uint32_t(width), uint32_t(height));
    }
    ownTarget = KLRenderTarget();
    focalPlane = {1000, 0, 0, 10};
    gaussianTapCount = 1;
    dofModulation.x = 1;
    KLTextureDescription copy = SceneFrameTexture().GetDescription();
    if (!copy.format) {
        SetTextureDescription(&copy, kTexSourceParameters, width, height, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    }
    copy.poolKey = 0;
    sceneCopy = KLTextureObject(copy);
    enabled = 1;
}

void KLPostProcess::SetParams(const float values[9]) {
    for (int32_t i = 0; i < 9; ++i) {
        // Clamped before the truncation: a value past the int range (or no number) still gives 50 (or 1).
        if (i == 3)
            gaussianTapCount = values[3] >= float(kPostGaussianMaxTaps) ? kPostGaussianMaxTaps
                               : values[3] >= 1.0f                       ? int32_t(values[3])
                                                                         : 1;
        settings.SetParam(i, values[i]);
    }
}

void KLPostProcess::CaptureScene(KLRenderTargetBase* finalTarget) {
    KLTextureObjectBase* textures[4] = {&sceneCopy, nullptr, nullptr, nullptr};
    finalTarget->ResolveSurfaces(textures, nullptr);
    finalTarget->End(kEndNoResolve);
}

void KLPostProcess::GetShader(KLCompiledShader** out, int32_t, ShaderKey& description) {
    *out = KLShaderBuilder::FindOrCreateShader(description);
}

int32_t KLPostProcess::ProcessScene(const int32_t* list) { return Process(list, GetSceneTarget()); }

bool KLPostProcess::PrepareEffect(int32_t id, int32_t source, float texelX, float texelY, float sourceW,
                                  float sourceH) {
    const PostIds& n = PostConstantIds();
    int32_t maps = 0;
    if (id == kPostPerturb) {
        while (maps < kPostPerturbMaps && perturbMaps[maps]) ++maps;
        if (maps == 0) return false;
    }
    const int32_t fragment = GetPostEffectFragment(id);
    if (!fragment) return false;
    ShaderKey key;
    key.AddFeature(uint32_t(fragment));
    int32_t taps = 0;
    switch (id) {
    case kPostGreyscale: SetDefine(key, "_LerpSecondContrastMap", 1); break;
    case kPostBrightPass: SetDefine(key, "_NumSamples", 9); break;
    case kPostHdr: SetDefine(key, "_NumSamples", HdrBloomTaps()); break;
    case kPostDownsampleHalf: SetDefine(key, "_NumSamples", 5); break;
    case kPostDownsampleQuarter:
        SetDefine(key, "_NumSamples", 16);
        if (brightTaps) SetDefine(key, "_BrightTaps", 1);
        break;
    case kPostGaussianH: case kPostGaussianV:
        taps = ComputeGaussianTaps(id, gaussianTapCount, settings, texelX, texelY, sampleOffsets, sampleWeights);
        SetDefine(key, "_NumGaussianBlurSamples", taps);
        SetDefine(key, "_bLightMapRender", 0);
        break;
    case kPostPerturb: SetDefine(key, "_NumNormalMaps", maps); break;
    case kPostVignette:
        if (m_mergeBloom) SetDefine(key, "_BloomComposite", 1);
        break;
    default: break;
    }
    KLCompiledShader* shader = nullptr;
    if (id >= 1 && id <= kPostBuiltInCount) shader = KLShaderBuilder::FindOrCreateShader(key);
    else GetShader(&shader, id, key);
    if (!shader) return false;
    KLShaderBuilder::BindShader(MainDevice.device, shader);
    const KLShaderConstantTable& t = shader->pixelConstants;
    const uint32_t point = kGfxTexfPoint, linear = kGfxTexfLinear, clamp = kGfxAddressClamp;
    auto offsets9 = [&](float sx, float sy) {
        Vec4 o[9];
        int32_t k = 0;
        for (int32_t i = -1; i <= 1; ++i)
            for (int32_t j = -1; j <= 1; ++j) o[k++] = {float(i) * sx, float(j) * sy, 0, 0};
        t.SetFloats(9, n.sampleOffset, 0, &o[0].x);
    };
    switch (id) {
    case kPostColourMod: t.SetFloat(n.colour, 0, &colourModulation.x); break;
    case kPostCombine: case kPostHistoryCombine:
        t.SetFloat(n.time, 0, &combineParams.x);
        Sampler(t, n.normalMap, combineTexture ? combineTexture : SmallWhite(), point, point, point, clamp);
        Sampler(t, n.scene, PostSceneTextureHandle, point, point, point, clamp);
        break;
    case kPostGreyscale: {
        t.SetFloat(n.time, 0, &contrastTime.x);
        const float lerp[4] = {contrastLerp, 0, 0, 0}, second[4] = {secondContrastLerp, 0, 0, 0};
        t.SetFloat(n.contrastLerp, 0, lerp);
        t.SetFloat(n.secondLerp, 0, second);
        Sampler(t, n.function, functionTexture, linear, linear, kGfxTexfNone, clamp);
        Sampler(t, n.secondFunction, secondFunctionTexture, linear, linear, kGfxTexfNone, clamp);
        break;
    }
    case kPostBrightPass: {
        const float threshold[4] = {settings.params[4], settings.params[5], settings.params[6], 0};
        t.SetFloat(n.threshold, 0, threshold);
        const KLTextureDescription& d = brightPassSource.GetDescription();
        offsets9(d.width ? 1.0f / float(d.width) : 0.0f, d.height ? 1.0f / float(d.height) : 0.0f);
        break;
    }
    case kPostDepthOfField: {
        Matrix4 inverse;
        Matrix4Invert(CurrentView.projection, inverse);
        const float proj[4] = {inverse.m[3][3], inverse.m[2][3], 0, 0};
        t.SetFloat(n.projection, 0, proj);
        t.SetFloat(n.focal, 0, &focalPlane.x);
        Sampler(t, n.blur, source, linear, linear, linear, clamp);
        Sampler(t, n.scene, PostSceneTextureHandle, point, point, point, clamp);
        Sampler(t, n.depth, depthTexture, point, point, point, clamp);
        t.SetFloat(n.dofModulation, 0, &dofModulation.x);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        break;
    }
    case kPostHdr: {
        if (HdrBloomTaps() == 1) {
            const Vec4 centre = {0, 0, 0, 0};
            t.SetFloats(1, n.sampleOffset, 0, &centre.x);
        } else {
            offsets9(texelX, texelY);
        }
        Sampler(t, n.scene, PostSceneTextureHandle, linear, linear, linear, clamp);
        const float bloom[4] = {settings.params[7], 0, 0, 0};
        t.SetFloat(n.bloomScale, 0, bloom);
        break;
    }
    case kPostDownsampleHalf: {
        const float x = width ? 1.0f / (float(width) * 0.5f) : 0.0f, y = height ? 1.0f / (float(height) * 0.5f) : 0.0f;
        const Vec4 o[4] = {{-x, y, 0, 0}, {x, y, 0, 0}, {-x, -y, 0, 0}, {x, -y, 0, 0}};
        t.SetFloats(4, n.sampleOffset, 0, &o[0].x);
        break;
    }
    case kPostDownsampleQuarter: {
        Vec4 o[16];
        int32_t k = 0;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 4; ++j) o[k++] = {float(i) / sourceW, float(j) / sourceH, 0, 0};
        t.SetFloats(16, n.sampleOffset, 0, &o[0].x);
        break;
    }
    case kPostMotionBlur: Sampler(t, n.thisPos, positionTexture.GetTextureHandle(), point, point, point, clamp); break;
    case kPostGaussianH: case kPostGaussianV:
        t.SetBool(n.lightMapRender, 0);
        if (taps > 0) {
            t.SetFloats(uint32_t(taps), n.sampleOffset, 0, &sampleOffsets[0].x);
            t.SetFloats(uint32_t(taps), n.sampleWeight, 0, &sampleWeights[0].x);
        }
        break;
    case kPostPerturb: {
        const GfxPresentParameters& pp = MainDevice.presentParameters;
        const float aspect = pp.backBufferHeight ? float(pp.backBufferWidth / pp.backBufferHeight) : 1.0f;
        for (int32_t i = 0; i < maps; ++i) {
            t.SetTexture(perturbMaps[i], n.normalMap, uint32_t(i));
            const SamplerStatePair s[6] = {{kGfxSampMagFilter, point}, {kGfxSampMinFilter, point},
                                           {kGfxSampMipFilter, point}, {kGfxSampAddressU, kGfxAddressBorder},
                                           {kGfxSampAddressV, kGfxAddressBorder}, {kGfxSampBorderColor, 0}};
            t.SetSamplerStates(n.normalMap, s, 6, uint32_t(i));
            const Vec4& r = perturbRects[i];
            const float ts[4] = {-r.x, -r.y, r.z != 0 ? aspect / r.z : 0.0f, r.w != 0 ? 1.0f / r.w : 0.0f};
            t.SetFloat(n.translate, uint32_t(i), ts);
            const float so[4] = {perturbScales[i] * texelWidth, perturbScales[i] * texelHeight, 0, 0};
            t.SetFloat(n.sampleOffset, uint32_t(i), so);
            t.SetFloat(n.colour, uint32_t(i), &perturbColours[i].x);
        }
        break;
    }
    case kPostVignette: {
        t.SetFloat(n.vignetteColour, 0, &vignetteColour.x);
        const float ripple[4] = {ripplePhase, 0, 0, 0};
        t.SetFloat(n.ripple, 0, ripple);
        t.SetFloat(n.colourRanges, 0, &colourVignetteRanges.x);
        t.SetFloat(n.scaleRanges, 0, &scaleVignetteRanges.x);
        t.SetFloat(n.rippleRanges, 0, &rippleVignetteRanges.x);
        Sampler(t, n.vignette, vignetteTexture, linear, linear, point, kGfxAddressWrap);
        if (m_mergeBloom) {
            // The composite's one tap of the blurred layer at the pixel, as effect 8 takes it on the scaled scene.
            Sampler(t, n.blur, heldBloom, linear, linear, linear, clamp);
            const float bloom[4] = {heldBloomScale, 0, 0, 0};
            t.SetFloat(n.bloomScale, 0, bloom);
        }
        break;
    }
    case kPostBleach: {
        const float bleach[4] = {bleachTime, 0, 0, 0};
        t.SetFloat(n.time, 0, bleach);
        break;
    }
    default: break;
    }
    // The source on both full-screen samplers (the bright pass takes its own on the linear one).
    Sampler(t, n.point, source, point, point, point, clamp);
    if (id == kPostBrightPass) Sampler(t, n.linear, brightPassSource.GetTextureHandle(), linear, linear, linear, clamp);
    else Sampler(t, n.linear, source, linear, linear, linear, clamp);
    return true;
}

int32_t KLPostProcess::Process(const int32_t* list, KLRenderTargetBase* finalTarget) {
    if (!enabled || !list || !finalTarget) return 0;
    int32_t ids[kPostEffectListMax];
    int32_t count = 0;
    while (count < kPostEffectListMax && list[count] != 0) ids[count] = list[count], ++count;
    CaptureScene(finalTarget);
    PostSceneTextureHandle = sceneCopy.GetTextureHandle();
    SetPassStates();
    // A held composite goes with the vignette alone; before any other list it is drawn first, and the list reads the
    // scene with it.
    const bool mergeBloom = heldBloom && count == 1 && ids[0] == kPostVignette;
    if (heldBloom && !mergeBloom) {
        KLClearRecord none;
        none.flags = 0;
        finalTarget->Begin(none);
        DrawHeldComposite(*finalTarget);
        CaptureScene(finalTarget);
    }
    int32_t source = PostSceneTextureHandle;
    float texelX = texelWidth, texelY = texelHeight;
    float sourceW = float(width), sourceH = float(height);
    Scale scale = Scale::Full;
    if (count == 0) {
        // Nothing to draw: the final target is begun again as it was handed over.
        KLClearRecord none;
        none.flags = 0;
        finalTarget->Begin(none);
    }
    brightTaps = false;
    for (int32_t k = 0; k < count; ++k) {
        int32_t id = ids[k];
        if (id == kPostBrightPass && KLCheapEffectsSwitch) id = kPostCheapBrightPass;
        // On the scaled scene the cheap bright pass before the quarter downsample is done by the downsample's taps
        // (they read the scene's texel centres, so the two give the same layer up to one rounding), a pass of the
        // scene's size fewer.
        if (id == kPostCheapBrightPass && k + 2 < count && ids[k + 1] == kPostDownsampleQuarter && SceneIsScaled()) {
            brightTaps = true;
            continue;
        }
        if (id == kPostDownsampleHalf) {
            texelX = 1.0f / (float(width) * 0.5f), texelY = 1.0f / (float(height) * 0.5f);
            scale = Scale::Half;
        } else if (id == kPostDownsampleQuarter) {
            texelX = 1.0f / (float(width) * 0.25f), texelY = 1.0f / (float(height) * 0.25f);
            scale = Scale::Quarter;
        } else if (id == kPostHistoryCombine) {
            if (PostTextureHistory.HasFormat()) PostTargetFull.SetColourTexture(0, &PostTextureHistory, 0);
            source = PostTextureHistory.GetTextureHandle();
        }
        const bool last = k == count - 1;
        if (last && id == kPostHdr && holdComposite && HdrBloomTaps() == 1) {
            // Held for the vignette; the final target is begun again as it was handed over.
            heldBloom = source;
            heldBloomScale = settings.params[7];
            KLClearRecord none;
            none.flags = 0;
            finalTarget->Begin(none);
            continue;
        }
        KLRenderTargetBase* target;
        if (last) {
            texelX = texelWidth, texelY = texelHeight;
            scale = Scale::Full;
            target = finalTarget;
            KLClearRecord none;
            none.flags = 0;
            finalTarget->Begin(none);
        } else {
            target = scale == Scale::Half ? &PostTargetHalf : scale == Scale::Quarter ? &PostTargetQuarter : &PostTargetFull;
        }
        // A pass at half or quarter scale that reads that scale's texture draws into the other texture of the
        // scale: a target cannot draw into the texture it samples, and drawing elsewhere and copying back costs a
        // wait for every pass queued before it on a software rasteriser.
        KLTextureObject* written = nullptr;
        if (!last && scale != Scale::Full) {
            KLTextureObject* pair[2] = {scale == Scale::Half ? &PostTextureHalf : &PostTextureQuarter,
                                        scale == Scale::Half ? &PostTextureHalfSpare : &PostTextureQuarterSpare};
            KLTextureObjectBase* current = target->GetColourTexture(0);
            written = current == pair[1] ? pair[1] : pair[0];
            if (written->GetTextureHandle() == source && pair[written == pair[0] ? 1 : 0]->HasFormat()) {
                written = pair[written == pair[0] ? 1 : 0];
                target->SetColourTexture(0, written, 0);
            }
        }
        m_mergeBloom = last && mergeBloom;
        const bool prepared = PrepareEffect(id, source, texelX, texelY, sourceW, sourceH);
        if (m_mergeBloom) heldBloom = 0, m_mergeBloom = false;
        if (id == kPostDownsampleQuarter) brightTaps = false;
        if (prepared) {
            DrawFullScreenPass(*target, RenderClearParams{});
            if (!last) {
                if (!written) written = &PostTextureFull;
                source = written->GetTextureHandle();
                sourceW = float(written->GetDescription().width), sourceH = float(written->GetDescription().height);
            }
        }
        if (id == kPostHistoryCombine) {
            if (PostTextureFull.HasFormat()) PostTargetFull.SetColourTexture(0, &PostTextureFull, 0);
            source = PostTextureHistory.GetTextureHandle();
        }
    }
    // The scales' targets draw into their own textures again for the next list.
    if (PostTargetHalf.GetColourTexture(0) == &PostTextureHalfSpare) PostTargetHalf.SetColourTexture(0, &PostTextureHalf, 0);
    if (PostTargetQuarter.GetColourTexture(0) == &PostTextureQuarterSpare)
        PostTargetQuarter.SetColourTexture(0, &PostTextureQuarter, 0);
    RestoreStates();
    return 1;
}

void KLPostProcess::DrawHeldComposite(KLRenderTargetBase& target) {
    const int32_t bloom = heldBloom;
    heldBloom = 0;
    const float scale = settings.params[7];
    settings.params[7] = heldBloomScale;
    if (PrepareEffect(kPostHdr, bloom, texelWidth, texelHeight, float(width), float(height)))
        DrawFullScreenPass(target, RenderClearParams{});
    settings.params[7] = scale;
}

void KLPostProcess::FlushHeldComposite(KLRenderTargetBase& target) {
    if (!heldBloom) return;
    SetPassStates();
    DrawHeldComposite(target);
    RestoreStates();
}

QenPostProcess::QenPostProcess() { wetMapEffectId = RegisterPostEffect("fullscreen_wetmap.frg"); }

void QenPostProcess::GetShader(KLCompiledShader** out, int32_t id, ShaderKey& description) {
    if (id != wetMapEffectId) {
        KLPostProcess::GetShader(out, id, description);
        return;
    }
    SetDefine(description, "_NumNormalMaps", 1);
    *out = KLShaderBuilder::FindOrCreateShader(description);
    const float intensity = wetTotal > 0.0f ? wetRemaining / wetTotal : 0.0f;
    if (wetRemaining == wetTotal) {
        wetK1 = (1.0f + RandomFloat()) * 700.0f;
        wetK2 = (1.0f + RandomFloat()) * 0.25f;
    }
    if (*out) {
        const float info[4] = {intensity, wetK1, wetK2, float(EngineTimeCounter)};
        (*out)->pixelConstants.SetFloat(PostConstantIds().wetMapInfo, 0, info);
        const float offset[4] = {texelWidth * 200.0f, texelHeight * 200.0f, 0, 0};
        (*out)->pixelConstants.SetFloat(GetShaderConstantId("g_fFSSampleOffset"), 0, offset);
    }
    if (wetRemaining <= 0.0f) {
        wetTotal = wetRemaining = 0.0f;
    } else {
        wetRemaining -= float(EngineTimeCounter - wetLastTick) * 0.01f;
        wetLastTick = EngineTimeCounter;
    }
}

void ResetPostProcessShared() {
    PostTargetHalf = KLRenderTarget();
    PostTargetQuarter = KLRenderTarget();
    PostTargetFull = KLRenderTarget();
    PostTextureHalf = KLTextureObject();
    PostTextureQuarter = KLTextureObject();
    PostTextureHalfSpare = KLTextureObject();
    PostTextureQuarterSpare = KLTextureObject();
    PostTextureFull = KLTextureObject();
    PostTextureHistory = KLTextureObject();
    PostSceneTextureHandle = 0;
    PostEffectNextId = 0;
    std::memset(PostEffectNameTable, 0, sizeof PostEffectNameTable);
    std::memset(PostEffectFragmentCache, 0, sizeof PostEffectFragmentCache);
}
