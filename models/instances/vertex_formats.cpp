#include "models/instances/vertex_formats.h"

#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "app/engine_frame.h"
#include "models/instances/model_parts.h"
#include "platform/gfx/gfx_types.h"
#include "render/batch/batch_services.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/scene/model_part_render_record.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"

uint32_t g_DynamicBufferBytes = 0, g_DynamicBufferFailedBytes = 0;
int32_t g_OutOfBufferMemory = 0;
uint32_t g_ModelIndexBufferUsageBits = 0;
SortedDrawList g_SortedDrawList;
int32_t g_SortedSubmissionSuppressed = 0;

namespace {

CriticalSection g_dynamicLock, g_vertexReadLock, g_indexReadLock;

// The ten declarations in the order of the choice.
enum : int32_t {
    kDeclSkinPalette, kDeclSkinPaletteTangent, kDeclSkin, kDeclSkinTangent, kDeclTangent, kDeclTangentTex2,
    kDeclColour, kDeclPosition, kDeclTex2, kDeclTex1, kDeclCount
};
const uint32_t kDeclFlags[kDeclCount] = {
    kVfPosition | kVfNormal | kVfTex1 | kVfSkin | kVfPalette,
    kVfPosition | kVfNormal | kVfTex1 | kVfTangent | kVfSkin | kVfPalette,
    kVfPosition | kVfNormal | kVfTex1 | kVfSkin,
    kVfPosition | kVfNormal | kVfTex1 | kVfTangent | kVfSkin,
    kVfPosition | kVfNormal | kVfTex1 | kVfTangent,
    kVfPosition | kVfNormal | kVfTex2 | kVfTangent,
    kVfPosition | kVfNormal | kVfTex1 | kVfColour,
    kVfPosition,
    kVfPosition | kVfNormal | kVfTex2,
    kVfPosition | kVfNormal | kVfTex1,
};
KLVertexFormat* g_declarations[kDeclCount] = {};
uint32_t g_declarationGeneration = 0;  // the format table's: a released table's entries are other formats now

int32_t DeclarationIndex(uint32_t f) {
    if (f & kVfSkin) {
        if (f & kVfPalette) return (f & kVfTangent) ? kDeclSkinPaletteTangent : kDeclSkinPalette;
        return (f & kVfTangent) ? kDeclSkinTangent : kDeclSkin;
    }
    // The palette bit counts only with the skin bit.
    if (f & kVfTangent) return (f & kVfTex2) ? kDeclTangentTex2 : kDeclTangent;
    if (f & kVfColour) return kDeclColour;
    if (!(f & kVfNormal)) return kDeclPosition;
    return (f & kVfTex2) ? kDeclTex2 : kDeclTex1;
}

void Put(uint8_t*& p, const void* v, size_t n) {
    std::memcpy(p, v, n);
    p += n;
}
void Get(const uint8_t*& p, void* v, size_t n) {
    std::memcpy(v, p, n);
    p += n;
}

void Grow(Vec4& min, Vec4& max, const float p[3]) {
    if (p[0] < min.x) min.x = p[0];
    if (p[1] < min.y) min.y = p[1];
    if (p[2] < min.z) min.z = p[2];
    if (p[0] > max.x) max.x = p[0];
    if (p[1] > max.y) max.y = p[1];
    if (p[2] > max.z) max.z = p[2];
}

// Locks a buffer of at least `bytes` bytes for reading.
template <class Buffer, class... A>
uint8_t* LockForRead(Buffer* b, uint64_t bytes, A... extra) {
    if (!b || b->GetLength() < bytes) return nullptr;
    void* data = nullptr;
    if (b->Lock(&data, extra..., kGfxLockReadOnly) != kGfxOk) return nullptr;
    return static_cast<uint8_t*>(data);
}

// The draw path's layout choice: parts whose geometry names its flags take them; others keep the geometry's own
// declaration.
void ChooseModelVertexLayout(uint32_t, KLPartDrawBlock& draw) {
    if (draw.geometry && draw.geometry->formatFlags) {
        SelectVertexDeclaration(draw.geometry->formatFlags, draw);
        return;
    }
    draw.layoutFlags = 0;
    draw.vertexLayout = draw.geometry ? draw.geometry->vertexFormat : nullptr;
}

}  // namespace

uint32_t GetVertexStride(uint32_t f) {
    uint32_t s = (f & kVfTex1) ? 32u : 24u;
    if (f & kVfTex2) s += 16;
    if (f & kVfTangent) s += 16;
    if (f & kVfSkin) s += 24;
    if (f & kVfPalette) s += 4;
    if (f & kVfColour) s += 4;
    return s;
}

