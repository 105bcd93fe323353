// The water views as render compilers: every model part drawn into the reflection or the refraction is compiled
// by the view itself. Both keep the model compile and the main view's game look (tint, dither fade, water-power
// glow) and draw without normal or specular maps; the reflection clips at the water plane in the pixel shader,
// the refraction drops the pixels in front of the water mask's depth, keeps the stencil's marks and carries the
// object flash. Compiles run on the submission's task threads: they read the view, never write it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/engine_frame.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_material_tags.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/shader/constant_table.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "water/water_visuals.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {

// Direct3D 9 render states.
constexpr uint32_t kRsZWrite = 14, kRsAlphaTest = 15, kRsStencilEnable = 52, kRsStencilPass = 55,
                   kRsBlendFactor = 193, kStencilKeep = 1;

struct Ids {
    int32_t clipPlane = GetShaderConstantId("g_vUserDefClipPlane");
    int32_t ambient = GetShaderConstantId("g_ambientColour");
    int32_t tintDiffuse = GetShaderConstantId("g_TintDiffuse");
    int32_t glow = GetShaderConstantId("g_WaterPowerGlowColour");
    int32_t dither = GetShaderConstantId("g_vDitherValues");
    int32_t iProj = GetShaderConstantId("g_iProjMat");
    int32_t normalMapOn = GetShaderConstantId("g_bNormalMapOn");
    int32_t specularMapOn = GetShaderConstantId("g_bSpecularMapOn");
    int32_t mask = GetShaderConstantId("g_vQenMask");
    int32_t flashParams = GetShaderConstantId("g_objectFlashParams");
    int32_t diffuseSampler = GetShaderConstantId("s_diffuseMapSampler");
    int32_t depthSampler = GetShaderConstantId("s_DepthBuffer");
};
const Ids& ConstantIds() {
    static const Ids ids;
    return ids;
}

struct Fragments {
    int32_t userDefClip = 0, zPassClip = 0, clipDither = 0, waterGlow = 0, objectFlash = 0;
    int32_t diffuseTint = 0, clipBehind = 0;
};
// Loaded again whenever the shader builder starts over (its fragment ids start over with it); the views load
// them on the main thread before they submit (LoadWaterViewFragments), so the tasks' compiles only read them.
const Fragments& Frag() {
    static Fragments f;
    static std::atomic<uint32_t> generation{~0u};
    const uint32_t now = ShaderBuilderGeneration.load();
    if (generation.load(std::memory_order_acquire) != now) {
        auto load = [](const char* name) { return std::max(0, KLShaderBuilder::LoadFragment(name)); };
        Fragments r;
        r.userDefClip = load("userDefClip.frg");
        r.zPassClip = load("zpassclip.frg");
        r.clipDither = load("clip_dither.frg");
        r.waterGlow = load("water_power_glow.frg");
        r.objectFlash = load("object_flash.frg");
        r.diffuseTint = KLShaderBuilder::GetDefineId("_DiffuseTint");
        r.clipBehind = KLShaderBuilder::GetDefineId("_ZPassClipBehind");
        f = r;
        generation.store(now, std::memory_order_release);
    }
    return f;
}

std::atomic<float> g_flashLevel{0.0f};
std::atomic<int32_t> g_flashSwitch{0};

