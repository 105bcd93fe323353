#include "models/files/model_loading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "models/drawing/model_flares.h"
#include "models/drawing/model_part_drawing.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_markers.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "platform/gfx/gfx_types.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"

float g_fModelLoadScale = 1.0f;
Vec4 g_ModelLoadOffset = {};
int32_t g_ModelCentimetreSwitch = 1;
int32_t g_ModelBumpSwitch = 1;
int32_t g_TransformedModelsPresent = 0;

namespace {

constexpr float kLodSentinel = 1e23f;
constexpr Vec4 kPositionSentinel = {123456792.0f, 2345678848.0f, 3456788992.0f, 0.0f};
constexpr uint32_t kPlainSkinnedFlags = 0x97u;    // position, normal, one UV set, colour, skin: stride 60
constexpr uint32_t kPlainUnskinnedFlags = 0x17u;  // the same without skin: stride 36
constexpr uint32_t kAnimatedFrameLimit = 1024;    // frames looked for by name before the search stops

void CopyInto(uint8_t* destination, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
}

bool EnsureTable() {
    if (GetModelInstanceTableCapacity() > 0) return true;
    return InitModelInstanceTable(kModelInstanceBuilderCapacity) == 1;
}

// Common start: the cache hit as a clone, or 0 to build.
ModelInstanceHandle CachedClone(const ModelLoadRequest& q, uint32_t id, uint32_t cloneOptions) {
    if (q.existing > 0 || q.force) return 0;
    ModelInstanceHandle hit = FindModelInstanceOfModel(id);
    return hit ? CloneModelInstance(hit, cloneOptions) : 0;
}

// The instance to fill: the given one, freed of its old model data, or a new one.
ModelInstanceHandle TakeInstance(const ModelLoadRequest& q) {
    if (q.existing > 0) {
        ModelInstanceRecord* r = GetModelInstance(q.existing);
        if (!r) return 0;
        ReleaseModelPartTextures(r);
        ReleaseModelInstanceResources(r, GetModelFlags(r));
        return q.existing;
    }
    return CreateModelInstance();
}

void ResetRecord(ModelInstanceRecord* r, uint32_t id) {
    r->modelKey = id;
    r->nameHash = id;
    r->skinningKind = 0;
    r->childCount = 0;
    r->animationWord = 0;
    r->rootOffset = {};
    r->boneScale = {};
    r->scale = {1.0f, 1.0f, 1.0f, 1.0f};
    r->renderHook = nullptr;
    r->creationWords[2] = 2;
    StoreModelFlags(r, 0);
}

void FinishRecord(ModelInstanceRecord* r) {
    r->enabled = 1;
    r->opacity = 1.0f;
    r->nextLod = 0;
    r->lodDistance = kLodSentinel;
    r->flarePoints = nullptr;
    r->position = {};
    r->forward = {1.0f, 0.0f, 0.0f, 0.0f};
    r->up = {0.0f, 1.0f, 0.0f, 0.0f};
    r->lastSignificantPosition = kPositionSentinel;
    r->sentinel = kPositionSentinel;
    r->animation.attachedBody = 0;
    r->animation.attachmentScale = 1.0f;
    for (int32_t i = 0; i < r->partCount; ++i) SyncModelPartRenderData(r, i);
}

// Bounds from the box; the radius reaches the farthest vertex.
Vec3 BoxCentre(const float min[3], const float max[3]) {
    return MakeVec3((min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f);
}

// The box, and the sphere about its centre through the farthest vertex (bestSquared: that distance squared).
void SetBoundsReach(ModelInstanceRecord* r, const float min[3], const float max[3], float bestSquared) {
    for (int i = 0; i < 3; ++i) r->boxMin[i] = min[i], r->boxMax[i] = max[i];
    r->boxMin[3] = r->boxMax[3] = 0.0f;
    const Vec3 c = BoxCentre(min, max);
    r->sphere = {c.x, c.y, c.z, std::sqrt(bestSquared)};
    ClearModelFlags(r, kModelFlagCentreCached);
}

void SetBounds(ModelInstanceRecord* r, const float min[3], const float max[3], const std::vector<Vec3>& positions) {
    const Vec3 c = BoxCentre(min, max);
    float best = 0.0f;
    for (const Vec3& p : positions) {
        float d = Vec3DistanceSquared(p, c);
        if (d > best) best = d;
    }
    SetBoundsReach(r, min, max, best);
}

// The instance's vertex and index buffers: fill writes the vertexBytes bytes of vertices into the locked vertex
// buffer.
template <typename Fill>
bool MakeBuffersFilled(ModelInstanceRecord* r, size_t vertexBytes, const std::vector<uint16_t>& indices, Fill&& fill) {
    r->vertexBuffer = CreateModelVertexBuffer(uint32_t(vertexBytes ? vertexBytes : 1), kGfxUsageWriteOnly, r->fvf,
                                              kGfxPoolManaged);
    r->indexBuffer = CreateModelIndexBuffer(uint32_t(indices.size() ? indices.size() * 2 : 2), kGfxUsageWriteOnly,
                                            kGfxFmtIndex16, kGfxPoolManaged);
    if (!r->vertexBuffer || !r->indexBuffer) return false;
    void* p = nullptr;
    if (r->vertexBuffer->Lock(&p, 0) != kGfxOk) return false;
    if (vertexBytes) fill(static_cast<uint8_t*>(p));
    r->vertexBuffer->Unlock();
    if (r->indexBuffer->Lock(&p, 0, 0) != kGfxOk) return false;
    if (!indices.empty()) std::memcpy(p, indices.data(), indices.size() * 2);
    r->indexBuffer->Unlock();
    return true;
}

bool MakeBuffers(ModelInstanceRecord* r, const std::vector<uint8_t>& vertices, const std::vector<uint16_t>& indices) {
    return MakeBuffersFilled(r, vertices.size(), indices,
                             [&](uint8_t* p) { std::memcpy(p, vertices.data(), vertices.size()); });
}

// A texture field of a packed part: a live handle of the table is taken as it is (with a reference), anything
// else is loaded by name.
int32_t ResolveTextureField(const ModelTextureField& f, const char* context, uint32_t flags, bool* byName) {
    if (byName) *byName = false;
    if (f.firstWord == 0 && f.name.empty()) return 0;
    if (f.firstWord <= 0xFFFFFFu && f.firstWord >= 1 && f.firstWord <= kTextureTableSize &&
        KLTextureManager::IsUsable(int32_t(f.firstWord))) {
        KLTextureManager::AddRef(int32_t(f.firstWord));
        return int32_t(f.firstWord);
    }
    if (byName) *byName = true;
    return KLTextureManager::LoadTexture(f.name.c_str(), context, flags);
}

uint8_t AnimationPeriod(uint32_t frameCount) {
    uint32_t p = frameCount ? 100u / frameCount : 0u;
    return uint8_t(p < 1 ? 1 : (p > 255 ? 255 : p));
}

// Loads the frames after the diffuse texture by counting up its name; the static reader lists them with the
// texture's animator. Returns the frames found, the first included.
uint32_t LoadAnimatedFrames(ModelPart& p, const std::string& diffuse, const char* context, uint32_t flags,
                            bool listFrames) {
    int32_t first = p.textures[kPartTexDiffuse];
    if (!first) return 0;
    char name[64];
    std::snprintf(name, sizeof name, "%s", diffuse.c_str());
    uint32_t frames = 1;
    if (listFrames) {
        uint32_t mode = (p.renderFlags & 0x20000u) ? 4u : (p.renderFlags & 0x10000u) ? 1u : (p.renderFlags & 0x8000u) ? 2u : 0u;
        uint32_t animFlags = mode == 4 ? kTexAnimPingPong : mode == 1 ? kTexAnimHold : mode == 2 ? kTexAnimLoop : 0u;
        if (KLTextureManager::CreateAnimation(animFlags, first, float(p.frameCount))) {
            // Already animated: skip the frames it lists and only look among loaded textures for more.
            KLTextureEntry* e = KLTextureManager::GetEntry(first);
            uint32_t listed = e && e->animation ? e->animation->frameCount : 1;
            for (uint32_t i = 1; i < listed; ++i) IncrementTrailingNumber(name);
            frames = listed;
            while (frames < kAnimatedFrameLimit && IncrementTrailingNumber(name)) {
                int32_t h = KLTextureManager::FindLoaded(HashFileName(name));
                if (!h) break;
                KLTextureManager::AddAnimationFrame(first, h);
                ++frames;
            }
            return frames;
        }
    }
    while (frames < kAnimatedFrameLimit && IncrementTrailingNumber(name)) {
        int32_t h = KLTextureManager::LoadTexture(name, context, flags);
        if (!h) break;
        if (listFrames) KLTextureManager::AddAnimationFrame(first, h);
        ++frames;
    }
    return frames;
}

void CopyPartRange(ModelPart& p, const ModelFilePart& f) {
    p.firstVertex = (uint32_t(f.baseVertex) & kPartRangeMask) | (uint32_t(f.tint[0]) << 24);
    p.vertexCount = (f.vertexCount & kPartRangeMask) | (uint32_t(f.tint[1]) << 24);
    p.startIndex = (f.firstIndex & kPartRangeMask) | (uint32_t(f.tint[2]) << 24);
    p.primitives = f.primitives;
    p.renderFlags = f.renderFlags;
    p.drawFlags = f.renderFlags & kPartDrawStrip;
    if (f.tint[0] | f.tint[1] | f.tint[2]) p.drawFlags |= kPartDrawTinted;
    if (f.tint[0] == 0xFF && f.tint[1] == 0xFF && f.tint[2] == 0xFF) p.drawFlags |= kPartDrawWhite;
    std::memcpy(p.uvTransform, f.uv, sizeof p.uvTransform);
    p.colourMultiplier[0] = p.colourMultiplier[1] = p.colourMultiplier[2] = 1.0f;
    p.colourMultiplier[3] = 0.0f;
    p.opacity = 1.0f;
}

// The bone-name block of packed models: 24 bytes of head, then 132 bytes per bone.
void BuildBoneNameBlock(ModelInstanceRecord* r, const std::vector<std::string>& names) {
    uint32_t size = uint32_t(names.size()) * 132u + 24u;
    uint8_t* block = new (std::nothrow) uint8_t[size]();
    if (!block) return;
    StoreLE32(block + 4, uint32_t(names.size()));
    float scale = g_fModelLoadScale * (g_ModelCentimetreSwitch ? 100.0f : 1.0f);
    const float words[4] = {g_ModelLoadOffset.x, g_ModelLoadOffset.y, g_ModelLoadOffset.z, scale};
    std::memcpy(block + 8, words, 16);
    for (size_t b = 0; b < names.size(); ++b)
        std::memcpy(block + 24 + b * 132, names[b].data(), names[b].size() < 127 ? names[b].size() : 127);
    r->animation.boneNames = block;
    r->animation.boneNamesSize = size;
}

void NoteTransform() {
    if (g_fModelLoadScale != 1.0f || g_ModelCentimetreSwitch || g_ModelLoadOffset.x != 0.0f ||
        g_ModelLoadOffset.y != 0.0f || g_ModelLoadOffset.z != 0.0f)
        g_TransformedModelsPresent = 1;
}

// The packed builders share everything but the skinned kind's part size and frame listing.
ModelInstanceHandle BuildPacked(const ModelLoadRequest& q, const ModelFileData& d, uint32_t id) {
    ModelInstanceHandle handle = TakeInstance(q);
    if (!handle) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    const bool skinned = d.form == kModelFormPackedSkinned;
    const float s = g_fModelLoadScale;
    ResetRecord(r, id);
    r->pivot = {d.pivot[0] * s, d.pivot[1] * s, d.pivot[2] * s, 0.0f};
    if (!d.boneNames.empty()) {
        BuildBoneNameBlock(r, d.boneNames);
        r->skinningKind = 3;
        SetModelFlags(r, kModelFlagSkinned);
    }
    if (!AllocateModelParts(r, int32_t(d.parts.size()))) {
        DeleteModelInstance(handle);
        return 0;
    }
    uint32_t combined = 0;
    for (size_t i = 0; i < d.parts.size(); ++i) {
        ModelPart& p = r->modelParts[i];
        const ModelFilePart& f = d.parts[i];
        CopyPartRange(p, f);
        p.materialFlags = f.materialFlags;
        if (!(p.materialFlags & (kVfTex1 | kVfTex2))) p.materialFlags |= kVfTex1;
        combined |= p.materialFlags;
        std::memcpy(p.vector, f.vector, sizeof p.vector);
        p.unitZ = f.vector[0] == 0.0f && f.vector[1] == 0.0f && f.vector[2] == 1.0f;
        p.paramA = f.paramA;
        p.paramB = f.paramB;
        p.paletteSize = int32_t(f.paletteSize);
        std::memcpy(p.palette, f.palette, sizeof p.palette);
        p.materialKind = 1;
    }
    combined |= kVfPosition | kVfNormal;
    if ((combined & kVfSkin) && (combined & kVfTex2)) combined = (combined & ~kVfTex2) | kVfTex1;
    r->formatFlags = combined;
    r->fvf = GetVertexFvf(combined);
    r->stride = GetVertexStride(combined);
    const float min[3] = {d.boxMin[0] * s, d.boxMin[1] * s, d.boxMin[2] * s};
    const float max[3] = {d.boxMax[0] * s, d.boxMax[1] * s, d.boxMax[2] * s};
    const Vec3 centre = BoxCentre(min, max);
    float reach = 0.0f;
    // The vertices go through a small run at a time straight into the locked buffer: a large model makes no
    // whole-model copies on the way.
    auto pack = [&](uint8_t* cursor) {
        constexpr size_t kRun = 256;
        FullVertex run[kRun];
        Vec4 bmin = {}, bmax = {};
        for (size_t first = 0; first < d.vertices.size(); first += kRun) {
            const size_t n = std::min(kRun, d.vertices.size() - first);
            for (size_t i = 0; i < n; ++i) {
                const ModelFileVertex& v = d.vertices[first + i];
                FullVertex& o = run[i];
                for (int k = 0; k < 3; ++k) o.position[k] = v.position[k] * s, o.normal[k] = v.normal[k];
                o.colour = v.colour;
                o.paletteIndex = v.paletteIndex;
                std::memcpy(o.uv0, v.uv0, 8);
                std::memcpy(o.uv1, v.uv1, 8);
                for (int k = 0; k < 4; ++k)
                    o.bones[k] = int16_t(v.bones[k]), o.weights[k] = v.weights[k], o.tangent[k] = v.tangent[k];
                reach = std::max(reach, Vec3DistanceSquared(MakeVec3(o.position[0], o.position[1], o.position[2]), centre));
            }
            PackVertices(run, &cursor, bmin, bmax, int32_t(n), combined);
        }
    };
    if (!MakeBuffersFilled(r, d.vertices.size() * r->stride, d.indices, pack)) {
        ConsolePrint("Model: %s - no buffers for %zu vertices\n", q.name, d.vertices.size());
        DeleteModelInstance(handle);
        return 0;
    }
    r->userWord = d.userWord;
    r->creationOptions = q.options;
    SetBoundsReach(r, min, max, reach);
    for (size_t i = 0; i < d.parts.size(); ++i) {
        ModelPart& p = r->modelParts[i];
        const ModelFilePart& f = d.parts[i];
        p.textures[kPartTexDiffuse] = KLTextureManager::LoadTexture(f.diffuse.c_str(), q.textureContext, q.textureFlags);
        if (f.frameCount) {
            p.frameTime = AnimationPeriod(f.frameCount);
            uint32_t frames = LoadAnimatedFrames(p, f.diffuse, q.textureContext, q.textureFlags, !skinned);
            p.frameCount = uint8_t(frames > 255 ? 255 : frames);
        }
        if (!f.chrome.name.empty() || f.chrome.firstWord) {
            bool byName = false;
            p.envStrength = 0.0f;
            p.textures[kPartTexEnvironment] = ResolveTextureField(f.chrome, q.textureContext, q.textureFlags, &byName);
            if (byName) p.envStrength = f.chromeAmount;
            KLTextureEntry* e = KLTextureManager::GetEntry(p.textures[kPartTexDiffuse]);
            p.materialKind = e && (e->flags & kTexHasAlpha) ? 10 : 2;
        }
        p.textures[kPartTexFourth] = ResolveTextureField(f.fourth, q.textureContext, q.textureFlags, nullptr);
        const bool bump = !f.bump.name.empty() || f.bump.firstWord;
        if (bump && (combined & kVfTangent)) {
            p.materialKind = p.textures[kPartTexFourth] ? 17 : 16;
            p.textures[kPartTexNormal] = ResolveTextureField(f.bump, q.textureContext, q.textureFlags | 0x100u, nullptr);
        } else if (bump && g_ModelBumpSwitch) {
            p.textures[kPartTexNormal] = ResolveTextureField(f.bump, q.textureContext, q.textureFlags | 4u, nullptr);
            p.materialKind = 3;
        }
    }
    r->vertexCount = int32_t(d.vertices.size());
    r->indexCount = int32_t(d.indices.size());
    FinishRecord(r);
    NoteTransform();
    std::vector<ModelMarker> markers;
    for (const ModelFileMarker& m : d.markers)
        markers.push_back({{m.point[0] * s, m.point[1] * s, m.point[2] * s, 1.0f},
                           {m.direction[0], m.direction[1], m.direction[2], 0.0f}});
    SetModelInstanceMarkers(handle, markers.data(), int32_t(markers.size()));
    PublishModelInstance(handle);
    return handle;
}

// The load transform of plain files; engine-axes files keep their axes, Z-up files turn (x, y, z) to (x, z, -y).
struct PlainTransform {
    bool engineAxes;
    float scale;
    Vec3 Point(const float p[3]) const {
        Vec3 v = engineAxes ? MakeVec3(p[0], p[1], p[2]) : MakeVec3(p[0], p[2], -p[1]);
        return MakeVec3(v.x * scale + g_ModelLoadOffset.x, v.y * scale + g_ModelLoadOffset.y,
                        v.z * scale + g_ModelLoadOffset.z);
    }
    Vec3 Normal(const float n[3]) const { return engineAxes ? MakeVec3(n[0], n[1], n[2]) : MakeVec3(n[0], n[2], -n[1]); }
};

PlainTransform TransformOf(const ModelFileData& d) {
    PlainTransform t;
    t.engineAxes = (d.plainFlags & 1u) != 0;
    if (t.engineAxes) t.scale = g_fModelLoadScale * (g_ModelCentimetreSwitch ? 100.0f : 1.0f);
    else t.scale = g_fModelLoadScale * (g_ModelCentimetreSwitch ? 1.0f : 0.01f);
    return t;
}

// The skeleton block of a plain bone skin: head, bone records, identity bone matrices, the item arrays, and 64
// zero bytes per bone at the end.
bool BuildSkeletonBlock(ModelInstanceRecord* r, const ModelFileData& d, const PlainTransform& t) {
    const uint32_t bones = d.skinKind;
    const size_t a = d.items12.size() / 12, b = d.items8.size() / 8, c = d.items32.size() / 32;
    const size_t size = 116 + 256 * size_t(bones) + 12 * a + 8 * b + 32 * c;
    uint8_t* block = new (std::nothrow) uint8_t[size]();
    if (!block) return false;
    StoreLE32(block + 12, 64);
    StoreLE32(block + 16, bones);
    StoreLE32(block + 20, uint32_t(a));
    StoreLE32(block + 24, uint32_t(b));
    StoreLE32(block + 28, uint32_t(c));
    // The five pointer words are offsets into the block here: bones, matrices and the three item arrays.
    const uint32_t bonesAt = 116, matricesAt = bonesAt + 128 * bones, aAt = matricesAt + 64 * bones;
    const uint32_t bAt = aAt + uint32_t(12 * a), cAt = bAt + uint32_t(8 * b);
    const uint32_t offsets[5] = {bonesAt, matricesAt, aAt, bAt, cAt};
    for (int i = 0; i < 5; ++i) StoreLE32(block + 32 + 4 * i, offsets[i]);
    Matrix4 load;
    Matrix4Identity(load);
    for (int i = 0; i < 3; ++i) load.m[i][i] = t.scale;
    load.m[3][0] = g_ModelLoadOffset.x, load.m[3][1] = g_ModelLoadOffset.y, load.m[3][2] = g_ModelLoadOffset.z;
    std::memcpy(block + 52, &load, 64);
    float s = t.scale * (t.engineAxes ? 1.0f : 100.0f);
    if (s == 0.0f) s = 1.0f;
    Matrix4 inverse;
    Matrix4Identity(inverse);
    for (int i = 0; i < 3; ++i) inverse.m[i][i] = 1.0f / s;
    inverse.m[3][0] = -g_ModelLoadOffset.x / s, inverse.m[3][1] = -g_ModelLoadOffset.y / s;
    inverse.m[3][2] = -g_ModelLoadOffset.z / s;
    bool parented = false;
    for (uint32_t i = 0; i < bones; ++i) {
        uint8_t* bone = block + bonesAt + 128 * i;
        std::memcpy(bone, d.boneRecords.data() + 128 * i, 128);
        if (int32_t(LoadLE32(bone + 24)) != -1) parented = true;
        Matrix4 bind, product;
        std::memcpy(&bind, bone + 64, 64);
        Matrix4Multiply(product, inverse, bind);
        std::memcpy(bone + 64, &product, 64);
        Matrix4 identity;
        Matrix4Identity(identity);
        std::memcpy(block + matricesAt + 64 * i, &identity, 64);
    }
    CopyInto(block + aAt, d.items12);
    CopyInto(block + bAt, d.items8);
    CopyInto(block + cAt, d.items32);
    r->animation.skeletonBlock = block;
    r->animation.skeletonBlockSize = uint32_t(size);
    if (parented) SetModelFlags(r, kModelFlagBoneParent);
    return true;
}

ModelInstanceHandle BuildPlain(const ModelLoadRequest& q, const ModelFileData& d, uint32_t id) {
    ModelInstanceHandle handle = TakeInstance(q);
    if (!handle) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    ResetRecord(r, id);
    const PlainTransform t = TransformOf(d);
    if (!AllocateModelParts(r, int32_t(d.parts.size()))) {
        DeleteModelInstance(handle);
        return 0;
    }
    const bool skinned = d.skinKind != 0 && !d.skin.empty();
    r->formatFlags = skinned ? kPlainSkinnedFlags : kPlainUnskinnedFlags;
    r->stride = GetVertexStride(r->formatFlags);
    r->fvf = skinned ? 0x11Eu : 0x112u;
    std::vector<uint8_t> packed(d.vertices.size() * r->stride);
    std::vector<Vec3> positions(d.vertices.size());
    ByteWriter w;
    bool anySecond = false;
    for (size_t i = 0; i < d.vertices.size(); ++i) {
        const ModelFileVertex& v = d.vertices[i];
        Vec3 p = t.Point(v.position), n = t.Normal(v.normal);
        positions[i] = p;
        w.F32(p.x), w.F32(p.y), w.F32(p.z);
        w.F32(n.x), w.F32(n.y), w.F32(n.z);
        w.F32(v.uv0[0]), w.F32(v.uv0[1]);
        w.U32(v.colour);
        if (skinned) {
            ModelFileSkinRecord s = d.skin[i];
            if (d.skinKind != kPreparedSkinKind)
                for (uint16_t& b : s.bones) b = uint16_t(b * 3 + 33);
            if (s.weights[1] != 0.0f) anySecond = true;
            for (uint16_t b : s.bones) w.U16(b);
            for (float f : s.weights) w.F32(f);
        }
    }
    packed = std::move(w.Bytes());
    if (!MakeBuffers(r, packed, d.indices)) {
        ConsolePrint("Model: %s - no buffers for %zu vertices\n", q.name, d.vertices.size());
        DeleteModelInstance(handle);
        return 0;
    }
    if (skinned) {
        ByteWriter sw;
        for (const ModelFileSkinRecord& s0 : d.skin) {
            ModelFileSkinRecord s = s0;
            if (d.skinKind != kPreparedSkinKind)
                for (uint16_t& b : s.bones) b = uint16_t(b * 3 + 33);
            for (uint16_t b : s.bones) sw.U16(b);
            for (float f : s.weights) sw.F32(f);
        }
        r->skinVertexBuffer = CreateModelVertexBuffer(uint32_t(sw.Size()), kGfxUsageWriteOnly, 0, kGfxPoolManaged);
        void* p = nullptr;
        if (r->skinVertexBuffer && r->skinVertexBuffer->Lock(&p, 0) == kGfxOk) {
            CopyInto(static_cast<uint8_t*>(p), sw.Bytes());
            r->skinVertexBuffer->Unlock();
        }
        if (d.skinKind == kPreparedSkinKind) {
            r->skinningKind = 3;
            uint8_t* block = new (std::nothrow) uint8_t[d.boneNameBlock.size() ? d.boneNameBlock.size() : 1]();
            if (block) {
                CopyInto(block, d.boneNameBlock);
                // Word 0 links the instance to its animation state: the file's value is never taken, however
                // short the block.
                if (d.boneNameBlock.size() >= 4) StoreLE32(block, 0);
                if (d.boneNameBlock.size() >= 28) {
                    float scale = g_fModelLoadScale * (g_ModelCentimetreSwitch ? 100.0f : 1.0f);
                    const float words[5] = {g_ModelLoadOffset.x, g_ModelLoadOffset.y, g_ModelLoadOffset.z,
                                            g_ModelLoadOffset.w, scale};
                    std::memcpy(block + 8, words, 20);
                }
                r->animation.boneNames = block;
                r->animation.boneNamesSize = uint32_t(d.boneNameBlock.size());
            }
            for (size_t i = 0; i < d.parts.size(); ++i)
                std::memcpy(r->modelParts[i].skinRecord, d.parts[i].partSkin, kPartSkinRecordSize);
        } else {
            r->skinningKind = anySecond ? 2 : 1;
            if (!BuildSkeletonBlock(r, d, t)) {
                DeleteModelInstance(handle);
                return 0;
            }
        }
    }
    for (size_t i = 0; i < d.parts.size(); ++i) {
        ModelPart& p = r->modelParts[i];
        const ModelFilePart& f = d.parts[i];
        CopyPartRange(p, f);
        p.materialFlags = r->formatFlags;
        p.textures[kPartTexDiffuse] = KLTextureManager::LoadTexture(f.diffuse.c_str(), q.textureContext, q.textureFlags);
        if (!f.extended) {
            p.materialKind = 0;
        } else {
            p.materialKind = 1;
            if (!f.chrome.name.empty()) {
                p.textures[kPartTexEnvironment] =
                    KLTextureManager::LoadTexture(f.chrome.name.c_str(), q.textureContext, q.textureFlags);
                p.envStrength = f.chromeAmount;
                KLTextureEntry* e = KLTextureManager::GetEntry(p.textures[kPartTexDiffuse]);
                p.materialKind = e && (e->flags & kTexHasAlpha) ? 10 : 2;
            }
            if (!f.bump.name.empty() && g_ModelBumpSwitch) {
                p.textures[kPartTexNormal] =
                    KLTextureManager::LoadTexture(f.bump.name.c_str(), q.textureContext, q.textureFlags | 4u);
                p.materialKind = 3;
            }
        }
        if (f.frameCount) {
            p.frameTime = AnimationPeriod(f.frameCount);
            uint32_t frames = LoadAnimatedFrames(p, f.diffuse, q.textureContext, q.textureFlags, false);
            p.frameCount = uint8_t(frames > 255 ? 255 : frames);
        }
    }
    // The box is stored Z up in every plain file.
    const float zmin[3] = {d.boxMin[0], d.boxMin[2], -d.boxMax[1]};
    const float zmax[3] = {d.boxMax[0], d.boxMax[2], -d.boxMin[1]};
    float min[3], max[3];
    const float offset[3] = {g_ModelLoadOffset.x, g_ModelLoadOffset.y, g_ModelLoadOffset.z};
    for (int i = 0; i < 3; ++i) min[i] = zmin[i] * t.scale + offset[i], max[i] = zmax[i] * t.scale + offset[i];
    SetBounds(r, min, max, positions);
    if (d.hasPivot) {
        Vec3 p = t.Point(d.pivot);
        r->pivot = {p.x, p.y, p.z, 0.0f};
    } else {
        r->pivot = r->sphere;
    }
    r->userWord = d.hasUserWord && d.userWord != 0 ? d.userWord : 0xFFFFFFFFu;
    r->creationOptions = q.options;
    r->vertexCount = int32_t(d.vertices.size());
    r->indexCount = int32_t(d.indices.size());
    FinishRecord(r);
    NoteTransform();
    PublishModelInstance(handle);
    return handle;
}

uint32_t IdOf(const ModelLoadRequest& q) { return q.modelId ? q.modelId : HashFileName(q.name ? q.name : ""); }

ModelInstanceHandle ReadPacked(const ModelLoadRequest& q) {
    if (!EnsureTable()) return 0;
    const uint32_t id = IdOf(q);
    if (ModelInstanceHandle clone = CachedClone(q, id, q.options & 1u)) return clone;
    ModelFileData d;
    std::string error;
    if (!ReadPackedModelFile(q.data, q.size, q.name, d, error)) {
        ConsolePrint("%s\n", error.c_str());
        return 0;
    }
    if (d.form == kModelFormPackedStatic && d.vertices.empty()) return 0;
    return BuildPacked(q, d, id);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) { return EngineFileReadWhole(path.c_str(), out) == 1; }

}  // namespace

ModelInstanceHandle ReadPackedStaticModel(const ModelLoadRequest& q) { return ReadPacked(q); }
ModelInstanceHandle ReadPackedSkinnedModel(const ModelLoadRequest& q) { return ReadPacked(q); }

ModelInstanceHandle ReadPlainModel(const ModelLoadRequest& q) {
    if (!EnsureTable()) return 0;
    const uint32_t id = IdOf(q);
    if (q.existing <= 0) {
        ModelInstanceHandle hit = FindModelInstanceOfModel(id);
        if (hit) return CloneModelInstance(hit, 0);
    }
    ModelFileData d;
    std::string error;
    int ok = q.vertexBlock || q.indexBlock
                 ? ReadSplitModelFiles(q.data, q.size, q.vertexBlock, q.vertexBlockSize, q.indexBlock,
                                       q.indexBlockSize, q.name, d, error)
                 : ReadPlainModelFile(q.data, q.size, q.name, d, error);
    if (!ok) {
        ConsolePrint("%s\n", error.c_str());
        return 0;
    }
    return BuildPlain(q, d, id);
}

ModelInstanceHandle CreateModelInstanceFromModel(const ModelLoadRequest& q) {
    if (!q.data) return 0;
    switch (DetectModelKind(q.data, q.size)) {
        case kModelKindPackedStatic: return ReadPackedStaticModel(q);
        case kModelKindPackedSkinned: return ReadPackedSkinnedModel(q);
        case kModelKindRefused:
            ConsolePrint("Model: %s - packed kind 2 is refused\n", q.name ? q.name : "?");
            return 0;
        default: return ReadPlainModel(q);
    }
}

int ReadModelImageBox(const uint8_t* data, size_t size, Vec3& minimum, Vec3& maximum) {
    ModelFileData d;
    std::string error;
    switch (DetectModelKind(data, size)) {
        case kModelKindPackedStatic:
        case kModelKindPackedSkinned: {
            if (!ReadPackedModelFile(data, size, "", d, error)) return 0;
            const float s = g_fModelLoadScale;
            minimum = MakeVec3(d.boxMin[0] * s, d.boxMin[1] * s, d.boxMin[2] * s);
            maximum = MakeVec3(d.boxMax[0] * s, d.boxMax[1] * s, d.boxMax[2] * s);
            return 1;
        }
        case kModelKindRefused: return 0;
        default: {
            if (!data || !ReadPlainModelFile(data, size, "", d, error)) return 0;
            // As the plain builder has it: the box is stored Z up whatever the file's axes.
            const PlainTransform t = TransformOf(d);
            const Vec3 o = MakeVec3(g_ModelLoadOffset.x, g_ModelLoadOffset.y, g_ModelLoadOffset.z);
            minimum = MakeVec3(d.boxMin[0] * t.scale + o.x, d.boxMin[2] * t.scale + o.y, -d.boxMax[1] * t.scale + o.z);
            maximum = MakeVec3(d.boxMax[0] * t.scale + o.x, d.boxMax[2] * t.scale + o.y, -d.boxMin[1] * t.scale + o.z);
            return 1;
        }
    }
}

ModelInstanceHandle LoadModelFile(int force, const char* name, uint32_t textureFlags) {
    if (!name || !name[0] || !EnsureTable()) return 0;
    const uint32_t id = HashFileName(name);
    if (!force) {
        ModelInstanceHandle hit = FindModelInstanceOfModel(id);
        if (hit) return CloneModelInstance(hit, 1);
    }
    std::vector<uint8_t> file;
    const std::string base = name;
    for (const char* ext : {".ngm", ".xbm", ".xbs"}) {
        if (!ReadFile(base + ext, file)) continue;
        ModelLoadRequest q;
        q.data = file.data();
        q.size = file.size();
        q.modelId = id;
        q.name = name;
        std::string context;
        if (ext[1] == 'n') {
            size_t cut = base.find_last_of('\\');
            context = cut == std::string::npos ? std::string() : base.substr(0, cut);
            q.force = 1;
            q.textureContext = context.empty() ? nullptr : context.c_str();
            q.textureFlags = textureFlags;
        } else {
            q.textureFlags = 1;
        }
        return CreateModelInstanceFromModel(q);
    }
    std::vector<uint8_t> vtx, xbx, hdr;
    if (!ReadFile(base + ".vtx", vtx) || !ReadFile(base + ".xbx", xbx) || !ReadFile(base + ".hdr", hdr)) {
        ConsolePrint("Model: %s - no model file\n", name);
        return 0;
    }
    ModelLoadRequest q;
    q.data = hdr.data();
    q.size = hdr.size();
    q.modelId = id;
    q.name = name;
    q.vertexBlock = vtx.data();
    q.vertexBlockSize = vtx.size();
    q.indexBlock = xbx.data();
    q.indexBlockSize = xbx.size();
    q.textureFlags = 1;
    return ReadPlainModel(q);
}

ModelInstanceHandle LoadDefaultBodyModel(ModelInstanceHandle handle) {
    std::vector<uint8_t> file;
    if (!ReadFile(std::string(kDefaultBodyModel) + ".ngm", file)) return 0;
    if (DetectModelKind(file.data(), file.size()) != kModelKindPackedStatic) return 0;
    ModelLoadRequest q;
    q.data = file.data();
    q.size = file.size();
    q.name = kDefaultBodyModel;
    q.existing = handle;
    q.force = 1;
    return ReadPackedStaticModel(q);
}

namespace {
// A part whose diffuse texture lists its frames animates on a cursor of its own, with the list's frame count and
// rate.
void GiveOwnAnimationState(ModelPart& p, KLMaterial& material) {
    const KLTextureEntry* e = KLTextureManager::GetEntry(p.textures[kPartTexDiffuse]);
    const KLTextureAnimation* a = e ? e->animation : nullptr;
    if (!a || a->frameCount == 0) return;
    p.frameCount = uint8_t(a->frameCount > 255 ? 255 : a->frameCount);
    p.frameTime = uint8_t(a->rate < 1.0f ? 1.0f : (a->rate > 255.0f ? 255.0f : a->rate));
    KLMaterialTextureStepper& s = material.stepper;
    s.firstFrame = s.currentFrame = 0;
    s.lastFrame = int32_t(a->frameCount) - 1;
    s.lastStepTime = EngineTimeCounter;
    s.mode = a->mode == kTexAnimModePingPong ? 4 : a->mode == kTexAnimModeHold ? 3 : 2;
}

uint8_t* CopyBlock(const uint8_t* source, uint32_t size) {
    if (!source || !size) return nullptr;
    uint8_t* block = new (std::nothrow) uint8_t[size];
    if (block) std::memcpy(block, source, size);
    return block;
}
}  // namespace

ModelInstanceHandle CloneModelInstance(ModelInstanceHandle handle, uint32_t options) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* source = GetModelInstance(handle);
    if (!source) return 0;
    ModelInstanceHandle clone = CreateModelInstance();
    if (!clone) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(clone);
    source = ResolveModelInstance(handle);
    uint32_t flags = GetModelFlags(source);
    *r = *source;
    StoreModelFlags(r, flags);
    ModelCentreCache(r) = ModelCentreCache(source);
    r->cloneSource = handle;
    source->cloneCount += 1;
    r->cloneCount = 0;
    r->childCount = 0;
    r->mergeParent = 0;
    r->creationWords[2] = 2;
    r->dynamicMesh = nullptr;
    r->releaseCallback = nullptr;
    // Draw records, flare points and the reflection view's block are the source's own.
    r->ownDraws = nullptr;
    r->drawParts = nullptr;
    r->flarePoints = nullptr;
    r->reflection = nullptr;
    // The list of placements is the clone's own copy.
    if (source->placements && source->placementCount > 0) {
        r->placements = new (std::nothrow) ModelPlacement[size_t(source->placementCount)];
        if (r->placements) std::copy(source->placements, source->placements + source->placementCount, r->placements);
        else r->placementCount = 0;
    } else {
        r->placements = nullptr;
        r->placementCount = 0;
    }
    const std::vector<ModelMarker> markers = GetModelInstanceMarkers(handle);
    SetModelInstanceMarkers(clone, markers.data(), int32_t(markers.size()));
    flags = (flags & ~(kModelFlagMerged | kModelFlagOwnParts)) | kModelFlagCloneOf | kModelFlagClone;
    if (options & 1u) {
        r->parts = nullptr;
        r->modelParts = nullptr;
        r->partCount = 0;
        if (source->partCount > 0) {
            r->parts = new (std::nothrow) ModelInstancePart[size_t(source->partCount)];
            r->modelParts = new (std::nothrow) ModelPart[size_t(source->partCount)];
            if (!r->parts || !r->modelParts) {
                delete[] r->parts;
                delete[] r->modelParts;
                r->parts = nullptr;
                r->modelParts = nullptr;
                StoreModelFlags(r, flags);
                r->animation = ModelAnimationBlock();
                DeleteModelInstance(clone);
                return 0;
            }
            r->partCount = r->partCapacity = source->partCount;
            for (int32_t i = 0; i < source->partCount; ++i) {
                r->modelParts[i] = source->modelParts[i];
                CopyModelPartRenderRecord(r->parts[i].render, source->parts[i].render);
                r->parts[i].probeNumber = source->parts[i].probeNumber;
                r->parts[i].probeKey = source->parts[i].probeKey;
                // A clone's own parts hold their own texture references.
                for (int32_t t : r->modelParts[i].textures)
                    if (t > 0) KLTextureManager::AddRef(t);
                GiveOwnAnimationState(r->modelParts[i], r->parts[i].render.material);
            }
            for (int32_t i = 0; i < r->partCount; ++i) SyncModelPartRenderData(r, i);
        }
        flags |= kModelFlagOwnParts;
    }
    StoreModelFlags(r, flags);
    ModelAnimationBlock& a = r->animation;
    a.heapBlock = nullptr;
    a.skeletonBlock = CopyBlock(source->animation.skeletonBlock, source->animation.skeletonBlockSize);
    if (a.skeletonBlock && a.skeletonBlockSize >= 36) {
        uint32_t bones = LoadLE32(a.skeletonBlock + 16), at = LoadLE32(a.skeletonBlock + 36);
        Matrix4 identity;
        Matrix4Identity(identity);
        for (uint32_t i = 0; i < bones && uint64_t(at) + 64ull * (i + 1) <= a.skeletonBlockSize; ++i)
            std::memcpy(a.skeletonBlock + at + 64 * i, &identity, 64);
    }
    a.boneNames = CopyBlock(source->animation.boneNames, source->animation.boneNamesSize);
    a.companionBlock = CopyBlock(source->animation.companionBlock, source->animation.companionBlockSize);
    // The copied link word names the source's state: the clone gets a state of its own, or none.
    const bool animated = a.boneNames && a.boneNamesSize >= 4 && LoadLE32(a.boneNames) != 0;
    if (animated) StoreLE32(a.boneNames, 0);
    if (animated && g_ModelAnimationHooks.linkClone) g_ModelAnimationHooks.linkClone(clone, handle);
    PublishModelInstance(clone);
    r->decals = ModelDecalBlock();
    r->followsCamera = 0;
    return clone;
}

