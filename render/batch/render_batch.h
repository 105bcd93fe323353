#pragma once
// Render batches: one fully prepared draw (shader, streams, draw parameters, render and sampler states, the
// textures of nine sampler stages and the shader constants the compile wrote). Batches are written on the task
// threads by the worker that compiles their model and read by the main thread after the build has been waited
// for. Drawing is incremental: a batch is drawn against the batch drawn just before it, and only what differs
// reaches the device; equal state lists share one entry of two engine-wide tables of state blocks, so comparing
// them is one integer compare.
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"
#include "platform/gfx/gfx.h"

class VLVertexBuffer;
class VLIndexBuffer;
struct KLCompiledShader;
struct KLVertexFormat;

// Render states the batch path sets that the device layer does not name.
constexpr uint32_t kRsClipPlaneEnable = 152;

constexpr int32_t kBatchTextureStages = 9;
constexpr int32_t kBatchSamplerStages = 8;
constexpr int32_t kBatchMaxRenderStates = 32;
constexpr int32_t kBatchMaxSamplerStates = 64;
constexpr int32_t kBatchPixelRegisters = 48;
constexpr int32_t kBatchInlineVertexRegisters = 16;
constexpr int32_t kBatchHeapVertexRegisters = 137;
constexpr int32_t kBatchBoolRegisters = 8;
constexpr int32_t kBatchIntRegisters = 8;

// Batch flags.
constexpr uint32_t kBatchDefaultBlend = 0x1;
constexpr uint32_t kBatchDefaultClipPlane = 0x2;
constexpr uint32_t BatchTextureFlag(uint32_t stage) { return 1u << (2 + stage); }
constexpr uint32_t BatchSamplerFlag(uint32_t stage) { return 1u << (11 + stage); }
constexpr uint32_t BatchLodBiasFlag(uint32_t stage) { return 1u << (20 + stage); }
constexpr uint32_t kBatchStencilEnabled = 1u << 28;
constexpr uint32_t kBatchDepthBias = 1u << 29;
// The render-state list sets one of the six blend states, which the blend descriptor also writes.
constexpr uint32_t kBatchListSetsBlend = 1u << 30;

// List flags (low byte).
constexpr uint32_t kListAlpha = 0x01, kListAdditive = 0x02, kListSkip = 0x08, kListForward = 0x10,
                   kListForwardStencil = 0x20, kListGlass = 0x40, kListScissor = 0x80;

// Extra draws of a batch (model parts): a first draw with the cull state the device held before the batch, a
// second draw of every draw (the chrome pass), the saved blend, depth-write and alpha states set back after the
// draws, depth writes turned on after the draws.
constexpr uint32_t kBatchDrawFirstWithPreviousCull = 0x1, kBatchDrawChromePass = 0x2, kBatchDrawRestoreStates = 0x4,
                   kBatchDrawDepthWritesAfter = 0x8;

// Block ids: not yet looked up, or no shared block (its states are applied in full).
constexpr int32_t kStateBlockUnknown = -2, kStateBlockNone = -1;
constexpr int32_t kStateBlockTableSize = 40;

// Packed blend descriptors: bits 0-4 source factor, 5-7 operation, 8-15 destination factor, then the same for
// alpha in bits 16-20, 21-23 and 24-31.
constexpr uint32_t PackBlend(uint32_t src, uint32_t op, uint32_t dst, uint32_t srcAlpha, uint32_t opAlpha,
                             uint32_t dstAlpha) {
    return (src & 0x1F) | (op & 7) << 5 | (dst & 0xFF) << 8 | (srcAlpha & 0x1F) << 16 | (opAlpha & 7) << 21 |
           (dstAlpha & 0xFF) << 24;
}
// One, add, zero for colour and for alpha.
constexpr uint32_t kDefaultBlend = PackBlend(2, 1, 1, 2, 1, 1);

struct KLRenderStatePair {
    uint32_t state;
    uint32_t value;
};

// Names the source of a draw: the instance word, the part record's word and the part index.
struct KLBatchSourceTag {
    uint32_t instanceWord;
    const void* record;
    uint32_t partIndex;
};

struct KLSamplerStateEntry {
    uint16_t stage;
    uint16_t state;
    uint32_t value;
};