void Unpack(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The fragments both views add for the part's extension: the tint option as the main view gives it (a valid
// record: on for the parts of its mask; no record: off), the dither fade and the water-power glow.
void SelectSharedFragments(const KLRenderCompileContext& context, const QenMaterialExtension& e,
                           KLShaderDescription& d) {
    const Fragments& f = Frag();
    const QenTintResult tint = GetExtensionSourceRecord(e);
    const int32_t part = context.drawBlock ? int32_t(context.drawBlock->partIndex) : 0;
    if (!tint.valid) SetDescriptionDefine(d, 11, f.diffuseTint, 0);
    else if (part < 32 && (tint.partMask >> part & 1u)) SetDescriptionDefine(d, 11, f.diffuseTint, 1);
    if (e.flags & kQenExtClipDither) SetDescriptionFragment(d, 3, f.clipDither);
    if (e.flags & kQenExtWaterGlow) SetDescriptionFragment(d, 5, f.waterGlow);
}

// Normal maps off: the part's tangent-space normal becomes the vertex normal passed through.
void ReplaceNormalMapping(ShaderKey& key) {
    const int32_t mapped = ModelFragmentId(kModelFragTsMatrixFragside);
    const int32_t through = ModelFragmentId(kModelFragNormalThru);
    if (mapped <= 0 || !key.HasFeature(uint32_t(mapped))) return;
    ShaderKey out;
    for (int32_t i = 0; i < key.featureCount; ++i) {
        int32_t id = key.order[i];
        if (id == mapped) id = through;
        if (id > 0 && !out.HasFeature(uint32_t(id))) out.AddFeature(uint32_t(id));
    }
    for (int32_t slot = 1; slot <= ShaderKey::kParamSlots; ++slot)
        if (key.IsParamSet(slot)) out.SetParam(slot, key.GetParam(slot));
    key = out;
}

// One linear min-filter entry for each diffuse layer of the material.
void LinearLayerFilters(const KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const uint32_t layers = context.material ? uint32_t(std::max(0, int32_t(context.material->diffuse.samplerCount))) : 0u;
    for (uint32_t i = 0; i < layers; ++i)
        b.AddSamplerState(ConstantIds().diffuseSampler, kGfxSampMinFilter, kGfxFilterLinearTex, i);
}

// The game constants both views write for an extension: the tint's two colours, the glow, and for the dither
// fade the inverse projection and its values.
void SetSharedConstants(const KLRenderCompileContext& context, const QenMaterialExtension& e) {
    KLRenderBatch& b = *context.batch;
    const Ids& ids = ConstantIds();
    if (e.flags & kQenExtWaterGlow) b.SetPixelConstants(ids.glow, 0, e.glow, 1);
    const QenTintResult tint = GetExtensionSourceRecord(e);
    if (tint.valid) {
        float colours[8];
        Unpack(tint.colourA, colours);
        Unpack(tint.colourB, colours + 4);
        b.SetPixelConstants(ids.tintDiffuse, 0, colours, 2);
    }
    if (e.flags & kQenExtClipDither) {
        if (KLTransformState* state = context.transformState) {
            Matrix4 t;
            Matrix4Transpose(KLTransformState::GetInverse(state->projection, kTransformInvertGeneral), t);
            b.SetPixelMatrix(ids.iProj, t);
        }
        b.SetPixelConstants(ids.dither, 0, e.dither, 1);
    }
}

// The views draw no normal or specular maps, whatever the part's material holds.
void NormalAndSpecularMapsOff(KLRenderBatch& b) {
    b.SetPixelBool(ConstantIds().normalMapOn, 0);
    b.SetPixelBool(ConstantIds().specularMapOn, 0);
}

}  // namespace

void LoadWaterViewFragments() { Frag(); }

uint32_t StepWaterViewFlash(uint32_t tick) {
    const float* interval = GetGameRenderVars().objectFlashInterval.value;
    const float sum = interval[0] + interval[1];
    // A period that truncates below 1 (or is no number) is 1: the phase is always 0.
    uint32_t period = 1;
    if (std::isfinite(sum) && sum >= 1.0f) period = uint32_t(std::min(sum, 4294967040.0f));
    const uint32_t phase = tick % period;
    const int32_t on = interval[0] > float(phase) ? 1 : 0;
    const float level = g_flashLevel.load(std::memory_order_relaxed);
    const float next = level + (float(on) - level) * interval[2];
    if (std::isfinite(next)) g_flashLevel.store(next, std::memory_order_relaxed);
    g_flashSwitch.store(on, std::memory_order_relaxed);
    return phase;
}
float WaterViewFlashLevel() { return g_flashLevel.load(std::memory_order_relaxed); }
int32_t WaterViewFlashSwitch() { return g_flashSwitch.load(std::memory_order_relaxed); }
void ResetWaterViewFlash() {
    g_flashLevel.store(0.0f);
    g_flashSwitch.store(0);
}

