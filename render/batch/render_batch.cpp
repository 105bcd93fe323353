#include "render/batch/render_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "app/engine_frame.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"

GfxRect SharedScissorRect = {0, 0, 0, 0};
int32_t BatchStateElision = 1;

namespace {

constexpr uint32_t kSamplerMipLodBias = kGfxSampMipLodBias;
constexpr uint32_t kMaxAppliedSamplerState = 12;

bool IsBlendState(uint32_t state) {
    switch (state) {
    case kGfxRsSrcBlend: case kGfxRsDestBlend: case kGfxRsBlendOp:
    case kGfxRsSrcBlendAlpha: case kGfxRsDestBlendAlpha: case kGfxRsBlendOpAlpha: return true;
    default: return false;
    }
}

bool IsColourWriteState(uint32_t state) {
    return state == kGfxRsColorWriteEnable || state == kGfxRsColorWriteEnable1 || state == kGfxRsColorWriteEnable2 ||
           state == kGfxRsColorWriteEnable3;
}

// ---- state-block tables

struct StateBlockTables {
    KLRenderStateBlock render[kStateBlockTableSize];
    KLSamplerStateBlock sampler[kStateBlockTableSize];
    std::atomic<int32_t> renderCount{0};
    std::atomic<int32_t> samplerCount{0};
    CriticalSection lock;
};

StateBlockTables& Tables() {
    static StateBlockTables tables;
    return tables;
}

template <class Block>
int32_t FindOrAddBlock(const Block& wanted, Block* table, std::atomic<int32_t>& fill) {
    StateBlockTables& t = Tables();
    ScopedLock lock(t.lock);
    const int32_t filled = std::min(fill.load(), kStateBlockTableSize);
    for (int32_t i = 0; i < filled; ++i)
        if (table[i].Equals(wanted)) return i;
    const int32_t index = fill.fetch_add(1);
    if (index < kStateBlockTableSize) {
        table[index] = wanted;
        return index;
    }
    fill.store(kStateBlockTableSize);
    return kStateBlockNone;
}

bool PairLess(const KLRenderStatePair& a, const KLRenderStatePair& b) { return a.state < b.state; }

template <class Block>
bool BlocksEqual(const Block& a, const Block& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.pairs[i].state != b.pairs[i].state || a.pairs[i].value != b.pairs[i].value) return false;
    return true;
}

}  // namespace

int KLRenderStateBlock::Append(uint32_t state, uint32_t value) {
    if (count >= uint32_t(kBatchMaxRenderStates)) return 0;
    pairs[count++] = {state, value};
    return 1;
}
bool KLRenderStateBlock::Equals(const KLRenderStateBlock& other) const { return BlocksEqual(*this, other); }

int KLSamplerStateBlock::Append(uint32_t state, uint32_t value) {
    if (count >= kMaxPairs) return 0;
    pairs[count++] = {state, value};
    return 1;
}
bool KLSamplerStateBlock::Equals(const KLSamplerStateBlock& other) const { return BlocksEqual(*this, other); }

void InitStateBlockTables() {
    StateBlockTables& t = Tables();
    ScopedLock lock(t.lock);
    t.renderCount.store(0);
    t.samplerCount.store(0);
}

int32_t RenderStateBlockCount() { return std::min(Tables().renderCount.load(), kStateBlockTableSize); }
int32_t SamplerStateBlockCount() { return std::min(Tables().samplerCount.load(), kStateBlockTableSize); }

int32_t FindRenderStateBlock(const KLRenderBatch& batch) {
    KLRenderStateBlock block;
    const uint32_t n = std::min(batch.renderStateCount, uint32_t(kBatchMaxRenderStates));
    for (uint32_t i = 0; i < n; ++i) block.Append(batch.renderStates[i].state, batch.renderStates[i].value);
    // Stable, so that of two entries for one state the later still comes later, as it was applied.
    std::stable_sort(block.pairs, block.pairs + block.count, PairLess);
    StateBlockTables& t = Tables();
    return FindOrAddBlock(block, t.render, t.renderCount);
}

int32_t FindSamplerStateBlock(const KLRenderBatch& batch, uint32_t stage) {
    KLSamplerStateBlock block;
    const uint32_t n = std::min(batch.samplerStateCount, uint32_t(kBatchMaxSamplerStates));
    for (uint32_t i = 0; i < n; ++i) {
        const KLSamplerStateEntry& e = batch.samplerStates[i];
        if (e.stage != stage) continue;
        // A block that held only some of the stage's states would let two different lists compare equal.
        if (!block.Append(e.state, e.value)) return kStateBlockNone;
    }
    std::stable_sort(block.pairs, block.pairs + block.count, PairLess);
    StateBlockTables& t = Tables();
    return FindOrAddBlock(block, t.sampler, t.samplerCount);
}

