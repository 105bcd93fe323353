#include "water/water_render_compiler.h"

#include <algorithm>
#include <cstring>

#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_shading.h"
#include "render/batch/render_batch.h"
#include "render/light_set.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "water/water_visuals.h"

namespace {

const char* const kWaterFragmentFiles[] = {"normal_thru.frg", "normalPerturb.frg", "reflectRefractPlanar.frg",
                                           "position_transform.frg", "ds_write_colour_pc.frg"};
constexpr int kWaterFragments = 5;

struct WaterConstantIds {
    int32_t wvp = GetShaderConstantId("g_wvp"), refMap = GetShaderConstantId("g_refMapWVPMat");
    int32_t world = GetShaderConstantId("g_mW");
    int32_t diffuseTransform = GetShaderConstantId("g_diffuseTranslateAndScale");
    int32_t diffuseOn = GetShaderConstantId("g_bDiffuseMapOn"), normalOn = GetShaderConstantId("g_bNormalMapOn");
    int32_t specularOn = GetShaderConstantId("g_bSpecularMapOn"), emissiveOn = GetShaderConstantId("g_bEmissiveMapOn");
    int32_t colourMips = GetShaderConstantId("g_bColourMips"), qenMask = GetShaderConstantId("g_vQenMask");
    int32_t wv = GetShaderConstantId("g_wv"), fogColour = GetShaderConstantId("g_vFogColour");
    int32_t fogFalloff = GetShaderConstantId("g_fFogFallOff");
    int32_t specularStrength = GetShaderConstantId("g_specularStrength");
    int32_t specularPower = GetShaderConstantId("g_specularPower");
    int32_t iProjRM = GetShaderConstantId("g_iProjMatRM"), iProj = GetShaderConstantId("g_iProjMat");
    int32_t camera = GetShaderConstantId("g_cameraPosition"), ambient = GetShaderConstantId("g_ambientColour");
    int32_t reflectVals = GetShaderConstantId("g_vReflectVals");
    int32_t perturb0 = GetShaderConstantId("g_vPerturbation0"), perturb1 = GetShaderConstantId("g_vPerturbation1");
    int32_t time = GetShaderConstantId("g_fTime");
    int32_t depth = GetShaderConstantId("s_DepthBuffer"), refraction = GetShaderConstantId("s_refractionMapSampler");
    int32_t reflection = GetShaderConstantId("s_reflectionMapSampler");
    int32_t perturbMap[3] = {GetShaderConstantId("s_perturbMapSampler0"), GetShaderConstantId("s_perturbMapSampler1"),
                             GetShaderConstantId("s_perturbMapSampler2")};
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler"), normal = GetShaderConstantId("s_normalMapSampler");
    int32_t specular = GetShaderConstantId("s_specularMapSampler");
    int32_t diffuseModulation = GetShaderConstantId("g_diffuseMapModulation");
};
const WaterConstantIds& Ids() {
    static const WaterConstantIds ids;
    return ids;
}

// One shader per perturbation-map count (the sampler counts are 1 and 1 without a material), rebuilt when the
// fragments are.
struct WaterShaderTable {
    uint32_t generation = ~0u;
    int32_t fragments[kWaterFragments] = {};
    int32_t made[4] = {};
    KLCompiledShader* shaders[4] = {};
};
WaterShaderTable& Shaders() {
    static WaterShaderTable table;
    return table;
}

// Mip, min and mag filter, then address u and v, on the sampler's stage.
void AddSampler(KLRenderBatch& b, int32_t sampler, uint32_t mip, uint32_t minf, uint32_t mag, uint32_t address,
                int32_t texture) {
    b.AddSamplerState(sampler, kGfxSampMipFilter, mip);
    b.AddSamplerState(sampler, kGfxSampMinFilter, minf);
    b.AddSamplerState(sampler, kGfxSampMagFilter, mag);
    b.AddSamplerState(sampler, kGfxSampAddressU, address);
    b.AddSamplerState(sampler, kGfxSampAddressV, address);
    b.SetTexture(sampler, 0, texture);
}

const Matrix4& Transposed(KLMatrixRecord& r) { return KLTransformState::GetTransposed(r); }

}  // namespace

