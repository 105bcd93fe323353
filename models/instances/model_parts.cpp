#include "models/instances/model_parts.h"

#include <cstring>
#include <new>

#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include <cstdio>
#include "platform/gfx/gfx_types.h"
#include "render/render_state_cache.h"
#include "render/texture_table.h"

char g_TextureSearchDirectory[260] = "models\\room1";
float g_fModelScale = 1.0f;

namespace {

constexpr float kByteToUnit = 0.003921569f;

// The instance's part range for index part (-1 all): false when nothing is addressed.
bool PartRange(const ModelInstanceRecord* r, int32_t part, int32_t& first, int32_t& last) {
    if (!r->modelParts || r->partCount <= 0) return false;
    if (part == -1) {
        first = 0;
        last = r->partCount - 1;
        return true;
    }
    if (part < 0 || part >= r->partCount) return false;
    first = last = part;
    return true;
}

bool Live(const ModelInstanceRecord* r) { return r && !(GetModelFlags(r) & kModelFlagFree); }

template <class F>
int ForParts(ModelInstanceHandle handle, int32_t part, F&& f) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    int32_t first, last;
    if (!Live(r) || !PartRange(r, part, first, last)) return 0;
    for (int32_t i = first; i <= last; ++i) f(r->modelParts[i], r->parts[i]);
    return 1;
}

template <int N>
int32_t AddLayer(KLTextureLayer<N>& block, int32_t texture) {
    if (block.owner) block.owner->Touch();
    if (block.samplerCount >= uint32_t(N)) return -1;
    int32_t layer = N - 1;
    for (int32_t i = 0; i < N; ++i)
        if (block.textures[i] == -1) {
            layer = i;
            break;
        }
    block.textures[layer] = texture;
    for (float& c : block.colours[layer]) c = 1.0f;
    block.samplerSlots[block.samplerCount++] = layer;
    return layer;
}

void SetFlag(uint32_t& word, uint32_t bit, int on) { word = on ? (word | bit) : (word & ~bit); }

}  // namespace

int AllocateModelParts(ModelInstanceRecord* r, int32_t count) {
    if (!r || count < 1) return 0;
    FreeModelParts(r);
    r->parts = new (std::nothrow) ModelInstancePart[size_t(count)];
    r->modelParts = new (std::nothrow) ModelPart[size_t(count)];
    if (!r->parts || !r->modelParts) {
        delete[] r->parts;
        delete[] r->modelParts;
        r->parts = nullptr;
        r->modelParts = nullptr;
        return 0;
    }
    r->partCount = count;
    r->partCapacity = count;
    for (int32_t i = 0; i < count; ++i) r->parts[i].data = &r->modelParts[i].data;
    return 1;
}

void FreeModelParts(ModelInstanceRecord* r) {
    if (!r) return;
    delete[] r->parts;
    delete[] r->modelParts;
    r->parts = nullptr;
    r->modelParts = nullptr;
    r->partCount = 0;
    r->partCapacity = 0;
}

void SyncModelPartRenderData(ModelInstanceRecord* r, int32_t i) {
    if (!r || !r->modelParts || i < 0 || i >= r->partCount) return;
    ModelPart& p = r->modelParts[i];
    KLPartGeometry& g = p.geometry;
    g.vertexFormat = SelectVertexDeclaration(r->formatFlags);
    g.formatFlags = r->formatFlags;
    g.vertexBuffer = r->vertexBuffer;
    g.indexBuffer = r->indexBuffer;
    g.stride = r->stride;
    g.baseVertex = PartFirstVertex(p);
    g.vertexCount = PartVertexCount(p);
    g.startIndex = PartStartIndex(p);
    g.indexCount = uint32_t(PartIndexCount(p));
    g.bones = {uint32_t(p.paletteSize), p.paletteSize ? p.palette : nullptr};
    ModelPartRecord& d = p.data;
    d.colourWords[0] = p.firstVertex;
    d.colourWords[1] = p.vertexCount;
    d.colourWords[2] = p.startIndex;
    d.value = p.value;
    d.diffuseTexture = p.textures[kPartTexDiffuse] > 0 ? p.textures[kPartTexDiffuse] : -1;
    d.normalMap = p.textures[kPartTexNormal] > 0 ? p.textures[kPartTexNormal] : -1;
    d.thirdTexture = p.textures[kPartTexEnvironment] > 0 ? p.textures[kPartTexEnvironment] : -1;
    d.layerTexture = p.textures[kPartTexFourth] > 0 ? p.textures[kPartTexFourth] : -1;
    d.textureOffset[0] = p.uvTransform[0][0];
    d.textureOffset[1] = p.uvTransform[0][1];
    d.textureScale[0] = p.uvTransform[0][2];
    d.textureScale[1] = p.uvTransform[0][3];
    d.flagsValue = p.drawFlags;
    // The file's flags, with the strip bit the part is drawn with (parts made at run time set only that one).
    d.meshFlags = (p.renderFlags & ~kMeshPartStrip) | (p.drawFlags & kPartDrawStrip);
    d.materialKind = p.materialKind;
    d.blendMode = (p.drawFlags & kPartDrawBlended) ? 4 : 0;
    d.geometry = &g;
    if (r->parts) {
        r->parts[i].data = &d;
        MarkModelPartForSetup(r->parts[i].render.flags);
    }
}