// ---- the batch record

KLRenderBatch::KLRenderBatch() {
    keyId = KLMaterial::NewId();
    keyVersion = 0;
    vertexConstants = &inlineVertexConstants[0][0];
    shaderStamp = 0xFFFFFFFFu;
    sourceTag = {0, nullptr, 0};
    std::memset(clipPlane, 0, sizeof clipPlane);
    std::memset(renderStates, 0, sizeof renderStates);
    std::memset(samplerStates, 0, sizeof samplerStates);
    std::memset(pixelConstants, 0, sizeof pixelConstants);
    std::memset(inlineVertexConstants, 0, sizeof inlineVertexConstants);
    std::memset(pixelBools, 0, sizeof pixelBools);
    std::memset(pixelInts, 0, sizeof pixelInts);
    streamStride = primitiveType = startIndex = numVertices = primitiveCount = 0;
    baseVertexIndex = 0;
    pixelIntCount = 0;
    Reset();
}

KLRenderBatch::~KLRenderBatch() {
    if (VertexConstantsOnHeap()) std::free(vertexConstants);
    vertexConstants = &inlineVertexConstants[0][0];
}

void KLRenderBatch::Reset() {
    for (int32_t& t : textures) t = 0;
    renderStateBlock = kStateBlockUnknown;
    sourceTag.instanceWord = sourceTag.partIndex = 0;
    pixelConstantCount = vertexConstantCount = pixelBoolCount = 0;
    shader = nullptr;
    vertexDeclaration = nullptr;
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
    renderStateCount = samplerStateCount = 0;
    streamIndex = 0;
    listFlags = 0;
    for (int32_t& b : samplerStateBlocks) b = kStateBlockUnknown;
    flags = kBatchDefaultBlend | kBatchDefaultClipPlane;
    for (uint32_t& b : blend) b = kDefaultBlend;
}

float* KLRenderBatch::VertexStorage(uint32_t end) {
    if (end > uint32_t(kBatchHeapVertexRegisters)) return nullptr;
    if (end <= uint32_t(kBatchInlineVertexRegisters) || VertexConstantsOnHeap()) return vertexConstants;
    void* block = std::aligned_alloc(16, size_t(kBatchHeapVertexRegisters) * 16);
    if (!block) return nullptr;
    std::memset(block, 0, size_t(kBatchHeapVertexRegisters) * 16);
    std::memcpy(block, inlineVertexConstants, sizeof inlineVertexConstants);
    vertexConstants = static_cast<float*>(block);
    return vertexConstants;
}

int32_t KLRenderBatch::WriteRegisters(bool vertex, int32_t id, uint32_t offset, const float* values, uint32_t count) {
    if (!shader) return 0;
    const KLShaderConstantTable& table = vertex ? shader->vertexConstants : shader->pixelConstants;
    const int32_t first = table.GetRegister(id, nullptr);
    if (first < 0 || !values) return -1;
    const uint64_t reg = uint64_t(first) + offset;
    const uint64_t end = reg + count;
    float* storage;
    uint32_t* used;
    if (vertex) {
        storage = end <= uint64_t(kBatchHeapVertexRegisters) ? VertexStorage(uint32_t(end)) : nullptr;
        used = &vertexConstantCount;
    } else {
        storage = end <= uint64_t(kBatchPixelRegisters) ? &pixelConstants[0][0] : nullptr;
        used = &pixelConstantCount;
    }
    if (!storage) return -1;
    std::memcpy(storage + reg * 4, values, size_t(count) * 16);
    if (end > *used) *used = uint32_t(end);
    return int32_t(reg);
}

int32_t KLRenderBatch::SetPixelConstants(int32_t id, uint32_t offset, const float* values, uint32_t count) {
    return WriteRegisters(false, id, offset, values, count);
}
int32_t KLRenderBatch::SetPixelMatrix(int32_t id, const Matrix4& m) { return WriteRegisters(false, id, 0, &m.m[0][0], 4); }
int32_t KLRenderBatch::SetVertexConstants(int32_t id, uint32_t offset, const float* values, uint32_t count) {
    return WriteRegisters(true, id, offset, values, count);
}
int32_t KLRenderBatch::SetVertexMatrix(int32_t id, const Matrix4& m) { return WriteRegisters(true, id, 0, &m.m[0][0], 4); }