KLCompiledShader* WaterSurfaceShader(int32_t perturbMaps, int32_t diffuseSamplers, int32_t specularSamplers) {
    WaterShaderTable& t = Shaders();
    const uint32_t generation = ShaderBuilderGeneration.load();
    if (t.generation != generation) {
        t = WaterShaderTable();
        t.generation = generation;
        for (int i = 0; i < kWaterFragments; ++i) t.fragments[i] = KLShaderBuilder::LoadFragment(kWaterFragmentFiles[i]);
    }
    perturbMaps = std::clamp(perturbMaps, 0, 3);
    const bool cacheable = diffuseSamplers == 1 && specularSamplers == 1;
    if (cacheable && t.made[perturbMaps]) return t.shaders[perturbMaps];
    ShaderKey key;
    bool complete = true;
    for (int f : t.fragments) {
        complete = complete && f > 0;
        key.AddFeature(uint32_t(f));
    }
    key.SetParam(KLShaderBuilder::GetDefineId("_TexCoordUsage"), 0);
    key.SetParam(KLShaderBuilder::GetDefineId("_LightDarkMap"), 0);
    key.SetParam(KLShaderBuilder::GetDefineId("_NumDiffuseSamplers"), diffuseSamplers);
    key.SetParam(KLShaderBuilder::GetDefineId("_NumSpecSamplers"), specularSamplers);
    key.SetParam(KLShaderBuilder::GetDefineId("_NumPerturbMaps"), perturbMaps);
    KLCompiledShader* shader = complete ? KLShaderBuilder::FindOrCreateShader(key) : nullptr;
    if (!cacheable) return shader;
    t.made[perturbMaps] = 1;
    t.shaders[perturbMaps] = shader;
    return shader;
}

Matrix4 PullProjectionForward(const Matrix4& projection) {
    Matrix4 m = projection;
    m.m[2][2] = projection.m[2][2] * 1.001f - 0.001f;
    m.m[3][2] = projection.m[3][2] * 1.001f;
    return m;
}

void FillWaterFoamItem(ModelPartRenderItem& item, const ObjectLightList& lights, int32_t splashTexture) {
    item = ModelPartRenderItem();
    item.diffuseTexture = splashTexture;
    // The base tint every tint adds to; the item is not tinted itself. Colour factors stay 1.
    for (int i = 0; i < 3; ++i) item.tint[i] = GlobalTintOffset[i];
    item.tint[3] = GlobalTintAlpha;
    float ambient[4];
    GetAmbientColour(ambient);
    item.ambient = {ambient[0], ambient[1], ambient[2], 1.0f};
    SetRenderItemLights(item, lights.chosen, std::clamp(lights.chosenCount, 0, kObjectLightListMax));
}

void CompileWaterFoamBatch(KLRenderBatch& b, KLTransformState& ts, int32_t underWater, const ModelPartRenderItem& item,
                           KLVertexFormat* declaration, ModelPartShaderCache* cache) {
    CompileWaterItemBatch(b, ts, underWater ? kGfxCullCW : kGfxCullCCW, true, item, declaration, cache);
}