void ReleaseModelInstanceResources(ModelInstanceRecord* r, uint32_t flags) {
    if (!r) return;
    // An instance drawn at several places owns only its list of placements.
    if (r->placements) {
        delete[] r->placements;
        r->placements = nullptr;
        r->placementCount = 0;
        return;
    }
    FreeModelOwnPartDraws(r);
    ReleaseModelFlarePoints(r);
    if (flags & kModelFlagTransparent) {
        // The transparency list's instance keeps its buffers and parts.
    } else if (flags & kModelFlagCloneOf) {
        // A clone's buffers are its source's; only parts of its own are freed.
        if (flags & kModelFlagOwnParts) {
            ReleaseModelPartTextures(r);
            FreeModelParts(r);
        }
        r->parts = nullptr;
        r->modelParts = nullptr;
        r->partCount = 0;
        r->vertexBuffer = nullptr;
        r->indexBuffer = nullptr;
        r->skinVertexBuffer = nullptr;
    } else {
        // Device objects go under the frame lock, which is always taken before the table lock: the table lock is
        // left as often as it is held and taken again after the frame lock.
        int32_t held = GetModelInstanceTableNesting();
        for (int32_t i = 0; i < held; ++i) UnlockModelInstanceTable();
        GlobalFrameLock.Enter();
        for (int32_t i = 0; i < held; ++i) LockModelInstanceTable();
        ReleaseModelInstanceBuffers(r);
        if (r->dynamicMesh) {
            ReleaseDynamicBuffers(r->dynamicMesh);
            delete r->dynamicMesh;
            r->dynamicMesh = nullptr;
        }
        GlobalFrameLock.Leave();
        FreeModelParts(r);
    }
    if (r->releaseCallback) {
        auto callback = r->releaseCallback;
        r->releaseCallback = nullptr;
        callback(ModelInstanceHandleFromRecord(r));
    }
    delete[] r->animation.skeletonBlock;
    delete[] r->animation.boneNames;
    delete[] r->animation.companionBlock;
    r->animation = ModelAnimationBlock();
}

