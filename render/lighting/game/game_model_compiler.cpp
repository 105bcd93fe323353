#include "render/lighting/game/game_model_compiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/core/maths.h"
#include "app/engine_frame.h"
#include "game/achievements.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_submission.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/light_record.h"
#include "render/lighting/game/game_hook_calls.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/game/npc_outlines.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_description.h"
#include "render/shader/shader_key.h"
#include "render/texture_table.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/door_motion.h"
#include "world/regions/region_walk.h"

GameModelCompilerServices g_GameModelCompilerServices = {};
QenGameModelRenderCompiler GameModelRenderCompiler;

namespace {

// Direct3D 9 render states.
constexpr uint32_t kRsZWrite = 14, kRsAlphaTest = 15, kRsAlphaBlend = 27, kRsStencilEnable = 52, kRsStencilFail = 53,
                   kRsStencilZFail = 54, kRsStencilPass = 55, kRsStencilFunc = 56, kRsStencilRef = 57,
                   kRsStencilMask = 58, kRsColourWrite1 = 190, kRsColourWrite3 = 192, kRsBlendFactor = 193;
constexpr uint32_t kStencilKeep = 1, kStencilReplace = 3, kCmpEqual = 3, kCmpAlways = 8;
constexpr uint32_t kListBlendBits = kListAlpha | kListAdditive;

struct Fragments {
    int32_t wetBump = 0, radialWet = 0, clipDither = 0, waterGlow = 0, objectFlash = 0, heroLight = 0,
            writeColour = 0;
    int32_t wetBumpOn = 0, diffuseSamplers = 0, diffuseTint = 0, waterLevels = 0;
};
// Loaded again whenever the shader builder starts over (its fragment ids start over with it). Two slots: a
// reload writes the one the compiles are not reading and then publishes it.
Fragments g_fragSlots[2];
std::atomic<const Fragments*> g_frag{nullptr};
std::atomic<uint32_t> g_fragGeneration{~0u};
std::mutex g_fragLock;
int32_t g_wallWaterTexture = 0;

// The flash level is shared by every compile (any thread): its steps are atomic, not ordered.
std::atomic<float> g_flashLevel{0.0f};
std::atomic<int32_t> g_flashTarget{0};

const Fragments& Frag() {
    const uint32_t now = ShaderBuilderGeneration.load();
    if (g_fragGeneration.load(std::memory_order_acquire) != now) {
        std::lock_guard<std::mutex> lock(g_fragLock);
        if (g_fragGeneration.load(std::memory_order_relaxed) != now) {
            const Fragments* current = g_frag.load(std::memory_order_relaxed);
            Fragments& f = current == &g_fragSlots[0] ? g_fragSlots[1] : g_fragSlots[0];
            auto load = [](const char* name) { return std::max(0, KLShaderBuilder::LoadFragment(name)); };
            f.wetBump = load("wetbump.frg");
            f.radialWet = load("radial_wet_look.frg");
            f.clipDither = load("clip_dither.frg");
            f.waterGlow = load("water_power_glow.frg");
            f.objectFlash = load("object_flash.frg");
            f.heroLight = load("herolight.frg");
            f.writeColour = load("write_colour.frg");
            f.wetBumpOn = KLShaderBuilder::GetDefineId("_WetBumpOn");
            f.diffuseSamplers = KLShaderBuilder::GetDefineId("_NumDiffuseSamplers");
            f.diffuseTint = KLShaderBuilder::GetDefineId("_DiffuseTint");
            f.waterLevels = KLShaderBuilder::GetDefineId("_NumWaterLevels");
            g_frag.store(&f, std::memory_order_release);
            g_fragGeneration.store(now, std::memory_order_release);
        }
    }
    return *g_frag.load(std::memory_order_acquire);
}

ZWContent* ContentOf(int32_t index) {
    ZWMap* map = GetLiveMap();
    if (!map || index < 0 || index >= map->GetContentCount()) return nullptr;
    return map->GetContent(index);
}

template <class T>
bool Put(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

int32_t PartIndexOf(const KLRenderCompileContext& context) {
    return context.drawBlock ? int32_t(context.drawBlock->partIndex) : 0;
}

// The content-highlight pulse, 0..1, from the frame counter.
float Pulse() {
    const uint32_t k = (FrameCounter * 21201271u) >> 24;
    return (std::sin(2.0f * 3.14159265f * float(k) / 256.0f) + 1.0f) * 0.5f;
}

struct StateId {
    int32_t tintDiffuse = GetShaderConstantId("g_TintDiffuse");
    int32_t glow = GetShaderConstantId("g_WaterPowerGlowColour");
    int32_t mask = GetShaderConstantId("g_vQenMask");
    int32_t flashParams = GetShaderConstantId("g_objectFlashParams");
    int32_t ambient = GetShaderConstantId("g_ambientColour");
    int32_t tint = GetShaderConstantId("g_Tint");
    int32_t iProj = GetShaderConstantId("g_iProjMat");
    int32_t dither = GetShaderConstantId("g_vDitherValues");
    int32_t wetInfo = GetShaderConstantId("g_vWetMapInfo");
    int32_t beta = GetShaderConstantId("g_fDisableBetaControl");
    int32_t envStrength = GetShaderConstantId("g_enviroMapStrength");
    int32_t wetBounds = GetShaderConstantId("g_vWetBounds");
    int32_t wetDistances = GetShaderConstantId("g_fWetDistances");
    int32_t wetLevels = GetShaderConstantId("g_fWetLevels");
    int32_t omni = GetShaderConstantId("g_omniLights");
    int32_t rectangular = GetShaderConstantId("g_rectangularLights");
    int32_t circular = GetShaderConstantId("g_circularLights");
    int32_t world = GetShaderConstantId("g_mW");
    int32_t time = GetShaderConstantId("g_fTime");
    int32_t wetSampler = GetShaderConstantId("s_wetMapSampler");
    int32_t diffuseSampler = GetShaderConstantId("s_diffuseMapSampler");
};
const StateId& Ids() {
    static const StateId ids;
    return ids;
}

}  // namespace

QenMaterialExtension* GetCompileExtension(const KLRenderCompileContext& context) {
    if (!context.material) return nullptr;
    return dynamic_cast<QenMaterialExtension*>(context.material->GetExtension(kExtensionSlotGame));
}

QenTintResult GetExtensionSourceRecord(const QenMaterialExtension& e) {
    QenTintResult out;
    ZWMap* map = GetLiveMap();
    if (!map) return out;
    const void* tail = nullptr;
    bool wholeModel = false;
    if (e.edgeIndex >= 0 && e.edgeIndex < map->GetEdgeCount()) {
        if (const ZWEdge* edge = map->GetEdge(e.edgeIndex)) tail = edge->tailBlock, wholeModel = true;
    } else if (e.rectangleIndex >= 0 && e.rectangleIndex < map->GetRectCount()) {
        if (const ZWRect* rect = map->GetRect(e.rectangleIndex)) tail = rect->tailBlock, wholeModel = true;
    } else if (const ZWContent* c = ContentOf(e.contentIndex)) {
        tail = c->tailBlock;
    } else if (const ZWContent* c = ContentOf(e.connectedIndex)) {
        tail = c->tailBlock;
    }
    if (const ZWTintRecord* t = TintRecordOf(tail)) {
        out.colourA = t->colourA, out.colourB = t->colourB, out.partMask = t->partMask;
        out.valid = 1;
        // An edge's or a rectangle's tint is on the whole model.
        if (wholeModel && out.partMask) out.partMask = 0xFFFFFFFFu;
    }
    return out;
}

void RefreshMaterialExtension(QenMaterialExtension& e) {
    bool changed = false;
    if (const QenWaterLevelRecord* w = e.waterLevels) changed |= Put(e.levelCount, w->active ? w->count : 1);
    const ZWContent* c = ContentOf(e.contentIndex);
    if (c) changed |= Put(e.highlightKind, int32_t(int8_t((c->attributes >> 11) & 0xFF)));
    const QenTintResult tint = GetExtensionSourceRecord(e);
    changed |= Put(e.tintMask, tint.partMask);
    // A content item's wetness is the amount of its wet surface: still, untinted, at full level; a dry item
    // (or a wetness that is no number) shows none.
    if (c) {
        const bool wet = c->wetness > 0.0f && std::isfinite(c->wetness);
        changed |= Put(e.wetAmount, wet ? c->wetness * 0.01f : 0.0f);
        if (wet) {
            changed |= Put(e.wetScroll, 0.0f) | Put(e.surfaceLevel, 1.0f) | Put(e.tintValid, tint.valid);
            for (float& t : e.wetTint) changed |= Put(t, 0.0f);
        }
    }
    if (changed) e.Touch();
}

bool IsScanVisibleCollectable(const ZWContent* c, int32_t contentIndex) {
    const GameModelCompilerServices& s = g_GameModelCompilerServices;
    if (!AskHook(s.playerScanActive) || AskHook(s.deviceRemoteCamera) || !c || (c->flags & 0x4u)) return false;
    const int32_t kind = s.itemClassOfContent ? s.itemClassOfContent(contentIndex) : -1;
    if (kind == 8) return true;
    if (kind == 7 || kind == 9) return !s.contentCollectableTaken || s.contentCollectableTaken(contentIndex) != 0;
    return false;
}

namespace {

int32_t PlayerDeviceSecurityLevel() { return g_bEnableSecurityOverride ? 5000 : int32_t(g_ZWPlayerAccessLevel); }

// The attached record is the door that the leaves show (the device view tags a door's leaves with it): a scanner
// door the player's level opens, not sealed, locked or refused, flashes at 0.8 (0.3 with its collectable set);
// any other at 0.7 when refused and not of kind 4, else 0.6.
float DoorRecordFlash(const ZWDoor* door) {
    if (!door) return 0.8f;
    const uint32_t flags = ZWDoorFlags(*door);
    if ((flags & 0x20u) && !(flags & (0x58u | 0x100u)) && int64_t(door->accessLevel) <= PlayerDeviceSecurityLevel())
        return door->doorIds[0] ? 0.3f : 0.8f;
    return door->kind != 4 && (flags & 0x100u) ? 0.7f : 0.6f;
}

}  // namespace

QenObjectHighlight ComputeObjectHighlight(const KLRenderCompileContext& context) {
    QenObjectHighlight h;
    if (context.material) std::copy(context.material->colour, context.material->colour + 4, h.diffuse);
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) return h;
    GameRenderVars& v = GetGameRenderVars();
    const KSLConsoleV4* colours[3] = {&v.useableFlashRgb, &v.climbableFlashRgb, &v.shootableFlashRgb};
    if (e->highlightKind >= 1 && e->highlightKind <= 3) {
        std::copy(colours[e->highlightKind - 1]->value, colours[e->highlightKind - 1]->value + 4, h.colour);
        h.mode = 2;
    }
    switch (e->highlightSource) {
    case kHighlightContent: {
        const ZWContent* c = ContentOf(e->contentIndex);
        if (!c || (c->flags & 0x1u) || (int32_t(c->words1[2]) == -1 && !(c->flags & 0x1000u))) break;
        const float* u = v.useableFlashRgb.value;
        const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // A zero (or unusable) console colour leaves the diffuse colour as it is.
        if (!(length > 1e-12f) || !std::isfinite(length)) break;
        const float s = Pulse();
        for (int i = 0; i < 3; ++i) h.diffuse[i] += s * u[i] / length;
        h.mode = 3;
        break;
    }
    case kHighlightPulse:
        h.diffuse[0] += Pulse() * 0.3f;
        h.mode = 3;
        break;
    case kHighlightRecord:
        h.flash = DoorRecordFlash(static_cast<const ZWDoor*>(e->highlightRecord));
        h.mode = 1;
        break;
    case kHighlightScannable: {
        const GameModelCompilerServices& s = g_GameModelCompilerServices;
        if (AskHook(s.deviceRemoteCamera) || AskHook(s.deviceSurfaceEnabled)) break;
        if (GameFlowFlags.startedFromFrontEnd &&
            !(IsAchievementUnlocked("SITE Scan") && IsAchievementUnlocked("Nano Scan")))
            break;
        h.flash = 0.9f;
        h.mode = 1;
        break;
    }
    default: break;
    }
    return h;
}

