#include "render/batch/render_manager.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "app/core/console.h"
#include "app/core/task.h"
#include "render/batch/batch_constants.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/scene/model_instance.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"

KLDualParaboloidHooks DualParaboloidHooks;

namespace {

constexpr int32_t kMaxTreeDepth = 16;

void EmptyBarrierTask(int, uintptr_t) {}

KLDualParaboloidRenderMan g_renderManager;
std::atomic<int32_t> g_treeFullNoted{0};

int32_t DiffuseStage(const KLRenderManContext& c) {
    return c.shader ? c.shader->pixelConstants.GetSamplerIndex(BatchConstants().diffuseSampler, 0) : -1;
}

void CollectTree(KLModelHandleList& list, uint32_t handle, int32_t depth) {
    if (handle == 0 || depth > kMaxTreeDepth) return;
    const ModelInstance* instance = GetModelInstanceTable().Resolve(handle);
    if ((instance->flags & (kInstanceRenderable | kInstanceHidden)) != kInstanceRenderable) return;
    if (list.count < kModelHandleListSize) list.handles[list.count++] = handle;
    else if (!g_treeFullNoted.exchange(1))
        ConsolePrint("CollectModelTree: the list holds %d handles, instance %u left out\n", kModelHandleListSize,
                     handle);
    const int32_t children = std::clamp(instance->childCount, 0, kMaxAttachedInstances);
    for (int32_t i = 0; i < children; ++i) CollectTree(list, instance->children[i], depth + 1);
}

}  // namespace

KLRenderManRT* RenderManager = &g_renderManager;

KLRenderManRT::KLRenderManRT() {
    void* block = NewTaskList();
    if (block) tasks = new (block) KSLTaskList("KLRenderManRT", kRenderManagerTasks, 0, 1);
}

KLRenderManRT::~KLRenderManRT() { DestroyRenderManagerTasks(*this); }

void KLDualParaboloidRenderMan::BindBatchShader(KLRenderManContext& context) {
    if (DualParaboloidHooks.bindBatchShader) DualParaboloidHooks.bindBatchShader(context);
}

void KLDualParaboloidRenderMan::EndBatch(KLRenderManContext& context) {
    if (DualParaboloidHooks.endBatch) DualParaboloidHooks.endBatch(context);
}

void KLDualParaboloidRenderMan::RenderBatch(KLRenderManContext& context) {
    if (DualParaboloidHooks.renderBatch) {
        DualParaboloidHooks.renderBatch(context);
        return;
    }
    if (!context.drawBlock) return;
    SetContextStreams(context);
    DrawContextStrip(*context.drawBlock, context);
}

void BeginRenderManagerPass(KLRenderManRT& manager) { manager.barrierPending = 0; }

void PushRenderManagerBarrier(KLRenderManRT& manager) {
    if (!manager.tasks) return;
    for (int32_t i = 0; i < kRenderManagerBarriers; ++i) {
        manager.barriers[i] = {i, &manager};
        manager.tasks->Push(EmptyBarrierTask, uintptr_t(&manager.barriers[i]));
    }
}

void FlushRenderManagerBarrier(KLRenderManRT& manager) {
    if (!manager.barrierPending) return;
    PushRenderManagerBarrier(manager);
    if (manager.tasks) manager.tasks->Wait();
    manager.barrierPending = 0;
}

void DestroyRenderManagerTasks(KLRenderManRT& manager) {
    FreeTaskObject(manager.tasks);
    manager.tasks = nullptr;
}

int SetContextPart(KLRenderManContext& context, int32_t partIndex) {
    ModelInstance* instance = context.instance;
    if (!instance || !instance->parts || partIndex < 0 || partIndex >= instance->partCount) return 0;
    ModelPartRenderRecord& record = instance->parts[partIndex].render;
    context.instanceBlock = &record.instance;
    context.material = &record.material;
    context.drawBlock = &record.draw;
    return 1;
}

void SetContextShader(KLRenderManContext& context, const KLCompiledShader* shader) {
    context.shader = shader;
    if (shader) KLShaderBuilder::BindShader(context.device, shader);
}

void SetContextStreams(KLRenderManContext& context) {
    const KLPartGeometry* g = context.drawBlock ? context.drawBlock->geometry : nullptr;
    if (!context.device || !g) return;
    if (g->vertexBuffer) SetContextStreamSource(context, g->stream, g->vertexBuffer, g->stride);
    if (g->indexBuffer) SetContextIndices(context, g->indexBuffer);
    SetContextVertexDeclaration(context, context.drawBlock->vertexLayout);
}

void SetContextVertexDeclaration(KLRenderManContext& context, const KLVertexFormat* declaration) {
    if (!context.device || !declaration) return;
    if (context.device != MainDevice.device) {
        context.device->SetVertexDeclaration(declaration->declaration);
        return;
    }
    if (context.declaration == declaration) return;
    SetMainVertexDeclaration(declaration->declaration);
    context.declaration = declaration;
}

