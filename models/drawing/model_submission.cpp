#include "models/drawing/model_submission.h"

#include <algorithm>

#include "app/engine_frame.h"
#include "models/drawing/model_flares.h"
#include "models/drawing/model_part_drawing.h"
#include "models/instances/model_hooks.h"
#include "models/drawing/model_shading.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/services/occluders.h"
#include "render/view.h"

int32_t ModelCullingSwitch = 1;
void (*ModelLightGatherHook)(ModelInstanceHandle handle) = nullptr;
uint32_t ModelViewFrame = 0;

namespace {

// The draw tally under way (numbered, so that a record counted in an earlier one reads 0).
uint32_t g_drawTallyNumber = 0;
bool g_drawTallyOn = false;

// Whole instances on the sorted path sort slightly nearer than parts at the same distance.
constexpr float kSortedInstanceKeyScale = 0.985f;

Vec4 CameraPosition() {
    const Matrix4& c = CurrentView.inverseView;
    return {c.m[3][0], c.m[3][1], c.m[3][2], 1.0f};
}

// World bounding-sphere centre and radius.
bool WorldSphere(ModelInstanceHandle handle, const ModelInstanceRecord& r, Vec3& centre, float& radius) {
    Vec4 c;
    if (!GetModelInstanceCentre(c, handle, 1)) return false;
    centre = MakeVec3(c.x, c.y, c.z);
    const float s = std::max({std::abs(r.scale.x), std::abs(r.scale.y), std::abs(r.scale.z), 0.0f});
    radius = r.sphere.w * (s > 0.0f ? s : 1.0f);
    return true;
}

void GatherLights(ModelInstanceHandle handle, const ModelInstanceRecord* r) {
    if (ModelLightGatherHook && !(GetModelFlags(r) & (kModelFlagUnlit | kModelFlagNoDynamicLights)))
        ModelLightGatherHook(handle);
}

float SortKey(ModelInstanceHandle handle, const ModelInstanceRecord& r) {
    Vec3 c;
    float radius;
    if (!WorldSphere(handle, r, c, radius)) return 0.0f;
    const Vec4 cam = CameraPosition();
    const float dx = c.x - cam.x, dy = c.y - cam.y, dz = c.z - cam.z;
    return dx * dx + dy * dy + dz * dz;
}

// The LOD instance to draw, with the submitted instance's lights and opacity when it differs.
ModelInstanceHandle ChooseLod(ModelInstanceHandle handle, ModelInstanceRecord* r) {
    const Vec4 cam = CameraPosition();
    ModelInstanceHandle lod = SelectModelInstanceLod(handle, cam.x, cam.y, cam.z);
    if (lod <= 0) return handle;
    ModelInstanceRecord* l = ResolveModelInstance(lod);
    if (l != r && ModelRecordIndexOf(l) != 0) {
        l->lights = r->lights;
        l->opacity = r->opacity;
    }
    return lod;
}

// An attached instance stands at the attachment point of the other instance's skeleton.
bool TakeAttachmentPosition(ModelInstanceHandle handle, ModelInstanceRecord* r) {
    if (!r->attachedTo || !g_ModelAnimationHooks.attachedSkeletonPosition) return false;
    Vec4 at;
    if (!g_ModelAnimationHooks.attachedSkeletonPosition(r->attachedTo, handle, at)) return false;
    r->position = at;
    ModelCentreCache(r) = at;
    return true;
}

// Each placement draws its own instance at the placement's matrix, with its UV offset and, unless it keeps its
// own, the submitted instance's lights. The instance's cached world matrix is the placement's until its next
// change. Placements without an instance are skipped.
int DrawPlacements(ModelInstanceHandle handle, ModelInstanceRecord* r, const Matrix4& world) {
    int result = 1;
    for (int32_t i = 0; i < r->placementCount; ++i) {
        const ModelPlacement& pl = r->placements[i];
        ModelInstanceRecord* target = pl.instance ? GetModelInstance(pl.instance) : nullptr;
        if (!target || target == r) continue;
        Matrix4 m;
        ComputePlacementMatrix(pl, m, world);
        target->world = m;
        SetModelFlags(target, kModelFlagMatrixCached);
        if (!(pl.flags & kPlacementKeepOwnLights)) target->lights = r->lights;
        SetModelInstancePartUvOffset(pl.instance, -1, pl.uvOffset[0], pl.uvOffset[1]);
        result = DrawModelInstance(pl.instance, handle, -1);
    }
    return result;
}

}  // namespace

