#include "render/batch/batch_lists.h"

#include "app/core/timeline.h"
#include "render/batch/render_batch.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"

namespace {

KLRenderBatch* g_opaque[kOpaqueBatchListSize];
KLRenderBatch* g_alpha[kBatchListSize];
KLRenderBatch* g_additive[kBatchListSize];
KLRenderBatch* g_forward[kBatchListSize];
KLRenderBatch* g_glass[kBatchListSize];

KLBatchList g_lists[kBatchListKinds] = {
    {g_opaque, kOpaqueBatchListSize, 0}, {g_alpha, kBatchListSize, 0},   {g_additive, kBatchListSize, 0},
    {g_forward, kBatchListSize, 0},      {g_glass, kBatchListSize, 0},
};

const char* const kPassNames[kBatchListKinds] = {"Render_Opaque", "Render_AlphaDef", "Render_AddDef",
                                                 "Render_ForwardBatches", "Render_GlassBatches"};

void RenderDeferredList(KLBatchListKind kind) {
    SetDefaultRenderStates();
    const int depth = StatsTimerPush(kPassNames[kind]);
    KLBatchList& list = g_lists[kind];
    BeginBatchStateTracking(1);
    DrawBatchList(list.count, list.batches);
    EndBatchStateTracking();
    StatsTimerPop(depth);
    list.count = 0;
}

// Back to front: the batches drawn in the first pass, then those of the second after a stencil clear. Every
// batch sets its states in full.
void RenderForwardList(KLBatchListKind kind) {
    SetDefaultRenderStates();
    const int depth = StatsTimerPush(kPassNames[kind]);
    KLBatchList& list = g_lists[kind];
    for (uint32_t i = list.count; i-- > 0;) {
        if (!(list.batches[i]->listFlags & kListForwardStencil)) continue;
        GfxSurface* depthStencil = nullptr;
        if (MainDevice.device && MainDevice.device->GetDepthStencilSurface(&depthStencil) == kGfxOk && depthStencil) {
            MainDevice.device->Clear(0, nullptr, kGfxClearStencil, 0, 0.0f, 0);
            depthStencil->Release();
        }
        break;
    }
    for (uint32_t i = list.count; i-- > 0;)
        if (!(list.batches[i]->listFlags & kListForwardStencil)) DrawBatch(list.batches[i], nullptr);
    for (uint32_t i = list.count; i-- > 0;)
        if (list.batches[i]->listFlags & kListForwardStencil) DrawBatch(list.batches[i], nullptr);
    SetDefaultRenderStates();
    StatsTimerPop(depth);
    list.count = 0;
}

}  // namespace

KLBatchList& GetBatchList(KLBatchListKind kind) {
    return g_lists[kind >= 0 && kind < kBatchListKinds ? kind : kBatchListOpaque];
}

KLBatchListKind ChooseBatchList(uint32_t listFlags) {
    if (listFlags & kListAdditive) return kBatchListAdditive;
    if (listFlags & kListForward) return kBatchListForward;
    if (listFlags & kListGlass) return kBatchListGlass;
    if (listFlags & kListAlpha) return kBatchListAlpha;
    return kBatchListOpaque;
}

int AppendToBatchList(KLBatchListKind kind, KLRenderBatch* batch) {
    KLBatchList& list = GetBatchList(kind);
    if (!batch || list.count >= list.capacity) return 0;
    list.batches[list.count++] = batch;
    return 1;
}

void EmptyBatchLists() {
    for (KLBatchList& list : g_lists) list.count = 0;
}

void RenderOpaqueBatches() { RenderDeferredList(kBatchListOpaque); }
void RenderAlphaDeferredBatches() { RenderDeferredList(kBatchListAlpha); }
void RenderAdditiveDeferredBatches() { RenderDeferredList(kBatchListAdditive); }
void RenderForwardBatches() { RenderForwardList(kBatchListForward); }
void RenderGlassBatches() { RenderForwardList(kBatchListGlass); }

void RenderDeferredBatchLists() {
    BuildBatchListsFromSubmittedModels();
    if (g_lists[kBatchListOpaque].count) RenderOpaqueBatches();
    BuildBatchListsFromSubmittedModels();
    if (g_lists[kBatchListAlpha].count) RenderAlphaDeferredBatches();
    BuildBatchListsFromSubmittedModels();
    if (g_lists[kBatchListAdditive].count) RenderAdditiveDeferredBatches();
    ResetSubmissionGroups();
    SetDefaultRenderStates();
}

void RenderSubmittedBatchLists() {
    RenderDeferredBatchLists();
    BuildBatchListsFromSubmittedModels();
    if (g_lists[kBatchListForward].count) RenderForwardBatches();
    BuildBatchListsFromSubmittedModels();
    if (g_lists[kBatchListGlass].count) RenderGlassBatches();
}