void KLRenderBatch::SetPixelBool(int32_t id, int32_t value) {
    if (!shader) return;
    uint32_t set = 0;
    const int32_t reg = shader->pixelConstants.GetRegister(id, &set);
    if (reg < 0) return;
    if (set == kGfxRegSetBool && reg < kBatchBoolRegisters) {
        pixelBools[reg] = value ? 1 : 0;
        pixelBoolCount = std::max(pixelBoolCount, uint32_t(reg) + 1);
    } else if (set == kGfxRegSetFloat4 && reg < kBatchPixelRegisters) {
        const float f = value ? 1.0f : 0.0f;
        for (float& c : pixelConstants[reg]) c = f;
        pixelConstantCount = std::max(pixelConstantCount, uint32_t(reg) + 1);
    }
}

void KLRenderBatch::SetPixelIntegers(int32_t id, const int32_t* values, uint32_t count) {
    if (!shader || !values) return;
    const int32_t reg = shader->pixelConstants.GetRegister(id, nullptr);
    if (reg < 0 || uint64_t(reg) + count > uint64_t(kBatchIntRegisters)) return;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t* r = pixelInts[uint32_t(reg) + i];
        r[0] = values[i];
        r[1] = 255;
        r[2] = 1;
        r[3] = 0;
    }
    pixelIntCount = std::max(pixelIntCount, uint32_t(reg) + count);
}

int KLRenderBatch::AddSamplerState(int32_t samplerId, uint32_t state, uint32_t value, uint32_t stageOffset) {
    if (!shader || samplerStateCount >= uint32_t(kBatchMaxSamplerStates)) return 0;
    const int32_t stage = shader->pixelConstants.GetSamplerIndex(samplerId, stageOffset);
    if (stage < 0 || stage >= kBatchSamplerStages) return 0;
    samplerStates[samplerStateCount++] = {uint16_t(stage), uint16_t(state), value};
    flags |= BatchSamplerFlag(uint32_t(stage));
    if (state == kSamplerMipLodBias) flags |= BatchLodBiasFlag(uint32_t(stage));
    return 1;
}

int KLRenderBatch::AddRenderState(uint32_t state, uint32_t value) {
    if (renderStateCount >= uint32_t(kBatchMaxRenderStates)) return 0;
    renderStates[renderStateCount++] = {state, value};
    if (state == kGfxRsStencilEnable && value == 1) flags |= kBatchStencilEnabled;
    if (state == kGfxRsDepthBias) flags |= kBatchDepthBias;
    if (IsBlendState(state)) flags |= kBatchListSetsBlend;
    return 1;
}

void KLRenderBatch::SetRenderState(uint32_t state, uint32_t value) {
    bool found = false;
    for (uint32_t i = 0; i < renderStateCount; ++i) {
        if (renderStates[i].state != state) continue;
        renderStates[i].value = value;
        found = true;
    }
    if (!found) AddRenderState(state, value);
    else if (state == kGfxRsStencilEnable && value == 1) flags |= kBatchStencilEnabled;
}

void KLRenderBatch::SetClipPlane(const float plane[4]) {
    std::memcpy(clipPlane, plane, sizeof clipPlane);
    flags &= ~kBatchDefaultClipPlane;
}

bool KLRenderBatch::IsShaderUnchanged() {
    if (!shader || shader->changeCounter == shaderStamp) return true;
    shaderStamp = shader->changeCounter;
    return false;
}

void KLRenderBatch::SetDrawFromMesh(const KLBatchMesh& mesh) {
    vertexBuffer = mesh.vertexBuffer;
    indexBuffer = mesh.indexBuffer;
    vertexDeclaration = mesh.vertexDeclaration;
    streamIndex = mesh.streamIndex;
    streamStride = mesh.streamStride;
    SetDrawParameters(mesh.primitiveType, mesh.baseVertexIndex, mesh.startIndex, mesh.numVertices, mesh.primitiveCount);
}

void KLRenderBatch::SetSourceTag(uint32_t instanceWord, const void* record, uint32_t partIndex) {
    sourceTag = {instanceWord, record, partIndex};
}

void KLRenderBatch::SetDrawParameters(uint32_t type, int32_t baseVertex, uint32_t start, uint32_t vertices,
                                      uint32_t primitives) {
    primitiveType = type;
    baseVertexIndex = baseVertex;
    startIndex = start;
    numVertices = vertices;
    primitiveCount = primitives;
}

