#include "render/lighting/dp_shadows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/ini_file.h"
#include "app/core/task.h"
#include "app/registry.h"
#include "models/drawing/model_shading.h"
#include "render/batch/batch_services.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/light_record.h"
#include "render/light_set.h"
#include "render/batch/render_manager.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/texture_table.h"
#include "render/lighting/full_screen_pass.h"
#include "render/lighting/view_volume.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/scene_targets.h"
#include "render/scene/model_instance.h"
#include "render/scene/model_part_render_record.h"
#include "render/scene/skin_palette.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"

uint64_t (*DPShadowFreeMemoryHook)() = nullptr;

namespace {

constexpr const char* kDPShadowSection = "dedevirud.dpshadowmaps";
// Instance flags: casters are renderable (bit 27), not hidden (26) nor drawn off (16); bit 1 marks a static one.
constexpr uint8_t kOmniCasterSkippedKind = 3;
constexpr uint32_t kOmniCasterRequired = 0x8000000u, kOmniCasterRefused = 0x4000000u | 0x10000u, kOmniCasterStatic = 0x2u;
constexpr uint32_t kLightOff = 0x1u, kLightShadowDebug = 0x8u;

struct DPShadowSettings {
    int32_t initialised = 0;
    int32_t size = kDPShadowDefaultSize;
    KLTextureObject workingDepth;
    KLTextureObject workingMoments;
    KLRenderTarget cacheTarget, workingTarget, blurTarget;
    DPShadowShaderSet shaders;
    // The builder generation the shaders were made for, plus one (0: none): a builder that starts over freed them.
    uint32_t shadersFor = 0;
};
DPShadowSettings* g_settings = nullptr;
KLDualParaboloidShadowMap* g_maps[kDualParaboloidMaps] = {};

Vec3 Normalise(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : v;
}

KLTextureObject* NewTexture(uint32_t format) {
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, DPShadowMapSize(), DPShadowMapSize(), int32_t(format), 1, 0);
    return new KLTextureObject(d);
}

void FreeTexture(KLTextureObject*& t, int32_t* count) {
    if (!t) return;
    delete t;
    t = nullptr;
    if (count) ++*count;
}

DPShadowSettings& Settings() {
    if (!g_settings) g_settings = new DPShadowSettings;
    DPShadowSettings& s = *g_settings;
    if (!s.initialised) {
        s.initialised = 1;
        RegisterIniSectionLevel(kDPShadowSection, SHADOWS);
        // A scaled scene (the low render preset) takes the maps at half the size each way; the settings file's
        // size still wins.
        s.size = GetIniSetting(kDPShadowSection, "shadowmapsize",
                               SceneIsScaled() ? kDPShadowDefaultSize / 2 : kDPShadowDefaultSize);
        KLTextureDescription d;
        SetTextureDescription(&d, kTexSourceParameters, s.size, s.size, int32_t(kGfxFmtR32F), 1, 0);
        s.workingDepth = KLTextureObject(d);
        SetTextureDescription(&d, kTexSourceParameters, s.size, s.size, int32_t(kGfxFmtG32R32F), 1, 0);
        s.workingMoments = KLTextureObject(d);
        s.workingTarget.SetColourTexture(0, &s.workingDepth, 0);
        s.workingTarget.UseOwnDepthSurface(kGfxFmtD24S8);
    }
    return s;
}

KLCompiledShader* Make(const char* first, const char* second, int32_t define, int32_t value, int32_t transparent) {
    ShaderKey key;
    for (const char* name : {first, second}) {
        if (!name) continue;
        const int32_t id = KLShaderBuilder::LoadFragment(name);
        if (id <= 0) return nullptr;
        key.AddFeature(uint32_t(id));
    }
    key.SetParam(define, value);
    if (transparent >= 0) key.SetParam(KLShaderBuilder::GetDefineId("_TransparentTexture"), transparent);
    return KLShaderBuilder::FindOrCreateShader(key);
}

// What a face draws with: the light camera, the light position and the shadow parameters.
struct FacePass {
    Matrix4 view;
    Vec3 light;
    Vec3 forward;
    float radius;
    float shadowParams[4];
    float distance[4];
};

void ManagerBindBatchShader(KLRenderManContext& context);
void ManagerRenderBatch(KLRenderManContext& context);

}  // namespace

bool DPShadowsThroughRenderManager() { return RendererSettings().shadowsThroughRenderManager.value == 1.0f; }

void InstallDualParaboloidHooks() {
    DualParaboloidHooks.bindBatchShader = ManagerBindBatchShader;
    DualParaboloidHooks.renderBatch = ManagerRenderBatch;
    DualParaboloidHooks.endBatch = nullptr;
    ModelForwardOmniShadowHook = BindForwardOmniShadow;
}

uint32_t WriteCasterBonePalette(const KLShaderConstantTable& vertex, const ModelInstance& instance,
                                const KLPartGeometry& geometry) {
    const bool skeleton = instance.skinningKind == kSkinSkeleton, mesh = instance.skinningKind == kSkinMesh;
    if ((!skeleton && !mesh) || !geometry.bones.indices || geometry.bones.count == 0) return 0;
    static const int32_t bonesId = GetShaderConstantId("g_bones");
    // The caster shader's palette holds the default bone count; the main thread's own scratch.
    constexpr uint32_t kCasterBones = 32;
    static Matrix4 matrices[kCasterBones];
    static uint32_t numbers[kCasterBones];
    const uint32_t count = std::min(geometry.bones.count, kCasterBones);
    for (uint32_t i = 0; i < count; ++i) numbers[i] = geometry.bones.indices[i];
    const int ok = skeleton ? BuildSkeletonBonePalette(matrices, instance.skeleton, count, numbers)
                            : BuildSkinPalette(matrices, instance.boneList, count, numbers);
    if (!ok) return 0;
    float rows[12];
    for (uint32_t i = 0; i < count; ++i) {
        BonePaletteRows(matrices[i], rows);
        vertex.SetFloats(3, bonesId, 3 * i, rows);
    }
    return count;
}

