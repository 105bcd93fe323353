#include "render/lighting/effects/glass_panes.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/core/engine_heap.h"
#include "game/game_flow.h"
#include "models/drawing/immediate_draws.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/device_user.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

GlassPaneTable g_GlassPanes;

namespace {

// A texture-table entry of a glass normal map.
constexpr uint32_t kTexGlassMap = 0x80u;
// A pane drawn as a strip of 10 indices is two-sided: 0-3 the front face, 6-9 the back.
constexpr uint64_t kTwoSidedIndices = 10;

KLDeviceUserProxy* g_resetProxy = nullptr;

void FreeCrack(GlassCrack*& c) {
    if (!c) return;
    c->~GlassCrack();
    EngineHeapFree(c);
    c = nullptr;
}

// Made once per shader builder: a builder that starts over has freed the shaders of the one before.
KLCompiledShader* CrackShader() {
    static KLCompiledShader* shader = nullptr;
    static uint32_t madeFor = 0;
    const uint32_t generation = ShaderBuilderGeneration.load() + 1;
    if (madeFor == generation) return shader;
    madeFor = generation;
    shader = nullptr;
    ShaderKey key;
    for (const char* f : {"DamageSampler.frg", "position_transform.frg", "TextureSpaceRender.frg"}) {
        const int id = KLShaderBuilder::LoadFragment(f);
        if (id <= 0) return shader = nullptr;
        key.AddFeature(uint32_t(id));
    }
    key.SetParam(KLShaderBuilder::GetDefineId("_LightDarkMap"), 0);
    key.SetParam(KLShaderBuilder::GetDefineId("_TexCoordUsage"), 0);
    return shader = KLShaderBuilder::FindOrCreateShader(key);
}

// The crack stamps through the pane's own triangles, drawn in texture space.
void StampCracks(const Vec3& camera, GlassPane& pane, const ModelInstanceRecord& r, const ModelPart& part) {
    GfxDevice* device = MainDevice.device;
    KLCompiledShader* shader = CrackShader();
    // The layout the model draw takes: the instance's, else the part's own.
    const KLVertexFormat* format = SelectVertexDeclaration(r.formatFlags ? r.formatFlags : part.materialFlags);
    if (!device || !shader || !r.vertexBuffer || !r.indexBuffer || !format || !format->declaration) return;
    // Until the deferred queue has made the pane's device buffers the cracks wait in the pane.
    if (!r.vertexBuffer->GetDeviceBuffer() || !r.indexBuffer->GetDeviceBuffer()) return;
    struct Ids {
        int32_t diffuseOn = GetShaderConstantId("g_bDiffuseMapOn"), normalOn = GetShaderConstantId("g_bNormalMapOn"),
                specularOn = GetShaderConstantId("g_bSpecularMapOn"), mips = GetShaderConstantId("g_bColourMips"),
                bounds = GetShaderConstantId("g_vLightMapUVBounds"),
                translate = GetShaderConstantId("g_diffuseTranslateAndScale"),
                diffuse = GetShaderConstantId("s_diffuseMapSampler"), crack = GetShaderConstantId("g_vGlassCrackData");
    };
    static const Ids ids;
    // The stamps are a texture-space pass: the renderer's switches stay raised while they draw.
    ModelShading.textureSpaceRender = ModelShading.textureSpaceSecond = 1;
    KLShaderBuilder::BindShader(device, shader);
    const KLShaderConstantTable& ps = shader->pixelConstants;
    const KLShaderConstantTable& vs = shader->vertexConstants;
    ps.SetBool(ids.diffuseOn, 1);
    ps.SetBool(ids.normalOn, 0);
    ps.SetBool(ids.specularOn, 0);
    ps.SetBool(ids.mips, 0);
    const float bounds[4] = {0, 1, 0, 1}, translate[4] = {0, 0, 1, 1};
    vs.SetFloat(ids.bounds, 0, bounds);
    ps.SetFloat(ids.bounds, 0, bounds);
    vs.SetFloat(ids.translate, 0, translate);
    SetMainVertexDeclaration(format->declaration);
    BindModelInstanceVertexStream(r);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    ps.SetTexture(g_GlassPanes.crackTexture, ids.diffuse, 0);
    ps.SetSamplerState(ids.diffuse, kGfxSampAddressU, kGfxAddressBorder, 0);
    ps.SetSamplerState(ids.diffuse, kGfxSampAddressV, kGfxAddressBorder, 0);
    ps.SetSamplerState(ids.diffuse, kGfxSampBorderColor, 0, 0);
    // A two-sided pane stamps the four indices of the face the camera sees; a one-sided one is its whole part, as
    // its own strip or list (a list's indices drawn as a strip would stamp triangles the pane does not have).
    const bool twoSided = PartIndexCount(part) == kTwoSidedIndices;
    const uint32_t first = PartStartIndex(part) + (twoSided && !pane.facing ? 6u : 0u);
    (void)camera;
    for (int32_t k = 0; k < pane.crackCount;) {
        GlassCrack* c = pane.cracks[k];
        const float data[4] = {c->x, c->y, c->z, c->w};
        ps.SetFloat(ids.crack, 0, data);
        if (twoSided)
            DeviceDrawIndexedPrimitive(kGfxPtTriangleStrip, PartFirstVertex(part), 0, PartVertexCount(part), first, 2);
        else DrawModelPart(part, PartFirstVertex(part));
        // A crack of strength above 1.5 is stamped once.
        if (c->w < -0.5f) {
            FreeCrack(pane.cracks[k]);
            for (int32_t j = k; j + 1 < pane.crackCount; ++j) pane.cracks[j] = pane.cracks[j + 1];
            pane.cracks[--pane.crackCount] = nullptr;
            continue;
        }
        ++k;
    }
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendZero);
    ModelShading.textureSpaceRender = ModelShading.textureSpaceSecond = 0;
}