void KLRenderBatch::SetVertexStream(VLVertexBuffer* buffer, uint32_t stream, uint32_t stride) {
    vertexBuffer = buffer;
    streamIndex = stream;
    streamStride = stride;
}

void KLRenderBatch::SetBlend(int32_t index, uint32_t descriptor) {
    if (index < 0 || index >= 4) return;
    blend[index] = descriptor;
    flags &= ~kBatchDefaultBlend;
}

void KLRenderBatch::SetTexture(int32_t samplerId, uint32_t stageOffset, int32_t handle) {
    if (!shader) return;
    const int32_t stage = shader->pixelConstants.GetSamplerIndex(samplerId, stageOffset);
    if (stage < 0 || stage >= kBatchTextureStages) return;
    textures[stage] = handle;
    flags |= BatchTextureFlag(uint32_t(stage));
}

// ---- allocation

namespace {

// The array header: the element count in the 16 bytes before the first batch, so that batches stay aligned.
constexpr size_t kArrayHeader = 16;

}  // namespace

KLRenderBatch* AllocateRenderBatch() {
    void* block = std::aligned_alloc(16, sizeof(KLRenderBatch));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(KLRenderBatch));
    return new (block) KLRenderBatch();
}

void FreeRenderBatch(KLRenderBatch* batch) {
    if (!batch) return;
    batch->~KLRenderBatch();
    std::free(batch);
}

KLRenderBatch* AllocateRenderBatchArray(uint32_t count) {
    static_assert(sizeof(KLRenderBatch) % 16 == 0, "batches of an array stay 16-byte aligned");
    if (count < 1) return nullptr;
    const uint64_t bytes = uint64_t(count) * sizeof(KLRenderBatch);
    if (bytes + kArrayHeader > 0xFFFFFFFFull) {
        ConsolePrint("Render batch array of %u batches refused: %llu bytes\n", count, (unsigned long long)bytes);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, size_t(bytes + kArrayHeader)));
    if (!block) {
        ConsolePrint("Render batch array of %u batches: no memory\n", count);
        return nullptr;
    }
    std::memset(block, 0, size_t(bytes + kArrayHeader));
    std::memcpy(block, &count, 4);
    auto* first = reinterpret_cast<KLRenderBatch*>(block + kArrayHeader);
    for (uint32_t i = 0; i < count; ++i) new (first + i) KLRenderBatch();
    return first;
}

uint32_t RenderBatchArrayCount(const KLRenderBatch* first) {
    if (!first) return 0;
    uint32_t count = 0;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(first) - kArrayHeader, 4);
    return count;
}

void FreeRenderBatchArray(KLRenderBatch* first) {
    if (!first) return;
    const uint32_t count = RenderBatchArrayCount(first);
    for (uint32_t i = 0; i < count; ++i) first[i].~KLRenderBatch();
    std::free(reinterpret_cast<uint8_t*>(first) - kArrayHeader);
}

// ---- drawing