namespace {

// A one-bit-alpha diffuse texture: the part's caster clips on its alpha.
bool TransparentCasterTexture(int32_t texture) {
    if (texture < 1 || texture > int32_t(kTextureTableSize)) return false;
    const KLTextureEntry* e = KLTextureManager::GetEntry(texture);
    return e && (e->flags & kTexOneBitAlpha);
}

void SetCasterConstants(KLCompiledShader& shader, const Matrix4& wvpTransposed, const FacePass& pass, const Vec3& lm) {
    static const int32_t wvp = GetShaderConstantId("g_wvp"), dist = GetShaderConstantId("g_fDistParams"),
                         params = GetShaderConstantId("g_omniShadowRadiusRCP"),
                         lightPos = GetShaderConstantId("g_omniShadowLightPos");
    shader.vertexConstants.SetMatrix(wvp, &wvpTransposed.m[0][0]);
    shader.vertexConstants.SetFloat(dist, 0, pass.distance);
    shader.vertexConstants.SetFloat(params, 0, pass.shadowParams);
    const float l[4] = {lm.x, lm.y, lm.z, 1.0f};
    shader.vertexConstants.SetFloat(lightPos, 0, l);
}

void DrawCaster(ModelInstance& instance, const FacePass& pass) {
    GfxDevice* device = MainDevice.device;
    const DPShadowShaderSet& set = LoadDPShadowShaders();
    const bool skinned = instance.skinningKind == kSkinSkeleton || instance.skinningKind == kSkinMesh;
    if (!device || !set.caster[skinned ? 1 : 0]) return;
    ModelInstanceTable& table = GetModelInstanceTable();
    Matrix4 world, inverse, wv, t;
    table.ComputeMatrix(instance, world);
    Matrix4Invert(world, inverse, kMatrixAffine);
    Matrix4Multiply(wv, world, pass.view);
    Matrix4Transpose(wv, t);
    const Vec3 lm = Vec3TransformPoint(pass.light, inverse);
    static const int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler");
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    KLCompiledShader* bound = nullptr;
    ModelInstancePart* parts = DrawPartsOf(instance);
    for (int32_t i = 0; parts && i < instance.partCount; ++i) {
        const KLPartGeometry* g = parts[i].render.draw.geometry;
        if (!g || g->indexCount <= 2 || !g->vertexBuffer || !g->indexBuffer || !g->vertexFormat ||
            !g->vertexFormat->declaration)
            continue;
        // Omni casters also pass over parts of material kind 3.
        if (parts[i].data &&
            (!IsShadowCasterMeshPart(parts[i].data->meshFlags) || parts[i].data->materialKind == kOmniCasterSkippedKind))
            continue;
        const int32_t texture = parts[i].data ? parts[i].data->diffuseTexture : -1;
        const bool transparent = TransparentCasterTexture(texture);
        KLCompiledShader* shader = set.caster[(transparent ? 2 : 0) + (skinned ? 1 : 0)];
        if (!shader) shader = set.caster[skinned ? 1 : 0];
        if (shader != bound) {
            KLShaderBuilder::BindShader(device, shader);
            SetCasterConstants(*shader, t, pass, lm);
            bound = shader;
        }
        if (transparent) shader->pixelConstants.SetTexture(texture, diffuse, 0);
        if (skinned) WriteCasterBonePalette(shader->vertexConstants, instance, *g);
        SetMainVertexDeclaration(g->vertexFormat->declaration);
        if (!SetIndexedDrawBuffers(device, g->stream, g->vertexBuffer, g->stride, g->indexBuffer)) continue;
        device->DrawIndexedPrimitive(kGfxPtTriangleStrip, g->baseVertex, 0, g->vertexCount, g->startIndex,
                                     g->indexCount - 2);
    }
}

// A caster's batch as the render manager's tasks build it: what the draws of its parts take.
struct CasterBatch {
    ModelInstance* instance = nullptr;
    Matrix4 world;         // from the selection, on the main thread
    Matrix4 wvTransposed;  // transpose(world x the face's view)
    float light[4] = {};   // the face's light in the caster's model space
    uint32_t firstBone = 0;  // its parts' bone rows in the face's row store, part after part
};

// The render manager's state of the face being drawn: the casters chosen, their batches' bone rows (12 floats a
// bone), and the batch whose parts are drawn.
struct DPRenderManState {
    KLCompiledShader* shaders[2] = {};  // static, skinned
    const FacePass* pass = nullptr;
    std::vector<CasterBatch> batches;
    std::vector<float> boneRows;
    uint32_t boneCount = 0;
    const CasterBatch* drawing = nullptr;
    uint32_t nextBone = 0;  // the drawn part's first bone in the row store
};
DPRenderManState g_manager;
constexpr int32_t kCasterBatchesPerTask = 8;

void ManagerBindBatchShader(KLRenderManContext& context) {
    SetContextRenderState(context, kGfxRsAlphaTestEnable, 0);
    SetContextRenderState(context, kGfxRsAlphaBlendEnable, 0);
    SetContextRenderState(context, kGfxRsZEnable, 1);
    SetContextRenderState(context, kGfxRsZWriteEnable, 1);
    SetContextRenderState(context, kGfxRsCullMode, kGfxCullCCW);
    SetContextShader(context, g_manager.shaders[0]);
    SetContextDiffuseSamplerState(context, kGfxSampMipFilter, kGfxFilterNoneTex);
    SetContextDiffuseSamplerState(context, kGfxSampMinFilter, kGfxFilterPointTex);
    SetContextDiffuseSamplerState(context, kGfxSampMagFilter, kGfxFilterPointTex);
    SetContextDiffuseSamplerState(context, kGfxSampAddressU, kGfxAddressWrap);
    SetContextDiffuseSamplerState(context, kGfxSampAddressV, kGfxAddressWrap);
}

// One part of the batch being drawn: the skinned shader and the batch's bone rows for a skinned part, the
// caster's constants, the part's texture and its strip. The transparent variants are not used on this path.
void ManagerRenderBatch(KLRenderManContext& context) {
    const FacePass* pass = g_manager.pass;
    const CasterBatch* batch = g_manager.drawing;
    if (!pass || !batch || context.instance != batch->instance || !context.drawBlock) return;
    const uint32_t bones = context.instanceBlock ? ContextPaletteBoneCount(*context.instanceBlock) : 0;
    const uint32_t firstBone = g_manager.nextBone;
    g_manager.nextBone += bones;
    const int32_t kind = context.instanceBlock ? context.instanceBlock->skinningKind : 0;
    const bool skinned = kind == 3 || kind == 4;
    KLCompiledShader* shader = g_manager.shaders[skinned ? 1 : 0];
    if (!shader) return;
    if (skinned) SetContextShader(context, shader);
    static const int32_t wvp = GetShaderConstantId("g_wvp"), dist = GetShaderConstantId("g_fDistParams"),
                         params = GetShaderConstantId("g_omniShadowRadiusRCP"),
                         lightPos = GetShaderConstantId("g_omniShadowLightPos");
    SetContextVertexMatrix(context, wvp, batch->wvTransposed);
    SetContextVertexConstants(context, dist, pass->distance, 1);
    SetContextVertexConstants(context, params, pass->shadowParams, 1);
    SetContextVertexConstants(context, lightPos, batch->light, 1);
    if (skinned) WriteContextBoneRows(context, g_manager.boneRows.data() + 12 * size_t(firstBone), bones);
    const ModelInstancePart* parts = DrawPartsOf(*context.instance);
    const int32_t index = int32_t(context.drawBlock->partIndex);
    const int32_t texture = parts && index < context.instance->partCount && parts[index].data
                                ? parts[index].data->diffuseTexture
                                : -1;
    if (texture > 0) BindContextDiffuseTexture(context, texture);
    const KLPartGeometry* g = context.drawBlock->geometry;
    if (!g || g->indexCount < 3 || !g->vertexBuffer || !g->indexBuffer) return;
    SetContextStreams(context);
    if (!context.drawBlock->vertexLayout) SetContextVertexDeclaration(context, g->vertexFormat);
    DrawContextStrip(*context.drawBlock, context);
}

// A chosen caster's batch: its record in the face's list, with room for its parts' bone rows.
void AddCasterBatch(ModelInstance& instance, const Matrix4& world) {
    CasterBatch batch;
    batch.instance = &instance;
    batch.world = world;
    batch.firstBone = g_manager.boneCount;
    for (int32_t i = 0; instance.parts && i < instance.partCount; ++i)
        g_manager.boneCount += ContextPaletteBoneCount(instance.parts[i].render.instance);
    g_manager.batches.push_back(batch);
}

// The batch's constants: the caster's transform for the face, the light in its model space and its skinned
// parts' bone palettes, built in the bone scratch of the worker that runs it.
void BuildCasterBatch(CasterBatch& batch, const FacePass& pass, int worker) {
    Matrix4 inverse, wv;
    Matrix4Invert(batch.world, inverse, kMatrixAffine);
    Matrix4Multiply(wv, batch.world, pass.view);
    Matrix4Transpose(wv, batch.wvTransposed);
    const Vec3 lm = Vec3TransformPoint(pass.light, inverse);
    batch.light[0] = lm.x, batch.light[1] = lm.y, batch.light[2] = lm.z, batch.light[3] = 1.0f;
    float* rows = g_manager.boneRows.data() + 12 * size_t(batch.firstBone);
    const ModelInstance& instance = *batch.instance;
    for (int32_t i = 0; instance.parts && i < instance.partCount; ++i) {
        const KLPartInstanceBlock& block = instance.parts[i].render.instance;
        const uint32_t bones = ContextPaletteBoneCount(block);
        if (bones == 0) continue;
        const Matrix4* matrices = nullptr;
        const uint32_t built = BuildPartBonePalette(worker, block, &matrices);
        for (uint32_t b = 0; b < bones; ++b) {
            if (b < built) BonePaletteRows(matrices[b], rows + 12 * b);
            else std::fill(rows + 12 * b, rows + 12 * (b + 1), 0.0f);
        }
        rows += 12 * bones;
    }
}

// A run of batches on one of the manager's task threads.
void BuildCasterBatchesTask(int worker, uintptr_t first) {
    const size_t end = std::min(g_manager.batches.size(), size_t(first) + kCasterBatchesPerTask);
    for (size_t b = first; b < end; ++b) BuildCasterBatch(g_manager.batches[b], *g_manager.pass, worker);
}

// The face's chosen casters: their batches built on the manager's task threads (on this thread when the list has
// none), waited for through the manager's barrier, then drawn here part by part through its three operations.
void DrawCasterBatchesWithManager() {
    KLRenderManRT& manager = *RenderManager;
    g_manager.boneRows.assign(12 * size_t(g_manager.boneCount), 0.0f);
    const size_t count = g_manager.batches.size();
    for (size_t b = 0; b < count; b += kCasterBatchesPerTask) {
        if (manager.tasks && manager.tasks->Push(BuildCasterBatchesTask, uintptr_t(b))) manager.barrierPending = 1;
        else BuildCasterBatchesTask(KSLTaskScheduler::CurrentWorkerIndex(), uintptr_t(b));
    }
    FlushRenderManagerBarrier(manager);
    KLRenderManContext context;
    context.device = MainDevice.device;
    for (const CasterBatch& batch : g_manager.batches) {
        context.instance = batch.instance;
        g_manager.drawing = &batch;
        g_manager.nextBone = batch.firstBone;
        for (int32_t i = 0; i < batch.instance->partCount; ++i) {
            if (!SetContextPart(context, i)) break;
            manager.BindBatchShader(context);
            manager.RenderBatch(context);
            manager.EndBatch(context);
        }
    }
    g_manager.drawing = nullptr;
    g_manager.batches.clear();
    g_manager.boneCount = 0;
}

// Whether an instance's bounding sphere, by its box through its world matrix (left in `world`), reaches the face's
// light.
bool IsInstanceInFaceReach(const ModelInstance& instance, const FacePass& pass, Matrix4& world) {
    GetModelInstanceTable().ComputeMatrix(instance, world);
    const Vec3 lo = MakeVec3(instance.boxMin[0], instance.boxMin[1], instance.boxMin[2]);
    const Vec3 hi = MakeVec3(instance.boxMax[0], instance.boxMax[1], instance.boxMax[2]);
    const Vec3 c = Vec3TransformPoint(Vec3Scale(Vec3Add(lo, hi), 0.5f), world);
    const float r = Vec3Length(Vec3Scale(Vec3Sub(hi, lo), 0.5f));
    return IsCasterInFaceReach(pass.light, pass.forward, pass.radius, c, r);
}

// The casters of one set in reach of the light and not wholly behind the face's plane.
void DrawCasters(const FacePass& pass, bool statics) {
    const DPShadowShaderSet& set = LoadDPShadowShaders();
    g_manager.shaders[0] = set.caster[0];
    g_manager.shaders[1] = set.caster[1];
    g_manager.pass = &pass;
    struct Walk {
        const FacePass* pass;
        bool statics;
        bool throughManager;
    } walk{&pass, statics, DPShadowsThroughRenderManager()};
    GetModelInstanceTable().ForEachLive(
        [](ModelInstance& instance, void* user) {
            const Walk& w = *static_cast<const Walk*>(user);
            if ((instance.flags & (kOmniCasterRequired | kOmniCasterRefused)) != kOmniCasterRequired) return;
            if (((instance.flags & kOmniCasterStatic) != 0) != w.statics) return;
            Matrix4 world;
            if (!IsInstanceInFaceReach(instance, *w.pass, world)) return;
            if (w.throughManager) AddCasterBatch(instance, world);
            else DrawCaster(instance, *w.pass);
        },
        &walk);
    if (walk.throughManager) DrawCasterBatchesWithManager();
    g_manager.pass = nullptr;
}

// What a face's passes draw, hashed: which static casters are in reach (`statics`), and for the moving pass the
// light camera and parameters, the moments and each moving caster in reach with its matrix and its parts' geometry
// (`moving`). `posed` is set when a moving caster in reach is posed by bones or by a node animation, whose
// parts move while its matrix stays.
struct FaceCasterKeys {
    uint64_t statics, moving;
    bool posed;
};
FaceCasterKeys HashFaceCasters(const FacePass& pass, const void* moments) {
    struct Walk {
        const FacePass* pass;
        uint64_t keys[2];  // static, moving
        bool posed;
        static void Add(uint64_t& key, const void* data, size_t bytes) {
            const auto* b = static_cast<const unsigned char*>(data);
            for (size_t i = 0; i < bytes; ++i) key = (key ^ b[i]) * 1099511628211ull;
        }
    } walk{&pass, {14695981039346656037ull, 14695981039346656037ull}, false};
    uint64_t& moving = walk.keys[1];
    Walk::Add(moving, &pass.view, sizeof pass.view);
    const float light[12] = {pass.light.x,          pass.light.y,          pass.light.z,          pass.forward.x,
                             pass.forward.y,        pass.forward.z,        pass.radius,           pass.shadowParams[1],
                             pass.shadowParams[3],  pass.distance[0],      pass.distance[1],      pass.distance[2]};
    Walk::Add(moving, light, sizeof light);
    Walk::Add(moving, &moments, sizeof moments);
    GetModelInstanceTable().ForEachLive(
        [](ModelInstance& instance, void* user) {
            Walk& w = *static_cast<Walk*>(user);
            if ((instance.flags & (kOmniCasterRequired | kOmniCasterRefused)) != kOmniCasterRequired) return;
            Matrix4 world;
            if (!IsInstanceInFaceReach(instance, *w.pass, world)) return;
            const bool statics = (instance.flags & kOmniCasterStatic) != 0;
            uint64_t& key = w.keys[statics ? 0 : 1];
            if (!statics && (instance.skinningKind == kSkinSkeleton || instance.skinningKind == kSkinMesh ||
                             instance.nodeAnimation))
                w.posed = true;
            const ModelInstance* self = &instance;
            Walk::Add(key, &self, sizeof self);
            Walk::Add(key, &instance.partCount, sizeof instance.partCount);
            // A static caster counts by its being in reach: its matrix and parts are taken as they stand.
            if (statics) return;
            Walk::Add(key, &instance.flags, sizeof instance.flags);
            Walk::Add(key, &world, sizeof world);
            const ModelInstancePart* parts = DrawPartsOf(instance);
            for (int32_t i = 0; parts && i < instance.partCount; ++i) {
                const KLPartGeometry* g = parts[i].render.draw.geometry;
                const void* words[3] = {g, parts[i].data, g ? static_cast<const void*>(g->vertexBuffer) : nullptr};
                Walk::Add(key, words, sizeof words);
                const int32_t texture = parts[i].data ? parts[i].data->diffuseTexture : -1;
                Walk::Add(key, &texture, sizeof texture);
            }
        },
        &walk);
    return {walk.keys[0], walk.keys[1], walk.posed};
}

void BlurDPShadowPass(KLTextureObject& destination, KLCompiledShader* shader, KLTextureObject& source) {
    DPShadowSettings& s = Settings();
    if (destination.HasFormat()) s.blurTarget.SetColourTexture(0, &destination, 0);
    s.blurTarget.UseOwnDepthSurface(0);
    if (shader) {
        KLShaderBuilder::BindShader(MainDevice.device, shader);
        static const int32_t offset = GetShaderConstantId("g_fFSTexelOffset"),
                             diffuse = GetShaderConstantId("s_diffuseMapSampler");
        const float texel[4] = {0.5f / float(s.size), 0.5f / float(s.size), 0, 0};
        shader->pixelConstants.SetFloat(offset, 0, texel);
        shader->pixelConstants.SetTexture(source.GetTextureHandle(), diffuse, 0);
        const SamplerStatePair states[5] = {{kGfxSampMinFilter, kGfxFilterLinearTex},
                                            {kGfxSampMagFilter, kGfxFilterLinearTex},
                                            {kGfxSampAddressU, kGfxAddressClamp},
                                            {kGfxSampAddressV, kGfxAddressClamp},
                                            {kGfxSampAddressW, kGfxAddressClamp}};
        shader->pixelConstants.SetSamplerStates(diffuse, states, 5, 0);
    }
    DrawFullScreenPass(s.blurTarget, RenderClearParams{});
}

void BeginCleared(KLRenderTarget& target) {
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    for (float& c : clear.colour) c = 1.0f;
    target.Begin(clear);
}

}  // namespace

