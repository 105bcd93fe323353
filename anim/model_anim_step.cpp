#include "anim/model_anim_step.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "anim/asset_pack_anims.h"
#include "anim/scene_anims.h"
#include "anim/coremodel.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/task.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/batch/batch_services.h"
#include "render/services/model_animation.h"
#include "render/services/model_animation_fanout.h"
#include "world/map.h"

namespace {

// The fan-out's questions, answered over the model-instance table: index i is record i + 1. Called with the
// table lock held (the classification on the calling thread, the task bodies while it waits).
bool g_posesOnly = false;
std::atomic<int32_t> g_framePoses{0};

// Pose updates the frames ran, and the most instances one frame posed (the shut-down line).
int64_t g_posesRun = 0;
int32_t g_mostPosed = 0;

int32_t g_looping[kMaxLoopingContentModels];
int32_t g_loopingCount = 0;

bool IsOwner(const ModelAnimState& s, uint32_t index) { return s.owner > 0 && ModelRecordIndex(s.owner) == index; }

ModelInstanceRecord* LiveRecord(uint32_t recordIndex, int32_t& handle) {
    ModelInstanceTableState& t = g_ModelInstanceTable;
    handle = 0;
    if (!t.records || recordIndex == 0 || recordIndex > t.highWater || (t.flags[recordIndex] & kModelFlagFree))
        return nullptr;
    ModelInstanceRecord& r = t.records[recordIndex];
    handle = ModelInstanceHandleFromRecord(&r);
    return handle ? &r : nullptr;
}

// The state the instance's own pose update drives, or null (the renderer's classification answers then).
const ModelAnimState* OwnedState(uint32_t recordIndex, int32_t handle, const ModelInstanceRecord& r) {
    const ModelAnimState* s = GetModelAnimState(handle);
    return s && IsOwner(*s, recordIndex) && r.kind != kInstanceKindExternalPose ? s : nullptr;
}

int32_t FanOutCount() {
    const ModelInstanceTableState& t = g_ModelInstanceTable;
    return t.records ? int32_t(t.highWater) : 0;
}

int FanOutHasAnimation(int32_t index) {
    int32_t handle = 0;
    const ModelInstanceRecord* r = LiveRecord(uint32_t(index) + 1, handle);
    if (!r) return 0;
    return !g_posesOnly || OwnedState(uint32_t(index) + 1, handle, *r) ? 1 : 0;
}

int FanOutClassify(int32_t index, int32_t ticks, int deferralAllowed) {
    int32_t handle = 0;
    const ModelInstanceRecord* r = LiveRecord(uint32_t(index) + 1, handle);
    if (!r) return kAnimClassNone;
    if (!OwnedState(uint32_t(index) + 1, handle, *r))
        return g_posesOnly ? kAnimClassNone : ClassifyModelInstanceAnimation(uint32_t(handle), ticks, deferralAllowed);
    // Followers take their parent's pose of this frame: after both passes, on the calling thread.
    if ((g_ModelInstanceTable.flags[index + 1] & kModelFlagFollowsParent) && deferralAllowed) return kAnimClassDeferB;
    return kAnimClassPose;
}

int FanOutPass(int32_t recordIndex) {
    int32_t handle = 0;
    const ModelInstanceRecord* r = LiveRecord(uint32_t(recordIndex), handle);
    const ModelAnimState* s = r ? OwnedState(uint32_t(recordIndex), handle, *r) : nullptr;
    return s && (s->flags & kAnimStateAttached) ? 1 : 0;
}

void FanOutKeyframes(int32_t recordIndex, float frameTime) {
    int32_t handle = 0;
    if (LiveRecord(uint32_t(recordIndex), handle)) UpdateNodeAnimation(uint32_t(handle), frameTime);
}

void FanOutPose(int32_t recordIndex, float frameTime) {
    int32_t handle = 0;
    const ModelInstanceRecord* r = LiveRecord(uint32_t(recordIndex), handle);
    if (!r) return;
    // An owned state whose model also has node animation runs both, the nodes first.
    if (!g_posesOnly && r->nodeAnimation && OwnedState(uint32_t(recordIndex), handle, *r))
        UpdateNodeAnimation(uint32_t(handle), frameTime);
    g_framePoses.fetch_add(1, std::memory_order_relaxed);
    RunModelPoseUpdate(uint32_t(handle), frameTime);
}

void InstallFanOutHooks() {
    ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    h.instanceCount = FanOutCount;
    h.hasAnimation = FanOutHasAnimation;
    h.classify = FanOutClassify;
    h.pass = FanOutPass;
    h.updateKeyframes = FanOutKeyframes;
    h.updatePose = FanOutPose;
}

int32_t RunFanOut(float ticks, int onWorkers, bool posesOnly) {
    LockModelInstanceTable();
    g_posesOnly = posesOnly;
    g_framePoses.store(0, std::memory_order_relaxed);
    UpdateModelAnimations(ticks, onWorkers);
    g_posesOnly = false;
    UnlockModelInstanceTable();
    return g_framePoses.load(std::memory_order_relaxed);
}

// Hooks of the model runtime.
void OnInstanceDeleted(int32_t handle, uint32_t linkWord) {
    ModelAnimState* s = GetModelAnimStateAt(ModelAnimIndex(linkWord));
    // Parts that share a body's state (merged clothing) leave it to the body.
    if (s && !(s->flags & kAnimStateFree) && s->owner > 0 && ModelRecordIndex(s->owner) == ModelRecordIndex(handle))
        SetAnimationInstanceFlag8(ModelAnimIndex(linkWord));
}

void OnCloneDeleted(int32_t plainHandle) { MarkModelAnimStateDeleted(plainHandle); }

void OnOrientationChanged(int32_t handle, const float v[8]) {
    SetModelAnimOrientation(handle, Vec4{v[0], v[1], v[2], v[3]}, Vec4{v[4], v[5], v[6], v[7]});
}

void PointAtBinding(int32_t handle) {
    if (ModelInstanceRecord* r = GetModelInstance(handle)) r->skeleton = &r->animation;
}

void OnLinkClone(int32_t clone, int32_t source) {
    if (CloneModelAnimState(clone, source)) PointAtBinding(clone);
}

void OnBindToParent(int32_t child, int32_t) {
    if (BindModelSkinBones(child)) PointAtBinding(child);
}

int OnAnimatedSphere(int32_t handle, Vec4& out) {
    ModelAnimState* s = GetModelAnimState(handle);
    // A state still being built has no bounds yet: the instance's own box answers.
    if (!s || !s->model.skeleton || ((s->flags & kAnimStateNotReady) && !s->boundsValid)) return 0;
    Vec4 rectangle;
    return GetModelAnimBounds(out, handle, rectangle);
}

void OnContentModelMade(int32_t handle, const char* modelName) { AnimateContentModel(handle, modelName); }

// A moved instance's skeleton is posed again at its new place (its root's world position and bounds).
void OnPositionChanged(int32_t handle, const Vec4&) {
    if (ModelAnimState* s = GetModelAnimState(handle)) s->poseDirty = 1;
}

// The frame's skeleton of a bone-name instance drawn now: posed again only when a move left it stale (the pose
// fan-out poses the animated ones).
void OnUpdateSkeleton(int32_t handle) {
    const ModelAnimState* s = GetModelAnimState(handle);
    if (s && s->poseDirty) UpdateModelInstancePose(handle, 0.0f);
}

// An attached instance stands at the root of the skeleton it is attached to; none without a bone-name table.
int OnAttachedSkeletonPosition(int32_t attachedTo, int32_t, Vec4& out) {
    const ModelInstanceRecord* r = GetModelInstance(attachedTo);
    float at[4];
    if (!r || !r->animation.boneNames || !GetModelRootWorldPosition(attachedTo, at)) return 0;
    out = Vec4{at[0], at[1], at[2], at[3]};
    return 1;
}

// The posed skeleton's box: the bounds sphere's centre, the rectangle's two half extents across and the sphere's
// radius up.
int OnCurrentBox(int32_t handle, Vec4& centre, Vec4& half) {
    const ModelAnimState* s = GetModelAnimState(handle);
    if (!s || !s->boundsValid) return 0;
    centre = Vec4{s->boundsSphere.x, s->boundsSphere.y, s->boundsSphere.z, 0.0f};
    half = Vec4{s->boundsRect.z, s->boundsRect.w, s->boundsSphere.w, 0.0f};
    return 1;
}

// Skinned batches of kind 3 name the instance's animation block as their skeleton.
int BuildStatePalette(Matrix4* destination, const void* skeleton, uint32_t count, const uint32_t* boneNumbers) {
    const ModelAnimationBlock* block = static_cast<const ModelAnimationBlock*>(skeleton);
    if (!block || !block->boneNames) return 0;
    return FillSkinPaletteFromList(block->boneNames, block->boneNamesSize, count, boneNumbers, destination);
}

void UpdatePoseHook(uint32_t handle, float ticks) { UpdateModelInstancePose(int32_t(handle), ticks); }

void FlushHook() { FlushDeletedModelAnimStates(); }

void OnGameInit(void*) { CreateModelAnimTable(); }

void OnGameShutdown(void*) {
    if (g_posesRun)
        ConsolePrint("Animation: %lld pose updates, up to %d animated instances a frame\n", (long long)g_posesRun,
                     g_mostPosed);
    g_posesRun = 0;
    g_mostPosed = 0;
    g_loopingCount = 0;
    DestroyModelAnimTable();
    ResetSkeletonCache();
}

}  // namespace