namespace {

// The final value a list gives a state: the last entry for it wins.
const KLRenderStatePair* FinalEntry(const KLRenderBatch& b, uint32_t state) {
    for (uint32_t i = b.renderStateCount; i-- > 0;)
        if (b.renderStates[i].state == state) return &b.renderStates[i];
    return nullptr;
}

// Returns whether the list was applied (then the blend descriptor must be applied after it).
bool ApplyBatchRenderStates(const KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    if (prev && elide && b.renderStateBlock >= 0 && prev->renderStateBlock == b.renderStateBlock) return false;
    if (prev && (prev->flags & kBatchStencilEnabled) && !(b.flags & kBatchStencilEnabled))
        SetRenderStateCached(kGfxRsStencilEnable, 0);
    if (prev && (prev->flags & kBatchDepthBias) && !(b.flags & kBatchDepthBias))
        SetRenderStateCached(kGfxRsDepthBias, 0);
    for (uint32_t i = 0; i < b.renderStateCount; ++i) {
        const KLRenderStatePair& p = b.renderStates[i];
        if (elide && prev) {
            // A later entry of the same state overwrites this one; a value the previous list left in place
            // needs no set, unless something else writes the state between lists (the blend descriptor, the
            // depth-only shader bind, the scissor switch).
            if (FinalEntry(b, p.state) != &p) continue;
            const bool foreign = IsBlendState(p.state) || p.state == kGfxRsScissorTestEnable ||
                                 (RendererDepthOnlyFlag && IsColourWriteState(p.state));
            const KLRenderStatePair* before = foreign ? nullptr : FinalEntry(*prev, p.state);
            if (before && before->value == p.value) continue;
        }
        SetRenderStateCached(p.state, p.value);
    }
    return true;
}

void SetStageSamplerStates(GfxDevice* device, const KLRenderBatch& b, uint32_t stage) {
    for (uint32_t i = 0; i < b.samplerStateCount; ++i) {
        const KLSamplerStateEntry& e = b.samplerStates[i];
        if (e.stage == stage && e.state <= kMaxAppliedSamplerState) device->SetSamplerState(stage, e.state, e.value);
    }
}

void ApplyBatchTexturesAndSamplers(GfxDevice* device, const KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    if (!prev || !elide) {
        for (uint32_t s = 0; s < uint32_t(kBatchTextureStages); ++s) KLTextureManager::Bind(device, s, b.textures[s]);
        for (uint32_t i = 0; i < b.samplerStateCount; ++i) {
            const KLSamplerStateEntry& e = b.samplerStates[i];
            if (e.state <= kMaxAppliedSamplerState) device->SetSamplerState(e.stage, e.state, e.value);
        }
        if (prev) {
            for (uint32_t s = 0; s < uint32_t(kBatchSamplerStages); ++s)
                if ((prev->flags & BatchLodBiasFlag(s)) && !(b.flags & BatchLodBiasFlag(s)))
                    device->SetSamplerState(s, kSamplerMipLodBias, 0);
        }
        return;
    }
    for (uint32_t s = 0; s < uint32_t(kBatchTextureStages); ++s) {
        const uint32_t flag = BatchTextureFlag(s);
        if (!(b.flags & flag)) continue;
        // Only a stage the previous batch set is known to hold its handle.
        if ((prev->flags & flag) && prev->textures[s] == b.textures[s]) continue;
        KLTextureManager::Bind(device, s, b.textures[s]);
    }
    for (uint32_t s = 0; s < uint32_t(kBatchSamplerStages); ++s) {
        if ((prev->flags & BatchLodBiasFlag(s)) && !(b.flags & BatchLodBiasFlag(s)))
            device->SetSamplerState(s, kSamplerMipLodBias, 0);
        if (!(b.flags & BatchSamplerFlag(s))) continue;
        const int32_t block = b.samplerStateBlocks[s];
        if (block >= 0 && prev->samplerStateBlocks[s] == block) continue;
        SetStageSamplerStates(device, b, s);
    }
}

bool SameClipPlane(const KLRenderBatch& a, const KLRenderBatch& b) {
    const bool aDefault = (a.flags & kBatchDefaultClipPlane) != 0, bDefault = (b.flags & kBatchDefaultClipPlane) != 0;
    if (aDefault || bDefault) return aDefault && bDefault;
    return std::memcmp(a.clipPlane, b.clipPlane, sizeof a.clipPlane) == 0;
}

bool SameRegisters(const float* a, uint32_t aCount, const float* b, uint32_t bCount) {
    return bCount <= aCount && std::memcmp(a, b, size_t(bCount) * 16) == 0;
}

void UploadConstants(GfxDevice* device, KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    const bool compare = prev && elide;
    if (b.vertexConstantCount &&
        !(compare && SameRegisters(prev->vertexConstants, prev->vertexConstantCount, b.vertexConstants,
                                   b.vertexConstantCount)))
        device->SetVertexShaderConstantF(0, b.vertexConstants, b.vertexConstantCount);
    if (b.pixelConstantCount &&
        !(compare && SameRegisters(&prev->pixelConstants[0][0], prev->pixelConstantCount, &b.pixelConstants[0][0],
                                   b.pixelConstantCount)))
        device->SetPixelShaderConstantF(0, &b.pixelConstants[0][0], b.pixelConstantCount);
    b.pixelBoolCount = std::min((b.pixelBoolCount + 3) & ~3u, uint32_t(kBatchBoolRegisters));
    if (b.pixelBoolCount &&
        !(compare && b.pixelBoolCount <= prev->pixelBoolCount &&
          std::memcmp(prev->pixelBools, b.pixelBools, b.pixelBoolCount * 4) == 0))
        device->SetPixelShaderConstantB(0, b.pixelBools, b.pixelBoolCount);
    if (b.pixelIntCount &&
        !(compare && b.pixelIntCount <= prev->pixelIntCount &&
          std::memcmp(prev->pixelInts, b.pixelInts, b.pixelIntCount * 16) == 0))
        device->SetPixelShaderConstantI(0, &b.pixelInts[0][0], b.pixelIntCount);
}

void SetBatchStreams(GfxDevice* device, const KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    const bool compare = prev && elide;
    if (!(compare && prev->vertexBuffer == b.vertexBuffer && prev->streamIndex == b.streamIndex &&
          prev->streamStride == b.streamStride)) {
        if (b.streamIndex == 0) SetVertexStream0(b.vertexBuffer, b.streamStride);
        else device->SetStreamSource(b.streamIndex, b.vertexBuffer->GetDeviceBuffer(), 0, b.streamStride);
    }
    if (!(compare && prev->indexBuffer == b.indexBuffer)) device->SetIndices(b.indexBuffer->GetDeviceBuffer());
}

void ClampScissor(GfxDevice* device) {
    const int32_t width = int32_t(ScreenSize.width), height = int32_t(ScreenSize.height);
    GfxRect& r = SharedScissorRect;
    r.left = std::clamp(r.left, 0, width);
    r.right = std::clamp(r.right, 0, width);
    r.top = std::clamp(r.top, 0, height);
    r.bottom = std::clamp(r.bottom, 0, height);
    device->SetScissorRect(&r);
}

bool Drawable(const KLRenderBatch& b) {
    if (b.primitiveCount < 1 || (b.listFlags & kListSkip)) return false;
    if (!b.vertexBuffer || !b.vertexBuffer->GetDeviceBuffer()) return false;
    if (!b.indexBuffer || !b.indexBuffer->GetDeviceBuffer()) return false;
    // A draw without a declaration is refused by the device.
    return b.vertexDeclaration && b.vertexDeclaration->declaration;
}

}  // namespace