uint32_t StepObjectFlash(uint32_t frame) {
    const float* interval = GetGameRenderVars().objectFlashInterval.value;
    const float sum = interval[0] + interval[1];
    uint32_t r = 0;
    int32_t target = 0;
    // Without a positive period the flash stays off.
    if (sum >= 1.0f && std::isfinite(sum)) {
        r = frame % uint32_t(std::min(sum, 4294967040.0f));
        target = float(r) < interval[0] ? 1 : 0;
    }
    g_flashTarget.store(target, std::memory_order_relaxed);
    float level = g_flashLevel.load(std::memory_order_relaxed);
    const float next = level + (float(target) - level) * interval[2];
    if (std::isfinite(next)) g_flashLevel.store(next, std::memory_order_relaxed);
    return r;
}

float QenGameModelRenderCompiler::FlashLevel() { return g_flashLevel.load(std::memory_order_relaxed); }
int32_t QenGameModelRenderCompiler::FlashTarget() { return g_flashTarget.load(std::memory_order_relaxed); }
void QenGameModelRenderCompiler::ResetFlash() {
    g_flashLevel.store(0.0f);
    g_flashTarget.store(0);
}

void QenGameModelRenderCompiler::Compile(KLRenderCompileContext& context) {
    QenMaterialExtension* e = GetCompileExtension(context);
    if (e) RefreshMaterialExtension(*e);
    KLModelRenderCompiler::Compile(context);
    if (!e || !e->scanHidden || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    if (IsScanVisibleCollectable(ContentOf(e->contentIndex), e->contentIndex))
        b.SetListFlags(kListSkip | kListScanVisible, kListScanVisible);
    else
        b.SetListFlags(kListSkip, kListSkip);
}

void QenGameModelRenderCompiler::SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) return;
    const Fragments& f = Frag();
    if (e->highlightKind) SetDescriptionFragment(d, 7, f.objectFlash);
    if (e->wetAmount != 0.0f) {
        SetDescriptionDefine(d, 8, f.wetBumpOn, 1);
        SetDescriptionFragment(d, 0, f.wetBump);
    }
    if (e->flags & kQenExtClipDither) SetDescriptionFragment(d, 3, f.clipDither);
    if (e->flags & kQenExtWaterGlow) SetDescriptionFragment(d, 5, f.waterGlow);
    const QenTintResult tint = GetExtensionSourceRecord(*e);
    const int32_t part = PartIndexOf(context);
    if (!tint.valid) SetDescriptionDefine(d, 11, f.diffuseTint, 0);
    else if (part < 32 && (tint.partMask >> part & 1u)) SetDescriptionDefine(d, 11, f.diffuseTint, 1);
    if (e->heroLight) SetDescriptionFragment(d, 12, f.heroLight);
    SelectScannerHighlightFragments(*e, d);
    if (e->waterLevels) {
        SetDescriptionFragment(d, 0, f.radialWet);
        SetDescriptionDefine(d, 12, f.waterLevels, 5);
    }
}