void CompileWaterItemBatch(KLRenderBatch& b, KLTransformState& ts, uint32_t cullMode, bool pullForward,
                           const ModelPartRenderItem& item, KLVertexFormat* declaration, ModelPartShaderCache* cache) {
    b.Reset();
    b.vertexDeclaration = declaration;
    b.AddRenderState(kGfxRsCullMode, cullMode);
    b.AddRenderState(kGfxRsAlphaBlendEnable, 1);
    b.AddRenderState(kGfxRsAlphaTestEnable, 0);
    b.AddRenderState(kGfxRsColorWriteEnable, 7);
    b.AddRenderState(kGfxRsZWriteEnable, 0);
    b.SetBlend(0, PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                            kGfxBlendOpAdd, kGfxBlendInvSrcAlpha));
    b.SetListFlags(kListAlpha, kListAlpha);
    // The material shader of the item: without the position, surface or colour fragments there is none.
    RegisterModelShading();
    for (int32_t f : {kModelFragPositionTransform, kModelFragAttributeMap, kModelFragWriteColour})
        if (ModelFragmentId(f) <= 0) return;
    b.shader = SelectMaterialShader(item, cache);
    if (!b.shader) return;
    const Matrix4 saved = ts.projection.matrix;
    if (pullForward) ts.SetProjection(PullProjectionForward(saved));
    b.SetVertexMatrix(Ids().wvp, Transposed(ts.GetWorldViewProjection()));
    if (pullForward) ts.SetProjection(saved);
    b.SetVertexMatrix(Ids().world, Transposed(ts.world));
    b.SetVertexMatrix(Ids().wv, Transposed(ts.GetWorldView()));
    const float uvTransform[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float factors[4];
    for (int i = 0; i < 4; ++i) factors[i] = item.colourScale[i] * (item.tinted ? item.tint[i] : 1.0f);
    b.SetVertexConstants(Ids().diffuseTransform, 0, uvTransform, 1);
    b.SetPixelConstants(Ids().diffuseModulation, 0, factors, 1);
    AddSampler(b, Ids().diffuse, kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap, item.diffuseTexture);
    if (item.bumpTexture > 0)
        AddSampler(b, Ids().normal, kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap, item.bumpTexture);
    if (item.specularTexture > 0)
        AddSampler(b, Ids().specular, kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap,
                   item.specularTexture);
    if (item.sceneColourTexture > 0)
        AddSampler(b, Ids().refraction, kGfxTexfNone, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressClamp,
                   item.sceneColourTexture);
    // Lit as a forward model part: the lights placed in view space, the ambient under them.
    SetModelMaterialConstants(b, item, ts.GetWorldView().matrix, ts.view.matrix);
    SetModelLightConstants(b, item, ts.view.matrix);
}

KLVertexFormat* CachedWaterVertexFormat(WaterVertexFormatCache& c, std::initializer_list<WaterVertexElement> elements,
                                       uint32_t bytes) {
    // A release of the table empties the records, and another format may take this one's: build it again.
    if (c.generation != GetVertexFormatGeneration()) {
        c.generation = GetVertexFormatGeneration();
        c.format = nullptr;
        c.tries = 0;
    }
    if (c.format && c.format->declaration) return c.format;
    // A format the device refused is asked for again only a few times (the table holds 64).
    if (c.tries >= 4 || !GetCurrentVertexFormat()) return nullptr;
    ++c.tries;
    int ok = 1;
    for (const WaterVertexElement& e : elements) ok &= AddVertexElement(e.type, e.usage, 0);
    KLVertexFormat* made = EndVertexFormat();
    if (ok && made && made->declaration && uint32_t(made->offset) == bytes) {
        c.format = made;
        c.tries = 0;
    }
    return c.format && c.format->declaration ? c.format : nullptr;
}

KLVertexFormat* WaterMeshDeclaration() {
    static WaterVertexFormatCache cache;
    return CachedWaterVertexFormat(cache,
                                   {{kVtxFloat3, kGfxUsagePosition},
                                    {kVtxFloat3, kGfxUsageNormal},
                                    {kVtxFloat2, kGfxUsageTexCoord},
                                    {kVtxColour, kGfxUsageColor}},
                                   36);
}

float WaterSurfaceSign(float value, int underWater) {
    const float v = std::max(value, 0.0f);
    return underWater ? -v : v;
}