bool IsCasterInFaceReach(const Vec3& light, const Vec3& forward, float lightRadius, const Vec3& centre, float radius) {
    const Vec3 toLight = Vec3Sub(light, centre);
    const float reach = radius + lightRadius;
    if (Vec3Dot(toLight, toLight) > reach * reach) return false;
    return Vec3Dot(forward, centre) - Vec3Dot(forward, light) + radius >= 0.0f;
}

int32_t DPShadowMapSize() { return Settings().size; }

const DPShadowShaderSet& LoadDPShadowShaders() {
    DPShadowSettings& s = Settings();
    const uint32_t generation = ShaderBuilderGeneration.load() + 1;
    if (s.shadersFor != generation) {
        s.shadersFor = generation;
        s.shaders = DPShadowShaderSet{};
        const int32_t vsm = KLShaderBuilder::GetDefineId("_VarianceShadowMap");
        s.shaders.caster[0] = Make("dualparaboloidshadow.frg", nullptr, vsm, 1, 0);
        s.shaders.caster[1] = Make("blending.frg", "dualparaboloidshadow.frg", vsm, 1, 0);
        s.shaders.caster[2] = Make("dualparaboloidshadow.frg", nullptr, vsm, 1, 1);
        s.shaders.caster[3] = Make("blending.frg", "dualparaboloidshadow.frg", vsm, 1, 1);
        const int32_t pass = KLShaderBuilder::GetDefineId("_VSMPass");
        for (int32_t p : {0, 2, 1}) s.shaders.blur[p] = Make("vsm_blur.frg", nullptr, pass, p, -1);
    }
    return s.shaders;
}