uint32_t GetVertexFvf(uint32_t f) {
    uint32_t fvf = 0x12u;
    if (f & kVfTex1) fvf = (f & kVfTangent) ? 0x80212u : 0x112u;
    else if (f & kVfTex2) fvf = (f & kVfTangent) ? 0xA0212u : 0x20112u;
    if (f & kVfSkin) fvf |= 0xCu;
    return fvf;
}

uint32_t NormaliseVertexFlags(uint32_t f) {
    if (!(f & (kVfTex1 | kVfTex2))) f |= kVfTex1;
    if ((f & kVfSkin) && (f & kVfTex2)) f = (f & ~kVfTex2) | kVfTex1;
    return f;
}

KLVertexFormat* SelectVertexDeclaration(uint32_t flags) {
    int32_t i = DeclarationIndex(flags);
    return i < 0 ? nullptr : g_declarations[i];
}

void SelectVertexDeclaration(uint32_t flags, KLPartDrawBlock& description) {
    description.layoutFlags = flags;
    description.vertexLayout = SelectVertexDeclaration(flags);
}

int InitModelVertexDeclarations() {
    BatchServiceHooks.chooseVertexLayout = ChooseModelVertexLayout;
    // Built only on a device; a declaration the device refused is made again on the next start.
    if (!MainDevice.device) return 0;
    if (g_declarationGeneration != GetVertexFormatGeneration()) {
        g_declarationGeneration = GetVertexFormatGeneration();
        for (KLVertexFormat*& d : g_declarations) d = nullptr;
    }
    int ok = 1;
    for (int32_t i = 0; i < kDeclCount; ++i) {
        if (g_declarations[i] && g_declarations[i]->declaration) continue;
        if (!AddStandardVertexElements(kDeclFlags[i])) {
            ok = 0;
            continue;
        }
        g_declarations[i] = EndVertexFormat();
        if (!g_declarations[i] || !g_declarations[i]->declaration) ok = 0;
    }
    return ok;
}

int SetVertexDeclarationForFormat(uint32_t flags) {
    KLVertexFormat* f = SelectVertexDeclaration(flags);
    if (!f || !f->declaration || !MainDevice.device) return 0;
    return BindMainVertexDeclaration(f->declaration) == kGfxOk ? 1 : 0;
}

void ReleaseModelVertexDeclarations() {
    if (BatchServiceHooks.chooseVertexLayout == ChooseModelVertexLayout) BatchServiceHooks.chooseVertexLayout = nullptr;
    for (KLVertexFormat*& d : g_declarations) d = nullptr;
}

void PackVertices(const FullVertex* src, uint8_t** cursor, Vec4& min, Vec4& max, int32_t count, uint32_t f) {
    uint8_t* p = *cursor;
    for (int32_t i = 0; i < count; ++i) {
        const FullVertex& v = src[i];
        Put(p, v.position, 12);
        Put(p, v.normal, 12);
        if (f & kVfTex1) Put(p, v.uv0, 8);
        if (f & kVfTex2) {
            Put(p, v.uv0, 8);
            Put(p, v.uv1, 8);
        }
        if (f & kVfColour) Put(p, &v.colour, 4);
        if (f & kVfTangent) Put(p, v.tangent, 16);
        if (f & kVfSkin) {
            // Non-zero weights first with their bones; a zero weight's bone is written as 0.
            int16_t bones[4] = {};
            float weights[4] = {};
            int n = 0;
            for (int k = 0; k < 4; ++k)
                if (v.weights[k] != 0.0f) {
                    bones[n] = v.bones[k];
                    weights[n++] = v.weights[k];
                }
            Put(p, bones, 8);
            Put(p, weights, 16);
        }
        if (f & kVfPalette) {
            uint16_t words[2] = {uint16_t(v.paletteIndex), 0};
            Put(p, words, 4);
        }
        Grow(min, max, v.position);
    }
    *cursor = p;
}

void UnpackVertex(const uint8_t* p, uint32_t f, FullVertex& v) {
    std::memset(&v, 0, sizeof v);
    Get(p, v.position, 12);
    Get(p, v.normal, 12);
    if (f & kVfTex1) Get(p, v.uv0, 8);
    if (f & kVfTex2) {
        Get(p, v.uv0, 8);
        Get(p, v.uv1, 8);
    }
    if (f & kVfColour) Get(p, &v.colour, 4);
    if (f & kVfTangent) Get(p, v.tangent, 16);
    if (f & kVfSkin) {
        Get(p, v.bones, 8);
        Get(p, v.weights, 16);
    }
    if (f & kVfPalette) {
        uint16_t words[2];
        Get(p, words, 4);
        v.paletteIndex = words[0];
    }
}