void ReleaseModelPartTextures(ModelInstanceRecord* r) {
    if (!r || !r->modelParts) return;
    for (int32_t i = 0; i < r->partCount; ++i) {
        ModelPart& p = r->modelParts[i];
        for (int32_t& t : p.textures) {
            if (t > 0) KLTextureManager::Release(t);
            t = 0;
        }
    }
}

int SetModelInstanceHidden(ModelInstanceHandle handle, int on) {
    if (handle <= 0) return handle == 0 ? 1 : 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    if (on) SetModelFlags(r, kModelFlagHidden);
    else ClearModelFlags(r, kModelFlagHidden);
    r->changeStamp = ++g_ModelChangeCounter;
    return 1;
}

uint32_t IsModelInstanceHidden(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    return r ? GetModelFlags(r) & kModelFlagHidden : 0;
}

namespace {
int SetInstanceBit(ModelInstanceHandle handle, uint32_t bit, int on) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 0;
    if (on) SetModelFlags(r, bit);
    else ClearModelFlags(r, bit);
    return 1;
}
}  // namespace

int SetModelInstanceShadowExcluded(ModelInstanceHandle handle, int on) {
    return SetInstanceBit(handle, kModelFlagShadowExcluded, on);
}
int SetModelInstanceSkinned(ModelInstanceHandle handle, int on) { return SetInstanceBit(handle, kModelFlagSkinned, on); }
int SetModelInstanceFullSkinning(ModelInstanceHandle handle) {
    if (handle == 0) return 1;
    return SetInstanceBit(handle, kModelFlagFullSkinning, 1);
}
int SetModelInstanceNoOmniShadows(ModelInstanceHandle handle, int on) {
    return SetInstanceBit(handle, kModelFlagNoOmniShadows, on);
}

// The record a raw setter may write: never a free one (a stale handle's dummy, whose opacity of 0 keeps it
// from being drawn).
ModelInstanceRecord* WritableModelInstance(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    return r && !(GetModelFlags(r) & kModelFlagFree) ? r : nullptr;
}

int SetModelInstanceOpacity(ModelInstanceHandle handle, float opacity) {
    ModelInstanceRecord* r = WritableModelInstance(handle);
    if (!r) return 0;
    r->opacity = opacity;
    return 1;
}

int SetModelInstanceUserData(ModelInstanceHandle handle, uint32_t word) {
    ModelInstanceRecord* r = WritableModelInstance(handle);
    if (!r) return 0;
    r->userWord = word;
    return 1;
}

int SetModelInstanceCallerWord(ModelInstanceHandle handle, uint32_t word) {
    if (handle < 1) return 0;
    ModelInstanceRecord* r = WritableModelInstance(handle);
    if (!r) return 0;
    r->callerWord = word;
    return 1;
}

int SetModelInstanceWetStart(ModelInstanceHandle handle, uint32_t ticks) {
    ModelInstanceRecord* r = WritableModelInstance(handle);
    if (!r) return 0;
    r->wetStart = ticks;
    return 1;
}

int32_t GetModelInstanceVertexCount(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    return Live(r) ? r->vertexCount : 0;
}

int32_t GetModelInstanceIndexCount(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    return Live(r) ? r->indexCount : 0;
}

int32_t GetModelInstanceTriangleCount(ModelInstanceHandle handle) {
    if (handle <= 0) return -1;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || !r->modelParts || r->partCount <= 0) return -1;
    int64_t n = 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        const ModelPart& p = r->modelParts[i];
        n += (p.drawFlags & kPartDrawStrip) ? int64_t(p.primitives) - 2 : int64_t(p.primitives);
    }
    return int32_t(n);
}

