#include "models/characters/caustic_rays.h"

#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/random.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "models/drawing/immediate_draws.h"
#include "render/device_user.h"
#include "render/light_record.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_view_passes.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/streaming/light_runtime.h"
#include "world/streaming/region_visuals.h"

WaterWindowQueryTable g_WaterWindowQueries;

namespace {

struct PassState {
    KLVertexFormat* format = nullptr;
    uint32_t formatGeneration = 0;  // the format table's, so a restarted renderer's table gets its own entry
    KLCompiledShader* shaders[2] = {};  // soft, clip
    uint32_t generation[2] = {};
    int32_t clipTexture = 0;
    int32_t reported = 0;  // the first light drawn this play was said
};
PassState& Pass() {
    static PassState* s = new PassState;
    return *s;
}

struct Ids {
    int32_t wvp = GetShaderConstantId("g_wvp"), depth = GetShaderConstantId("s_DepthBuffer");
    int32_t iProj = GetShaderConstantId("g_iProjMat"), softness = GetShaderConstantId("g_vSoftnessVariables");
};
const Ids& ConstantIds() {
    static const Ids ids;
    return ids;
}
// The unit vector, or false when it has no direction.
bool Unit(const Vec3& v, Vec3& out) {
    const float l = Vec3Length(v);
    if (!(l > 1e-6f) || !std::isfinite(l)) return false;
    out = Vec3Scale(v, 1.0f / l);
    return true;
}

void SetMatrixT(const KLShaderConstantTable& table, int32_t id, const Matrix4& m) {
    Matrix4 t;
    Matrix4Transpose(m, t);
    table.SetMatrix(id, &t.m[0][0]);
}

// Writes one quad's four corners, alpha and word into the store; false (nothing written) when a corner is not
// finite.
bool PutQuad(CausticRayState& s, const Vec3 corners[4], float alpha) {
    for (int k = 0; k < 4; ++k)
        if (!Vec3IsFinite(corners[k])) return false;
    if (!std::isfinite(alpha)) return false;
    if (s.quads >= kCausticRayCount) FlushRayQuads();
    CausticRayVertex* v = &s.vertices[s.quads * 4];
    for (int k = 0; k < 4; ++k) {
        v[k].x = corners[k].x, v[k].y = corners[k].y, v[k].z = corners[k].z, v[k].w = 0.0f;
        v[k].alpha = alpha;
        v[k].word = s.source.word;
    }
    ++s.quads;
    return true;
}

KLCompiledShader* Shader(int clipMode) {
    PassState& p = Pass();
    const int m = clipMode ? 1 : 0;
    const uint32_t generation = ShaderBuilderGeneration.load();
    if (p.shaders[m] && p.generation[m] == generation) return p.shaders[m];
    p.shaders[m] = nullptr;
    const int32_t rays = KLShaderBuilder::LoadFragment("caustic_rays.frg");
    const int32_t mode = KLShaderBuilder::LoadFragment(clipMode ? "zpassclip.frg" : "depth_soften_additive.frg");
    if (rays <= 0 || mode <= 0) return nullptr;
    ShaderKey key;
    key.AddFeature(uint32_t(rays));
    key.AddFeature(uint32_t(mode));
    p.shaders[m] = KLShaderBuilder::FindOrCreateShader(key);
    p.generation[m] = generation;
    return p.shaders[m];
}

// The pooled renderer light of light `index` when it takes part in region `region`'s rays.
KLLight* RayLight(ZWMap& map, int32_t index, int32_t region, ZWLight** out) {
    ZWLight* l = map.m_lights.At(map.GetCurrentArea(), index);
    if (!l || !IsRayLight(*l, region)) return nullptr;
    ZWLightRuntime* rt = GetLightRuntime(index);
    if (!rt || !rt->pooled) return nullptr;
    *out = l;
    return rt->pooled;
}

void DrawLightRays(ZWMap& map, const int32_t* regions, int32_t count, KLCompiledShader* shader) {
    CausticRayState& s = CausticRays();
    for (int32_t i = 0; i < count; ++i) {
        const ZWRegion* region = map.GetRegion(regions[i]);
        for (int j = 0; region && j < region->lights.Count(); ++j) {
            ZWLight* l = nullptr;
            const KLLight* k = RayLight(map, *region->lights.At(j), regions[i], &l);
            if (!k) continue;
            const float* ray = l->rayCast;
            const float colour[4] = {k->colour.x * k->colour.w, k->colour.y * k->colour.w, k->colour.z * k->colour.w,
                                     0.0f};
            if (shader) shader->pixelConstants.SetFloat(s.lightColourId, 0, colour);
            s.source.origin = MakeVec3(k->position.x, k->position.y, k->position.z);
            s.source.length = k->outerRadius;
            s.source.word = k->outerRadius > 0.0f ? k->innerRadius / k->outerRadius : 0.0f;
            s.source.halfWidth = ray[kRayHalfWidth];
            s.source.minAlpha = ray[kRayMinAlpha];
            s.source.maxAlpha = ray[kRayMaxAlpha];
            s.source.phase = ray[kRayPhase];
            s.source.camera = CameraPosition();
            const Vec3 direction = MakeVec3(ray[kRayDirectionX], ray[kRayDirectionX + 1], ray[kRayDirectionX + 2]);
            const int32_t before = s.quads;
            for (int32_t r = 0; r < kCausticRayCount; ++r)
                if (Vec3Dot(s.rays[r].direction, direction) > ray[kRayConeThreshold]) AddRayQuad(r);
            if (!Pass().reported && s.quads > before) {
                Pass().reported = 1;
                ConsolePrint("Caustics: light %u casts %d rays in region %d\n", l->uid, s.quads - before, regions[i]);
            }
            FlushRayQuads();
        }
    }
}

// One window's 500 rays: from the water's side of the window plane through the window and on into the room.
void DrawWindowRays(int32_t window, KLCompiledShader* shader) {
    const WaterWindowQueryTable& q = g_WaterWindowQueries;
    CausticRayState& s = CausticRays();
    if (!q.hasRecord || !q.hasRecord(window)) return;
    const float intensity = q.intensity ? q.intensity(window) : 0.0f;
    if (!(intensity > 0.0f) || !std::isfinite(intensity)) return;
    const Vec3 p = q.centre ? q.centre(window) : Vec3{}, h = q.halfSize ? q.halfSize(window) : Vec3{};
    const Vec3 n = q.normal ? q.normal(window) : Vec3{};
    const float size = h.x + h.y, hl = Vec3Length(h);
    // A window without height or width, or with a vertical normal, has no rays to give.
    if (!(size != 0.0f) || !(h.z != 0.0f) || !(hl > 0.0f) || !Vec3IsFinite(p) || !Vec3IsFinite(h) || !Vec3IsFinite(n)) return;
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (shader) shader->pixelConstants.SetFloat(s.lightColourId, 0, one);
    const Vec3 origin = Vec3Sub(p, Vec3Scale(n, 8.0f * size));
    s.source.origin = origin;
    s.source.length = 2.5f * size;
    s.source.halfWidth = 15.0f;
    s.source.minAlpha = 0.0f;
    s.source.maxAlpha = intensity;
    s.source.word = 0.0f;
    s.source.phase = s.windowPhase;
    s.source.camera = CameraPosition();
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), d = Vec3Length(Vec3Sub(p, origin)), zLimit = h.z / hl;
    for (int32_t r = 0; r < kCausticRayCount; ++r) {
        const CausticRay& ray = s.rays[r];
        const Vec3 v = MakeVec3(ray.direction.x * (1.0f - ax), ray.direction.y * (1.0f - ay), ray.direction.z);
        Vec3 u, m, dir, toS, toT, sideS, sideT;
        if (!Unit(v, u)) {
            ++s.skipped;
            continue;
        }
        const float f = std::fabs(u.z) > zLimit ? -(d / h.z) * std::fabs(u.z) : -(d / size) * std::fabs(u.x + u.y);
        if (!Unit(Vec3Sub(u, Vec3Scale(n, f)), m)) {
            ++s.skipped;
            continue;
        }
        const float across = std::fabs(m.x * ax + m.y * ay);
        if (!(across > 1e-6f)) {
            ++s.skipped;
            continue;
        }
        const Vec3 start = Vec3Add(origin, Vec3Scale(m, d / across));
        if (!Unit(Vec3Add(Vec3Scale(v, ray.length - 0.5f), m), dir)) {
            ++s.skipped;
            continue;
        }
        const Vec3 end = Vec3Add(start, Vec3Scale(dir, ray.length * 2.5f * size));
        if (!Unit(Vec3Sub(s.source.camera, start), toS) || !Unit(Vec3Sub(s.source.camera, end), toT) ||
            !Unit(Vec3Cross(toS, dir), sideS) || !Unit(Vec3Cross(toT, dir), sideT)) {
            ++s.skipped;
            continue;
        }
        sideS = Vec3Scale(sideS, 15.0f);
        sideT = Vec3Scale(sideT, 15.0f);
        const Vec3 corners[4] = {Vec3Add(start, sideS), Vec3Sub(start, sideS), Vec3Add(end, sideT),
                                 Vec3Sub(end, sideT)};
        if (!PutQuad(s, corners, std::sin(ray.angle + s.windowPhase) * intensity)) ++s.skipped;
    }
    FlushRayQuads();
}