int PackMeshVertices(uint8_t* destination, Vec4& max, uint32_t f, int32_t count, const MeshVertex* source, Vec4& min) {
    if ((f & (kVfColour | kVfSkin | kVfPalette)) || (f & (kVfPosition | kVfNormal)) != (kVfPosition | kVfNormal)) {
        ConsolePrint("PackMeshVertices: format 0x%X is not a mesher format\n", f);
        return 0;
    }
    uint8_t* p = destination;
    for (int32_t i = 0; i < count; ++i) {
        FullVertex v = {};
        std::memcpy(v.position, source[i].position, 12);
        std::memcpy(v.normal, source[i].normal, 12);
        std::memcpy(v.uv0, source[i].uv0, 8);
        std::memcpy(v.uv1, source[i].uv1, 8);
        std::memcpy(v.tangent, source[i].tangent, 16);
        PackVertices(&v, &p, min, max, 1, f);
    }
    return 1;
}

uint32_t PackSortedBoneIndices(const int16_t bones[4], const float weights[4]) {
    uint8_t used[4];
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (weights[k] != 0.0f) used[n++] = uint8_t(bones[k]);
    if (n <= 1) return 0;
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && used[j - 1] > used[j]; --j) std::swap(used[j - 1], used[j]);
    uint32_t word = 0;
    for (int i = 0; i < n; ++i) word |= uint32_t(used[i]) << (8 * i);
    return word;
}

namespace {
template <class Out>
int ReadVertices(ModelInstanceHandle handle, Out&& out) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->vertexBuffer || r->stride == 0) return 0;
    ScopedLock lock(g_vertexReadLock);
    uint8_t* data = LockForRead(r->vertexBuffer, uint64_t(r->vertexCount) * r->stride);
    if (!data) return 0;
    for (int32_t i = 0; i < r->vertexCount; ++i) out(i, data + size_t(i) * r->stride, r->formatFlags);
    r->vertexBuffer->Unlock();
    return 1;
}
}  // namespace

int GetModelInstanceVertexPositions(ModelInstanceHandle handle, Vec4* out) {
    return ReadVertices(handle, [&](int32_t i, const uint8_t* p, uint32_t) {
        std::memcpy(&out[i].x, p, 4);
        std::memcpy(&out[i].y, p + 4, 4);
        std::memcpy(&out[i].z, p + 8, 4);
    });
}

int GetModelInstanceVertices(ModelInstanceHandle handle, FullVertex* out) {
    return ReadVertices(handle, [&](int32_t i, const uint8_t* p, uint32_t f) { UnpackVertex(p, f, out[i]); });
}

int GetModelInstanceIndices(ModelInstanceHandle handle, uint16_t* out) {
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->indexBuffer) return 0;
    {
        ScopedLock lock(g_indexReadLock);
        uint8_t* data = LockForRead(r->indexBuffer, uint64_t(r->indexCount) * 2u, uint32_t(r->indexCount) * 2u);
        if (!data) return 0;
        if (r->indexCount > 0) std::memcpy(out, data, size_t(r->indexCount) * 2u);
        r->indexBuffer->Unlock();
    }
    for (int32_t k = 0; r->modelParts && k < r->partCount; ++k) {
        const ModelPart& p = r->modelParts[k];
        uint64_t start = PartStartIndex(p), n = PartIndexCount(p);
        // A part whose range runs past the index block offsets only what is there.
        for (uint64_t i = start; i < start + n && i < uint64_t(r->indexCount); ++i)
            out[i] = uint16_t(out[i] + PartFirstVertex(p));
    }
    return 1;
}

VLVertexBuffer* CreateModelVertexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool) {
    VLVertexBuffer* b = nullptr;
    if (VLCreateVertexBuffer(size, usage, format, pool, &b) != kGfxOk) return nullptr;
    return b;
}

VLIndexBuffer* CreateModelIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool) {
    VLIndexBuffer* b = nullptr;
    if (VLCreateIndexBuffer(size, usage | g_ModelIndexBufferUsageBits, format, pool, &b) != kGfxOk) return nullptr;
    return b;
}

