#include "models/drawing/model_part_drawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "app/engine_frame.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_constants.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/batch/batch_services.h"
#include "render/batch/scene_submission.h"
#include "render/env_probe.h"
#include "render/shader/material.h"
#include "render/light_set.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/view.h"
#include "world/streaming/world_decals.h"

int32_t FullShaderKeyCompare = 1;
int32_t PartShaderCacheBypass = 0;
int32_t TintedPartsWriteAlpha = 0;
int32_t SortedQueueDrawing = 0;
int32_t EditorOpaquePassMode = 0;
float GlobalTintOffset[3] = {};
float GlobalTintAlpha = 1.0f;
KLModelRenderCompiler ModelRenderCompiler;
KLModelRenderCompiler* ModelDrawCompiler = &ModelRenderCompiler;
ModelDrawSubmission ModelDrawSubmit;
int (*DrawPartForLightPass)(ModelInstanceHandle instance, int32_t part) = nullptr;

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

void Row4(float out[4], float x, float y, float z, float w) {
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

bool SharesParts(const ModelInstanceRecord* r) {
    return (GetModelFlags(r) & (kModelFlagCloneOf | kModelFlagOwnParts)) == kModelFlagCloneOf && r->parts;
}

ModelOwnPartDraws* EnsureOwnDraws(ModelInstanceRecord* r) {
    if (r->ownDraws && r->ownDraws->count == r->partCount) return r->ownDraws;
    FreeModelOwnPartDraws(r);
    auto* o = new (std::nothrow) ModelOwnPartDraws;
    if (!o) return nullptr;
    const size_t n = size_t(r->partCount);
    o->parts = new (std::nothrow) ModelInstancePart[n];
    o->data = new (std::nothrow) ModelPartRecord[n];
    o->drawing = new (std::nothrow) ModelPartDrawing[n];
    o->materialStamps = new (std::nothrow) uint32_t[n]();
    o->count = r->partCount;
    r->ownDraws = o;
    if (!o->parts || !o->data || !o->drawing || !o->materialStamps) {
        FreeModelOwnPartDraws(r);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        o->parts[i].data = &o->data[i];
        o->data[i].owner = &o->drawing[i];
    }
    r->drawParts = o->parts;
    return o;
}

// Follows the shared part: its model data (a change sets the own record up again) and, once the shared record
// is set up, its material with every later change.
ModelPartDrawing& SyncOwnDraw(ModelOwnPartDraws& o, const ModelInstanceRecord& r, int32_t i) {
    const ModelInstancePart& shared = r.parts[i];
    ModelInstancePart& own = o.parts[i];
    ModelPartRecord data;
    if (shared.data) std::memcpy(static_cast<void*>(&data), shared.data, sizeof data);
    data.owner = &o.drawing[i];
    if (std::memcmp(&data, &o.data[i], sizeof data) != 0) {
        std::memcpy(static_cast<void*>(&o.data[i]), &data, sizeof data);
        MarkModelPartForSetup(own.render.flags);
    }
    own.probeNumber = shared.probeNumber;
    own.probeKey = shared.probeKey;
    const KLMaterial& m = shared.render.material;
    if ((shared.render.flags & kPartSetupDone) && m.changeCounter != o.materialStamps[i]) {
        own.render.material.~KLMaterial();
        new (&own.render.material) KLMaterial(m);
        own.render.material.Touch();
        own.render.flags |= kPartSetupDone;
        o.materialStamps[i] = m.changeCounter;
    }
    return o.drawing[i];
}

}  // namespace

void FreeModelOwnPartDraws(ModelInstanceRecord* r) {
    if (!r || !r->ownDraws) return;
    ModelOwnPartDraws* o = r->ownDraws;
    if (r->drawParts == o->parts) r->drawParts = nullptr;
    delete[] o->parts;
    delete[] o->data;
    delete[] o->drawing;
    delete[] o->materialStamps;
    delete o;
    r->ownDraws = nullptr;
}

ModelPartDrawing* GetModelPartDrawing(ModelInstanceHandle handle, int32_t part) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->modelParts || part < 0 || part >= r->partCount) return nullptr;
    if (r->ownDraws && part < r->ownDraws->count) return &r->ownDraws->drawing[part];
    return &r->modelParts[part].drawing;
}