int32_t PaneTexture(const void* pane) { return static_cast<GlassPane*>(const_cast<void*>(pane))->GetTextureHandle(); }

void ResetPanes(KLDeviceUserProxy*) { MarkAllGlassPanesDirty(); }

// A restart or a load starts every pane whole again.
void ClearAllGlassDamage(void*) {
    for (int32_t i = 0; i < g_GlassPanes.count; ++i) ClearGlassDamage(g_GlassPanes.panes[i]);
}

}  // namespace

GlassPane::GlassPane(int32_t instanceHandle, int32_t partIndex) : instance(instanceHandle), part(partIndex) {}

GlassPane::~GlassPane() {
    for (GlassCrack*& c : cracks) FreeCrack(c);
}

void GlassPane::CreateTarget() {
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, kGlassPaneEdge, kGlassPaneEdge, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    texture = KLTextureObject(d);
    target = KLRenderTarget();
    if (texture.HasFormat()) target.SetColourTexture(0, &texture, 0);
}

int32_t GlassPane::GetTextureHandle() { return int32_t(texture.GetTextureHandle()); }

void LoadGlassTextures() {
    GlassPaneTable& t = g_GlassPanes;
    t.damageTexture = KLTextureManager::LoadTexture(kGlassDamageMap, nullptr, 0);
    t.shatteredTexture = KLTextureManager::LoadTexture(kGlassShatteredMap, nullptr, 0);
    t.crackTexture = KLTextureManager::LoadTexture(kGlassCrackMap, nullptr, 0);
    for (int32_t h : {t.damageTexture, t.shatteredTexture, t.crackTexture})
        if (h >= 1 && h <= int32_t(kTextureTableSize))
            if (KLTextureEntry* e = KLTextureManager::GetEntry(h)) e->flags |= kTexGlassMap;
    for (GlassPane*& p : t.panes) p = nullptr;
    t.count = 0;
}

GlassPane* CreateGlassPane(int32_t instance, int32_t part) {
    GlassPaneTable& t = g_GlassPanes;
    if (t.count >= kGlassPanes) return nullptr;
    void* memory = EngineHeapAlloc(sizeof(GlassPane));
    if (!memory) {
        t.panes[t.count] = nullptr;
        return nullptr;
    }
    GlassPane* pane = new (memory) GlassPane(instance, part);
    t.panes[t.count] = pane;
    pane->CreateTarget();
    ++t.count;
    return pane;
}

void RemoveGlassPane(GlassPane* pane) {
    GlassPaneTable& t = g_GlassPanes;
    if (!pane) return;
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.panes[i] != pane) continue;
        pane->~GlassPane();
        EngineHeapFree(pane);
        for (int32_t j = i; j + 1 < t.count; ++j) t.panes[j] = t.panes[j + 1];
        t.panes[--t.count] = nullptr;
        return;
    }
}

void RemoveModelInstanceGlassPanes(int32_t instance) {
    ModelInstanceRecord* r = GetModelInstance(instance);
    if (!r || !r->modelParts) return;
    for (int32_t i = 0; i < r->partCount; ++i) {
        ModelPart& p = r->modelParts[i];
        if (!p.glassPane) continue;
        RemoveGlassPane(static_cast<GlassPane*>(p.glassPane));
        p.glassPane = nullptr;
    }
}

void AddGlassCrack(GlassPane* pane, float x, float y, float z, float /*unused*/, float strength) {
    if (!pane || pane->crackCount >= kGlassCracks) return;
    if (void* memory = EngineHeapAlloc(sizeof(GlassCrack))) {
        pane->cracks[pane->crackCount++] = new (memory) GlassCrack{x, y, z, 1.0f - strength};
    }
    pane->dirty = 1;
}

void AddGlassDamage(GlassPane* pane, float amount) {
    if (!pane) return;
    pane->damage = std::clamp(pane->damage + amount, 0.0f, 1.0f);
    pane->dirty = 1;
}