void ReleaseVertexBufferRef(VLVertexBuffer* buffer) {
    if (buffer) buffer->Release();
}
void ReleaseIndexBufferRef(VLIndexBuffer* buffer) {
    if (buffer) buffer->Release();
}

void ReleaseModelInstanceBuffers(ModelInstanceRecord* r) {
    if (!r) return;
    if (r->vertexBuffer) SetCurrentStream0Buffer(nullptr);
    ReleaseVertexBufferRef(r->vertexBuffer);
    ReleaseIndexBufferRef(r->indexBuffer);
    ReleaseVertexBufferRef(r->skinVertexBuffer);
    r->vertexBuffer = nullptr;
    r->indexBuffer = nullptr;
    r->skinVertexBuffer = nullptr;
}

int WriteModelInstanceVertices(ModelInstanceRecord* r, int32_t position, int32_t count, const void* data) {
    if (!r || !r->vertexBuffer || position < 0 || count < 0 || r->stride == 0) return 0;
    uint64_t end = (uint64_t(position) + uint64_t(count)) * r->stride;
    if (end > r->vertexBuffer->GetLength()) return 0;
    ScopedLock lock(g_dynamicLock);
    void* p = nullptr;
    if (r->vertexBuffer->Lock(&p, 0) != kGfxOk) return 0;
    std::memcpy(static_cast<uint8_t*>(p) + size_t(position) * r->stride, data, size_t(count) * r->stride);
    r->vertexBuffer->Unlock();
    return 1;
}

int WriteModelInstanceIndices(ModelInstanceRecord* r, int32_t position, int32_t count, const uint16_t* data) {
    if (!r || !r->indexBuffer || position < 0 || count < 0) return 0;
    uint64_t end = (uint64_t(position) + uint64_t(count)) * 2u;
    if (end > r->indexBuffer->GetLength()) return 0;
    ScopedLock lock(g_dynamicLock);
    void* p = nullptr;
    if (r->indexBuffer->Lock(&p, 0, 0) != kGfxOk) return 0;
    std::memcpy(static_cast<uint8_t*>(p) + size_t(position) * 2u, data, size_t(count) * 2u);
    r->indexBuffer->Unlock();
    return 1;
}

int AppendModelInstancePart(ModelInstanceHandle handle, int32_t vertexCount, const void* vertices, uint32_t flags,
                            int32_t indexCount, const uint16_t* indices, const int32_t textures[4], uint32_t value) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || !r->modelParts || r->partCount >= r->partCapacity || vertexCount < 0 || indexCount < 0) return 0;
    if (!WriteModelInstanceVertices(r, r->vertexCount, vertexCount, vertices)) return 0;
    if (!WriteModelInstanceIndices(r, r->indexFill, indexCount, indices)) return 0;
    int32_t index = r->partCount++;
    ModelPart& p = r->modelParts[index];
    p = ModelPart();
    p.drawFlags = kPartDrawStrip;
    p.materialKind = 1;
    p.scalars[0] = 120.0f;
    p.scalars[1] = 1.0f;
    p.vector[0] = p.vector[1] = p.vector[2] = 1.0f;
    p.materialFlags = flags;
    p.value = value;
    p.firstVertex = uint32_t(r->vertexCount) & kPartRangeMask;
    p.vertexCount = uint32_t(vertexCount) & kPartRangeMask;
    r->vertexCount += vertexCount;
    p.startIndex = uint32_t(r->indexFill) & kPartRangeMask;
    p.primitives = uint32_t(indexCount);
    r->indexFill += indexCount;
    for (int k = 0; k < 4; ++k) p.textures[k] = textures ? textures[k] : 0;
    if (KLTextureEntry* e = KLTextureManager::GetEntry(p.textures[kPartTexDiffuse])) {
        KLTextureAnimation* a = e->animation;
        if (a && a->rate >= 1.0f && a->frameCount > 0) {
            p.frameTime = uint8_t(a->rate > 255.0f ? 255.0f : a->rate);
            p.frameCount = uint8_t(a->frameCount > 255 ? 255 : a->frameCount);
            p.textures[kPartTexDiffuse] = a->frames[0];
        }
    }
    for (int k = 0; k < 4; ++k) {
        KLTextureEntry* e = KLTextureManager::GetEntry(p.textures[k]);
        if (e && !(e->flags & kTexShared)) KLTextureManager::AddRef(p.textures[k]);
    }
    SyncModelPartRenderData(r, index);
    return 1;
}

