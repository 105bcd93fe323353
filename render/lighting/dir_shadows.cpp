#include "render/lighting/dir_shadows.h"

#include "app/core/console.h"
#include "app/core/ini_file.h"
#include "app/engine_frame.h"
#include "app/registry.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/dp_shadows.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/full_screen_pass.h"
#include "render/lighting/game/game_render_list.h"
#include "render/render_state_cache.h"
#include "render/scene/model_instance.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

constexpr const char* kDirShadowSection = "dedevirud.dirshadowmaps";
// Instance flags: a caster is renderable (bit 27) and none of hidden (26), 21, 17, drawn-off (16).
constexpr uint32_t kDirCasterRequired = 0x8000000u, kDirCasterRefused = 0x4000000u | 0x200000u | 0x20000u | 0x10000u;
constexpr uint32_t kChildShadowExcluded = 0x40000000u;
// A part whose caster draw failed is not drawn again (a bit of the render record's own flags).
constexpr uint16_t kPartShadowDrawFailed = 0x4000u;

int32_t ConstantId(const char* name) { return GetShaderConstantId(name); }

KLCompiledShader* MakeShader(const char* first, const char* second, bool casterDefines) {
    ShaderKey key;
    for (const char* name : {first, second}) {
        if (!name) continue;
        const int32_t id = KLShaderBuilder::LoadFragment(name);
        if (id <= 0) return nullptr;
        key.AddFeature(uint32_t(id));
    }
    if (casterDefines) {
        key.SetParam(KLShaderBuilder::GetDefineId("_VarianceShadowMap"), 0);
        key.SetParam(KLShaderBuilder::GetDefineId("_TransparentTexture"), 0);
    }
    return KLShaderBuilder::FindOrCreateShader(key);
}

void DrawCasterParts(ModelInstance& instance, KLTransformState& ts, bool skinned) {
    GfxDevice* device = MainDevice.device;
    DirShadowManager& m = DirShadows();
    KLCompiledShader* shader = skinned && m.skinnedCasterShader ? m.skinnedCasterShader : m.casterShader;
    if (!device || !shader) return;
    static const int32_t wvpId = ConstantId("g_wvp");
    static const int32_t diffuseId = ConstantId("s_diffuseMapSampler");
    ModelInstancePart* parts = DrawPartsOf(instance);
    for (int32_t i = 0; parts && i < instance.partCount; ++i) {
        ModelPartRenderRecord& r = parts[i].render;
        const KLPartGeometry* g = r.draw.geometry;
        if (!g) continue;
        // A part without model data is a plain strip.
        if (parts[i].data && !IsShadowCasterMeshPart(parts[i].data->meshFlags)) continue;
        KLShaderBuilder::BindShader(device, shader);
        Matrix4 wvp;
        Matrix4Transpose(ts.GetWorldViewProjection().matrix, wvp);
        shader->vertexConstants.SetMatrix(wvpId, &wvp.m[0][0]);
        if ((r.flags & kPartShadowDrawFailed) || g->indexCount <= 2 || !g->vertexBuffer || !g->indexBuffer ||
            !g->vertexFormat || !g->vertexFormat->declaration)
            continue;
        if (skinned) WriteCasterBonePalette(shader->vertexConstants, instance, *g);
        const int32_t texture = parts[i].data ? parts[i].data->diffuseTexture : -1;
        const KLShaderConstantTable& pixel = shader->pixelConstants;
        if (texture > 0) pixel.SetTexture(texture, diffuseId, 0);
        pixel.SetSamplerState(diffuseId, kGfxSampMipFilter, kGfxFilterNoneTex, 0);
        pixel.SetSamplerState(diffuseId, kGfxSampMinFilter, kGfxFilterPointTex, 0);
        pixel.SetSamplerState(diffuseId, kGfxSampMagFilter, kGfxFilterPointTex, 0);
        pixel.SetSamplerState(diffuseId, kGfxSampAddressU, kGfxAddressWrap, 0);
        pixel.SetSamplerState(diffuseId, kGfxSampAddressV, kGfxAddressWrap, 0);
        SetMainVertexDeclaration(g->vertexFormat->declaration);
        if (!SetIndexedDrawBuffers(device, g->stream, g->vertexBuffer, g->stride, g->indexBuffer)) continue;
        if (device->DrawIndexedPrimitive(kGfxPtTriangleStrip, g->baseVertex, 0, g->vertexCount, g->startIndex,
                                         g->indexCount - 2) < 0)
            r.flags |= kPartShadowDrawFailed;
    }
}

