#include "models/drawing/model_part_drawing.h"

#include <atomic>
#include <cstring>

#include "app/engine_frame.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_constants.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/batch/scene_submission.h"
#include "render/shader/shader_builder.h"

int32_t FullShaderKeyCompare = 1;
int32_t PartShaderCacheBypass = 0;
int32_t TintedPartsWriteAlpha = 0;
int32_t EditorOpaquePassMode = 0;
float GlobalTintOffset[3] = {};
float GlobalTintAlpha = 1.0f;
KLModelRenderCompiler ModelRenderCompiler;

namespace {

std::atomic<uint64_t> g_hits{0}, g_misses{0};

constexpr uint8_t kMaterialKindChrome = 10;

bool Translucent(uint8_t kind) { return kind == 5 || kind == 6 || kind == 7 || kind == 9; }
bool Tinted(const ModelPart& p) {
    return ((p.firstVertex | p.vertexCount | p.startIndex) & 0xFF000000u) != 0;
}

ModelPartDrawing* DrawingOf(const KLRenderCompileContext& context) {
    return context.drawBlock ? static_cast<ModelPartDrawing*>(context.drawBlock->owner) : nullptr;
}

}  // namespace

PartShaderCacheCounts GetPartShaderCacheCounts() { return {g_hits.load(), g_misses.load()}; }
void ResetPartShaderCacheCounts() {
    g_hits = 0;
    g_misses = 0;
}

bool ShaderKeysEqual(const ShaderKey& a, const ShaderKey& b) {
    if (!ShaderKeysMatchFeatures(a, b)) return false;
    // Equal hashes of different parameter values would otherwise hand one part the other's shader.
    // Unset slots hold 0 (keys start cleared), so the values compare whole.
    if (std::memcmp(a.defineFlags, b.defineFlags, sizeof a.defineFlags) != 0 ||
        std::memcmp(a.defineValues, b.defineValues, sizeof a.defineValues) != 0)
        return false;
    if (!FullShaderKeyCompare) return true;
    return ShaderKeysMatchFully(a, b);
}

KLCompiledShader* FindPartShader(ShaderKey& key, ModelPartShaderCache& cache) {
    // As the builder normalises every description it keeps.
    key.SetParam(BuiltInDefineIds[kDefNumBones], 32);
    if (PartShaderCacheBypass) {
        g_misses.fetch_add(1, std::memory_order_relaxed);
        return KLShaderBuilder::FindOrCreateShader(key);
    }
    for (int32_t i = 0; i < cache.count; ++i) {
        KLCompiledShader* s = cache.entries[i];
        if (!s || !ShaderKeysEqual(s->description, key)) continue;
        cache.entries[i] = cache.entries[0];
        cache.entries[0] = s;
        g_hits.fetch_add(1, std::memory_order_relaxed);
        return s;
    }
    g_misses.fetch_add(1, std::memory_order_relaxed);
    if (cache.count < kPartShaderCacheSize) cache.entries[cache.count++] = cache.entries[0];
    cache.entries[0] = KLShaderBuilder::FindOrCreateShader(key);
    return cache.entries[0];
}

void BuildMaterialShaderKey(const ModelPartRenderItem& item, ShaderKey& key) {
    key.Clear();
    if (item.sprite) SelectSpritePreparation(key);
    SelectBlendFeatures(item, key);
    if (int32_t s = ModelKeySlotId(kModelSlotSpecularTransparency); s > 0) key.SetParam(s, 1);
    if (int32_t s = ModelKeySlotId(kModelSlotQuickSpecular); s > 0) key.SetParam(s, ModelShading.quickSpecular);
    SelectPerturbFeatures(item, key);
    SelectTextureFeatures(item, key);
    SelectSpecularFeatures(item, key);
    SelectDirtFeatures(item, key);
    if (item.wet) SelectWetMap(key);
    SelectLightingFeatures(item, key);
    SelectVertexLightingFeatures(item, key);
    SelectReflectionFeatures(item, key);
    SelectTransformFeatures(item, key);
}

KLCompiledShader* SelectMaterialShader(const ModelPartRenderItem& item, ModelPartShaderCache* cache) {
    ShaderKey key;
    BuildMaterialShaderKey(item, key);
    return cache ? FindPartShader(key, *cache) : KLShaderBuilder::FindOrCreateShader(key);
}

uint32_t ModelPartTriangleCount(const ModelPart& p) {
    if (p.drawFlags & kPartDrawStrip) return p.primitives > 2 ? p.primitives - 2 : 0;
    return p.primitives;
}

