#pragma once
// Model animation per frame: the keyframed node animation of rigid multi-node models, the classification that
// decides how each instance animates this frame, and the frame's update that runs them all. The
// node step and the pose update also run as tasks of the fan-out (model_animation_fanout.h); the rest: main thread.
#include <cstdint>

#include "app/core/maths.h"

struct ModelInstance;

// Instance flag bits read and written here.
constexpr uint32_t kAnimFlagDeleted = 0x4000000u;
constexpr uint32_t kAnimFlagNotAnimated = 0x200000u;
constexpr uint32_t kAnimFlagNodeHierarchy = 0x40u;
constexpr uint32_t kAnimFlagAnimating = 0x20u;
constexpr uint32_t kAnimAuxDeferPose = 0x400000u;
constexpr int32_t kInstanceKindExternalPose = 4;

constexpr int32_t kMaxDeferredPoses = 64;
constexpr int32_t kMaxAnimatedNodes = 256;

struct NodeTrack {
    Matrix4 bind;
    int32_t parent = -1;  // node index, -1 none
    int32_t firstKey = 0;
    int32_t keyCount = 0;
};
struct NodeKey {
    int32_t time = 0;
    Vec3 position = {};
    Vec4 rotation = {0, 0, 0, 1};  // unit quaternion
};
struct NodeClip {
    int32_t frameCount = 0;
    int32_t firstFrame = 0;
};
// A key lasts duration x 256 time units; 2 or more: the pose is not re-evaluated at this key.
struct NodeKeyTiming {
    int32_t time = 0;
    uint8_t duration = 0;
};

struct NodeAnimationState {
    int32_t clipCount = 0;
    int32_t keyIndex = 0;
    int32_t time = 0;   // into the current key, in 1/256 of a key-duration unit
    int32_t speed = 0;  // time advances by ticks x speed
    int32_t nodeCount = 0;
    NodeTrack* tracks = nullptr;
    Matrix4* matrices = nullptr;  // one per node
    NodeClip* clips = nullptr;
    NodeKeyTiming* timings = nullptr;
    NodeKey* keys = nullptr;
    Matrix4 base;
    // Sizes of the arrays above, so that no index leaves them.
    int32_t timingCount = 0;
    int32_t keyCount = 0;
};

// What the frame's update calls of the animation runtime and of lighting; null hooks do nothing, except
// scheduleAll, whose default runs every live instance through AnimateModelInstance.
struct ModelAnimationServices {
    void (*updatePose)(uint32_t handle, float value) = nullptr;       // evaluates mixer and skeleton
    void (*releaseFinished)() = nullptr;                              // one-shot records of the last frame
    void (*scheduleAll)(float frameTime) = nullptr;                   // under the model-animation lock
    void (*runtimeModels)() = nullptr;                                // models not yet tied to instances
    // Clears instance flag bits so the runtime's own flag word follows; null clears the renderer's view only.
    void (*clearFlags)(uint32_t handle, uint32_t bits) = nullptr;
    // The handle of a table record (the default scheduler walks records); null: the scheduler cannot run.
    uint32_t (*handleOf)(const ModelInstance& instance) = nullptr;
};
extern ModelAnimationServices g_ModelAnimationServices;

// out = b x a for affine matrices (fourth column 0, 0, 0, 1); out may be a or b.
void MultiplyAffine(const Matrix4& a, const Matrix4& b, Matrix4& out);
void MatrixProduct4x4(const Matrix4& a, const Matrix4& b, Matrix4& out);

// 0 nothing, 1 node animation, 3 pose update deferred, 4 pose update now.
int ClassifyModelInstanceAnimation(uint32_t handle, int32_t ticks, int deferralAllowed);
void AnimateModelInstance(uint32_t handle, float frameTime);
// The pose update through the services, counted.
void RunModelPoseUpdate(uint32_t handle, float frameTime);
void UpdateNodeAnimation(uint32_t handle, float frameTime);
// The per-node step alone: the pose of node i at time (key units), into the state's matrix of node i.
void EvaluateNode(NodeAnimationState& state, uint32_t instanceFlags, int32_t node, float time);
// The least form of lighting's scheduler: every live instance with a mixer, classified and run or queued.
void ScheduleModelAnimations(float frameTime);
// Once per engine frame: the finished records released, then the scheduler under the model-animation lock.
void UpdateAllModelAnimations();

// Drops the handle from the renderer's groups of animated instances (the renderer keeps none beyond this frame's
// deferred pose list, from which it is removed); 0 does nothing. 1.
int RemoveAnimatedInstanceFromGroups(uint32_t handle);

// The deferred pose list of this frame, and the frame's counters.
int32_t GetDeferredPoseCount();
struct ModelAnimationCounters {
    int32_t nodeAnimated = 0, posed = 0, deferred = 0;
};
ModelAnimationCounters GetModelAnimationCounters();
int32_t GetModelAnimationLockNesting();
// The per-node rotations of the last node evaluation on the calling thread (each task thread has its own,
// (1, 0, 0, 0) until a node is evaluated there).
const Vec4* GetNodeRotationScratch();