KLDualParaboloidShadowMap::KLDualParaboloidShadowMap() {
    Matrix4Identity(lightMatrix);
    m_handle = RegisterLightShadowObject(this);
}

KLDualParaboloidShadowMap::~KLDualParaboloidShadowMap() {
    Assign(-1);
    ReleaseResources();
    if (m_handle) ReleaseLightShadowObject(m_handle);
}

void KLDualParaboloidShadowMap::AttachToLight(LightRecord& light) {
    if (light.shadowObject == m_handle) return;
    if (auto* old = static_cast<KLDualParaboloidShadowMap*>(GetLightShadowObject(light))) old->lightIndex = -1;
    light.SetShadowObject(m_handle);
}

void KLDualParaboloidShadowMap::DetachFromLight(LightRecord& light) {
    if (!light.shadowObject) return;
    if (auto* old = static_cast<KLDualParaboloidShadowMap*>(GetLightShadowObject(light))) old->lightIndex = -1;
    light.SetShadowObject(0);
}

int32_t KLDualParaboloidShadowMap::SetLight(int32_t index) {
    if (index == lightIndex) return 0;
    if (bound && lightIndex >= 0 && lightIndex < kLightSetRecords) DetachFromLight(g_LightSet.records[lightIndex]);
    if (index < 0 || index >= kLightSetRecords) {
        bound = 0;
        return 1;
    }
    lightIndex = index;
    bound = 1;
    AttachToLight(g_LightSet.records[index]);
    return 1;
}