void UpdatePhase(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    int32_t regions[64];
    const int32_t n = GetRegionsSeen(regions, 64);
    UpdateCausticRays(*map, regions, n);
}

void GameInitStep(void*) { InitCausticRays(); }

void StartOfPlayStep(void*) {
    Pass().reported = 0;
    if (ZWMap* map = GetLiveMap()) ApplyLightRayBlocks(*map);
}

// "qenta.drawcausticrays 0" leaves the rays undrawn in every view.
KSLConsoleFloat& DrawRaysValue() {
    static KSLConsoleFloat* v = new KSLConsoleFloat("qenta.drawcausticrays", 1.0f);
    return *v;
}

// The main view's pass: soft mode over the regions in view, lights drawn.
void RenderMainPass(const QenGameView& view) {
    ZWMap* map = GetLiveMap();
    if (map && DrawRaysValue().value != 0.0f) DrawCausticRays(*map, view.regions, view.regionCount, 0, 0);
}

// The water's reflection and refraction views: clip mode against the view's own depth, lights drawn.
void RenderWaterViewPass(int32_t clipTexture) {
    ZWMap* map = GetLiveMap();
    if (!map || DrawRaysValue().value == 0.0f) return;
    int32_t regions[64];
    const int32_t n = GetRegionsSeen(regions, 64);
    SetCausticRayClipTexture(clipTexture);
    DrawCausticRays(*map, regions, n, 1, 0);
}

}  // namespace