void RenderDirShadowCaster(uint32_t handle, KLTransformState& ts) {
    ModelInstanceTable& table = GetModelInstanceTable();
    ModelInstance* instance = table.Resolve(handle);
    if (!instance || (instance->flags & (kDirCasterRequired | kDirCasterRefused)) != kDirCasterRequired) return;
    Matrix4 world;
    table.ComputeMatrix(*instance, world);
    ts.SetWorld(world);
    const bool skinned = instance->skinningKind == kSkinSkeleton || instance->skinningKind == kSkinMesh;
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    DrawCasterParts(*instance, ts, skinned);
    for (int32_t c = 0; c < instance->childCount && c < kMaxAttachedInstances; ++c) {
        ModelInstance* child = table.Resolve(instance->children[c]);
        if (!child || (child->flags & kChildShadowExcluded)) continue;
        table.ComputeMatrix(*child, world);
        ts.SetWorld(world);
        DrawCasterParts(*child, ts, skinned);
    }
}

// Orthographic light camera over width x height, depths 10 to 3000.
Matrix4 OrthographicProjection(float width, float height) {
    Matrix4 p;
    Matrix4Identity(p);
    p.m[0][0] = width != 0.0f ? 2.0f / width : 0.0f;
    p.m[1][1] = height != 0.0f ? 2.0f / height : 0.0f;
    p.m[2][2] = 1.0f / 2990.0f;
    p.m[3][2] = -10.0f / 2990.0f;
    return p;
}

}  // namespace

KLDSM_ShadowNode::KLDSM_ShadowNode() {
    Matrix4Identity(view);
    Matrix4Identity(projection);
}

DirShadowManager& DirShadows() {
    static DirShadowManager* m = new DirShadowManager;
    return *m;
}

KLDSM_ShadowNode* DirShadowManager::AddDirShadow() {
    KLTNode<KLDSM_ShadowNode>* n = m_shadowPool.AllocNode();
    if (!n) return nullptr;
    n->value = KLDSM_ShadowNode();
    n->next = nullptr;
    n->previous = m_lastShadow;
    if (m_lastShadow) m_lastShadow->next = n;
    else m_firstShadow = n;
    m_lastShadow = n;
    return &n->value;
}

void DirShadowManager::AddDirShadowCaster(uint32_t handle) {
    KLTNode<KLDSM_ModelNode>* n = m_casterPool.AllocNode();
    if (!n) return;
    n->value.handle = handle;
    n->next = nullptr;
    n->previous = m_lastCaster;
    if (m_lastCaster) m_lastCaster->next = n;
    else m_firstCaster = n;
    m_lastCaster = n;
}

void DirShadowManager::ClearDirShadowCasters() {
    for (KLTNode<KLDSM_ModelNode>* n = m_firstCaster; n;) {
        KLTNode<KLDSM_ModelNode>* next = n->next;
        m_casterPool.FreeNode(n);
        n = next;
    }
    m_firstCaster = m_lastCaster = nullptr;
}

void DirShadowManager::Reset() {
    ClearDirShadowCasters();
    for (KLTNode<KLDSM_ShadowNode>* n = m_firstShadow; n;) {
        KLTNode<KLDSM_ShadowNode>* next = n->next;
        n->value = KLDSM_ShadowNode();
        m_shadowPool.FreeNode(n);
        n = next;
    }
    m_firstShadow = m_lastShadow = nullptr;
    casterShader = skinnedCasterShader = applyShader = nullptr;
}

int32_t DirShadowManager::CasterCount() const {
    int32_t n = 0;
    for (KLTNode<KLDSM_ModelNode>* c = m_firstCaster; c; c = c->next) ++n;
    return n;
}