ModelPartRenderRecord* GetModelPartDrawRecord(ModelInstanceHandle handle, int32_t part) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || part < 0 || part >= r->partCount || !DrawPartsOf(*r)) return nullptr;
    return &DrawPartsOf(*r)[part].render;
}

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
    // A rebuild or shut-down of the builder: the entries may name records of other shaders now.
    if (const uint32_t g = ShaderBuilderGeneration.load(std::memory_order_relaxed); cache.generation != g) {
        cache = ModelPartShaderCache();
        cache.generation = g;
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

void AddDescriptionToKey(const KLShaderDescription& extra, ShaderKey& key) {
    bool any = false;
    for (int32_t f : extra.fragments) any |= f > 0;
    if (any) {
        // The extra fragments shade the colour: they go in before the fragment that writes it out.
        const int32_t writers[2] = {ModelFragmentId(kModelFragWriteColour), ModelFragmentId(kModelFragDsWriteColourPc)};
        ShaderKey out;
        bool placed = false;
        auto addExtra = [&] {
            for (int32_t f : extra.fragments)
                if (f > 0 && !out.HasFeature(uint32_t(f))) out.AddFeature(uint32_t(f));
            placed = true;
        };
        for (int32_t i = 0; i < key.featureCount; ++i) {
            const int32_t id = key.order[i];
            if (!placed && id > 0 && (id == writers[0] || id == writers[1])) addExtra();
            if (!out.HasFeature(uint32_t(id))) out.AddFeature(uint32_t(id));
        }
        if (!placed) addExtra();
        for (int32_t slot = 1; slot <= ShaderKey::kParamSlots; ++slot)
            if (key.IsParamSet(slot)) out.SetParam(slot, key.GetParam(slot));
        key = out;
    }
    for (const KLShaderDescription::Define& d : extra.defines)
        if (d.id > 0) key.SetParam(d.id, d.value);
}

void DropColourWriters(ShaderKey& key, int32_t keep) {
    const int32_t writers[2] = {ModelFragmentId(kModelFragWriteColour), ModelFragmentId(kModelFragDsWriteColourPc)};
    ShaderKey out;
    for (int32_t i = 0; i < key.featureCount; ++i) {
        const int32_t id = key.order[i];
        if (id <= 0 || ((id == writers[0] || id == writers[1]) && id != keep) || out.HasFeature(uint32_t(id))) continue;
        out.AddFeature(uint32_t(id));
    }
    for (int32_t slot = 1; slot <= ShaderKey::kParamSlots; ++slot)
        if (key.IsParamSet(slot)) out.SetParam(slot, key.GetParam(slot));
    key = out;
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
    SelectSurfaceFeatures(item, key);
    SelectVertexLightingFeatures(item, key);
    SelectReflectionFeatures(item, key);
    SelectTransformFeatures(item, key);
}

void SetRenderItemLights(ModelPartRenderItem& item, const uint8_t* lights, int32_t count) {
    item.lightCount = std::clamp(count, 0, int32_t(sizeof item.lights));
    item.omniLights = item.circularLights = 0;
    for (int32_t k = 0; k < item.lightCount; ++k) {
        item.lights[k] = lights[k];
        const int32_t kind = g_LightSet.records[lights[k]].kind;
        if (kind == kLightOmni) ++item.omniLights;
        if (kind == kLightCircular || kind == kLightCircularStored) ++item.circularLights;
    }
    item.lightingOn = item.lightCount > 0 ? 1 : 0;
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
    // A glass pane's composed normal map stands in for the part's own.
    if (p.glassPane && ModelGlassPaneTexture)
        if (const int32_t pane = ModelGlassPaneTexture(p.glassPane); pane > 0) item.bumpTexture = pane;
    item.materialFlags = item.bumpTexture ? p.materialFlags : (p.materialFlags & ~0x40u);
    item.vertexFlags = instance.formatFlags ? instance.formatFlags : p.materialFlags;
    item.fourthTexture = p.textures[kPartTexFourth] > 0 ? p.textures[kPartTexFourth] : 0;
    item.chromeTexture = p.textures[kPartTexEnvironment] > 0 ? p.textures[kPartTexEnvironment] : 0;
    item.environmentStrength = p.envStrength;
    // The environment map: the material table's entry, else the probe the part names, else its chrome texture.
    const ModelInstancePart* drawPart = DrawPartsOf(instance) ? &DrawPartsOf(instance)[i] : nullptr;
    if (const WorldMaterial* m = p.materialTableEntry >= 0 ? GetWorldMaterial(p.materialTableEntry) : nullptr)
        item.environmentTexture = m->textures[0] > 0 ? m->textures[0] : 0;
    if (item.environmentTexture <= 0 && drawPart) {
        int32_t probe = drawPart->probeNumber;
        if (probe == 0) {
            const uint32_t key = drawPart->probeKey ? drawPart->probeKey : drawPart->render.material.GetProbeKey();
            probe = key ? FindEnvProbe(key) : 0;
        }
        if (const KLEnvProbe* e = probe >= 1 && probe <= kEnvProbeSlots ? GetEnvProbe(probe) : nullptr;
            e && e->textureHandle > 0) {
            item.environmentTexture = e->textureHandle;
            std::memcpy(item.colourMultiplier, e->colour, sizeof item.colourMultiplier);
            item.cubeMap = 1;
            item.cubeCentre = Vec4{e->position[0], e->position[1], e->position[2], e->position[3]};
            item.cubeReflectValues[0] = p.envStrength;
            item.cubeRefraction[0] = RefractionCopies.copies[RefractionCopies.current & 1];
            item.cubeRefraction[1] = RefractionCopies.secondScreen;
        }
    }
    if (item.environmentTexture <= 0) item.environmentTexture = item.chromeTexture;
    if (drawPart) {
        item.extension = drawPart->render.material.GetExtension(kExtensionSlotGame);
        item.extensionTexture = item.extension ? item.extension->GetTexture() : 0;
    }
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
    // A scrolling layer's offset runs with the time (its speeds are per second); the part's UV offset words are
    // a fixed offset, not a speed.
    if (drawPart) {
        const float seconds = float(EngineTickCounter) * 0.01f;
        const float* speed = drawPart->render.material.diffuse.uvScroll;
        if (speed[0] != 0.0f) item.uvTransform[0] = speed[0] * seconds;
        if (speed[1] != 0.0f) item.uvTransform[1] = speed[1] * seconds;
    }
    item.additive = p.additive;
    item.position = instance.position;
    item.radius = instance.sphere.w;
    item.skinned = instance.skinningKind != kSkinNone;
    item.mirrored = source.animation.mirrored != 0;
    if (instance.refraction) {
        item.refracting = 1;
        item.refractionTexture = RefractionCopies.copies[RefractionCopies.current & 1];
        item.refractionValues[0] = 10.0f;
        item.refractionValues[1] = 10.0f;
        item.refractionValues[2] = 40.0f;
        item.refractionValue = instance.refractionValue;
        item.secondScreenTexture = RefractionCopies.secondScreen;
        std::memcpy(item.refractionParams, p.refraction, sizeof item.refractionParams);
        // The beta control fades from 1 to 0 over the fade time.
        if (instance.refractionFadeTime) {
            const float t = float(EngineTickCounter - instance.refractionFadeStart) / float(instance.refractionFadeTime);
            item.refractionFade = 1.0f - std::clamp(t, 0.0f, 1.0f);
        }
        const uint32_t c = instance.refractionColour;
        item.refractionAmbient[0] = float((c >> 16) & 0xFF) / 255.0f;
        item.refractionAmbient[1] = float((c >> 8) & 0xFF) / 255.0f;
        item.refractionAmbient[2] = float(c & 0xFF) / 255.0f;
        item.refractionAmbient[3] = 1.0f;
    }
    if (instance.lightMapTexture > 0) {
        item.lightMapTexture = instance.lightMapTexture;
        GetModelInstanceCentre(item.lightMapCentre, PlainHandleFromRecord(&instance), 1);
    }
    if (source.wetMap.texture > 0) {
        const ModelWetMap& w = source.wetMap;
        item.wet = 1;
        item.wetTexture = w.texture;
        item.wetPosition = w.position;
        item.wetU = w.u;
        item.wetV = w.v;
        item.wetInfo = w.info;
        item.wetTime = w.time;
        item.wetColourRamp = w.colourRamp;
    }
    if (instance.decals.set) {
        const ModelDecalBlock& b = instance.decals;
        const int32_t a = std::clamp(b.table[0], 0, 4), c = std::clamp(b.table[1], 0, 2);
        item.decalTexture = RefractionCopies.decalTextures[a][c];
        item.decalVector = b.vector;
    }
    if (p.dirt) {
        item.dirt = 1;
        item.dirtType = p.dirt->type;
        item.dirtBlock = p.dirt;
    }
    item.reflection = instance.reflection;
    if (p.perturb && p.perturb->strength != 0.0f) {
        item.perturb = p.perturb;
        const int32_t* t = p.perturb->textures;
        item.perturbMaps = t[0] > 0 && t[1] <= 0 ? 1 : (t[1] > 0 && t[2] > 0 ? 3 : 2);
    }
    std::memcpy(item.softness, p.softness, sizeof item.softness);
    item.softEdge = p.softness[0] != 0.0f || p.softness[1] != 0.0f;
    item.renderHook = instance.renderHook;
    item.ballFill = instance.ballFill;
    // Skinning inputs: the bone-name table's head holds the load offset and scale.
    item.boneScale = instance.boneScale;
    item.rootOffset = instance.rootOffset;
    if (instance.animation.boneNames && instance.animation.boneNamesSize >= 24) {
        float words[4];
        std::memcpy(words, instance.animation.boneNames + 8, sizeof words);
        item.loadOffsetScale = Vec4{words[0], words[1], words[2], words[3] != 0.0f ? words[3] : 1.0f};
    }
    item.fullSkinning = (item.instanceFlags & kModelFlagFullSkinning) ? 1 : 0;
    item.boneGroupCount = std::clamp(p.boneGroupCount, 0, kPartPaletteSize);
    item.boneGroups = item.boneGroupCount ? p.boneGroups : nullptr;
    // The lights gathered for the instance; lighting is on for the part once any light or ambient is there.
    const ModelLightBlock& lights = source.lights;
    item.ambient = lights.ambient;
    SetRenderItemLights(item, lights.lights, std::clamp(lights.count, 0, kModelLightBlockSize));
    item.shadowedOmniLights = std::min(lights.shadowedOmnis, item.omniLights);
    if (ModelShading.deferredGBuffer) {
        const bool skinned = instance.skinningKind != kSkinNone || (item.instanceFlags & kModelFlagSkinned);
        item.forwardLit = skinned ? 1 : 0;
        item.gBufferWrite = skinned ? 0 : 1;
        // A forward part takes at least the ambient; a g-buffer part is lit by the deferred passes.
        item.lightingOn = item.forwardLit;
    }
    const Matrix4& cam = CurrentView.inverseView;
    const float dx = instance.position.x - cam.m[3][0], dy = instance.position.y - cam.m[3][1],
                dz = instance.position.z - cam.m[3][2];
    item.cameraDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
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
    ModelOwnPartDraws* own = SharesParts(r) ? EnsureOwnDraws(r) : nullptr;
    if (!own && SharesParts(r)) return 1;  // no memory for records of its own: not drawn over its source's

    // A mask of -1 is every part, past the 32 the mask's bits name too.
    const bool everyPart = partMask == -1;
    uint32_t mask = uint32_t(partMask);
    for (int32_t i = 0; i < r->partCount; ++i, mask >>= 1) {
        ModelPart& p = r->modelParts[i];
        ModelPartDrawing& d = own ? SyncOwnDraw(*own, *r, i) : p.drawing;
        d.decision = 0;
        d.frame = ModelStats.submitted;
        if (!own) p.data.owner = &d;
        const bool tinted = Tinted(p);
        if (TintedPartsWriteAlpha) d.colourWrites = tinted && !(p.drawFlags & 0x4000u) ? 0xF : 0x7;
        if (p.drawFlags & kPartDrawRefresh) continue;
        ModelStats.primitives += int32_t(ModelPartTriangleCount(p));
        if (!(everyPart || (mask & 1u)) || p.primitives < 3 || PartVertexCount(p) == 0) continue;
        bool deferred = false;
        if (deferral && !(flags & kModelFlagNeverDefer))
            deferred = Translucent(p.materialKind) || tinted;
        if (deferral && EditorOpaquePassMode == 1 && !deferred) continue;
        if (EditorOpaquePassMode == 2) deferred = false;
        // An active light pass may draw the part itself: then it is not drawn here.
        if (!deferred && DrawPartForLightPass && DrawPartForLightPass(handle, i)) continue;
        BuildPartRenderItem(owner, *r, *source, i, d.item);
        d.decision = kPartDrawNow | (deferred ? kPartDrawDeferred : 0u) |
                     ((p.drawFlags & kPartDrawBlended) ? kPartDrawTwice : 0u) |
                     (p.materialKind == kMaterialKindChrome ? kPartDrawChrome : 0u) |
                     (p.additive == 1 ? kPartDrawAdditive : 0u) | (r->refraction ? kPartDrawRefraction : 0u) |
                     (SortedQueueDrawing ? kPartDrawSortedQueue : 0u);
        SetMirroredDraw(mirrored ? 1 : 0);
        d.cullMode = SetCullModeForPass(int(p.drawFlags & kPartDrawOptionA));
        d.primitiveType = (p.drawFlags & kPartDrawStrip) ? kGfxPtTriangleStrip : kGfxPtTriangleList;
        d.triangles = ModelPartTriangleCount(p);
    }
    SubmitModelForRender(uint32_t(handle), ModelDrawCompiler ? ModelDrawCompiler : &ModelRenderCompiler,
                         ModelDrawSubmit.pass, ModelDrawSubmit.flags);
    SetMirroredDraw(before);
    return 1;
}

int32_t (*ModelGlassPaneTexture)(const void* pane) = nullptr;

void KLModelRenderCompiler::Compile(KLRenderCompileContext& context) {
    if (ModelPartDrawing* d = DrawingOf(context); d && context.batch && (d->decision & kPartDrawNow)) {
        ShaderKey key;
        BuildMaterialShaderKey(d->item, key);
        KLShaderDescription extra;
        ClearDescription(extra);
        SelectPartFragments(context, extra);
        AddDescriptionToKey(extra, key);
        AdjustPartKey(context, key);
        KLCompiledShader* shader = FindPartShader(key, d->shaders);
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
    ModelPartDrawing* d = DrawingOf(context);
    KLRenderBatch& b = *context.batch;
    if (d) SetObjectDistanceConstants(b, d->item);
    KLTransformState* state = context.transformState;
    // The world matrix on both stages, for the fragments that work in world space.
    if (state) {
        const Matrix4& world = KLTransformState::GetTransposed(state->world);
        b.SetVertexMatrix(BatchConstants().world, world);
        b.SetPixelMatrix(BatchConstants().world, world);
        // Forward lights are placed in view space.
        b.SetVertexMatrix(BatchConstants().worldView, KLTransformState::GetTransposed(state->GetWorldView()));
    }
    if (!d) return;
    // The standard step uploaded the skeleton's palette as it stands; a part that asks for more gets it again.
    const KLPartInstanceBlock* ib = context.instanceBlock;
    // Mesh skins (the physics kit's) upload their matrices as given.
    if (ib && ib->skinningKind == kSkinSkeleton && ModelPaletteNeedsRebuild(d->item)) {
        const Matrix4* bones = nullptr;
        const uint32_t count = BuildPartBonePalette(context.threadIndex, *ib, &bones);
        SetModelSkinningConstants(b, d->item, bones, count, false);
    }
    if (!state) return;
    if (ModelShading.textureSpaceRender) {
        // Texture-space rendering places the vertices by their UVs: no view or projection of the camera.
        KLTransformState local = *state;
        ModelViewTransform t;
        SetViewTransform(local, state->view.matrix, 0, 2, 0, t);
        Matrix4 wvp;
        Matrix4Transpose(t.worldViewProjection, wvp);
        b.SetVertexMatrix(BatchConstants().wvp, wvp);
    }
    if (ModelShading.motionVectors) {
        static const int32_t last = GetShaderConstantId("g_mVPLast");
        const Matrix4& now = KLTransformState::GetTransposed(state->GetWorldViewProjection());
        b.SetVertexMatrix(last, d->lastWvpValid ? d->lastWorldViewProjection : now);
        d->lastWorldViewProjection = now;
        d->lastWvpValid = 1;
    }
}

void KLModelRenderCompiler::SetMaterialConstants(KLRenderCompileContext& context) {
    KLRenderCompilerStandard::SetMaterialConstants(context);
    ModelPartDrawing* d = DrawingOf(context);
    if (!d) return;
    Matrix4 identity;
    Matrix4Identity(identity);
    KLTransformState* state = context.transformState;
    const Matrix4& worldView = state ? state->GetWorldView().matrix : identity;
    SetModelMaterialConstants(*context.batch, d->item, worldView, state ? state->view.matrix : identity);
    if (d->item.lightingOn || d->item.gBufferWrite) {
        const int32_t shadowed = SetModelLightConstants(*context.batch, d->item, state ? state->view.matrix : identity);
        // The key shadows omni slot 0 only under the same conditions.
        const bool shadows = ModelShading.shadowsOn && !(d->item.instanceFlags & kModelFlagNoOmniShadows) &&
                             d->item.shadowedOmniLights > 0 && !d->item.gBufferWrite;
        if (shadows && ModelForwardOmniShadowHook)
            ModelForwardOmniShadowHook(*context.batch, shadowed, 0, state ? state->world.matrix : identity);
    }
    SetModelItemConstants(*context.batch, d->item, state);
}

void SetModelItemConstants(KLRenderBatch& b, const ModelPartRenderItem& item, KLTransformState* state) {
    struct Ids {
        int32_t refMapWvp = GetShaderConstantId("g_refMapWVPMat"), iProjRm = GetShaderConstantId("g_iProjMatRM");
        int32_t iProj = GetShaderConstantId("g_iProjMat"), reflectVals = GetShaderConstantId("g_vReflectVals");
        int32_t depth = GetShaderConstantId("s_DepthBuffer"), refraction = GetShaderConstantId("s_refractionMapSampler");
        int32_t reflection = GetShaderConstantId("s_reflectionMapSampler");
        int32_t envStrength = GetShaderConstantId("g_enviroMapStrength"), tint = GetShaderConstantId("g_Tint");
        int32_t refractionStr = GetShaderConstantId("g_fRefractionStr");
        int32_t betaControl = GetShaderConstantId("g_fDisableBetaControl");
        int32_t ambient = GetShaderConstantId("g_ambientColour");
        int32_t dirtSampler = GetShaderConstantId("s_dirtMapSampler1");
        int32_t noiseBase = GetShaderConstantId("g_vNoiseBaseScale"), noiseResult = GetShaderConstantId("g_vNoiseResultScale");
        int32_t noiseParams = GetShaderConstantId("g_vNoiseParameters"), dirtParams = GetShaderConstantId("g_vDirtParameters");
        int32_t colour1 = GetShaderConstantId("g_vDirtColour1"), colour2 = GetShaderConstantId("g_vDirtColour2");
        int32_t sideOffsets = GetShaderConstantId("g_vSideDirtOffsets"), sideScales = GetShaderConstantId("g_vSideDirtScales");
        int32_t sideParams = GetShaderConstantId("g_vSideDirtParams"), sideColours = GetShaderConstantId("g_vSideDirtColours");
        int32_t baseParams = GetShaderConstantId("g_vBaseTextureParams");
        int32_t baseColours = GetShaderConstantId("g_vBaseTextureColours");
        int32_t dirtTransform = GetShaderConstantId("g_dirtTransform"), world = GetShaderConstantId("g_mW");
        int32_t wetPos = GetShaderConstantId("g_vWetMapPos"), wetU = GetShaderConstantId("g_vWetMapU");
        int32_t wetV = GetShaderConstantId("g_vWetMapV"), wetInfo = GetShaderConstantId("g_vWetMapInfo");
        int32_t wetSampler = GetShaderConstantId("s_wetMapSampler"), time = GetShaderConstantId("g_fTime");
        int32_t colourRamp = GetShaderConstantId("g_vidColourRamp");
        int32_t causticTexture = GetShaderConstantId("g_CausticTexture");
        int32_t causticWiggle = GetShaderConstantId("g_CausticWiggleValue");
        int32_t causticMap = GetShaderConstantId("s_CausticMapSampler");
    };
    static const Ids ids;
    auto vec = [](const Vec4& v, float out[4]) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w; };
    float row[4];

    if (const ModelReflectionBlock* r = item.reflection) {
        Matrix4 t;
        for (const auto& [id, m] : {std::pair{ids.refMapWvp, &r->reflectionMapWvp},
                                    std::pair{ids.iProjRm, &r->inverseProjectionReflection}}) {
            Matrix4Transpose(*m, t);
            b.SetVertexMatrix(id, t);
            b.SetPixelMatrix(id, t);
        }
        if (state) {
            Matrix4Transpose(KLTransformState::GetInverse(state->projection, kTransformInvertGeneral), t);
            b.SetVertexMatrix(ids.iProj, t);
            b.SetPixelMatrix(ids.iProj, t);
        }
        BindModelSampler(b, ids.depth, r->depthTexture, kModelFilterLinear, kModelFilterPoint, kModelFilterPoint,
                         kModelAddressWrap, kModelAddressWrap);
        BindModelSampler(b, ids.refraction, r->refractionTexture, kModelFilterLinear, kModelFilterLinear,
                         kModelFilterLinear, kModelAddressMirror, kModelAddressMirror);
        BindModelSampler(b, ids.reflection, r->reflectionTexture, kModelFilterLinear, kModelFilterLinear,
                         kModelFilterLinear, kModelAddressMirror, kModelAddressMirror);
        const float values[4] = {r->values[0], r->values[1] * ModelShading.reflectionScale, r->values[2], r->values[3]};
        b.SetPixelConstants(ids.reflectVals, 0, values, 1);
    }
    if (item.environmentTexture > 0) {
        const float strength[4] = {item.environmentStrength, 0.0f, 0.0f, 0.0f};
        b.SetPixelConstants(ids.envStrength, 0, strength, 1);
        BindModelSampler(b, ids.reflection, item.environmentTexture, kModelFilterLinear, kModelFilterLinear,
                         kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
        b.SetPixelConstants(ids.tint, 0, item.colourMultiplier, 1);
    }
    if (item.refracting) {
        BindModelSampler(b, ids.refraction, item.refractionTexture, kModelFilterLinear, kModelFilterLinear,
                         kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
        Row4(row, item.refractionValue, 0.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.refractionStr, 0, row, 1);
        Row4(row, item.refractionFade, 10.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.betaControl, 0, row, 1);
        b.SetPixelConstants(ids.ambient, 0, item.refractionAmbient, 1);
    }
    if (item.dirt && item.dirtBlock && ModelShading.dirtEnabled) {
        const ModelDirtBlock& d = *item.dirtBlock;
        BindModelSampler(b, ids.dirtSampler, d.texture, kModelFilterLinear, kModelFilterAnisotropic,
                         kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
        static const float kBase[4] = {0.0896f, 0.29687998f, 1.1314727f, 5.2613597f};
        static const float kResult[4] = {1.0f / 9.0f, 1.0f / 3.0f, 2.0f / 15.0f, 1.0f / 12.0f};
        for (int i = 0; i < 4; ++i) row[i] = d.noiseBaseScale[i] * kBase[i];
        b.SetPixelConstants(ids.noiseBase, 0, row, 1);
        float result[6][4];
        for (int r = 0; r < 6; ++r)
            for (int i = 0; i < 4; ++i) result[r][i] = d.noiseResultScale[r][i] * kResult[i];
        b.SetPixelConstants(ids.noiseResult, 0, result[0], 6);
        b.SetPixelConstants(ids.noiseParams, 0, d.noiseParameters, 1);
        b.SetPixelConstants(ids.dirtParams, 0, d.dirtParameters, 1);
        b.SetPixelConstants(ids.colour1, 0, d.colour1, 1);
        b.SetPixelConstants(ids.colour2, 0, d.colour2, 1);
        b.SetPixelConstants(ids.sideOffsets, 0, d.sideOffsets, 1);
        b.SetPixelConstants(ids.sideScales, 0, d.sideScales, 1);
        b.SetPixelConstants(ids.sideParams, 0, d.sideParams, 1);
        b.SetPixelConstants(ids.sideColours, 0, d.sideColours, 1);
        b.SetPixelConstants(ids.baseParams, 0, d.baseTextureParams, 1);
        b.SetPixelConstants(ids.baseColours, 0, d.baseTextureColours, 1);
        b.SetPixelMatrix(ids.dirtTransform, d.transform);
        b.SetVertexMatrix(ids.dirtTransform, d.transform);
        // The dirt transform carries the vertices: the world matrix of the vertex stage steps aside.
        Matrix4 identity;
        Matrix4Identity(identity);
        b.SetVertexMatrix(ids.world, identity);
    }
    if (item.wet && item.wetTexture > 0) {
        vec(item.wetPosition, row);
        b.SetPixelConstants(ids.wetPos, 0, row, 1);
        vec(item.wetU, row);
        b.SetPixelConstants(ids.wetU, 0, row, 1);
        vec(item.wetV, row);
        b.SetPixelConstants(ids.wetV, 0, row, 1);
        vec(item.wetInfo, row);
        row[1] *= float(EngineTickCounter);
        b.SetPixelConstants(ids.wetInfo, 0, row, 1);
        BindModelSampler(b, ids.wetSampler, item.wetTexture, kModelFilterPoint, kModelFilterPoint, kModelFilterPoint,
                         kModelAddressClamp, kModelAddressClamp);
        Row4(row, item.wetTime, 0.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.time, 0, row, 1);
        Row4(row, item.wetColourRamp, 0.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.colourRamp, 0, row, 1);
    }
    if (ModelShading.caustics) {
        BindModelSampler(b, ids.causticTexture, ModelShading.causticTexture, kModelFilterLinear, kModelFilterLinear,
                         kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
        Row4(row, ModelShading.causticWiggle, 0.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.causticWiggle, 0, row, 1);
        BindModelSampler(b, ids.depth, ModelShading.depthTexture, kModelFilterLinear, kModelFilterPoint,
                         kModelFilterPoint, kModelAddressWrap, kModelAddressWrap);
        if (ModelShading.causticMap > 0 && state) {
            BindModelSampler(b, ids.causticMap, ModelShading.causticMap, kModelFilterLinear, kModelFilterLinear,
                             kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
            b.SetPixelMatrix(ids.world, KLTransformState::GetTransposed(state->world));
        }
    }
    SetModelItemPassConstants(b, item, state);
}

void SetModelItemPassConstants(KLRenderBatch& b, const ModelPartRenderItem& item, KLTransformState* state) {
    struct Ids {
        int32_t iProj = GetShaderConstantId("g_iProjMat"), softness = GetShaderConstantId("g_vSoftnessVariables");
        int32_t refraction = GetShaderConstantId("s_refractionMapSampler");
        int32_t cubeCentre = GetShaderConstantId("g_vCubeMapCentre"), reflectVals = GetShaderConstantId("g_vReflectVals");
        int32_t perturb[3] = {GetShaderConstantId("s_perturbMapSampler0"), GetShaderConstantId("s_perturbMapSampler1"),
                              GetShaderConstantId("s_perturbMapSampler2")};
        int32_t perturbation0 = GetShaderConstantId("g_vPerturbation0");
        int32_t perturbation1 = GetShaderConstantId("g_vPerturbation1"), time = GetShaderConstantId("g_fTime");
        int32_t clipPlane = GetShaderConstantId("g_vUserDefClipPlane");
        int32_t clipToAlpha = GetShaderConstantId("g_vUserDefClipPlaneToAlpha");
        int32_t fogWaves = GetShaderConstantId("g_vFogWaves"), fogParams = GetShaderConstantId("g_vFogParams");
        int32_t fogColour = GetShaderConstantId("g_vFogColour"), world = GetShaderConstantId("g_mW");
        int32_t specAttenuation = GetShaderConstantId("g_fSpecAttenuationDist");
    };
    static const Ids ids;
    float row[4];
    Row4(row, ModelShading.specularAttenuation, 0.0f, 0.0f, 0.0f);
    b.SetPixelConstants(ids.specAttenuation, 0, row, 1);
    // Soft items fade with the depth behind them: the inverse projection takes depths back to view space.
    if (item.softEdge && state) {
        Matrix4 t;
        Matrix4Transpose(KLTransformState::GetInverse(state->projection, kTransformInvertGeneral), t);
        b.SetVertexMatrix(ids.iProj, t);
        b.SetPixelMatrix(ids.iProj, t);
        Row4(row, item.softness[0] != 0.0f ? 1.0f / item.softness[0] : 0.0f,
             item.softness[1] != 0.0f ? 1.0f / item.softness[1] : 0.0f, item.softness[2], 1.0f);
        b.SetPixelConstants(ids.softness, 0, row, 1);
    }
    // A cube environment map: the cube itself went to the reflection sampler with the environment texture.
    if (item.cubeMap && item.environmentTexture > 0) {
        BindModelSampler(b, ids.refraction, item.cubeRefraction[0], kModelFilterLinear, kModelFilterAnisotropic,
                         kModelFilterLinear, kModelAddressWrap, kModelAddressWrap);
        if (item.cubeRefraction[1] > 0) {
            b.SetTexture(ids.refraction, 1, item.cubeRefraction[1]);
            for (const auto& [state, value] : {std::pair{kGfxSampMipFilter, kModelFilterLinear},
                                               std::pair{kGfxSampMinFilter, kModelFilterAnisotropic},
                                               std::pair{kGfxSampMagFilter, kModelFilterLinear},
                                               std::pair{kGfxSampAddressU, kModelAddressWrap},
                                               std::pair{kGfxSampAddressV, kModelAddressWrap}})
                b.AddSamplerState(ids.refraction, uint32_t(state), value, 1);
        }
        Row4(row, item.cubeCentre.x, item.cubeCentre.y, item.cubeCentre.z, item.cubeCentre.w);
        b.SetPixelConstants(ids.cubeCentre, 0, row, 1);
        b.SetPixelConstants(ids.reflectVals, 0, item.cubeReflectValues, 1);
    }
    if (const ModelPerturbBlock* pb = item.perturb; pb && pb->strength != 0.0f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t address = k == 2 ? kModelAddressClamp : kModelAddressWrap;
            BindModelSampler(b, ids.perturb[k], pb->textures[k], kModelFilterLinear, kModelFilterLinear,
                             kModelFilterLinear, address, address);
        }
        b.SetPixelConstants(ids.perturbation1, 0, pb->values1, 1);
        Row4(row, pb->time, 0.0f, 0.0f, 0.0f);
        b.SetPixelConstants(ids.time, 0, row, 1);
        std::memcpy(row, pb->values0, sizeof row);
        // Without a first map the first value scrolls with the engine ticks.
        if (pb->textures[0] <= 0) row[0] *= float(EngineTickCounter);
        b.SetPixelConstants(ids.perturbation0, 0, row, 1);
    }
    if (item.extension) item.extension->BindConstants(b);
    const bool clipping = (GetClipPlaneState() & 1u) != 0 && state;
    if (clipping) {
        // The world plane in object space (a plane as a column goes through W), then in clip space for the
        // device's plane.
        const Vec4 wp = GetUserClipPlane();
        const float w[4] = {wp.x, wp.y, wp.z, wp.w};
        const Matrix4& world = state->world.matrix;
        float object[4], clip[4];
        for (int r = 0; r < 4; ++r)
            object[r] = world.m[r][0] * w[0] + world.m[r][1] * w[1] + world.m[r][2] * w[2] + world.m[r][3] * w[3];
        b.SetPixelConstants(ids.clipPlane, 0, object, 1);
        b.SetPixelConstants(ids.clipToAlpha, 0, ModelShading.clipPlaneToAlpha, 1);
        const Matrix4& inv = KLTransformState::GetInverse(state->GetWorldViewProjection(), kTransformInvertGeneral);
        for (int r = 0; r < 4; ++r)
            clip[r] = inv.m[r][0] * object[0] + inv.m[r][1] * object[1] + inv.m[r][2] * object[2] +
                      inv.m[r][3] * object[3];
        b.SetClipPlane(clip);
    }
    // A kept batch found its state block before: a changed value must be looked up again.
    uint32_t before = ~0u;
    for (uint32_t k = 0; k < b.renderStateCount; ++k)
        if (b.renderStates[k].state == kRsClipPlaneEnable) before = b.renderStates[k].value;
    if (before != (clipping ? 1u : 0u)) {
        b.SetRenderState(kRsClipPlaneEnable, clipping ? 1u : 0u);
        b.renderStateBlock = kStateBlockUnknown;
    }
    if (item.renderHook && state)
        item.renderHook->SetConstants(ModelInstanceHandle(item.instanceHandle), state->world.matrix, b);
    if (ModelShading.fogOn && state) {
        const Matrix4& world = KLTransformState::GetTransposed(state->world);
        b.SetVertexMatrix(ids.world, world);
        b.SetPixelMatrix(ids.world, world);
        float params[4];
        std::memcpy(params, ModelShading.fogParams, sizeof params);
        if (ModelShading.fogMode == 4) {
            // Waves: the moving wave rows and a fog distance of 1000.
            Matrix4 waves = {};
            Row4(waves.m[0], ModelShading.fogTime * 0.01f, 0.5f, 0.01f, -0.01f);
            Row4(waves.m[1], 0.02f, 0.0f, 0.0f, 0.0f);
            b.SetVertexMatrix(ids.fogWaves, waves);
            b.SetPixelMatrix(ids.fogWaves, waves);
            params[1] = 1000.0f;
        }
        b.SetVertexConstants(ids.fogParams, 0, params, 1);
        b.SetPixelConstants(ids.fogParams, 0, params, 1);
        b.SetVertexConstants(ids.fogColour, 0, ModelShading.fogColour, 1);
        b.SetPixelConstants(ids.fogColour, 0, ModelShading.fogColour, 1);
    }
    if (state) SetBallPlotConstants(b, item, state->GetWorldView().matrix, state->projection.matrix);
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
    uint32_t extra = 0;
    if (d->decision & kPartDrawSortedQueue) {
        // The sorted queue's states; the draw leaves its depth writes alone.
        b.SetBlend(0, PackBlend(kGfxBlendSrcAlpha, kGfxBlendOpAdd, kGfxBlendInvSrcAlpha, kGfxBlendSrcAlpha,
                                kGfxBlendOpAdd, kGfxBlendInvSrcAlpha));
        b.SetRenderState(kGfxRsAlphaBlendEnable, 1);
        b.SetRenderState(kGfxRsZWriteEnable, 1);
        b.SetRenderState(kGfxRsAlphaTestEnable, 1);
        b.SetRenderState(kGfxRsAlphaRef, kSortedQueueAlphaRef);
        extra |= kBatchDrawRestoreStates;
    } else {
        b.SetRenderState(kGfxRsZWriteEnable, (d->item.instanceFlags & kModelFlagSortedDraw) ? 0u : 1u);
    }
    if (TintedPartsWriteAlpha) b.SetRenderState(kGfxRsColorWriteEnable, d->colourWrites);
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
    // A forward-lit part deferred for its tint alone is drawn opaque by the forward list, after the lights and back
    // to front: the alpha list is drawn into the g-buffer, whose targets a forward shader leaves as they were.
    const bool forwardDeferred = d->item.forwardLit && !Translucent(uint8_t(d->item.materialKind));
    if ((d->decision & kPartDrawDeferred) && !forwardDeferred)
        b.SetListFlags(kListAlpha | kListAdditive | kListForward, kListAlpha);
    else if (d->item.forwardLit) b.SetListFlags(kListForward, kListForward);
}