ModelInstanceHandle InitEmptyModelInstance(ModelInstanceHandle handle, int32_t partCount, int32_t vertexCount,
                                           int32_t indexCount, uint32_t materialFlags, uint32_t modelId) {
    if (handle <= 0 || partCount < 1 || vertexCount < 0 || indexCount < 0) return 0;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r && !(r = ResolveModelInstance(handle)) ) return 0;
    if (ModelRecordIndexOf(r) == 0) return 0;
    uint32_t mirror = r->flags;
    r->~ModelInstanceRecord();
    new (r) ModelInstanceRecord();
    r->flags = mirror;
    r->creationWords[2] = 2;
    r->scale = {1.0f, 1.0f, 1.0f, 1.0f};
    StoreModelFlags(r, 0x10002u);
    r->userWord = 0xFFFFFFFFu;
    r->opacity = 1.0f;
    r->enabled = 1;
    r->lodDistance = kLodSentinel;
    r->modelKey = modelId;
    r->nameHash = modelId;
    r->forward = {1.0f, 0.0f, 0.0f, 0.0f};
    r->up = {0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) r->boxMin[i] = kLodSentinel, r->boxMax[i] = -kLodSentinel;
    r->lastSignificantPosition = kPositionSentinel;
    r->sentinel = kPositionSentinel;
    if (!AllocateModelParts(r, partCount)) return 0;
    // Appended parts fill the array one by one.
    r->partCount = 0;
    r->formatFlags = materialFlags | kVfPosition | kVfNormal;
    r->fvf = GetVertexFvf(r->formatFlags);
    r->stride = GetVertexStride(r->formatFlags);
    std::vector<uint8_t> vertices(size_t(vertexCount) * r->stride);
    std::vector<uint16_t> indices(static_cast<size_t>(indexCount), uint16_t(0));
    if (!MakeBuffers(r, vertices, indices)) {
        ReleaseModelInstanceBuffers(r);
        FreeModelParts(r);
        return 0;
    }
    return handle;
}

