#include "models/drawing/model_highlight.h"

#include <algorithm>
#include <cmath>

#include "models/drawing/model_submission.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"

namespace {

ModelInstanceHandle g_highlighted[kHighlightedModelCapacity] = {};
int32_t g_highlightedCount = 0;
int32_t g_lastDrawn = 0;

constexpr float kGhostOpacity = 0.2f, kGhostHighlightOpacity = 0.5f;
constexpr float kGhostTurnRadians = 60.0f * 0.017453292f;
constexpr float kGhostSpacing = 100.0f, kGhostHighlightSpeed = 700.0f;

// v turned about the unit axis k.
Vec3 TurnAboutUnitAxis(const Vec3& v, const Vec3& k, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    const Vec3 kv = Vec3Cross(k, v);
    const float d = Vec3Dot(k, v) * (1.0f - c);
    return MakeVec3(v.x * c + kv.x * s + k.x * d, v.y * c + kv.y * s + k.y * d, v.z * c + kv.z * s + k.z * d);
}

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

int32_t DrawModelInstanceCopies(ModelInstanceHandle handle, const ModelInstanceCopy* copies, int32_t count) {
    if (!copies || count <= 0 || handle <= 0 || !IsModelInstanceAlive(handle)) return 0;
    ModelInstanceRecord* r = GetModelInstance(handle);
    if (!r || (GetModelFlags(r) & kModelFlagHidden)) return 0;
    // Written straight into the record and given back unchanged: the copies are no move of the instance (no
    // change stamp, no hooks), only its draws.
    const Vec4 position = r->position, forward = r->forward, up = r->up;
    const float opacity = r->opacity;
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ModelInstanceCopy& c = copies[i];
        if (!(c.opacity > 0.0f)) continue;
        r->position = {c.point.x - r->pivot.x, c.point.y - r->pivot.y, c.point.z - r->pivot.z, position.w};
        r->forward = c.forward;
        r->up = c.up;
        r->opacity = std::min(c.opacity, 1.0f);
        ClearModelFlags(r, kModelTransformCacheFlags);
        BeginSceneSubmission();
        if (DrawModelInstanceNow(handle, -1)) ++drawn;
        DrawSortedModelQueue();
        RenderSubmittedBatchLists();
    }
    r->position = position, r->forward = forward, r->up = up, r->opacity = opacity;
    ClearModelFlags(r, kModelTransformCacheFlags);
    return drawn;
}

int32_t LayOutModelGhostPath(ModelInstanceHandle handle, const Vec4* points, int32_t count, float pathLength,
                             float phase, ModelInstanceCopy* out) {
    const ModelInstanceRecord* r = handle > 0 && IsModelInstanceAlive(handle) ? GetModelInstance(handle) : nullptr;
    count = std::min(count, kGhostPathPoints);
    if (!r || !points || !out || count < 1) return 0;
    Vec3 axis = MakeVec3(points[count - 1].x - points[0].x, points[count - 1].y - points[0].y, 0.0f);
    const float level = Vec3Length(axis);
    // A path straight up (or a single point) has no level direction: its ghosts keep the instance's axes.
    const bool turns = level > 1e-4f && std::isfinite(level);
    if (turns) axis = Vec3Scale(axis, 1.0f / level);
    const Vec3 f0 = MakeVec3(r->forward.x, r->forward.y, r->forward.z), u0 = MakeVec3(r->up.x, r->up.y, r->up.z);
    const float reach = pathLength * 0.25f;
    int32_t n = 0;
    for (int32_t o = 0; o < count; ++o) {
        const float turn = kGhostTurnRadians * float(o);
        const Vec3 f = turns ? TurnAboutUnitAxis(f0, axis, turn) : f0, u = turns ? TurnAboutUnitAxis(u0, axis, turn) : u0;
        ModelInstanceCopy c;
        c.point = points[o];
        c.forward = {f.x, f.y, f.z, r->forward.w};
        c.up = {u.x, u.y, u.z, r->up.w};
        c.opacity = kGhostOpacity;
        out[n++] = c;
        // The highlight's distance behind its head, along the path and round its end.
        float d = kGhostHighlightSpeed * phase - kGhostSpacing * float(o);
        if (d < 0.0f) d += pathLength;
        const float e = reach > 0.0f && d <= reach ? 1.0f - d / reach : 0.0f;
        if (e != 0.0f && std::isfinite(e)) {
            c.opacity = kGhostOpacity + kGhostHighlightOpacity * e;
            out[n++] = c;
        }
    }
    return n;
}

int32_t DrawModelGhostPath(ModelInstanceHandle handle, const Vec4* points, int32_t count, float pathLength,
                           float phase) {
    ModelInstanceCopy copies[2 * kGhostPathPoints];
    const int32_t n = LayOutModelGhostPath(handle, points, count, pathLength, phase, copies);
    return DrawModelInstanceCopies(handle, copies, n);
}