int32_t GetModelInstancePartCount(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    return r && r->modelParts ? r->partCount : 0;
}

KLMaterial* GetModelInstancePartMaterial(ModelInstanceHandle handle, int32_t part) {
    if (handle <= 0) return nullptr;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || !r->parts || r->partCount <= 0) return nullptr;
    if (part < 0 || part >= r->partCount) part = 0;
    return &r->parts[part].render.material;
}

int BindModelInstancePartVideoKey(ModelInstanceHandle handle, int32_t part, uint32_t key) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    if (!Live(r) || !r->parts || part < 0 || part >= r->partCount) return 0;
    KLMaterial& m = r->parts[part].render.material;
    m.diffuse.videoTexture = key;
    m.Touch();
    return 1;
}

int32_t GetModelInstancePartTexture(ModelInstanceHandle handle, int32_t part) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!Live(r) || !r->modelParts || part < 0 || part >= r->partCount) return 0;
    return r->modelParts[part].textures[kPartTexDiffuse];
}

int SetModelInstanceColour(ModelInstanceHandle handle, float red, float green, float blue, float alpha) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || !r->modelParts) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        float* c = r->modelParts[i].colourMultiplier;
        c[0] = red, c[1] = green, c[2] = blue, c[3] = alpha;
    }
    return 1;
}

int SetModelInstanceTintParameters(ModelInstanceHandle handle, const float tint[4]) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    if (!Live(r) || !tint) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        KLMaterial& m = r->parts[i].render.material;
        m.changeCounter += 2;
        for (int k = 0; k < 4; ++k) m.colour[k] = tint[k];
    }
    return 1;
}

int RestoreModelInstanceTintParameters(ModelInstanceHandle handle) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    if (!Live(r)) return 0;
    for (int32_t i = 0; i < r->partCount && r->modelParts; ++i) {
        const ModelPart& p = r->modelParts[i];
        const float tint[4] = {float(p.firstVertex >> 24) * kByteToUnit, float(p.vertexCount >> 24) * kByteToUnit,
                               float(p.startIndex >> 24) * kByteToUnit, 0.0f};
        KLMaterial& m = r->parts[i].render.material;
        m.changeCounter += 2;
        for (int k = 0; k < 4; ++k) m.colour[k] = tint[k];
    }
    return 1;
}

int SetModelInstancePartTint(ModelInstanceHandle handle, int32_t part, uint8_t red, uint8_t green, uint8_t blue,
                             int force) {
    ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    // No table (freed at shut-down, before the AI's level end restores what it tinted): nothing to tint.
    if (!r) return 0;
    uint32_t flags = GetModelFlags(r);
    if (flags & kModelFlagFree) return 0;
    if (part == -1) {
        if (!force && !(flags & kModelFlagPublished)) return 0;
        for (int32_t i = 0; i < r->partCount; ++i) SetModelInstancePartTint(handle, i, red, green, blue, 0);
    } else {
        if (!force && !(flags & kModelFlagPublished)) return 0;
        if (!r->modelParts || part < 0 || part >= r->partCount) return 0;
        ModelPart& p = r->modelParts[part];
        KLMaterial& m = r->parts[part].render.material;
        m.changeCounter += 2;
        m.colour[0] = red * kByteToUnit;
        m.colour[1] = green * kByteToUnit;
        m.colour[2] = blue * kByteToUnit;
        m.colour[3] = 0.0f;
        p.firstVertex = (p.firstVertex & kPartRangeMask) | (uint32_t(red) << 24);
        p.vertexCount = (p.vertexCount & kPartRangeMask) | (uint32_t(green) << 24);
        p.startIndex = (p.startIndex & kPartRangeMask) | (uint32_t(blue) << 24);
        SetFlag(p.drawFlags, kPartDrawTinted, red | green | blue);
        p.data.colourWords[0] = p.firstVertex;
        p.data.colourWords[1] = p.vertexCount;
        p.data.colourWords[2] = p.startIndex;
    }
    // The whole level-of-detail chain carries one tint (each part's call passes it on); the depth bounds a chain
    // that loops back on itself.
    static thread_local int32_t depth = 0;
    ModelInstanceHandle next = r->nextLod;
    if (part != -1 && next > 0 && depth < kModelInstanceMaxSlots) {
        ++depth;
        SetModelInstancePartTint(next, part, red, green, blue, 0);
        --depth;
    }
    return 1;
}

