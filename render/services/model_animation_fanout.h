#pragma once
// The frame's fan-out of model animation over the task threads: every animated instance is classified and run in
// two passes (pass number 0 in the first, 1 in the second), a heavy pass as tasks of "UpdateAnimationMP" with a
// wait after it, a light one on the calling thread; the instances deferred to the calling thread run after both.
// The animation runtime answers the questions through the hooks; the caller holds the model-update lock around the
// call.
#include <cstdint>

// Classification values.
constexpr int kAnimClassNone = 0;
constexpr int kAnimClassKeyframes = 1;
constexpr int kAnimClassDeferB = 2;  // deferred, run first
constexpr int kAnimClassDeferA = 3;  // deferred, run after list B
constexpr int kAnimClassPose = 4;

constexpr int32_t kAnimationTaskCapacity = 512;
// A pass's work is weighed before it is handed out: a pose (a skeleton sampled and blended) weighs
// kAnimationPoseWeight, a node animation 1 (about 5 us against 20 ns in model_anim_fanout_bench). A pass lighter
// than kAnimationParallelFrom runs on the calling thread (below it the workers' wake-ups and hand-overs cost more
// than they share: the demo's frame has about 100 node animations and 2 poses); above it each task takes a
// stretch of instances of about kAnimationTaskWeight.
constexpr int32_t kAnimationPoseWeight = 256;
constexpr int32_t kAnimationParallelFrom = 12288;
constexpr int32_t kAnimationTaskWeight = 1024;
// onWorkers of UpdateModelAnimations: every pass on the workers whatever its size (the bench's and tests' split).
constexpr int kFanOutForcedOnWorkers = 2;
constexpr int32_t kMaxDeferredAnimations = 64;  // per list; further entries are dropped for the frame

struct ModelAnimationFanOutHooks {
    // Instance indices run 0 .. count - 1.
    int32_t (*instanceCount)() = nullptr;
    // 1 when the instance at the index has an animation object.
    int (*hasAnimation)(int32_t index) = nullptr;
    // 0..4 (the values above); ticks is the frame time truncated.
    int (*classify)(int32_t index, int32_t ticks, int deferralAllowed) = nullptr;
    // Handles are index + 1.
    int (*pass)(int32_t handle) = nullptr;
    void (*updateKeyframes)(int32_t handle, float frameTime) = nullptr;
    void (*updatePose)(int32_t handle, float frameTime) = nullptr;
};
extern ModelAnimationFanOutHooks g_ModelAnimationFanOutHooks;

// One frame of the fan-out. With onWorkers 0 the tasks run in order on the calling thread (the same work, for
// comparison); with 1 a pass that weighs kAnimationParallelFrom or more goes to the workers, a lighter one runs in
// order on the calling thread after its classification; kFanOutForcedOnWorkers sends every pass to the workers.
// Returns at once, creating nothing, when the table is empty or a hook is missing.
void UpdateModelAnimations(float frameTime, int onWorkers = 1);
// The body of one task.
void RunModelAnimationTask(int32_t index);

struct ModelAnimationFanOutStats {
    int32_t tasks = 0;                // run as tasks this frame, both passes (on the workers or the calling thread)
    int32_t workerTasks = 0;          // task-list entries pushed this frame (runs of instances)
    int32_t deferredB = 0, deferredA = 0;  // kept in the lists this frame
    int32_t dropped = 0;              // deferred beyond the lists' room
    int created = 0;                  // a call found instances (the task list exists)
};
ModelAnimationFanOutStats GetModelAnimationFanOutStats();