int32_t DirShadowManager::NodeCount() const {
    int32_t n = 0;
    for (KLTNode<KLDSM_ShadowNode>* c = m_firstShadow; c; c = c->next) ++n;
    return n;
}

KLDSM_ShadowNode* AddDirShadow() { return DirShadows().AddDirShadow(); }
void AddDirShadowCaster(uint32_t handle) { DirShadows().AddDirShadowCaster(handle); }
void ClearDirShadowCasters() { DirShadows().ClearDirShadowCasters(); }

void SetDirShadowOrthographic(KLDSM_ShadowNode* node, float width, float height) {
    if (!node) return;
    node->width = width;
    node->height = height;
    node->orthographic = 1;
}

void SetDirShadowPerspective(KLDSM_ShadowNode* node, float fieldOfView) {
    if (!node) return;
    node->fieldOfView = fieldOfView;
    node->orthographic = 0;
}

void CreateDirShadowResources(KLDSM_ShadowNode& node) {
    if (CHARACTERSHADOW == 0 || node.depthTexture.HasFormat()) return;
    static bool levelRegistered = false;
    if (!levelRegistered) {
        RegisterIniSectionLevel(kDirShadowSection, CHARACTERSHADOW);
        levelRegistered = true;
    }
    const int32_t size = GetIniSetting(kDirShadowSection, "shadowmapsize", kDirShadowDefaultSize);
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, size, size, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    d.poolKey = 0;
    node.colourTexture = KLTextureObject(d);
    SetTextureDescription(&d, kTexSourceParameters, size, size, int32_t(kGfxFmtD24S8), 1, 0);
    node.depthTexture = KLTextureObject(d);
    node.renderTarget.SetDepthTexture(node.depthTexture);
    if (node.colourTexture.HasFormat()) node.renderTarget.SetColourTexture(0, &node.colourTexture, 0);
    DirShadowManager& m = DirShadows();
    m.casterShader = MakeShader("omni_shadow.frg", nullptr, true);
    m.skinnedCasterShader = MakeShader("blending.frg", "omni_shadow.frg", true);
    m.applyShader = MakeShader("ds_dirshadow.frg", nullptr, false);
    ConsolePrint("Shadows: a directional shadow map of %d x %d made\n", size, size);
}

void RenderDirShadowMap(KLDSM_ShadowNode& node) {
    CreateDirShadowResources(node);
    if (!node.depthTexture.HasFormat()) return;
    BuildLookAtMatrix(MakeVec3(node.target.x, node.target.y, node.target.z), node.view,
                      MakeVec3(node.eye.x, node.eye.y, node.eye.z), MakeVec3(0, 0, -1));
    if (node.orthographic) {
        node.projection = OrthographicProjection(node.width, node.height);
    } else {
        // The perspective builder also records its values as the current projection's: keep the camera's.
        const KLViewState saved = CurrentView;
        BuildPerspectiveMatrix(node.projection, node.fieldOfView, 1.0f, 10.0f, 3000.0f);
        CurrentView = saved;
    }
    node.transform.SetView(node.view);
    node.transform.SetProjection(node.projection);
    KLClearRecord clear;
    clear.flags = kClearDepth;
    node.renderTarget.Begin(clear);
    RendererDepthOnlyFlag = 1;
    DirShadows().ForEachCaster([&](uint32_t handle) { RenderDirShadowCaster(handle, node.transform); });
    node.renderTarget.End(0);
    RendererDepthOnlyFlag = 0;
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
}

