#pragma once
// The frame's five batch lists and their drawing passes: the deferred lists (opaque, alpha, additive) in
// submission order with state elision between consecutive batches, and the forward and glass lists back to
// front, every batch in full, in two passes around a stencil clear. Each pass starts and ends with the default
// render states. A list is emptied by the pass that draws it. Main thread.
#include <cstdint>

class KLRenderBatch;

enum KLBatchListKind : int32_t {
    kBatchListOpaque = 0,
    kBatchListAlpha,
    kBatchListAdditive,
    kBatchListForward,
    kBatchListGlass,
    kBatchListKinds
};
constexpr uint32_t kOpaqueBatchListSize = 2048;
constexpr uint32_t kBatchListSize = 256;

struct KLBatchList {
    KLRenderBatch** batches;
    uint32_t capacity;
    uint32_t count;
};
KLBatchList& GetBatchList(KLBatchListKind kind);
// The list a batch goes to by its flags: additive, forward, glass, alpha, in that order; else opaque.
KLBatchListKind ChooseBatchList(uint32_t listFlags);
// 0 when the list is full (the batch is not listed).
int AppendToBatchList(KLBatchListKind kind, KLRenderBatch* batch);
void EmptyBatchLists();

void RenderOpaqueBatches();
void RenderAlphaDeferredBatches();
void RenderAdditiveDeferredBatches();
// Builds and draws the three deferred lists, then the submission's current group is reset and the default
// states set.
void RenderDeferredBatchLists();
void RenderForwardBatches();
void RenderGlassBatches();
// The frame's world pass: the deferred lists, then forward and glass, each built first.
void RenderSubmittedBatchLists();
