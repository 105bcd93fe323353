#pragma once
// Render managers draw model parts with their own shaders instead of the batches' (a shadow map draws the same
// geometry with a depth-only shader). The base holds a task list of its own, a barrier over its workers and six
// transform states; its three operations bind a pass's shader, draw a part and end a part. The operations below
// draw one part straight to the device. They run on the thread that draws; the bone scratch area is chosen by
// the context's worker index.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/gfx/gfx.h"
#include "render/batch/render_compiler.h"
#include "render/batch/transform_state.h"

class KLMaterial;
class KSLTaskList;
class VLIndexBuffer;
class VLVertexBuffer;
struct KLCompiledShader;
struct KLPartDrawBlock;
struct KLPartInstanceBlock;
struct KLVertexFormat;
struct ModelInstance;

constexpr int32_t kRenderManagerBarriers = 10;
constexpr int32_t kRenderManagerTasks = 4096;
constexpr int32_t kModelHandleListSize = 4096;

struct KLRenderManContext {
    int32_t workerIndex = 0;
    GfxDevice* device = nullptr;
    ModelInstance* instance = nullptr;
    const KLPartInstanceBlock* instanceBlock = nullptr;
    KLMaterial* material = nullptr;
    const KLPartDrawBlock* drawBlock = nullptr;
    const KLCompiledShader* shader = nullptr;
    const KLVertexFormat* declaration = nullptr;  // the last one this context set on the main device
};

class KLRenderManRT {
public:
    struct Barrier {
        int32_t index;
        KLRenderManRT* owner;
    };

    KLRenderManRT();
    virtual ~KLRenderManRT();
    KLRenderManRT(const KLRenderManRT&) = delete;
    KLRenderManRT& operator=(const KLRenderManRT&) = delete;

    virtual void BindBatchShader(KLRenderManContext&) {}
    virtual void EndBatch(KLRenderManContext&) {}
    virtual void RenderBatch(KLRenderManContext& context) = 0;

    Barrier barriers[kRenderManagerBarriers] = {};
    KSLTaskList* tasks = nullptr;  // "KLRenderManRT", 4096 entries
    int32_t barrierPending = 0;    // set by a pass that handed work to the task list
    KLTransformState states[kRenderThreadSlots];
};

// The shadow code's operations of the dual-paraboloid manager. While a hook is null the operation does
// nothing, and a part is drawn with its own streams and the context's shader.
struct KLDualParaboloidHooks {
    void (*bindBatchShader)(KLRenderManContext& context) = nullptr;
    void (*renderBatch)(KLRenderManContext& context) = nullptr;
    void (*endBatch)(KLRenderManContext& context) = nullptr;
};
extern KLDualParaboloidHooks DualParaboloidHooks;

class KLDualParaboloidRenderMan final : public KLRenderManRT {
public:
    void BindBatchShader(KLRenderManContext& context) override;
    void EndBatch(KLRenderManContext& context) override;
    void RenderBatch(KLRenderManContext& context) override;
};

// The program's one manager.
extern KLRenderManRT* RenderManager;

void BeginRenderManagerPass(KLRenderManRT& manager);
// When a barrier is pending: ten empty tasks are pushed, the list waited for, the flag cleared.
void FlushRenderManagerBarrier(KLRenderManRT& manager);
void PushRenderManagerBarrier(KLRenderManRT& manager);
// At exit: the task list is waited for and freed.
void DestroyRenderManagerTasks(KLRenderManRT& manager);

// Part i of the context's instance: its instance block, material and draw block. 0 for a part outside it.
int SetContextPart(KLRenderManContext& context, int32_t partIndex);
void SetContextShader(KLRenderManContext& context, const KLCompiledShader* shader);
void SetContextStreams(KLRenderManContext& context);
void SetContextVertexDeclaration(KLRenderManContext& context, const KLVertexFormat* declaration);
void DrawContextStrip(const KLPartDrawBlock& draw, KLRenderManContext& context);
void SetContextRenderState(KLRenderManContext& context, uint32_t state, uint32_t value);
void SetContextIndices(KLRenderManContext& context, VLIndexBuffer* indices);
void SetContextStreamSource(KLRenderManContext& context, uint32_t stream, VLVertexBuffer* buffer, uint32_t stride);
void SetContextPixelConstant(KLRenderManContext& context, int32_t id, const float values[4]);
void SetContextVertexConstants(KLRenderManContext& context, int32_t id, const float* values, uint32_t count);
void SetContextVertexMatrix(KLRenderManContext& context, int32_t id, const Matrix4& matrix);
void SetContextDiffuseSamplerState(KLRenderManContext& context, uint32_t state, uint32_t value);
void BindContextDiffuseTexture(KLRenderManContext& context, int32_t handle);
void WriteContextBonePalette(KLRenderManContext& context);
// Bones the palette of the part takes (0 for a part that is not skinned): what WriteContextBonePalette writes.
uint32_t ContextPaletteBoneCount(const KLPartInstanceBlock& block);
// Bone rows built before (12 floats a bone, as BonePaletteRows lays them) into "g_bones" of the current shader.
void WriteContextBoneRows(KLRenderManContext& context, const float* rows, uint32_t count);

// The handles of a model tree the shadow code draws.
struct KLModelHandleList {
    uint32_t handles[kModelHandleListSize] = {};
    int32_t count = 0;
};
// Appends a renderable, undeleted instance while there is room, then its attached instances.
void CollectModelTree(KLModelHandleList& list, uint32_t handle);
// Every part of every listed instance through the manager's three operations on the context's device.
void RenderModelListWithManager(KLRenderManRT& manager, KLRenderManContext& context, const KLModelHandleList& list);