void ApplyDirShadows(KLRenderTargetBase& lightTarget, KLTextureObjectBase* const* table) {
    if (CHARACTERSHADOW == 0 || !table) return;
    DirShadowManager& m = DirShadows();
    m.ForEachNode([&](KLDSM_ShadowNode& node) {
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        if (!node.depthTexture.HasFormat() || !node.enabled) return;
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
        SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        const Matrix4& cameraView = CurrentView.view;
        const Vec3 p = Vec3TransformPoint(MakeVec3(node.eye.x, node.eye.y, node.eye.z), cameraView);
        Matrix4 world, worldView, toMap, inverseProjection, t;
        Matrix4Invert(cameraView, world, kMatrixAffine);
        Matrix4Multiply(worldView, world, node.view);
        Matrix4Multiply(toMap, worldView, node.projection);
        Matrix4Invert(CurrentView.projection, inverseProjection);
        if (m.applyShader) KLShaderBuilder::BindShader(MainDevice.device, m.applyShader);
        if (m.applyShader) {
            const KLShaderConstantTable& pixel = m.applyShader->pixelConstants;
            static const int32_t iProj = ConstantId("g_iProjMat"), projector = ConstantId("g_mProjector"),
                                 position = ConstantId("g_vProjectorPosition"),
                                 shadowSampler = ConstantId("s_omniShadowSampler"),
                                 depthSampler = ConstantId("s_gBufferDepthSampler"),
                                 normalSampler = ConstantId("s_gBufferNormalsSampler");
            Matrix4Transpose(inverseProjection, t);
            pixel.SetMatrix(iProj, &t.m[0][0]);
            Matrix4Transpose(toMap, t);
            pixel.SetMatrix(projector, &t.m[0][0]);
            const float pw[4] = {p.x, p.y, p.z, 1.0f};
            pixel.SetFloat(position, 0, pw);
            pixel.SetTexture(node.depthTexture.GetTextureHandle(), shadowSampler, 0);
            const SamplerStatePair shadowStates[6] = {
                {kGfxSampBorderColor, 0xFFFFFFFFu},     {kGfxSampAddressU, kGfxAddressBorder},
                {kGfxSampAddressV, kGfxAddressBorder},  {kGfxSampMagFilter, kGfxFilterPointTex},
                {kGfxSampMinFilter, kGfxFilterPointTex}, {kGfxSampMipFilter, kGfxFilterNoneTex}};
            pixel.SetSamplerStates(shadowSampler, shadowStates, 6, 0);
            const SamplerStatePair clampStates[5] = {
                {kGfxSampAddressU, kGfxAddressClamp},   {kGfxSampAddressV, kGfxAddressClamp},
                {kGfxSampMagFilter, kGfxFilterPointTex}, {kGfxSampMinFilter, kGfxFilterPointTex},
                {kGfxSampMipFilter, kGfxFilterNoneTex}};
            if (table[4]) pixel.SetTexture(table[4]->GetTextureHandle(), depthSampler, 0);
            pixel.SetSamplerStates(depthSampler, clampStates, 5, 0);
            if (table[1]) pixel.SetTexture(table[1]->GetTextureHandle(), normalSampler, 0);
            pixel.SetSamplerStates(normalSampler, clampStates, 5, 0);
        }
        DrawFullScreenPass(lightTarget, RenderClearParams{});
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    });
}

void DrawDirShadowDebug() {
    if (RendererSettings().debugDirShadows.value == 0.0f) return;
    float x = 64.0f;
    DirShadows().ForEachNode([&](KLDSM_ShadowNode& node) {
        DrawScreenQuad(x, 64.0f, 128.0f, 128.0f, 0.0f, node.depthTexture.GetTextureHandle(), 0xFFFFFFFFu, 0, 0, 1, 1,
                       kQuadOpaque);
        x += 128.0f;
    });
}

void RenderFrameShadowMaps() {
    // The omni lights' maps first: which lights have one this frame, then the faces that need drawing.
    UpdateDualParaboloidShadowMaps();
    for (int32_t i = 0; i < kDualParaboloidMaps; ++i)
        if (KLDualParaboloidShadowMap* m = GetDualParaboloidShadowMap(i); m && m->inUse) m->Render();
    if (CHARACTERSHADOW == 0) return;
    DirShadows().ForEachNode([](KLDSM_ShadowNode& node) { RenderDirShadowMap(node); });
}

void InstallDirShadows() {
    EngineHooks.shadowPreRender = RenderFrameShadowMaps;
    g_GameRenderPassHooks.drawDirShadowDebug = DrawDirShadowDebug;
    InstallDualParaboloidHooks();
}