CausticRayState& CausticRays() {
    static CausticRayState* s = new CausticRayState;
    return *s;
}

bool IsRayLight(const ZWLight& light, int32_t region) {
    return light.region == region && (light.flags & kZWLightRays);
}

void InitCausticRays() {
    CausticRayState& s = CausticRays();
    PassState& p = Pass();
    if ((!p.format || p.formatGeneration != GetVertexFormatGeneration()) && MainDevice.device) {
        p.formatGeneration = GetVertexFormatGeneration();
        AddVertexElement(kVtxFloat4, kGfxUsagePosition, 0);
        AddVertexElement(kVtxFloat4, kGfxUsageTexCoord, 0);
        p.format = EndVertexFormat();
    }
    s.lightColourId = GetShaderConstantId("g_vLightColour");
    for (int32_t i = 0; i < kCausticRayCount; ++i) {
        CausticRay& r = s.rays[i];
        const float z = RandomFloat() - 0.5f, y = RandomFloat() - 0.5f, x = RandomFloat() - 0.5f;
        if (!Unit(MakeVec3(x, y, z), r.direction)) r.direction = MakeVec3(0.0f, 0.0f, 1.0f);
        r.length = RandomFloat();
        r.angle = r.length * 57.29577f;
    }
    static const float kU[4] = {1.0f, -1.0f, 1.0f, -1.0f}, kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < kCausticRayCount; ++i) {
        uint16_t* k = &s.indices[i * 6];
        const uint16_t b = uint16_t(i * 4);
        k[0] = b, k[1] = b, k[2] = uint16_t(b + 1), k[3] = uint16_t(b + 2), k[4] = uint16_t(b + 3),
        k[5] = uint16_t(b + 3);
        for (int c = 0; c < 4; ++c) s.vertices[i * 4 + c].u = kU[c], s.vertices[i * 4 + c].v = kV[c];
    }
    s.quads = 0;
    s.ready = 1;
}