int GetModelInstancePartTint(ModelInstanceHandle handle, int32_t part, uint8_t rgb[3], uint32_t* drawFlags) {
    if (part < 0) return 0;
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) {
        if (rgb) rgb[0] = uint8_t(p.firstVertex >> 24), rgb[1] = uint8_t(p.vertexCount >> 24), rgb[2] = uint8_t(p.startIndex >> 24);
        if (drawFlags) *drawFlags = p.drawFlags;
    });
}

int SetModelInstancePartTexture(ModelInstanceHandle handle, int32_t part, int32_t texture) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart& rp) {
        KLTextureLayer<2>& block = rp.render.material.diffuse;
        if (p.savedTexture == 0) p.savedTexture = p.textures[kPartTexDiffuse];
        if (texture != 0) {
            if (block.samplerCount > 0) SetTextureLayer(0, block, texture);
            else AddDiffuseLayer(block, texture);
            p.textures[kPartTexDiffuse] = texture;
        } else {
            SetTextureLayer(0, block, p.savedTexture);
            p.textures[kPartTexDiffuse] = p.savedTexture;
        }
        p.data.diffuseTexture = p.textures[kPartTexDiffuse] > 0 ? p.textures[kPartTexDiffuse] : -1;
    });
}

int SetModelInstancePartBlended(ModelInstanceHandle handle, int32_t part, int on) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { SetFlag(p.drawFlags, kPartDrawBlended, on); });
}

int SetModelInstancePartOptionA(ModelInstanceHandle handle, int32_t part, int on) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { SetFlag(p.drawFlags, kPartDrawOptionA, on); });
}

int SetModelInstancePartScalars(ModelInstanceHandle handle, int32_t part, float a, float b, int on) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) {
        p.scalars[0] = b;
        p.scalars[1] = a;
        SetFlag(p.drawFlags, kPartDrawOptionB, on);
    });
}

int SetModelInstancePartVector(ModelInstanceHandle handle, int32_t part, const Vec4& v) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) {
        p.vector[0] = v.x, p.vector[1] = v.y, p.vector[2] = v.z, p.vector[3] = v.w;
    });
}

int SetModelInstancePartEnvStrength(ModelInstanceHandle handle, int32_t part, float strength) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { p.envStrength = strength; });
}

int SetModelInstanceReflectiveProbeKey(ModelInstanceHandle handle, int32_t part, uint32_t key) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart& rp) {
        if (p.envStrength > 0.0f) rp.probeKey = key;
    });
}

int RequestModelInstancePartRefresh(ModelInstanceHandle handle, int32_t part) {
    if (part < 0) return 0;
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart& rp) {
        p.drawFlags |= kPartDrawRefresh;
        KLMaterial& m = rp.render.material;
        if (m.enabledExtra) {
            m.Touch();
            m.enabledExtra = 0;
        }
    });
}

int SetModelInstancePartHidden(ModelInstanceHandle handle, int32_t part, int on) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) {
        p.drawFlags = on ? (p.drawFlags | kPartDrawHidden) : (p.drawFlags & ~kPartDrawHidden);
    });
}

int SetModelInstancePartOpacity(ModelInstanceHandle handle, int32_t part, float opacity) {
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { p.opacity = opacity; });
}

float GetModelInstancePartOpacity(ModelInstanceHandle handle, int32_t part) {
    float opacity = 0.0f;
    if (part >= 0) ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { opacity = p.opacity; });
    return opacity;
}

int IsModelInstancePartHidden(ModelInstanceHandle handle, int32_t part) {
    if (part < 0) return 0;
    int hidden = 0;
    ForParts(handle, part, [&](ModelPart& p, ModelInstancePart&) { hidden = (p.drawFlags & kPartDrawHidden) ? 1 : 0; });
    return hidden;
}

int SetModelInstancePartUvOffset(ModelInstanceHandle handle, int32_t part, float u, float v) {
    if (handle < 1) return -1;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || !r->modelParts || r->partCount <= 0) return 0;
    return ForParts(handle, part, [&](ModelPart& p, ModelInstancePart& rp) {
        KLTextureLayer<2>& block = rp.render.material.diffuse;
        Vec4 now;
        GetTextureScrollOffset(now, block);
        block.uvTransform[0] = u;
        block.uvTransform[1] = v;
        block.uvTransform[2] = now.z == 0.0f ? 1.0f : now.z;
        block.uvTransform[3] = now.w == 0.0f ? 1.0f : now.w;
        rp.render.material.Touch();
        p.uvOffset[0] = u;
        p.uvOffset[1] = v;
    });
}