void QenGameModelRenderCompiler::AdjustPartKey(KLRenderCompileContext& context, ShaderKey& key) {
    if (const QenMaterialExtension* e = GetCompileExtension(context)) ApplyScannerHighlightOutput(*e, key);
}

void ApplyScannerHighlightOutput(const QenMaterialExtension& extension, ShaderKey& key) {
    KLShaderDescription scanner;
    ClearDescription(scanner);
    SelectScannerHighlightFragments(extension, scanner);
    if (scanner.fragments[19] > 0) DropColourWriters(key, scanner.fragments[19]);
}

void QenGameModelRenderCompiler::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (context.cached) return;
    if (const QenMaterialExtension* e = GetCompileExtension(context)) ApplyMaterialStencilStates(context, *e);
}

void ApplyMaterialStencilStates(KLRenderCompileContext& context, const QenMaterialExtension& extension) {
    if (!context.batch) return;
    KLRenderBatch& b = *context.batch;
    if (extension.scanHidden) {
        b.SetListFlags(kListBlendBits | kListScanHidden, kListScanHidden);
        for (const auto& [state, value] : {std::pair{kRsStencilEnable, 1u}, {kRsStencilFunc, kCmpEqual},
                                           {kRsStencilMask, 0xFFFFFFFFu}, {kRsStencilRef, 1u},
                                           {kRsStencilPass, kStencilKeep}, {kRsStencilFail, kStencilKeep},
                                           {kRsStencilZFail, kStencilKeep}})
            b.AddRenderState(state, value);
    }
    if (extension.flags & kQenExtDeviceMarked) {
        b.SetListFlags(kListBlendBits | kListDeviceMarked, kListDeviceMarked);
        for (const auto& [state, value] :
             {std::pair{kRsZWrite, 0u}, {kRsBlendFactor, 0u}, {kRsColourWrite1, 0u}, {kRsColourWrite3, 0u},
              {kRsAlphaTest, 0u}, {kRsAlphaBlend, 1u}, {kRsStencilEnable, 1u}, {kRsStencilFunc, kCmpAlways},
              {kRsStencilMask, 0xFFFFFFFFu}, {kRsStencilRef, 1u}, {kRsStencilPass, kStencilReplace},
              {kRsStencilFail, kStencilKeep}, {kRsStencilZFail, kStencilKeep}})
            b.AddRenderState(state, value);
        b.SetBlend(0, 0x02220622u);
        b.SetBlend(1, 0x02220E22u);
    }
}