int IsModelInstanceInView(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || ModelRecordIndexOf(r) == 0) return 0;
    int in;
    Vec4 posed, centre, half;
    if (g_ModelAnimationHooks.animatedSphere && g_ModelAnimationHooks.animatedSphere(handle, posed)) {
        // An animated instance is where its posed skeleton is, not where its bind-pose box was.
        in = IsSphereInViewFrustum(MakeVec3(posed.x, posed.y, posed.z), posed.w);
    } else if ((GetModelFlags(r) & kModelFlagSkinned) && g_ModelAnimationHooks.currentBox &&
               g_ModelAnimationHooks.currentBox(handle, centre, half)) {
        in = IsBoxInViewFrustum(MakeVec3(centre.x - half.x, centre.y - half.y, centre.z - half.z),
                                MakeVec3(centre.x + half.x, centre.y + half.y, centre.z + half.z));
    } else if (GetModelFlags(r) & kModelFlagSkinned) {
        // Until the animation layer gives its box: the local box through the world matrix.
        Matrix4 world;
        ComputeModelInstanceMatrix(r, &world);
        Vec3 lo = MakeVec3(1e30f, 1e30f, 1e30f), hi = MakeVec3(-1e30f, -1e30f, -1e30f);
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p = Vec3TransformPoint(MakeVec3(corner & 1 ? r->boxMax[0] : r->boxMin[0],
                                                       corner & 2 ? r->boxMax[1] : r->boxMin[1],
                                                       corner & 4 ? r->boxMax[2] : r->boxMin[2]),
                                              world);
            lo = MakeVec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = MakeVec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        in = IsBoxInViewFrustum(lo, hi);
    } else {
        Vec3 c;
        float radius;
        in = WorldSphere(handle, *r, c, radius) ? IsSphereInViewFrustum(c, radius) : 0;
    }
    if (in) r->viewStamp = ModelViewFrame;
    return in ? 1 : 0;
}

void BeginModelDrawTally() {
    ++g_drawTallyNumber;
    g_drawTallyOn = true;
}

void EndModelDrawTally() { g_drawTallyOn = false; }

int32_t ModelDrawTally(ModelInstanceHandle handle) {
    const ModelInstanceRecord* r = handle > 0 ? ResolveModelInstance(handle) : nullptr;
    return r && ModelRecordIndexOf(r) != 0 && r->tallyStamp == g_drawTallyNumber ? r->tallyCount : 0;
}

int SubmitModelInstance(ModelInstanceHandle handle) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r) return 1;
    // A stale handle lands on the dummy, whose opacity is 0.
    if (r->opacity <= 0.0f) return 1;
    const uint32_t flags = GetModelFlags(r);
    if (flags & (kModelFlagFree | kModelFlagMerged)) return 1;
    ++ModelStats.submitted;
    TakeAttachmentPosition(handle, r);
    if (ModelCullingSwitch) {
        ++ModelStats.cullTests;
        if (!IsModelInstanceInView(handle)) {
            ++ModelStats.culled;
            return 1;
        }
        if (IsModelInstanceOccluded(handle)) {
            ++ModelStats.occluded;
            return 1;
        }
        ++ModelStats.cullPasses;
    }
    ++ModelStats.drawn;
    if (g_drawTallyOn) {
        if (r->tallyStamp != g_drawTallyNumber) r->tallyStamp = g_drawTallyNumber, r->tallyCount = 0;
        ++r->tallyCount;
    }
    if (r->followsCamera) SetModelInstancePosition(handle, CameraPosition());
    if (r->animation.skeletonInstance && g_ModelAnimationHooks.kitPoseStamp)
        r->changeStamp = g_ModelAnimationHooks.kitPoseStamp();
    GatherLights(handle, r);
    if (flags & kModelFlagTransparent) {
        if (g_SortedSubmissionSuppressed) return 1;
        QueueInstanceForSortedDraw(handle, kSortedInstanceKeyScale * SortKey(handle, *r));
        return 1;
    }
    if (r->attachedTo) {
        ClearModelFlags(r, kModelFlagMatrixCached);
        if (TakeAttachmentPosition(handle, r)) r->position.z = 0.045f;
    }
    Matrix4 world;
    ComputeModelInstanceMatrix(r, &world);
    if (r->animation.boneNames && g_ModelAnimationHooks.updateSkeleton) g_ModelAnimationHooks.updateSkeleton(handle);
    const ModelInstanceHandle lod = ChooseLod(handle, r);
    int result = r->placementCount > 0 && r->placements ? DrawPlacements(handle, r, world)
                                                         : DrawModelInstance(lod, lod, -1);
    const int32_t children = std::clamp(r->childCount, 0, kMaxMergedChildren);
    for (int32_t i = 0; i < children; ++i) {
        const ModelInstanceHandle child = ModelInstanceHandle(r->children[i]);
        ModelInstanceRecord* c = ResolveModelInstance(child);
        if (ModelRecordIndexOf(c) == 0) continue;
        if (c->userWord == 32 && !(GetModelFlags(c) & kModelFlagNoDynamicLights)) GatherLights(child, c);
        if (!(flags & kModelFlagHidden)) result = DrawModelInstance(child, child, -1);
    }
    UpdateModelInstanceFlarePoints(handle);
    return result;
}