void InstallModelAnimHooks() {
    // A region's reference point moves its content's instances; an animated one is posed again there.
    g_ZWMapServices.translateModelInstance = [](uint32_t handle, const Vec3& offset) {
        Vec4 p;
        if (!GetModelInstancePosition(ModelInstanceHandle(handle), p)) return 0;
        const Vec4 moved = {p.x + offset.x, p.y + offset.y, p.z + offset.z, p.w};
        return SetModelInstancePosition(ModelInstanceHandle(handle), moved);
    };
    g_ZWMapServices.isModelInstanceAnimated = [](uint32_t handle) {
        return GetModelAnimState(int32_t(handle)) ? 1 : 0;
    };
    g_ZWMapServices.updateModelInstancePose = [](uint32_t handle, uint32_t) {
        if (ModelAnimState* s = GetModelAnimState(int32_t(handle))) s->poseDirty = 1;
        UpdateModelInstancePose(int32_t(handle), 0.0f);
    };
    g_ModelAnimationServices.updatePose = UpdatePoseHook;
    g_ModelAnimationServices.releaseFinished = FlushHook;
    g_ModelAnimationServices.scheduleAll = ScheduleModelAnimStates;
    InstallFanOutHooks();
    g_ModelAnimationHooks.instanceDeleted = OnInstanceDeleted;
    g_ModelAnimationHooks.markCloneDeleted = OnCloneDeleted;
    g_ModelAnimationHooks.orientationChanged = OnOrientationChanged;
    g_ModelAnimationHooks.linkClone = OnLinkClone;
    g_ModelAnimationHooks.bindToParent = OnBindToParent;
    g_ModelAnimationHooks.animatedSphere = OnAnimatedSphere;
    g_ModelAnimationHooks.contentModelMade = OnContentModelMade;
    g_ModelAnimationHooks.positionChanged = OnPositionChanged;
    g_ModelAnimationHooks.attachedSkeletonPosition = OnAttachedSkeletonPosition;
    g_ModelAnimationHooks.updateSkeleton = OnUpdateSkeleton;
    g_ModelAnimationHooks.currentBox = OnCurrentBox;
    InstallAssetPackAnimHooks();
    InstallSceneAnimHooks();
    BatchServiceHooks.buildSkeletonBonePalette = BuildStatePalette;
}