int32_t WaterRenderCompiler::PerturbMapCount() const {
    if (perturbation[2] == 0.0f || !waveBumpTextures[0]) return 0;
    if (!waveBumpTextures[1]) return 1;
    return rippleTexture ? 3 : 2;
}

void WaterRenderCompiler::SetBlendStates(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    b.AddRenderState(kGfxRsAlphaBlendEnable, 1);
    b.AddRenderState(kGfxRsAlphaTestEnable, 0);
    const uint32_t over = PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                                    kGfxBlendOpAdd, kGfxBlendInvSrcAlpha);
    for (int32_t target = 0; target < 4; ++target) b.SetBlend(target, over);
    b.AddRenderState(kGfxRsCullMode, underWater ? kGfxCullCW : kGfxCullNone);
    if (zeptEdge) b.AddRenderState(kGfxRsColorWriteEnable3, 7);
}

void WaterRenderCompiler::SelectShader(KLRenderCompileContext& context) {
    // Without a material both sampler counts are 1.
    context.batch->shader = WaterSurfaceShader(PerturbMapCount(), 1, 1);
}

void WaterRenderCompiler::SetObjectConstants(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    KLTransformState& ts = *context.transformState;
    const WaterConstantIds& id = Ids();
    b.SetVertexMatrix(id.wvp, Transposed(ts.GetWorldViewProjection()));
    b.SetVertexMatrix(id.refMap, Transposed(refractionProjection));
    // The world normal of the landed normal fragment goes through the world matrix: the identity here.
    b.SetVertexMatrix(id.world, Transposed(ts.world));
    const float diffuse[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    b.SetVertexConstants(id.diffuseTransform, 0, diffuse, 1);
}

void WaterRenderCompiler::SetMaterialConstants(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    KLTransformState& ts = *context.transformState;
    const WaterConstantIds& id = Ids();
    b.SetPixelBool(id.diffuseOn, 0);
    b.SetPixelBool(id.normalOn, 0);
    b.SetPixelBool(id.specularOn, 0);
    b.SetPixelBool(id.emissiveOn, 0);
    if (splashTexture) {
        b.SetPixelBool(id.colourMips, 0);
        b.SetPixelBool(id.diffuseOn, 1);
        b.SetTexture(id.diffuse, 0, splashTexture);
    }
    const float mask[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    b.SetPixelConstants(id.qenMask, 0, mask, 1);
    b.SetPixelMatrix(id.wv, Transposed(ts.GetWorldView()));
    b.SetPixelConstants(id.fogColour, 0, fogColour, 1);
    b.SetPixelConstants(id.fogFalloff, 0, fogFalloff, 1);
    b.SetPixelConstants(id.specularStrength, 0, specularStrength, 1);
    b.SetPixelConstants(id.specularPower, 0, specularPower, 1);
    const Matrix4& rm = refractionInverseProjection.matrix;
    const float iProjRM[4] = {rm.m[3][3], rm.m[2][3], 0.0f, 0.0f};
    b.SetPixelConstants(id.iProjRM, 0, iProjRM, 1);
    const Matrix4& im = KLTransformState::GetInverse(ts.projection, kTransformInvertGeneral);
    const float iProj[4] = {im.m[3][3], im.m[2][3], 0.0f, 0.0f};
    b.SetPixelConstants(id.iProj, 0, iProj, 1);
    const Matrix4& iv = KLTransformState::GetInverse(ts.view, kTransformInvertAffine);
    const float camera[4] = {iv.m[3][0], iv.m[3][1], iv.m[3][2], 1.0f};
    b.SetPixelConstants(id.camera, 0, camera, 1);
    const float none[4] = {};
    b.SetPixelConstants(id.ambient, 0, none, 1);
}

void WaterRenderCompiler::Compile(KLRenderCompileContext& context) {
    if (!context.batch || !context.transformState) return;
    KLRenderBatch& b = *context.batch;
    b.Reset();
    SetBlendStates(context);
    SelectShader(context);
    SetObjectConstants(context);
    SetMaterialConstants(context);
    b.vertexDeclaration = declaration;
    const WaterConstantIds& id = Ids();
    AddSampler(b, id.depth, kGfxTexfNone, kGfxTexfPoint, kGfxTexfPoint, kGfxAddressWrap, depthTexture);
    AddSampler(b, id.refraction, kGfxTexfNone, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressMirror, refractionTexture);
    AddSampler(b, id.reflection, kGfxTexfNone, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressMirror, reflectionTexture);
    b.SetPixelConstants(id.reflectVals, 0, reflectValues, 1);
    if (waveBumpTextures[0]) {
        AddSampler(b, id.perturbMap[0], kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap,
                   waveBumpTextures[0]);
        if (waveBumpTextures[1])
            AddSampler(b, id.perturbMap[1], kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap,
                       waveBumpTextures[1]);
        if (rippleTexture) {
            AddSampler(b, id.perturbMap[2], kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressClamp,
                       rippleTexture);
            b.SetPixelConstants(id.perturb1, 0, ripplePlacement, 1);
        }
        const float time[4] = {timeValue, 0.0f, 0.0f, 0.0f};
        b.SetPixelConstants(id.time, 0, time, 1);
        b.SetPixelConstants(id.perturb0, 0, perturbation, 1);
    } else {
        float running[4] = {perturbation[0] * timeMilliseconds, perturbation[1], perturbation[2], perturbation[3]};
        b.SetPixelConstants(id.perturb0, 0, running, 1);
    }
    if (splashTexture) {
        AddSampler(b, id.diffuse, kGfxTexfLinear, kGfxTexfLinear, kGfxTexfLinear, kGfxAddressWrap, splashTexture);
        b.SetPixelBool(id.colourMips, 0);
    }
    b.SetListFlags(kListAlpha, kListAlpha);
}

void FillWaterRenderCompiler(const QenWaterVisuals& v, WaterRenderCompiler& c) {
    const int under = (v.flags & kWaterVisualsUnderwater) ? 1 : 0;
    c.underWater = under;
    c.refractionProjection = KLMatrixRecord{};
    c.refractionProjection.matrix = v.refractionViewProjection;
    c.refractionInverseProjection = KLMatrixRecord{};
    c.refractionInverseProjection.matrix = v.refractionInverseProjection;
    c.depthTexture = v.refractionDepthTexture;
    c.refractionTexture = v.refractionColourTexture;
    c.reflectionTexture = v.reflectionColourTexture;
    c.splashTexture = 0;
    const float* p = v.surfaceParams;
    const float reflect[4] = {p[0], p[1] * 0.05f, p[2], WaterSurfaceSign(p[3], under)};
    std::copy(reflect, reflect + 4, c.reflectValues);
    const float perturbation[4] = {75.0f, 250.0f, 150.0f, 500.0f};
    std::copy(perturbation, perturbation + 4, c.perturbation);
    c.timeValue = 3.0f;
    c.waveBumpTextures[0] = v.waveBumpTextures[0];
    c.waveBumpTextures[1] = v.waveBumpTextures[1];
    const float ripple[4] = {512.0f, v.rippleFocus[0], v.rippleFocus[1], 8.0f};
    std::copy(ripple, ripple + 4, c.ripplePlacement);
    c.rippleTexture = v.rippleTexture;
    std::copy(v.fogColour, v.fogColour + 4, c.fogColour);
    std::copy(v.fogFalloff, v.fogFalloff + 4, c.fogFalloff);
    const float strength[4] = {1.0f, 0.0f, 0.0f, 0.0f}, power[4] = {240.0f, 0.0f, 0.0f, 0.0f};
    std::copy(strength, strength + 4, c.specularStrength);
    std::copy(power, power + 4, c.specularPower);
}