int32_t KLDualParaboloidShadowMap::Assign(int32_t index) {
    const int32_t changed = SetLight(index);
    if (index < 0 || index >= kLightSetRecords) return changed;
    const LightRecord& light = g_LightSet.records[index];
    const float r = light.outerRadius;
    const int32_t mode = light.shadowUpdate;
    for (int32_t k = 0; k < 2; ++k) {
        cached[k] = mode == 2 || (k == 0 && mode != 0);
        if (cached[k]) {
            if (!cacheDepth[k]) cacheDepth[k] = NewTexture(kGfxFmtR32F);
            if (!cacheDepthStencil[k]) cacheDepthStencil[k] = NewTexture(kGfxFmtD24S8);
        } else {
            FreeTexture(cacheDepth[k], nullptr);
            FreeTexture(cacheDepthStencil[k], nullptr);
        }
    }
    // The shadow direction as it stands; along +-z, and when it has no length (a record from a light-set file
    // or the editor with the field empty), the fixed basis.
    Vec3 forward = MakeVec3(light.shadowDirection.x, light.shadowDirection.y, light.shadowDirection.z);
    Vec3 side, up;
    const bool flat = forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f;
    if (flat || (forward.x == 0.0f && forward.y == 0.0f && forward.z == 1.0f)) {
        if (flat) forward = MakeVec3(0, 0, 1);
        side = MakeVec3(1, 0, 0);
        up = MakeVec3(0, 1, 0);
    } else if (forward.x == 0.0f && forward.y == 0.0f && forward.z == -1.0f) {
        side = MakeVec3(1, 0, 0);
        up = MakeVec3(0, -1, 0);
    } else {
        side = Normalise(MakeVec3(-forward.y, forward.x, 0));
        up = Normalise(Vec3Cross(forward, side));
    }
    const float rows[4][4] = {{side.x, side.y, side.z, 0},
                              {up.x, up.y, up.z, 0},
                              {forward.x, forward.y, forward.z, 0},
                              {light.position.x, light.position.y, light.position.z, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) lightMatrix.m[i][j] = rows[i][j];
    radius = r;
    nearValue = 0.1f;
    farValue = r;
    depthScale = r - 0.1f != 0.0f ? 1.0f / (r - 0.1f) : 0.0f;
    zero = 0.0f;
    if (changed) Invalidate();
    return changed;
}

void KLDualParaboloidShadowMap::UpdateFromLight() {
    if (!bound || lightIndex < 0 || lightIndex >= kLightSetRecords) return;
    const LightRecord& light = g_LightSet.records[lightIndex];
    // Following the light draws nothing again: a placement that moves the light has moved the map already.
    lightMatrix.m[3][0] = light.position.x;
    lightMatrix.m[3][1] = light.position.y;
    lightMatrix.m[3][2] = light.position.z;
    lightMatrix.m[3][3] = 1.0f;
    radius = light.outerRadius;
}

void KLDualParaboloidShadowMap::SetPosition(float x, float y, float z) {
    lightMatrix.m[3][0] = x;
    lightMatrix.m[3][1] = y;
    lightMatrix.m[3][2] = z;
    Invalidate();
}

void KLDualParaboloidShadowMap::CreateResources() {
    LoadDPShadowShaders();
    for (KLTextureObject*& m : moments) {
        FreeTexture(m, nullptr);
        m = NewTexture(kGfxFmtG32R32F);
    }
    Invalidate();
}

int32_t KLDualParaboloidShadowMap::ReleaseResources() {
    created = 0;
    int32_t freed = 0;
    if (g_settings) {
        g_settings->cacheTarget.SetColourTexture(0, nullptr, 0);
        g_settings->cacheTarget.UseOwnDepthSurface(0);
        g_settings->blurTarget.SetColourTexture(0, nullptr, 0);
    }
    for (int32_t k = 0; k < 2; ++k) {
        FreeTexture(moments[k], &freed);
        FreeTexture(cacheDepth[k], &freed);
        FreeTexture(cacheDepthStencil[k], &freed);
    }
    return freed;
}

void KLDualParaboloidShadowMap::GetShadowParams(float out[4]) const {
    const float r = radius;
    const float rcp = r != 0.0f ? 1.0f / r : 10000000000.0f;
    out[0] = rcp;
    out[1] = float(DPShadowMapSize()) * 0.5f;
    out[2] = rcp * rcp;
    out[3] = lightIndex >= 0 && lightIndex < kLightSetRecords ? g_LightSet.records[lightIndex].shadowParameter : 0.0f;
}

void KLDualParaboloidShadowMap::BindTextures(const KLCompiledShader* shader, uint32_t stageOffset) const {
    if (!shader) return;
    static const int32_t faces[2] = {GetShaderConstantId("s_DualParaboloidShadowFace1Sampler"),
                                     GetShaderConstantId("s_DualParaboloidShadowFace2Sampler")};
    const SamplerStatePair states[5] = {{kGfxSampMagFilter, kGfxFilterLinearTex}, {kGfxSampMinFilter, kGfxFilterLinearTex},
                                        {kGfxSampAddressU, kGfxAddressClamp},     {kGfxSampAddressV, kGfxAddressClamp},
                                        {kGfxSampAddressW, kGfxAddressClamp}};
    for (int32_t k = 0; k < 2; ++k) {
        shader->pixelConstants.SetTexture(moments[k] ? moments[k]->GetTextureHandle() : 0, faces[k], stageOffset);
        shader->pixelConstants.SetSamplerStates(faces[k], states, 5, stageOffset);
    }
}

void BindDualParaboloidShadow(const KLDualParaboloidShadowMap& map, const KLCompiledShader* shader) {
    if (!shader) return;
    static const int32_t omni = GetShaderConstantId("g_omniLights"), control = GetShaderConstantId("g_vsmControl"),
                         cs = GetShaderConstantId("g_csMatrix");
    float params[4];
    map.GetShadowParams(params);
    shader->pixelConstants.SetFloats(1, omni, 3, params);
    const float on[4] = {0, 1, 0, 0};
    shader->pixelConstants.SetFloat(control, 0, on);
    Matrix4 toLight, t;
    Matrix4Invert(map.lightMatrix, toLight, kMatrixAffine);
    Matrix4Transpose(toLight, t);
    shader->pixelConstants.SetMatrix(cs, &t.m[0][0]);
    map.BindTextures(shader, 0);
}

void BindDualParaboloidShadowForward(const KLDualParaboloidShadowMap& map, KLRenderBatch& batch, int32_t slot,
                                     const Matrix4& world) {
    if (slot < 0 || slot >= 8) return;
    static const int32_t omni = GetShaderConstantId("g_omniLights"), control = GetShaderConstantId("g_vsmControl"),
                         cs = GetShaderConstantId("g_csMatrix"),
                         faces[2] = {GetShaderConstantId("s_DualParaboloidShadowFace1Sampler"),
                                     GetShaderConstantId("s_DualParaboloidShadowFace2Sampler")};
    float params[4];
    map.GetShadowParams(params);
    // The slot's fifth row: its fourth holds the forward light's radii, which the fragment's fall-off reads.
    batch.SetPixelConstants(omni, uint32_t(5 * slot + 4), params, 1);
    // Model space straight into the light's frame, the frame the faces were drawn in.
    Matrix4 toLight, modelToLight, t;
    Matrix4Invert(map.lightMatrix, toLight, kMatrixAffine);
    Matrix4Multiply(modelToLight, world, toLight);
    Matrix4Transpose(modelToLight, t);
    batch.SetVertexMatrix(cs, t);
    const float on[4] = {0, 1, 0, 0};
    batch.SetPixelConstants(control, 0, on, 1);
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t texture = map.moments[k] ? int32_t(map.moments[k]->GetTextureHandle()) : 0;
        if (texture <= 0) continue;
        batch.SetTexture(faces[k], uint32_t(slot), texture);
        batch.SetSamplerState(faces[k], kGfxSampMagFilter, kGfxFilterLinearTex, uint32_t(slot));
        batch.SetSamplerState(faces[k], kGfxSampMinFilter, kGfxFilterLinearTex, uint32_t(slot));
        batch.SetSamplerState(faces[k], kGfxSampAddressU, kGfxAddressClamp, uint32_t(slot));
        batch.SetSamplerState(faces[k], kGfxSampAddressV, kGfxAddressClamp, uint32_t(slot));
        batch.SetSamplerState(faces[k], kGfxSampAddressW, kGfxAddressClamp, uint32_t(slot));
    }
}