void DrawContextStrip(const KLPartDrawBlock& draw, KLRenderManContext& context) {
    const KLPartGeometry* g = draw.geometry;
    if (!context.device || !g || g->indexCount <= 2) return;
    // Geometry whose device buffers the deferred queue has not made yet is drawn at a later frame.
    if (!g->vertexBuffer || !g->vertexBuffer->GetDeviceBuffer() || !g->indexBuffer || !g->indexBuffer->GetDeviceBuffer())
        return;
    context.device->DrawIndexedPrimitive(draw.drawKind, g->baseVertex, 0, g->vertexCount, g->startIndex,
                                         g->indexCount - 2);
}

void SetContextRenderState(KLRenderManContext& context, uint32_t state, uint32_t value) {
    if (context.device) context.device->SetRenderState(state, value);
}

void SetContextIndices(KLRenderManContext& context, VLIndexBuffer* indices) {
    if (context.device) context.device->SetIndices(indices ? indices->GetDeviceBuffer() : nullptr);
}

void SetContextStreamSource(KLRenderManContext& context, uint32_t stream, VLVertexBuffer* buffer, uint32_t stride) {
    if (context.device) context.device->SetStreamSource(stream, buffer ? buffer->GetDeviceBuffer() : nullptr, 0, stride);
}

void SetContextPixelConstant(KLRenderManContext& context, int32_t id, const float values[4]) {
    if (!context.device || !context.shader || !values) return;
    const int32_t reg = context.shader->pixelConstants.GetRegister(id, nullptr);
    if (reg >= 0) context.device->SetPixelShaderConstantF(uint32_t(reg), values, 1);
}

void SetContextVertexConstants(KLRenderManContext& context, int32_t id, const float* values, uint32_t count) {
    if (!context.device || !context.shader || !values || count == 0) return;
    const int32_t reg = context.shader->vertexConstants.GetRegister(id, nullptr);
    if (reg >= 0) context.device->SetVertexShaderConstantF(uint32_t(reg), values, count);
}

void SetContextVertexMatrix(KLRenderManContext& context, int32_t id, const Matrix4& matrix) {
    SetContextVertexConstants(context, id, &matrix.m[0][0], 4);
}

void SetContextDiffuseSamplerState(KLRenderManContext& context, uint32_t state, uint32_t value) {
    const int32_t stage = DiffuseStage(context);
    if (context.device && stage >= 0) context.device->SetSamplerState(uint32_t(stage), state, value);
}

void BindContextDiffuseTexture(KLRenderManContext& context, int32_t handle) {
    const int32_t stage = DiffuseStage(context);
    if (context.device && stage >= 0) KLTextureManager::Bind(context.device, uint32_t(stage), handle);
}

namespace {

// The first "g_bones" register of the context's shader, -1 when it has none (or there is nothing to draw with).
int32_t BoneBaseRegister(const KLRenderManContext& context) {
    if (!context.device || !context.shader) return -1;
    return context.shader->vertexConstants.GetRegister(BatchConstants().bones, nullptr);
}

void WriteBoneRow(KLRenderManContext& context, int32_t base, uint32_t bone, const float rows[12]) {
    const uint32_t reg = uint32_t(base) + 3 * bone;
    if (reg + 3 <= kGfxVsFloatRegs) context.device->SetVertexShaderConstantF(reg, rows, 3);
}

}  // namespace

void WriteContextBonePalette(KLRenderManContext& context) {
    const int32_t base = BoneBaseRegister(context);
    if (base < 0 || !context.instanceBlock) return;
    const Matrix4* matrices = nullptr;
    const uint32_t count = BuildPartBonePalette(context.workerIndex, *context.instanceBlock, &matrices);
    float rows[12];
    for (uint32_t i = 0; i < count; ++i) {
        BonePaletteRows(matrices[i], rows);
        WriteBoneRow(context, base, i, rows);
    }
}

uint32_t ContextPaletteBoneCount(const KLPartInstanceBlock& block) {
    if (block.skinningKind != 3 && block.skinningKind != 4) return 0;
    if (!block.bones || !block.bones->indices) return 0;
    return std::min(block.bones->count, kMaxPaletteBones);
}

void WriteContextBoneRows(KLRenderManContext& context, const float* rows, uint32_t count) {
    const int32_t base = BoneBaseRegister(context);
    if (base < 0 || !rows) return;
    for (uint32_t i = 0; i < count; ++i) WriteBoneRow(context, base, i, rows + 12 * i);
}

void CollectModelTree(KLModelHandleList& list, uint32_t handle) { CollectTree(list, handle, 0); }

void RenderModelListWithManager(KLRenderManRT& manager, KLRenderManContext& context, const KLModelHandleList& list) {
    const int32_t count = std::clamp(list.count, 0, kModelHandleListSize);
    for (int32_t h = 0; h < count; ++h) {
        context.instance = GetModelInstanceTable().Resolve(list.handles[h]);
        for (int32_t i = 0; i < context.instance->partCount; ++i) {
            if (!SetContextPart(context, i)) break;
            manager.BindBatchShader(context);
            manager.RenderBatch(context);
            manager.EndBatch(context);
        }
    }
}