void ClearGlassDamage(GlassPane* pane) {
    if (!pane) return;
    for (GlassCrack*& c : pane->cracks) FreeCrack(c);
    pane->crackCount = 0;
    pane->shattered = 0;
    pane->damage = 0.0f;
    pane->dirty = 1;
}

void ShatterGlassPane(GlassPane* pane) {
    if (pane) pane->shattered = 1;
}

int32_t HitModelGlassPanes(int32_t instance, const Vec3& worldPoint, float damage, float strength, int32_t shatter) {
    ModelInstanceRecord* r = GetModelInstance(instance);
    if (!r || !r->modelParts || !std::isfinite(worldPoint.x) || !std::isfinite(worldPoint.y) ||
        !std::isfinite(worldPoint.z) || !std::isfinite(damage) || !std::isfinite(strength))
        return 0;
    Matrix4 world, local;
    if (!GetModelInstanceMatrix(ModelInstanceHandle(instance), &world) || !Matrix4Invert(world, local, kMatrixAffine))
        return 0;
    const Vec3 at = Vec3TransformPoint(worldPoint, local);
    int32_t hit = 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        auto* pane = static_cast<GlassPane*>(r->modelParts[i].glassPane);
        if (!pane) continue;
        AddGlassCrack(pane, at.x, at.y, at.z, 0.0f, strength);
        AddGlassDamage(pane, damage);
        if (shatter) ShatterGlassPane(pane);
        ++hit;
    }
    return hit;
}

void MarkAllGlassPanesDirty() {
    for (int32_t i = 0; i < g_GlassPanes.count; ++i)
        if (g_GlassPanes.panes[i]) g_GlassPanes.panes[i]->dirty = 1;
}

void UpdateGlassPane(const Vec3& camera, GlassPane& pane) {
    ModelInstanceRecord* r = GetModelInstance(pane.instance);
    const ModelPart* part = r && r->modelParts && pane.part >= 0 && pane.part < r->partCount ? &r->modelParts[pane.part]
                                                                                            : nullptr;
    if (part && PartIndexCount(*part) == kTwoSidedIndices) {
        Vec3 d = Vec3Sub(camera, MakeVec3(r->position.x, r->position.y, r->position.z));
        const float length = Vec3Length(d);
        if (length > 0.0f) d = Vec3Scale(d, 1.0f / length);
        const int32_t front = Vec3Dot(d, MakeVec3(r->forward.x, r->forward.y, r->forward.z)) > 0.0f ? 1 : 0;
        if (front != pane.facing) pane.dirty = 1;
        pane.facing = front;
    }
    if (!pane.dirty) return;
    pane.dirty = 0;
    if (!pane.texture.HasFormat()) return;
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    clear.colour[0] = clear.colour[1] = 0.5f;
    if (pane.target.Begin(clear) != kGfxOk) return;
    ++pane.compositions;
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    if (pane.shattered) {
        DrawScreenQuad(0, 0, 640, 480, 0, g_GlassPanes.shatteredTexture, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadOpaque);
        pane.target.End(0);
        return;
    }
    if (part && part->textures[kPartTexNormal] > 0)
        DrawScreenQuadFull(kQuadNormalFormat, 0xFFFFFFFFu, 0, 0, 640, 480, 1.0f, part->textures[kPartTexNormal]);
    if (pane.damage > 0.0f) {
        GlassCrackValue = 1.0f - pane.damage;
        DrawScreenQuadFull(kQuadGlassDamage, 0xFFFFFFFFu, 0, 0, 640, 480, 1.0f, g_GlassPanes.damageTexture);
    }
    if (part && pane.crackCount > 0) StampCracks(camera, pane, *r, *part);
    pane.target.End(0);
}

void PreRenderGlassOverlay() {
    const Matrix4& camera = CurrentView.inverseView;
    const Vec3 eye = MakeVec3(camera.m[3][0], camera.m[3][1], camera.m[3][2]);
    for (int32_t i = 0; i < g_GlassPanes.count; ++i)
        if (g_GlassPanes.panes[i]) UpdateGlassPane(eye, *g_GlassPanes.panes[i]);
}

void ReleaseGlassPanes() {
    while (g_GlassPanes.count > 0) RemoveGlassPane(g_GlassPanes.panes[g_GlassPanes.count - 1]);
}

void InstallGlassPanes() {
    g_GamePreRenderServices.preRenderGlassOverlay = PreRenderGlassOverlay;
    ModelGlassPaneTexture = PaneTexture;
    if (!g_resetProxy) g_resetProxy = new KLDeviceUserProxy(nullptr, ResetPanes);
    UnregisterGameFlowStep(kStepsResetPlaySession, ClearAllGlassDamage, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ClearAllGlassDamage, nullptr);
}