int SetModelInstanceProceduralTexture(ModelInstanceHandle handle, int32_t part, const EnvironmentSettings* settings) {
    if (handle <= 0 || !settings) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if ((GetModelFlags(r) & (kModelFlagPublished | kModelFlagFree)) != kModelFlagPublished) return 0;
    return ForParts(handle, part, [&](ModelPart&, ModelInstancePart& rp) {
        KLMaterial& m = rp.render.material;
        auto* ext = static_cast<KLProceduralTextureMaterialExtension*>(m.GetExtension(kExtensionSlotDirt));
        if (!ext) {
            ext = new (std::nothrow) KLProceduralTextureMaterialExtension;
            if (!ext) return;
            // The dirt stays with the material: the compile reads it every time the part is built.
            ext->word |= kMaterialExtensionKeep;
            m.SetExtension(ext, kExtensionSlotDirt);
        }
        ext->settings = *settings;
        ext->tailWord = part == -1 ? 1u : 0u;
        m.Touch();
    });
}

int SetModelInstanceNormalMapBlend(ModelInstanceHandle handle, int32_t texture1, int32_t texture2, uint32_t flags,
                                   uint32_t value) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!Live(r) || !r->parts || r->partCount <= 0) return 0;
    int32_t key = r->parts[0].render.material.normal.textures[0];
    for (int32_t i = 0; i < r->partCount; ++i) {
        KLMaterial& m = r->parts[i].render.material;
        if (m.normal.textures[0] != key) continue;
        AddTextureLayer(m.normal, texture1);
        AddTextureLayer(m.normal, texture2);
        auto* ext = static_cast<KLNormalMapBlenderMaterialExtension*>(m.GetExtension(kExtensionSlotNormalBlend));
        if (!ext) {
            ext = new (std::nothrow) KLNormalMapBlenderMaterialExtension;
            if (!ext) continue;
            m.SetExtension(ext, kExtensionSlotNormalBlend);
        }
        ext->word = flags;
        ext->attachmentTexture = int32_t(value);
        m.Touch();
    }
    return 1;
}

int AttachNormalMapBlender(ModelInstanceHandle handle, int32_t narrowMap, int32_t wideMap, int32_t controlBlock,
                           KLFloatController** controllers, int32_t count) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!Live(r) || !r->parts || r->partCount <= 0) return 0;
    const int32_t key = r->parts[0].render.material.normal.textures[0];
    for (int32_t i = 0; i < r->partCount; ++i) {
        KLMaterial& m = r->parts[i].render.material;
        if (m.normal.textures[0] != key) continue;
        AddTextureLayer(m.normal, narrowMap);
        AddTextureLayer(m.normal, wideMap);
        auto* ext = static_cast<KLNormalMapBlenderMaterialExtension*>(m.GetExtension(kExtensionSlotNormalBlend));
        if (!ext) {
            ext = new (std::nothrow) KLNormalMapBlenderMaterialExtension;
            if (!ext) continue;
            m.SetExtension(ext, kExtensionSlotNormalBlend);
        }
        // Attached once when the face is bound and read by every compile of the part: kept.
        ext->word |= kMaterialExtensionKeep;
        ext->attachmentTexture = controlBlock;
        ext->weights = controllers;
        ext->weightCount = controllers ? count : 0;
        m.Touch();
    }
    return 1;
}

int SetModelInstanceRegionLighting(ModelInstanceHandle handle, void* const references[5], float x, float y) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || !r->modelParts) return 0;
    for (int32_t i = 0; i < r->partCount; ++i) {
        ModelPart& p = r->modelParts[i];
        for (int k = 0; k < 5; ++k) p.regionLighting[k] = references ? references[k] : nullptr;
        p.regionLightingValues[0] = x;
        p.regionLightingValues[1] = y - x;
        r->parts[i].render.material.Touch();
    }
    return 1;
}