ModelInstanceHandle CreateModelInstanceFromSceneMesh(const SceneMeshRecord& mesh, const char* name) {
    if (!mesh.positions || !mesh.parts || mesh.partCount < 1) return 0;
    // The image is sized up front and refused when it would not fit the scratch.
    const uint64_t need = kSceneMeshHeaderSize + 48 + uint64_t(mesh.partCount) * kPlainPartSize +
                          uint64_t(mesh.vertexCount) * 40 + uint64_t(mesh.indexCount) * 2 +
                          uint64_t(mesh.vertexCount) * 24 + uint64_t(mesh.partCount) * kPartSkinRecordSize + 8 +
                          28 + uint64_t(mesh.boneCount) * 132;
    if (need > kSceneMeshScratchBytes) {
        ConsolePrint("Model: %s - scene mesh of %u vertices needs %llu bytes, more than the %zu-byte scratch\n",
                     name ? name : "?", mesh.vertexCount, (unsigned long long)need, kSceneMeshScratchBytes);
        return 0;
    }
    ModelFileData d;
    d.form = kModelFormPlain;
    d.headerSize = kSceneMeshHeaderSize;
    d.hasPivot = true;
    for (int i = 0; i < 3; ++i) d.pivot[i] = mesh.centre[i];
    d.userWord = 0;
    d.skinKind = 0;
    for (int i = 0; i < 3; ++i) d.boxMin[i] = 1e30f, d.boxMax[i] = -1e30f;
    d.vertices.resize(mesh.vertexCount);
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const float* p = mesh.positions + 3 * i;
        ModelFileVertex& v = d.vertices[i];
        // The mesh's (x, z, y) order written Z up, in hundredths.
        v.position[0] = 100.0f * p[0];
        v.position[1] = -100.0f * p[1];
        v.position[2] = 100.0f * p[2];
        for (int k = 0; k < 3; ++k) {
            if (v.position[k] < d.boxMin[k]) d.boxMin[k] = v.position[k];
            if (v.position[k] > d.boxMax[k]) d.boxMax[k] = v.position[k];
        }
        if (mesh.normals) std::memcpy(v.normal, mesh.normals + 3 * i, 12);
        v.colour = 0xFFFFFFFFu;
        v.paletteIndex = 0xFF000000u;
        if (mesh.uvs) v.uv0[0] = mesh.uvs[2 * i], v.uv0[1] = 1.0f - mesh.uvs[2 * i + 1];
    }
    d.indices.assign(mesh.indices, mesh.indices + (mesh.indices ? mesh.indexCount : 0));
    for (uint32_t i = 0; i < mesh.partCount; ++i) {
        const SceneMeshPart& sp = mesh.parts[i];
        ModelFilePart p;
        p.vertexCount = sp.vertexCount;
        p.firstIndex = sp.firstIndex;
        p.primitives = sp.primitives;
        p.renderFlags = 1;
        p.diffuse = sp.diffuse ? sp.diffuse : "";
        p.chrome.name = sp.chrome ? sp.chrome : "";
        p.bump.name = sp.bump ? sp.bump : "";
        p.chromeAmount = p.chrome.name.empty() ? 0.0f : sp.chromeAmount;
        p.uv[0][0] = 0.0f, p.uv[0][1] = 1.0f, p.uv[0][2] = 1.0f, p.uv[0][3] = -1.0f;
        for (float& f : p.uv[1]) f = 0.0f;
        if (mesh.skin && mesh.partSkins) std::memcpy(p.partSkin, mesh.partSkins + i * kPartSkinRecordSize, kPartSkinRecordSize);
        d.parts.push_back(p);
    }
    if (mesh.skin) {
        // Prepared skin: registers back to bone numbers; a bone without weight repeats the first bone.
        d.skinKind = kPreparedSkinKind;
        d.skin.resize(mesh.vertexCount);
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
            const ModelFileSkinRecord& in = mesh.skin[i];
            ModelFileSkinRecord& out = d.skin[i];
            for (int k = 0; k < 4; ++k) {
                out.bones[k] = in.bones[k] ? uint16_t((in.bones[k] - 9) / 3) : 0;
                out.weights[k] = in.weights[k];
            }
            for (int k = 1; k < 4; ++k)
                if (in.weights[k] == 0.0f) out.bones[k] = out.bones[0];
        }
        // Head (link word, bone count, load offset and scale, which the reader fills), then 132 bytes a bone.
        d.boneNameBlock.assign(28 + size_t(mesh.boneCount) * 132, 0);
        StoreLE32(d.boneNameBlock.data() + 4, mesh.boneCount);
        for (uint32_t b = 0; b < mesh.boneCount && mesh.boneNames; ++b)
            std::memcpy(d.boneNameBlock.data() + 28 + b * 132, mesh.boneNames[b], strnlen(mesh.boneNames[b], 128));
    }
    std::vector<uint8_t> image = WritePlainModelFile(d);
    ModelLoadRequest q;
    q.data = image.data();
    q.size = image.size();
    q.name = name ? name : "";
    return ReadPlainModel(q);
}
