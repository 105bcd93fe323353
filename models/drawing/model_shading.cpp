#include "models/drawing/model_shading.h"

#include <atomic>

#include "app/core/console.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "render/batch/render_batch.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"

ModelShadingSwitches ModelShading;

namespace {

const char* const kModelFragmentFiles[kModelFragmentCount] = {
    "position_transform.frg", "position_transform_offset.frg", "normal_thru.frg", "ts_matrix_fragside.frg",
    "attribute_map.frg", "crowd_diffuse_map.frg", "TPage_Blend.frg", "write_colour.frg", "TextureSpaceRender.frg",
    "zpassclip.frg", "ParticleRefractor.frg", "fullscreen_velocitypass.frg", "decal_generic.frg",
    "ds_write_colour_pc.frg", "vertex_alpha.frg", "vertex_colour.frg", "geometry_alpha.frg", "depth_soften.frg",
    "depth_soften_additive.frg", "ds_chrome_map.frg", "environment_map.frg", "reflectRefractPlanar.frg",
    "GlassSurface.frg", "Refractor.frg", "reflectRefract.frg", "reflect.frg", "reflectPlanar.frg",
    "normalPerturb.frg", "omnilight.frg", "caustic_omnilight.frg", "omnilight_vl.frg", "mist_omni_light.frg",
    "circular_lights.frg", "DiffuseLightMap.frg", "Dirt1.frg", "blending.frg", "sblending.frg",
    "sprite_preparation.frg", "wetMap.frg", "ball_plot2.frg"};
const char* const kModelSlotNames[kModelKeySlotCount] = {
    "_NumOmniLights", "_NumOmniShadows", "_VarianceShadowMap", "_WiiLighting", "_SpecularLightingOn",
    "_NumCircularLights", "_NumCircularPLights", "_DirtType", "_BaseTextureType", "_SpecularTransparency",
    "_QuickSpecular", "_nNumDecals", "_VertexAlphaMode", "_VertexColourMode", "_LightDarkMap", "_TexCoordUsage",
    "_NumDiffuseSamplers", "_NumSpecSamplers", "_NumEmissiveSamplers", "_EmissiveSamplersOn", "_GlossChannelOn",
    "_SpecSamplersOn", "_NormSamplersOn", "_NumPerturbMaps", "_NumBones"};

int32_t g_fragments[kModelFragmentCount];
int32_t g_slots[kModelKeySlotCount];
std::atomic<int32_t> g_registered{0};

uint32_t g_cullMode = 0, g_frontFace = 0, g_mirrored = 0;
uint32_t g_clipState = 0;
Vec4 g_clipPoint = {}, g_clipPlane = {};

void Add(ShaderKey& key, int32_t fragment) {
    if (const int32_t id = g_fragments[fragment]; id > 0) key.AddFeature(uint32_t(id));
}
void Param(ShaderKey& key, int32_t slot, int32_t value) {
    if (const int32_t id = g_slots[slot]; id > 0) key.SetParam(id, value);
}

// Material flags (the part's vertex content) the selectors read.
constexpr uint32_t kMatTwoTextureSets = 0x8, kMatVertexColour = 0x10, kMatTangent = 0x40;

}  // namespace

const char* ModelFragmentFile(int32_t which) {
    return which >= 0 && which < kModelFragmentCount ? kModelFragmentFiles[which] : nullptr;
}

int RegisterModelShading() {
    if (g_registered.load(std::memory_order_acquire)) return g_registered.load() == 1;
    int all = 1;
    for (int32_t i = 0; i < kModelFragmentCount; ++i) {
        g_fragments[i] = KLShaderBuilder::LoadFragment(kModelFragmentFiles[i]);
        if (g_fragments[i] <= 0) all = 0;
    }
    for (int32_t i = 0; i < kModelKeySlotCount; ++i) g_slots[i] = KLShaderBuilder::GetDefineId(kModelSlotNames[i]);
    g_registered.store(all ? 1 : 2, std::memory_order_release);
    return all;
}

int32_t ModelFragmentId(int32_t which) {
    return which >= 0 && which < kModelFragmentCount ? g_fragments[which] : 0;
}
int32_t ModelKeySlotId(int32_t which) { return which >= 0 && which < kModelKeySlotCount ? g_slots[which] : 0; }