void BuildPartRenderItem(const ModelInstanceRecord& owner, const ModelInstanceRecord& instance,
                         const ModelInstanceRecord& source, int32_t i, ModelPartRenderItem& item) {
    const ModelPart& p = instance.modelParts[i];
    item = ModelPartRenderItem();
    item.instanceHandle = uint32_t(PlainHandleFromRecord(&instance));
    item.partIndex = i;
    item.instanceFlags = GetModelFlags(&instance);
    item.partRenderFlags = p.drawFlags;
    item.materialKind = p.materialKind;
    item.opacity = std::min(owner.opacity, p.opacity);
    item.diffuseTexture = p.textures[kPartTexDiffuse] > 0 ? p.textures[kPartTexDiffuse] : 0;
    if (item.diffuseTexture && p.frameCount > 1) {
        const uint32_t ticks = EngineTickCounter;
        const uint32_t period = p.frameTime ? p.frameTime : 1;
        uint32_t frame = ticks / period;
        frame = (p.drawFlags & kPartDrawBlended) ? std::min<uint32_t>(frame, p.frameCount - 1u) : frame % p.frameCount;
        item.diffuseTexture += int32_t(frame);
    }
    item.bumpTexture = p.textures[kPartTexNormal] > 0 ? p.textures[kPartTexNormal] : 0;
    item.materialFlags = item.bumpTexture ? p.materialFlags : (p.materialFlags & ~0x40u);
    item.vertexFlags = instance.formatFlags ? instance.formatFlags : p.materialFlags;
    item.fourthTexture = p.textures[kPartTexFourth] > 0 ? p.textures[kPartTexFourth] : 0;
    item.chromeTexture = p.textures[kPartTexEnvironment] > 0 ? p.textures[kPartTexEnvironment] : 0;
    // Environment probes and material-table entries are not bound to parts yet: the chrome texture stands.
    item.environmentStrength = p.envStrength;
    item.tinted = Tinted(p);
    item.tint[0] = float(p.firstVertex >> 24) / 255.0f + GlobalTintOffset[0];
    item.tint[1] = float(p.vertexCount >> 24) / 255.0f + GlobalTintOffset[1];
    item.tint[2] = float(p.startIndex >> 24) / 255.0f + GlobalTintOffset[2];
    item.tint[3] = GlobalTintAlpha;
    item.materialScale[0] = p.scalars[0];
    item.materialScale[1] = p.scalars[1];
    std::memcpy(item.partVector, p.vector, sizeof item.partVector);
    std::memcpy(item.colourScale, p.colourMultiplier, sizeof item.colourScale);
    std::memcpy(item.uvTransform, p.uvTransform[0], sizeof item.uvTransform);
    const float seconds = float(EngineTickCounter) * 0.01f;
    if (p.uvOffset[0] != 0.0f) item.uvTransform[0] = p.uvOffset[0] * seconds;
    if (p.uvOffset[1] != 0.0f) item.uvTransform[1] = p.uvOffset[1] * seconds;
    item.additive = p.additive;
    item.position = instance.position;
    item.radius = instance.sphere.w;
    item.skinned = instance.skinningKind != kSkinNone;
    item.mirrored = source.animation.mirrored != 0;
}

int DrawModelInstance(ModelInstanceHandle handle, ModelInstanceHandle sourceHandle, int32_t partMask) {
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || ModelRecordIndexOf(r) == 0 || !r->modelParts) return 1;
    RegisterModelShading();
    ModelInstanceRecord* source = ResolveModelInstance(sourceHandle ? sourceHandle : handle);
    const uint32_t flags = GetModelFlags(r);
    ModelInstanceRecord* parent = (flags & kModelFlagMerged) ? ResolveModelInstance(r->mergeParent) : nullptr;
    const int32_t mirrored = parent ? parent->animation.mirrored : r->animation.mirrored;
    const uint32_t before = GetMirroredDraw();
    if (mirrored) SetMirroredDraw(1);
    const bool deferral = partMask == -1 && g_SortedSubmissionSuppressed == 0;
    SetTextureFactorAlpha(parent ? parent->opacity : r->opacity);
    const ModelInstanceRecord& owner = parent ? *parent : *r;

    uint32_t mask = uint32_t(partMask);
    for (int32_t i = 0; i < r->partCount; ++i, mask >>= 1) {
        ModelPart& p = r->modelParts[i];
        ModelPartDrawing& d = p.drawing;
        d.decision = 0;
        d.frame = ModelStats.submitted;
        p.data.owner = &d;
        const bool tinted = Tinted(p);
        if (TintedPartsWriteAlpha) d.colourWrites = tinted && !(p.drawFlags & 0x4000u) ? 0xF : 0x7;
        if (p.drawFlags & kPartDrawRefresh) continue;
        ModelStats.primitives += int32_t(ModelPartTriangleCount(p));
        if (!(mask & 1u) || p.primitives < 3 || PartVertexCount(p) == 0) continue;
        bool deferred = false;
        if (deferral && !(flags & kModelFlagNeverDefer))
            deferred = Translucent(p.materialKind) || tinted;
        if (deferral && EditorOpaquePassMode == 1 && !deferred) continue;
        if (EditorOpaquePassMode == 2) deferred = false;
        BuildPartRenderItem(owner, *r, *source, i, d.item);
        d.decision = kPartDrawNow | (deferred ? kPartDrawDeferred : 0u) |
                     ((p.drawFlags & kPartDrawBlended) ? kPartDrawTwice : 0u) |
                     (p.materialKind == kMaterialKindChrome ? kPartDrawChrome : 0u) |
                     (p.additive == 1 ? kPartDrawAdditive : 0u) | (r->refraction ? kPartDrawRefraction : 0u);
        SetMirroredDraw(mirrored ? 1 : 0);
        d.cullMode = SetCullModeForPass(int(p.drawFlags & kPartDrawOptionA));
        d.primitiveType = (p.drawFlags & kPartDrawStrip) ? kGfxPtTriangleStrip : kGfxPtTriangleList;
        d.triangles = ModelPartTriangleCount(p);
    }
    SubmitModelForRender(uint32_t(handle), &ModelRenderCompiler, kModelRenderPass,
                         kSubmitNoVisibilityTest | kSubmitWithoutChildren);
    SetMirroredDraw(before);
    return 1;
}