void QenGameModelRenderCompiler::SetSamplerStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetSamplerStates(context);
    if (context.cached || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    if (!GetCompileExtension(context)) return;
    // AddSamplerState refuses a shader without the sampler and a full list.
    b.AddSamplerState(Ids().wetSampler, kGfxSampAddressV, kGfxAddressWrap);
    b.AddSamplerState(Ids().wetSampler, kGfxSampAddressU, kGfxAddressWrap);
}

void QenGameModelRenderCompiler::SetTextures(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetTextures(context);
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e || !context.batch) return;
    ApplyScannerHighlightTextures(context, *e);
    if (!context.cached && e->wetAmount != 0.0f && g_wallWaterTexture > 0)
        context.batch->SetTexture(Ids().wetSampler, 0, g_wallWaterTexture);
}

void ApplyScannerHighlightTextures(KLRenderCompileContext& context, const QenMaterialExtension& extension) {
    if (!context.batch || !(extension.flags & kQenExtDeviceMarked)) return;
    KLRenderBatch& b = *context.batch;
    int32_t layers[2] = {0, 0};
    const GameModelCompilerServices& s = g_GameModelCompilerServices;
    if (s.deviceCompositeTextures && s.deviceCompositeTextures(layers)) {
        // The 2D layer over the object layer; SetTexture leaves a shader without the sampler alone.
        b.SetTexture(Ids().diffuseSampler, 0, layers[0]);
        b.SetTexture(Ids().diffuseSampler, 1, layers[1]);
    }
    const float white[4] = {1, 1, 1, 1};
    b.SetPixelConstants(Ids().ambient, 0, white, 1);
}