void BindForwardOmniShadow(KLRenderBatch& batch, int32_t light, int32_t slot, const Matrix4& world) {
    const auto* map = light >= 0 && light < kLightSetRecords
                          ? static_cast<const KLDualParaboloidShadowMap*>(GetLightShadowObject(g_LightSet.records[light]))
                          : nullptr;
    // A map whose faces are not drawn yet casts nothing; the switch must not keep another part's value.
    if (!map || !map->created || !map->valid[0] || !map->valid[1]) {
        static const int32_t control = GetShaderConstantId("g_vsmControl");
        const float off[4] = {0, 0, 0, 0};
        batch.SetPixelConstants(control, 0, off, 1);
        return;
    }
    BindDualParaboloidShadowForward(*map, batch, slot, world);
}

void KLDualParaboloidShadowMap::GetPosition(float out[4]) const {
    for (int i = 0; i < 3; ++i) out[i] = lightMatrix.m[3][i];
    out[3] = 1.0f;
}

void KLDualParaboloidShadowMap::RenderFace(int32_t k) {
    DPShadowSettings& s = Settings();
    FacePass pass;
    Matrix4Invert(lightMatrix, pass.view, kMatrixAffine);
    pass.light = MakeVec3(lightMatrix.m[3][0], lightMatrix.m[3][1], lightMatrix.m[3][2]);
    pass.forward = MakeVec3(lightMatrix.m[2][0], lightMatrix.m[2][1], lightMatrix.m[2][2]);
    pass.radius = radius;
    GetShadowParams(pass.shadowParams);
    const float distance[4] = {nearValue, farValue, depthScale, 0.0f};
    for (int i = 0; i < 4; ++i) pass.distance[i] = distance[i];
    const FaceCasterKeys keys = HashFaceCasters(pass, moments[k] ? moments[k]->GetTexture() : nullptr);
    // A static caster that came into the face's reach after its static pass was drawn (a region's models built a
    // few frames after its lights) or left it: the static pass is drawn again.
    if (valid[k] && staticKeyValid[k] && keys.statics != staticKey[k]) valid[k] = 0;
    staticKey[k] = keys.statics;
    staticKeyValid[k] = 1;
    const bool rendered = !valid[k];
    if (rendered) {
        KLRenderTarget* target = &s.workingTarget;
        if (cached[k] && cacheDepth[k] && cacheDepthStencil[k]) {
            s.cacheTarget.SetColourTexture(0, cacheDepth[k], 0);
            s.cacheTarget.SetDepthTexture(*cacheDepthStencil[k]);
            target = &s.cacheTarget;
        }
        BeginCleared(*target);
        RendererDepthOnlyFlag = 0;
        DrawCasters(pass, true);
        target->End(0);
        ++staticRenders[k];
    }
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    if (cached[k] && cacheDepth[k] && cacheDepthStencil[k]) {
        // A face whose cache, light and moving casters are as they were when its moments were last blurred would
        // blur the same moments again: it keeps them.
        const bool same = !rendered && valid[k] && !keys.posed && movingKeyValid[k] && keys.moving == movingKey[k];
        movingKey[k] = keys.moving;
        movingKeyValid[k] = !keys.posed && moments[k];
        if (same) {
            ++keptFrames[k];
            SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
            SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
            return;
        }
        BeginCleared(s.workingTarget);
        DepthRestorePass(kRestoreColour | kRestoreDepth, cacheDepth[k], cacheDepthStencil[k], 1);
        DrawCasters(pass, false);
        s.workingTarget.End(0);
        ++movingRenders[k];
    }
    if (cached[k] || rendered) {
        valid[k] = 1;
        SetRenderStateCached(kGfxRsZEnable, 0);
        SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        const DPShadowShaderSet& set = LoadDPShadowShaders();
        BlurDPShadowPass(s.workingMoments, set.blur[2], s.workingDepth);
        if (moments[k]) BlurDPShadowPass(*moments[k], set.blur[1], s.workingMoments);
        SetRenderStateCached(kGfxRsZEnable, 1);
        SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 1);
    }
}