void ForgetModelShading() {
    for (int32_t& f : g_fragments) f = 0;
    for (int32_t& s : g_slots) s = 0;
    g_registered.store(0);
}

void SelectTransformFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (ModelShading.velocityPass) Add(key, kModelFragVelocityPass);
    Add(key, (item.instanceFlags & kModelFlagCrowd) && item.partVector[3] != 0.0f ? kModelFragPositionTransformOffset
                                                                                   : kModelFragPositionTransform);
    if (ModelShading.zPassClip) Add(key, kModelFragZPassClip);
    if (ModelShading.textureSpaceRender) Add(key, kModelFragTextureSpaceRender);
    if (!ModelShading.textureSpaceSecond) Add(key, kModelFragWriteColour);
    if (item.vertexAlphaMode) {
        Add(key, kModelFragVertexAlpha);
        Param(key, kModelSlotVertexAlphaMode, item.vertexAlphaMode);
    }
    if (item.materialFlags & kMatVertexColour) {
        Add(key, kModelFragVertexColour);
        Param(key, kModelSlotVertexColourMode, 1);
    }
    if (item.alphaMaterial || item.opacity < 1.0f) Add(key, kModelFragGeometryAlpha);
    if (item.softEdge) Add(key, item.additive ? kModelFragDepthSoftenAdditive : kModelFragDepthSoften);
}

void SelectTextureFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    const bool diffuse = item.diffuseTexture > 0;
    const bool normal = item.bumpTexture > 0 && (item.materialFlags & kMatTangent);
    const bool lightDark = item.lightDarkMap != 0;
    if (diffuse && !item.lightMapTexture && !normal && (item.instanceFlags & kModelFlagCrowd))
        Add(key, kModelFragCrowdDiffuseMap);
    Param(key, kModelSlotLightDarkMap, lightDark ? 1 : 0);
    Param(key, kModelSlotTexCoordUsage, (item.materialFlags & kMatTwoTextureSets) && !lightDark ? 1 : 0);
    Param(key, kModelSlotNumDiffuseSamplers,
          (item.instanceFlags & kModelFlagTransparent) && item.mirrored ? 2 : 1);
    Param(key, kModelSlotNumSpecSamplers, 1);
    Param(key, kModelSlotNumEmissiveSamplers, 1);
    Param(key, kModelSlotEmissiveSamplersOn, 0);
    Param(key, kModelSlotGlossChannelOn, 0);
    Param(key, kModelSlotSpecSamplersOn, 1);
    Param(key, kModelSlotNormSamplersOn, 1);
    if (diffuse || normal || item.specularMap) Add(key, kModelFragAttributeMap);
    if (item.texturePageBlend) Add(key, kModelFragTPageBlend);
    Add(key, normal ? kModelFragTsMatrixFragside : kModelFragNormalThru);
}

void SelectReflectionFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.chromeTexture > 0 && item.environmentStrength > 0.0f) Add(key, kModelFragDsChromeMap);
    if (item.environmentTexture > 0) {
        Add(key, kModelFragEnvironmentMap);
        Add(key, item.environmentStrength > 0.0f ? kModelFragReflect : kModelFragReflectPlanar);
    }
}

void SelectLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.lightingOn) return;
    if (item.omniLights > 0) {
        Param(key, kModelSlotWiiLighting, ModelShading.wiiLighting);
        Param(key, kModelSlotVarianceShadowMap, 0);
        Add(key, ModelShading.caustics ? kModelFragCausticOmniLight : kModelFragOmniLight);
        Param(key, kModelSlotNumOmniLights, 8);
        const bool shadows = ModelShading.shadowsOn && !(item.instanceFlags & kModelFlagNoOmniShadows);
        Param(key, kModelSlotNumOmniShadows, shadows ? item.shadowedOmniLights : 0);
    }
    if (item.circularLights > 0) {
        Add(key, kModelFragCircularLights);
        Param(key, kModelSlotNumCircularLights, 8);
        Param(key, kModelSlotNumCircularPLights, 0);
    }
    if (item.lightMapTexture > 0) Add(key, kModelFragDiffuseLightMap);
}

void SelectVertexLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.vertexLighting || item.omniLights <= 0) return;
    Add(key, kModelFragOmniLightVl);
    Param(key, kModelSlotNumOmniLights, 8);
}

void SelectDirtFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!item.dirt || !ModelShading.dirtEnabled) return;
    Add(key, kModelFragDirt1);
    Param(key, kModelSlotDirtType, int32_t(item.dirtType & 0xFFFF));
    Param(key, kModelSlotBaseTextureType, int32_t(item.dirtType >> 16));
}

void SelectBlendFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (!(item.partRenderFlags & kPartDrawBlended)) return;
    Add(key, ModelShading.alternativeBlend && (item.partRenderFlags & kPartDrawOptionB) ? kModelFragSBlending
                                                                                          : kModelFragBlending);
}

void SelectPerturbFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.perturbMaps <= 0) return;
    Add(key, kModelFragNormalPerturb);
    Param(key, kModelSlotNumPerturbMaps, item.perturbMaps == 1 ? 1 : item.perturbMaps >= 3 ? 3 : 2);
}

void SelectSpecularFeatures(const ModelPartRenderItem& item, ShaderKey& key) {
    if (item.instanceFlags & kModelFlagTransparent) {
        Add(key, kModelFragBallPlot2);
        Param(key, kModelSlotSpecularTransparency, 0);
        return;
    }
    Param(key, kModelSlotSpecularTransparency, 1);
    Param(key, kModelSlotQuickSpecular, ModelShading.quickSpecular);
}

void SelectSpritePreparation(ShaderKey& key) { Add(key, kModelFragSpritePreparation); }
void SelectWetMap(ShaderKey& key) { Add(key, kModelFragWetMap); }

void SetCullModeInput(uint32_t mode) { g_cullMode = mode; }
void SetCullFrontFace(uint32_t word) { g_frontFace = word; }
void SetMirroredDraw(uint32_t word) { g_mirrored = word; }
uint32_t GetMirroredDraw() { return g_mirrored; }

uint32_t SetCullModeForPass(int doubleSided) {
    if (doubleSided || g_cullMode == 2) return kCullNone;
    const bool inverted = ((g_cullMode == 1) != (g_frontFace != 0));
    return inverted != (g_mirrored != 0) ? kCullCounterClockwise : kCullClockwise;
}

void SetUserClipPlane(const Vec4& point, const Vec4& plane) {
    g_clipPoint = point;
    g_clipPlane = plane;
    g_clipState = 3;
}
void ClearUserClipPlane() { g_clipState = 0; }
uint32_t GetClipPlaneState() { return g_clipState; }

void SetLightLoopCounts(KLRenderBatch& batch, int32_t omniLights) {
    static const int32_t nrOmnis = GetShaderConstantId("g_nrOmnis");
    static const int32_t loop = GetShaderConstantId("g_iOmniLightLoop");
    const float n = float(omniLights);
    const float counts[4] = {n, n, n, n};
    batch.SetPixelConstants(nrOmnis, 0, counts, 1);
    batch.SetPixelIntegers(loop, &omniLights, 1);
}

void SetModelMaterialConstants(KLRenderBatch& batch, const ModelPartRenderItem& item) {
    static const int32_t tint = GetShaderConstantId("g_Tint");
    static const int32_t geometryAlpha = GetShaderConstantId("g_geometryAlpha");
    static const int32_t clipPlanesOn = GetShaderConstantId("g_bClipPlanesOn");
    static const int32_t fogOn = GetShaderConstantId("g_bFogOn");
    static const int32_t planarFogOn = GetShaderConstantId("g_bPlanarFogOn");
    const float noTint[4] = {};
    batch.SetPixelConstants(tint, 0, item.tinted ? item.tint : noTint, 1);
    if (item.opacity < 1.0f) {
        const float alpha[4] = {item.opacity, 0.0f, 0.0f, 0.0f};
        batch.SetPixelConstants(geometryAlpha, 0, alpha, 1);
    }
    batch.SetPixelBool(clipPlanesOn, int32_t(g_clipState & 1));
    batch.SetPixelBool(fogOn, 0);
    batch.SetPixelBool(planarFogOn, 0);
    if (item.lightingOn) SetLightLoopCounts(batch, item.omniLights);
}