int InstallModelAnimStates() {
    InstallModelAnimHooks();
    if (!RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr)) return 0;
    return RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
}

int32_t RunModelAnimPosePass(float ticks, int onWorkers) { return RunFanOut(ticks, onWorkers, true); }

void ScheduleModelAnimStates(float frameTime) {
    ReplayContentAnimations();
    const int32_t posed = RunFanOut(frameTime, 1, false);
    g_posesRun += posed;
    if (posed > g_mostPosed) g_mostPosed = posed;
}

namespace {

// A clip file read and added to the instance's core model: its number, 0 when it cannot be read or added.
int32_t AddClipFile(int32_t handle, const std::string& path) {
    std::vector<uint8_t> file;
    KinCoreAnimation* animation = nullptr;
    if (EngineFileReadWhole(path.c_str(), file) == 1) {
        uint8_t* block = new (std::nothrow) uint8_t[file.size()];
        if (block) {
            std::memcpy(block, file.data(), file.size());
            animation = LoadAnimationFromData(block, uint32_t(file.size()), 1);
        }
    }
    const int32_t number = animation ? AddModelAnimation(handle, animation) : 0;
    if (animation && !number) {
        animation->releaseTracks();
        delete animation;
    }
    return number;
}

}  // namespace

int AnimateContentModel(int32_t handle, const char* modelName) {
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(handle, &bytes);
    if (!modelName || SkinBindingBoneCount(binding, bytes) == 0) return 0;
    const std::string path = std::string(modelName) + ".anm";
    const std::string clip = std::string(modelName) + "_1.anm";
    const std::string skeleton = std::string(modelName) + ".csf";
    const bool loops = EngineFileExists(path.c_str()) != 0;
    if (!loops && !EngineFileExists(clip.c_str())) return 0;
    // A model with a skeleton of its own beside it is posed on that one, else on the body skeleton.
    const bool own = EngineFileExists(skeleton.c_str()) != 0;
    if (!(own ? CreateFileAnimState(handle, skeleton.c_str()) : CreateBodyAnimState(handle)) ||
        !InitModelInstanceAnimation(handle)) {
        ConsolePrint("Animation: no animation state for \"%s\"\n", modelName);
        return 0;
    }
    PointAtBinding(handle);
    if (!loops) {
        // Its animation 1 is played when the game asks for it (a weapon's shot), from its start, once. Such an item
        // is placed by the game (in a hand, on a rack): the root motion nobody starts would put it at the origin.
        if (ModelAnimState* s = GetModelAnimState(handle)) s->flags |= kAnimStatePlacedByGame;
        if (!AddClipFile(handle, clip)) {
            ConsolePrint("Animation: \"%s\" cannot take \"%s\"\n", modelName, clip.c_str());
            return 0;
        }
        ConsolePrint("Animation: \"%s\" takes \"%s\" as its animation 1\n", modelName, clip.c_str());
        return 1;
    }
    // Root motion starts from where the item stands.
    Vec4 position;
    if (GetModelInstancePosition(handle, position)) {
        if (ModelAnimState* s = GetModelAnimState(handle))
            if (RootMotionRecord* motion = s->model.skeleton ? s->model.skeleton->rootMotion : nullptr) {
                ModelInstanceRecord* r = GetModelInstance(handle);
                motion->totalTranslation = GameToKin(
                    MakeVec3(r && r->animation.mirrored ? -position.x : position.x, position.y, position.z));
            }
    }
    const int32_t number = AddClipFile(handle, path);
    if (!number || !PlayModelAnimation(handle, number, 0.0f)) {
        ConsolePrint("Animation: \"%s\" cannot play \"%s\"\n", modelName, path.c_str());
        return 0;
    }
    if (g_loopingCount < kMaxLoopingContentModels) g_looping[g_loopingCount++] = handle;
    ConsolePrint("Animation: \"%s\" plays \"%s\" (%.2f s)\n", modelName, path.c_str(),
                 double(GetModelAnimationRemaining(handle)));
    return 1;
}

void ReplayContentAnimations() {
    for (int32_t k = 0; k < g_loopingCount;) {
        const int32_t handle = g_looping[k];
        ModelAnimState* s = GetModelAnimState(handle);
        if (!s) {
            g_looping[k] = g_looping[--g_loopingCount];
            continue;
        }
        if (GetModelAnimationRemaining(handle) <= 0.0f && s->currentAnimation > 0) {
            // The jump back to the first frame is no motion.
            if (s->model.skeleton && s->model.skeleton->rootMotion) s->model.skeleton->rootMotion->previousAnimation = nullptr;
            PlayModelAnimation(handle, s->currentAnimation, 0.0f);
        }
        ++k;
    }
}

int32_t LoopingContentModelCount() { return g_loopingCount; }
