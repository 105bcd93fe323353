#include "render/batch/render_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"

namespace {

constexpr uint32_t kSamplerMipLodBias = kGfxSampMipLodBias;

bool IsBlendState(uint32_t state) {
    switch (state) {
    case kGfxRsSrcBlend: case kGfxRsDestBlend: case kGfxRsBlendOp:
    case kGfxRsSrcBlendAlpha: case kGfxRsDestBlendAlpha: case kGfxRsBlendOpAlpha: return true;
    default: return false;
    }
}

// ---- state-block tables

struct StateBlockTables {
    KLRenderStateBlock render[kStateBlockTableSize];
    KLSamplerStateBlock sampler[kStateBlockTableSize];
    std::atomic<int32_t> renderCount{0};
    std::atomic<int32_t> samplerCount{0};
    CriticalSection lock;
};

// A full fixed list is reported once a run; what does not fit is refused.
void NoteFull(std::atomic<int32_t>& noted, const char* what, int32_t size) {
    if (!noted.exchange(1)) ConsolePrint("Render batch: %s full (%d), further entries refused\n", what, size);
}
std::atomic<int32_t> g_renderStatesFull{0}, g_samplerStatesFull{0}, g_blockTableFull{0};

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
    NoteFull(g_blockTableFull, "a state-block table is", kStateBlockTableSize);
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
    extraDraws = 0;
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
    pixelConstantCount = vertexConstantCount = pixelBoolCount = pixelIntCount = 0;
    shader = nullptr;
    vertexDeclaration = nullptr;
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
    renderStateCount = samplerStateCount = 0;
    streamIndex = 0;
    listFlags = 0;
    extraDraws = 0;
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
    // Clamped to the constant's declared registers, so that a write never lands in another constant's.
    const int32_t first = table.GetRegisterRange(offset, &count, id);
    if (first < 0 || !values || count == 0) return -1;
    const uint64_t reg = uint64_t(uint32_t(first));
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
    if (!shader) return 0;
    if (samplerStateCount >= uint32_t(kBatchMaxSamplerStates)) {
        NoteFull(g_samplerStatesFull, "the sampler-state list is", kBatchMaxSamplerStates);
        return 0;
    }
    const int32_t stage = shader->pixelConstants.GetSamplerIndex(samplerId, stageOffset);
    if (stage < 0 || stage >= kBatchSamplerStages) return 0;
    samplerStates[samplerStateCount++] = {uint16_t(stage), uint16_t(state), value};
    flags |= BatchSamplerFlag(uint32_t(stage));
    if (state == kSamplerMipLodBias) flags |= BatchLodBiasFlag(uint32_t(stage));
    return 1;
}

int KLRenderBatch::SetSamplerState(int32_t samplerId, uint32_t state, uint32_t value, uint32_t stageOffset) {
    if (!shader) return 0;
    const int32_t stage = shader->pixelConstants.GetSamplerIndex(samplerId, stageOffset);
    if (stage < 0 || stage >= kBatchSamplerStages) return 0;
    bool found = false;
    for (uint32_t i = 0; i < samplerStateCount; ++i) {
        KLSamplerStateEntry& e = samplerStates[i];
        if (e.stage != uint32_t(stage) || e.state != state) continue;
        e.value = value;
        found = true;
    }
    if (!found) return AddSamplerState(samplerId, state, value, stageOffset);
    if (state == kSamplerMipLodBias) flags |= BatchLodBiasFlag(uint32_t(stage));
    return 1;
}

int KLRenderBatch::AddRenderState(uint32_t state, uint32_t value) {
    if (renderStateCount >= uint32_t(kBatchMaxRenderStates)) {
        NoteFull(g_renderStatesFull, "the render-state list is", kBatchMaxRenderStates);
        return 0;
    }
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