void KLModelRenderCompiler::Compile(KLRenderCompileContext& context) {
    if (ModelPartDrawing* d = DrawingOf(context); d && context.batch && (d->decision & kPartDrawNow)) {
        KLCompiledShader* shader = SelectMaterialShader(d->item, &d->shaders);
        // A new key makes a new batch: its constants were placed against the old shader's tables.
        if (shader != context.batch->shader) context.batch->keyVersion = ~context.batch->keyVersion;
        context.batch->shader = shader;
    }
    KLRenderCompilerStandard::Compile(context);
}

void KLModelRenderCompiler::SelectShader(KLRenderCompileContext& context, KLShaderDescription& description) {
    ModelPartDrawing* d = DrawingOf(context);
    if (!d) {
        KLRenderCompilerStandard::SelectShader(context, description);
        return;
    }
    // Reset cleared it: take the part's shader again.
    if (!context.cached && (d->decision & kPartDrawNow) && d->shaders.count > 0)
        context.batch->shader = d->shaders.entries[0];
}

void KLModelRenderCompiler::SetObjectConstants(KLRenderCompileContext& context) {
    KLRenderCompilerStandard::SetObjectConstants(context);
    // The world matrix on both stages, for the fragments that work in world space.
    if (KLTransformState* state = context.transformState) {
        const Matrix4& world = KLTransformState::GetTransposed(state->world);
        context.batch->SetVertexMatrix(BatchConstants().world, world);
        context.batch->SetPixelMatrix(BatchConstants().world, world);
    }
}

void KLModelRenderCompiler::SetMaterialConstants(KLRenderCompileContext& context) {
    KLRenderCompilerStandard::SetMaterialConstants(context);
    if (ModelPartDrawing* d = DrawingOf(context)) SetModelMaterialConstants(*context.batch, d->item);
}

void KLModelRenderCompiler::SetDrawParameters(KLRenderCompileContext& context) {
    KLRenderCompilerStandard::SetDrawParameters(context);
    ModelPartDrawing* d = DrawingOf(context);
    if (!d) return;
    KLRenderBatch& b = *context.batch;
    if (!(d->decision & kPartDrawNow)) {
        b.SetListFlags(kListSkip, kListSkip);
        return;
    }
    if (context.drawBlock->geometry)
        b.SetDrawParameters(d->primitiveType, b.baseVertexIndex, b.startIndex, b.numVertices, d->triangles);
    b.SetRenderState(kGfxRsCullMode, d->cullMode);
    b.SetRenderState(kGfxRsZWriteEnable, (d->item.instanceFlags & kModelFlagSortedDraw) ? 0u : 1u);
    if (TintedPartsWriteAlpha) b.SetRenderState(kGfxRsColorWriteEnable, d->colourWrites);
    uint32_t extra = 0;
    if (d->decision & kPartDrawTwice) extra |= kBatchDrawFirstWithPreviousCull;
    if (d->decision & kPartDrawChrome) extra |= kBatchDrawChromePass;
    if (d->decision & kPartDrawAdditive) {
        b.SetBlend(0, PackBlend(kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendOne));
        b.SetRenderState(kGfxRsZWriteEnable, 0);
        b.SetRenderState(kGfxRsAlphaTestEnable, 0);
        b.SetRenderState(kGfxRsAlphaBlendEnable, 1);
        extra |= kBatchDrawRestoreStates;
    }
    if (d->decision & kPartDrawRefraction) {
        b.SetBlend(0, PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                                kGfxBlendOpAdd, kGfxBlendInvSrcAlpha));
        b.SetRenderState(kGfxRsZWriteEnable, 0);
        extra |= kBatchDrawDepthWritesAfter;
    }
    b.extraDraws = extra;
    if (d->decision & kPartDrawDeferred) b.SetListFlags(kListAlpha | kListAdditive, kListAlpha);
}