void ReleaseDynamicBuffers(ModelDynamicMesh* ring) {
    if (!ring) return;
    for (int32_t i = 0; i < kDynamicRingSlots; ++i) {
        ReleaseVertexBufferRef(ring->vertexSlots[i]);
        ReleaseIndexBufferRef(ring->indexSlots[i]);
        ring->vertexSlots[i] = nullptr;
        ring->indexSlots[i] = nullptr;
    }
    ring->vertexBuffer = nullptr;
    ring->indexBuffer = nullptr;
    ring->frame = 0;
}

void ClearDynamicBufferSlots(ModelDynamicMesh* ring) {
    if (!ring) return;
    for (int32_t i = 0; i < kDynamicRingSlots; ++i) {
        ring->vertexSlots[i] = nullptr;
        ring->indexSlots[i] = nullptr;
    }
}

namespace {
// The slot's buffer, re-made when its size changed; null (counted as a failure) when it cannot be made.
template <class Buffer, class Make>
Buffer* SlotBuffer(Buffer*& slot, uint32_t& slotBytes, uint32_t bytes, Make&& make) {
    if (slot && slotBytes == bytes) return slot;
    if (slot) {
        g_DynamicBufferBytes -= slotBytes;
        slot->Release();
        slot = nullptr;
    }
    g_DynamicBufferBytes += bytes;
    slot = make(bytes);
    if (!slot) {
        g_DynamicBufferBytes -= bytes;
        g_DynamicBufferFailedBytes += bytes;
        g_OutOfBufferMemory = 1;
        return nullptr;
    }
    slotBytes = bytes;
    return slot;
}
}  // namespace

int OpenDynamicMeshBuffers(ModelDynamicMesh* ring, void** vertexLock, void** indexLock) {
    if (!LockDynamicMeshBuffers(ring, vertexLock, indexLock)) return 0;
    g_dynamicLock.Leave();
    return 1;
}

void CloseDynamicMeshBuffers(ModelDynamicMesh* ring) {
    g_dynamicLock.Enter();
    UnlockDynamicMeshBuffers(ring);
}

int LockDynamicMeshBuffers(ModelDynamicMesh* ring, void** vertexLock, void** indexLock) {
    if (vertexLock) *vertexLock = nullptr;
    if (indexLock) *indexLock = nullptr;
    if (!ring) return 0;
    if (ring->vertexCount <= 0 || ring->stride <= 0) {
        ConsolePrint("LockDynamicMeshBuffers: a mesh of %d vertices of %d bytes cannot be locked\n", ring->vertexCount,
                     ring->stride);
        return 0;
    }
    int32_t size = ring->slotCount > 0 ? ring->slotCount : 1;
    if (size > kDynamicRingSlots) size = kDynamicRingSlots;
    int32_t slot = ring->position < size && ring->position >= 0 ? ring->position : 0;
    g_dynamicLock.Enter();
    if (vertexLock) {
        uint32_t bytes = uint32_t(ring->vertexCount) * uint32_t(ring->stride);
        VLVertexBuffer* b = SlotBuffer(ring->vertexSlots[slot], ring->vertexSlotBytes[slot], bytes, [](uint32_t n) {
            return CreateModelVertexBuffer(n, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault);
        });
        if (!b || b->Lock(vertexLock, kGfxLockDiscard) != kGfxOk) {
            *vertexLock = nullptr;
            g_dynamicLock.Leave();
            return 0;
        }
        ring->vertexBuffer = b;
        ring->lockState |= 1u;
    }
    if (ring->hasIndices && indexLock) {
        uint32_t bytes = uint32_t(ring->indexCount) * ((ring->meshFlags & 8u) ? 4u : 2u);
        const bool wide = (ring->meshFlags & 8u) != 0;
        VLIndexBuffer* b = SlotBuffer(ring->indexSlots[slot], ring->indexSlotBytes[slot], bytes, [wide](uint32_t n) {
            return CreateModelIndexBuffer(n, kGfxUsageDynamic | kGfxUsageWriteOnly, wide ? 102u : kGfxFmtIndex16,
                                          kGfxPoolDefault);
        });
        if (!b || b->Lock(indexLock, 0, kGfxLockDiscard) != kGfxOk) {
            *indexLock = nullptr;
            if (ring->lockState & 1u) {
                ring->vertexBuffer->Unlock();
                ring->lockState &= ~1u;
            }
            if (vertexLock) *vertexLock = nullptr;
            g_dynamicLock.Leave();
            return 0;
        }
        ring->indexBuffer = b;
        ring->lockState |= 2u;
    }
    ring->frame = 1;
    ring->position = slot + 1 >= size ? 0 : slot + 1;
    return 1;
}