void ResetCausticRays() {
    CausticRayState& s = CausticRays();
    s.ready = 0;
    s.quads = 0;
    s.windowPhase = 0.0f;
    s.skipped = 0;
    PassState& p = Pass();
    p.format = nullptr;
    p.shaders[0] = p.shaders[1] = nullptr;
}

void UpdateCausticRays(ZWMap& map, const int32_t* regions, int32_t count) {
    if (!CausticRays().ready) return;
    for (int32_t i = 0; i < count; ++i) {
        const ZWRegion* region = map.GetRegion(regions[i]);
        if (!region) continue;
        const float motion = std::max(0.0f, GetRegionWaterTurbulence(GetWaterGridManager(), regions[i]));
        for (int j = 0; j < region->lights.Count(); ++j) {
            ZWLight* l = nullptr;
            if (!RayLight(map, *region->lights.At(j), regions[i], &l)) continue;
            float* ray = l->rayCast;
            const float next = ray[kRayPhase] + ray[kRayPhaseSpeed] * std::sqrt(motion) + ray[kRayPhaseBaseRate];
            // A phase that is no longer finite starts again rather than blanking the rays for good.
            ray[kRayPhase] = std::isfinite(next) ? std::fmod(next, 6.2831855f) : 0.0f;
        }
    }
}

void AddRayQuad(int32_t ray) {
    CausticRayState& s = CausticRays();
    if (ray < 0 || ray >= kCausticRayCount) return;
    const CausticRay& r = s.rays[ray];
    const CausticRaySource& src = s.source;
    const Vec3 end = Vec3Add(src.origin, Vec3Scale(r.direction, src.length));
    Vec3 toO, toE;
    // A camera standing on an end point gives that end no side.
    if (!Unit(Vec3Sub(src.camera, src.origin), toO) || !Unit(Vec3Sub(src.camera, end), toE)) {
        ++s.skipped;
        return;
    }
    const Vec3 sideO = Vec3Scale(Vec3Cross(r.direction, toO), src.halfWidth);
    const Vec3 sideE = Vec3Scale(Vec3Cross(r.direction, toE), src.halfWidth);
    const Vec3 corners[4] = {Vec3Add(src.origin, sideO), Vec3Sub(src.origin, sideO), Vec3Add(end, sideE),
                             Vec3Sub(end, sideE)};
    const float alpha = src.minAlpha + std::sin(r.angle + src.phase) * (src.maxAlpha - src.minAlpha);
    if (!PutQuad(s, corners, alpha)) ++s.skipped;
}

void FlushRayQuads() {
    CausticRayState& s = CausticRays();
    const int32_t n = s.quads;
    s.quads = 0;
    if (n <= 0) return;
    DeviceDrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, uint32_t(4 * n), uint32_t(6 * n - 2), s.indices, s.vertices,
                                 sizeof(CausticRayVertex));
}