void KLDualParaboloidShadowMap::Render() {
    if (!inUse) return;
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    for (int32_t k = 0; k < 2; ++k) {
        RenderFace(k);
        // Face 1 looks the other way; after it the matrix is as it was.
        for (int32_t row : {0, 2})
            for (int32_t j = 0; j < 3; ++j) lightMatrix.m[row][j] = -lightMatrix.m[row][j];
    }
    RendererDepthOnlyFlag = 0;
}

void CreateDualParaboloidShadowMaps() {
    for (KLDualParaboloidShadowMap*& m : g_maps)
        if (!m) m = new KLDualParaboloidShadowMap;
}

KLDualParaboloidShadowMap* GetDualParaboloidShadowMap(int32_t index) {
    return index >= 0 && index < kDualParaboloidMaps ? g_maps[index] : nullptr;
}

int32_t CollectDualParaboloidCandidates(int32_t out[kDualParaboloidMaps]) {
    // The launcher's "SHADOWS" 0: no omni light casts.
    if (SHADOWS == 0) return 0;
    ViewVolume& volume = ShadowCandidateVolume;
    BuildViewVolumePlanes(volume, CurrentView.projection);
    volume.view = CurrentView.view;
    volume.second = CurrentView.view;
    volume.cameraPosition[0] = CurrentView.inverseView.m[3][0];
    volume.cameraPosition[1] = CurrentView.inverseView.m[3][1];
    volume.cameraPosition[2] = CurrentView.inverseView.m[3][2];
    int32_t count = 0;
    for (int32_t i = 0; i < kLightSetRecords; ++i) {
        LightRecord& l = g_LightSet.records[i];
        // Written only when set: the particles' update task reads the records' flags while this pass runs.
        if (l.flags & kLightShadowDebug) l.flags &= ~kLightShadowDebug;
        const uint32_t groups = l.groupMask ? l.groupMask : 0xFFFFFFFFu;
        if (!(groups & g_LightSet.header.lightMask) || (l.flags & kLightOff) || l.kind != 5 ||
            l.shadowCast != kShadowCastDualParaboloid || count >= kDualParaboloidMaps)
            continue;
        if (!IsSphereInViewVolume(volume, l.outerRadius, l.position.x, l.position.y, l.position.z)) continue;
        out[count++] = i;
    }
    return count;
}