// Streams and draw parameters of a mesh record (the water renderers fill batches from them).
struct KLBatchMesh {
    VLVertexBuffer* vertexBuffer = nullptr;
    VLIndexBuffer* indexBuffer = nullptr;
    KLVertexFormat* vertexDeclaration = nullptr;
    uint32_t streamIndex = 0, streamStride = 0;
    uint32_t primitiveType = kGfxPtTriangleStrip;
    int32_t baseVertexIndex = 0;
    uint32_t startIndex = 0, numVertices = 0, primitiveCount = 0;
};

class KLRenderBatch {
public:
    KLRenderBatch();
    ~KLRenderBatch();
    KLRenderBatch(const KLRenderBatch&) = delete;
    KLRenderBatch& operator=(const KLRenderBatch&) = delete;

    // Everything a compile writes goes back to its empty state; the key, the constant storage and the shader
    // stamp stay.
    void Reset();

    // Constants by id through the shader's tables, count clamped to the registers the constant declares past
    // the offset. Each returns the first register written, -1 when the shader lacks the constant or the write
    // would pass the batch's registers (nothing written), 0 without a shader.
    int32_t SetPixelConstants(int32_t id, uint32_t offset, const float* values, uint32_t count);
    int32_t SetPixelMatrix(int32_t id, const Matrix4& matrix);
    // The first 16 registers are kept in the batch; a write past them moves the storage to a heap block of 137.
    int32_t SetVertexConstants(int32_t id, uint32_t offset, const float* values, uint32_t count);
    int32_t SetVertexMatrix(int32_t id, const Matrix4& matrix);
    // A bool register below 8 gets 0 or 1; a float register below 48 gets 0.0 or 1.0 in all components.
    void SetPixelBool(int32_t id, int32_t value);
    // {values[i], 255, 1, 0} into integer registers below 8.
    void SetPixelIntegers(int32_t id, const int32_t* values, uint32_t count);

    // On the stage of a sampler constant (plus offset); refused past 64 entries, for a stage above 7 or a
    // sampler the shader lacks. 1 when added.
    int AddSamplerState(int32_t samplerId, uint32_t state, uint32_t value, uint32_t stageOffset = 0);
    // As AddSamplerState, but an entry of the same stage and state takes the value instead: for states bound
    // again at every compile of a batch whose list is kept (the list would otherwise grow until it is full).
    int SetSamplerState(int32_t samplerId, uint32_t state, uint32_t value, uint32_t stageOffset = 0);
    // Appends; refused past 32 entries. 1 when added.
    int AddRenderState(uint32_t state, uint32_t value);
    // Replaces the value of every listed entry of the state, else appends.
    void SetRenderState(uint32_t state, uint32_t value);
    void SetClipPlane(const float plane[4]);
    void SetKey(uint32_t id, uint32_t version) {
        keyId = id;
        keyVersion = version;
    }
    // True without a shader or while the shader's change word equals the stamp; otherwise takes the word.
    bool IsShaderUnchanged();
    void SetDrawFromMesh(const KLBatchMesh& mesh);
    void SetListFlags(uint32_t mask, uint32_t value) { listFlags = (listFlags & ~mask) | value; }
    void SetSourceTag(uint32_t instanceWord, const void* record, uint32_t partIndex);
    void SetDrawParameters(uint32_t type, int32_t baseVertex, uint32_t start, uint32_t vertices, uint32_t primitives);
    void SetVertexStream(VLVertexBuffer* buffer, uint32_t stream, uint32_t stride);
    // Descriptor 0..3; clears the default-blend flag.
    void SetBlend(int32_t index, uint32_t descriptor);
    // The handle on the stage of a sampler constant (plus offset); nothing when the shader lacks the sampler or
    // the stage is not one of the nine.
    void SetTexture(int32_t samplerId, uint32_t stageOffset, int32_t handle);

    // The vertex constant registers in use (inline or the heap block).
    const float* VertexConstants() const { return vertexConstants; }
    bool VertexConstantsOnHeap() const { return vertexConstants != &inlineVertexConstants[0][0]; }