void SelectScannerHighlightFragments(const QenMaterialExtension& extension, KLShaderDescription& d) {
    const GameModelCompilerServices& s = g_GameModelCompilerServices;
    if (extension.scanHidden && s.deviceObjectRenderFragment)
        if (const int32_t f = s.deviceObjectRenderFragment(); f > 0) SetDescriptionFragment(d, 19, f);
    if (!(extension.flags & kQenExtDeviceMarked)) return;
    const Fragments& f = Frag();
    if (s.deviceCompositeFragment)
        if (const int32_t composite = s.deviceCompositeFragment(); composite > 0) SetDescriptionFragment(d, 16, composite);
    SetDescriptionFragment(d, 19, f.writeColour);
    SetDescriptionDefine(d, 9, f.diffuseSamplers, 2);
}

void QenGameModelRenderCompiler::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    QenMaterialExtension* e = GetCompileExtension(context);
    if (!e || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    const StateId& ids = Ids();
    GameRenderVars& v = GetGameRenderVars();
    const QenTintResult tint = GetExtensionSourceRecord(*e);
    if (tint.valid) {
        const Vec4 colours[2] = {ColourFromARGB(tint.colourA), ColourFromARGB(tint.colourB)};
        b.SetPixelConstants(ids.tintDiffuse, 0, &colours[0].x, 2);
    }
    if (e->flags & kQenExtWaterGlow) b.SetPixelConstants(ids.glow, 0, e->glow, 1);
    const uint32_t r = StepObjectFlash(FrameCounter);
    QenObjectHighlight h = ComputeObjectHighlight(context);
    const float level = FlashLevel();
    for (int i = 0; i < 3; ++i) h.colour[i] *= level;
    const float mask[4] = {0.0f, context.material && context.material->blendKind == 5 ? 1.0f : h.flash, 0.0f, 0.0f};
    b.SetPixelConstants(ids.mask, 0, mask, 1);
    const float flash[8] = {float(r) * v.objectFlashSpeed.value, v.objectFlashScale.value, 0.0f, 0.0f,
                            h.colour[0], h.colour[1], h.colour[2], h.colour[3]};
    b.SetPixelConstants(ids.flashParams, 0, flash, 2);
    b.SetVertexConstants(ids.flashParams, 0, flash, 2);
    // Only a highlight changes the colour the g-buffer's ambient term takes; other parts keep the lit ambient.
    if (h.mode == 3) b.SetPixelConstants(ids.ambient, 0, h.diffuse, 1);
    if (e->flags & kQenExtClipDither) {
        if (KLTransformState* state = context.transformState) {
            Matrix4 t;
            Matrix4Transpose(KLTransformState::GetInverse(state->projection, kTransformInvertGeneral), t);
            b.SetPixelMatrix(ids.iProj, t);
        }
        b.SetPixelConstants(ids.dither, 0, e->dither, 1);
    }
    if (e->wetAmount != 0.0f) {
        const float scroll = e->wetScroll * float(FrameCounter);
        const float info[8] = {scroll, e->wetAmount, v.wetBumpSpecStrength.value, v.wetBumpSpecPower.value,
                               e->wetTint[0], e->wetTint[1], e->wetTint[2], float(e->tintValid)};
        b.SetPixelConstants(ids.wetInfo, 0, info, 2);
        const float beta[4] = {(e->flags & kQenExtWetNoBeta) ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f};
        b.SetPixelConstants(ids.beta, 0, beta, 1);
        const float vertexInfo[4] = {scroll, v.wetBumpTexScale.value, v.wetBumpSpecStrength.value,
                                     v.wetBumpSpecPower.value};
        b.SetVertexConstants(ids.wetInfo, 0, vertexInfo, 1);
        if (e->surfaceLevel != 1.0f && context.material) {
            const float strength[4] = {context.material->environmentStrength * e->surfaceLevel, 0.0f, 0.0f, 0.0f};
            b.SetPixelConstants(ids.envStrength, 0, strength, 1);
        }
    }
    if (const QenWaterLevelRecord* w = e->waterLevels) {
        b.SetVertexConstants(ids.wetBounds, 0, w->bounds, 1);
        float distances[5][4] = {}, levels[5][4] = {};
        for (int i = 0; i < 5; ++i) {
            if (i < e->levelCount) {
                distances[i][0] = w->active ? w->distances[i] : 0.0f;
                levels[i][0] = w->active ? w->levels[i] * w->scale : 0.0f;
            } else {
                distances[i][0] = 3.40282e+38f;
            }
        }
        b.SetPixelConstants(ids.wetDistances, 0, &distances[0][0], 5);
        b.SetPixelConstants(ids.wetLevels, 0, &levels[0][0], 5);
    }
    if (const LightRecord* light = e->heroLight) {
        const float inner = light->innerRadius, outer = light->outerRadius;
        const float span = outer - inner;
        const float circular[4] = {inner, span != 0.0f ? 1.0f / span : 0.0f, 0.0f, 0.0f};
        b.SetPixelConstants(ids.circular, 2, circular, 1);
        // The owner gives the colour already scaled by the light's intensity.
        const float colour[4] = {light->colour.x, light->colour.y, light->colour.z, 0.0f};
        b.SetPixelConstants(ids.rectangular, 1, colour, 1);
        if (KLTransformState* state = context.transformState) {
            const Vec3 p = Vec3TransformPoint(MakeVec3(light->position.x, light->position.y, light->position.z),
                                              state->world.matrix);
            const float omni[4] = {p.x, p.y, p.z, 1.0f};
            b.SetPixelConstants(ids.omni, 0, omni, 1);
        }
        e->heroLight = nullptr;
    }
    if (!context.cached && e->scanHidden) {
        if (KLTransformState* state = context.transformState)
            b.SetVertexMatrix(ids.world, KLTransformState::GetTransposed(state->world));
        const float time = e->scanHidden == 2 ? 0.0f : 1.0f;
        const float t[4] = {time, time, time, time};
        b.SetPixelConstants(ids.time, 0, t, 1);
    }
}

void SubmitModelWithGameCompiler(int32_t handle, int32_t /*kind*/) {
    KLModelRenderCompiler* before = ModelDrawCompiler;
    ModelDrawCompiler = &GameModelRenderCompiler;
    SubmitModelInstance(handle);
    ModelDrawCompiler = before;
}

int SubmitFrameModelsWithGameCompiler(bool leaveOwnPass) {
    KLModelRenderCompiler* before = ModelDrawCompiler;
    ModelDrawCompiler = &GameModelRenderCompiler;
    const int n = SubmitFrameModelInstances(leaveOwnPass);
    ModelDrawCompiler = before;
    return n;
}

void InstallGameModelCompiler() {
    g_GameRenderPassHooks.submitWithGameCompiler = SubmitModelWithGameCompiler;
    g_GameRenderPassHooks.updateAndRenderNpcOutlines = UpdateAndRenderNpcOutlines;
    g_GameRenderPassHooks.renderStrongNpcOutlines = RenderStrongNpcOutlines;
}

void LoadGameModelCompilerData() {
    Frag();
    if (g_wallWaterTexture <= 0)
        g_wallWaterTexture = KLTextureManager::LoadTexture("textures\\wall_water_texture_nrm", nullptr, 0);
}