WaterViewFlash ComputeObjectFlash(const KLRenderCompileContext& context, uint32_t tick) {
    WaterViewFlash out;
    if (context.material) std::copy(context.material->colour, context.material->colour + 4, out.ambient);
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) return out;
    GameRenderVars& v = GetGameRenderVars();
    const KSLConsoleV4* colours[3] = {&v.useableFlashRgb, &v.climbableFlashRgb, &v.shootableFlashRgb};
    if (e->highlightKind >= 1 && e->highlightKind <= 3)
        std::copy(colours[e->highlightKind - 1]->value, colours[e->highlightKind - 1]->value + 4, out.colour);
    const float pulse = (1.0f + std::sin(0.031f * float(tick))) * 0.5f;
    if (e->highlightSource == kHighlightContent) {
        ZWMap* map = GetLiveMap();
        const ZWContent* c = map && e->contentIndex >= 0 && e->contentIndex < map->GetContentCount()
                                 ? map->GetContent(e->contentIndex)
                                 : nullptr;
        if (c && !(c->flags & 0x1u) && (int32_t(c->words1[2]) != -1 || (c->flags & 0x1000u))) {
            const float* u = v.useableFlashRgb.value;
            const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            // A zero (or unusable) console colour leaves the ambient as it is.
            if (length > 1e-12f && std::isfinite(length)) {
                for (int i = 0; i < 3; ++i) out.ambient[i] += u[i] / length * pulse;
                out.ambientChanged = 1;
            }
        }
    } else if (e->highlightSource == kHighlightPulse) {
        out.ambient[0] += 0.3f * pulse;
        out.ambientChanged = 1;
    }
    return out;
}

Vec4 WaterClipPlaneInPartSpace(const Vec3& p, const Vec3& n, const Matrix4& world) {
    const float plane[4] = {n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z)};
    float r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = world.m[row][0] * plane[0] + world.m[row][1] * plane[1] + world.m[row][2] * plane[2] +
                 world.m[row][3] * plane[3];
    return Vec4{r[0], r[1], r[2], -r[3]};
}

// ---- the reflection

void QenWaterReflectionRender::SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    if (const QenMaterialExtension* e = GetCompileExtension(context)) SelectSharedFragments(context, *e, d);
    SetDescriptionFragment(d, 2, Frag().userDefClip);
}

void QenWaterReflectionRender::AdjustPartKey(KLRenderCompileContext&, ShaderKey& key) { ReplaceNormalMapping(key); }

void QenWaterReflectionRender::SetSamplerStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetSamplerStates(context);
    if (context.cached || !context.batch) return;
    LinearLayerFilters(context);
}

void QenWaterReflectionRender::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch) return;
    KLRenderBatch& b = *context.batch;
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (e) SetSharedConstants(context, *e);
    // Every part, with a game extension or not, is clipped at the view's plane: none shows what lies beyond the
    // water.
    const Vec3 point = MakeVec3(0.0f, 0.0f, planeHeight), normal = planeNormal;
    if (KLTransformState* state = context.transformState) {
        const Vec4 plane = WaterClipPlaneInPartSpace(point, normal, state->world.matrix);
        const float values[4] = {plane.x, plane.y, plane.z, plane.w};
        b.SetPixelConstants(ConstantIds().clipPlane, 0, values, 1);
    }
    if (e) {
        const WaterViewFlash flash = ComputeObjectFlash(context, FrameCounter);
        if (flash.ambientChanged) b.SetPixelConstants(ConstantIds().ambient, 0, flash.ambient, 1);
    }
    NormalAndSpecularMapsOff(b);
}