    int32_t textures[kBatchTextureStages];
    VLVertexBuffer* vertexBuffer;
    VLIndexBuffer* indexBuffer;
    KLCompiledShader* shader;
    KLVertexFormat* vertexDeclaration;  // its first word is the device declaration
    int32_t renderStateBlock;
    int32_t samplerStateBlocks[kBatchSamplerStages];
    uint32_t flags;
    uint32_t keyId, keyVersion;
    uint32_t listFlags;
    uint32_t streamIndex, streamStride;
    uint32_t primitiveType;
    int32_t baseVertexIndex;
    uint32_t startIndex, numVertices, primitiveCount;
    KLBatchSourceTag sourceTag;
    float clipPlane[4];
    uint32_t blend[4];  // only descriptor 0 reaches the device
    KLRenderStatePair renderStates[kBatchMaxRenderStates];
    uint32_t renderStateCount;
    KLSamplerStateEntry samplerStates[kBatchMaxSamplerStates];
    uint32_t samplerStateCount;
    alignas(16) float pixelConstants[kBatchPixelRegisters][4];
    alignas(16) float inlineVertexConstants[kBatchInlineVertexRegisters][4];
    float* vertexConstants;
    uint32_t pixelConstantCount, vertexConstantCount;
    int32_t pixelBools[kBatchBoolRegisters];
    uint32_t pixelBoolCount;
    int32_t pixelInts[kBatchIntRegisters][4];
    uint32_t pixelIntCount;
    uint32_t shaderStamp;
    uint32_t extraDraws;  // kBatchDraw* bits

private:
    float* VertexStorage(uint32_t end);
    int32_t WriteRegisters(bool vertex, int32_t id, uint32_t offset, const float* values, uint32_t count);
};

// Single batches: zero-filled, 16-byte aligned, constructed. Null when the memory is not there.
KLRenderBatch* AllocateRenderBatch();
void FreeRenderBatch(KLRenderBatch* batch);
// Arrays carry their element count before the first element; refused (null) when count batches would not
// fit 32 bits of size, and for a count below 1.
KLRenderBatch* AllocateRenderBatchArray(uint32_t count);
uint32_t RenderBatchArrayCount(const KLRenderBatch* first);
// Destroys element by element, then frees the block.
void FreeRenderBatchArray(KLRenderBatch* first);

// The shared state-block tables.
struct KLRenderStateBlock {
    KLRenderStatePair pairs[kBatchMaxRenderStates];
    uint32_t count = 0;
    // Refused past 32 pairs: 1 when added.
    int Append(uint32_t state, uint32_t value);
    bool Equals(const KLRenderStateBlock& other) const;
};
struct KLSamplerStateBlock {
    static constexpr uint32_t kMaxPairs = 8;
    KLRenderStatePair pairs[kMaxPairs];
    uint32_t count = 0;
    int Append(uint32_t state, uint32_t value);
    bool Equals(const KLSamplerStateBlock& other) const;
};
// Start-up: the tables and their lock exist from static initialisation; this empties them (tests only, as the
// run never empties them; batches keep the ids they were given).
void InitStateBlockTables();
// Id of the shared block equal to the batch's render-state list (sorted by state): the first equal filled block,
// else a new one, else -1 when the table is full.
int32_t FindRenderStateBlock(const KLRenderBatch& batch);
// The same for the listed states of one sampler stage; a stage with more than 8 listed states gets -1.
int32_t FindSamplerStateBlock(const KLRenderBatch& batch, uint32_t stage);
int32_t RenderStateBlockCount();
int32_t SamplerStateBlockCount();

// The scissor rectangle the effects code sets before it submits batches with list flag 0x80.
extern GfxRect SharedScissorRect;

// Main device only. 1 when drawn, 0 when skipped (no primitives, list flag 0x08, a missing stream, device
// buffer or declaration). Drawn right after `previous` within a list, only what differs reaches the device;
// without a previous batch, or against one the batch path did not draw last, every state is set in full.
int DrawBatch(KLRenderBatch* batch, const KLRenderBatch* previous);
// In index order; every drawn batch is the previous one of the next, the first has none.
void DrawBatchList(uint32_t count, KLRenderBatch* const* batches);
// Around a pass's lists: from then on the batch path records what it sets on the device; with fromDefaults the
// pass has just set the default render states, which the first batch need not send again. Main thread.
void BeginBatchStateTracking(int fromDefaults);
void EndBatchStateTracking();

// While 0 every batch of a list is drawn in full, as if it had no previous batch (the baseline of the
// elision's benchmark). 1 at start.
extern int32_t BatchStateElision;