void UnlockDynamicMeshBuffers(ModelDynamicMesh* ring) {
    if (ring) {
        if ((ring->lockState & 1u) && ring->vertexBuffer) ring->vertexBuffer->Unlock();
        if (ring->hasIndices && (ring->lockState & 2u) && ring->indexBuffer) ring->indexBuffer->Unlock();
        ring->lockState = 0;
    }
    g_dynamicLock.Leave();
}

int InitSortedDrawList(int32_t capacity) {
    delete[] g_SortedDrawList.pool;
    g_SortedDrawList = SortedDrawList();
    if (capacity <= 0) return 0;
    g_SortedDrawList.pool = new (std::nothrow) SortedDrawNode[size_t(capacity)];
    if (!g_SortedDrawList.pool) return 0;
    g_SortedDrawList.capacity = capacity;
    return 1;
}

void ClearSortedDrawList() {
    g_SortedDrawList.head = nullptr;
    g_SortedDrawList.count = 0;
}

void InsertSortedNode(SortedDrawNode* node) {
    SortedDrawNode** at = &g_SortedDrawList.head;
    while (*at && (*at)->key > node->key) at = &(*at)->next;
    node->next = *at;
    *at = node;
}

SortedDrawNode* NewSortedNode() {
    SortedDrawList& l = g_SortedDrawList;
    if (!l.pool && !InitSortedDrawList(kSortedDrawListDefaultCapacity)) return nullptr;
    if (l.count >= l.capacity) {
        MarkSortedListOverflow();
        return nullptr;
    }
    SortedDrawNode* n = &l.pool[l.count++];
    *n = SortedDrawNode();
    return n;
}

void QueueInstanceForSortedDraw(ModelInstanceHandle handle, float key) {
    if (handle <= 0) return;
    SortedDrawNode* n = NewSortedNode();
    if (!n) return;
    n->key = key;
    n->kind = 4;
    n->handle = handle;
    InsertSortedNode(n);
}

void QueueFlareForSortedDraw(const Vec4& position, const uint32_t words[4], float value, float key) {
    SortedDrawNode* n = NewSortedNode();
    if (!n) return;
    n->key = key;
    n->kind = 2;
    n->position = position;
    for (int i = 0; i < 4; ++i) n->words[i] = words ? words[i] : 0;
    n->value = value;
    InsertSortedNode(n);
}

void QueueModelInstanceForSortedDraw(ModelInstanceRecord* record, uint32_t partMask, float opacity,
                                     const Matrix4& matrix, uint32_t flags, float key) {
    if (!record) return;
    if (flags & 0x4u) key = 1e24f;
    else if (GetModelFlags(record) & 0x2000000u) key = 1e23f;
    uint32_t word = (flags & 0x00FFFFFFu) | (uint32_t(int32_t(opacity * 255.0f)) & 0xFFu) << 24;
    auto queue = [&](ModelInstanceRecord* r, uint32_t mask) {
        SortedDrawNode* n = NewSortedNode();
        if (!n) return;
        n->key = key;
        n->kind = 1;
        n->record = r;
        n->partMask = mask;
        n->matrix = matrix;
        n->flags = word;
        InsertSortedNode(n);
    };
    queue(record, partMask);
    for (int32_t i = 0; i < record->childCount && i < kMaxMergedChildren; ++i)
        queue(ResolveModelInstance(ModelInstanceHandle(record->children[i])), 0xFFFFFFFFu);
}

void MarkSortedListOverflow() { g_SortedDrawList.overflow = 1; }

namespace {
constexpr int32_t kUniqueIdMax = 256;
int32_t g_uniqueIds[kUniqueIdMax] = {};
int32_t g_uniqueIdCount = 1;
}  // namespace

void ResetUniqueIdList() {
    g_uniqueIds[0] = 0;
    g_uniqueIdCount = 1;
}

int32_t AddUniqueId(int32_t id) {
    if (id < 0) return id;
    for (int32_t i = 0; i < g_uniqueIdCount; ++i)
        if (g_uniqueIds[i] == id) return i;
    if (g_uniqueIdCount >= kUniqueIdMax) return 0;
    g_uniqueIds[g_uniqueIdCount] = id;
    return int32_t(uint32_t(g_uniqueIdCount++) | 0x80000000u);
}

const int32_t* GetUniqueIdList(int32_t* count) {
    if (count) *count = g_uniqueIdCount;
    return g_uniqueIds;
}