// ---- the refraction

void QenWaterRefractionRender::SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    const Fragments& f = Frag();
    // What lies in front of the water's surface is dropped; where no water was drawn the mask's depth is 1.
    SetDescriptionFragment(d, 18, f.zPassClip);
    SetDescriptionDefine(d, 14, f.clipBehind, 1);
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) return;
    SelectSharedFragments(context, *e, d);
    if (e->highlightKind) SetDescriptionFragment(d, 7, f.objectFlash);
    SelectScannerHighlightFragments(*e, d);
}

void QenWaterRefractionRender::AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) {
    ReplaceNormalMapping(key);
    if (const QenMaterialExtension* e = GetCompileExtension(context)) ApplyScannerHighlightOutput(*e, key);
}

void QenWaterRefractionRender::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (context.cached || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    // A refraction-depth part writes its depth and replaces the colour behind it (source one, blend factor 0).
    if (context.material && context.material->refractionDepth) {
        b.SetListFlags(kListAdditive, kListAdditive);
        for (const auto& [state, value] : {std::pair{kRsZWrite, 1u}, {kRsBlendFactor, 0u}, {kRsAlphaTest, 0u}})
            b.AddRenderState(state, value);
        b.SetBlend(0, 0x01220E22u);
        b.SetBlend(1, 0x02220625u);
    }
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (e) ApplyMaterialStencilStates(context, *e);
    // The water's stencil marks stay for the passes after the models; a device-marked part writes its own.
    if (!e || !(e->flags & kQenExtDeviceMarked)) {
        b.AddRenderState(kRsStencilPass, kStencilKeep);
        b.AddRenderState(kRsStencilEnable, 1);
    }
}

void QenWaterRefractionRender::SetSamplerStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetSamplerStates(context);
    if (context.cached || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    const int32_t depth = ConstantIds().depthSampler;
    for (const auto& [state, value] :
         {std::pair{kGfxSampMipFilter, kGfxFilterNoneTex}, {kGfxSampMinFilter, kGfxFilterLinearTex},
          {kGfxSampMagFilter, kGfxFilterLinearTex}, {kGfxSampAddressU, kGfxAddressWrap},
          {kGfxSampAddressV, kGfxAddressWrap}})
        b.AddSamplerState(depth, uint32_t(state), uint32_t(value));
    LinearLayerFilters(context);
}

void QenWaterRefractionRender::SetTextures(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetTextures(context);
    if (const QenMaterialExtension* e = GetCompileExtension(context)) ApplyScannerHighlightTextures(context, *e);
    if (context.cached || !context.batch) return;
    context.batch->SetTexture(ConstantIds().depthSampler, 0, maskDepth.GetTextureHandle());
}

void QenWaterRefractionRender::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch) return;
    KLRenderBatch& b = *context.batch;
    const Ids& ids = ConstantIds();
    const float mask[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    b.SetPixelConstants(ids.mask, 0, mask, 1);
    NormalAndSpecularMapsOff(b);
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) return;
    SetSharedConstants(context, *e);
    const uint32_t tick = FrameCounter;
    const uint32_t phase = StepWaterViewFlash(tick);
    WaterViewFlash flash = ComputeObjectFlash(context, tick);
    const float level = WaterViewFlashLevel();
    for (int i = 0; i < 3; ++i) flash.colour[i] *= level;
    if (flash.ambientChanged) b.SetPixelConstants(ids.ambient, 0, flash.ambient, 1);
    GameRenderVars& v = GetGameRenderVars();
    const float params[8] = {float(phase) * v.objectFlashSpeed.value, v.objectFlashScale.value, 0.0f, 0.0f,
                             flash.colour[0], flash.colour[1], flash.colour[2], flash.colour[3]};
    b.SetPixelConstants(ids.flashParams, 0, params, 2);
    b.SetVertexConstants(ids.flashParams, 0, params, 2);
}