void AssignDualParaboloidShadowMaps(const int32_t* candidates, int32_t count) {
    CreateDualParaboloidShadowMaps();
    for (KLDualParaboloidShadowMap* m : g_maps) m->inUse = 0;
    for (int32_t c = 0; c < count; ++c) {
        const int32_t index = candidates[c];
        KLDualParaboloidShadowMap* map = nullptr;
        for (KLDualParaboloidShadowMap* m : g_maps)
            if (m->bound && m->lightIndex == index) map = m;
        if (map) {
            map->inUse = 1;
            continue;
        }
        for (KLDualParaboloidShadowMap* m : g_maps)
            if (!m->bound && !m->inUse && m->created) {
                map = m;
                break;
            }
        if (!map)
            for (KLDualParaboloidShadowMap* m : g_maps)
                if (!m->bound && !m->inUse) map = m;
        if (!map) {
            // No map free: the light waits; it keeps no shadow object meanwhile.
            LightRecord& l = g_LightSet.records[index];
            if (l.shadowObject) {
                if (auto* old = static_cast<KLDualParaboloidShadowMap*>(GetLightShadowObject(l))) old->lightIndex = -1;
                l.SetShadowObject(0);
            }
            break;
        }
        if (!map->created) {
            const uint64_t free = DPShadowFreeMemoryHook ? DPShadowFreeMemoryHook() : kDPShadowMemoryNeeded;
            if (free < kDPShadowMemoryNeeded) continue;
            map->lightIndex = -1;
            map->bound = 0;
            map->created = 1;
            map->CreateResources();
        }
        map->Assign(index);
        map->inUse = 1;
    }
    for (KLDualParaboloidShadowMap* m : g_maps) {
        if (m->inUse) continue;
        m->Assign(-1);
        if (m->created) m->ReleaseResources();
    }
}

void UpdateDualParaboloidShadowMaps() {
    int32_t candidates[kDualParaboloidMaps];
    const int32_t count = CollectDualParaboloidCandidates(candidates);
    AssignDualParaboloidShadowMaps(candidates, count);
    for (KLDualParaboloidShadowMap* m : g_maps)
        if (m && m->inUse) m->UpdateFromLight();
}

void ReleaseDualParaboloidShadowMaps() {
    for (KLDualParaboloidShadowMap* m : g_maps) {
        if (!m) continue;
        m->Assign(-1);
        m->inUse = 0;
        if (m->created) m->ReleaseResources();
    }
}

void ResetDualParaboloidShadowMaps() {
    for (KLDualParaboloidShadowMap*& m : g_maps) {
        delete m;
        m = nullptr;
    }
    delete g_settings;
    g_settings = nullptr;
}