int32_t ResetModelMaterialExtensions() {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    int32_t released = 0;
    for (uint32_t i = 1; i <= t.highWater; ++i) {
        ModelInstanceRecord& r = t.records[i];
        if ((t.flags[i] & kModelFlagFree) || !r.parts) continue;
        for (int32_t k = 0; k < r.partCount; ++k) {
            KLMaterial& m = r.parts[k].render.material;
            for (int32_t s = 0; s < kMaterialExtensionSlots; ++s) {
                KLMaterialExtension* e = m.GetExtension(s);
                if (!e) continue;
                e->ResetState();
                // Extensions that do not ask to be kept (bit 0 of their word) live for one update.
                if (!(e->word & 1u)) {
                    m.SetExtension(nullptr, s);
                    ++released;
                }
            }
        }
    }
    return released;
}

void ClearModelPartStates() {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    for (uint32_t i = 1; i <= t.highWater; ++i) {
        if ((t.flags[i] & kModelFlagFree) || !t.records[i].modelParts) continue;
        for (int32_t k = 0; k < t.records[i].partCount; ++k) t.records[i].modelParts[k].stateBits &= uint16_t(~1u);
    }
}

const EnvironmentSettings* GetPartProceduralTextureParams(int32_t part, const ModelInstancePart* parts, int32_t count) {
    if (part == -1) part = 0;
    if (!parts || part < 0 || part >= count) return nullptr;
    auto* ext = static_cast<const KLProceduralTextureMaterialExtension*>(
        parts[part].render.material.GetExtension(kExtensionSlotDirt));
    return ext ? &ext->settings : nullptr;
}

int32_t GetPartDynamicEnvLevel(const ModelPart& part) {
    static const uint32_t keys[4] = {HashFileName("dynamic_env"), HashFileName("dynamic_env_blur01"),
                                     HashFileName("dynamic_env_blur02"), HashFileName("dynamic_env_blur03")};
    int32_t t = part.textures[kPartTexEnvironment];
    if (t <= 0) return 0;
    uint32_t key = KLTextureManager::GetKey(t);
    for (int32_t i = 0; i < 4; ++i)
        if (key && key == keys[i]) return i + 1;
    return 0;
}

int32_t AddTextureLayer(KLTextureLayer<3>& block, int32_t texture) { return AddLayer(block, texture); }
int32_t AddDiffuseLayer(KLTextureLayer<2>& block, int32_t texture) { return AddLayer(block, texture); }

void SetTextureLayer(int32_t layer, KLTextureLayer<2>& block, int32_t texture) {
    if (layer < 0 || layer >= 2) return;
    if (block.textures[layer] == texture) return;
    if (block.textures[layer] == -1 && block.samplerCount < 2) block.samplerSlots[block.samplerCount++] = layer;
    block.textures[layer] = texture;
    for (float& c : block.colours[layer]) c = 1.0f;
    if (block.owner) block.owner->Touch();
}

int32_t SelectAnimatedTextureFrame(int32_t firstFrame, int32_t frameCount, uint32_t frameTime, uint32_t flags) {
    if (frameCount <= 1) return firstFrame;
    uint32_t q = EngineTimeCounter / (frameTime ? frameTime : 1u);
    if (flags & 0x80u) return firstFrame + int32_t(q < uint32_t(frameCount - 1) ? q : uint32_t(frameCount - 1));
    return firstFrame + int32_t(q % uint32_t(frameCount));
}

void GetTextureScrollOffset(Vec4& out, const KLTextureLayer<2>& block) {
    float t = float(EngineTimeCounter) * 0.01f;
    out = {block.uvTransform[0] + t * block.uvScroll[0], block.uvTransform[1] + t * block.uvScroll[1],
           block.uvTransform[2], block.uvTransform[3]};
}

int IncrementTrailingNumber(char* name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n == 0 || name[n - 1] < '0' || name[n - 1] > '9') return 0;
    for (size_t i = n; i-- > 0;) {
        char& c = name[i];
        if (c < '0' || c > '9') break;
        if (c != '9') {
            ++c;
            return 1;
        }
        c = '0';
    }
    return 1;
}

void SetTextureSearchDirectory(const char* text) {
    std::snprintf(g_TextureSearchDirectory, sizeof g_TextureSearchDirectory, "%s", text ? text : "");
    size_t n = std::strlen(g_TextureSearchDirectory);
    if (n && g_TextureSearchDirectory[n - 1] == '\\') g_TextureSearchDirectory[n - 1] = 0;
}

void ResetModelScale() { g_fModelScale = 1.0f; }

void SetTextureFactorAlpha(float alpha) {
    uint32_t a = uint32_t(int32_t(alpha * 255.0f)) & 0xFFu;
    SetRenderStateCached(kGfxRsTextureFactor, a << 24);
}