void DrawCausticRays(ZWMap& map, const int32_t* regions, int32_t count, int clipMode, int skipLights) {
    CausticRayState& s = CausticRays();
    if (!s.ready) return;
    PassState& p = Pass();
    KLCompiledShader* shader = Shader(clipMode);
    const uint32_t savedCull = GetRenderStateCache(kGfxRsCullMode);
    const uint32_t savedColourWrites = GetRenderStateCache(kGfxRsColorWriteEnable);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    // The quads face the camera either way round.
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    if (p.format && p.format->declaration) SetMainVertexDeclaration(p.format->declaration);
    if (shader) {
        const Ids& ids = ConstantIds();
        KLShaderBuilder::BindShader(MainDevice.device, shader);
        Matrix4 vp;
        Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
        SetMatrixT(shader->vertexConstants, ids.wvp, vp);
        const KLShaderConstantTable& pixel = shader->pixelConstants;
        if (clipMode) {
            pixel.SetSamplerState(ids.depth, kGfxSampMipFilter, kGfxTexfLinear, 0);
            pixel.SetSamplerState(ids.depth, kGfxSampMinFilter, kGfxTexfPoint, 0);
            pixel.SetSamplerState(ids.depth, kGfxSampMagFilter, kGfxTexfPoint, 0);
            pixel.SetSamplerState(ids.depth, kGfxSampAddressU, kGfxAddressWrap, 0);
            pixel.SetSamplerState(ids.depth, kGfxSampAddressV, kGfxAddressWrap, 0);
            pixel.SetTexture(p.clipTexture, ids.depth, 0);
        } else {
            BindSceneDepth(pixel, ids.depth);
            Matrix4 inverse;
            Matrix4Invert(CurrentView.projection, inverse);
            SetMatrixT(pixel, ids.iProj, inverse);
            SetMatrixT(shader->vertexConstants, ids.iProj, inverse);
            const float softness[4] = {0.005f, 1.0f, 0.0f, 1.0f};
            pixel.SetFloat(ids.softness, 0, softness);
        }
    }
    if (!skipLights) DrawLightRays(map, regions, count, shader);
    if (!clipMode && shader) {
        const float softness[4] = {0.005f, 0.005f, 100.0f, 1.0f};
        shader->pixelConstants.SetFloat(ConstantIds().softness, 0, softness);
    }
    s.windowPhase += 0.05f;
    const int32_t windows = g_WaterWindowQueries.count ? g_WaterWindowQueries.count() : 0;
    for (int32_t w = 0; w < windows; ++w) DrawWindowRays(w, shader);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    if (savedCull != kRenderStateUnset) SetRenderStateCached(kGfxRsCullMode, savedCull);
    SetRenderStateCached(kGfxRsColorWriteEnable, savedColourWrites != kRenderStateUnset ? savedColourWrites : 0xF);
}

int ApplyLightRayBlocks(ZWMap& map) {
    int applied = 0;
    for (int i = 0; i < map.m_paramBlocks.Count(); ++i) {
        const ZWParamBlock* b = map.m_paramBlocks.At(i);
        if (!b || std::strncmp(b->name, kZWLightRaysBlock, sizeof b->name) != 0) continue;
        ZWLight* l = map.m_lights.At(map.GetCurrentArea(), map.FindIndexByUid(kUidLight, b->values[0]));
        if (!l) continue;
        std::memcpy(l->rayCast, b->data, sizeof l->rayCast);
        ++applied;
    }
    return applied;
}

void SetCausticRayClipTexture(int32_t texture) { Pass().clipTexture = texture; }

int InstallCausticRays() {
    int ok = RegisterGameFlowStep(kStepsGameInit, GameInitStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, UpdatePhase, nullptr);
    g_GameRenderPassHooks.renderCausticRays = RenderMainPass;
    g_WaterViewPassHooks.drawViewPasses = RenderWaterViewPass;
    InstallWaterWindowQueries();
    DrawRaysValue();
    return ok;
}
