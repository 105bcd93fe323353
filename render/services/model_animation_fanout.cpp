#include "render/services/model_animation_fanout.h"

#include "app/core/task.h"

ModelAnimationFanOutHooks g_ModelAnimationFanOutHooks;

namespace {

int g_created = 0;

int32_t g_listB[kMaxDeferredAnimations];
int32_t g_listA[kMaxDeferredAnimations];
int32_t g_countB = 0, g_countA = 0;
ModelAnimationFanOutStats g_stats;

// Written before a pass is pushed, read by its tasks.
float g_frameTime = 0.0f;

KSLTaskList& AnimationTasks() {
    static KSLTaskList list("UpdateAnimationMP", kAnimationTaskCapacity, 0, 1);
    return list;
}

// Made on the first frame that animates anything.
void AnimationTask(int, uintptr_t user) { RunModelAnimationTask(int32_t(uint32_t(user))); }

void Append(int32_t* list, int32_t& count, int32_t index) {
    if (count < kMaxDeferredAnimations) list[count++] = index;
    else ++g_stats.dropped;
}

void RunClassified(int c, int32_t index, float frameTime) {
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    if (c == kAnimClassKeyframes && h.updateKeyframes) h.updateKeyframes(index + 1, frameTime);
    else if (c == kAnimClassPose && h.updatePose) h.updatePose(index + 1, frameTime);
}

bool HooksComplete() {
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    return h.instanceCount && h.hasAnimation && h.classify && h.pass;
}

}  // namespace

void RunModelAnimationTask(int32_t index) {
    const int c = g_ModelAnimationFanOutHooks.classify(index, int32_t(g_frameTime), 1);
    RunClassified(c, index, g_frameTime);
}

void UpdateModelAnimations(float frameTime, int onWorkers) {
    g_stats.tasks = g_stats.deferredA = g_stats.deferredB = g_stats.dropped = 0;
    if (!HooksComplete()) return;
    const ModelAnimationFanOutHooks& h = g_ModelAnimationFanOutHooks;
    const int32_t count = h.instanceCount();
    if (count <= 0) return;
    g_created = 1;
    g_countA = g_countB = 0;
    g_frameTime = frameTime;
    const int32_t ticks = int32_t(frameTime);
    for (int pass = 1; pass >= 0; --pass) {
        for (int32_t i = 0; i < count; ++i) {
            if (!h.hasAnimation(i) || h.pass(i + 1) == pass) continue;
            const int c = h.classify(i, ticks, 1);
            if (c == kAnimClassDeferB) Append(g_listB, g_countB, i);
            else if (c == kAnimClassDeferA) Append(g_listA, g_countA, i);
            else {
                ++g_stats.tasks;
                if (onWorkers) AnimationTasks().Push(AnimationTask, uintptr_t(uint32_t(i)));
                else RunModelAnimationTask(i);
            }
        }
        if (onWorkers) AnimationTasks().Wait();
    }
    g_stats.deferredB = g_countB;
    g_stats.deferredA = g_countA;
    for (int32_t k = 0; k < g_countB; ++k) RunClassified(h.classify(g_listB[k], ticks, 0), g_listB[k], frameTime);
    for (int32_t k = 0; k < g_countA; ++k) RunClassified(h.classify(g_listA[k], ticks, 0), g_listA[k], frameTime);
}

ModelAnimationFanOutStats GetModelAnimationFanOutStats() {
    ModelAnimationFanOutStats s = g_stats;
    s.created = g_created;
    return s;
}