int DrawBatch(KLRenderBatch* batch, const KLRenderBatch* previous) {
    GfxDevice* device = MainDevice.device;
    if (!device || !batch || !Drawable(*batch)) return 0;
    KLRenderBatch& b = *batch;
    const bool elide = BatchStateElision != 0;
    const KLRenderBatch* prev = previous;

    for (uint32_t s = 0; s < uint32_t(kBatchSamplerStages); ++s)
        if (b.samplerStateBlocks[s] == kStateBlockUnknown) b.samplerStateBlocks[s] = FindSamplerStateBlock(b, s);
    if (b.renderStateBlock == kStateBlockUnknown) b.renderStateBlock = FindRenderStateBlock(b);

    const bool scissor = (b.listFlags & kListScissor) != 0;
    if (scissor) {
        SetRenderStateCached(kGfxRsScissorTestEnable, 1);
        ClampScissor(device);
    }
    UploadConstants(device, b, prev, elide);
    // The depth-only bind also switches colour writes off, so it is repeated even for the same shader.
    if (b.shader && !(prev && elide && prev->shader == b.shader && !RendererDepthOnlyFlag))
        KLShaderBuilder::BindShader(device, b.shader);
    if (!(prev && elide && SameClipPlane(*prev, b))) device->SetClipPlane(0, b.clipPlane);
    const bool statesApplied = ApplyBatchRenderStates(b, prev, elide);
    if (!(prev && elide && prev->blend[0] == b.blend[0] && !(statesApplied && (b.flags & kBatchListSetsBlend))))
        ApplyPackedBlend(b.blend[0]);
    ApplyBatchTexturesAndSamplers(device, b, prev, elide);
    // Only the previous batch of this list is known to have set the declaration still in place: other draw
    // paths set declarations without the render-state record.
    if (!(prev && elide && prev->vertexDeclaration == b.vertexDeclaration))
        SetMainVertexDeclaration(b.vertexDeclaration->declaration);
    SetBatchStreams(device, b, prev, elide);
    device->DrawIndexedPrimitive(b.primitiveType, b.baseVertexIndex, 0, b.numVertices, b.startIndex, b.primitiveCount);
    if (scissor) SetRenderStateCached(kGfxRsScissorTestEnable, 0);
    return 1;
}

void DrawBatchList(uint32_t count, KLRenderBatch* const* batches) {
    if (!batches) return;
    const KLRenderBatch* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        KLRenderBatch* b = batches[i];
        if (!b || !b->vertexBuffer || !b->indexBuffer) continue;
        if (DrawBatch(b, previous)) previous = b;
    }
}