int DrawModelInstanceNow(ModelInstanceHandle handle, int32_t partMask) {
    if (handle <= 0) return 0;
    ModelInstanceRecord* r = ResolveModelInstance(handle);
    if (!r || ModelRecordIndexOf(r) == 0) return 0;
    if (ModelCullingSwitch) {
        ++ModelStats.cullTests;
        if (!IsModelInstanceInView(handle)) return 0;
        ++ModelStats.cullPasses;
    }
    if (GetModelFlags(r) & kModelFlagMerged) GatherLights(r->mergeParent, ResolveModelInstance(r->mergeParent));
    GatherLights(handle, r);
    Matrix4 world;
    ComputeModelInstanceMatrix(r, &world);
    const ModelInstanceHandle lod = ChooseLod(handle, r);
    if (r->opacity == 1.0f || g_SortedSubmissionSuppressed) {
        const int result = DrawModelInstance(lod, lod, partMask);
        UpdateModelInstanceFlarePoints(lod);
        return result;
    }
    QueueModelInstanceForSortedDraw(ResolveModelInstance(lod), 0x7FFFFFFF, r->opacity, world, 0, SortKey(handle, *r));
    return 1;
}

void DrawSortedModelQueue() {
    SortedQueueDrawing = 1;
    for (SortedDrawNode* n = g_SortedDrawList.head; n; n = n->next) {
        if (n->kind == 2) {
            if (ModelFlareDrawHook) ModelFlareDrawHook(n->position, n->words, n->value);
            continue;
        }
        ModelInstanceRecord* r = n->kind == 4 ? ResolveModelInstance(n->handle) : n->record;
        if (!r || ModelRecordIndexOf(r) == 0 || (GetModelFlags(r) & kModelFlagFree)) continue;
        const ModelInstanceHandle handle = PlainHandleFromRecord(r);
        if (n->kind == 4) {
            DrawModelInstance(handle, handle, -1);
            continue;
        }
        if (n->kind != 1) continue;
        const uint32_t saved = GetModelFlags(r);
        if (!(saved & kModelFlagMerged)) r->opacity = float(n->flags >> 24) / 255.0f;
        StoreModelFlags(r, saved | kModelFlagSortedDraw);
        // Queued parts only; never deferred again.
        DrawModelInstance(handle, handle, int32_t(n->partMask & 0x7FFFFFFF));
        StoreModelFlags(r, saved);
    }
    ClearSortedDrawList();
    SortedQueueDrawing = 0;
}

int SubmitFrameModelInstances(bool leaveOwnPass) {
    if (!g_ModelInstanceTable.records) return 0;
    ++ModelViewFrame;
    RegisterModelShading();
    int submitted = 0;
    for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
        const uint32_t flags = g_ModelInstanceTable.flags[slot + 1];
        // Hidden instances are not handed over; merged ones are drawn with their parent.
        if ((flags & (kModelFlagPublished | kModelFlagFree | kModelFlagHidden | kModelFlagMerged)) !=
            kModelFlagPublished)
            continue;
        if (leaveOwnPass && (flags & kModelFlagOwnPass)) continue;
        ModelInstanceRecord* r = &g_ModelInstanceTable.records[slot + 1];
        SubmitModelInstance(ModelInstanceHandleFromRecord(r));
        ++submitted;
    }
    DrawSortedModelQueue();
    return submitted;
}
