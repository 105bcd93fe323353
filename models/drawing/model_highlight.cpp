#include "models/drawing/model_highlight.h"

#include <algorithm>

#include "models/drawing/model_submission.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"

namespace {

ModelInstanceHandle g_highlighted[kHighlightedModelCapacity] = {};
int32_t g_highlightedCount = 0;
int32_t g_lastDrawn = 0;

}  // namespace

int AddHighlightedModel(ModelInstanceHandle handle) {
    if (handle <= 0 || !IsModelInstanceAlive(handle)) return 0;
    if (std::find(g_highlighted, g_highlighted + g_highlightedCount, handle) != g_highlighted + g_highlightedCount)
        return 1;
    if (g_highlightedCount >= kHighlightedModelCapacity) return 0;
    g_highlighted[g_highlightedCount++] = handle;
    return 1;
}

int32_t HighlightedModelCount() { return g_highlightedCount; }

int32_t DrawHighlightedModels() {
    const int32_t count = g_highlightedCount;
    g_highlightedCount = 0;
    if (count == 0) return 0;
    // The list goes through the sorted queue of translucent instances, in a submission of its own (the frame's
    // lists are drawn by now); the sorted draw writes its opacity into each instance, which gets its own back.
    BeginSceneSubmission();
    int32_t drawn = 0;
    ModelInstanceRecord* records[kHighlightedModelCapacity] = {};
    float opacities[kHighlightedModelCapacity] = {};
    for (int32_t i = 0; i < count; ++i) {
        const ModelInstanceHandle h = g_highlighted[i];
        if (!IsModelInstanceAlive(h)) continue;
        ModelInstanceRecord* r = GetModelInstance(h);
        if (!r || (GetModelFlags(r) & kModelFlagHidden)) continue;
        records[i] = r, opacities[i] = r->opacity;
        r->opacity = kHighlightedModelOpacity;
        const int32_t queued = g_SortedDrawList.count;
        DrawModelInstanceNow(h, -1);
        if (g_SortedDrawList.count > queued) ++drawn;
    }
    DrawSortedModelQueue();
    RenderSubmittedBatchLists();
    for (int32_t i = 0; i < count; ++i)
        if (records[i]) records[i]->opacity = opacities[i];
    return g_lastDrawn = drawn;
}

int32_t HighlightedModelsLastDrawn() { return g_lastDrawn; }

void ClearHighlightedModels() {
    g_highlightedCount = 0;
    g_lastDrawn = 0;
}
